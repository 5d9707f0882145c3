/* An allocator that fails on request, for the tests that every allocation
 * failure of a call ends in its failure result. fail_alloc.c defines
 * malloc, calloc, realloc, free and the aligned forms in the program itself,
 * so that they take every allocation of the process (the shared libraries'
 * included: the program's symbols come first) and forward to the
 * allocator that would otherwise have served them (the C library's, or the
 * sanitizer's). operator new and delete take the same path (fail_new.cpp),
 * also where the sanitizer runtime defines its own. */
#ifndef KEL_TEST_FAIL_ALLOC_H
#define KEL_TEST_FAIL_ALLOC_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* From now on the nth allocation (from 1) fails, and with every_after
 * nonzero every one after it too. */
void fail_alloc_arm(long nth, int every_after);
/* No allocation fails any more. */
void fail_alloc_disarm(void);
/* Allocations counted since the last arm (those that failed included). */
long fail_alloc_count(void);
/* Allocations failed since the last arm. */
long fail_alloc_failed(void);
/* From now on the allocations that code of the shared library whose file
 * name holds part (null: none) asks for itself are neither counted nor
 * failed: for a library that cannot take a failure (SDL2 crashes at some
 * of its own). */
void fail_alloc_spare(const char *part);
/* Called at each allocation made to fail (for a debugger's breakpoint). */
void fail_alloc_failing(void);

#ifdef __cplusplus
}
#endif

#endif
