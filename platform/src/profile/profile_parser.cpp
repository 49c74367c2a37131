// The profile parser: a file's lines sorted into sections, keys, values and comments, and the
// document that reads and edits them in one pass over the lines, every other byte kept.
#include <algorithm>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/text_lines.h"
#include "machine/names.h"
#include "profile/profile_internal.h"

namespace kst::profile {

namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

}  // namespace

std::string_view TrimBlanks(std::string_view text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && IsBlank(text[begin])) ++begin;
  while (end > begin && IsBlank(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

bool HasLineBreak(std::string_view text) {
  return text.find_first_of("\r\n") != std::string_view::npos;
}

namespace {

// Sorts one line of text into its kind, name and value (in: line.text; out: the rest).
// NOTE: only a line whose first non-blank character is ';' is a comment; a ';' later in a line
// is part of the key or value (Windows has no end-of-line comments). A section name ends at
// the first ']' (or the line end); text after it is ignored. A line without '=' is a key with
// no value. Names are not unquoted.
void ClassifyLine(ProfileLine& line) {
  const std::string_view text = TrimBlanks(line.text);
  line.name.clear();
  line.value.clear();
  line.has_equals = false;
  if (text.empty()) {
    line.kind = LineKind::Blank;
  } else if (text[0] == ';') {
    line.kind = LineKind::Comment;
  } else if (text[0] == '[') {
    line.kind = LineKind::Section;
    const size_t close = text.find(']', 1);
    const size_t length = close == std::string_view::npos ? std::string_view::npos : close - 1;
    line.name = TrimBlanks(text.substr(1, length));
  } else {
    line.kind = LineKind::Entry;
    const size_t equals = text.find('=');
    if (equals == std::string_view::npos) {
      line.name = text;
    } else {
      line.has_equals = true;
      line.name = TrimBlanks(text.substr(0, equals));
      line.value = TrimBlanks(text.substr(equals + 1));
    }
  }
}

}  // namespace

ProfileDocument ProfileDocument::Parse(std::string_view bytes) {
  ProfileDocument document;
  document.lines_.reserve(static_cast<size_t>(std::count(bytes.begin(), bytes.end(), '\n')) + 1);
  bool ending_seen = false;
  // The "\r" is taken here, and only before a "\n": a last line's "\r" stays in its text, so
  // that the file is written back byte for byte.
  for (host::TextLines reader(bytes, host::CarriageReturn::Kept); reader.Next();) {
    ProfileLine line;
    std::string_view text = reader.text();
    if (reader.ended()) {
      line.ending = "\n";
      if (!text.empty() && text.back() == '\r') {
        text.remove_suffix(1);
        line.ending = "\r\n";
      }
      if (!ending_seen) {
        document.line_end_ = line.ending;
        ending_seen = true;
      }
    }
    line.text = text;
    ClassifyLine(line);
    if (line.kind == LineKind::Section)
      document.section_index_.try_emplace(FoldName(line.name), document.lines_.size());
    document.lines_.push_back(std::move(line));
  }
  document.indexed_ = true;
  return document;
}

std::string ProfileDocument::Serialize() const {
  size_t size = 0;
  for (const ProfileLine& line : lines_) size += line.text.size() + line.ending.size();
  std::string bytes;
  bytes.reserve(size);
  for (const ProfileLine& line : lines_) {
    bytes += line.text;
    bytes += line.ending;
  }
  return bytes;
}

const ProfileLine* ProfileDocument::FindEntry(std::string_view section, std::string_view key) const {
  const std::optional<size_t> header = FindSection(section);
  if (!header) return nullptr;
  const size_t end = SectionEnd(*header);
  for (size_t i = *header + 1; i < end; ++i) {
    if (lines_[i].kind == LineKind::Entry && EqualNoCase(lines_[i].name, key)) return &lines_[i];
  }
  return nullptr;
}

std::vector<std::string> ProfileDocument::SectionNames() const {
  std::vector<std::string> names;
  for (const ProfileLine& line : lines_) {
    if (line.kind == LineKind::Section) names.push_back(line.name);
  }
  return names;
}

std::vector<std::string> ProfileDocument::KeyNames(std::string_view section) const {
  std::vector<std::string> names;
  ForEachEntry(section, [&](const ProfileLine& line) { names.push_back(line.name); });
  return names;
}

std::vector<std::string> ProfileDocument::SectionEntries(std::string_view section) const {
  std::vector<std::string> entries;
  ForEachEntry(section, [&](const ProfileLine& line) {
    entries.push_back(line.has_equals ? line.name + "=" + line.value : line.name);
  });
  return entries;
}

bool ProfileDocument::SetValue(std::string_view section, std::string_view key, std::string_view value) {
  std::optional<size_t> header = FindSection(section);
  if (!header) header = AppendSection(section);
  const size_t end = SectionEnd(*header);
  for (size_t i = *header + 1; i < end; ++i) {
    ProfileLine& line = lines_[i];
    if (line.kind != LineKind::Entry || !EqualNoCase(line.name, key)) continue;
    std::string text = line.name + "=" + std::string(value);
    if (text == line.text) return false;
    line.text = std::move(text);
    ClassifyLine(line);
    return true;
  }
  InsertLine(EndOfSectionContent(*header), std::string(key) + "=" + std::string(value));
  return true;
}

bool ProfileDocument::DeleteKey(std::string_view section, std::string_view key) {
  const std::optional<size_t> header = FindSection(section);
  if (!header) return false;
  const auto first = lines_.begin() + static_cast<std::ptrdiff_t>(*header + 1);
  const auto last = lines_.begin() + static_cast<std::ptrdiff_t>(SectionEnd(*header));
  const auto kept_end = std::remove_if(first, last, [&](const ProfileLine& line) {
    return line.kind == LineKind::Entry && EqualNoCase(line.name, key);
  });
  if (kept_end == last) return false;
  lines_.erase(kept_end, last);
  LinesMoved();
  return true;
}

bool ProfileDocument::DeleteSection(std::string_view section) {
  if (!FindSection(section)) return false;
  std::vector<ProfileLine> kept;
  kept.reserve(lines_.size());
  bool in_deleted = false;
  for (ProfileLine& line : lines_) {
    if (line.kind == LineKind::Section) in_deleted = EqualNoCase(line.name, section);
    if (in_deleted && line.kind != LineKind::Comment) continue;
    kept.push_back(std::move(line));
  }
  lines_ = std::move(kept);
  LinesMoved();
  return true;
}

bool ProfileDocument::ReplaceSection(std::string_view section, const std::vector<std::string>& items) {
  std::optional<size_t> header = FindSection(section);
  bool changed = false;
  if (!header) {
    header = AppendSection(section);
    changed = true;
  }
  // Entries are non-blank, so all of them lie before the section's trailing blank lines.
  const size_t content_end = EndOfSectionContent(*header);
  std::vector<ProfileLine> rebuilt;
  rebuilt.reserve(lines_.size() + items.size());
  for (size_t i = 0; i <= *header; ++i) rebuilt.push_back(std::move(lines_[i]));
  size_t next_item = 0;
  for (size_t i = *header + 1; i < content_end; ++i) {
    ProfileLine& line = lines_[i];
    if (line.kind == LineKind::Entry) {
      if (next_item == items.size()) {
        changed = true;  // an old entry beyond the new list goes
        continue;
      }
      if (line.text != items[next_item]) {
        line.text = items[next_item];
        ClassifyLine(line);
        changed = true;
      }
      ++next_item;
    }
    rebuilt.push_back(std::move(line));
  }
  for (; next_item < items.size(); ++next_item) {
    AppendLine(rebuilt, items[next_item]);
    changed = true;
  }
  for (size_t i = content_end; i < lines_.size(); ++i) rebuilt.push_back(std::move(lines_[i]));
  lines_ = std::move(rebuilt);
  LinesMoved();
  return changed;
}

std::optional<size_t> ProfileDocument::FindSection(std::string_view name) const {
  if (indexed_) {
    const auto found = section_index_.find(FoldName(name));
    if (found == section_index_.end()) return std::nullopt;
    return found->second;
  }
  for (size_t i = 0; i < lines_.size(); ++i) {
    if (lines_[i].kind == LineKind::Section && EqualNoCase(lines_[i].name, name)) return i;
  }
  return std::nullopt;
}

size_t ProfileDocument::SectionEnd(size_t header) const {
  size_t end = header + 1;
  while (end < lines_.size() && lines_[end].kind != LineKind::Section) ++end;
  return end;
}

size_t ProfileDocument::EndOfSectionContent(size_t header) const {
  size_t position = SectionEnd(header);
  while (position > header + 1 && lines_[position - 1].kind == LineKind::Blank) --position;
  return position;
}

void ProfileDocument::ForEachEntry(std::string_view section,
                                   const std::function<void(const ProfileLine&)>& visit) const {
  const std::optional<size_t> header = FindSection(section);
  if (!header) return;
  const size_t end = SectionEnd(*header);
  for (size_t i = *header + 1; i < end; ++i) {
    if (lines_[i].kind == LineKind::Entry) visit(lines_[i]);
  }
}

ProfileLine ProfileDocument::MakeLine(std::string text) const {
  ProfileLine line;
  line.text = std::move(text);
  line.ending = line_end_;
  ClassifyLine(line);
  return line;
}

void ProfileDocument::AppendLine(std::vector<ProfileLine>& lines, std::string text) const {
  if (!lines.empty() && lines.back().ending.empty()) lines.back().ending = line_end_;
  lines.push_back(MakeLine(std::move(text)));
}

void ProfileDocument::InsertLine(size_t position, std::string text) {
  if (position > 0 && lines_[position - 1].ending.empty()) lines_[position - 1].ending = line_end_;
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(position), MakeLine(std::move(text)));
  LinesMoved();
}

size_t ProfileDocument::AppendSection(std::string_view name) {
  AppendLine(lines_, "[" + std::string(name) + "]");
  LinesMoved();
  return lines_.size() - 1;
}

void ProfileDocument::LinesMoved() {
  indexed_ = false;
  section_index_.clear();
}

}  // namespace kst::profile
