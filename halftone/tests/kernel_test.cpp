// The threshold-matrix kernels on a plane record of their own, with canary bytes around every
// output row; the MMX twin against the plain kernel byte for byte; the kernel selection table.
#include <algorithm>
#include <cstring>
#include <random>

#include "band_host.h"

namespace {

constexpr BYTE kCanary = 0xA5;
constexpr size_t kGuard = 16;

// An output row framed by canaries.
struct FramedRow {
  std::vector<BYTE> bytes;
  explicit FramedRow(size_t size) : bytes(size + 2 * kGuard, 0) {
    std::fill(bytes.begin(), bytes.begin() + kGuard, kCanary);
    std::fill(bytes.end() - kGuard, bytes.end(), kCanary);
  }
  BYTE* data() { return bytes.data() + kGuard; }
  std::vector<BYTE> inside() const { return {bytes.begin() + kGuard, bytes.end() - kGuard}; }
  bool framesIntact() const {
    return std::all_of(bytes.begin(), bytes.begin() + kGuard, [](BYTE b) { return b == kCanary; }) &&
           std::all_of(bytes.end() - kGuard, bytes.end(), [](BYTE b) { return b == kCanary; });
  }
};

struct KernelFixture {
  std::vector<BYTE> matrix = httest::BayerMatrix();
  std::vector<BYTE> dye;
  PlaneState planes[6] = {};
  WORD dyeIndex[6] = {};
  FramedRow out0, out1, out2;
  KernelFixture(WORD pixels, const std::vector<BYTE>& values)
      : dye(values), out0(pixels / 8 + 1), out1(pixels / 8 + 1), out2(pixels / 8 + 1) {
    dye.resize(pixels + 64, 0);
    PlaneState& state = planes[0];
    state.pixelCount = pixels;
    state.dyeRow = dye.data();
    state.outRow0 = out0.data();
    state.outRow1 = out1.data();
    state.outRow2 = out2.data();
    state.matrixRow = matrix.data() + 5;
    state.matrixRow2 = matrix.data() + 5 + 64;
    state.matrixRowsMinus1 = 7;
    state.matrixRowLength = 64;
    state.square = 1;
    state.levels = 2;
  }
  bool Bit(const FramedRow& row, DWORD x) const { return (row.inside()[x / 8] >> (7 - x % 8)) & 1; }
};

std::vector<BYTE> RandomValues(size_t count, unsigned seed, int blank_every) {
  std::mt19937 random(seed);
  std::vector<BYTE> values(count);
  for (size_t at = 0; at < count; ++at) {
    values[at] = static_cast<BYTE>(random() & 0xFF);
    if (blank_every && (at / 64) % blank_every == 0) values[at] = 0;  // whole blank blocks
  }
  return values;
}

TEST(MatrixKernel, SquareAndWideRulesWithStartColumns) {
  for (int wide = 0; wide < 2; ++wide) {
    for (WORD first_x : {0, 8, 24, 200}) {
      const std::vector<BYTE> values = RandomValues(200, first_x + 7u * wide, 0);
      KernelFixture fixture(200, values);
      fixture.planes[0].square = wide ? 0 : 1;
      fixture.planes[0].firstX = first_x;
      MatrixDither(fixture.planes, 0, fixture.dyeIndex, 0);
      for (DWORD x = 0; x < 200; ++x) {
        const BYTE t =
            wide ? httest::BayerThreshold(0, first_x / 2 + x / 2) : httest::BayerThreshold(0, first_x + x);
        const bool dot = wide ? values[x] + 1 >= t : values[x] >= t;
        ASSERT_EQ(fixture.Bit(fixture.out0, x), dot) << wide << " " << first_x << " " << x;
      }
      EXPECT_TRUE(fixture.out0.framesIntact());
      EXPECT_TRUE(fixture.out1.framesIntact());
    }
  }
}

TEST(MatrixKernel, SecondRowWritesTheSecondPlaneWithTheSecondMatrixRow) {
  const std::vector<BYTE> values(64, 130);
  KernelFixture fixture(64, values);
  fixture.planes[0].secondRow = 1;
  MatrixDither(fixture.planes, 0, fixture.dyeIndex, 0);
  for (DWORD x = 0; x < 64; ++x) {
    EXPECT_FALSE(fixture.Bit(fixture.out0, x));
    EXPECT_EQ(fixture.Bit(fixture.out1, x), 130 >= httest::BayerThreshold(1, x)) << x;
  }
}

TEST(MatrixKernel, PartialGroupsAndZeroCountsWriteNothing) {
  for (WORD pixels : {0, 7}) {
    KernelFixture fixture(pixels, std::vector<BYTE>(pixels, 255));
    MatrixDither(fixture.planes, 0, fixture.dyeIndex, 0);
    MatrixDitherMMX(fixture.planes, 0, fixture.dyeIndex, 0);
    for (BYTE byte : fixture.out0.inside()) EXPECT_EQ(byte, 0);
    EXPECT_TRUE(fixture.out0.framesIntact());
  }
}

TEST(MatrixKernel, MmxTwinGivesThePlainBytes) {
  for (WORD pixels : {64, 72, 200, 512, 1000}) {
    for (WORD first_x : {0, 64, 136}) {
      const std::vector<BYTE> values = RandomValues(pixels, pixels + first_x, 3);
      KernelFixture plain(pixels, values);
      KernelFixture mmx(pixels, values);
      plain.planes[0].firstX = mmx.planes[0].firstX = first_x;
      MatrixDither(plain.planes, 0, plain.dyeIndex, 0);
      MatrixDitherMMX(mmx.planes, 0, mmx.dyeIndex, 0);
      EXPECT_EQ(plain.out0.inside(), mmx.out0.inside()) << pixels << " " << first_x;
      EXPECT_TRUE(mmx.out0.framesIntact());
      plain.planes[0].secondRow = mmx.planes[0].secondRow = 1;
      MatrixDither(plain.planes, 0, plain.dyeIndex, 0);
      MatrixDitherMMX(mmx.planes, 0, mmx.dyeIndex, 0);
      EXPECT_EQ(plain.out1.inside(), mmx.out1.inside()) << pixels << " " << first_x;
    }
  }
}

TEST(MatrixKernel, MmxTwinDiffersOnlyWhereTheRulesSay) {
  // A threshold of 255 meets a dye value of 255; dots already in a non-empty block are replaced.
  std::vector<BYTE> values(64, 255);
  KernelFixture mmx(64, values);
  mmx.matrix[5] = 255;
  mmx.out0.data()[1] = 0xFF;
  values[8] = values[9] = 0;
  KernelFixture plain(64, values);
  plain.matrix[5] = 255;
  std::memcpy(mmx.dye.data(), values.data(), 64);
  MatrixDitherMMX(mmx.planes, 0, mmx.dyeIndex, 0);
  MatrixDither(plain.planes, 0, plain.dyeIndex, 0);
  EXPECT_FALSE(mmx.Bit(mmx.out0, 0));
  EXPECT_TRUE(plain.Bit(plain.out0, 0));
  EXPECT_FALSE(mmx.Bit(mmx.out0, 8));  // replaced, not ORed
  for (DWORD x = 1; x < 64; ++x) EXPECT_EQ(mmx.Bit(mmx.out0, x), plain.Bit(plain.out0, x)) << x;
}

TEST(MatrixKernel, MultiLevelRules) {
  std::vector<BYTE> ramp(256);
  for (int v = 0; v < 256; ++v) ramp[v] = static_cast<BYTE>(v);
  std::vector<BYTE> map_high(256), map_mid(256), map_low(256);
  for (int v = 0; v < 256; ++v) {
    map_high[v] = static_cast<BYTE>(v / 4);
    map_mid[v] = static_cast<BYTE>(v / 2);
    map_low[v] = static_cast<BYTE>(v);
  }
  for (WORD levels : {3, 4, 8}) {
    KernelFixture fixture(256, ramp);
    PlaneState& state = fixture.planes[0];
    state.levels = levels;
    state.levelMaps[0] = map_high.data();
    state.levelMaps[1] = map_mid.data();
    state.levelMaps[2] = map_low.data();
    MatrixDitherMultiLevel(fixture.planes, 0, fixture.dyeIndex, 0);
    for (DWORD x = 0; x < 256; ++x) {
      const unsigned v = ramp[x];
      const unsigned t = httest::BayerThreshold(0, x);
      unsigned level = 0;
      if (levels == 3) level = map_high[v] + 1u >= t ? 2 : map_mid[v] + 1u >= t ? 1 : 0;
      if (levels == 4) level = map_high[v] >= t ? 3 : map_mid[v] >= t ? 2 : map_low[v] >= t ? 1 : 0;
      if (levels == 8) level = std::min(7u, v / 36 + (v >= t ? 1 : 0));
      const unsigned got = fixture.Bit(fixture.out0, x) | fixture.Bit(fixture.out1, x) << 1 |
                           fixture.Bit(fixture.out2, x) << 2;
      ASSERT_EQ(got, level) << levels << " levels, pixel " << x;
    }
    EXPECT_TRUE(fixture.out0.framesIntact() && fixture.out1.framesIntact() && fixture.out2.framesIntact());
  }
}

TEST(MatrixKernel, MultiLevelWithoutItsMapsOrSquareWritesNothing) {
  KernelFixture fixture(64, std::vector<BYTE>(64, 200));
  fixture.planes[0].levels = 4;
  MatrixDitherMultiLevel(fixture.planes, 0, fixture.dyeIndex, 0);
  fixture.planes[0].levels = 8;
  fixture.planes[0].square = 0;
  MatrixDitherMultiLevel(fixture.planes, 0, fixture.dyeIndex, 0);
  NoDotsKernel(fixture.planes, 0, fixture.dyeIndex, 0);
  for (const FramedRow* row : {&fixture.out0, &fixture.out1, &fixture.out2})
    for (BYTE byte : row->inside()) EXPECT_EQ(byte, 0);
}

struct SelectCase {
  DWORD method;
  WORD levels;
  DWORD square;
  DWORD processor;
  DWORD type;
  PlaneKernel kernel;
};

TEST(MatrixKernel, SelectionTable) {
  const SelectCase cases[] = {
      {0, 4, 1, 5, 0, MatrixDitherMultiLevel}, {0, 8, 1, 4, 2, MatrixDitherMultiLevel},
      {0, 2, 1, 5, 0, MatrixDitherMMX},        {0, 2, 0, 5, 0, MatrixDither},
      {0, 2, 1, 4, 2, MatrixDither},           {1, 2, 1, 4, 0, DiffuseBilevel},
      {1, 1, 1, 4, 2, DiffuseBilevel},         {1, 2, 0, 5, 4, DiffuseBilevelWide},
      {1, 3, 1, 4, 6, DiffuseTwoPlanes},       {1, 7, 1, 4, 6, DiffuseTwoPlanes},
      {1, 8, 1, 4, 0, DiffuseThreePlanes},     {4, 2, 1, 4, 2, SpacedDiffusion},
      {4, 2, 0, 4, 0, SpacedDiffusion},        {4, 4, 1, 4, 0, SpacedDiffusionMultiLevel},
      {5, 2, 1, 4, 0, SixDyeJointDiffuse},     {6, 2, 1, 4, 0, SixDyeSpacedDiffuse},
      {5, 2, 1, 4, 2, NoDotsKernel},           {6, 2, 1, 4, 3, NoDotsKernel},
      {6, 4, 1, 4, 4, NoDotsKernel},           {6, 4, 1, 4, 6, DiffuseTwoPlanes},
      {5, 8, 1, 4, 6, DiffuseThreePlanes},
  };
  for (const SelectCase& test : cases) {
    HalftoneWorld world{};
    world.method = test.method;
    world.processorClass = test.processor;
    PlaneState state{};
    state.levels = test.levels;
    state.square = test.square;
    state.dyeType = test.type;
    SelectPlaneKernel(&world, &state);
    const PlaneKernel chosen = state.kernel;  // packed: read by value
    EXPECT_EQ(chosen, test.kernel) << test.method << " " << test.levels << " " << test.type;
  }
}

}  // namespace
