#pragma once
// The process's one policy for glibc's allocator: where a large block lives, and when what is
// held free goes back to the system. The feed and the state both ask for it, so it is said here
// once.

#include <cstddef>  // defines __GLIBC__ on glibc

// A sanitizer that brings its own allocator leaves glibc's heaps unused, so there is nothing
// to steer; and glibc sets them up lazily at the first such call, which is not safe against two
// first calls at once (many feed tasks ending their first connections together did that, and
// malloc_trim crashed in heaps half set up).
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define SCANNER_GLIBC_ALLOCATOR 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define SCANNER_GLIBC_ALLOCATOR 0
#endif
#endif
#if !defined(SCANNER_GLIBC_ALLOCATOR)
#if defined(__GLIBC__)
#define SCANNER_GLIBC_ALLOCATOR 1
#else
#define SCANNER_GLIBC_ALLOCATOR 0
#endif
#endif

#if SCANNER_GLIBC_ALLOCATOR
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
#if SCANNER_GLIBC_ALLOCATOR
  mallopt(M_MMAP_THRESHOLD, OWN_MAPPING_FROM);
#endif
}

// What the heaps hold free goes back to the system (after a large text, after a connection).
inline void give_back_freed_memory() {
#if SCANNER_GLIBC_ALLOCATOR
  malloc_trim(0);
#endif
}

}  // namespace scanner::memory
