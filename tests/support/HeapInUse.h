// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <malloc.h>

#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
#define BRINTLE_HEAP_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define BRINTLE_HEAP_UNDER_ASAN 1
#endif
#endif

#ifdef BRINTLE_HEAP_UNDER_ASAN
// The allocator's own count of the bytes in use (GCC ships no header declaring it).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
// Under AddressSanitizer mallinfo2 answers 0: its allocator keeps the count.
inline std::size_t heapInUse() { return __sanitizer_get_current_allocated_bytes(); }
#else
// The bytes the process has allocated and not freed.
inline std::size_t heapInUse() {
    const auto info = ::mallinfo2();
    return info.uordblks + info.hblkhd;  // large blocks are mapped apart
}
#endif
