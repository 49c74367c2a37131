// Job tables and buffers: what HTMemoryReq counts, what a configuration loads and makes, the fill
// of fresh rows and their sizes, and the balance of every lock.
#include "band_host.h"
#include "htrows.h"
#include "test_tables.h"

namespace {

using httest::Dye;
using httest::ScopedWorld;

class HTJobTables : public httest::SyntheticTables {};

struct CountCase {
  int number;
  std::vector<DyeDescriptor> dyes;
  DWORD product;
  LONG quality;
  DWORD inputFormat;
  long result;
  unsigned long bytes;
};

// Counts from the job-table rules, width 1000 over 300 x 300 input.
const CountCase kCounts[] = {
    // Pen 2, method 1 (product 7 Normal), K 600 x 600: 3 x 1000 + 2000 + 16389 + 1536 + 4004 + 6012.
    {1, httest::FourDyes(600, 600, 300, 300), 7, 1, 1, 0, 32941},
    // The same with method 0 (Draft): dye rows and matrix 100, and the palette share for format 3.
    {2, httest::FourDyes(600, 600, 300, 300), 7, 2, 1, 0, 5517},
    {3, httest::FourDyes(600, 600, 300, 300), 7, 2, 3, 0, 6541},
    // Pen 3, method 5: 15 x colour row bytes + 25 although method 5 makes no colour byte rows.
    {4, httest::SixDyes(300, 300, 300, 300), 12, 1, 1, 0, 6000 + 16389 + 1536 + 3005 + 15025},
    // Pen 3, method 6.
    {5, httest::SixDyes(300, 300, 300, 300), 12, 0, 1, 0, 6000 + 16389 + 1536 + 3005 + 15025},
    // Pen 2, method 4 (product 7 Best): 9 x colour row bytes + 15.
    {6, httest::FourDyes(300, 300, 300, 300), 7, 0, 1, 0, 4000 + 16389 + 1536 + 3005 + 9015},
    // Pen 2 under product 12 (not rewritten here): method 5 with 6 x colour row bytes + 12.
    {7, httest::FourDyes(300, 300, 300, 300), 12, 1, 1, 0, 4000 + 16389 + 1536 + 3005 + 6012},
    // Pen 0, method 1.
    {8, httest::OneDye(300, 300), 7, 1, 1, 0, 1000 + 16389 + 1536 + 2004},
    // Refusals: a refused dye set, a refused mode entry, a quality beyond the table.
    {9, httest::FourDyes(300, 300, 600, 600), 7, 1, 1, -1400, 0},
    {10, {Dye(0, 2, 300, 300), Dye(2, 2, 300, 300), Dye(4, 2, 300, 300)}, 7, 1, 1, -1400, 0},
    {11, httest::FourDyes(300, 300, 300, 300), 7, 5, 1, -1400, 0},
};

TEST_F(HTJobTables, MemoryReqCounts) {
  for (const CountCase& test : kCounts) {
    std::vector<DyeDescriptor> dyes = test.dyes;
    HalftoneConfig config = httest::MakeConfig(dyes, test.product, test.quality, 0);
    config.inputFormat = test.inputFormat;
    const HalftoneConfig before = config;
    unsigned long bytes = 12345;
    EXPECT_EQ(HTMemoryReq(&bytes, &config, 0), test.result) << "case " << test.number;
    EXPECT_EQ(bytes, test.bytes) << "case " << test.number;
    EXPECT_EQ(+config.product, before.product) << "case " << test.number;  // the record is not rewritten
    EXPECT_EQ(QVResourcesHeld(), 0) << "case " << test.number;
  }
}

TEST_F(HTJobTables, MemoryReqNeedsTheModeTable) {
  QVRemoveResource(450);
  std::vector<DyeDescriptor> dyes = httest::FourDyes(300, 300, 300, 300);
  HalftoneConfig config = httest::MakeConfig(dyes, 7, 1, 0);
  unsigned long bytes = 1;
  EXPECT_EQ(HTMemoryReq(&bytes, &config, 0), -1415);
  EXPECT_EQ(bytes, 0u);
}

struct LoadCase {
  int number;
  std::vector<DyeDescriptor> dyes;
  DWORD product;
  LONG quality;
  long result;
  std::vector<std::pair<WORD, DWORD>> loads;  // resource id and how often it is loaded
};

const LoadCase kLoads[] = {
    // Method 1, K and C 2-level at 600 x 600: one LevelTable serves both.
    {1, httest::FourDyes(600, 600, 600, 600), 7, 1, 0, {{102, 1}, {131, 1}, {800, 1}, {100, 0}, {803, 0}}},
    // K at 600 x 300: replication maps 151 (even) and 150 (odd); K at 1200 x 600: 152 twice.
    {2, httest::FourDyes(600, 300, 300, 300), 7, 1, 0, {{151, 1}, {150, 1}, {152, 0}, {160, 0}}},
    {3, httest::FourDyes(1200, 600, 600, 300), 7, 1, 0, {{152, 2}, {161, 1}, {160, 1}, {805, 1}, {800, 1}}},
    {4, httest::FourDyes(300, 300, 300, 300), 7, 1, 0, {{150, 0}, {151, 0}, {152, 0}}},
    // Method 0 level maps: K with 4 levels, colour with 3 levels (product 6 allows more levels).
    {5,
     {Dye(0, 4, 300, 300), Dye(2, 3, 300, 300), Dye(4, 3, 300, 300), Dye(6, 3, 300, 300)},
     6,
     2,
     0,
     {{100, 1}, {750, 1}, {751, 1}, {752, 1}, {753, 1}, {754, 1}, {755, 0}}},
    {6,
     {Dye(0, 2, 600, 600), Dye(2, 4, 600, 600), Dye(4, 4, 600, 600), Dye(6, 4, 600, 600)},
     6,
     2,
     0,
     {{760, 1}, {761, 1}, {762, 1}, {755, 0}, {750, 0}}},
    {7,
     {Dye(0, 2, 300, 300), Dye(2, 4, 300, 300), Dye(4, 4, 300, 300), Dye(6, 4, 300, 300)},
     6,
     2,
     0,
     {{755, 1}, {756, 1}, {757, 1}}},
    // Method 1 with 3, 4 and 8 levels; 5 levels have no LevelTable.
    {8,
     {Dye(0, 3, 300, 300), Dye(2, 8, 300, 300), Dye(4, 8, 300, 300), Dye(6, 8, 300, 300)},
     6,
     1,
     0,
     {{801, 1}, {804, 1}}},
    {9,
     {Dye(0, 5, 300, 300), Dye(2, 2, 300, 300), Dye(4, 2, 300, 300), Dye(6, 2, 300, 300)},
     6,
     1,
     -1400,
     {}},
};

TEST_F(HTJobTables, WhatAConfigurationLoads) {
  for (const LoadCase& test : kLoads) {
    QVClearResourceOverrides();
    httest::InstallSyntheticTables();
    {
      ScopedWorld world;
      std::vector<DyeDescriptor> dyes = test.dyes;
      HalftoneConfig config = httest::MakeConfig(dyes, test.product, test.quality, 0);
      EXPECT_EQ(HTSetConfiguration(world.get(), &config, 0), test.result) << "case " << test.number;
      for (const auto& [id, loads] : test.loads)
        EXPECT_EQ(QVResourceUseOf(id).loads, loads) << "case " << test.number << ", resource " << id;
      if (test.result < 0) {
        EXPECT_EQ(QVResourcesHeld(), 0) << "case " << test.number;
      } else {
        ASSERT_EQ(HTStartJob(world.get(), 0), 0);
        EXPECT_EQ(HTEndJob(world.get(), 0), 0) << "case " << test.number;
      }
    }
    EXPECT_EQ(QVResourcesHeld(), 0) << "case " << test.number;
  }
}

DWORD SizeOf(CSMemObject* object) {
  unsigned long size = 0;
  EXPECT_EQ(CSSizeMemory(object, &size), 0);
  return size;
}

// The first bytes (in) of a memory object (the heap may give a little more than was asked for).
std::vector<BYTE> Contents(CSMemObject* object, DWORD bytes_wanted) {
  EXPECT_GE(SizeOf(object), bytes_wanted);
  unsigned char* data = nullptr;
  EXPECT_EQ(CSLockMemory(object, &data), 0);
  std::vector<BYTE> bytes(data, data + bytes_wanted);
  EXPECT_EQ(CSUnlockMemory(object), 0);
  return bytes;
}

// Fresh rows: dye and error rows zero, byte rows the method's fill byte; every row rounded up to
// whole groups of 8 with guard bytes, for a width that is not a multiple of 8.
TEST_F(HTJobTables, FreshRowsAreFilledAndPadded) {
  struct RowCase {
    int number;
    DWORD product;
    LONG quality;
    BYTE fill;
  };
  const RowCase cases[] = {{1, 12, 0, 9}, {2, 12, 1, 72}};  // method 6 and method 5
  for (const RowCase& test : cases) {
    ScopedWorld world;
    std::vector<DyeDescriptor> dyes = httest::SixDyes(300, 300, 300, 300);
    HalftoneConfig config = httest::MakeConfig(dyes, test.product, test.quality, 0);
    config.maxInputWidth = 1001;
    ASSERT_EQ(HTSetConfiguration(world.get(), &config, 0), 0) << "case " << test.number;
    const DWORD padded = 1008 + 8;
    for (int row = 0; row < 6; ++row) {
      ASSERT_NE(+world->tables.dyeRows[row], nullptr);
      EXPECT_GE(SizeOf(+world->tables.dyeRows[row]), padded) << "case " << test.number;
      for (BYTE byte : Contents(world->tables.dyeRows[row], padded))
        ASSERT_EQ(byte, 0) << "case " << test.number;
    }
    for (int slot = 0; slot < 6; ++slot) {
      ASSERT_NE(+world->tables.errorRows[slot], nullptr) << "case " << test.number << ", slot " << slot;
      EXPECT_GE(SizeOf(+world->tables.errorRows[slot]), 2 * padded + 4) << "case " << test.number;
      for (BYTE byte : Contents(world->tables.errorRows[slot], 2 * padded + 4))
        ASSERT_EQ(byte, 0) << "case " << test.number;
      CSMemObject* byte_row = world->tables.byteRows[slot];
      // Method 5 makes only the K byte row; method 6 all six.
      if (test.fill == 72 && slot != RowK) {
        EXPECT_EQ(byte_row, nullptr) << "case " << test.number << ", slot " << slot;
        continue;
      }
      ASSERT_NE(byte_row, nullptr) << "case " << test.number << ", slot " << slot;
      EXPECT_GE(SizeOf(byte_row), padded + 1);
      for (BYTE byte : Contents(byte_row, padded + 1)) ASSERT_EQ(byte, test.fill) << "case " << test.number;
    }
    ASSERT_EQ(HTStartJob(world.get(), 0), 0);
    EXPECT_EQ(HTEndJob(world.get(), 0), 0);
  }
}

// Every memory object is unlocked between bands; a band locks every table once and unlocks it
// again; the release gives every resource back.
TEST_F(HTJobTables, LocksBalance) {
  ScopedWorld world;
  std::vector<DyeDescriptor> dyes = httest::FourDyes(1200, 600, 600, 300);
  HalftoneConfig config = httest::MakeConfig(dyes, 7, 1, 0);
  ASSERT_EQ(HTSetConfiguration(world.get(), &config, 0), 0);
  auto all_unlocked = [&](const char* when) {
    const JobTables& tables = world->tables;
    std::vector<CSMemObject*> objects = {+tables.colourCache, +tables.colourTableA, +tables.colourTableB};
    for (int at = 0; at < 6; ++at) {
      objects.push_back(+tables.dyeRows[at]);
      objects.push_back(+tables.byteRows[at]);
      objects.push_back(+tables.errorRows[at]);
    }
    for (CSMemObject* object : objects) {
      if (object != nullptr) {
        EXPECT_FALSE(httest::IsLocked(object)) << when;
      }
    }
  };
  all_unlocked("after the configuration");
  EXPECT_NE(+world->tables.colourCache, nullptr);  // format 1 gets the cache
  ASSERT_EQ(HTStartJob(world.get(), 0), 0);
  ASSERT_EQ(HTStartPage(world.get(), 0), 0);
  for (WORD id : {102, 131, 132, 152, 161, 160, 800, 805}) {
    const QVResourceUse before = QVResourceUseOf(id);
    EXPECT_EQ(before.locks, before.unlocks) << "resource " << id;
  }
  const QVResourceUse matrix_before = QVResourceUseOf(102);
  // Bands without fetches: this host has no input callbacks, the locks are what is counted.
  EXPECT_EQ(HTHalfToneBand(world.get(), 0, 0), 0);
  EXPECT_EQ(HTHalfToneBand(world.get(), 0, 0), 0);
  all_unlocked("after two bands");
  for (WORD id : {102, 131, 132, 152, 161, 160, 800, 805}) {
    const QVResourceUse after = QVResourceUseOf(id);
    EXPECT_EQ(after.locks, after.unlocks) << "resource " << id;
  }
  EXPECT_EQ(QVResourceUseOf(102).locks, matrix_before.locks + 2);
  EXPECT_EQ(QVResourceUseOf(152).locks - QVResourceUseOf(152).unlocks, 0u);

  BandRecord band{};
  BYTE* matrix = nullptr;
  ASSERT_EQ(LockBandTables(world.get(), &band, &matrix, 0), 0);
  EXPECT_NE(matrix, nullptr);
  EXPECT_NE(+band.colourTableA, nullptr);
  EXPECT_EQ(+band.colourTableB, nullptr);
  EXPECT_NE(+band.errorRowBase[0], nullptr);
  EXPECT_EQ(+band.errorRowPosition[0], +band.errorRowBase[0]);
  EXPECT_EQ(+world->dyeRows[0].width, 4000);
  EXPECT_EQ(+world->dyeRows[1].width, 2000);
  EXPECT_TRUE(httest::IsLocked(+world->tables.dyeRows[0]));
  ASSERT_EQ(UnlockBandTables(world.get(), &band, &matrix, 0), 0);
  EXPECT_EQ(matrix, nullptr);
  EXPECT_EQ(+band.errorRowBase[0], nullptr);
  all_unlocked("after lock and unlock");
  ASSERT_EQ(HTEndJob(world.get(), 0), 0);
  EXPECT_EQ(QVResourcesHeld(), 0);
}

TEST_F(HTJobTables, LockOfAWorldWithoutTablesLocksNothing) {
  ScopedWorld world;
  BandRecord band{};
  BYTE* matrix = nullptr;
  EXPECT_EQ(LockBandTables(world.get(), &band, &matrix, 0), 0);
  EXPECT_EQ(matrix, nullptr);
  const BYTE* bytes = reinterpret_cast<const BYTE*>(&band);
  for (size_t at = 0; at < sizeof band; ++at) ASSERT_EQ(bytes[at], 0) << "byte " << at;
  EXPECT_EQ(UnlockBandTables(world.get(), &band, &matrix, 0), 0);
}

// Skipping white rows resets the diffusion rows of the method: error rows cleared, byte rows refilled.
TEST_F(HTJobTables, SkipWhiteSpaceResetsTheRows) {
  ScopedWorld world;
  std::vector<DyeDescriptor> dyes = httest::FourDyes(300, 300, 300, 300);
  HalftoneConfig config = httest::MakeConfig(dyes, 7, 0, 0);  // method 4: error and byte rows
  ASSERT_EQ(HTSetConfiguration(world.get(), &config, 0), 0);
  ASSERT_EQ(+world->method, 4u);
  for (CSMemObject* row : {+world->tables.errorRows[RowK], +world->tables.byteRows[RowC]}) {
    ASSERT_EQ(FillRowObject(row, SizeOf(row), 0x55), 0);
  }
  ASSERT_EQ(HTStartJob(world.get(), 0), 0);
  ASSERT_EQ(HTStartPage(world.get(), 0), 0);
  EXPECT_EQ(HTSkipWhiteSpace(world.get(), 4, 0), 0);
  EXPECT_EQ(+world->rowCounter, 4u);
  for (BYTE byte : Contents(+world->tables.errorRows[RowK], ErrorRowAllocation(1000))) ASSERT_EQ(byte, 0);
  for (BYTE byte : Contents(+world->tables.byteRows[RowC], ByteRowAllocation(1000))) ASSERT_EQ(byte, 72);
  EXPECT_FALSE(httest::IsLocked(+world->tables.errorRows[RowK]));
  ASSERT_EQ(HTEndJob(world.get(), 0), 0);
}

// A world whose job was not ended gives back its tables and diagnostics record with it.
TEST_F(HTJobTables, DeinitOfAConfiguredWorldReleasesItsTables) {
  {
    ScopedWorld world;
    std::vector<DyeDescriptor> dyes = httest::FourDyes(300, 300, 300, 300);
    HalftoneConfig config = httest::MakeConfig(dyes, 7, 1, 0);
    ASSERT_EQ(HTSetConfiguration(world.get(), &config, 0), 0);
    ASSERT_GT(QVResourcesHeld(), 0);
  }
  EXPECT_EQ(QVResourcesHeld(), 0);
}

struct WidthCase {
  int number;
  std::vector<DyeDescriptor> dyes;
  DWORD product;
  WORD width;
  long expected;
};

// The widest dye row (factor x maximum input width, 300 dpi input) must fit the 16-bit row fields
// once rounded up to whole groups of 8 dots: 65,528 dye pixels, for every factor and either dye.
const WidthCase kWidths[] = {
    {1, httest::FourDyes(300, 300, 300, 300), 7, 65528, 0},
    {2, httest::FourDyes(300, 300, 300, 300), 7, 65529, -1400},
    {3, httest::FourDyes(300, 300, 300, 300), 7, 65535, -1400},
    {4, httest::FourDyes(600, 600, 300, 300), 7, 32764, 0},  // black at factor 2
    {5, httest::FourDyes(600, 600, 300, 300), 7, 32765, -1400},
    {6, httest::FourDyes(600, 600, 300, 300), 7, 33000, -1400},
    {7, httest::FourDyes(600, 600, 600, 600), 7, 32764, 0},  // the colour dyes at factor 2
    {8, httest::FourDyes(600, 600, 600, 600), 7, 32765, -1400},
    {9, httest::FourDyes(1200, 600, 300, 300), 7, 16382, 0},  // black at factor 4
    {10, httest::FourDyes(1200, 600, 300, 300), 7, 16383, -1400},
    {11, httest::OneDye(600, 600), 7, 32764, 0},
    {12, httest::OneDye(600, 600), 7, 32765, -1400},
    {13, httest::SixDyes(600, 600, 600, 600), 12, 32764, 0},
    {14, httest::SixDyes(600, 600, 600, 600), 12, 32765, -1400},
};

TEST_F(HTJobTables, DyeRowsBeyondTheRowFieldsAreRefused) {
  for (const WidthCase& test : kWidths) {
    std::vector<DyeDescriptor> dyes = test.dyes;
    HalftoneConfig config = httest::MakeConfig(dyes, test.product, 1, 0);
    config.maxInputWidth = test.width;
    unsigned long bytes = 12345;
    EXPECT_EQ(HTMemoryReq(&bytes, &config, 0), test.expected) << "case " << test.number;
    EXPECT_EQ(bytes == 0, test.expected != 0) << "case " << test.number << ": " << bytes;
    {
      ScopedWorld world;
      EXPECT_EQ(HTSetConfiguration(world.get(), &config, 0), test.expected) << "case " << test.number;
      EXPECT_EQ(+world->configured, test.expected == 0 ? 1u : 0u) << "case " << test.number;
    }
    EXPECT_EQ(QVResourcesHeld(), 0) << "case " << test.number;
  }
}

// The widest accepted row prints to its right end: black at factor 2 over a 32,764-pixel row.
TEST_F(HTJobTables, WidestAcceptedRowPrintsToItsEnd) {
  QVOverrideResource(100, httest::BayerMatrix());
  httest::BandHost host;
  constexpr WORD kWidth = 32764;
  httest::MatrixJob job(host, httest::FourDyes(600, 600, 300, 300), 7, 1, kWidth);
  ASSERT_EQ(job.configured, 0);
  host.rows = {httest::Rgb32Row(kWidth, 128, 64, 200)};
  ASSERT_EQ(HTHalfToneBand(job.world.get(), 1, host.Client()), 0);
  ASSERT_FALSE(host.delivered.empty());
  const std::vector<BYTE>& black = host.delivered[0][0];
  ASSERT_EQ(black.size(), 2u * kWidth / 8u);
  // Synthetic tables: black 120 of 255 everywhere, so the matrix sets dots in every stretch.
  for (size_t from : {size_t{0}, black.size() / 2, black.size() - 64}) {
    size_t dots = 0;
    for (size_t at = from; at < from + 64; ++at) dots += static_cast<size_t>(__builtin_popcount(black[at]));
    EXPECT_GT(dots, 64u * 8u / 4u) << "bytes from " << from;
  }
}

}  // namespace
