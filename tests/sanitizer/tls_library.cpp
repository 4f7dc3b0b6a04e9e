// A library with a thread-local block of its own: opened with dlopen, the
// block is allocated by the dynamic loader through malloc on its first use.
thread_local char tls_block[40];

extern "C" char* kelvara_tls_block() { return tls_block; }
