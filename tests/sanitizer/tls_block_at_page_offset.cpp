// Places a dynamic TLS block 16 bytes into a page, where the sanitizer run
// time of GCC up to 13 takes it for a block with an old glibc header, then
// ends, so that LeakSanitizer scans the threads at exit. With the
// interceptor on, that scan reads a made-up range and the tracer crashes.
//   tls_block_at_page_offset LIBRARY
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

// Freed memory is handed out again at once, so the block lands where the
// program chose. These options join those of the environment.
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=0:thread_local_quarantine_size_kb=0"; }

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  void* library = dlopen(argv[1], RTLD_NOW);
  if (library == nullptr) {
    std::fprintf(stderr, "tls_block_at_page_offset: %s\n", dlerror());
    return 2;
  }
  auto* block_of = reinterpret_cast<char* (*)()>(dlsym(library, "kelvara_tls_block"));
  if (block_of == nullptr) return 2;

  // A chunk of the block's size class that starts 16 bytes into a page.
  constexpr std::size_t kBlockSize = 40;
  std::vector<void*> kept;
  void* chosen = nullptr;
  for (int i = 0; i < 1'000'000 && chosen == nullptr; ++i) {
    void* chunk = std::malloc(kBlockSize);
    if (reinterpret_cast<std::uintptr_t>(chunk) % 4096 == 16) {
      chosen = chunk;
    } else {
      kept.push_back(chunk);
    }
  }
  if (chosen == nullptr) {
    std::fprintf(stderr, "tls_block_at_page_offset: no chunk 16 bytes into a page\n");
    return 3;
  }
  std::free(chosen);
  char* block = block_of();  // the first use allocates the block
  block[0] = 1;
  const bool placed = block == chosen;
  std::printf("tls block %s 16 bytes into a page\n", placed ? "placed" : "NOT placed");
  for (void* chunk : kept) std::free(chunk);
  return placed ? 0 : 4;
}
