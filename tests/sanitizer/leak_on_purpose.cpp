// Leaks one allocation, which LeakSanitizer must report at exit.
#include <cstdio>
#include <cstdlib>

int main() {
  void* volatile leaked = std::malloc(4096);
  std::printf("leaked %p\n", leaked);
  leaked = nullptr;
  return 0;
}
