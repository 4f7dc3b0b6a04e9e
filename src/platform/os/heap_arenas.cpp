/*
 * Caps the C library's malloc arenas at two through mallopt.
 */
#include "platform/os/heap_arenas.hpp"

#include <malloc.h>

namespace platform::os {

namespace {
constexpr int HEAP_ARENAS = 2;
}

void limit_heap_arenas() { mallopt(M_ARENA_MAX, HEAP_ARENAS); }

}  // namespace platform::os
