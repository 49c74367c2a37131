// The profile functions' answers into callers' buffers, and the conversions of their arguments:
// values and lists copied with Windows' truncation rules, values unquoted and read as integers,
// defaults trimmed, item lists split, wide arguments narrowed.
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "profile/profile_internal.h"

namespace kst::profile {

namespace {

// Windows-1252 bytes for the code units 0x80..0x9F that differ from Latin-1.
constexpr char16_t kWindows1252High[32] = {0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                           0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x8D,   0x017D, 0x8F,
                                           0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                           0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178};

}  // namespace

// For example, "hello" into size 4 needs 6 characters with the terminator, so count becomes 3. The
// buffer then holds "hel", truncated is set and the answer is 3; a size of 6 fits and answers 5.
DWORD CopyStringOut(std::string_view text, LPSTR buffer, DWORD size, bool& truncated) {
  truncated = false;
  // With no room nothing is written, and the answer counts as cut only when there was text to
  // give.
  if (size == 0) {
    truncated = !text.empty();
    return 0;
  }
  size_t count = text.size();
  if (count + 1 > size) {
    count = size - 1;
    truncated = true;
  }
  if (count > 0) std::memcpy(buffer, text.data(), count);  // text.data() may be null when empty
  buffer[count] = '\0';
  return static_cast<DWORD>(count);
}

// Each name is flattened with its own zero, so {"a","bc"} becomes "a\0bc\0" of 5 bytes, which
// needs a size of 6 to fit. With a size of 5 it copies "a\0b", writes zeros at 3 and 4, and
// answers 3.
DWORD CopyListOut(const std::vector<std::string>& names, LPSTR buffer, DWORD size, bool& truncated) {
  std::string flat;
  for (const std::string& name : names) {
    flat += name;
    flat += '\0';
  }
  truncated = false;
  if (flat.size() + 1 <= size) {
    std::memcpy(buffer, flat.data(), flat.size());
    buffer[flat.size()] = '\0';
    // An empty list that fits writes a second zero, so the buffer reads as a list that ends at
    // once.
    if (flat.empty() && size >= 2) buffer[1] = '\0';
    return static_cast<DWORD>(flat.size());
  }
  truncated = true;
  if (size < 2) {
    if (size == 1) buffer[0] = '\0';
    return 0;
  }
  // The last two places always receive zeros, which ends the cut list with a double zero.
  std::memcpy(buffer, flat.data(), size - 2);
  buffer[size - 2] = '\0';
  buffer[size - 1] = '\0';
  return size - 2;
}

std::string_view UnquoteValue(std::string_view value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
    return value.substr(1, value.size() - 2);
  }
  return value;
}

// Reads digits with 32-bit unsigned arithmetic, so the value wraps: "4294967297" answers 1. The
// sign is read only as the first character, so "-5" answers 0 and "+7" answers 7.
UINT ParseProfileInteger(std::string_view text) {
  size_t position = 0;
  bool negative = false;
  if (position < text.size() && (text[position] == '+' || text[position] == '-')) {
    negative = text[position] == '-';
    ++position;
  }
  uint32_t value = 0;
  while (position < text.size() && text[position] >= '0' && text[position] <= '9') {
    value = value * 10u + static_cast<uint32_t>(text[position] - '0');
    ++position;
  }
  return negative ? 0u : static_cast<UINT>(value);
}

std::string_view TrimDefault(LPCSTR default_text) {
  std::string_view text = default_text ? std::string_view(default_text) : std::string_view();
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

std::vector<std::string> SplitItemList(LPCSTR list) {
  std::vector<std::string> items;
  // Walks one string at a time and stops at the first empty one. For example, "a=1\0b=2\0\0" gives
  // two items.
  for (const char* item = list; *item; item += std::strlen(item) + 1) items.emplace_back(item);
  return items;
}

// A null argument gives nullopt, so OrNull can hand null on to the ANSI form.
std::optional<std::string> NarrowToAnsi(LPCWSTR text) {
  if (!text) return std::nullopt;
  std::string narrow;
  for (const WCHAR* unit = text; *unit; ++unit) {
    const char16_t c = *unit;
    char byte = '?';
    // These code units equal their Windows-1252 byte.
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
      byte = static_cast<char>(c);
    } else {
      // Any other unit found in the table becomes the byte 0x80 plus its index; a unit not found
      // stays '?'.
      for (int i = 0; i < 32; ++i) {
        if (kWindows1252High[i] == c) byte = static_cast<char>(0x80 + i);
      }
    }
    narrow += byte;
  }
  return narrow;
}

const char* OrNull(const std::optional<std::string>& text) {
  return text ? text->c_str() : nullptr;
}

}  // namespace kst::profile
