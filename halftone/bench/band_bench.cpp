// Speed of the band road: each matrix and diffusion kernel and the colour interpolation in dye
// pixels per second, a band of a letter page at 600 dpi per product and quality, and whole letter
// pages at 600 dpi per product and quality, all through the generated tables (items are dye pixels).
//
// Every figure that matters is a ratio to the yardstick, a plain serpentine integer Floyd-Steinberg
// run between the case's own steps ("x yardstick", per dye pixel against its per pixel): absolute
// rates depend on the machine, and on one that emulates 32-bit code they mislead either way. The
// page cases print their target ratio beside it and the share of the page's time each stage took.
//
// Pages: LetterPage (a colour ramp, products 7 and 12), PhotoPage (a photograph-like picture),
// TestPage (kstprint's built-in test page, half of it white) and FilePage (the picture given as
// --page=FILE, PNG or PPM), each a whole 600-dpi letter page fed as a driver feeds it: RGB 32 rows
// in bands of 64, output planes cleared where the engine wrote them and nothing copied.
#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "band_host.h"
#include "benchmain.h"
#include "image.h"
#include "test_pictures.h"

namespace {

// The thread's processor time: other work on a shared machine does not enter the ratios.
struct Clock {
  using duration = std::chrono::nanoseconds;
  using time_point = std::chrono::time_point<Clock, duration>;
  static time_point now() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return time_point(duration(static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec));
  }
};
// --- The yardstick --------------------------------------------------------------

constexpr WORD kPageWidth = 5100;  // a letter page at 600 dpi
constexpr DWORD kPageHeight = 6600;

double Seconds(Clock::duration duration) {
  return std::chrono::duration<double>(duration).count();
}

const bool kPageArgument = kst::TakeBenchmarkArgument("page", "a PNG or PPM picture for the FilePage cases");

// The yardstick: a plain serpentine integer Floyd-Steinberg (7, 3, 5, 1 over 16) of 8-bit gray to
// 1 bit with 16-bit error rows, in the fast form anyone would write: the rightward error in a local,
// (row error + carried) >> 4, one loop per direction. It runs row by row over a letter page of the
// photograph's gray (wrapping round), so that a case times it in slices between its own steps: both
// then run on the same machine in the same second. YardstickCheck shows that it sets the dots of the
// rule written out entry by entry.
class YardstickRun {
public:
  YardstickRun() : here_(kPageWidth + 2u, 0), below_(kPageWidth + 2u, 0), bits_((kPageWidth + 7u) / 8u, 0) {
    Gray();  // made before the first timing
  }

  // The next rows, timed.
  void Rows(DWORD count) {
    const Clock::time_point start = Clock::now();
    for (DWORD row = 0; row < count; ++row) Row();
    time_ += Clock::now() - start;
  }
  // Pixels per second so far.
  double Rate() const { return pixels_ / Seconds(time_); }
  // The dots of the last row.
  const std::vector<BYTE>& Bits() const { return bits_; }

  static const std::vector<BYTE>& Gray() {
    static const std::vector<BYTE> gray = [] {
      const kstprint::Image photo = httest::PhotoPicture(kPageWidth, kPageHeight);
      std::vector<BYTE> values(size_t{kPageWidth} * kPageHeight);
      for (size_t at = 0; at < values.size(); ++at)
        values[at] = static_cast<BYTE>(
            (30 * photo.rgb[3 * at] + 59 * photo.rgb[3 * at + 1] + 11 * photo.rgb[3 * at + 2]) / 100);
      return values;
    }();
    return gray;
  }
  void Row() {
    const BYTE* pixels = Gray().data() + size_t{y_ % kPageHeight} * kPageWidth;
    std::fill(bits_.begin(), bits_.end(), 0);
    if ((y_ & 1) == 0)
      Walk<1>(pixels, here_.data() + 1, below_.data() + 1, bits_.data());
    else
      Walk<-1>(pixels, here_.data() + 1, below_.data() + 1, bits_.data());
    benchmark::DoNotOptimize(bits_.data());
    here_.swap(below_);
    ++y_;
    pixels_ += kPageWidth;
  }

private:
  // One row in the direction kStep; below gets every entry the row reaches, here is only read.
  template <int kStep>
  static void Walk(const BYTE* pixels, const short* here, short* below, BYTE* bits) {
    const int width = kPageWidth;
    int x = kStep > 0 ? 0 : width - 1;
    const int end = kStep > 0 ? width : -1;
    below[x - kStep] = 0;
    below[x] = 0;
    int carried = 0;
    for (; x != end; x += kStep) {
      const int value = pixels[x] + ((here[x] + carried) >> 4);
      int error = value;
      if (value >= 128) {
        error = value - 255;
        bits[x >> 3] |= static_cast<BYTE>(0x80u >> (x & 7));
      }
      carried = 7 * error;
      below[x - kStep] = static_cast<short>(below[x - kStep] + 3 * error);
      below[x] = static_cast<short>(below[x] + 5 * error);
      below[x + kStep] = static_cast<short>(error);
    }
  }

  std::vector<short> here_, below_;
  std::vector<BYTE> bits_;
  DWORD y_ = 0;
  double pixels_ = 0;
  Clock::duration time_{};
};

// The yardstick's dots against the rule written out: each pixel's error added into the two rows
// entry by entry (the rightward share into the current row), with the same rounding (>> 4).
void YardstickCheck(benchmark::State& state) {
  const int width = kPageWidth;
  const DWORD rows = 256;
  std::vector<int> here(width + 2u, 0), below(width + 2u, 0);
  std::vector<BYTE> bits((width + 7u) / 8u);
  YardstickRun yardstick;
  DWORD differing = 0;
  for (auto _ : state) {
    for (DWORD y = 0; y < rows; ++y) {
      const BYTE* pixels = YardstickRun::Gray().data() + size_t{y} * kPageWidth;
      std::fill(below.begin(), below.end(), 0);
      std::fill(bits.begin(), bits.end(), 0);
      const bool forward = (y & 1) == 0;
      const int step = forward ? 1 : -1;
      for (int n = 0; n < width; ++n) {
        const int x = forward ? n : width - 1 - n;
        const int value = pixels[x] + (here[x + 1] >> 4);
        const int dot = value >= 128 ? 1 : 0;
        const int error = value - 255 * dot;
        if (dot) bits[x >> 3] |= static_cast<BYTE>(0x80u >> (x & 7));
        here[x + 1 + step] += 7 * error;
        below[x + 1 - step] += 3 * error;
        below[x + 1] += 5 * error;
        below[x + 1 + step] += error;
      }
      here.swap(below);
      yardstick.Row();
      if (yardstick.Bits() != bits) ++differing;
    }
  }
  state.counters["rows differing"] = differing;
  if (differing != 0) state.SkipWithError("the yardstick does not set the rule's dots");
}
BENCHMARK(YardstickCheck)->Iterations(1)->Unit(benchmark::kMillisecond);

// The yardstick alone over a whole page: its rate on this machine.
void Yardstick(benchmark::State& state) {
  YardstickRun yardstick;
  for (auto _ : state) yardstick.Rows(kPageHeight);
  state.counters["pixels/s"] = yardstick.Rate();
}
BENCHMARK(Yardstick)->Iterations(1)->Unit(benchmark::kMillisecond);

// The ratio and rate counters of a case: dye pixels over the case's own time, against the yardstick
// run between its steps.
void SetRatio(benchmark::State& state, double dye_pixels, Clock::duration time,
              const YardstickRun& yardstick) {
  const double rate = dye_pixels / Seconds(time);
  state.counters["dye px/s"] = rate;
  state.counters["x yardstick"] = rate / yardstick.Rate();
}

std::vector<BYTE> Values(size_t count) {
  std::mt19937 random(5);
  std::vector<BYTE> values(count);
  for (BYTE& value : values) value = static_cast<BYTE>(random());
  return values;
}

template <PlaneKernel kernel>
void Kernel(benchmark::State& state) {
  const WORD pixels = 5104;
  std::vector<BYTE> dye = Values(pixels + 64);
  std::vector<BYTE> matrix = httest::BayerMatrix();
  std::vector<BYTE> out0(pixels / 8 + 8), out1(pixels / 8 + 8), out2(pixels / 8 + 8);
  std::vector<BYTE> map(256);
  for (int v = 0; v < 256; ++v) map[v] = static_cast<BYTE>(v);
  PlaneState planes[6] = {};
  WORD index[6] = {};
  PlaneState& plane = planes[0];
  plane.pixelCount = pixels;
  plane.dyeRow = dye.data();
  plane.outRow0 = out0.data();
  plane.outRow1 = out1.data();
  plane.outRow2 = out2.data();
  plane.matrixRow = matrix.data() + 5;
  plane.matrixRowsMinus1 = 7;
  plane.matrixRowLength = 64;
  plane.square = 1;
  plane.levels = static_cast<WORD>(state.range(0));
  plane.levelMaps[0] = plane.levelMaps[1] = plane.levelMaps[2] = map.data();
  YardstickRun yardstick;
  Clock::duration time{};
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    kernel(planes, 0, index, 0);
    time += Clock::now() - start;
    benchmark::DoNotOptimize(out0.data());
    yardstick.Rows(1);
  }
  SetRatio(state, static_cast<double>(state.iterations()) * pixels, time, yardstick);
}
BENCHMARK_TEMPLATE(Kernel, MatrixDither)->Arg(2);
BENCHMARK_TEMPLATE(Kernel, MatrixDitherMMX)->Arg(2);
BENCHMARK_TEMPLATE(Kernel, MatrixDitherMultiLevel)->Arg(4)->Arg(8);

// A table of the program's resources (the generated tables).
std::vector<BYTE> Resource(WORD id) {
  const HRSRC found = FindResourceA(nullptr, MAKEINTRESOURCEA(id), MAKEINTRESOURCEA(300));
  if (found == nullptr) return {};
  const BYTE* data = static_cast<const BYTE*>(LockResource(LoadResource(nullptr, found)));
  return std::vector<BYTE>(data, data + SizeofResource(nullptr, found));
}

// One diffusion kernel over a 600-dpi letter row of mid-tone values (a ramp through the light
// tones, where the spaced kernels do the most), on the shipped tables; direction alternating.
template <PlaneKernel kernel>
void DiffusionKernel(benchmark::State& state) {
  const WORD pixels = 5104;
  const WORD levels = static_cast<WORD>(state.range(0));
  const bool square = state.range(1) != 0;
  const WORD table_id = levels == 2 ? 800 : levels == 3 ? 801 : levels == 4 ? 802 : 804;
  std::vector<BYTE> thresholds = Resource(131), matrix = Resource(102), table = Resource(table_id);
  if (thresholds.size() < 1536 || matrix.size() < 16389 || table.size() < 1024) {
    state.SkipWithError("generated tables missing");
    return;
  }
  std::vector<BYTE> dye(pixels);
  for (WORD x = 0; x < pixels; ++x) dye[x] = static_cast<BYTE>(x % 256);
  std::vector<short> errors(pixels + 2, 0);
  std::vector<BYTE> bytes(pixels + 1, 72);
  std::vector<BYTE> out0(pixels / 8), out1(pixels / 8), out2(pixels / 8);
  PlaneState planes[6] = {};
  WORD index[6] = {};
  PlaneState& plane = planes[0];
  plane.pixelCount = pixels;
  plane.dyeRow = dye.data();
  plane.outRow0 = out0.data();
  plane.outRow1 = out1.data();
  plane.outRow2 = out2.data();
  plane.matrixRow = matrix.data() + 5;
  plane.matrixRowsMinus1 = 127;
  plane.matrixRowLength = 128;
  plane.square = square ? 1 : 0;
  plane.levels = levels;
  plane.levelTable = table.data();
  plane.thresholdRow = thresholds.data();
  plane.errRow = errors.data() + 1;
  plane.byteRow = bytes.data();
  WORD row = 0;
  YardstickRun yardstick;
  Clock::duration time{};
  for (auto _ : state) {
    plane.direction = static_cast<WORD>(row & 1);
    plane.thresholdStart = static_cast<WORD>((row * 97) & 0xFF);
    ++row;
    const Clock::time_point start = Clock::now();
    kernel(planes, 0, index, 0);
    time += Clock::now() - start;
    benchmark::DoNotOptimize(out0.data());
    yardstick.Rows(1);
  }
  SetRatio(state, static_cast<double>(state.iterations()) * pixels, time, yardstick);
}
BENCHMARK_TEMPLATE(DiffusionKernel, DiffuseBilevel)->Args({2, 1});
BENCHMARK_TEMPLATE(DiffusionKernel, DiffuseBilevelWide)->Args({2, 0});
BENCHMARK_TEMPLATE(DiffusionKernel, DiffuseTwoPlanes)->Args({4, 1});
BENCHMARK_TEMPLATE(DiffusionKernel, DiffuseThreePlanes)->Args({8, 1});
BENCHMARK_TEMPLATE(DiffusionKernel, SpacedDiffusion)->Args({2, 1})->Args({2, 0});
BENCHMARK_TEMPLATE(DiffusionKernel, SpacedDiffusionMultiLevel)->Args({3, 1})->Args({4, 1})->Args({8, 1});

// A joint six-dye kernel over one 600-dpi letter row of all six dyes (items: 6 x pixels).
template <PlaneKernel kernel>
void SixDyeKernel(benchmark::State& state) {
  const WORD pixels = 5104;
  std::vector<BYTE> thresholds = Resource(131);
  if (thresholds.size() < 1536) {
    state.SkipWithError("generated tables missing");
    return;
  }
  std::vector<std::vector<BYTE>> dyes(6, std::vector<BYTE>(pixels)), outs(6, std::vector<BYTE>(pixels / 8)),
      maps(6, std::vector<BYTE>(pixels / 2 + 1, 9));
  std::vector<std::vector<short>> errors(6, std::vector<short>(pixels / 2 + 2, 0));
  PlaneState planes[6] = {};
  WORD index[6] = {0, 1, 3, 5, 2, 4};
  for (int d = 0; d < 6; ++d) {
    for (WORD x = 0; x < pixels; ++x) dyes[d][x] = static_cast<BYTE>((x + 40 * d) % 256 / (d >= 4 ? 1 : 2));
    PlaneState& plane = planes[index[d]];
    plane.pixelCount = pixels;
    plane.dyeRow = dyes[d].data();
    plane.outRow0 = outs[d].data();
    plane.errRow = errors[d].data() + 1;
    plane.byteRow = maps[d].data();
  }
  planes[0].thresholdRow = thresholds.data();
  WORD row = 0;
  YardstickRun yardstick;
  Clock::duration time{};
  for (auto _ : state) {
    planes[0].direction = static_cast<WORD>(row & 1);
    planes[0].thresholdStart = static_cast<WORD>((row * 97) & 0xFF);
    ++row;
    const Clock::time_point start = Clock::now();
    kernel(planes, 0, index, 0);
    time += Clock::now() - start;
    benchmark::DoNotOptimize(outs[0].data());
    yardstick.Rows(6);
  }
  SetRatio(state, static_cast<double>(state.iterations()) * 6 * pixels, time, yardstick);
}
BENCHMARK_TEMPLATE(SixDyeKernel, SixDyeJointDiffuse);
BENCHMARK_TEMPLATE(SixDyeKernel, SixDyeSpacedDiffuse);

void Interpolation(benchmark::State& state) {
  std::vector<BYTE> table = Values(kColorTableSize);
  std::vector<BYTE> offsets(8192, 0);
  std::vector<BYTE> pixels = Values(3 * 4096);
  for (auto _ : state) {
    DWORD sum = 0;
    for (size_t at = 0; at < pixels.size(); at += 3)
      sum += InterpolateDyeWord(table.data(), offsets.data(), pixels[at], pixels[at + 1], pixels[at + 2]);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * 4096);
}
BENCHMARK(Interpolation);

// One band of 64 rows of a letter page (5100 pixels at 600 dpi) of a colour ramp, per product and
// quality, RGB 32 input, through the generator and kernels the mode entry chooses.
void LetterPageBand(benchmark::State& state) {
  const DWORD product = static_cast<DWORD>(state.range(0));
  const LONG quality = static_cast<LONG>(state.range(1));
  const WORD width = 5100;
  httest::BandHost host;
  host.dyes = product == 12 ? httest::SixDyes(600, 600, 600, 600) : httest::FourDyes(600, 600, 600, 600);
  host.width = width;
  host.inputResolution = 600;
  host.rowResolution = 600;
  for (int row = 0; row < 64; ++row) {
    std::vector<BYTE> line(4u * width);
    for (WORD x = 0; x < width; ++x) {
      line[4 * x + 1] = static_cast<BYTE>(x / 20);
      line[4 * x + 2] = static_cast<BYTE>(row * 4);
      line[4 * x + 3] = static_cast<BYTE>(255 - x / 20);
    }
    host.rows.push_back(line);
  }
  httest::ScopedWorld world;
  HalftoneConfig config = httest::MakeConfig(host.dyes, product, quality, 0);
  config.xInputResolution = config.yInputResolution = 600;
  config.maxInputWidth = width;
  HTCB callbacks = host.Callbacks();
  HTSetHTCB(world.get(), &callbacks, host.Client());
  if (HTSetConfiguration(world.get(), &config, host.Client()) != 0 || HTStartJob(world.get(), 0) != 0) {
    state.SkipWithError("configuration refused");
    return;
  }
  HTStartPage(world.get(), 0);
  YardstickRun yardstick;
  Clock::duration time{};
  for (auto _ : state) {
    host.delivered.clear();
    host.deliveredPlanes.clear();
    const Clock::time_point start = Clock::now();
    if (HTHalfToneBand(world.get(), 64, host.Client()) != 0) state.SkipWithError("band failed");
    time += Clock::now() - start;
    yardstick.Rows(64);
  }
  state.counters["method"] = static_cast<double>(world->method);
  SetRatio(state,
           static_cast<double>(state.iterations()) * 64 * width * static_cast<double>(host.dyes.size()), time,
           yardstick);
}
BENCHMARK(LetterPageBand)->ArgsProduct({{6, 7, 10, 12}, {0, 1, 2}})->Unit(benchmark::kMillisecond);

// --- The whole pages ---------------------------------------------------------------------------------

// A page in RGB 32 rows (the channels in bytes 1 to 3), as a driver has it.
struct Page {
  std::string name;
  WORD width = 0;
  DWORD height = 0;
  std::vector<BYTE> rgb32;
};

Page PageOf(const std::string& name, const kstprint::Image& image) {
  Page page{name, static_cast<WORD>(image.width), image.height, {}};
  page.rgb32.assign(size_t{image.width} * image.height * 4, 0);
  for (size_t at = 0; at < size_t{image.width} * image.height; ++at)
    std::memcpy(&page.rgb32[4 * at + 1], &image.rgb[3 * at], 3);
  return page;
}

// A colour picture whose 97 distinct rows cycle down the page, so that no row repeats the one before.
kstprint::Image RampPicture() {
  kstprint::Image image;
  image.width = kPageWidth;
  image.height = kPageHeight;
  image.rgb.resize(size_t{kPageWidth} * kPageHeight * 3);
  for (DWORD y = 0; y < kPageHeight; ++y) {
    const DWORD row = y % 97;
    uint8_t* rgb = image.Row(y);
    for (WORD x = 0; x < kPageWidth; ++x) {
      rgb[3 * x] = static_cast<BYTE>(x / 20 + row);
      rgb[3 * x + 1] = static_cast<BYTE>(row * 2 + x / 40);
      rgb[3 * x + 2] = static_cast<BYTE>(255 - x / 20);
    }
  }
  return image;
}

enum class PageKind { Ramp, Photo, TestPage, File };

// The page of a kind; one is kept at a time (a letter page in RGB 32 is 135 MB).
const Page* PageFor(PageKind kind, std::string& error) {
  static Page kept;
  static int kept_kind = -1;
  if (kept_kind == static_cast<int>(kind)) return &kept;
  kept = Page{};
  kept_kind = -1;
  switch (kind) {
    case PageKind::Ramp:
      kept = PageOf("ramp", RampPicture());
      break;
    case PageKind::Photo:
      kept = PageOf("photo", httest::PhotoPicture(kPageWidth, kPageHeight));
      break;
    case PageKind::TestPage:
      kept = PageOf("test page", kstprint::MakeTestPage(600, 600));
      break;
    case PageKind::File: {
      const std::string path = kst::BenchmarkArgument("page");
      if (path.empty()) {
        error = "no --page=FILE given";
        return nullptr;
      }
      kstprint::Image image;
      if (!kstprint::ReadPicture(path, image, error)) return nullptr;
      if (image.width > 65535) {
        error = "the picture is wider than the engine takes";
        return nullptr;
      }
      kept = PageOf(path, image);
      break;
    }
  }
  kept_kind = static_cast<int>(kind);
  return &kept;
}

// The host of the page cases: rows handed out in place, one output block whose planes are cleared
// after delivery where the engine wrote them (as a driver that has sent them on), and its own
// stopwatches around the callbacks and the pixel generator.
struct PageHost {
  const Page* page = nullptr;
  DWORD nextRow = 0;
  std::vector<DyeDescriptor> dyes;
  WORD rowResolution = 600;
  std::vector<std::vector<BYTE>> buffers;
  std::vector<PlaneDescriptor> planes;
  OutputBlock block{};
  Clock::duration hostTime{};
  Clock::duration generatorTime{};
  PixelGeneratorProc generator = nullptr;

  static PageHost*& Current() {
    static PageHost* current = nullptr;
    return current;
  }
  HTClient Client() { return reinterpret_cast<HTClient>(this); }
  static PageHost* Of(HTClient client) { return reinterpret_cast<PageHost*>(client); }

  void MakeBlock(WORD width) {
    for (const DyeDescriptor& dye : dyes) {
      int count = 1;
      if (dye.levels > 2 || rowResolution < dye.yResolution) ++count;
      if (dye.levels == 8) ++count;
      for (int plane = 0; plane < count; ++plane)
        buffers.emplace_back((static_cast<DWORD>(width) * (dye.xResolution / 600u) + 7u) / 8u, 0);
    }
    for (std::vector<BYTE>& buffer : buffers)
      planes.push_back({buffer.data(), static_cast<WORD>(buffer.size()), 0, 0, 0});
    block = {dyes.data(), planes.data(), static_cast<WORD>(planes.size()), static_cast<WORD>(dyes.size()),
             0,           rowResolution};
  }
  static long QueryUnlock(HTClient) { return 0; }
  static long GetRows(PlaneDescriptor* rows, HTClient client) {
    PageHost* host = Of(client);
    const Clock::time_point start = Clock::now();
    const Page& page = *host->page;
    BYTE* data =
        const_cast<BYTE*>(page.rgb32.data()) + size_t{host->nextRow++ % page.height} * page.width * 4;
    rows[0] = {data, page.width, 0, page.width, 4};
    host->hostTime += Clock::now() - start;
    return 0;
  }
  static long GetBlock(OutputBlock** block, HTClient client) {
    *block = &Of(client)->block;
    return 0;
  }
  static long Deliver(OutputBlock* block, HTClient client) {
    PageHost* host = Of(client);
    const Clock::time_point start = Clock::now();
    for (WORD plane = 0; plane < block->planeCount; ++plane) {
      PlaneDescriptor& descriptor = block->planes[plane];
      const WORD first = descriptor.dirtyStart, length = descriptor.dirtyLength;
      if (length != 0) std::memset(descriptor.data + first, 0, length);
      descriptor.dirtyStart = descriptor.dirtyLength = 0;
    }
    host->hostTime += Clock::now() - start;
    return 0;
  }
  // Stands in front of the engine's pixel generator to time it.
  static long TimedGenerator(HalftoneWorld* world, HTClient client) {
    PageHost* host = Of(client);
    const Clock::time_point start = Clock::now();
    const long result = host->generator(world, client);
    host->generatorTime += Clock::now() - start;
    return result;
  }
  HTCB Callbacks() {
    HTCB callbacks{};
    callbacks.QueryUnlock = QueryUnlock;
    callbacks.GetRGB32Rows = GetRows;
    callbacks.GetOutputBlock = GetBlock;
    callbacks.DeliverPlanes = Deliver;
    return callbacks;
  }
};

// The target ratio of a page case, by the page and the halftoning method the mode table gave it.
double TargetRatio(PageKind kind, DWORD method) {
  if (kind == PageKind::TestPage) return 5;
  switch (method) {
    case 0:  // draft: a photograph converts nearly every pixel
      return kind == PageKind::Ramp ? 3 : 2.5;
    case 1:
      return 1.2;
    case 4:
      return 0.65;
    default:  // the joint six-dye methods 5 and 6
      return 0.9;
  }
}

// A whole 600-dpi page through product and quality: the time is the page's; the counters give the
// ratio to the yardstick, the target, and the shares of the page's time (in %) of pixel generation,
// the host's callbacks, the white trimming (a separate pass over the same rows) and the rest (row
// setup and the kernels).
void WholePage(benchmark::State& state, PageKind kind) {
  const DWORD product = static_cast<DWORD>(state.range(0));
  const LONG quality = static_cast<LONG>(state.range(1));
  std::string error;
  const Page* page = PageFor(kind, error);
  if (page == nullptr) {
    state.SkipWithError(error.c_str());
    return;
  }
  PageHost host;
  host.page = page;
  host.dyes = product == 12 ? httest::SixDyes(600, 600, 600, 600) : httest::FourDyes(600, 600, 600, 600);
  host.MakeBlock(page->width);
  httest::ScopedWorld world;
  HalftoneConfig config = httest::MakeConfig(host.dyes, product, quality, 0);
  config.xInputResolution = config.yInputResolution = 600;
  config.maxInputWidth = page->width;
  HTCB callbacks = host.Callbacks();
  HTSetHTCB(world.get(), &callbacks, host.Client());
  if (HTSetConfiguration(world.get(), &config, host.Client()) != 0 || HTStartJob(world.get(), 0) != 0) {
    state.SkipWithError("configuration refused");
    return;
  }
  const DWORD method = world->method;
  host.generator = reinterpret_cast<PixelGeneratorProc>(world->pixelGenerator);
  world->pixelGenerator = reinterpret_cast<void*>(PageHost::TimedGenerator);
  // The yardstick runs as many rows as each band has, between the bands.
  YardstickRun yardstick;
  Clock::duration page_time{};
  for (auto _ : state) {
    host.nextRow = 0;
    Clock::time_point start = Clock::now();
    HTStartPage(world.get(), 0);
    for (DWORD row = 0; row < page->height; row += 64) {
      const long fetches = static_cast<long>(page->height - row < 64 ? page->height - row : 64);
      if (HTHalfToneBand(world.get(), fetches, host.Client()) != 0) state.SkipWithError("band failed");
      page_time += Clock::now() - start;
      yardstick.Rows(static_cast<DWORD>(fetches));
      start = Clock::now();
    }
    HTEndPage(world.get(), 0);
    page_time += Clock::now() - start;
  }
  // The trimming alone over the same rows.
  const Clock::time_point trim_start = Clock::now();
  for (DWORD row = 0; row < page->height; ++row) {
    PlaneDescriptor input{const_cast<BYTE*>(page->rgb32.data()) + size_t{row} * page->width * 4, page->width,
                          0, page->width, 4};
    WORD first = 0, last = 0;
    LONG offset = 0;
    TrimWhiteInput(world.get(), &input, &first, &last, &offset);
    benchmark::DoNotOptimize(first);
  }
  const double trim = Seconds(Clock::now() - trim_start) * static_cast<double>(state.iterations());
  HTEndJob(world.get(), 0);
  const double seconds = Seconds(page_time);
  const double dye_pixels =
      static_cast<double>(state.iterations()) * page->height * page->width * host.dyes.size();
  const auto share = [&](double part) { return 100.0 * part / seconds; };
  state.counters["method"] = static_cast<double>(method);
  SetRatio(state, dye_pixels, page_time, yardstick);
  state.counters["target"] = TargetRatio(kind, method);
  state.counters["gen%"] = share(Seconds(host.generatorTime));
  state.counters["host%"] = share(Seconds(host.hostTime));
  state.counters["trim%"] = share(trim);
  state.counters["rest%"] = 100.0 - share(Seconds(host.generatorTime)) - share(Seconds(host.hostTime));
}

// The colour ramp (the first page cases' picture).
void LetterPage(benchmark::State& state) {
  WholePage(state, PageKind::Ramp);
}
void PhotoPage(benchmark::State& state) {
  WholePage(state, PageKind::Photo);
}
void TestPage(benchmark::State& state) {
  WholePage(state, PageKind::TestPage);
}
void FilePage(benchmark::State& state) {
  WholePage(state, PageKind::File);
}
BENCHMARK(LetterPage)->ArgsProduct({{7, 12}, {0, 1, 2}})->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(PhotoPage)->ArgsProduct({{6, 7, 10, 12}, {0, 1, 2}})->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(TestPage)->ArgsProduct({{6, 7, 10, 12}, {0, 1, 2}})->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(FilePage)->ArgsProduct({{6, 7, 10, 12}, {0, 1, 2}})->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
