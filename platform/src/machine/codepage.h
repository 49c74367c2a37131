// The machine's ANSI code page, Windows-1252: one table of its characters with their Unicode
// values and their upper- and lower-case forms. Every part of the layer that converts or folds
// 8-bit text uses it. Internal to the layer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kst::codepage {

// The ANSI code page every machine has (GetACP).
inline constexpr unsigned kAnsiCodePage = 1252;

// The UTF-16 unit of a byte. The five bytes Windows-1252 leaves unassigned (0x81, 0x8D, 0x8F,
// 0x90, 0x9D) map to the C1 controls of the same value, as Windows converts them.
char16_t ToUnicode(unsigned char byte);

// The byte of a Unicode character; false when the code page has none.
[[nodiscard]] bool FromUnicode(char32_t code_point, unsigned char& byte);

// The byte of a UTF-16 unit, or '?' (the code page's default character) when it has none.
char FromUnicodeOrDefault(char16_t unit);

// Text of the code page in UTF-8 (the journal's and user.script's encoding), and back. Reading
// UTF-8, a byte that starts no valid sequence is taken as the code page's byte it is (so text
// already in Windows-1252 passes unchanged), and a character the code page has not becomes '?'.
void AppendUtf8(char32_t code_point, std::string& out);
std::string ToUtf8(std::string_view ansi);
std::string FromUtf8(std::string_view utf8);

// Case mapping as CharUpperA and CharLowerA do it. Bytes without case (digits, symbols, the
// sharp s 0xDF and the micro sign 0xB5, which have no capital in this code page, the signs
// 0xD7 and 0xF7) map to themselves.
unsigned char ToUpper(unsigned char byte);
unsigned char ToLower(unsigned char byte);
bool IsUpper(unsigned char byte);
bool IsLower(unsigned char byte);

}  // namespace kst::codepage
