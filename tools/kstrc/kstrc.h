// kstrc, the resource compiler: reads resource scripts and module definitions and writes the C++
// source of a module's resource table and export table. The script language and the table layout
// are described in README.md.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace kstrc {

// Where something was written, for messages.
struct Location {
  std::string file;
  int line = 0;
  int column = 0;
};

// Collects the errors of a run; every error names the file, line and column.
class Diagnostics {
public:
  void Error(const Location& where, const std::string& message);
  void Error(const std::string& message);  // an error without a place (a file that cannot be read)
  bool HasErrors() const { return !errors_.empty(); }
  const std::vector<std::string>& Errors() const { return errors_; }

private:
  std::vector<std::string> errors_;
};

// A resource type or name: an integer id or an upper-case name.
struct Key {
  bool is_id = true;
  uint16_t id = 0;
  std::string name;
};

struct Resource {
  Key type;
  Key name;
  uint16_t language = 0;
  std::vector<unsigned char> data;
  Location where;
};

struct StringEntry {
  uint16_t id = 0;
  uint16_t language = 0;
  std::u16string text;
  Location where;
};

struct Export {
  std::string name;      // the Windows export name
  std::string symbol;    // the ELF symbol it binds (empty: derived from the name at run time)
  uint16_t ordinal = 0;  // 0 when the export has none
  bool no_name = false;  // exported by ordinal only
  Location where;
};

// Everything the inputs declare, and the files they were read from.
struct Model {
  std::vector<Resource> resources;
  std::vector<StringEntry> strings;
  std::vector<Export> exports;
  std::set<std::string> inputs;
};

// Reads a resource script (and the files it includes) into model. Paths of data files and
// #include files are relative to the including file's folder, then to include_folders.
[[nodiscard]] bool ParseScript(const std::string& path, const std::vector<std::string>& include_folders,
                               Model& model, Diagnostics& diagnostics);

// The same for script text held in memory (tests); name is used in messages and as its folder.
[[nodiscard]] bool ParseScriptText(const std::string& name, const std::string& text,
                                   const std::vector<std::string>& include_folders, Model& model,
                                   Diagnostics& diagnostics);

// Reads a module definition (.def): its EXPORTS with ordinals.
[[nodiscard]] bool ParseModuleDefinition(const std::string& path, Model& model, Diagnostics& diagnostics);
[[nodiscard]] bool ParseModuleDefinitionText(const std::string& name, const std::string& text, Model& model,
                                             Diagnostics& diagnostics);

// Lays out the resource table (string tables become blocks of 16 strings). Refuses duplicates.
[[nodiscard]] bool BuildResourceTable(const Model& model, std::vector<unsigned char>& table,
                                      Diagnostics& diagnostics);

// Lays out the export table. Refuses duplicate names and ordinals.
[[nodiscard]] bool BuildExportTable(const Model& model, std::vector<unsigned char>& table,
                                    Diagnostics& diagnostics);

// The C++ source that defines the tables (exports may be empty: no export table) and reports the
// module's start and end to the platform layer.
std::string EmitSource(const std::vector<unsigned char>& resources, const std::vector<unsigned char>* exports,
                       const std::set<std::string>& inputs);

// A dependency file (make syntax) naming output and every input.
std::string EmitDependencies(const std::string& output, const std::set<std::string>& inputs);

// --- Text encodings ----------------------------------------------------------------------------

// Appends the UTF-16 form of code point to out.
void AppendUtf16(char32_t code_point, std::u16string& out);

// The Windows-1252 byte of a code point; false when the code page has none.
[[nodiscard]] bool ToWindows1252(char32_t code_point, unsigned char& byte);

}  // namespace kstrc
