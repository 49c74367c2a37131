// Splits the text of a file into its lines, and trims them. Internal to the layer.
//
// A line ends at "\n"; a last line without one is a line too, and a text that ends with "\n"
// has no empty line after it (so "" has no lines, "a\n" one, "a\n\n" two). With
// CarriageReturn::Dropped one "\r" at the end of each line is not part of its text, whether a
// "\n" follows or the text ends (files written on Windows, or by hand); with Kept it is (files
// the layer writes itself, whose lines may hold any byte but "\n").
#pragma once

#include <cstddef>
#include <string_view>

namespace kst::host {

enum class CarriageReturn { Kept, Dropped };

// Reads one line after another: for (TextLines lines(text, ...); lines.Next();) use lines.text().
// The text must outlive the reader; the views it hands out point into it.
class TextLines {
public:
  TextLines(std::string_view text, CarriageReturn carriage_return)
      : text_(text), carriage_return_(carriage_return) {}

  // Moves to the next line; false when there is none.
  bool Next() {
    if (next_ >= text_.size()) return false;
    const size_t begin = next_;
    size_t newline = text_.find('\n', begin);
    ended_ = newline != std::string_view::npos;
    if (!ended_) newline = text_.size();
    next_ = ended_ ? newline + 1 : newline;
    raw_ = text_.substr(begin, next_ - begin);
    line_ = text_.substr(begin, newline - begin);
    if (carriage_return_ == CarriageReturn::Dropped && !line_.empty() && line_.back() == '\r')
      line_.remove_suffix(1);
    ++number_;
    return true;
  }

  // The line, without its end.
  std::string_view text() const { return line_; }
  // The line as it stands in the text, with its end.
  std::string_view raw() const { return raw_; }
  // True when the line ended with "\n" (false for a last line without one).
  bool ended() const { return ended_; }
  // The line's number, counting from 1.
  size_t number() const { return number_; }

private:
  std::string_view text_;
  CarriageReturn carriage_return_;
  size_t next_ = 0;
  std::string_view line_;
  std::string_view raw_;
  bool ended_ = false;
  size_t number_ = 0;
};

// text without the blanks around it: spaces and tabs, and at its end carriage returns too (the
// rest of a line end converted twice).
inline std::string_view TrimLine(std::string_view text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && (text[begin] == ' ' || text[begin] == '\t')) ++begin;
  while (end > begin && (text[end - 1] == ' ' || text[end - 1] == '\t' || text[end - 1] == '\r')) --end;
  return text.substr(begin, end - begin);
}

}  // namespace kst::host
