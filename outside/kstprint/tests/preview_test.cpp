// The preview against the print it shows: every product and quality printed through the engine,
// the planes measured dot by dot by the print model, and the preview's pixels (sRGB, decoded)
// compared with them. The tests compare the preview with the print model's measurement of the same
// planes, so they hold whatever the colour tables are.
#include "preview.h"

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>

#include "host.h"
#include "options.h"
#include "pngfile.h"
#include "print.h"
#include "resources/ink_model.h"
#include "test_machine.h"

namespace kstprint {
namespace {

double Decode(uint8_t byte) {
  const double s = byte / 255.0;
  return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
}

double DeltaE(const inkmodel::Lab& a, const inkmodel::Lab& b) {
  return std::sqrt((a.l - b.l) * (a.l - b.l) + (a.a - b.a) * (a.a - b.a) + (a.b - b.b) * (a.b - b.b));
}

// A rectangle in inches from the page's top left.
struct Inches {
  double left, top, width, height;
  Inches Inside(double margin) const {
    return {left + margin, top + margin, width - 2 * margin, height - 2 * margin};
  }
};

// The mean light of the preview's pixels whose centres lie in the rectangle, decoded from sRGB.
inkmodel::Light PreviewMean(const Image& preview, const printmodel::PrintModel& print, const Inches& area) {
  const double page_x = double(print.Width()) / print.XResolution();
  const double page_y = double(print.Height()) / print.YResolution();
  const auto from = [](double inches, double page, unsigned pixels) {
    return static_cast<unsigned>(std::clamp(std::ceil(inches / page * pixels - 0.5), 0.0, double(pixels)));
  };
  const unsigned x0 = from(area.left, page_x, preview.width),
                 x1 = from(area.left + area.width, page_x, preview.width);
  const unsigned y0 = from(area.top, page_y, preview.height),
                 y1 = from(area.top + area.height, page_y, preview.height);
  inkmodel::Light sum{0, 0, 0};
  for (unsigned y = y0; y < y1; ++y)
    for (unsigned x = x0; x < x1; ++x) {
      const uint8_t* p = preview.Row(y) + 3 * size_t{x};
      sum.r += Decode(p[0]);
      sum.g += Decode(p[1]);
      sum.b += Decode(p[2]);
    }
  const double n = double(x1 - x0) * (y1 - y0);
  return {sum.r / n, sum.g / n, sum.b / n};
}

// --- Printing through the engine ---------------------------------------------------------------

struct Mode {
  unsigned product;
  int quality;
};
const Mode kModes[] = {{6, 0},  {6, 1},  {6, 2},  {7, 0},  {7, 1},  {7, 2},
                       {10, 0}, {10, 1}, {10, 2}, {12, 0}, {12, 1}, {12, 2}};

std::string Name(const Mode& mode) {
  return "product " + std::to_string(mode.product) + " " + QualityName(mode.quality);
}

// The engine, loaded once for all the cases on one fresh machine.
class KstprintPreview : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    machine_ = new kst::test::FreshMachine;
    engine_ = new Engine;
    std::string error;
    if (!engine_->Load(error)) load_error_ = error.empty() ? "the engine did not load" : error;
  }
  static void TearDownTestSuite() {
    delete engine_;
    delete machine_;
    engine_ = nullptr;
    machine_ = nullptr;
  }
  void SetUp() override { ASSERT_TRUE(load_error_.empty()) << load_error_; }

  // The picture at 300 dpi printed on plain paper.
  PageResult Print(const Mode& mode, const Image& picture) {
    PrintOptions options;
    options.product = mode.product;
    options.quality = mode.quality;
    PageResult page;
    std::string error;
    EXPECT_TRUE(CompleteOptions(options, error)) << error;
    PrintJob job(engine_->Calls(), options);
    EXPECT_EQ(job.Start(picture.width, error), 0) << error;
    EXPECT_EQ(job.PrintPage(picture, page, error), 0) << error;
    EXPECT_EQ(job.Finish(error), 0) << error;
    return page;
  }

  static kst::test::FreshMachine* machine_;
  static Engine* engine_;
  static std::string load_error_;
};
kst::test::FreshMachine* KstprintPreview::machine_ = nullptr;
Engine* KstprintPreview::engine_ = nullptr;
std::string KstprintPreview::load_error_;

Image Picture(unsigned width, unsigned height,
              const std::function<void(unsigned, unsigned, uint8_t*)>& paint) {
  Image image;
  image.width = width;
  image.height = height;
  image.rgb.resize(size_t{width} * height * 3);
  for (unsigned y = 0; y < height; ++y)
    for (unsigned x = 0; x < width; ++x) paint(x, y, image.Row(y) + 3 * size_t{x});
  return image;
}

// The test page's patches (testpage.cpp), from 2.4 inches down, where the page is cut for the
// test: the gray wedge, the primaries and secondaries, black and paper, the skin tones.
constexpr double kCutTop = 2.4, kCutBottom = 5.2;
std::vector<Inches> TestPagePatches() {
  std::vector<Inches> patches;
  for (int step = 0; step <= 10; ++step) patches.push_back({0.5 + step * 7.5 / 11, 2.5, 7.5 / 11, 0.4});
  for (int i = 0; i < 8; ++i) patches.push_back({0.5 + i * 0.95, 3.45, 0.8, 0.8});
  for (int i = 0; i < 6; ++i) patches.push_back({0.5 + i * 1.27, 4.45, 1.15, 0.7});
  for (Inches& patch : patches) patch.top -= kCutTop;
  return patches;
}

Image CutTestPage() {
  const Image page = MakeTestPage(300, 300);
  Image cut;
  cut.width = page.width;
  const unsigned top = static_cast<unsigned>(kCutTop * 300), bottom = static_cast<unsigned>(kCutBottom * 300);
  cut.height = bottom - top;
  cut.rgb.assign(page.Row(top), page.Row(bottom));
  return cut;
}

// The mean and worst difference of the preview from the print over areas; each area's preview
// is measured a margin inside, clear of its neighbours under the preview's filter.
struct Differences {
  double mean = 0, worst = 0;
};
Differences Compare(const Image& preview, const printmodel::PrintModel& print,
                    const std::vector<Inches>& areas, double margin) {
  Differences result;
  for (const Inches& area : areas) {
    const Inches inside = area.Inside(margin);
    const inkmodel::Lab printed =
        print.MeanLab(print.Inches(inside.left, inside.top, inside.width, inside.height));
    const double difference = DeltaE(printed, inkmodel::ToLab(PreviewMean(preview, print, inside)));
    result.mean += difference / areas.size();
    result.worst = std::max(result.worst, difference);
  }
  return result;
}

// Each product and quality a case of its own.
class KstprintPreviewInMode : public KstprintPreview, public ::testing::WithParamInterface<Mode> {};

INSTANTIATE_TEST_SUITE_P(EveryProductAndQuality, KstprintPreviewInMode, ::testing::ValuesIn(kModes),
                         [](const ::testing::TestParamInfo<Mode>& info) {
                           return "Product" + std::to_string(info.param.product) +
                                  QualityName(info.param.quality);
                         });

// Each patch is one colour in the picture (the layout above is the test page's).
TEST(KstprintPreviewTestPage, PatchesAreWhereTheTestPageHasThem) {
  const Image picture = CutTestPage();
  for (const Inches& patch : TestPagePatches()) {
    const Inches inside = patch.Inside(0.02);
    const uint8_t* first =
        picture.Row(static_cast<unsigned>(inside.top * 300)) + 3 * static_cast<unsigned>(inside.left * 300);
    for (unsigned y = static_cast<unsigned>(inside.top * 300); y < (inside.top + inside.height) * 300; ++y)
      for (unsigned x = static_cast<unsigned>(inside.left * 300); x < (inside.left + inside.width) * 300; ++x)
        ASSERT_TRUE(std::equal(first, first + 3, picture.Row(y) + 3 * size_t{x})) << x << ", " << y;
  }
}

TEST_P(KstprintPreviewInMode, ShowsTheTestPagesPatchesAsTheyPrint) {
  const Mode mode = GetParam();
  const PageResult page = Print(mode, CutTestPage());
  const printmodel::PrintModel print = PrintOf(page);
  const Differences differences = Compare(MakePreview(print, 850), print, TestPagePatches(), 0.06);
  std::printf("%-22s test page patches: preview against the print, mean dE76 %.2f, worst %.2f\n",
              Name(mode).c_str(), differences.mean, differences.worst);
  EXPECT_LE(differences.mean, 1.5);
  EXPECT_LE(differences.worst, 3.0);
}

// A photograph-like picture: smooth fields of colour, skin and sky tones, texture and edges.
Image Photograph(unsigned width, unsigned height) {
  return Picture(width, height, [width, height](unsigned x, unsigned y, uint8_t* p) {
    const double u = double(x) / width, v = double(y) / height;
    const double texture =
        0.06 * std::sin(x * 0.37) * std::cos(y * 0.29) + 0.04 * std::sin((x + 2 * y) * 0.11);
    double r = 0.55 + 0.35 * std::sin(3.1 * u + 1.3 * v) + texture;
    double g = 0.45 + 0.3 * std::cos(2.3 * v - 1.7 * u) + texture;
    double b = 0.5 + 0.4 * std::sin(1.9 * u * v * 6 + 0.5) - texture;
    if ((u - 0.6) * (u - 0.6) + (v - 0.4) * (v - 0.4) < 0.04) r = 0.9, g = 0.7, b = 0.58;  // a face
    const auto byte = [](double c) {
      return static_cast<uint8_t>(std::lround(std::clamp(c, 0.0, 1.0) * 255));
    };
    p[0] = byte(r);
    p[1] = byte(g);
    p[2] = byte(b);
  });
}

TEST_P(KstprintPreviewInMode, ShowsAPhotographAsItPrints) {
  const Mode mode = GetParam();
  // 3 x 2 inches, compared in squares of a quarter inch.
  std::vector<Inches> squares;
  for (double top = 0; top + 0.25 <= 2; top += 0.25)
    for (double left = 0; left + 0.25 <= 3; left += 0.25) squares.push_back({left, top, 0.25, 0.25});
  const PageResult page = Print(mode, Photograph(900, 600));
  const printmodel::PrintModel print = PrintOf(page);
  const Differences differences = Compare(MakePreview(print, 850), print, squares, 0.04);
  std::printf("%-22s photograph: preview against the print, mean dE76 %.2f, worst %.2f\n", Name(mode).c_str(),
              differences.mean, differences.worst);
  EXPECT_LE(differences.mean, 1.5);
  EXPECT_LE(differences.worst, 3.0);
}

// Flat patches stay flat at every width: no dot pattern beats with the cells. The columns' means
// are taken clear of the page's edges, where the print itself starts.
TEST_P(KstprintPreviewInMode, FlatPatchesPreviewFlat) {
  const Mode mode = GetParam();
  struct Case {
    uint8_t r, g, b;
    std::vector<unsigned> widths;
  };
  // The mid gray that beat worst at every width, above, below, at and between 1024 and 512 dots;
  // a dark gray (its steps are the largest in sRGB) and a skin tone at fewer.
  const Case cases[] = {{111, 111, 111, {300, 512, 700, 850, 1024, 1500, 2048}},
                        {60, 60, 60, {300, 850, 1024}},
                        {230, 180, 150, {512, 700}}};
  for (const Case& patch : cases) {
    // 512 x 640 pixels (1.7 x 2.1 inches): 1024 dots across at 600 dpi, 512 at 300; tall enough that
    // the column means of the diffusion's own grain stay well within the bound.
    const PageResult page = Print(mode, Picture(512, 640, [&patch](unsigned, unsigned, uint8_t* p) {
                                    p[0] = patch.r;
                                    p[1] = patch.g;
                                    p[2] = patch.b;
                                  }));
    const printmodel::PrintModel print = PrintOf(page);
    double worst = 0;
    unsigned worst_width = 0;
    for (unsigned width : patch.widths) {
      const Image preview = MakePreview(print, width);
      ASSERT_EQ(preview.width, width);
      const unsigned margin_x = preview.width / 16, margin_y = preview.height / 8;
      for (unsigned channel = 0; channel < 3; ++channel) {
        std::vector<double> columns;
        for (unsigned x = margin_x; x < preview.width - margin_x; ++x) {
          double sum = 0;
          for (unsigned y = margin_y; y < preview.height - margin_y; ++y)
            sum += preview.Row(y)[3 * x + channel];
          columns.push_back(sum / (preview.height - 2 * margin_y));
        }
        const auto [low, high] = std::minmax_element(columns.begin(), columns.end());
        if (*high - *low > worst) worst = *high - *low, worst_width = width;
        EXPECT_LE(*high - *low, 3.0) << Name(mode) << ", patch " << int(patch.r) << " " << int(patch.g) << " "
                                     << int(patch.b) << ", width " << width << ", channel " << channel
                                     << ": columns " << *low << " to " << *high;
      }
    }
    std::printf("%-22s flat %3d %3d %3d: column means within %.2f levels (widest at width %u)\n",
                Name(mode).c_str(), patch.r, patch.g, patch.b, worst, worst_width);
  }
}

// --- Synthetic planes -------------------------------------------------------------------------

// One two-level dye, width x height dots at resolution: dot(x, y) says where the ink is.
DyePage Dye(DWORD type, WORD resolution, unsigned width, unsigned height,
            const std::function<bool(unsigned, unsigned)>& dot) {
  DyePage dye;
  dye.dye = DyeDescriptor{type, 2, resolution, resolution, 0};
  dye.width = width;
  dye.height = height;
  dye.stride = (width + 7) / 8;
  dye.bits.assign(1, std::vector<uint8_t>(dye.stride * height));
  for (unsigned y = 0; y < height; ++y)
    for (unsigned x = 0; x < width; ++x)
      if (dot(x, y)) dye.bits[0][y * dye.stride + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
  return dye;
}

uint8_t Encode(double light) {
  const double s = light <= 0.0031308 ? 12.92 * light : 1.055 * std::pow(light, 1 / 2.4) - 0.055;
  return static_cast<uint8_t>(std::lround(s * 255));
}

// Full ink of two dyes lays their product on every pixel, edges and corners included.
TEST(KstprintPreviewOfPlanes, FullInkFillsEveryPixel) {
  PageResult page;
  page.dyes.push_back(Dye(2, 300, 300, 200, [](unsigned, unsigned) { return true; }));
  page.dyes.push_back(Dye(6, 600, 600, 400, [](unsigned, unsigned) { return true; }));
  inkmodel::Light green;
  inkmodel::Cover(green, 2, 1);
  inkmodel::Cover(green, 6, 1);
  for (unsigned width : {16u, 100u, 850u}) {
    const Image preview = MakePreview(page, width);
    ASSERT_EQ(preview.width, width);
    ASSERT_EQ(preview.height, std::lround(width * 2 / 3.0));
    for (size_t i = 0; i < size_t{preview.width} * preview.height; ++i) {
      ASSERT_NEAR(preview.rgb[3 * i], Encode(green.r), 1) << i;
      ASSERT_NEAR(preview.rgb[3 * i + 1], Encode(green.g), 1) << i;
      ASSERT_NEAR(preview.rgb[3 * i + 2], Encode(green.b), 1) << i;
    }
  }
}

// A patch that reflects half the light reads 188 in the preview's file, which says it is sRGB.
TEST(KstprintPreviewOfPlanes, HalfTheLightReads188) {
  // Black on 5 dots of every 9 passes 1 - 5/9 x 0.9 = 0.5 of the red and green light.
  PageResult page;
  page.dyes.push_back(Dye(0, 600, 600, 600, [](unsigned x, unsigned y) { return (x + 4 * y) % 9 < 5; }));
  kst::test::FreshMachine machine;
  const std::string path = machine.Root() + "/preview.png";
  std::string error;
  // Written as kstprint writes its previews.
  ASSERT_TRUE(
      pngfile::WritePngFile(path, RgbPicture(MakePreview(page, 300), pngfile::ColourSpace::Srgb), error))
      << error;
  std::ifstream file(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const size_t srgb = bytes.find("sRGB"), data = bytes.find("IDAT");
  ASSERT_NE(srgb, std::string::npos) << "no sRGB chunk";
  EXPECT_LT(srgb, data);
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()));
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr));
  ASSERT_EQ(image.width, 300u);
  ASSERT_EQ(image.height, 300u);
  for (size_t i = 0; i < pixels.size(); i += 3) {
    ASSERT_NEAR(pixels[i], 188, 2) << i / 3;
    ASSERT_NEAR(pixels[i + 1], 188, 2) << i / 3;
    ASSERT_NEAR(pixels[i + 2], Encode(1 - 5 / 9.0 * 0.88), 1) << i / 3;
  }
}

// Narrow and tall pictures: the preview fits its width across and twice its width down (so its
// memory and time follow from its own size), keeps the page's proportions and shows the print's
// colour.
TEST_F(KstprintPreview, NarrowAndTallPicturesPreviewInBounds) {
  struct Case {
    unsigned width, height;  // pixels
    unsigned preview_width, preview_height;
  };
  // 300-dpi pictures, black at 600 dpi: the page is the picture's size.
  const Case cases[] = {{1, 800, 2, 1700},  {4, 800, 9, 1700}, {20, 5000, 7, 1700}, {50, 5000, 17, 1700},
                        {1, 100, 17, 1700}, {800, 1, 850, 1},  {5000, 20, 850, 3}};
  for (const Case& test : cases) {
    const PageResult page =
        Print({7, 1}, Picture(test.width, test.height, [](unsigned, unsigned, uint8_t* p) {
                p[0] = 90;
                p[1] = 140;
                p[2] = 200;
              }));
    const printmodel::PrintModel print = PrintOf(page);
    const Image preview = MakePreview(print, 850);
    const std::string name = std::to_string(test.width) + " x " + std::to_string(test.height);
    EXPECT_EQ(preview.width, test.preview_width) << name;
    EXPECT_EQ(preview.height, test.preview_height) << name;
    // The whole preview against the whole print (the tents cut at the edges weigh what is left).
    const inkmodel::Lab printed = print.MeanLab({0, 0, print.Width(), print.Height()});
    const double page_x = double(print.Width()) / print.XResolution(),
                 page_y = double(print.Height()) / print.YResolution();
    const inkmodel::Lab shown = inkmodel::ToLab(PreviewMean(preview, print, {0, 0, page_x, page_y}));
    EXPECT_LE(DeltaE(printed, shown), 3.0) << name;
    std::printf("%-12s preview %u x %u, dE76 against the print %.2f\n", name.c_str(), preview.width,
                preview.height, DeltaE(printed, shown));
  }
}

}  // namespace
}  // namespace kstprint
