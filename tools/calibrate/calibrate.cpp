/*
 * Turns the printer's mode table into a list of configurations, prints pictures of colour patches
 * or cells for one of them through the linked halftone engine, and reads back the mean Lab colour
 * of each patch or cell from a print model of the page. PrintPatches and PrintCells both go
 * through PrintPicture and then map input-pixel rectangles to the model's finer grid with FineRect
 * before averaging. Colour tables can be built from correction text, read from the program's
 * resources, or installed as resource overrides. JudgeRamp and DeltaE score the measurements.
 */
#include "calibrate.h"

#include <algorithm>
#include <cmath>

#include "host.h"
#include "kstimg02.h"
#include "options.h"
#include "preview.h"
#include "qvresource_seam.h"
#include "tablegen.h"

namespace calibrate {

namespace {

// Indexed by Configuration::quality in Name, so quality must lie in 0..2.
const char* const kQualityNames[] = {"Best", "Normal", "Draft"};
// A media type of each media class: plain, coated, glossy, semi-gloss, photo, film.
constexpr unsigned kMediaOfClass[6] = {0, 2, 4, 11, 7, 3};
// Product of each product class of the mode table.
constexpr unsigned kProductOfClass[4] = {7, 10, 12, 6};
// The order the configurations are listed in.
constexpr unsigned kProductClassOrder[4] = {0, 1, 2, 3};

// Binds the halftone engine's functions linked into this program; PrintPicture builds the table
// only once, in a function-local static.
kstprint::EngineCalls LinkedEngine() {
  return {.InitWorld = HTInitWorld,
          .SetHTCB = HTSetHTCB,
          .MemoryReq = HTMemoryReq,
          .SetConfiguration = HTSetConfiguration,
          .StartJob = HTStartJob,
          .StartPage = HTStartPage,
          .HalfToneBand = HTHalfToneBand,
          .SkipWhiteSpace = HTSkipWhiteSpace,
          .EndPage = HTEndPage,
          .EndJob = HTEndJob,
          .DeinitWorld = HTDeinitWorld};
}

// The print model's rectangle of the finest grid that a rectangle of input pixels covers.
printmodel::Rect FineRect(const printmodel::PrintModel& model, const kstprint::PrintOptions& options,
                          unsigned x0, unsigned y0, unsigned x1, unsigned y1) {
  // Each corner is scaled by fine grid over input resolution with truncating integer division;
  // with 300 dpi input and a 1440 grid, x = 50 becomes 50 * 1440 / 300 = 240.
  const unsigned dpi_x = options.input_resolution.x, dpi_y = options.input_resolution.y;
  const unsigned fine_x = model.XResolution(), fine_y = model.YResolution();
  return {x0 * fine_x / dpi_x, y0 * fine_y / dpi_y, x1 * fine_x / dpi_x, y1 * fine_y / dpi_y};
}

// Only product, quality and media are set here and CompleteOptions fills in the rest. Options is
// taken by reference so callers can pass the same completed options to FineRect afterwards. A
// negative return from Start, PrintPage or Finish stops the job with false and leaves the reason
// in error.
bool PrintPicture(const Configuration& configuration, const kstprint::Image& picture,
                  kstprint::PageResult& result, kstprint::PrintOptions& options, std::string& error) {
  options.product = configuration.product;
  options.quality = configuration.quality;
  options.media = configuration.media;
  if (!kstprint::CompleteOptions(options, error)) return false;
  static const kstprint::EngineCalls engine = LinkedEngine();
  kstprint::PrintJob job(engine, options);
  if (job.Start(picture.width, error) < 0) return false;
  if (job.PrintPage(picture, result, error) < 0) return false;
  return job.Finish(error) >= 0;
}

}  // namespace

// For product 7, quality 0, media class 2, table 203, method 1 with black this gives "p7 Best m2
// (t203, method 1)".
std::string Configuration::Name() const {
  return "p" + std::to_string(product) + " " + kQualityNames[quality] + " m" + std::to_string(media_class) +
         " (t" + std::to_string(table) + ", method " + std::to_string(method) + (black ? "" : ", no K") + ")";
}

// True for product 12 in Best or Normal, and for product 7 in Draft.
bool ComparedWithSevenBest(const Configuration& configuration) {
  return (configuration.product == 12 && configuration.quality != 2) ||
         (configuration.product == 7 && configuration.quality == 2);
}

// The reference has to be product 7 in Best, with the same media class as the configuration.
bool SevenBestOf(const Configuration& reference, const Configuration& configuration) {
  return reference.product == 7 && reference.quality == 0 &&
         reference.media_class == configuration.media_class;
}

std::vector<Configuration> AcceptedConfigurations(const std::vector<std::uint8_t>& mode_table) {
  std::vector<Configuration> accepted;
  for (unsigned product_class : kProductClassOrder)
    for (int quality = 0; quality < 3; ++quality)
      for (unsigned media_class = 0; media_class < 6; ++media_class) {
        // Each product class takes 90 bytes, each quality 30 and each media class 5. Product class
        // 1, quality 2, media class 3 is at 90 + 60 + 15 = 165. An entry cut short by the table's
        // end, or with a zero first byte, is skipped. Bytes 1 and 2 are not read.
        const size_t at = product_class * 90 + quality * 30 + media_class * 5;
        if (at + 5 > mode_table.size() || mode_table[at] == 0) continue;
        Configuration c;
        c.product = kProductOfClass[product_class];
        c.quality = quality;
        c.media_class = media_class;
        c.media = kMediaOfClass[media_class];
        c.table = mode_table[at] + 200;
        c.black = mode_table[at + 3] != 0;
        c.method = mode_table[at + 4];
        accepted.push_back(c);
      }
  return accepted;
}

// Looks up resource type 300 in the program's own module and returns an empty vector when that id
// is absent.
std::vector<std::uint8_t> CarriedTable(int id) {
  const HRSRC found = FindResourceA(nullptr, MAKEINTRESOURCEA(id), MAKEINTRESOURCEA(300));
  if (found == nullptr) return {};
  const auto* data = static_cast<const std::uint8_t*>(LockResource(LoadResource(nullptr, found)));
  return std::vector<std::uint8_t>(data, data + SizeofResource(nullptr, found));
}

// The id is narrowed to WORD. A later override for the same id passes through the same call.
void InstallTables(const std::map<int, std::vector<std::uint8_t>>& tables) {
  for (const auto& [id, bytes] : tables) QVOverrideResource(static_cast<WORD>(id), bytes);
}

// A parse failure returns false before tables is touched. Otherwise tables is cleared and
// refilled, and a later resource with a repeated id replaces the earlier one.
bool MakeColourTables(const std::string& corrections, std::map<int, std::vector<std::uint8_t>>& tables,
                      std::string& error, const std::set<int>& only) {
  tablegen::ColourCorrections parsed;
  if (!tablegen::ParseColourCorrections(corrections, parsed, error)) return false;
  tablegen::ResourceList list;
  tablegen::AddColourTables(list, parsed, only);
  tables.clear();
  for (tablegen::Resource& resource : list) tables[resource.id] = std::move(resource.data);
  return true;
}

bool PrintPatches(const Configuration& configuration, const std::vector<Rgb8>& colours, unsigned patch_pixels,
                  std::vector<inkmodel::Lab>& measured, std::string& error) {
  // Patches in rows of eight; a margin of a sixth of the patch is left out of each measurement,
  // where the diffusion carries over from the neighbours.
  constexpr unsigned kColumns = 8;
  // Rounds up: 20 colours give 3 rows, and the four unused cells of the last row stay white (255).
  const unsigned rows = static_cast<unsigned>((colours.size() + kColumns - 1) / kColumns);
  kstprint::Image picture;
  picture.width = kColumns * patch_pixels;
  picture.height = rows * patch_pixels;
  picture.rgb.assign(size_t{picture.width} * picture.height * 3, 255);
  for (size_t i = 0; i < colours.size(); ++i) {
    const unsigned left = static_cast<unsigned>(i % kColumns) * patch_pixels;
    const unsigned top = static_cast<unsigned>(i / kColumns) * patch_pixels;
    for (unsigned y = top; y < top + patch_pixels; ++y)
      for (unsigned x = left; x < left + patch_pixels; ++x) {
        std::uint8_t* p = picture.Row(y) + 3 * size_t{x};
        p[0] = colours[i].r, p[1] = colours[i].g, p[2] = colours[i].b;
      }
  }
  kstprint::PageResult page;
  kstprint::PrintOptions options;
  if (!PrintPicture(configuration, picture, page, options, error)) return false;
  // With 60-pixel patches the margin is 10 pixels on each side, so only the central 40 by 40
  // pixels are averaged.
  const unsigned margin = patch_pixels / 6;
  const printmodel::PrintModel model = kstprint::PrintOf(page);
  measured.clear();
  for (size_t i = 0; i < colours.size(); ++i) {
    const unsigned left = static_cast<unsigned>(i % kColumns) * patch_pixels;
    const unsigned top = static_cast<unsigned>(i / kColumns) * patch_pixels;
    measured.push_back(model.MeanLab(FineRect(model, options, left + margin, top + margin,
                                              left + patch_pixels - margin, top + patch_pixels - margin)));
  }
  return true;
}

bool PrintCells(const Configuration& configuration, const kstprint::Image& picture, unsigned cell,
                std::vector<inkmodel::Lab>& measured, std::string& error) {
  kstprint::PageResult page;
  kstprint::PrintOptions options;
  if (!PrintPicture(configuration, picture, page, options, error)) return false;
  const printmodel::PrintModel model = kstprint::PrintOf(page);
  measured.clear();
  // Only whole cells are measured, row by row; a partial cell at the right or bottom edge is
  // skipped.
  for (unsigned y = 0; y + cell <= picture.height; y += cell)
    for (unsigned x = 0; x + cell <= picture.width; x += cell)
      measured.push_back(model.MeanLab(FineRect(model, options, x, y, x + cell, y + cell)));
  return true;
}

std::vector<Rgb8> GrayRamp() {
  std::vector<Rgb8> ramp;
  for (int s = 0; s < kRampSteps; ++s) {
    // Steps of 1/32 down from white: s = 0 gives 255, s = 16 gives 4080 >> 5 = 127 and s = 32
    // gives 0.
    const auto value = static_cast<std::uint8_t>((255 * (32 - s)) >> 5);
    ramp.push_back({value, value, value});
  }
  return ramp;
}

std::vector<NamedColour> TestPagePatches() {
  // The page at 50 dpi is enough to read its patches' colours at their centres (in inches).
  const kstprint::Image page = kstprint::MakeTestPage(50, 50);
  // Reads the 50 dpi page at a position given in inches; 2.7 inches maps to row 135.
  const auto at = [&page](double x, double y) {
    const std::uint8_t* p =
        page.Row(static_cast<unsigned>(y * 50)) + 3 * size_t{static_cast<unsigned>(x * 50)};
    return Rgb8{p[0], p[1], p[2]};
  };
  std::vector<NamedColour> patches;
  const double left = 0.5, width = 7.5;
  for (int step = 1; step <= 10; ++step)
    patches.push_back({"wedge " + std::to_string(step), at(left + (step + 0.5) * (width / 11), 2.7)});
  const char* const names[] = {"red", "green", "blue", "cyan", "magenta", "yellow", "black"};
  for (int i = 0; i < 7; ++i) patches.push_back({names[i], at(left + i * 0.95 + 0.4, 3.85)});
  for (int i = 0; i < 6; ++i)
    patches.push_back({"skin " + std::to_string(i + 1), at(left + i * 1.27 + 0.575, 4.8)});
  return patches;
}

bool RampFigures::Meets() const {
  // Passes only when both a and b stay within 2.5, every step darkens, and each step is between
  // 0.7 and 1.3 times the mean step.
  return worst_a <= 2.5 && worst_b <= 2.5 && falls && least_step >= 0.7 && most_step <= 1.3;
}

RampFigures JudgeRamp(const std::vector<inkmodel::Lab>& ramp) {
  RampFigures figures;
  // With fewer than two samples there are no steps, so the default figures come back.
  if (ramp.size() < 2) return figures;
  // The mean drop in lightness per step. From L 95 down to 15 over 17 samples it is 80 / 16 = 5,
  // so a step of 4 counts as 0.8.
  const double mean = (ramp.front().l - ramp.back().l) / double(ramp.size() - 1);
  figures.least_step = 1e9, figures.most_step = -1e9;
  for (size_t s = 0; s < ramp.size(); ++s) {
    figures.worst_a = std::max(figures.worst_a, std::abs(ramp[s].a));
    figures.worst_b = std::max(figures.worst_b, std::abs(ramp[s].b));
    if (s == 0) continue;
    const double step = ramp[s - 1].l - ramp[s].l;
    // A flat or rising step clears falls, but the step ratios are still recorded.
    if (step <= 0) figures.falls = false;
    figures.least_step = std::min(figures.least_step, step / mean);
    figures.most_step = std::max(figures.most_step, step / mean);
  }
  return figures;
}

// The straight-line distance between the two colours in L, a and b.
double DeltaE(const inkmodel::Lab& a, const inkmodel::Lab& b) {
  return std::sqrt((a.l - b.l) * (a.l - b.l) + (a.a - b.a) * (a.a - b.a) + (a.b - b.b) * (a.b - b.b));
}

}  // namespace calibrate
