// The machine tool's imaging commands: installing "msimg32.dll" and saving windows' pictures.
#include "imaging_commands.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>

#include "commands.h"
#include "gdi/gdi_shared.h"
#include "machine/machine.h"
#include "machine/names.h"
#include "pngfile.h"

namespace fs = std::filesystem;

namespace kst::tool {

namespace {

const char* const kImagingExports[] = {"GradientFill", "TransparentBlt"};

bool IsMachine(const std::string& root, std::ostream& err) {
  if (fs::exists(root + "/machine.ini")) return true;
  err << "kstmachine: " << root << " is not a machine (no machine.ini)\n";
  return false;
}

// The picture as a PNG file at path, put in place whole or not at all; "" or what failed.
std::string WritePicture(const std::string& path, const gdi::Surface& surface) {
  pngfile::Picture picture;
  picture.width = static_cast<uint32_t>(surface.width);
  picture.height = static_cast<uint32_t>(surface.height);
  picture.colour = pngfile::Colour::Rgb;
  picture.row = [&surface](uint32_t y, uint8_t* row) -> const uint8_t* {
    for (int x = 0; x < surface.width; ++x) {
      const COLORREF colour = surface.At(x, static_cast<int>(y));
      row[3 * x] = GetRValue(colour);
      row[3 * x + 1] = GetGValue(colour);
      row[3 * x + 2] = GetBValue(colour);
    }
    return row;
  };
  std::string error;
  if (!pngfile::WritePngFile(path, picture, error)) return error;
  return "";
}

}  // namespace

std::string InstallImagingLibrary(const std::string& root, const std::string& without_export) {
  std::string source = SystemModulesFolder();
  if (!without_export.empty()) source += "/without-" + without_export;
  source += "/msimg32.so";
  const std::string target = SystemFolderOf(root) + "/msimg32.dll";
  std::error_code error;
  fs::create_directories(SystemFolderOf(root), error);
  fs::copy_file(source, target, fs::copy_options::overwrite_existing, error);
  if (error) return "cannot install " + source + " as " + target + ": " + error.message();
  return {};
}

int ImagingCommand(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
  if (arguments.size() < 3) {
    err << "usage: kstmachine imaging FOLDER on|off|without EXPORT\n";
    return 2;
  }
  const std::string& root = arguments[1];
  if (!IsMachine(root, err)) return 1;
  const std::string& mode = arguments[2];
  if (mode == "off" && arguments.size() == 3) {
    std::error_code error;
    for (const char* name : {"msimg32.dll", "msimg32.so"})
      fs::remove(SystemFolderOf(root) + "/" + name, error);
    out << "removed the image-drawing library\n";
    return 0;
  }
  std::string without;
  if (mode == "without" && arguments.size() == 4) {
    for (const char* name : kImagingExports)
      if (arguments[3] == name) without = name;
    if (without.empty()) {
      err << "kstmachine: msimg32.dll has no export '" << arguments[3] << "'\n";
      return 2;
    }
  } else if (mode != "on" || arguments.size() != 3) {
    err << "usage: kstmachine imaging FOLDER on|off|without EXPORT\n";
    return 2;
  }
  if (const std::string error = InstallImagingLibrary(root, without); !error.empty()) {
    err << "kstmachine: " << error << "\n";
    return 1;
  }
  out << "installed the image-drawing library" << (without.empty() ? "" : " without " + without) << "\n";
  return 0;
}

int PictureCommand(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
  if (arguments.size() < 2 || arguments.size() > 4) {
    err << "usage: kstmachine picture FOLDER [WINDOW] [FILE.png]\n";
    return 2;
  }
  const std::string& root = arguments[1];
  if (!IsMachine(root, err)) return 1;
  std::string wanted = arguments.size() >= 3 ? arguments[2] : "";
  std::string output = arguments.size() == 4 ? arguments[3] : "";
  if (arguments.size() == 3 && wanted.size() > 4 && wanted.substr(wanted.size() - 4) == ".png") {
    output = wanted;
    wanted.clear();
  }
  std::error_code error;
  fs::path chosen;
  fs::file_time_type newest{};
  std::shared_ptr<gdi::Surface> picture;
  for (const auto& entry : fs::directory_iterator(root + "/pictures", error)) {
    if (entry.path().extension() != ".ppm") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    std::string title;
    auto surface = gdi::DecodePortablePixmap(bytes.str(), &title);
    if (!surface) continue;
    const std::string handle = entry.path().stem().string();
    const bool matches =
        wanted.empty() || EqualNoCase(handle, wanted) ||
        EqualNoCase(handle, std::string(8 - std::min<size_t>(8, wanted.size()), '0') + wanted) ||
        FoldName(title).find(FoldName(wanted)) != std::string::npos;
    if (!matches) continue;
    const auto time = entry.last_write_time(error);
    if (!picture || time > newest) {
      picture = surface;
      chosen = entry.path();
      newest = time;
    }
  }
  if (!picture) {
    err << "kstmachine: no picture" << (wanted.empty() ? "" : " of window '" + wanted + "'") << " in " << root
        << "\n";
    return 1;
  }
  if (output.empty()) output = chosen.stem().string() + ".png";
  if (const std::string failure = WritePicture(output, *picture); !failure.empty()) {
    err << "kstmachine: " << failure << "\n";
    return 1;
  }
  out << "saved the picture of window " << chosen.stem().string() << " (" << picture->width << " x "
      << picture->height << ") as " << output << "\n";
  return 0;
}

}  // namespace kst::tool
