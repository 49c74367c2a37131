// The tokens of a resource script, with the preprocessor lines (#include, #define, #ifdef, ...)
// already carried out.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "kstrc.h"

namespace kstrc {

enum class TokenKind { Word, String, Punct, End };

struct Token {
  TokenKind kind = TokenKind::End;
  std::string text;       // a word, or the punctuation character
  std::u32string string;  // the code points of a string
  bool wide = false;      // L"..."
  Location where;
};

// A number literal: decimal or 0x hexadecimal, with optional U and L suffixes as C writes them.
std::optional<uint32_t> ParseNumber(const std::string& text);

class ScriptLexer {
public:
  ScriptLexer(std::vector<std::string> include_folders, Model& model, Diagnostics& diagnostics);

  // Starts reading a file, or text held in memory. false when it cannot be read.
  [[nodiscard]] bool OpenFile(const std::string& path);
  void OpenText(const std::string& name, const std::string& text);

  // The next token of the active text; End at the end of all input or after an error.
  Token Next();

  // The value of a word: a number literal, or a name #defined (directly or through other names)
  // as one. nullopt when it is neither.
  std::optional<uint32_t> ValueOf(const std::string& word) const;

  // True when word is a #defined name (whatever its value).
  bool IsDefined(const std::string& word) const { return defines_.count(word) != 0; }

  // The folder of the file being read, for file names in statements.
  std::string CurrentFolder() const;

private:
  struct Conditional {
    bool active;         // lines of this branch are read
    bool parent_active;  // the enclosing branch is read
    bool else_seen;
    Location where;
  };
  struct Source {
    std::string name;
    std::string folder;
    std::string text;
    size_t position = 0;
    int line = 1;
    int column = 1;
    bool at_line_start = true;
    std::vector<Conditional> conditionals;
  };

  bool Active() const;
  char Peek(size_t ahead = 0) const;
  char Advance();
  Location Here() const;
  void Fail(const Location& where, const std::string& message);
  void Directive();
  void SkipInactiveLine();
  bool ReadString(Token& token);
  std::optional<std::string> ResolveInclude(const std::string& name) const;
  std::optional<uint32_t> ValueOfDepth(const std::string& word, int depth) const;

  std::vector<std::string> include_folders_;
  Model& model_;
  Diagnostics& diagnostics_;
  std::vector<Source> sources_;
  std::map<std::string, std::string> defines_;
  Location end_;
  bool failed_ = false;
};

}  // namespace kstrc
