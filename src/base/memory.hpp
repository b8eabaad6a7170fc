#pragma once
// The process's one policy for glibc's allocator: where a large block lives, and when what is
// held free goes back to the system. The feed and the state both ask for it, so it is said here
// once.

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace scanner::memory {

// Blocks from this size up get a mapping of their own, given back when freed.
inline constexpr int OWN_MAPPING_FROM = 1 << 20;

// glibc raises its threshold for a mapping of its own whenever such a block is freed, so that
// later large blocks (a snapshot's rows, a message of up to 64 MiB, a parser's buffers) come from
// a thread's heap, whose freed top stays resident for good (malloc_trim does not shrink it): after
// each large message the client would stay a step higher. Fixing the threshold ends the raising.
inline void keep_large_blocks_in_own_mappings() {
#if defined(__GLIBC__)
  mallopt(M_MMAP_THRESHOLD, OWN_MAPPING_FROM);
#endif
}

// What the heaps hold free goes back to the system (after a large text, after a connection).
inline void give_back_freed_memory() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

}  // namespace scanner::memory
