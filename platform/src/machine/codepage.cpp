// The Windows-1252 table.
#include "machine/codepage.h"

#include <array>

namespace kst::codepage {

namespace {

// One entry for each byte: its UTF-16 unit, the byte of its capital and the byte of its small
// letter. A byte without case holds its own value in both case fields.
struct Character {
  char16_t unicode;
  unsigned char upper;
  unsigned char lower;
};

// 0x80-0x9F, the only bytes whose Unicode value is not the byte itself.
constexpr char16_t kHighUnicode[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// The case pairs outside the Latin-1 rows: s caron, oe, z caron, y diaeresis.
constexpr unsigned char kHighPairs[][2] = {{0x8A, 0x9A}, {0x8C, 0x9C}, {0x8E, 0x9E}, {0x9F, 0xFF}};

// Every entry starts as the identity: the Unicode value equals the byte except in rows 0x80-0x9F,
// which come from kHighUnicode, and upper and lower are the byte itself. Only the case pairs are
// then overwritten. Because kTable is constexpr, all of this runs at compile time.
constexpr std::array<Character, 256> BuildTable() {
  std::array<Character, 256> table{};
  for (unsigned byte = 0; byte < 256; ++byte) {
    Character& c = table[byte];
    c.unicode = byte >= 0x80 && byte < 0xA0 ? kHighUnicode[byte - 0x80] : static_cast<char16_t>(byte);
    c.upper = c.lower = static_cast<unsigned char>(byte);
  }
  // Sets only the two cross fields, so a capital keeps itself as its upper form and a small letter
  // keeps itself as its lower form. For example, pair('A', 'a') sets table[0x61].upper = 0x41 and
  // table[0x41].lower = 0x61; IsUpper and IsLower rely on this.
  auto pair = [&](unsigned upper, unsigned lower) {
    table[lower].upper = static_cast<unsigned char>(upper);
    table[upper].lower = static_cast<unsigned char>(lower);
  };
  for (unsigned upper = 'A'; upper <= 'Z'; ++upper) pair(upper, upper + 0x20);
  // The accented capitals 0xC0-0xDE and their small letters 0xE0-0xFE, but for the
  // multiplication and division signs at 0xD7 and 0xF7. 0xDF (sharp s) has no capital.
  for (unsigned upper = 0xC0; upper <= 0xDE; ++upper) {
    // Skipping 0xD7 also leaves 0xF7 untouched, because pair(0xD7, 0xF7) is the only call that
    // would reach it.
    if (upper != 0xD7) pair(upper, upper + 0x20);
  }
  for (const auto& high : kHighPairs) pair(high[0], high[1]);
  return table;
}

constexpr std::array<Character, 256> kTable = BuildTable();

// These asserts check the built table at compile time, so any change to the pairs or rows that
// breaks them stops the build.
static_assert(kTable[0xE9].upper == 0xC9 && kTable[0xC9].lower == 0xE9, "e acute");
static_assert(kTable[0xFF].upper == 0x9F && kTable[0x9F].lower == 0xFF, "y diaeresis");
static_assert(kTable[0xDF].upper == 0xDF && kTable[0xB5].upper == 0xB5, "no capital");
static_assert(kTable[0xD7].lower == 0xD7 && kTable[0xF7].upper == 0xF7, "signs");
static_assert(kTable[0x80].unicode == 0x20AC, "euro sign");

}  // namespace

char16_t ToUnicode(unsigned char byte) {
  return kTable[byte].unicode;
}

// Bytes 0x00-0x7F and 0xA0-0xFF equal their code points, so they are answered without a search.
// Other code points go through a linear search of the 32 entries 0x80-0x9F; for example, 0x20AC is
// found at 0x80. When nothing matches, the result is false and byte is left unchanged.
bool FromUnicode(char32_t code_point, unsigned char& byte) {
  if (code_point < 0x80 || (code_point >= 0xA0 && code_point <= 0xFF)) {
    byte = static_cast<unsigned char>(code_point);
    return true;
  }
  for (unsigned i = 0x80; i < 0xA0; ++i) {
    if (kTable[i].unicode == code_point) {
      byte = static_cast<unsigned char>(i);
      return true;
    }
  }
  return false;
}

// The UTF-16 unit widens to a code point. A surrogate unit matches no byte, so it yields '?'.
char FromUnicodeOrDefault(char16_t unit) {
  unsigned char byte = 0;
  return FromUnicode(unit, byte) ? static_cast<char>(byte) : '?';
}

// Encodes in one to four bytes chosen by range. For example, 0x20AC gives 0xE2 (0xE0 | 0x2), 0x82
// (0x80 | 0x02) and 0xAC (0x80 | 0x2C).
void AppendUtf8(char32_t code_point, std::string& out) {
  if (code_point < 0x80) {
    out += static_cast<char>(code_point);
  } else if (code_point < 0x800) {
    out += static_cast<char>(0xC0 | (code_point >> 6));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else if (code_point < 0x10000) {
    out += static_cast<char>(0xE0 | (code_point >> 12));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code_point >> 18));
    out += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  }
}

// Every ToUnicode value is below 0x10000, so each byte grows to one to three UTF-8 bytes; the
// reserve is therefore only a lower bound.
std::string ToUtf8(std::string_view ansi) {
  std::string out;
  out.reserve(ansi.size());
  for (unsigned char byte : ansi) AppendUtf8(ToUnicode(byte), out);
  return out;
}

std::string FromUtf8(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  size_t i = 0;
  while (i < utf8.size()) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    // The length comes from the lead byte. A continuation byte (10xxxxxx) or a byte of 0xF8 and
    // above gets 0, which later marks the sequence as invalid.
    const size_t length = lead < 0x80             ? 1
                          : (lead & 0xE0) == 0xC0 ? 2
                          : (lead & 0xF0) == 0xE0 ? 3
                          : (lead & 0xF8) == 0xF0 ? 4
                                                  : 0;
    char32_t code_point = length == 1   ? lead
                          : length == 2 ? lead & 0x1F
                          : length == 3 ? lead & 0x0F
                                        : lead & 0x07;
    // The whole sequence must lie inside the input. A sequence cut off at the end falls back to
    // byte-by-byte handling.
    bool valid = length != 0 && i + length <= utf8.size();
    for (size_t k = 1; valid && k < length; ++k) {
      const auto next = static_cast<unsigned char>(utf8[i + k]);
      valid = (next & 0xC0) == 0x80;
      code_point = (code_point << 6) | (next & 0x3F);
    }
    // Overlong forms and surrogates are no characters either.
    static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    // kSmallest is indexed by length. For example, C0 80 decodes to 0, which is below 0x80, so
    // this overlong form is rejected, as are surrogates and anything above 0x10FFFF.
    if (valid)
      valid = code_point >= kSmallest[length] && code_point <= 0x10FFFF &&
              (code_point < 0xD800 || code_point > 0xDFFF);
    // The lead byte is copied as it stands and only one byte is consumed. A lone 0xE9 therefore
    // stays 0xE9, and the following bytes are each judged again as new leads.
    if (!valid) {
      out += static_cast<char>(lead);
      ++i;
      continue;
    }
    unsigned char byte = 0;
    // A valid character that the code page lacks becomes a single '?', and its whole sequence is
    // consumed.
    out += FromUnicode(code_point, byte) ? static_cast<char>(byte) : '?';
    i += length;
  }
  return out;
}

unsigned char ToUpper(unsigned char byte) {
  return kTable[byte].upper;
}
unsigned char ToLower(unsigned char byte) {
  return kTable[byte].lower;
}
// A byte counts as a capital exactly when its lower form differs from itself. So 0xDF, 0xB5 and
// digits are neither upper nor lower.
bool IsUpper(unsigned char byte) {
  return kTable[byte].lower != byte;
}
bool IsLower(unsigned char byte) {
  return kTable[byte].upper != byte;
}

}  // namespace kst::codepage
