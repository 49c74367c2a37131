// Module definitions (.def files): the EXPORTS of a module with their ordinals, written as for a
// Windows linker. Only EXPORTS reaches the module; LIBRARY, NAME, DESCRIPTION, VERSION and the
// memory statements are read and dropped.
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "kstrc.h"
#include "script_lexer.h"

namespace kstrc {

namespace {

const char* const kSectionKeywords[] = {"LIBRARY",   "NAME",     "DESCRIPTION", "VERSION", "HEAPSIZE",
                                        "STACKSIZE", "SECTIONS", "STUB",        "IMPORTS", "EXPORTS"};

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r';
}

// Reads one export line: name[=symbol] [@ordinal [NONAME]] [DATA] [PRIVATE] [CONSTANT].
bool ParseExportLine(const std::string& line, const Location& where, Export& out, Diagnostics& diagnostics) {
  size_t at = 0;
  auto skip_spaces = [&] {
    while (at < line.size() && IsSpace(line[at])) ++at;
  };
  auto read_word = [&] {
    std::string word;
    while (at < line.size() && !IsSpace(line[at]) && line[at] != '=') word += line[at++];
    return word;
  };
  skip_spaces();
  out.where = where;
  out.name = read_word();
  skip_spaces();
  if (at < line.size() && line[at] == '=') {
    ++at;
    skip_spaces();
    out.symbol = read_word();
    if (out.symbol.empty()) {
      diagnostics.Error(where, "'=' needs the symbol the export binds");
      return false;
    }
    skip_spaces();
  }
  bool has_ordinal = false;
  while (at < line.size()) {
    std::string word = read_word();
    if (word.empty()) {
      diagnostics.Error(where, "unexpected '=' in the export of " + out.name);
      return false;
    }
    if (word[0] == '@') {
      if (word.size() == 1) {
        skip_spaces();
        word += read_word();
      }
      const auto ordinal = ParseNumber(word.substr(1));
      if (!ordinal || *ordinal == 0 || *ordinal > 0xFFFF) {
        diagnostics.Error(where, "the ordinal of " + out.name + " must be a number from 1 to 65535");
        return false;
      }
      out.ordinal = static_cast<uint16_t>(*ordinal);
      has_ordinal = true;
    } else if (word == "NONAME") {
      out.no_name = true;
    } else if (word != "DATA" && word != "PRIVATE" && word != "CONSTANT") {
      diagnostics.Error(where, "unknown word '" + word + "' in the export of " + out.name);
      return false;
    }
    skip_spaces();
  }
  if (out.no_name && !has_ordinal) {
    diagnostics.Error(where, "NONAME needs an ordinal (" + out.name + ")");
    return false;
  }
  return true;
}

}  // namespace

bool ParseModuleDefinitionText(const std::string& name, const std::string& text, Model& model,
                               Diagnostics& diagnostics) {
  std::istringstream lines(text);
  std::string line;
  int number = 0;
  bool in_exports = false;
  const size_t errors_before = diagnostics.Errors().size();
  while (std::getline(lines, line)) {
    ++number;
    const size_t comment = line.find(';');
    if (comment != std::string::npos) line.erase(comment);
    size_t first = 0;
    while (first < line.size() && IsSpace(line[first])) ++first;
    if (first == line.size()) continue;
    std::string keyword;
    for (size_t i = first; i < line.size() && !IsSpace(line[i]); ++i) keyword += line[i];
    bool is_section = false;
    for (const char* section : kSectionKeywords) is_section = is_section || keyword == section;
    if (is_section) {
      in_exports = keyword == "EXPORTS";
      // Windows allows the first export on the EXPORTS line itself.
      const std::string rest = line.substr(first + keyword.size());
      if (!in_exports || rest.find_first_not_of(" \t\r") == std::string::npos) continue;
      line = rest;
    } else if (!in_exports) {
      diagnostics.Error(Location{name, number, static_cast<int>(first) + 1},
                        "expected EXPORTS, found '" + keyword + "'");
      continue;
    }
    Export entry;
    if (ParseExportLine(line, Location{name, number, static_cast<int>(first) + 1}, entry, diagnostics)) {
      model.exports.push_back(std::move(entry));
    }
  }
  return diagnostics.Errors().size() == errors_before;
}

bool ParseModuleDefinition(const std::string& path, Model& model, Diagnostics& diagnostics) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    diagnostics.Error(path + ": cannot be read");
    return false;
  }
  std::ostringstream text;
  text << file.rdbuf();
  model.inputs.insert(std::filesystem::absolute(path).lexically_normal().string());
  return ParseModuleDefinitionText(path, text.str(), model, diagnostics);
}

}  // namespace kstrc
