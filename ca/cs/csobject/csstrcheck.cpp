#include "csstrcheck.h"

#include <cstdint>

#include "csmemfn.h"

namespace csstrcheck {

namespace {

// The smallest page of the processor: access rights never change inside one, so one check
// covers every byte of it.
constexpr unsigned long kPage = 4096;

// Finds the terminator of s within its first bytes, checking each page before reading it.
// out: length, the characters before the terminator. False when s is NULL, when a byte up to
// the terminator cannot be read, or when none of those bytes is the terminator.
bool FindTerminator(const char* s, unsigned long bytes, unsigned long* length) {
  if (s == nullptr) return false;
  unsigned long scanned = 0;
  while (scanned < bytes) {
    const char* at = s + scanned;
    unsigned long chunk = kPage - static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(at) % kPage);
    if (chunk > bytes - scanned) chunk = bytes - scanned;
    if (!CSIsValidReadPtr(at, chunk)) return false;
    for (unsigned long i = 0; i < chunk; ++i) {
      if (at[i] == '\0') {
        *length = scanned + i;
        return true;
      }
    }
    scanned += chunk;
  }
  return false;
}

}  // namespace

bool IsReadableString(const char* s) {
  unsigned long length = 0;
  return FindTerminator(s, ~0ul, &length);
}

long CheckedNameLength(const char* name, unsigned long limit) {
  unsigned long length = 0;
  if (limit >= 0x7FFFFFFFul || !FindTerminator(name, limit + 1, &length)) return -1;
  return static_cast<long>(length);
}

}  // namespace csstrcheck
