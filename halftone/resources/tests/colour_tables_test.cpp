// Colour separations: what every table must hold whatever its tuning.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

#include "table_files.h"

namespace kst::tables_test {
namespace {

enum class BlackKind { Separated, None, Skeleton };

struct ColourCase {
  int id;
  BlackKind black;
  bool six_dye;  // id + 1 is the light-ink table
};

constexpr ColourCase kColourTables[] = {
    {210, BlackKind::Separated, false}, {211, BlackKind::Separated, false},
    {212, BlackKind::Separated, false}, {213, BlackKind::Separated, false},
    {214, BlackKind::Skeleton, false},  {215, BlackKind::Separated, false},
    {216, BlackKind::None, false},      {217, BlackKind::None, false},
    {218, BlackKind::Skeleton, false},  {219, BlackKind::Skeleton, false},
    {230, BlackKind::Separated, false}, {231, BlackKind::None, false},
    {232, BlackKind::None, false},      {233, BlackKind::None, false},
    {234, BlackKind::None, false},      {235, BlackKind::None, false},
    {236, BlackKind::None, false},      {240, BlackKind::Separated, true},
    {242, BlackKind::Separated, true},  {244, BlackKind::Separated, true},
    {246, BlackKind::Separated, true},  {248, BlackKind::Separated, true},
    {254, BlackKind::Separated, true},  {256, BlackKind::Separated, true},
    {258, BlackKind::Separated, true},  {260, BlackKind::Separated, true},
    {262, BlackKind::Separated, true},  {264, BlackKind::Separated, true},
};

// K, C, M, Y, light C, light M of node (i, j, k); i follows R, j G, k B.
struct Node {
  int k, c, m, y, lc, lm;
  int Total() const { return k + c + m + y + lc + lm; }
};

Node At(const ColourCase& table, int i, int j, int k) {
  const Bytes& main = Table(table.id);
  const std::size_t offset = 4 * static_cast<std::size_t>(289 * i + 17 * j + k);
  Node node = {main[offset], main[offset + 1], main[offset + 2], main[offset + 3], 0, 0};
  if (table.six_dye) {
    const Bytes& light = Table(table.id + 1);
    node.lc = light[offset + 1], node.lm = light[offset + 2];
  }
  return node;
}

TEST(ColourTables, WhiteGetsNoInkAndUnusedBytesStayZero) {
  for (const ColourCase& table : kColourTables) {
    const Node white = At(table, 16, 16, 16);
    EXPECT_EQ(white.Total(), 0) << table.id;
    for (int n = 0; n < 4913; ++n) {
      if (table.black == BlackKind::None) {
        ASSERT_EQ(Table(table.id)[4 * n], 0) << table.id << " node " << n;
      }
      if (table.six_dye) {
        ASSERT_EQ(Table(table.id + 1)[4 * n], 0) << table.id + 1 << " node " << n;
        ASSERT_EQ(Table(table.id + 1)[4 * n + 3], 0) << table.id + 1 << " node " << n;
      }
    }
  }
}

// No node asks for more than three full inks; the media limits lie below that.
TEST(ColourTables, TotalInkStaysWithinThreeFullInks) {
  for (const ColourCase& table : kColourTables)
    for (int i = 0; i < 17; ++i)
      for (int j = 0; j < 17; ++j)
        for (int k = 0; k < 17; ++k)
          ASSERT_LE(At(table, i, j, k).Total(), 3 * 255) << table.id << ": " << i << j << k;
}

// From white to each primary only that primary's ink prints, rising steadily; secondaries print
// their two inks alike.
TEST(ColourTables, PrimaryRampsUseOneInkAndRiseToSolid) {
  for (const ColourCase& table : kColourTables) {
    Node previous[3] = {};
    for (int n = 16; n >= 0; --n) {
      const Node ramps[3] = {At(table, n, 16, 16), At(table, 16, n, 16), At(table, 16, 16, n)};
      EXPECT_EQ(ramps[0].k + ramps[0].m + ramps[0].lm + ramps[0].y, 0) << table.id << " cyan ramp " << n;
      EXPECT_EQ(ramps[1].k + ramps[1].c + ramps[1].lc + ramps[1].y, 0) << table.id << " magenta ramp " << n;
      EXPECT_EQ(ramps[2].k + ramps[2].c + ramps[2].lc + ramps[2].m + ramps[2].lm, 0)
          << table.id << " yellow ramp " << n;
      EXPECT_GE(ramps[0].c, previous[0].c) << table.id << " cyan ramp " << n;
      EXPECT_GE(ramps[1].m, previous[1].m) << table.id << " magenta ramp " << n;
      EXPECT_GE(ramps[2].y, previous[2].y) << table.id << " yellow ramp " << n;
      if (n < 16) {
        EXPECT_GT(ramps[0].c + ramps[0].lc, 0) << table.id << " cyan ramp " << n;
      }
      for (int r = 0; r < 3; ++r) previous[r] = ramps[r];
    }
    EXPECT_EQ(At(table, 0, 16, 16).c, 255) << table.id;
    EXPECT_EQ(At(table, 16, 0, 16).m, 255) << table.id;
    EXPECT_EQ(At(table, 16, 16, 0).y, 255) << table.id;
    const Node blue = At(table, 0, 0, 16);
    EXPECT_EQ(blue.c, blue.m) << table.id;
  }
}

// Light ink alone prints the highlights of the six-dye pairs (the lightest three steps: the
// measured chroma gains raise the mid-tones, so dark ink starts below them); the solid is dark ink
// alone.
TEST(ColourTables, LightInksCarryTheHighlights) {
  for (const ColourCase& table : kColourTables) {
    if (!table.six_dye) continue;
    for (int n = 13; n < 16; ++n) {
      const Node cyan = At(table, n, 16, 16), magenta = At(table, 16, n, 16);
      EXPECT_EQ(cyan.c, 0) << table.id << " cyan ramp " << n;
      EXPECT_GT(cyan.lc, 0) << table.id << " cyan ramp " << n;
      EXPECT_EQ(magenta.m, 0) << table.id << " magenta ramp " << n;
      EXPECT_GT(magenta.lm, 0) << table.id << " magenta ramp " << n;
    }
    EXPECT_EQ(At(table, 0, 16, 16).lc, 0) << table.id;
    EXPECT_EQ(At(table, 16, 0, 16).lm, 0) << table.id;
  }
}

// Along the gray axis: black where the product prints it, none where it does not, and some ink at
// every step from white on.
TEST(ColourTables, GrayAxisPrintsBlackAsTheProductDoes) {
  for (const ColourCase& table : kColourTables) {
    const Node black = At(table, 0, 0, 0);
    if (table.black == BlackKind::Separated) {
      EXPECT_GE(black.k, 200) << table.id;
    }
    if (table.black == BlackKind::Skeleton) {
      EXPECT_GT(black.k, 0) << table.id;
    }
    if (table.black != BlackKind::Separated) {
      EXPECT_GE(black.c + black.m + black.y, 400) << table.id;
    }
    for (int n = 0; n < 16; ++n) {
      const Node gray = At(table, n, n, n);
      EXPECT_GT(gray.k + gray.c + gray.lc, 0) << table.id << " gray " << n;
    }
  }
}

// How the gray ramp prints is measured through the kernels themselves, in every configuration
// (tools/calibrate/tests/measured_tables_test.cpp): the ink model alone, which lays inks over each
// other at random, cannot tell.

}  // namespace
}  // namespace kst::tables_test
