// White trimming and the pixel generators through whole bands on synthetic tables: the spans, the
// last pixels of a span, the same-row cache, replication, the palette cache, and the MMX paths
// against the plain ones.
#include <cstring>
#include <map>

#include "band_host.h"

namespace {

using httest::BandHost;
using httest::MatrixJob;

class Generators : public httest::SyntheticTables {
protected:
  void SetUp() override {
    SyntheticTables::SetUp();
    QVOverrideResource(100, httest::BayerMatrix());
  }
};

std::vector<BYTE> DyeRowBytes(HalftoneWorld* world, int row, DWORD bytes) {
  unsigned char* data = nullptr;
  EXPECT_EQ(CSLockMemory(world->tables.dyeRows[row], &data), 0);
  std::vector<BYTE> copy(data, data + bytes);
  CSUnlockMemory(world->tables.dyeRows[row]);
  return copy;
}

std::vector<BYTE> Rgb32(const std::vector<DWORD>& rgb) {
  std::vector<BYTE> row(4 * rgb.size());
  for (size_t x = 0; x < rgb.size(); ++x) {
    row[4 * x + 1] = static_cast<BYTE>(rgb[x] >> 16);
    row[4 * x + 2] = static_cast<BYTE>(rgb[x] >> 8);
    row[4 * x + 3] = static_cast<BYTE>(rgb[x]);
  }
  return row;
}

struct TrimCase {
  const char* what;
  WORD width;
  WORD dirtyStart;
  WORD dirtyLength;
  std::vector<WORD> ink;
  WORD first;
  WORD last;
};

TEST(WhiteTrimming, SpansRoundOutwards) {
  const TrimCase cases[] = {
      {"first 13", 200, 0, 200, {13, 40}, 8, 48},
      {"last 100 of 102", 102, 0, 102, {100}, 96, 102},
      {"last 100 of 200", 200, 0, 200, {100}, 96, 104},
      {"empty dirty span", 200, 0, 0, {5}, kWhiteRow, 0},
      {"ink outside the dirty span", 200, 16, 32, {5, 100}, kWhiteRow, 0},
  };
  for (const TrimCase& test : cases) {
    HalftoneWorld world{};
    world.config.inputFormat = 1;
    std::vector<DWORD> pixels(test.width, 0xFFFFFF);
    for (WORD x : test.ink) pixels[x] = 0x102030;
    std::vector<BYTE> row = Rgb32(pixels);
    const PlaneDescriptor descriptor{row.data(), test.width, test.dirtyStart, test.dirtyLength, 4};
    WORD first = 0, last = 0;
    LONG offset = -1;
    TrimWhiteInput(&world, &descriptor, &first, &last, &offset);
    EXPECT_EQ(first, test.first) << test.what;
    if (test.first != kWhiteRow) {
      EXPECT_EQ(last, test.last) << test.what;
      EXPECT_EQ(offset, 4 * test.first) << test.what;
    }
  }
  // Index input: white is a palette-cache entry of 0.
  HalftoneWorld world{};
  world.config.inputFormat = 3;
  const DWORD ink = 0x01020304;
  std::memcpy(world.paletteCache + 4 * 9, &ink, 4);
  std::vector<BYTE> row(100, 7);
  row[37] = 9;
  const PlaneDescriptor descriptor{row.data(), 100, 0, 100, 1};
  WORD first = 0, last = 0;
  LONG offset = 0;
  TrimWhiteInput(&world, &descriptor, &first, &last, &offset);
  EXPECT_EQ(first, 32);
  EXPECT_EQ(last, 48);  // the trailing run is stepped back over in eights from pixel 96
}

TEST_F(Generators, TheLastPixelsOfASpanAreConverted) {
  BandHost host;
  MatrixJob job(host, httest::OneDye(300, 300), 10, 1, 10);
  ASSERT_EQ(job.configured, 0);
  host.rows = {Rgb32(std::vector<DWORD>(10, 0x808080))};
  ASSERT_EQ(HTHalfToneBand(job.world.get(), 1, host.Client()), 0);
  const std::vector<BYTE> dyes = DyeRowBytes(job.world.get(), 0, 10);
  ASSERT_NE(dyes[0], 0);
  for (int x = 0; x < 10; ++x) EXPECT_EQ(dyes[x], dyes[0]) << x;
}

// Dye rows of the last row of a band over rows (in), in a fresh job.
std::vector<BYTE> LastDyeRow(const std::vector<std::vector<BYTE>>& rows, WORD width, int dye_row) {
  BandHost host;
  MatrixJob job(host, httest::FourDyes(600, 600, 600, 600), 10, 1, width);
  EXPECT_EQ(job.configured, 0);
  host.rows = rows;
  EXPECT_EQ(HTHalfToneBand(job.world.get(), static_cast<long>(rows.size()), host.Client()), 0);
  return DyeRowBytes(job.world.get(), dye_row, 2u * width);
}

TEST_F(Generators, SameRowCacheGivesTheFreshConversion) {
  std::vector<DWORD> narrow(64, 0xFFFFFF), wide(64, 0xFFFFFF);
  for (int x = 24; x < 40; ++x) narrow[x] = wide[x] = 0x4080C0 + static_cast<DWORD>(x);
  for (int x = 3; x < 60; ++x) wide[x] = 0x4080C0 + static_cast<DWORD>(x);
  for (int dye = 0; dye < 2; ++dye) {
    EXPECT_EQ(LastDyeRow({Rgb32(narrow), Rgb32(wide)}, 64, dye), LastDyeRow({Rgb32(wide)}, 64, dye)) << dye;
    EXPECT_EQ(LastDyeRow({Rgb32(wide), Rgb32(wide)}, 64, dye), LastDyeRow({Rgb32(wide)}, 64, dye)) << dye;
  }
}

// Runs of every length up to whole groups and beyond, and single colours, next to each other: every
// pixel gets the dye bytes its colour has in a row of that colour alone, also where the same-row
// cache skips groups and where only some pixels changed since the row before.
TEST_F(Generators, RunsAndSinglePixelsGiveEachPixelItsOwnValues) {
  const WORD width = 70;  // 17 groups and 2 last pixels
  std::vector<DWORD> runs;
  const int lengths[] = {1, 3, 4, 5, 8, 13, 2, 1, 1, 6, 4, 9, 12, 1};
  DWORD colour = 0;
  for (int length : lengths) {
    ++colour;
    const DWORD rgb =
        (16 * (colour % 15)) << 16 | (16 * ((colour * 7) % 15)) << 8 | (16 * ((colour * 11) % 15));
    for (int at = 0; at < length && runs.size() < width; ++at) runs.push_back(rgb);
  }
  ASSERT_EQ(runs.size(), width);
  std::vector<DWORD> changed = runs;
  for (WORD x : {0, 9, 10, 33, 68, 69}) changed[x] = 0x102030 + x;
  struct DyeSet {
    const char* what;
    std::vector<DyeDescriptor> dyes;
    DWORD product;
  };
  const DyeSet sets[] = {{"black", httest::OneDye(300, 300), 10},
                         {"four dyes", httest::FourDyes(300, 300, 300, 300), 10},
                         {"six dyes", httest::SixDyes(300, 300, 300, 300), 12}};
  // The dye rows after a band of rows (in).
  const auto band = [&](const DyeSet& set, const std::vector<std::vector<DWORD>>& rows) {
    BandHost host;
    MatrixJob job(host, set.dyes, set.product, 1, width);
    EXPECT_EQ(job.configured, 0) << set.what;
    for (const std::vector<DWORD>& row : rows) host.rows.push_back(Rgb32(row));
    EXPECT_EQ(HTHalfToneBand(job.world.get(), static_cast<long>(rows.size()), host.Client()), 0);
    std::vector<std::vector<BYTE>> values;
    for (size_t dye = 0; dye < set.dyes.size(); ++dye)
      values.push_back(DyeRowBytes(job.world.get(), static_cast<int>(dye), width));
    return values;
  };
  const std::vector<std::vector<DWORD>> bands[] = {{runs}, {runs, runs}, {runs, changed}, {changed, runs}};
  for (const DyeSet& set : sets) {
    std::map<DWORD, std::vector<BYTE>> alone;  // per colour, its byte per dye
    for (const std::vector<DWORD>* row : {&runs, &changed}) {
      for (DWORD rgb : *row) {
        if (alone.count(rgb) != 0) continue;
        for (const std::vector<BYTE>& values : band(set, {std::vector<DWORD>(width, rgb)}))
          alone[rgb].push_back(values[0]);
      }
    }
    for (const std::vector<std::vector<DWORD>>& rows : bands) {
      const std::vector<std::vector<BYTE>> values = band(set, rows);
      for (size_t dye = 0; dye < values.size(); ++dye) {
        for (WORD x = 0; x < width; ++x)
          EXPECT_EQ(values[dye][x], alone[rows.back()[x]][dye])
              << set.what << " rows " << rows.size() << " dye " << dye << " x " << x;
      }
    }
  }
}

TEST_F(Generators, FactorFourWritesEachValueFourTimesOnEveryClass) {
  for (int mmx = 0; mmx < 2; ++mmx) {
    BandHost host;
    host.rowResolution = 1200;
    MatrixJob job(host, httest::OneDye(1200, 1200), 10, 0, 16);
    ASSERT_EQ(job.configured, 0);
    if (mmx) {
      job.world->processorClass = QVArch_PentiumMMX;
      job.world->pixelGenerator = reinterpret_cast<void*>(GenerateChunkyMMX);
    }
    std::vector<BYTE> red(16), green(16, 0), blue(16, 0);
    for (int x = 0; x < 16; ++x) red[x] = static_cast<BYTE>(16 * x);
    host.planeRows = {red, green, blue};
    ASSERT_EQ(HTHalfToneBand(job.world.get(), 1, host.Client()), 0);
    EXPECT_EQ(host.calls, "ioqdoqdoqdoqd");
    const std::vector<BYTE> dyes = DyeRowBytes(job.world.get(), 0, 64);
    for (int x = 0; x < 64; ++x) EXPECT_EQ(dyes[x], dyes[(x / 4) * 4]) << mmx << " " << x;
    EXPECT_NE(dyes[60], dyes[4]);
  }
}

TEST_F(Generators, SixDyePaletteCacheMarksItsColours) {
  BandHost host;
  HalftoneWorld world{};
  world.penType = 3;
  HTCB callbacks = host.Callbacks();
  world.callbacks = callbacks;
  host.palette[0] = 0xFFFFFF00;
  host.palette[1] = 0xFFFFFF7A;
  host.palette[2] = 0x11223344;
  ASSERT_EQ(BuildPaletteCache(&world, host.Client()), 0);
  DWORD entries[3];
  std::memcpy(entries, world.paletteCache, sizeof entries);
  EXPECT_EQ(entries[0], 0xFFFFFFFFu);
  EXPECT_EQ(entries[1], 0xFFFFFFFFu);
  EXPECT_EQ(entries[2], 0x112233FFu);
  EXPECT_EQ(+world.paletteValid, 2u);
}

TEST_F(Generators, ProcessorClassFourAndFiveDeliverTheSamePlanes) {
  std::vector<std::vector<std::vector<BYTE>>> outputs[2];
  for (int mmx = 0; mmx < 2; ++mmx) {
    BandHost host;
    MatrixJob job(host, httest::FourDyes(600, 600, 300, 300), 10, 0, 200);
    ASSERT_EQ(job.configured, 0);
    job.world->processorClass = mmx ? QVArch_PentiumMMX : QVArch_Pentium;
    job.world->pixelGenerator = reinterpret_cast<void*>(mmx ? GenerateChunkyMMX : GenerateChunky);
    for (int row = 0; row < 6; ++row) {
      std::vector<BYTE> r(200), g(200), b(200);
      for (int x = 0; x < 200; ++x) {
        r[x] = static_cast<BYTE>(x * 7 + row * 31);
        g[x] = static_cast<BYTE>(x * 3 + row);
        b[x] = row == 2 ? 255 : static_cast<BYTE>(255 - x);
      }
      host.planeRows.push_back(r);
      host.planeRows.push_back(g);
      host.planeRows.push_back(b);
    }
    ASSERT_EQ(HTHalfToneBand(job.world.get(), 6, host.Client()), 0);
    outputs[mmx] = host.delivered;
  }
  ASSERT_EQ(outputs[0].size(), 6u);
  EXPECT_EQ(outputs[0], outputs[1]);
}

}  // namespace
