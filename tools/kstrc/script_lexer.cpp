// Tokens and preprocessor lines of resource scripts.
#include "script_lexer.h"

#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace kstrc {

namespace {

constexpr int kMaxIncludeDepth = 32;

bool IsWordCharacter(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// text without the blanks at its ends.
std::string Trim(const std::string& text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
  while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
  return text.substr(begin, end - begin);
}

// A directive line without its comments.
std::string StripComments(const std::string& line) {
  std::string out;
  bool in_string = false;
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '"') in_string = !in_string;
    if (!in_string && line[i] == '/' && i + 1 < line.size() && line[i + 1] == '/') break;
    if (!in_string && line[i] == '/' && i + 1 < line.size() && line[i + 1] == '*') {
      const size_t end = line.find("*/", i + 2);
      if (end == std::string::npos) break;
      i = end + 1;
      out += ' ';
      continue;
    }
    out += line[i];
  }
  return out;
}

// True when word can be a #define name.
bool IsIdentifier(const std::string& word) {
  if (word.empty() || std::isdigit(static_cast<unsigned char>(word[0]))) return false;
  for (char c : word) {
    if (!IsWordCharacter(c)) return false;
  }
  return true;
}

// The folder of a file, "." when it has none.
std::string FolderOf(const std::string& path) {
  const std::filesystem::path parent = std::filesystem::path(path).parent_path();
  return parent.empty() ? "." : parent.string();
}

}  // namespace

std::optional<uint32_t> ParseNumber(const std::string& text) {
  std::string digits = text;
  while (!digits.empty() &&
         (digits.back() == 'L' || digits.back() == 'l' || digits.back() == 'U' || digits.back() == 'u')) {
    digits.pop_back();
  }
  if (digits.empty() || !std::isdigit(static_cast<unsigned char>(digits[0]))) return std::nullopt;
  int base = 10;
  size_t start = 0;
  if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
    base = 16;
    start = 2;
  }
  uint64_t value = 0;
  for (size_t i = start; i < digits.size(); ++i) {
    const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(digits[i])));
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else {
      return std::nullopt;
    }
    value = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
    if (value > 0xFFFFFFFFull) return std::nullopt;
  }
  return static_cast<uint32_t>(value);
}

ScriptLexer::ScriptLexer(std::vector<std::string> include_folders, Model& model, Diagnostics& diagnostics)
    : include_folders_(std::move(include_folders)), model_(model), diagnostics_(diagnostics) {}

bool ScriptLexer::OpenFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    diagnostics_.Error(path + ": cannot be read");
    failed_ = true;
    return false;
  }
  std::ostringstream text;
  text << file.rdbuf();
  model_.inputs.insert(std::filesystem::absolute(path).lexically_normal().string());
  Source source;
  source.name = path;
  source.folder = FolderOf(path);
  source.text = text.str();
  sources_.push_back(std::move(source));
  return true;
}

void ScriptLexer::OpenText(const std::string& name, const std::string& text) {
  Source source;
  source.name = name;
  source.folder = FolderOf(name);
  source.text = text;
  sources_.push_back(std::move(source));
}

std::string ScriptLexer::CurrentFolder() const {
  return sources_.empty() ? "." : sources_.back().folder;
}

bool ScriptLexer::Active() const {
  const Source& source = sources_.back();
  return source.conditionals.empty() || source.conditionals.back().active;
}

char ScriptLexer::Peek(size_t ahead) const {
  const Source& source = sources_.back();
  return source.position + ahead < source.text.size() ? source.text[source.position + ahead] : '\0';
}

char ScriptLexer::Advance() {
  Source& source = sources_.back();
  const char c = source.text[source.position++];
  if (c == '\n') {
    ++source.line;
    source.column = 1;
    source.at_line_start = true;
  } else {
    ++source.column;
    if (!std::isspace(static_cast<unsigned char>(c))) source.at_line_start = false;
  }
  return c;
}

Location ScriptLexer::Here() const {
  const Source& source = sources_.back();
  return Location{source.name, source.line, source.column};
}

void ScriptLexer::Fail(const Location& where, const std::string& message) {
  if (!failed_) diagnostics_.Error(where, message);
  failed_ = true;
}

std::optional<std::string> ScriptLexer::ResolveInclude(const std::string& name) const {
  std::vector<std::string> folders = {CurrentFolder()};
  folders.insert(folders.end(), include_folders_.begin(), include_folders_.end());
  for (const std::string& folder : folders) {
    const std::filesystem::path candidate = std::filesystem::path(folder) / name;
    std::error_code error;
    if (std::filesystem::is_regular_file(candidate, error)) return candidate.string();
  }
  return std::nullopt;
}

void ScriptLexer::SkipInactiveLine() {
  while (Peek() != '\0' && Peek() != '\n') Advance();
  if (Peek() == '\n') Advance();
}

// Carries out one preprocessor line; the '#' is the next character.
void ScriptLexer::Directive() {
  const Location where = Here();
  Advance();  // '#'
  std::string line;
  while (Peek() != '\0' && Peek() != '\n') line += Advance();
  line = Trim(StripComments(line));
  size_t name_end = 0;
  while (name_end < line.size() && IsWordCharacter(line[name_end])) ++name_end;
  const std::string directive = line.substr(0, name_end);
  const std::string rest = Trim(line.substr(name_end));
  Source& source = sources_.back();
  const bool active = Active();

  if (directive == "ifdef" || directive == "ifndef") {
    if (!IsIdentifier(rest)) return Fail(where, "#" + directive + " needs a name");
    const bool defined = defines_.count(rest) != 0;
    const bool branch = directive == "ifdef" ? defined : !defined;
    source.conditionals.push_back(Conditional{active && branch, active, false, where});
    return;
  }
  if (directive == "else") {
    if (source.conditionals.empty() || source.conditionals.back().else_seen) {
      return Fail(where, "#else without #ifdef or #ifndef");
    }
    Conditional& conditional = source.conditionals.back();
    conditional.else_seen = true;
    conditional.active = conditional.parent_active && !conditional.active;
    return;
  }
  if (directive == "endif") {
    if (source.conditionals.empty()) return Fail(where, "#endif without #ifdef or #ifndef");
    source.conditionals.pop_back();
    return;
  }
  if (!active) return;
  if (directive == "if" || directive == "elif") {
    return Fail(where, "#" + directive + " is not supported; use #ifdef or #ifndef");
  }
  if (directive == "pragma") return;  // "#pragma once" and the like: nothing to do here
  if (directive == "define") {
    size_t end = 0;
    while (end < rest.size() && IsWordCharacter(rest[end])) ++end;
    const std::string name = rest.substr(0, end);
    if (!IsIdentifier(name)) return Fail(where, "#define needs a name");
    // A function-like macro is kept as a name without a value.
    defines_[name] = (end < rest.size() && rest[end] == '(') ? "(" : Trim(rest.substr(end));
    return;
  }
  if (directive == "undef") {
    defines_.erase(rest);
    return;
  }
  if (directive == "include") {
    if (rest.size() < 2 ||
        !((rest.front() == '"' && rest.back() == '"') || (rest.front() == '<' && rest.back() == '>'))) {
      return Fail(where, "#include needs a file name in quotes");
    }
    const std::string name = rest.substr(1, rest.size() - 2);
    if (sources_.size() >= kMaxIncludeDepth)
      return Fail(where, "#include nested too deep (a file includes itself?)");
    const auto path = ResolveInclude(name);
    if (!path) return Fail(where, "#include file not found: " + name);
    if (!OpenFile(*path)) failed_ = true;
    return;
  }
  Fail(where, "unknown preprocessor line #" + directive);
}

bool ScriptLexer::ReadString(Token& token) {
  const Location start = Here();
  Advance();  // opening quote
  for (;;) {
    const char c = Peek();
    if (c == '\0' || c == '\n') {
      Fail(start, "string not closed on its line");
      return false;
    }
    Advance();
    if (c == '"') {
      if (Peek() == '"') {  // "" stands for one quote, as in Windows resource scripts
        Advance();
        token.string.push_back(U'"');
        continue;
      }
      return true;
    }
    if (c == '\\') {
      const Location escape_at = Here();
      const char e = Peek();
      if (e == '\0' || e == '\n') {
        Fail(escape_at, "string not closed on its line");
        return false;
      }
      Advance();
      switch (e) {
        case 'n':
          token.string.push_back(U'\n');
          break;
        case 'r':
          token.string.push_back(U'\r');
          break;
        case 't':
          token.string.push_back(U'\t');
          break;
        case 'a':
          token.string.push_back(U'\a');
          break;
        case '0':
          token.string.push_back(U'\0');
          break;
        case '\\':
          token.string.push_back(U'\\');
          break;
        case '"':
          token.string.push_back(U'"');
          break;
        case 'x':
        case 'u': {
          const int count = e == 'x' ? 2 : 4;
          std::string digits;
          for (int i = 0; i < count && std::isxdigit(static_cast<unsigned char>(Peek())); ++i)
            digits += Advance();
          if (static_cast<int>(digits.size()) != count) {
            Fail(escape_at,
                 std::string("\\") + e + " needs " + std::to_string(count) + " hexadecimal digits");
            return false;
          }
          token.string.push_back(static_cast<char32_t>(std::stoul(digits, nullptr, 16)));
          break;
        }
        default:
          Fail(escape_at, std::string("unknown escape \\") + e);
          return false;
      }
      continue;
    }
    // UTF-8: the script's own encoding.
    const unsigned char lead = static_cast<unsigned char>(c);
    if (lead < 0x80) {
      token.string.push_back(lead);
      continue;
    }
    int extra;
    char32_t code_point;
    if ((lead & 0xE0) == 0xC0) {
      extra = 1;
      code_point = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
      extra = 2;
      code_point = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
      extra = 3;
      code_point = lead & 0x07;
    } else {
      Fail(start, "string is not valid UTF-8");
      return false;
    }
    for (int i = 0; i < extra; ++i) {
      const unsigned char next = static_cast<unsigned char>(Peek());
      if ((next & 0xC0) != 0x80) {
        Fail(start, "string is not valid UTF-8");
        return false;
      }
      Advance();
      code_point = (code_point << 6) | (next & 0x3F);
    }
    const char32_t minimum[] = {0, 0x80, 0x800, 0x10000};
    if (code_point < minimum[extra] || code_point > 0x10FFFF ||
        (code_point >= 0xD800 && code_point < 0xE000)) {
      Fail(start, "string is not valid UTF-8");
      return false;
    }
    token.string.push_back(code_point);
  }
}

Token ScriptLexer::Next() {
  for (;;) {
    if (failed_ || sources_.empty()) return Token{TokenKind::End, {}, {}, false, end_};
    Source& source = sources_.back();
    if (source.position >= source.text.size()) {
      if (!source.conditionals.empty()) {
        Fail(source.conditionals.back().where, "#ifdef or #ifndef without #endif");
        continue;
      }
      end_ = Here();  // where the script ends, for messages about what is missing there
      sources_.pop_back();
      continue;
    }
    const char c = Peek();
    if (source.at_line_start && c == '#') {
      Directive();
      continue;
    }
    if (!Active()) {
      SkipInactiveLine();
      continue;
    }
    if (std::isspace(static_cast<unsigned char>(c))) {
      Advance();
      continue;
    }
    if (c == '/' && Peek(1) == '/') {
      while (Peek() != '\0' && Peek() != '\n') Advance();
      continue;
    }
    if (c == '/' && Peek(1) == '*') {
      const Location start = Here();
      Advance();
      Advance();
      while (Peek() != '\0' && !(Peek() == '*' && Peek(1) == '/')) Advance();
      if (Peek() == '\0') {
        Fail(start, "comment not closed");
        continue;
      }
      Advance();
      Advance();
      continue;
    }
    Token token;
    token.where = Here();
    if (c == 'L' && Peek(1) == '"') {
      Advance();
      token.kind = TokenKind::String;
      token.wide = true;
      if (!ReadString(token)) continue;
      return token;
    }
    if (c == '"') {
      token.kind = TokenKind::String;
      if (!ReadString(token)) continue;
      return token;
    }
    if (IsWordCharacter(c)) {
      token.kind = TokenKind::Word;
      while (IsWordCharacter(Peek())) token.text += Advance();
      return token;
    }
    token.kind = TokenKind::Punct;
    token.text = std::string(1, Advance());
    return token;
  }
}

std::optional<uint32_t> ScriptLexer::ValueOf(const std::string& word) const {
  return ValueOfDepth(word, 0);
}

std::optional<uint32_t> ScriptLexer::ValueOfDepth(const std::string& word, int depth) const {
  if (auto number = ParseNumber(word)) return number;
  if (depth > 32) return std::nullopt;
  const auto found = defines_.find(word);
  if (found == defines_.end()) return std::nullopt;
  std::string value = Trim(found->second);
  while (value.size() >= 2 && value.front() == '(' && value.back() == ')')
    value = Trim(value.substr(1, value.size() - 2));
  return ValueOfDepth(value, depth + 1);
}

}  // namespace kstrc
