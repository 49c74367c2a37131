// ippview: turns an IPP raster image file (the halftoning library's dye-row image) into PNG files
// a person can look at: one gray picture per channel at its own resolution, and the composite of
// the inks on paper. A damaged file is refused with what is wrong with it.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "ippfile.h"
#include "pictures.h"

namespace {

constexpr const char kUsage[] =
    "usage: ippview FILE.ipp [--out FOLDER]\n"
    "Writes FOLDER/NAME-<channel>.png (ink as gray on white, at the channel's resolution) for each\n"
    "channel and FOLDER/NAME-composite.png (the inks on paper); FOLDER is the file's own by default.\n";

std::string StemOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const size_t dot = name.find_last_of('.');
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  return name;
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
}

}  // namespace

int main(int argc, char** argv) {
  std::string input, folder;
  for (int at = 1; at < argc; ++at) {
    const std::string argument = argv[at];
    if (argument == "--help" || argument == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (argument == "--out" && at + 1 < argc) {
      folder = argv[++at];
    } else if (input.empty() && !argument.empty() && argument[0] != '-') {
      input = argument;
    } else {
      std::fputs(kUsage, stderr);
      return 2;
    }
  }
  if (input.empty()) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  if (folder.empty()) folder = FolderOf(input);
  std::vector<uint8_t> bytes;
  ippview::IppFile file;
  const std::string problem = ippview::ReadIppFile(input, &bytes, &file);
  if (!problem.empty()) {
    std::fprintf(stderr, "ippview: %s: refused: %s\n", input.c_str(), problem.c_str());
    return 1;
  }
  // A missing folder is made, as kstprint makes its own.
  std::error_code made;
  std::filesystem::create_directories(folder, made);
  if (made) {
    std::fprintf(stderr, "ippview: %s: cannot create the folder (%s)\n", folder.c_str(),
                 made.message().c_str());
    return 1;
  }
  std::vector<std::string> written;
  const std::string error = ippview::WritePictures(file, folder + "/" + StemOf(input), &written);
  for (const std::string& path : written) std::printf("%s\n", path.c_str());
  if (!error.empty()) {
    std::fprintf(stderr, "ippview: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
