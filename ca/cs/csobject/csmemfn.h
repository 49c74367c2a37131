// Plain memory functions used throughout the system in place of a run-time library's own: zero,
// fill, copy, move, compare, bitwise combine, trailing-run scans, pointer checks. n is always an
// unsigned 32-bit byte count; apart from the two pointer checks, none of them tests its pointers.
#pragma once

#include "csexport.h"

// n bytes of p set to 0.
KSTC9502_API void CSZeroMemory(void* p, unsigned long n);
// n bytes of p set to value.
KSTC9502_API void CSSetMemory(void* p, unsigned long n, unsigned char value);
// Copies n bytes forward from source to destination. NOTE: source comes first; the areas must not
// overlap (CSMoveMemory handles overlap).
KSTC9502_API void CSCopyMemory(const void* source, void* destination, unsigned long n);
// Copies n bytes from source to destination, correct for overlapping areas. Returns destination.
KSTC9502_API void* CSMoveMemory(const void* source, void* destination, unsigned long n);
// 0 when the n bytes are equal (also for n = 0); at the first difference -1 when a's byte is the
// smaller as an unsigned value, else 1.
KSTC9502_API int CSCompareMemory(const void* a, const void* b, unsigned long n);
// destination = bitwise NOT of source, n bytes.
KSTC9502_API void CSFlipMemory(void* destination, const void* source, unsigned long n);
// destination |= source, n bytes.
KSTC9502_API void CSOrMemory(void* destination, const void* source, unsigned long n);
// destination |= (a | b), n bytes.
KSTC9502_API void CSMergeOrMemory(void* destination, const void* a, const void* b, unsigned long n);
// 0 when all n bytes are 0, else the 1-based position of the last non-zero byte (the length of the
// buffer without its trailing zeros).
KSTC9502_API unsigned long CSIsAllZeros(const void* p, unsigned long n);
// The same for bytes 0xFF.
KSTC9502_API unsigned long CSIsAllFFs(const void* p, unsigned long n);
// Bytes from p to the end of the 32-bit address space (2^32 - p); 0 for NULL.
KSTC9502_API unsigned long CSBytesLeftInSeg(const void* p);
// p + offset; the third argument is accepted and ignored.
KSTC9502_API unsigned char* CSMakeNormalPointer(unsigned char* p, long offset, unsigned long ignored);
// 1 when the n bytes at p are readable, 0 when not or when p is NULL.
KSTC9502_API int CSIsValidReadPtr(const void* p, unsigned long n);
// 1 when the n bytes at p are writable, 0 when not or when p is NULL.
KSTC9502_API int CSIsValidWritePtr(const void* p, unsigned long n);
