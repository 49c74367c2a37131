// String tables: LoadStringA and LoadStringW.
// A string table is laid out as Windows lays it out: resources of type RT_STRING, each a block of
// 16 counted UTF-16 strings; string id lives in block id / 16 + 1 at position id % 16.
#include <algorithm>
#include <cstring>

#include "host/exception_guard.h"
#include "kstwin/resource.h"
#include "resource/resource_internal.h"

namespace kst {

namespace {

struct TableString {
  const WCHAR* text = nullptr;  // inside the module's table, not terminated
  size_t length = 0;
};

// String id (in) of module (in). nullopt with *error set when its block is missing; a present
// block with an empty slot gives an empty string.
std::optional<TableString> FindTableString(HMODULE module, UINT id, DWORD* error) {
  const ResourceKey type = ResourceKeyFrom(RT_STRING);
  const ResourceKey block = ResourceKeyFrom(MAKEINTRESOURCEA((id >> 4) + 1));
  const ResourceLookup lookup =
      FindResourceEntry(module, type, block, MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL));
  if (lookup.entry == nullptr) {
    *error = lookup.error;
    return std::nullopt;
  }
  const auto data =
      ResourceEntryData(module, reinterpret_cast<HRSRC>(const_cast<unsigned char*>(lookup.entry)), error);
  if (!data) return std::nullopt;
  size_t offset = 0;
  for (UINT slot = 0;; ++slot) {
    uint16_t length = 0;
    if (offset + 2 > data->size) return TableString{};  // a short block: the rest are empty
    std::memcpy(&length, data->data + offset, 2);
    offset += 2;
    if (offset + size_t{length} * 2 > data->size) return TableString{};
    if (slot == (id & 0x0F)) {
      return TableString{reinterpret_cast<const WCHAR*>(data->data + offset), length};
    }
    offset += size_t{length} * 2;
  }
}

// The Windows-1252 byte of a UTF-16 code unit; '?' when the code page has none.
char ToWindows1252(WCHAR unit) {
  static const WCHAR kHigh[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                  0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                  0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                  0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
  if (unit < 0x80 || (unit >= 0xA0 && unit <= 0xFF)) return static_cast<char>(unit);
  for (int i = 0; i < 32; ++i) {
    if (kHigh[i] == unit) return static_cast<char>(0x80 + i);
  }
  return '?';
}

}  // namespace

}  // namespace kst

extern "C" {

// See kstwin/resource.h.
KSTWIN_API int WINAPI LoadStringA(HINSTANCE module, UINT id, LPSTR buffer, int size) {
  return kst::host::GuardedCall(0, [&]() -> int {
    // NOTE: Windows documents that size 0 corrupts memory here; this layer writes nothing then.
    if (buffer == nullptr || size <= 0) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
    DWORD error = 0;
    const auto string = kst::FindTableString(module, id, &error);
    if (!string) {
      buffer[0] = '\0';
      SetLastError(error);
      return 0;
    }
    // NOTE: strings are converted with code page 1252 whatever the machine's language.
    int copied = 0;
    for (size_t i = 0; i < string->length && copied < size - 1; ++i) {
      const WCHAR unit = string->text[i];
      // A surrogate pair is one character, which code page 1252 does not have.
      if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < string->length && string->text[i + 1] >= 0xDC00 &&
          string->text[i + 1] < 0xE000) {
        ++i;
      }
      buffer[copied++] = kst::ToWindows1252(unit);
    }
    buffer[copied] = '\0';
    return copied;
  });
}

// See kstwin/resource.h.
KSTWIN_API int WINAPI LoadStringW(HINSTANCE module, UINT id, LPWSTR buffer, int size) {
  return kst::host::GuardedCall(0, [&]() -> int {
    if (buffer == nullptr || size < 0) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
    DWORD error = 0;
    const auto string = kst::FindTableString(module, id, &error);
    if (!string) {
      if (size > 0) buffer[0] = u'\0';
      SetLastError(error);
      return 0;
    }
    if (size == 0) {
      // The caller gets a read-only pointer to the string itself (documented for LoadStringW).
      const WCHAR* text = string->text;
      std::memcpy(buffer, &text, sizeof text);
      return static_cast<int>(string->length);
    }
    const size_t copied = std::min(string->length, static_cast<size_t>(size - 1));
    std::memcpy(buffer, string->text, copied * sizeof(WCHAR));
    buffer[copied] = u'\0';
    return static_cast<int>(copied);
  });
}

}  // extern "C"
