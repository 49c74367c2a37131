// The band road end to end on synthetic tables: callback order, white rows, the host's values
// checked, the lock balance, unlocking around a delivery, the tall black dye, fetch limits and the
// configurations the road refuses.
#include <algorithm>
#include <cstring>

#include "band_host.h"

namespace {

using httest::BandHost;
using httest::MatrixJob;
using httest::Rgb32Row;

class BandRoad : public httest::SyntheticTables {
protected:
  void SetUp() override {
    SyntheticTables::SetUp();
    QVOverrideResource(100, httest::BayerMatrix());
  }
};

size_t Dots(const std::vector<BYTE>& plane) {
  size_t dots = 0;
  for (BYTE byte : plane) dots += static_cast<size_t>(__builtin_popcount(byte));
  return dots;
}

bool LocksBalanced(WORD id) {
  const QVResourceUse use = QVResourceUseOf(id);
  return use.locks == use.unlocks && use.locks > 0;
}

TEST_F(BandRoad, CallbacksPerRowAndWhiteRowsUntouched) {
  BandHost host;
  MatrixJob job(host, httest::FourDyes(300, 300, 300, 300), 10, 1, 64);
  ASSERT_EQ(job.configured, 0);
  host.rows = {Rgb32Row(64, 255, 255, 255), Rgb32Row(64, 128, 64, 200)};
  EXPECT_EQ(HTHalfToneBand(job.world.get(), 2, host.Client()), 0);
  EXPECT_EQ(host.calls, "ioqdioqd");
  EXPECT_EQ(+job.world->rowCounter, 2u);
  ASSERT_EQ(host.delivered.size(), 2u);
  for (const std::vector<BYTE>& plane : host.delivered[0]) EXPECT_EQ(Dots(plane), 0u);
  for (const PlaneDescriptor& plane : host.deliveredPlanes[0]) EXPECT_EQ(plane.dirtyLength, 0);
  // Synthetic tables: K = (r >> 4) x 15, C = (g >> 4) x 15, M = (b >> 4) x 15.
  EXPECT_GT(Dots(host.delivered[1][0]), 0u);
  EXPECT_GT(Dots(host.delivered[1][2]), Dots(host.delivered[1][1]));
  EXPECT_EQ(host.deliveredPlanes[1][0].dirtyLength, 8);
  EXPECT_TRUE(LocksBalanced(100));
}

TEST_F(BandRoad, SquareMatrixRowMatchesTheRule) {
  BandHost host;
  MatrixJob job(host, httest::OneDye(300, 300), 10, 1, 64);
  ASSERT_EQ(job.configured, 0);
  // K = (r >> 4) x 15 = 120 for r = 128.
  host.rows = {Rgb32Row(64, 128, 0, 0)};
  ASSERT_EQ(HTHalfToneBand(job.world.get(), 3, host.Client()), 0);
  ASSERT_EQ(host.delivered.size(), 3u);
  // One dye value v over the row: a dot exactly where v reaches the threshold of (row, column).
  int low = 0, high = 255;
  for (DWORD row = 0; row < 3; ++row) {
    for (DWORD x = 0; x < 64; ++x) {
      const bool dot = (host.delivered[row][0][x / 8] >> (7 - x % 8)) & 1;
      const int t = httest::BayerThreshold(row, x);
      if (dot)
        low = std::max(low, t);
      else
        high = std::min(high, t - 1);
    }
  }
  EXPECT_LE(low, high);
  EXPECT_GT(low, 2);
  EXPECT_LT(high, 254);
}

TEST_F(BandRoad, UnlockAroundDeliveryGivesTheSameOutput) {
  std::vector<std::vector<std::vector<BYTE>>> outputs[2];
  for (long answer : {0L, 1L}) {
    BandHost host;
    MatrixJob job(host, httest::FourDyes(300, 300, 300, 300), 10, 1, 40);
    ASSERT_EQ(job.configured, 0);
    host.unlockAnswer = answer;
    host.rows = {Rgb32Row(40, 100, 150, 30), Rgb32Row(40, 100, 150, 30), Rgb32Row(40, 10, 250, 130)};
    ASSERT_EQ(HTHalfToneBand(job.world.get(), 3, host.Client()), 0);
    if (answer) {
      EXPECT_TRUE(host.tablesUnlockedAtDelivery);
    }
    outputs[answer] = host.delivered;
    EXPECT_TRUE(LocksBalanced(100));
  }
  EXPECT_EQ(outputs[0], outputs[1]);
}

TEST_F(BandRoad, TallBlackGetsItsSecondPlaneFromTheNextMatrixRow) {
  BandHost host;
  MatrixJob job(host, httest::FourDyes(600, 600, 300, 300), 10, 1, 32);
  ASSERT_EQ(job.configured, 0);
  host.rows = {Rgb32Row(32, 128, 0, 0)};
  ASSERT_EQ(HTHalfToneBand(job.world.get(), 2, host.Client()), 0);
  EXPECT_EQ(host.calls, "ioqdioqd");
  ASSERT_EQ(host.delivered.size(), 2u);
  ASSERT_EQ(host.delivered[0].size(), 5u);  // black has two planes
  int low = 0, high = 255;
  for (DWORD counter = 0; counter < 2; ++counter) {
    for (int second = 0; second < 2; ++second) {
      const DWORD matrix_row = 2 * counter + static_cast<DWORD>(second);
      for (DWORD x = 0; x < 64; ++x) {
        const bool dot = (host.delivered[counter][second][x / 8] >> (7 - x % 8)) & 1;
        const int t = httest::BayerThreshold(matrix_row, x);
        if (dot)
          low = std::max(low, t);
        else
          high = std::min(high, t - 1);
      }
    }
  }
  EXPECT_LE(low, high);  // rows 2r and 2r + 1 of the matrix, one black value
  EXPECT_GT(low, 2);
  EXPECT_LT(high, 254);
}

struct BadHostCase {
  const char* what;
  std::function<void(PlaneDescriptor*)> input;
  std::function<void(OutputBlock&)> block;
};

TEST_F(BandRoad, HostValuesAreCheckedAndTheBandEndsWithBalancedLocks) {
  const BadHostCase cases[] = {
      {"step 0", [](PlaneDescriptor* rows) { rows[0].step = 0; }, nullptr},
      {"null row", [](PlaneDescriptor* rows) { rows[0].data = nullptr; }, nullptr},
      {"row wider than configured", [](PlaneDescriptor* rows) { rows[0].width = 65; }, nullptr},
      {"dirty span past the row", [](PlaneDescriptor* rows) { rows[0].dirtyStart = 8; }, nullptr},
      {"dye count", nullptr, [](OutputBlock& block) { block.dyeCount = 1; }},
      {"dye levels", nullptr, [](OutputBlock& block) { block.dyes[1].levels = 4; }},
      {"dye resolution", nullptr, [](OutputBlock& block) { block.dyes[0].yResolution = 600; }},
      {"row resolution", nullptr, [](OutputBlock& block) { block.yResolution = 150; }},
      {"too few planes", nullptr, [](OutputBlock& block) { block.planeCount = 3; }},
      {"narrow plane", nullptr, [](OutputBlock& block) { block.planes[2].width = 4; }},
      {"null plane", nullptr, [](OutputBlock& block) { block.planes[3].data = nullptr; }},
      {"no planes", nullptr, [](OutputBlock& block) { block.planes = nullptr; }},
  };
  for (const BadHostCase& test : cases) {
    QVClearResourceOverrides();
    httest::InstallSyntheticTables();
    QVOverrideResource(100, httest::BayerMatrix());
    BandHost host;
    MatrixJob job(host, httest::FourDyes(300, 300, 300, 300), 10, 1, 64);
    ASSERT_EQ(job.configured, 0);
    host.rows = {Rgb32Row(64, 100, 100, 100)};
    host.editInput = test.input;
    host.editBlock = test.block;
    EXPECT_EQ(HTHalfToneBand(job.world.get(), 2, host.Client()), -1400) << test.what;
    EXPECT_TRUE(host.delivered.empty()) << test.what;
    EXPECT_TRUE(LocksBalanced(100)) << test.what;
    for (int row = 0; row < 4; ++row)
      EXPECT_FALSE(httest::IsLocked(job.world->tables.dyeRows[row])) << test.what;
  }
}

TEST_F(BandRoad, ThreePlanesWithDifferentStepsAreRefused) {
  BandHost host;
  MatrixJob job(host, httest::FourDyes(300, 300, 300, 300), 10, 0, 16);
  ASSERT_EQ(job.configured, 0);
  host.planeRows = {std::vector<BYTE>(64, 10), std::vector<BYTE>(64, 20), std::vector<BYTE>(64, 30)};
  host.editInput = [](PlaneDescriptor* rows) { rows[2].step = 2; };
  EXPECT_EQ(HTHalfToneBand(job.world.get(), 1, host.Client()), -1400);
  host.editInput = [](PlaneDescriptor* rows) { rows[1].width = 8; };
  EXPECT_EQ(HTHalfToneBand(job.world.get(), 1, host.Client()), -1400);
  host.editInput = nullptr;
  EXPECT_EQ(HTHalfToneBand(job.world.get(), 1, host.Client()), 0);
  EXPECT_TRUE(LocksBalanced(100));
}

TEST_F(BandRoad, FailingCallbackEndsTheBandAfterTheUnlock) {
  BandHost host;
  MatrixJob job(host, httest::FourDyes(300, 300, 300, 300), 10, 1, 16);
  ASSERT_EQ(job.configured, 0);
  host.rows = {Rgb32Row(16, 1, 2, 3)};
  host.failBlockAt = 1;
  EXPECT_EQ(HTHalfToneBand(job.world.get(), 3, host.Client()), -7);
  EXPECT_EQ(host.calls, "ioqdio");
  EXPECT_TRUE(LocksBalanced(100));
}

TEST_F(BandRoad, FetchLimitsAndZeroFetches) {
  BandHost host;
  MatrixJob job(host, httest::FourDyes(300, 300, 300, 300), 10, 3, 16);
  ASSERT_EQ(job.configured, 0);
  host.rows = {std::vector<BYTE>(16, 1)};
  EXPECT_EQ(HTHalfToneBand(job.world.get(), 65535, host.Client()), -1400);
  EXPECT_EQ(HTHalfToneBand(job.world.get(), -1, host.Client()), -1400);
  EXPECT_EQ(host.calls, "");
  EXPECT_EQ(HTHalfToneBand(job.world.get(), 0, host.Client()), 0);
  EXPECT_EQ(host.calls, std::string(256, 'p'));  // the palette cache, no fetch
  EXPECT_EQ(+job.world->paletteValid, 2u);
}

struct RefusedCase {
  const char* what;
  std::vector<DyeDescriptor> dyes;
  DWORD product;
  WORD inputResolution;
};

TEST_F(BandRoad, ConfigurationsTheRoadCannotServeAreRefused) {
  using httest::Dye;
  const RefusedCase cases[] = {
      {"horizontal factor 3", httest::FourDyes(600, 600, 600, 600), 10, 200},
      {"black four times the colour's height", httest::FourDyes(1200, 1200, 300, 300), 10, 300},
      {"magenta taller than cyan",
       {Dye(0, 2, 600, 600), Dye(2, 2, 600, 300), Dye(4, 2, 600, 600), Dye(6, 2, 600, 300)},
       6,
       300},
      {"non-square multi-level under the matrix",
       {Dye(0, 2, 600, 300), Dye(2, 4, 600, 300), Dye(4, 4, 600, 300), Dye(6, 4, 600, 300)},
       6,
       300},
      {"six levels under the matrix",
       {Dye(0, 2, 300, 300), Dye(2, 6, 300, 300), Dye(4, 6, 300, 300), Dye(6, 6, 300, 300)},
       6,
       300},
  };
  for (const RefusedCase& test : cases) {
    BandHost host;
    MatrixJob job(host, test.dyes, test.product, 1, 64, test.inputResolution);
    EXPECT_EQ(job.configured, -1400) << test.what;
  }
  BandHost host;
  MatrixJob job(host, {Dye(0, 2, 300, 300), Dye(2, 4, 300, 300), Dye(4, 4, 300, 300), Dye(6, 4, 300, 300)}, 6,
                1, 64);
  EXPECT_EQ(job.configured, 0) << "square four levels";
}

}  // namespace
