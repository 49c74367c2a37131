// The plain memory functions. They are on the halftoning library's hot paths (CSZeroMemory on every
// row buffer), so zero, fill, copy and the bitwise combinations are word-wise loops with no calls:
// 32-bit words first, then the 0 to 3 remaining bytes. Words go through std::memcpy, which compiles
// to one load or store and keeps unaligned addresses well defined.
#include "csmemfn.h"

#include <windows.h>

#include <cstdint>
#include <cstring>

namespace {

using Word = std::uint32_t;

Word LoadWord(const unsigned char* at) {
  Word word;
  std::memcpy(&word, at, sizeof word);
  return word;
}

void StoreWord(unsigned char* at, Word word) {
  std::memcpy(at, &word, sizeof word);
}

// Length of p's n bytes without the trailing run of fill (0 when all n are fill). The last n mod 4
// bytes are tested one at a time, then whole words towards the start; inside the first word that
// is not all fill the exact position is found by stepping back from its top byte.
unsigned long LengthWithoutTrailing(const void* p, unsigned long n, unsigned char fill) {
  const unsigned char* bytes = static_cast<const unsigned char*>(p);
  const Word fill_word = fill * 0x01010101u;
  unsigned long end = n;
  for (unsigned long tail = n % 4; tail > 0; --tail, --end) {
    if (bytes[end - 1] != fill) return end;
  }
  for (; end >= 4; end -= 4) {
    if (LoadWord(bytes + end - 4) == fill_word) continue;
    for (unsigned long position = end;; --position) {
      if (bytes[position - 1] != fill) return position;
    }
  }
  return 0;
}

void FillBytes(void* p, unsigned long n, unsigned char value) {
  unsigned char* bytes = static_cast<unsigned char*>(p);
  const Word word = value * 0x01010101u;
  unsigned long offset = 0;
  for (; n - offset >= 4; offset += 4) StoreWord(bytes + offset, word);
  for (; offset < n; ++offset) bytes[offset] = value;
}

}  // namespace

void CSZeroMemory(void* p, unsigned long n) {
  FillBytes(p, n, 0);
}

void CSSetMemory(void* p, unsigned long n, unsigned char value) {
  FillBytes(p, n, value);
}

void CSCopyMemory(const void* source, void* destination, unsigned long n) {
  const unsigned char* from = static_cast<const unsigned char*>(source);
  unsigned char* to = static_cast<unsigned char*>(destination);
  unsigned long offset = 0;
  for (; n - offset >= 4; offset += 4) StoreWord(to + offset, LoadWord(from + offset));
  for (; offset < n; ++offset) to[offset] = from[offset];
}

void* CSMoveMemory(const void* source, void* destination, unsigned long n) {
  if (n != 0) std::memmove(destination, source, n);
  return destination;
}

int CSCompareMemory(const void* a, const void* b, unsigned long n) {
  const unsigned char* first = static_cast<const unsigned char*>(a);
  const unsigned char* second = static_cast<const unsigned char*>(b);
  for (unsigned long offset = 0; offset < n; ++offset) {
    if (first[offset] != second[offset]) return first[offset] < second[offset] ? -1 : 1;
  }
  return 0;
}

void CSFlipMemory(void* destination, const void* source, unsigned long n) {
  const unsigned char* from = static_cast<const unsigned char*>(source);
  unsigned char* to = static_cast<unsigned char*>(destination);
  unsigned long words = n / 4;
  for (unsigned long word = 0; word < words; ++word) StoreWord(to + 4 * word, ~LoadWord(from + 4 * word));
  for (unsigned long offset = 4 * words; offset < n; ++offset)
    to[offset] = static_cast<unsigned char>(~from[offset]);
}

void CSOrMemory(void* destination, const void* source, unsigned long n) {
  const unsigned char* from = static_cast<const unsigned char*>(source);
  unsigned char* to = static_cast<unsigned char*>(destination);
  unsigned long words = n / 4;
  for (unsigned long word = 0; word < words; ++word) {
    StoreWord(to + 4 * word, LoadWord(to + 4 * word) | LoadWord(from + 4 * word));
  }
  for (unsigned long offset = 4 * words; offset < n; ++offset) to[offset] |= from[offset];
}

void CSMergeOrMemory(void* destination, const void* a, const void* b, unsigned long n) {
  const unsigned char* first = static_cast<const unsigned char*>(a);
  const unsigned char* second = static_cast<const unsigned char*>(b);
  unsigned char* to = static_cast<unsigned char*>(destination);
  unsigned long words = n / 4;
  for (unsigned long word = 0; word < words; ++word) {
    unsigned long at = 4 * word;
    StoreWord(to + at, LoadWord(to + at) | LoadWord(first + at) | LoadWord(second + at));
  }
  for (unsigned long offset = 4 * words; offset < n; ++offset) to[offset] |= first[offset] | second[offset];
}

unsigned long CSIsAllZeros(const void* p, unsigned long n) {
  return LengthWithoutTrailing(p, n, 0x00);
}

unsigned long CSIsAllFFs(const void* p, unsigned long n) {
  return LengthWithoutTrailing(p, n, 0xFF);
}

unsigned long CSBytesLeftInSeg(const void* p) {
  if (p == nullptr) return 0;
  return 0ul - static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(p));
}

unsigned char* CSMakeNormalPointer(unsigned char* p, long offset, unsigned long ignored) {
  // Integer arithmetic: a flat 32-bit address plus an offset, wrapping like the processor does.
  std::uintptr_t address = reinterpret_cast<std::uintptr_t>(p) + static_cast<std::uintptr_t>(offset);
  return reinterpret_cast<unsigned char*>(address);
}

int CSIsValidReadPtr(const void* p, unsigned long n) {
  if (p == nullptr) return 0;
  return IsBadReadPtr(p, n) ? 0 : 1;
}

int CSIsValidWritePtr(const void* p, unsigned long n) {
  if (p == nullptr) return 0;
  return IsBadWritePtr(const_cast<void*>(p), n) ? 0 : 1;
}
