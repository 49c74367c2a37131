#include "print.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iomanip>
#include <thread>

#include "engine.h"
#include "host.h"
#include "image.h"
#include "options.h"
#include "parallel.h"
#include "preview.h"
#include "stopwatch.h"

namespace kstprint {
namespace {

bool MakeFolder(const std::string& folder, std::string& error) {
  std::string path;
  for (size_t at = 0; at <= folder.size(); ++at) {
    if (at == folder.size() || folder[at] == '/') {
      if (!path.empty() && mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) {
        error = path + ": cannot create the folder (" + std::strerror(errno) + ")";
        return false;
      }
    }
    if (at < folder.size()) path += folder[at];
  }
  return true;
}

bool WriteDye(const std::string& path, const DyePage& dye, std::string& error) {
  std::vector<const uint8_t*> rows;
  if (dye.bits.size() == 1) {
    for (unsigned y = 0; y < dye.height; ++y) rows.push_back(dye.bits[0].data() + size_t{y} * dye.stride);
    return WriteGrayPng(path, dye.width, dye.height, 1, rows, error);
  }
  // A multi-level dye as gray: paper for no dot, black for its top level.
  const unsigned top = dye.dye.levels - 1u;
  std::vector<std::vector<uint8_t>> gray(dye.height, std::vector<uint8_t>(dye.width));
  for (unsigned y = 0; y < dye.height; ++y) {
    for (unsigned x = 0; x < dye.width; ++x)
      gray[y][x] = static_cast<uint8_t>(255 - std::min(dye.Level(x, y), top) * 255 / top);
    rows.push_back(gray[y].data());
  }
  return WriteGrayPng(path, dye.width, dye.height, 8, rows, error);
}

// One dye's file and the figures the summary gives for it; error empty when it was written.
struct DyeFile {
  std::string path;
  std::string error;
  unsigned long long dots = 0;
  double coverage = 0;
};

// Writes every dye's file side by side, one thread each: compressing the planes is most of the
// time, and the files do not depend on each other. Measured on qemu-i386, 600-dpi letter pages,
// product 7 Draft: the planes went from 4.5 to 2.0 times the engine's time on the test page and
// from 1.9 to 0.9 times on the photograph page.
void WriteDyes(const std::vector<DyePage>& dyes, std::vector<DyeFile>& files) {
  RunSideBySide(dyes.size(), [&dyes, &files](size_t i) {
    DyeFile& file = files[i];
    file.dots = dyes[i].DotsPlaced();
    file.coverage = dyes[i].Coverage();
    std::string error;
    if (!WriteDye(file.path, dyes[i], error))
      file.error = error.empty() ? file.path + ": cannot write" : error;
  });
}

std::string Seconds(double value) {
  std::ostringstream text;
  text << std::fixed << std::setprecision(2) << value << " s";
  return text.str();
}

std::string Percent(double value) {
  std::ostringstream text;
  text << std::fixed << std::setprecision(1) << value * 100 << "%";
  return text.str();
}

}  // namespace

int RunPrint(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  PrintOptions options;
  std::string error;
  if (!ParseOptions(args, options, error)) {
    err << "kstprint: " << error << "\n";
    return 2;
  }
  if (options.help) {
    out << HelpText();
    return 0;
  }
  if (!CompleteOptions(options, error)) {
    err << "kstprint: " << error << "\n";
    return 2;
  }

  // Every picture is read before anything is printed or written.
  // Reading a page (or drawing the test page) is timed for the summary, as is each later stage.
  std::vector<Image> pages;
  std::vector<double> reading_seconds;
  if (options.inputs.empty()) {
    reading_seconds.push_back(0);
    const StageTimer timer(reading_seconds.back());
    pages.push_back(MakeTestPage(options.input_resolution.x, options.input_resolution.y));
  } else {
    for (const std::string& input : options.inputs) {
      Image picture;
      reading_seconds.push_back(0);
      const StageTimer timer(reading_seconds.back());
      if (!ReadPicture(input, picture, error)) {
        err << "kstprint: " << error << "\n";
        return 1;
      }
      pages.push_back(std::move(picture));
    }
  }
  unsigned max_width = 0;
  for (const Image& page : pages) max_width = std::max(max_width, page.width);

  Engine engine;
  if (!engine.Load(error)) {
    err << "kstprint: " << error << "\n";
    return 1;
  }
  PrintJob job(engine.Calls(), options);
  out << "kstprint: product " << options.product << " \"" << ProductName(options.product) << "\", quality \""
      << QualityName(options.quality) << "\", media " << options.media << " \"" << MediaName(options.media)
      << "\", setting \"" << SettingName(options.setting) << "\", slider \"" << SliderName(options.slider)
      << "\", input \"" << FormatName(options.format) << "\" at " << options.input_resolution.x << "x"
      << options.input_resolution.y << (options.grayscale ? ", grayscale" : "") << "\n";
  if (job.Start(max_width, error) < 0) {
    err << "kstprint: " << error << "\n";
    return 1;
  }
  out << "engine memory for the job: " << job.MemoryBytes() << " bytes\n";
  if (!MakeFolder(options.output_folder, error)) {
    err << "kstprint: " << error << "\n";
    return 1;
  }
  for (size_t number = 1; number <= pages.size(); ++number) {
    const Image& picture = pages[number - 1];
    PageResult result;
    if (job.PrintPage(picture, result, error) < 0) {
      err << "kstprint: page " << number << ": " << error << "\n";
      return 1;
    }
    out << "page " << number << ": " << picture.width << " x " << picture.height << " pixels in "
        << std::fixed << std::setprecision(2) << result.seconds << " s\n";
    const std::string stem = options.output_folder + "/page" + std::to_string(number);
    double planes_seconds = 0, preview_seconds = 0;
    std::vector<DyeFile> files(result.dyes.size());
    {
      const StageTimer timer(planes_seconds);
      for (size_t i = 0; i < files.size(); ++i)
        files[i].path = stem + "-" + DyeName(result.dyes[i].dye.dyeType) + ".png";
      WriteDyes(result.dyes, files);
    }
    unsigned long long dots = 0;
    for (size_t i = 0; i < files.size(); ++i) {
      const DyePage& dye = result.dyes[i];
      const DyeFile& file = files[i];
      if (!file.error.empty()) {
        err << "kstprint: " << file.error << "\n";
        return 1;
      }
      const DWORD type = dye.dye.dyeType;
      const double demand = type == 0                ? result.demand_k
                            : type == 2 || type == 3 ? result.demand_c
                            : type == 4 || type == 5 ? result.demand_m
                                                     : result.demand_y;
      out << "  " << std::left << std::setw(3) << DyeName(type) << std::right << dye.dye.xResolution << "x"
          << dye.dye.yResolution << " dpi, " << dye.dye.levels << " levels: " << file.dots
          << " dots, ink coverage " << Percent(file.coverage) << " against a mean demand of "
          << Percent(demand) << (type == 0 ? " (gray component)" : "") << " -> " << file.path << "\n";
      dots += file.dots;
    }
    if (dots == 0 && result.demand_c + result.demand_m + result.demand_y > 0)
      out << "  note: the engine placed no dots on a page that asks for ink\n";
    const std::string preview = stem + "-preview.png";
    {
      const StageTimer timer(preview_seconds);
      if (!WriteRgbPng(preview, MakePreview(result, options.preview_width), error)) {
        err << "kstprint: " << error << "\n";
        return 1;
      }
    }
    out << "  preview: " << preview << "\n";
    const double reading = reading_seconds[number - 1];
    out << "  time: engine " << Seconds(result.engine_seconds) << ", kstprint "
        << Seconds(reading + result.host_seconds + planes_seconds + preview_seconds) << " (reading "
        << Seconds(reading) << ", rows and callbacks " << Seconds(result.host_seconds) << ", planes "
        << Seconds(planes_seconds) << ", preview " << Seconds(preview_seconds) << ")\n";
  }
  if (job.Finish(error) < 0) {
    err << "kstprint: " << error << "\n";
    return 1;
  }
  return 0;
}

}  // namespace kstprint
