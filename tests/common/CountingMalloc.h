#pragma once

// Counts the allocations a thread makes while its flag is set. Every allocation, Qt's containers
// included, goes through malloc; glibc lets a program interpose it and forward to its own
// allocator. Include this in exactly one source file of a test program: it defines the
// program's malloc family. The sanitizers bring their own malloc, so nothing is counted in such
// builds (VANTOR_COUNTS_ALLOCATIONS stays undefined).

#include <cstddef>

namespace vantor::test {
// Set by the thread whose allocations count.
inline thread_local bool countingAllocations = false;
inline long countedAllocations = 0;
} // namespace vantor::test

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#define VANTOR_COUNTS_ALLOCATIONS 1
extern "C" {
void *__libc_malloc(std::size_t size);
void *__libc_calloc(std::size_t count, std::size_t size);
void *__libc_realloc(void *p, std::size_t size);
void __libc_free(void *p);

void *malloc(std::size_t size)
{
    if (vantor::test::countingAllocations)
        ++vantor::test::countedAllocations;
    return __libc_malloc(size);
}

void *calloc(std::size_t count, std::size_t size)
{
    if (vantor::test::countingAllocations)
        ++vantor::test::countedAllocations;
    return __libc_calloc(count, size);
}

void *realloc(void *p, std::size_t size)
{
    if (vantor::test::countingAllocations)
        ++vantor::test::countedAllocations;
    return __libc_realloc(p, size);
}

void free(void *p)
{
    __libc_free(p);
}
}
#endif
