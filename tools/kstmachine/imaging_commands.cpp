// The machine tool's imaging commands: installing "msimg32.dll" and saving windows' pictures.
#include "imaging_commands.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "commands.h"
#include "gdi/gdi_internal.h"
#include "machine/machine.h"
#include "machine/names.h"

namespace fs = std::filesystem;

namespace kst::tool {

namespace {

const char* const kImagingExports[] = {"GradientFill", "TransparentBlt"};

bool IsMachine(const std::string& root, std::ostream& err) {
  if (fs::exists(root + "/machine.ini")) return true;
  err << "kstmachine: " << root << " is not a machine (no machine.ini)\n";
  return false;
}

void PngFailed(png_structp png, png_const_charp message) {
  std::cerr << "kstmachine: " << message << "\n";
  std::longjmp(png_jmpbuf(png), 1);
}

bool WritePng(const std::string& path, const gdi::Surface& surface) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PngFailed, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  volatile bool ok = false;
  std::vector<unsigned char> row(static_cast<size_t>(surface.width) * 3);
  if (png && info && setjmp(png_jmpbuf(png)) == 0) {
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(surface.width), static_cast<png_uint_32>(surface.height),
                 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < surface.height; ++y) {
      for (int x = 0; x < surface.width; ++x) {
        const COLORREF colour = surface.At(x, y);
        row[3 * x] = GetRValue(colour);
        row[3 * x + 1] = GetGValue(colour);
        row[3 * x + 2] = GetBValue(colour);
      }
      png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    ok = true;
  }
  png_destroy_write_struct(&png, &info);
  return std::fclose(file) == 0 && ok;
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
  if (!WritePng(output, *picture)) {
    err << "kstmachine: cannot write " << output << "\n";
    return 1;
  }
  out << "saved the picture of window " << chosen.stem().string() << " (" << picture->width << " x "
      << picture->height << ") as " << output << "\n";
  return 0;
}

}  // namespace kst::tool
