// The print model: dots of different dyes multiply where they land on each other and not where
// they lie side by side; coarser dyes repeat on the finest grid; a level prints its level's ink.
#include "print_model.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#ifdef KST_TABLE_SCRIPT
#include "tests/table_files.h"
#endif

namespace printmodel {
namespace {

// One dye's planes, owned: dot(x, y) gives each dot's level.
struct OwnedDye {
  DyePlanes planes;
  std::vector<std::vector<uint8_t>> bits;
};

OwnedDye MakeDye(unsigned type, unsigned levels, unsigned resolution, unsigned width, unsigned height,
                 const std::function<unsigned(unsigned, unsigned)>& dot) {
  OwnedDye dye;
  dye.planes.dye_type = type;
  dye.planes.levels = levels;
  dye.planes.x_resolution = dye.planes.y_resolution = resolution;
  dye.planes.width = width;
  dye.planes.height = height;
  dye.planes.stride = (width + 7) / 8 + 1;  // a spare byte, as engine rows may have
  const unsigned planes = levels > 4 ? 3 : levels > 2 ? 2 : 1;
  dye.bits.assign(planes, std::vector<uint8_t>(dye.planes.stride * height, 0));
  for (unsigned y = 0; y < height; ++y)
    for (unsigned x = 0; x < width; ++x) {
      const unsigned level = dot(x, y);
      for (unsigned p = 0; p < planes; ++p)
        if (level & (1u << p))
          dye.bits[p][y * dye.planes.stride + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    }
  return dye;
}

PrintModel ModelOf(std::vector<OwnedDye>& dyes) {
  std::vector<DyePlanes> planes;
  for (OwnedDye& dye : dyes) {
    dye.planes.planes.clear();
    for (const auto& bits : dye.bits) dye.planes.planes.push_back(bits.data());
    planes.push_back(dye.planes);
  }
  return PrintModel(planes);
}

inkmodel::Light Through(std::initializer_list<std::pair<unsigned, double>> inks) {
  inkmodel::Light light;
  for (const auto& [type, share] : inks) {
    const inkmodel::Transmission t = inkmodel::InkOfDyeType(type);
    light.r *= 1 - share * (1000 - t.r) / 1000.0;
    light.g *= 1 - share * (1000 - t.g) / 1000.0;
    light.b *= 1 - share * (1000 - t.b) / 1000.0;
  }
  return light;
}

void ExpectLight(const inkmodel::Light& got, const inkmodel::Light& want, const char* what) {
  EXPECT_NEAR(got.r, want.r, 1e-12) << what;
  EXPECT_NEAR(got.g, want.g, 1e-12) << what;
  EXPECT_NEAR(got.b, want.b, 1e-12) << what;
}

// Magenta and yellow on every other column: on the same columns half the page is red and half
// paper; on alternate columns half is magenta and half yellow. Mean coverage is the same.
TEST(PrintModel, DotsMultiplyWhereTheyLandOnEachOther) {
  const auto even = [](unsigned x, unsigned) { return x % 2 == 0 ? 1u : 0u; };
  const auto odd = [](unsigned x, unsigned) { return x % 2 == 1 ? 1u : 0u; };
  std::vector<OwnedDye> together{MakeDye(4, 2, 600, 37, 9, even), MakeDye(6, 2, 600, 37, 9, even)};
  std::vector<OwnedDye> apart{MakeDye(4, 2, 600, 36, 9, even), MakeDye(6, 2, 600, 36, 9, odd)};
  const PrintModel on = ModelOf(together), beside = ModelOf(apart);
  ASSERT_EQ(on.Width(), 37u);
  ASSERT_EQ(on.Height(), 9u);
  const inkmodel::Light red = Through({{4, 1}, {6, 1}}), m = Through({{4, 1}}), y = Through({{6, 1}});
  ExpectLight(on.MeanLight({0, 0, 36, 9}), {(red.r + 1) / 2, (red.g + 1) / 2, (red.b + 1) / 2},
              "on each other");
  ExpectLight(beside.MeanLight({0, 0, 36, 9}), {(m.r + y.r) / 2, (m.g + y.g) / 2, (m.b + y.b) / 2}, "beside");
  // One dot, and the row producer agrees with the counts.
  ExpectLight(on.MeanLight({4, 3, 5, 4}), red, "one dot");
  std::vector<inkmodel::Light> row(on.Width());
  on.Row(5, row.data());
  ExpectLight(row[36], red, "the last dot");
  ExpectLight(row[35], {1, 1, 1}, "paper");
  // Clipped to the page; an empty rectangle is paper.
  ExpectLight(on.MeanLight({36, 0, 100, 100}), red, "clipped");
  ExpectLight(on.MeanLight({3, 3, 3, 9}), {1, 1, 1}, "empty");
}

// Cyan at 300 dpi under black at 600: each cyan dot covers 2 x 2 fine dots.
TEST(PrintModel, CoarserDyesRepeatOnTheFinestGrid) {
  std::vector<OwnedDye> dyes{
      MakeDye(0, 2, 600, 20, 10, [](unsigned x, unsigned y) { return x == 3 && y == 1 ? 1u : 0u; }),
      MakeDye(2, 2, 300, 10, 5, [](unsigned x, unsigned y) { return x == 1 && y == 0 ? 1u : 0u; })};
  const PrintModel model = ModelOf(dyes);
  ASSERT_EQ(model.Width(), 20u);
  ASSERT_EQ(model.Height(), 10u);
  EXPECT_EQ(model.XResolution(), 600u);
  EXPECT_EQ(model.CoarsestDotWidth(), 2.0);
  const inkmodel::Light cyan = Through({{2, 1}}), both = Through({{0, 1}, {2, 1}});
  ExpectLight(model.MeanLight({2, 0, 3, 1}), cyan, "cyan's first fine dot");
  ExpectLight(model.MeanLight({2, 1, 3, 2}), cyan, "cyan's last fine dot");
  ExpectLight(model.MeanLight({3, 1, 4, 2}), both, "black on cyan");
  ExpectLight(model.MeanLight({4, 0, 5, 1}), {1, 1, 1}, "beside cyan");
  ExpectLight(model.MeanLight({0, 0, 20, 10}),
              {(3 * cyan.r + both.r + 196) / 200, (3 * cyan.g + both.g + 196) / 200,
               (3 * cyan.b + both.b + 196) / 200},
              "the page");
  const Rect rect = model.Inches(0.005, 0, 0.01, 1);
  EXPECT_EQ(rect.x0, 3u);
  EXPECT_EQ(rect.x1, 9u);
  EXPECT_EQ(rect.y1, 10u);
}

// A multi-level dye prints its level's ink from the level tables; light inks are thinned inks.
TEST(PrintModel, LevelsPrintTheirLevelsInk) {
  EXPECT_EQ(LevelInk(2, 300, 300), (std::vector<double>{0, 1}));
  EXPECT_EQ(LevelInk(4, 600, 600), (std::vector<double>{0, 160 / 255.0, 240 / 255.0, 1}));
  EXPECT_EQ(LevelInk(4, 300, 300), (std::vector<double>{0, 85 / 255.0, 170 / 255.0, 1}));
  std::vector<OwnedDye> dyes{MakeDye(2, 3, 300, 4, 1, [](unsigned x, unsigned) { return x; }),
                             MakeDye(5, 2, 300, 4, 1, [](unsigned x, unsigned) { return x == 2 ? 1u : 0u; })};
  const PrintModel model = ModelOf(dyes);
  ExpectLight(model.MeanLight({0, 0, 1, 1}), {1, 1, 1}, "level 0");
  ExpectLight(model.MeanLight({1, 0, 2, 1}), Through({{2, 128 / 255.0}}), "level 1");
  ExpectLight(model.MeanLight({2, 0, 3, 1}), Through({{2, 1}, {5, 1}}), "level 2 under light magenta");
  ExpectLight(model.MeanLight({3, 0, 4, 1}), Through({{2, 1}}), "bits above the top level");
  ASSERT_EQ(model.CombinationLight().size(), 8u);
  std::vector<uint32_t> codes(4);
  model.RowCodes(0, codes.data());
  for (unsigned x = 0; x < 4; ++x)
    ExpectLight(model.CombinationLight()[codes[x]], model.LightOf(codes[x]), "code");
}

// The byte codes are the same codes, for dyes at whole and other ratios and any width; a
// rectangle's mean is that of its dots' light, wherever it lies.
TEST(PrintModel, ByteCodesAreTheCodes) {
  uint32_t noise = 7;
  const auto dots = [&noise](unsigned, unsigned) {
    noise = noise * 1664525u + 1013904223u;
    return noise >> 30;
  };
  for (unsigned width : {1u, 7u, 8u, 13u, 64u, 101u}) {
    std::vector<OwnedDye> dyes{MakeDye(0, 2, 600, 2 * width + 1, 6, dots), MakeDye(2, 2, 300, width, 3, dots),
                               MakeDye(4, 3, 200, width * 2 / 3 + 1, 2, dots),
                               MakeDye(6, 4, 400, width, 4, dots),
                               MakeDye(5, 2, 600, 2 * width - 1, 6, dots)};
    const PrintModel model = ModelOf(dyes);
    ASSERT_LE(model.CodeBits(), 8u);
    std::vector<uint32_t> codes(model.Width());
    std::vector<uint8_t> bytes(model.Width());
    for (unsigned y = 0; y < model.Height(); ++y) {
      model.RowCodes(y, codes.data());
      model.RowCodes(y, bytes.data());
      for (unsigned x = 0; x < model.Width(); ++x)
        ASSERT_EQ(codes[x], bytes[x]) << width << ": " << x << ", " << y;
    }
    std::vector<inkmodel::Light> row(model.Width());
    for (unsigned x0 = 0; x0 < model.Width(); x0 += 5)
      for (unsigned x1 = x0 + 1; x1 <= model.Width(); x1 += 7) {
        inkmodel::Light sum{0, 0, 0};
        for (unsigned y = 1; y < 5; ++y) {
          model.Row(y, row.data());
          for (unsigned x = x0; x < x1; ++x) sum = {sum.r + row[x].r, sum.g + row[x].g, sum.b + row[x].b};
        }
        const double n = 4.0 * (x1 - x0);
        ExpectLight(model.MeanLight({x0, 1, x1, 5}), {sum.r / n, sum.g / n, sum.b / n}, "a rectangle");
      }
  }
}

#ifdef KST_TABLE_SCRIPT
// The levels' inks are the dye values the engine's level tables give each level: a table's entry
// for a dye value holds the level below it, so a level's value is the first that has it as base.
TEST(PrintModel, LevelInksAreTheLevelTables) {
  struct Case {
    int table;
    unsigned levels, resolution;
  };
  for (const Case& test : {Case{801, 3, 300}, Case{802, 4, 300}, Case{803, 4, 600}, Case{804, 8, 300}}) {
    const kst::tables_test::Bytes& table = kst::tables_test::Table(test.table);
    ASSERT_EQ(table.size(), 1024u) << test.table;
    std::vector<double> values{0};
    for (unsigned v = 1; v < 256; ++v)
      if (table[4 * v] == values.size()) values.push_back(v / 255.0);
    values.push_back(1);
    EXPECT_EQ(LevelInk(test.levels, test.resolution, test.resolution), values) << test.table;
  }
}
#endif

TEST(PrintModel, RefusesWhatItCannotLay) {
  DyePlanes none;
  none.width = none.height = 4;
  none.x_resolution = none.y_resolution = 300;
  EXPECT_THROW(PrintModel({none}), std::invalid_argument);
  none.planes.push_back(nullptr);
  none.x_resolution = 0;
  EXPECT_THROW(PrintModel({none}), std::invalid_argument);
}

}  // namespace
}  // namespace printmodel
