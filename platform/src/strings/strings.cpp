// The lstr family and case conversion over Windows-1252 text.
#include "kstwin/strings.h"

#include <cstdint>
#include <cstring>

#include "machine/codepage.h"

namespace kst {

namespace {

// --- Windows-1252 letters ----------------------------------------------------------------------
// The case mapping is the code page's table (machine/codepage.h), the one the layer's name
// comparison uses too, so CharUpperA, lstrcmpiA and the names of files, keys and sections agree.

BYTE ToUpper1252(BYTE c) {
  return codepage::ToUpper(c);
}
BYTE ToLower1252(BYTE c) {
  return codepage::ToLower(c);
}

// --- Word-sort keys ----------------------------------------------------------------------------

constexpr uint16_t kSymbolWeight = 0x0100;
constexpr uint16_t kDigitWeight = 0x0200;
constexpr uint16_t kLetterWeight = 0x0300;

uint16_t LetterWeight(char upper_ascii) {
  return static_cast<uint16_t>(kLetterWeight + (upper_ascii - 'A') * 2);
}

// Primary weights of a character of upper-case form c (one, or two for a ligature); 0 ends.
void PrimaryWeights(BYTE c, uint16_t weights[2]) {
  weights[1] = 0;
  if (c >= 'A' && c <= 'Z') {
    weights[0] = LetterWeight(static_cast<char>(c));
    return;
  }
  if (c >= '0' && c <= '9') {
    weights[0] = static_cast<uint16_t>(kDigitWeight + (c - '0'));
    return;
  }
  char base = 0;
  // clang-format off
  switch (c) {
    case 0xC6: weights[0] = LetterWeight('A'); weights[1] = LetterWeight('E'); return;  // AE
    case 0x8C: weights[0] = LetterWeight('O'); weights[1] = LetterWeight('E'); return;  // OE
    case 0xDF: weights[0] = LetterWeight('S'); weights[1] = LetterWeight('S'); return;  // sharp s
    case 0xDE: weights[0] = static_cast<uint16_t>(LetterWeight('Z') + 2); return;       // thorn: after Z
    case 0xB9: weights[0] = kDigitWeight + 1; return;  // superscript digits beside the digits
    case 0xB2: weights[0] = kDigitWeight + 2; return;
    case 0xB3: weights[0] = kDigitWeight + 3; return;
    case 0xC0: case 0xC1: case 0xC2: case 0xC3: case 0xC4: case 0xC5: case 0xAA: base = 'A'; break;
    case 0xC7: base = 'C'; break;
    case 0xD0: base = 'D'; break;
    case 0xC8: case 0xC9: case 0xCA: case 0xCB: base = 'E'; break;
    case 0x83: base = 'F'; break;
    case 0xCC: case 0xCD: case 0xCE: case 0xCF: base = 'I'; break;
    case 0xD1: base = 'N'; break;
    case 0xD2: case 0xD3: case 0xD4: case 0xD5: case 0xD6: case 0xD8: case 0xBA: base = 'O'; break;
    case 0x8A: base = 'S'; break;
    case 0xD9: case 0xDA: case 0xDB: case 0xDC: base = 'U'; break;
    case 0xDD: case 0x9F: base = 'Y'; break;
    case 0x8E: base = 'Z'; break;
    default: break;
  }
  // clang-format on
  weights[0] = base ? LetterWeight(base) : static_cast<uint16_t>(kSymbolWeight + c);
}

enum class CaseRule { Sensitive, Insensitive };

enum class Level { Primary, Accents, Cases, LeftOut };

// Yields one list of a string's sort key weight by weight, without building it, so a comparison
// needs no memory and cannot fail.
class WeightReader {
public:
  WeightReader(const char* text, Level level) : text_(text), level_(level) {}

  bool Next(uint16_t& weight) {
    for (;;) {
      if (pending_next_ < pending_count_) {
        weight = pending_[pending_next_++];
        return true;
      }
      pending_count_ = pending_next_ = 0;
      const BYTE original = static_cast<BYTE>(text_[position_]);
      if (original == 0) return false;
      const size_t here = position_++;
      const bool left_out = original == '-' || original == '\'';
      if (level_ == Level::LeftOut) {
        if (left_out) {
          pending_[pending_count_++] = static_cast<uint16_t>(here);
          pending_[pending_count_++] = original;
        }
        continue;
      }
      if (left_out) continue;
      const BYTE upper = ToUpper1252(original);
      uint16_t weights[2];
      PrimaryWeights(upper, weights);
      // A character beyond ASCII that sorts as a letter or digit carries an accent.
      const bool plain = upper < 0x80 || weights[0] < kDigitWeight;
      for (uint16_t primary : weights) {
        if (!primary) break;
        switch (level_) {
          case Level::Primary:
            pending_[pending_count_++] = primary;
            break;
          case Level::Accents:
            pending_[pending_count_++] = plain ? 0 : upper;
            break;
          default:
            pending_[pending_count_++] = codepage::IsUpper(original) ? 1 : 0;
            break;
        }
      }
    }
  }

private:
  const char* text_;
  Level level_;
  size_t position_ = 0;
  uint16_t pending_[2] = {};
  int pending_count_ = 0;
  int pending_next_ = 0;
};

// One list of both keys compared as sequences: -1, 0 or 1 (a list that is a prefix comes first).
int CompareLevel(const char* first, const char* second, Level level) {
  WeightReader a(first, level);
  WeightReader b(second, level);
  for (;;) {
    uint16_t x = 0;
    uint16_t y = 0;
    const bool has_x = a.Next(x);
    const bool has_y = b.Next(y);
    if (!has_x || !has_y) return has_x == has_y ? 0 : (has_x ? 1 : -1);
    if (x != y) return x < y ? -1 : 1;
  }
}

// The word-sort comparison behind lstrcmpA and lstrcmpiA: -1, 0 or 1. A string's key is four
// lists of weights compared one after the other: the letters, digits and symbols without accents
// and case (primary), the accents, the case (only for the case-sensitive comparison), and the
// hyphens and apostrophes with their positions, which the word sort leaves out of the others.
int CompareWordSort(const char* first, const char* second, CaseRule case_rule) {
  // NOTE: Windows NT orders NULL before every string; 9x would fault.
  if (!first || !second) return first == second ? 0 : (first ? 1 : -1);
  if (int order = CompareLevel(first, second, Level::Primary)) return order;
  if (int order = CompareLevel(first, second, Level::Accents)) return order;
  if (case_rule == CaseRule::Sensitive) {
    if (int order = CompareLevel(first, second, Level::Cases)) return order;
  }
  return CompareLevel(first, second, Level::LeftOut);
}

// Whether a CharUpperA/CharLowerA argument is one character rather than a string.
bool IsCharacterArgument(LPSTR argument) {
  return (reinterpret_cast<uintptr_t>(argument) >> 16) == 0;
}

// CharUpperA and CharLowerA: one character (high word 0) converted by convert, or a string
// converted in place and returned.
LPSTR ConvertCharacterOrString(LPSTR text_or_character, BYTE (*convert)(BYTE)) {
  if (IsCharacterArgument(text_or_character)) {
    const BYTE character = static_cast<BYTE>(reinterpret_cast<uintptr_t>(text_or_character));
    return reinterpret_cast<LPSTR>(static_cast<uintptr_t>(convert(character)));
  }
  for (char* c = text_or_character; *c; ++c) *c = static_cast<char>(convert(static_cast<BYTE>(*c)));
  return text_or_character;
}

// CharUpperBuffA and CharLowerBuffA: length characters converted in place. Result: length; 0 for
// NULL.
DWORD ConvertBuffer(LPSTR text, DWORD length, BYTE (*convert)(BYTE)) {
  if (!text) return 0;
  for (DWORD i = 0; i < length; ++i) text[i] = static_cast<char>(convert(static_cast<BYTE>(text[i])));
  return length;
}

}  // namespace

}  // namespace kst

extern "C" {

KSTWIN_API int WINAPI lstrlenA(LPCSTR text) {
  return text ? static_cast<int>(std::strlen(text)) : 0;
}

KSTWIN_API int WINAPI lstrlenW(LPCWSTR text) {
  if (!text) return 0;
  int length = 0;
  while (text[length]) ++length;
  return length;
}

// NOTE: Windows catches the fault of a bad pointer and answers NULL; NULL is the bad pointer
// that can be told without touching memory.
KSTWIN_API LPSTR WINAPI lstrcpyA(LPSTR destination, LPCSTR source) {
  if (!destination || !source) return nullptr;
  std::memmove(destination, source, std::strlen(source) + 1);
  return destination;
}

KSTWIN_API LPWSTR WINAPI lstrcpyW(LPWSTR destination, LPCWSTR source) {
  if (!destination || !source) return nullptr;
  const int length = lstrlenW(source);
  std::memmove(destination, source, (static_cast<size_t>(length) + 1) * sizeof(WCHAR));
  return destination;
}

KSTWIN_API LPSTR WINAPI lstrcpynA(LPSTR destination, LPCSTR source, int max_length) {
  if (!destination || !source) return nullptr;
  if (max_length <= 0) return destination;
  int copied = 0;
  while (copied < max_length - 1 && source[copied]) {
    destination[copied] = source[copied];
    ++copied;
  }
  destination[copied] = '\0';
  return destination;
}

KSTWIN_API LPSTR WINAPI lstrcatA(LPSTR destination, LPCSTR source) {
  if (!destination || !source) return nullptr;
  std::memmove(destination + std::strlen(destination), source, std::strlen(source) + 1);
  return destination;
}

// NOTE: Windows compares with the user's locale (CompareString, word sort); this layer has one
// fixed order for Windows-1252 text that keeps the word sort's rules (see the header), so results
// are the same on every host.
KSTWIN_API int WINAPI lstrcmpA(LPCSTR first, LPCSTR second) {
  return kst::CompareWordSort(first, second, kst::CaseRule::Sensitive);
}

KSTWIN_API int WINAPI lstrcmpiA(LPCSTR first, LPCSTR second) {
  return kst::CompareWordSort(first, second, kst::CaseRule::Insensitive);
}

KSTWIN_API LPSTR WINAPI CharUpperA(LPSTR text_or_character) {
  return kst::ConvertCharacterOrString(text_or_character, kst::ToUpper1252);
}

KSTWIN_API LPSTR WINAPI CharLowerA(LPSTR text_or_character) {
  return kst::ConvertCharacterOrString(text_or_character, kst::ToLower1252);
}

KSTWIN_API DWORD WINAPI CharUpperBuffA(LPSTR text, DWORD length) {
  return kst::ConvertBuffer(text, length, kst::ToUpper1252);
}

KSTWIN_API DWORD WINAPI CharLowerBuffA(LPSTR text, DWORD length) {
  return kst::ConvertBuffer(text, length, kst::ToLower1252);
}

}  // extern "C"
