// The statements of a resource script: LANGUAGE, STRINGTABLE and resources of any type from a
// file or from inline data.
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "kstrc.h"
#include "script_lexer.h"

namespace kstrc {

namespace {

constexpr uint16_t kRcData = 10;

// Resource kinds of Windows resource scripts this compiler does not build yet.
const char* const kNotYetSupported[] = {
    "ACCELERATORS", "BITMAP", "CURSOR", "DIALOG",       "DIALOGEX",    "DLGINIT", "FONT",       "HTML",
    "ICON",         "MENU",   "MENUEX", "MESSAGETABLE", "TEXTINCLUDE", "TOOLBAR", "VERSIONINFO"};

// Language and sublanguage names a script may use (values as publicly documented).
const std::map<std::string, uint32_t>& LanguageNames() {
  static const std::map<std::string, uint32_t> names = {
      {"LANG_NEUTRAL", 0x00},
      {"LANG_DANISH", 0x06},
      {"LANG_GERMAN", 0x07},
      {"LANG_ENGLISH", 0x09},
      {"LANG_SPANISH", 0x0a},
      {"LANG_FINNISH", 0x0b},
      {"LANG_FRENCH", 0x0c},
      {"LANG_ITALIAN", 0x10},
      {"LANG_JAPANESE", 0x11},
      {"LANG_DUTCH", 0x13},
      {"LANG_NORWEGIAN", 0x14},
      {"LANG_POLISH", 0x15},
      {"LANG_PORTUGUESE", 0x16},
      {"LANG_SWEDISH", 0x1d},
      {"SUBLANG_NEUTRAL", 0x00},
      {"SUBLANG_DEFAULT", 0x01},
      {"SUBLANG_SYS_DEFAULT", 0x02},
      {"SUBLANG_ENGLISH_US", 0x01},
      {"SUBLANG_ENGLISH_UK", 0x02},
      {"SUBLANG_GERMAN", 0x01},
      {"SUBLANG_GERMAN_SWISS", 0x02},
      {"SUBLANG_GERMAN_AUSTRIAN", 0x03},
      {"SUBLANG_FRENCH", 0x01},
      {"SUBLANG_ITALIAN", 0x01},
      {"SUBLANG_SPANISH", 0x01},
      {"SUBLANG_DUTCH", 0x01},
      {"SUBLANG_PORTUGUESE_BRAZILIAN", 0x01},
      {"SUBLANG_PORTUGUESE", 0x02},
  };
  return names;
}

bool EqualNoCase(const std::string& a, const char* b) {
  const std::string other(b);
  return a.size() == other.size() && std::equal(a.begin(), a.end(), other.begin(), [](char x, char y) {
           return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
         });
}

std::string ToUtf8(const std::u32string& text) {
  std::string out;
  for (char32_t c : text) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// Which names a number may be written with.
enum class NumberNames { DefinesOnly, DefinesAndLanguages };

class ScriptParser {
public:
  ScriptParser(ScriptLexer& lexer, Model& model, Diagnostics& diagnostics)
      : lexer_(lexer), model_(model), diagnostics_(diagnostics) {}

  bool Run() {
    Advance();
    while (!failed_ && current_.kind != TokenKind::End) Statement();
    return !failed_ && !diagnostics_.HasErrors();
  }

private:
  void Advance() { current_ = lexer_.Next(); }

  bool IsWord(const char* keyword) const {
    return current_.kind == TokenKind::Word && EqualNoCase(current_.text, keyword);
  }
  bool IsPunct(char c) const { return current_.kind == TokenKind::Punct && current_.text[0] == c; }
  bool AtBlockStart() const { return IsWord("BEGIN") || IsPunct('{'); }
  bool AtBlockEnd() const { return IsWord("END") || IsPunct('}'); }

  void Fail(const std::string& message) { Fail(current_.where, message); }
  void Fail(const Location& where, const std::string& message) {
    // An error the lexer reported already ends the script: nothing more to say.
    if (!failed_ && !diagnostics_.HasErrors()) diagnostics_.Error(where, message);
    failed_ = true;
  }

  std::string Describe() const {
    switch (current_.kind) {
      case TokenKind::End:
        return "the end of the script";
      case TokenKind::String:
        return "a string";
      default:
        return "'" + current_.text + "'";
    }
  }

  // A number or #defined name (or LANG_ and SUBLANG_ names, where they are allowed), at most
  // maximum; advances past it.
  std::optional<uint32_t> Number(uint32_t maximum, const char* what,
                                 NumberNames names = NumberNames::DefinesOnly) {
    std::optional<uint32_t> value;
    if (current_.kind == TokenKind::Word) {
      value = lexer_.ValueOf(current_.text);
      if (!value && names == NumberNames::DefinesAndLanguages) value = LanguageValue(current_.text);
    }
    if (!value) {
      Fail(std::string("expected ") + what + " (a number or a #defined name), found " + Describe());
      return std::nullopt;
    }
    if (*value > maximum) {
      Fail(std::string(what) + " " + std::to_string(*value) + " is larger than " + std::to_string(maximum));
      return std::nullopt;
    }
    Advance();
    return value;
  }

  std::optional<uint32_t> LanguageValue(const std::string& word) const {
    const auto found = LanguageNames().find(word);
    if (found == LanguageNames().end()) return std::nullopt;
    return found->second;
  }

  // LANGUAGE primary, sub; the keyword is current.
  std::optional<uint16_t> Language() {
    Advance();
    const auto primary = Number(0x3FF, "a primary language", NumberNames::DefinesAndLanguages);
    if (!primary) return std::nullopt;
    if (!IsPunct(',')) {
      Fail("expected ',' between the language and the sublanguage, found " + Describe());
      return std::nullopt;
    }
    Advance();
    const auto sub = Number(0x3F, "a sublanguage", NumberNames::DefinesAndLanguages);
    if (!sub) return std::nullopt;
    return static_cast<uint16_t>((*sub << 10) | *primary);
  }

  // Options of a statement: LANGUAGE, and CHARACTERISTICS and VERSION, which are read and dropped
  // as they do not reach the module.
  bool Options(uint16_t& language) {
    for (;;) {
      if (IsWord("LANGUAGE")) {
        const auto value = Language();
        if (!value) return false;
        language = *value;
      } else if (IsWord("CHARACTERISTICS") || IsWord("VERSION")) {
        Advance();
        if (!Number(0xFFFFFFFF, "a value")) return false;
      } else {
        return true;
      }
    }
  }

  // A resource type or name: a number, a #defined name or a name of its own.
  std::optional<Key> ResourceKey(const char* what) {
    if (current_.kind != TokenKind::Word) {
      Fail(std::string("expected ") + what + ", found " + Describe());
      return std::nullopt;
    }
    Key key;
    if (auto value = lexer_.ValueOf(current_.text)) {
      if (*value > 0xFFFF) {
        Fail(std::string(what) + " " + std::to_string(*value) + " is larger than 65535");
        return std::nullopt;
      }
      key.id = static_cast<uint16_t>(*value);
    } else if (lexer_.IsDefined(current_.text)) {
      Fail("'" + current_.text + "' is #defined, but not as a number");
      return std::nullopt;
    } else if (std::isdigit(static_cast<unsigned char>(current_.text[0]))) {
      Fail("'" + current_.text + "' is no number and no name");
      return std::nullopt;
    } else {
      key.is_id = false;
      for (char c : current_.text) key.name += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    Advance();
    return key;
  }

  void Statement() {
    if (IsWord("LANGUAGE")) {
      if (auto language = Language()) default_language_ = *language;
      return;
    }
    if (IsWord("STRINGTABLE")) return StringTable();
    if (current_.kind == TokenKind::Word) return ResourceStatement();
    Fail("expected LANGUAGE, STRINGTABLE or a resource, found " + Describe());
  }

  void StringTable() {
    Advance();
    uint16_t language = default_language_;
    if (!Options(language)) return;
    if (!AtBlockStart()) return Fail("expected BEGIN or '{' after STRINGTABLE, found " + Describe());
    Advance();
    while (!AtBlockEnd()) {
      const Location where = current_.where;
      const auto id = Number(0xFFFF, "a string id");
      if (!id) return;
      if (IsPunct(',')) Advance();
      if (current_.kind != TokenKind::String) return Fail("expected the string of id " + std::to_string(*id));
      StringEntry entry;
      entry.id = static_cast<uint16_t>(*id);
      entry.language = language;
      entry.where = where;
      // Adjacent strings are joined, so a long text can be written over several lines.
      while (current_.kind == TokenKind::String) {
        for (char32_t c : current_.string) AppendUtf16(c, entry.text);
        Advance();
      }
      if (entry.text.size() > 0xFFFF)
        return Fail(where, "string " + std::to_string(*id) + " is longer than 65535 units");
      model_.strings.push_back(std::move(entry));
    }
    Advance();
  }

  void ResourceStatement() {
    Resource resource;
    resource.where = current_.where;
    const auto name = ResourceKey("a resource name");
    if (!name) return;
    resource.name = *name;
    if (current_.kind == TokenKind::Word) {
      for (const char* keyword : kNotYetSupported) {
        if (EqualNoCase(current_.text, keyword)) {
          return Fail(current_.text + " resources are not supported yet; give the data with a numeric type");
        }
      }
    }
    if (IsWord("RCDATA")) {
      resource.type.id = kRcData;
      Advance();
    } else if (IsWord("STRINGTABLE")) {
      return Fail("STRINGTABLE takes no name");
    } else {
      const auto type = ResourceKey("a resource type");
      if (!type) return;
      resource.type = *type;
    }
    resource.language = default_language_;
    if (!Options(resource.language)) return;
    if (current_.kind == TokenKind::String) {
      if (!ReadDataFile(resource.data)) return;
    } else if (AtBlockStart()) {
      Advance();
      if (!InlineData(resource.data)) return;
    } else {
      return Fail("expected a file name or BEGIN after the resource type, found " + Describe());
    }
    model_.resources.push_back(std::move(resource));
  }

  bool ReadDataFile(std::vector<unsigned char>& data) {
    if (current_.wide) {
      Fail("a file name is written without L");
      return false;
    }
    std::filesystem::path path = ToUtf8(current_.string);
    if (path.is_relative()) path = std::filesystem::path(current_.where.file).parent_path() / path;
    std::ifstream file(path, std::ios::binary);
    if (!file) {
      Fail("cannot read the data file " + path.string());
      return false;
    }
    std::ostringstream bytes;
    bytes << file.rdbuf();
    const std::string content = bytes.str();
    data.assign(content.begin(), content.end());
    model_.inputs.insert(std::filesystem::absolute(path).lexically_normal().string());
    Advance();
    return true;
  }

  // Items up to END or '}': hexadecimal bytes, WORD n, DWORD n, "text" (code page 1252) and
  // L"text" (UTF-16), little-endian.
  bool InlineData(std::vector<unsigned char>& data) {
    while (!AtBlockEnd()) {
      if (current_.kind == TokenKind::End) {
        Fail("expected END or '}' to close the data");
        return false;
      }
      if (IsPunct(',')) {
        Advance();
      } else if (IsWord("WORD") || IsWord("DWORD")) {
        const bool word = IsWord("WORD");
        Advance();
        const auto value = Number(word ? 0xFFFF : 0xFFFFFFFF, word ? "a WORD value" : "a DWORD value");
        if (!value) return false;
        for (int i = 0; i < (word ? 2 : 4); ++i)
          data.push_back(static_cast<unsigned char>(*value >> (8 * i)));
      } else if (current_.kind == TokenKind::String) {
        for (char32_t c : current_.string) {
          if (current_.wide) {
            std::u16string units;
            AppendUtf16(c, units);
            for (char16_t unit : units) {
              data.push_back(static_cast<unsigned char>(unit & 0xFF));
              data.push_back(static_cast<unsigned char>(unit >> 8));
            }
          } else {
            unsigned char byte;
            if (!ToWindows1252(c, byte)) {
              Fail("the string has a character that code page 1252 does not have; write it as L\"...\"");
              return false;
            }
            data.push_back(byte);
          }
        }
        Advance();
      } else if (current_.kind == TokenKind::Word && HexBytes(current_.text, data)) {
        Advance();
      } else {
        Fail("expected hexadecimal bytes, WORD, DWORD or a string in the data, found " + Describe());
        return false;
      }
    }
    Advance();
    return true;
  }

  static bool HexBytes(const std::string& text, std::vector<unsigned char>& data) {
    if (text.size() % 2 != 0) return false;
    if (!std::all_of(text.begin(), text.end(),
                     [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); })) {
      return false;
    }
    for (size_t i = 0; i < text.size(); i += 2) {
      data.push_back(static_cast<unsigned char>(std::stoul(text.substr(i, 2), nullptr, 16)));
    }
    return true;
  }

  ScriptLexer& lexer_;
  Model& model_;
  Diagnostics& diagnostics_;
  Token current_;
  uint16_t default_language_ = 0;  // neutral until a LANGUAGE statement
  bool failed_ = false;
};

}  // namespace

bool ParseScript(const std::string& path, const std::vector<std::string>& include_folders, Model& model,
                 Diagnostics& diagnostics) {
  ScriptLexer lexer(include_folders, model, diagnostics);
  if (!lexer.OpenFile(path)) return false;
  ScriptParser parser(lexer, model, diagnostics);
  return parser.Run();
}

bool ParseScriptText(const std::string& name, const std::string& text,
                     const std::vector<std::string>& include_folders, Model& model,
                     Diagnostics& diagnostics) {
  ScriptLexer lexer(include_folders, model, diagnostics);
  lexer.OpenText(name, text);
  ScriptParser parser(lexer, model, diagnostics);
  return parser.Run();
}

}  // namespace kstrc
