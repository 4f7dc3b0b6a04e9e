// The C library gives threads malloc arenas of their own, up to eight per
// core, and keeps what each arena once held. The program starts a short-lived
// thread for every connectivity probe's name look-up and every health check,
// and its idle process grew by about 4 MiB at each of its first health checks
// (the TLS trust list is parsed on those threads) until several arenas each
// held their own free heap. Two arenas (the main thread's and one for every
// other thread) keep that memory in one place to be reused; the program's
// threads do little allocation, so they hardly contend for it.
#pragma once

namespace platform::os {

// Call before the program starts its first thread; calling it again is harmless.
void limit_heap_arenas();

}  // namespace platform::os
