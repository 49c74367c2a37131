// The deliverable with its generated tables: every accepted product, quality and media combination
// configures and runs a band, and a matrix-mode image gives each dye more ink where it asks more.
#include "band_host.h"
#include "engine_exports.h"
#include "test_machine.h"

namespace {

using httest::BandHost;
using httest::Rgb32Row;

class RealTables : public ::testing::Test {
protected:
  void SetUp() override {
    module_ = LoadLibraryA("KSTIMG02.DLL");
    ASSERT_NE(module_, nullptr) << "error " << GetLastError();
    ASSERT_TRUE(engine_.Bind(module_));
  }
  void TearDown() override {
    if (module_ != nullptr) FreeLibrary(module_);
  }

  // Configures a fresh world for host (in) and runs fetches through one page; the configuration's
  // result, and the band's into *band_result.
  long Job(BandHost& host, HalftoneConfig& config, long fetches, long* band_result) {
    CSMemObject* object = nullptr;
    HalftoneWorld* world = nullptr;
    EXPECT_EQ(engine_.initWorld(&object, &world, 0), 0);
    HTCB callbacks = host.Callbacks();
    engine_.setCallbacks(world, &callbacks, host.Client());
    const long configured = engine_.configure(world, &config, host.Client());
    if (configured == 0) {
      EXPECT_EQ(engine_.startJob(world, host.Client()), 0);
      EXPECT_EQ(engine_.startPage(world, host.Client()), 0);
      *band_result = engine_.band(world, fetches, host.Client());
      engine_.endPage(world, host.Client());
      engine_.endJob(world, host.Client());
    }
    engine_.deinitWorld(&object, host.Client());
    return configured;
  }

  kst::test::FreshMachine machine_;
  HMODULE module_ = nullptr;
  httest::EngineExports engine_;
};

size_t Dots(const std::vector<BYTE>& plane) {
  size_t dots = 0;
  for (BYTE byte : plane) dots += static_cast<size_t>(__builtin_popcount(byte));
  return dots;
}

TEST_F(RealTables, EveryAcceptedCombinationConfiguresAndRunsABand) {
  int accepted = 0;
  for (DWORD product : {6u, 7u, 10u, 12u}) {
    for (LONG quality = 0; quality < 3; ++quality) {
      for (DWORD media = 0; media < 17; ++media) {
        BandHost host;
        host.dyes =
            product == 12 ? httest::SixDyes(300, 300, 300, 300) : httest::FourDyes(300, 300, 300, 300);
        host.width = 32;
        host.rows = {Rgb32Row(32, 40, 120, 200)};
        HalftoneConfig config = httest::MakeConfig(host.dyes, product, quality, media);
        config.maxInputWidth = 32;
        long band = 1;
        const long configured = Job(host, config, 2, &band);
        if (configured != 0) continue;
        ++accepted;
        EXPECT_EQ(band, 0) << product << " " << quality << " " << media;
        EXPECT_EQ(host.delivered.size(), 2u) << product << " " << quality << " " << media;
      }
    }
  }
  EXPECT_GT(accepted, 40);
}

TEST_F(RealTables, MatrixCoverageRisesWithDemand) {
  BandHost host;
  host.dyes = httest::FourDyes(300, 300, 300, 300);
  host.width = 64;
  const BYTE demands[] = {255, 192, 128, 64, 0};  // channel values: less light, more ink
  for (BYTE value : demands) {
    for (int row = 0; row < 8; ++row) host.rows.push_back(Rgb32Row(64, value, value, value));
  }
  HalftoneConfig config = httest::MakeConfig(host.dyes, 10, 1, 0);
  config.setting = 2;  // Pattern
  config.maxInputWidth = 64;
  long band = 1;
  ASSERT_EQ(Job(host, config, 40, &band), 0);
  ASSERT_EQ(band, 0);
  ASSERT_EQ(host.delivered.size(), 40u);
  // Black and the ink as a whole rise with demand. The colour dyes may give way as black takes
  // over near the solid, so the ink limit holds.
  size_t previousBlack = 0, previousTotal = 0;
  for (size_t step = 0; step < 5; ++step) {
    size_t black = 0, total = 0;
    for (size_t row = 8 * step; row < 8 * step + 8; ++row) {
      black += Dots(host.delivered[row][0]);
      for (size_t dye = 0; dye < 4; ++dye) total += Dots(host.delivered[row][dye]);
    }
    if (step == 0) {
      EXPECT_EQ(total, 0u) << "white";
    } else {
      EXPECT_GE(black, previousBlack) << "black, step " << step;
      EXPECT_GT(total, previousTotal) << "all dyes, step " << step;
    }
    previousBlack = black;
    previousTotal = total;
  }
  // Black (or the colours) reach real ink at full demand.
  size_t full = 0;
  for (size_t row = 32; row < 40; ++row)
    for (size_t dye = 0; dye < 4; ++dye) full += Dots(host.delivered[row][dye]);
  EXPECT_GT(full, 8u * 64u / 2);
}

}  // namespace
