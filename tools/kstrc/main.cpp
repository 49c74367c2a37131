// kstrc: compiles resource scripts (and a module definition) into the C++ source of a module's
// tables. Usage: kstrc -o <output.cpp> [-I <folder>]... [--exports <file.def>] [--depfile <file.d>]
//                      <script>...
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "kstrc.h"

namespace {

const char kUsage[] =
    "usage: kstrc -o <output.cpp> [-I <folder>]... [--exports <file.def>] [--depfile <file.d>] <script>...\n";

struct Options {
  std::string output;
  std::string depfile;
  std::string exports;
  std::vector<std::string> include_folders;
  std::vector<std::string> scripts;
};

// Reads the command line into options; false (after a message) when it is not usable.
bool ReadOptions(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    auto value = [&](std::string& into) {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "kstrc: %s needs a value\n%s", argument.c_str(), kUsage);
        return false;
      }
      into = argv[++i];
      return true;
    };
    if (argument == "-o") {
      if (!value(options.output)) return false;
    } else if (argument == "--depfile") {
      if (!value(options.depfile)) return false;
    } else if (argument == "--exports") {
      if (!value(options.exports)) return false;
    } else if (argument == "-I") {
      std::string folder;
      if (!value(folder)) return false;
      options.include_folders.push_back(folder);
    } else if (argument == "-h" || argument == "--help") {
      std::fputs(kUsage, stdout);
      std::exit(0);
    } else if (!argument.empty() && argument[0] == '-') {
      std::fprintf(stderr, "kstrc: unknown option %s\n%s", argument.c_str(), kUsage);
      return false;
    } else {
      options.scripts.push_back(argument);
    }
  }
  if (options.output.empty()) {
    std::fprintf(stderr, "kstrc: no output file (-o)\n%s", kUsage);
    return false;
  }
  return true;
}

// Writes content to path through a temporary file, so that a failed run leaves the old file.
bool WriteWhole(const std::string& path, const std::string& content) {
  const std::string temporary = path + ".tmp";
  {
    std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
    file << content;
    if (!file.flush()) {
      std::fprintf(stderr, "kstrc: cannot write %s\n", temporary.c_str());
      return false;
    }
  }
  std::error_code error;
  std::filesystem::rename(temporary, path, error);
  if (error) {
    std::fprintf(stderr, "kstrc: cannot replace %s: %s\n", path.c_str(), error.message().c_str());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ReadOptions(argc, argv, options)) return 2;

  kstrc::Model model;
  kstrc::Diagnostics diagnostics;
  for (const std::string& script : options.scripts) {
    if (!kstrc::ParseScript(script, options.include_folders, model, diagnostics)) break;
  }
  if (!diagnostics.HasErrors() && !options.exports.empty()) {
    (void)kstrc::ParseModuleDefinition(options.exports, model, diagnostics);
  }
  std::vector<unsigned char> resources;
  std::vector<unsigned char> exports;
  if (!diagnostics.HasErrors()) (void)kstrc::BuildResourceTable(model, resources, diagnostics);
  if (!diagnostics.HasErrors() && !options.exports.empty()) {
    (void)kstrc::BuildExportTable(model, exports, diagnostics);
  }
  if (diagnostics.HasErrors()) {
    for (const std::string& error : diagnostics.Errors()) std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  const std::string source =
      kstrc::EmitSource(resources, options.exports.empty() ? nullptr : &exports, model.inputs);
  if (!WriteWhole(options.output, source)) return 1;
  if (!options.depfile.empty()) {
    const std::string output = std::filesystem::absolute(options.output).lexically_normal().string();
    if (!WriteWhole(options.depfile, kstrc::EmitDependencies(output, model.inputs))) return 1;
  }
  return 0;
}
