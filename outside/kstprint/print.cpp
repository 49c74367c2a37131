#include "print.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iomanip>
#include <memory>
#include <new>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "engine.h"
#include "host.h"
#include "htstatus.h"
#include "image.h"
#include "modes.h"
#include "options.h"
#include "parallel.h"
#include "pngfile.h"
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

// Whether name is one of the files kstprint writes: pageN-DYE.png or pageN-preview.png.
bool IsPageFile(const std::string& name) {
  constexpr size_t kPage = 4;  // "page"
  if (name.compare(0, kPage, "page") != 0) return false;
  size_t at = kPage;
  while (at < name.size() && std::isdigit(static_cast<unsigned char>(name[at]))) ++at;
  if (at == kPage || at >= name.size() || name[at] != '-') return false;
  const std::string part = name.substr(at + 1);
  if (part == "preview.png") return true;
  for (DWORD type = 0; type < 8; ++type)
    if (part == std::string(DyeName(type)) + ".png") return true;
  return false;
}

// The output folder, held by one run at a time: a second run into it is refused, since the two
// would each leave pages of their own beside the other's.
class OutputFolder {
public:
  OutputFolder() = default;
  ~OutputFolder() {
    if (fd_ >= 0) close(fd_);  // and with it the hold
  }
  OutputFolder(const OutputFolder&) = delete;
  OutputFolder& operator=(const OutputFolder&) = delete;

  // Makes the folder where it is missing, takes it for this run and removes what earlier runs
  // wrote there (their pages, and the temporaries of one that was killed), so that only this
  // run's pages stand there. False with a message.
  [[nodiscard]] bool Take(const std::string& folder, std::string& error) {
    if (!MakeFolder(folder, error)) return false;
    fd_ = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0) {
      error = folder + ": cannot open the folder (" + std::strerror(errno) + ")";
      return false;
    }
    // NOTE: the lock goes with the open folder and ends with the process, however it ends. On a
    // file system that keeps no locks the run goes ahead unguarded: its files are still whole.
    if (flock(fd_, LOCK_EX | LOCK_NB) != 0 && errno != ENOLCK && errno != EOPNOTSUPP && errno != EINVAL) {
      error = errno == EWOULDBLOCK
                  ? folder +
                        ": another kstprint run is writing into this folder; wait for it to "
                        "end, or give another --out"
                  : folder + ": cannot hold the folder for this run (" + std::strerror(errno) + ")";
      return false;
    }
    return RemoveEarlierPages(folder, error);
  }

private:
  bool RemoveEarlierPages(const std::string& folder, std::string& error) {
    // NOTE: the listing's descriptor shares the lock; it must be closed however the listing ends.
    const int listing = fcntl(fd_, F_DUPFD_CLOEXEC, 0);
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(listing >= 0 ? fdopendir(listing) : nullptr, closedir);
    if (dir == nullptr) {
      const int failure = errno;
      if (listing >= 0) close(listing);
      error = folder + ": cannot read the folder (" + std::strerror(failure) + ")";
      return false;
    }
    std::vector<std::string> earlier;
    while (const dirent* entry = readdir(dir.get())) {
      std::string name = entry->d_name, final;
      if (IsPageFile(name) || (pngfile::IsTemporaryName(name, &final) && IsPageFile(final)))
        earlier.push_back(std::move(name));
    }
    for (const std::string& name : earlier)
      if (unlinkat(fd_, name.c_str(), 0) != 0 && errno != ENOENT) {
        error = folder + "/" + name + ": cannot remove the earlier run's file (" + std::strerror(errno) + ")";
        return false;
      }
    return true;
  }

  int fd_ = -1;
};

// A dye's planes as a PNG picture: a bilevel dye as 1-bit black ink on white, a multi-level dye
// as gray (paper for no dot, black for its top level).
pngfile::Picture DyePicture(const DyePage& dye) {
  pngfile::Picture picture;
  picture.width = dye.width;
  picture.height = dye.height;
  if (dye.bits.size() == 1) {
    picture.bit_depth = 1;
    const size_t bytes = picture.RowBytes();
    picture.row = [&dye, bytes](uint32_t y, uint8_t* scratch) -> const uint8_t* {
      // PNG's 1 is white; the planes' 1 is ink.
      const uint8_t* plane = dye.bits[0].data() + size_t{y} * dye.stride;
      for (size_t b = 0; b < bytes; ++b) scratch[b] = static_cast<uint8_t>(~plane[b]);
      return scratch;
    };
    return picture;
  }
  const unsigned top = dye.dye.levels - 1u;
  picture.row = [&dye, top](uint32_t y, uint8_t* scratch) -> const uint8_t* {
    for (unsigned x = 0; x < dye.width; ++x)
      scratch[x] = static_cast<uint8_t>(255 - std::min(dye.Level(x, y), top) * 255 / top);
    return scratch;
  };
  return picture;
}

// One dye's file and the figures the summary gives for it; error empty when it was written.
struct DyeFile {
  std::string path;
  std::FILE* stream = nullptr;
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
    if (!pngfile::WritePng(file.stream, DyePicture(dyes[i]), error))
      file.error = file.path + ": cannot write (" + error + ")";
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

// The whole run; exceptions leave it for RunGuarded.
int RunJob(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  PrintOptions options;
  std::string error;
  if (!ParseOptions(args, options, error)) {
    err << "kstprint: " << error << "\n";
    return 2;
  }
  if (options.help) {
    out << HelpText();
    Engine engine;
    if (engine.Load(error))
      out << ModesText(engine.Calls());
    else
      out << "\n(what each product prints is listed when the engine loads: " << error << ")\n";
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
  out << "kstprint: product " << options.product << " \"" << ProductName(options.product) << "\", quality \""
      << QualityName(options.quality) << "\", media " << options.media << " \"" << MediaName(options.media)
      << "\", setting \"" << SettingName(options.setting) << "\", slider \"" << SliderName(options.slider)
      << "\", input \"" << FormatName(options.format) << "\" at " << options.input_resolution.x << "x"
      << options.input_resolution.y << (options.grayscale ? ", grayscale" : "") << "\n";
  PrintJob job(engine.Calls(), options);
  if (const long status = job.Start(max_width, error); status < 0) {
    // A quality the mode table has no entry for on this media: say what the engine prints instead.
    if (status == HT_ErrBadState) {
      (void)job.Finish(error);
      if (const std::string advice = ModeAdvice(engine.Calls(), options); !advice.empty())
        error += ": " + advice;
    }
    err << "kstprint: " << error << "\n";
    return 1;
  }
  out << "engine memory for the job: " << job.MemoryBytes() << " bytes\n";
  OutputFolder folder;
  if (!folder.Take(options.output_folder, error)) {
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
    // The page's planes and preview go in place together, or none of them does.
    const std::string stem = options.output_folder + "/page" + std::to_string(number);
    const std::string preview = stem + "-preview.png";
    pngfile::FileSet set;
    double planes_seconds = 0, preview_seconds = 0;
    std::vector<DyeFile> files(result.dyes.size());
    {
      const StageTimer timer(planes_seconds);
      for (size_t i = 0; i < files.size(); ++i) {
        files[i].path = stem + "-" + DyeName(result.dyes[i].dye.dyeType) + ".png";
        if ((files[i].stream = set.Add(files[i].path, error)) == nullptr) {
          err << "kstprint: " << error << "\n";
          return 1;
        }
      }
      WriteDyes(result.dyes, files);
    }
    for (const DyeFile& file : files)
      if (!file.error.empty()) {
        err << "kstprint: " << file.error << "\n";
        return 1;
      }
    {
      const StageTimer timer(preview_seconds);
      std::FILE* stream = set.Add(preview, error);
      const Image shown = MakePreview(result, options.preview_width);
      pngfile::Picture picture = RgbPicture(shown, pngfile::ColourSpace::Srgb);
      picture.compression = pngfile::Compression::Quick;
      if (stream == nullptr || !pngfile::WritePng(stream, picture, error)) {
        err << "kstprint: " << (stream == nullptr ? error : preview + ": cannot write (" + error + ")")
            << "\n";
        return 1;
      }
    }
    {
      const StageTimer timer(planes_seconds);
      if (!set.Commit(error)) {
        err << "kstprint: page " << number << ": " << error << "; none of the page's files was kept\n";
        return 1;
      }
    }

    out << "page " << number << ": " << picture.width << " x " << picture.height << " pixels in "
        << std::fixed << std::setprecision(2) << result.seconds << " s\n";
    unsigned long long dots = 0;
    for (size_t i = 0; i < files.size(); ++i) {
      const DyePage& dye = result.dyes[i];
      const DyeFile& file = files[i];
      const DWORD type = dye.dye.dyeType;
      const double demand = type == 0                ? result.demand_k
                            : type == 2 || type == 3 ? result.demand_c
                            : type == 4 || type == 5 ? result.demand_m
                                                     : result.demand_y;
      const char* const of = options.grayscale ? " (the gray's)" : type == 0 ? " (gray component)" : "";
      out << "  " << std::left << std::setw(3) << DyeName(type) << std::right << dye.dye.xResolution << "x"
          << dye.dye.yResolution << " dpi, " << dye.dye.levels << " levels: " << file.dots
          << " dots, ink coverage " << Percent(file.coverage) << " against a mean demand of "
          << Percent(demand) << of << " -> " << file.path << "\n";
      dots += file.dots;
    }
    if (dots == 0 && result.demand_c + result.demand_m + result.demand_y > 0)
      out << "  note: the engine placed no dots on a page that asks for ink\n";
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

}  // namespace

int ReportFailure(std::exception_ptr failure, std::ostream& err) {
  // NOTE: what was not finished is not in the folder: a page's files go in place together, and
  // the temporaries of one cut short were removed as the exception passed.
  try {
    std::rethrow_exception(failure);
  } catch (const std::bad_alloc&) {
    err << "kstprint: out of memory; print a smaller picture or at a lower resolution\n";
  } catch (const std::length_error& e) {
    err << "kstprint: out of memory (" << e.what() << "); print a smaller picture or at a lower resolution\n";
  } catch (const std::system_error& e) {
    err << "kstprint: stopped: the system refused what the run needed (" << e.what() << ")\n";
  } catch (const std::exception& e) {
    err << "kstprint: stopped by an unexpected failure (" << e.what() << ")\n";
  } catch (...) {
    err << "kstprint: stopped by an unexpected failure\n";
  }
  return 1;
}

int RunPrint(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  return RunGuarded([&] { return RunJob(args, out, err); }, err);
}

}  // namespace kstprint
