// The wsprintf family: wvsprintfA, wsprintfA, wvsprintfW, wsprintfW. One formatter serves the
// 8-bit and the 16-bit forms; it knows the Windows format set (no floating point) and never
// writes more than 1023 characters and the terminator.
#include <cstdarg>
#include <cstdint>
#include <type_traits>

#include "kstwin/errors.h"
#include "kstwin/strings.h"
#include "machine/codepage.h"

namespace kst {

namespace {

// NOTE: the documented largest buffer is 1024 characters, the terminator included. Some Windows
// builds store one character more; keeping to the documented size means a caller's 1024-character
// buffer is never overrun.
constexpr int kLargestOutput = 1023;  // characters, the terminator not counted
constexpr int kLargestWidth = 4096;   // wider fields cannot fit the output anyway

// 8-bit text is in the machine's code page (machine/codepage.h); a UTF-16 unit it has no byte
// for becomes '?', its default character.
char16_t WidenFrom1252(char c) {
  return codepage::ToUnicode(static_cast<unsigned char>(c));
}

char NarrowTo1252(char16_t c) {
  return codepage::FromUnicodeOrDefault(c);
}

template <class Char>
Char Convert(char c) {
  if constexpr (std::is_same_v<Char, char>) {
    return c;
  } else {
    return WidenFrom1252(c);
  }
}

template <class Char>
Char Convert(char16_t c) {
  if constexpr (std::is_same_v<Char, char16_t>) {
    return c;
  } else {
    return NarrowTo1252(c);
  }
}

// The output buffer: stores up to kLargestOutput characters and drops the rest.
template <class Char>
class Output {
public:
  explicit Output(Char* buffer) : buffer_(buffer) {}
  void Put(Char c) {
    if (count_ < kLargestOutput) buffer_[count_++] = c;
  }
  void Repeat(Char c, int times) {
    for (int i = 0; i < times && count_ < kLargestOutput; ++i) Put(c);
  }
  int Finish() {
    buffer_[count_] = 0;
    return count_;
  }

private:
  Char* buffer_;
  int count_ = 0;
};

enum class ArgumentSize { Natural, Short, Long };

struct FieldSpec {
  bool left_justify = false;
  bool alternate = false;  // '#': 0x before hexadecimal numbers
  bool zero_pad = false;
  int width = 0;
  int precision = -1;  // -1: none given
  ArgumentSize size = ArgumentSize::Natural;
};

// Holds the caller's arguments; a struct so it can travel by reference on every ABI.
struct Arguments {
  va_list list;
};

// Writes prefix, then body of body_length characters produced by put_body, padded to the width.
template <class Char, class PutBody>
void PutField(Output<Char>& out, const FieldSpec& spec, const char* prefix, int body_length,
              PutBody put_body) {
  int prefix_length = 0;
  while (prefix[prefix_length]) ++prefix_length;
  const int padding = spec.width > prefix_length + body_length ? spec.width - prefix_length - body_length : 0;
  if (!spec.left_justify && !spec.zero_pad) out.Repeat(Char(' '), padding);
  for (int i = 0; i < prefix_length; ++i) out.Put(Char(prefix[i]));
  // NOTE: zeros go between the sign or 0x and the digits, as in C.
  if (!spec.left_justify && spec.zero_pad) out.Repeat(Char('0'), padding);
  put_body();
  if (spec.left_justify) out.Repeat(Char(' '), padding);
}

enum class Digits { Decimal, LowerHex, UpperHex };

// Writes a number: the sign, 0x or 0X for '#' before a hexadecimal value that is not 0 (as in C),
// at least precision digits, padded to the width.
template <class Char>
void PutNumber(Output<Char>& out, const FieldSpec& spec, uint32_t magnitude, bool negative, Digits kind) {
  const unsigned base = kind == Digits::Decimal ? 10 : 16;
  const char* symbols = kind == Digits::UpperHex ? "0123456789ABCDEF" : "0123456789abcdef";
  const char* prefix = "";
  if (negative) {
    prefix = "-";
  } else if (spec.alternate && kind != Digits::Decimal && magnitude != 0) {
    prefix = kind == Digits::UpperHex ? "0X" : "0x";
  }
  char digits[16];
  int digit_count = 0;
  do {
    digits[digit_count++] = symbols[magnitude % base];
    magnitude /= base;
  } while (magnitude);
  // Documented: a precision of 0, none, or a bare '.' means at least one digit.
  const int precision =
      spec.precision <= 0 ? 1 : (spec.precision > kLargestWidth ? kLargestWidth : spec.precision);
  const int leading_zeros = precision > digit_count ? precision - digit_count : 0;
  PutField(out, spec, prefix, leading_zeros + digit_count, [&] {
    out.Repeat(Char('0'), leading_zeros);
    for (int i = digit_count - 1; i >= 0; --i) out.Put(Char(digits[i]));
  });
}

// A string of either width, converted to the output's characters; NULL prints "(null)".
template <class Char, class Source>
void PutString(Output<Char>& out, const FieldSpec& spec, const Source* text) {
  static const Source kNull[] = {'(', 'n', 'u', 'l', 'l', ')', 0};
  if (!text) text = kNull;
  int length = 0;
  while (text[length] && (spec.precision < 0 || length < spec.precision) && length < kLargestOutput) ++length;
  PutField(out, spec, "", length, [&] {
    for (int i = 0; i < length; ++i) out.Put(Convert<Char>(text[i]));
  });
}

template <class Char>
bool IsDigit(Char c) {
  return c >= Char('0') && c <= Char('9');
}

template <class Char>
int Format(Char* output, const Char* format, Arguments& arguments) {
  constexpr bool kWideOutput = std::is_same_v<Char, char16_t>;
  Output<Char> out(output);
  const Char* f = format;
  while (*f) {
    if (*f != Char('%')) {
      out.Put(*f++);
      continue;
    }
    ++f;
    FieldSpec spec;
    for (;; ++f) {
      if (*f == Char('-')) {
        spec.left_justify = true;
      } else if (*f == Char('#')) {
        spec.alternate = true;
      } else if (*f == Char('0')) {
        spec.zero_pad = true;
      } else {
        break;
      }
    }
    for (; IsDigit(*f); ++f) {
      if (spec.width < kLargestWidth) spec.width = spec.width * 10 + static_cast<int>(*f - Char('0'));
    }
    if (*f == Char('.')) {
      ++f;
      spec.precision = 0;
      for (; IsDigit(*f); ++f) {
        if (spec.precision < kLargestWidth)
          spec.precision = spec.precision * 10 + static_cast<int>(*f - Char('0'));
      }
    }
    if (*f == Char('h')) {
      spec.size = ArgumentSize::Short;
      ++f;
    } else if (*f == Char('l') || *f == Char('w')) {
      spec.size = ArgumentSize::Long;
      ++f;
    } else if (*f == Char('I') && (f[1] == Char('x') || f[1] == Char('X'))) {
      ++f;  // Ix: pointer-sized, 32 bits here
    }
    const Char type = *f;
    if (!type) break;  // a format that ends inside a conversion
    ++f;
    // c and s take the output's own character width, C and S the other one; h and l override.
    bool wide_argument = (type == Char('c') || type == Char('s')) ? kWideOutput : !kWideOutput;
    if (spec.size == ArgumentSize::Short) wide_argument = false;
    if (spec.size == ArgumentSize::Long) wide_argument = true;
    // Wide format characters beyond ASCII are never types (a cast alone could make one look like one).
    const char ascii_type = static_cast<uint32_t>(type) < 0x80 ? static_cast<char>(type) : '\0';
    switch (ascii_type) {
      case 'c':
      case 'C': {
        const int value = va_arg(arguments.list, int);
        const char16_t character = wide_argument ? static_cast<char16_t>(value)
                                                 : static_cast<char16_t>(static_cast<unsigned char>(value));
        if (character == 0) break;  // documented: a character of value 0 writes nothing
        PutField(out, spec, "", 1, [&] {
          out.Put(wide_argument ? Convert<Char>(character) : Convert<Char>(static_cast<char>(character)));
        });
        break;
      }
      case 'd':
      case 'i': {
        int32_t value = va_arg(arguments.list, int);
        if (spec.size == ArgumentSize::Short) value = static_cast<int16_t>(value);
        const uint32_t magnitude =
            value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
        PutNumber(out, spec, magnitude, value < 0, Digits::Decimal);
        break;
      }
      case 'u':
      case 'x':
      case 'X': {
        uint32_t value = va_arg(arguments.list, unsigned int);
        if (spec.size == ArgumentSize::Short) value = static_cast<uint16_t>(value);
        if (type == Char('u')) {
          PutNumber(out, spec, value, false, Digits::Decimal);
        } else {
          PutNumber(out, spec, value, false, type == Char('X') ? Digits::UpperHex : Digits::LowerHex);
        }
        break;
      }
      case 'p': {
        // NOTE: Windows prints a pointer as eight upper-case hexadecimal digits.
        const auto value = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(va_arg(arguments.list, void*)));
        FieldSpec pointer_spec = spec;
        pointer_spec.alternate = false;
        if (pointer_spec.precision < 8) pointer_spec.precision = 8;
        PutNumber(out, pointer_spec, value, false, Digits::UpperHex);
        break;
      }
      case 's':
      case 'S':
        if (wide_argument) {
          PutString(out, spec, va_arg(arguments.list, const char16_t*));
        } else {
          PutString(out, spec, va_arg(arguments.list, const char*));
        }
        break;
      default:
        // Documented: a % before a character that is no format type writes that character (%%).
        out.Put(type);
        break;
    }
  }
  return out.Finish();
}

// The checks and argument handling both widths share. Result: characters stored.
template <class Char>
int FormatChecked(Char* output, const Char* format, va_list list) {
  // NOTE: Windows faults on NULL buffers; here they store nothing.
  if (!output) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (!format) {
    output[0] = 0;
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  Arguments arguments;
  va_copy(arguments.list, list);
  const int stored = Format(output, format, arguments);
  va_end(arguments.list);
  return stored;
}

}  // namespace

}  // namespace kst

extern "C" {

KSTWIN_API int WINAPI wvsprintfA(LPSTR output, LPCSTR format, va_list arguments) {
  return kst::FormatChecked(output, format, arguments);
}

KSTWIN_API int WINAPIV wsprintfA(LPSTR output, LPCSTR format, ...) {
  va_list arguments;
  va_start(arguments, format);
  const int stored = kst::FormatChecked(output, format, arguments);
  va_end(arguments);
  return stored;
}

KSTWIN_API int WINAPI wvsprintfW(LPWSTR output, LPCWSTR format, va_list arguments) {
  return kst::FormatChecked(output, format, arguments);
}

KSTWIN_API int WINAPIV wsprintfW(LPWSTR output, LPCWSTR format, ...) {
  va_list arguments;
  va_start(arguments, format);
  const int stored = kst::FormatChecked(output, format, arguments);
  va_end(arguments);
  return stored;
}

}  // extern "C"
