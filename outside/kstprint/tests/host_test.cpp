// The driver's side of the callbacks, first against a scripted engine that checks what the real
// one relies on (cleared planes, the previous fetch's rows, one block per output row), then the
// real engine loaded from beside the program on a fresh machine.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>

#include "host.h"
#include "print.h"
#include "test_machine.h"

namespace kstprint {
namespace {

// --- A scripted engine -------------------------------------------------------------------------

struct Script {
  // Filled by FakeSetHTCB with the host's callbacks; FakeBand calls back into the host through
  // them to fetch rows and get, unlock and hand back output blocks.
  HTCB callbacks{};
  // The configuration the host set, copied by FakeSetConfiguration; FakeBand takes its resolutions
  // from it to know how many output rows follow each input row and how far apart input pixels
  // land.
  HalftoneConfig config{};
  // Backing bytes for the fake world and memory object: FakeInitWorld hands out addresses at byte
  // 0 and byte 1, and none of the fake calls reads through them.
  unsigned char world[2551] = {};
  // What FakeSetConfiguration answers; a negative status here is how the refusal cases make the
  // host fail in Start.
  long config_status = 0;
  // FakeBand adds this to the fetch count it was given, so a nonzero value fetches a row past the
  // band; the breach case expects HTHalfToneBand to answer -9001 then.
  long extra_fetches = 0;      // fetches beyond what the host asked for
  // When set, FakeBand delivers a copy of the block at another address instead of the pointer
  // GetOutputBlock gave; the breach case expects -9002.
  bool foreign_block = false;  // deliver a block the host did not hand out
  // One message per failed check inside FakeBand; a test that expects the host to keep the
  // engine's rules compares this with an empty list.
  std::vector<std::string> faults;
  // Counts deliveries, so it equals the number of output rows FakeBand produced.
  unsigned outputs = 0;
};
// Global because the fake calls are plain function pointers with no context of their own; every
// test resets it with Script{} before building a job.
Script script;

// Returns 0 and hands out addresses inside script.world for both the memory object and the world.
long FakeInitWorld(CSMemObject** object, HalftoneWorld** world, HTClient) {
  *object = reinterpret_cast<CSMemObject*>(script.world + 1);
  *world = reinterpret_cast<HalftoneWorld*>(script.world);
  return 0;
}
// Keeps the callback table so that FakeBand, called later, can reach the host.
long FakeSetHTCB(HalftoneWorld*, const HTCB* callbacks, HTClient) {
  script.callbacks = *callbacks;
  return 0;
}
// Asks for a single byte of memory and succeeds.
long FakeMemoryReq(unsigned long* bytes, HalftoneConfig*, HTClient) {
  *bytes = 1;
  return 0;
}
// Records the configuration before answering, so a test can check what the host asked for even
// when the answer is a refusal.
long FakeSetConfiguration(HalftoneWorld*, HalftoneConfig* config, HTClient) {
  script.config = *config;
  return script.config_status;
}
// One body serves StartJob, StartPage, EndPage and EndJob; each always answers 0.
long FakeWorldCall(HalftoneWorld*, HTClient) {
  return 0;
}
// Accepts every skip of white rows without looking at the count.
long FakeSkip(HalftoneWorld*, long, HTClient) {
  return 0;
}
// Always succeeds.
long FakeDeinit(CSMemObject**, HTClient) {
  return 0;
}

// Marks a black dot for every input pixel whose red is below half, on both black rows of the
// output row; checks the rows and planes the host hands over as the engine would rely on them.
long FakeBand(HalftoneWorld*, long fetches, HTClient client) {
  // Every negative status from a callback is returned at once as the band's own answer, which is
  // how the host's breach statuses reach HTHalfToneBand's result.
  const HTCB& cb = script.callbacks;
  // The last fetch's planes and a byte copy of its first plane; at the next fetch the copy is
  // compared with those bytes to prove the host left the previous row untouched.
  PlaneDescriptor previous[3] = {};
  std::vector<uint8_t> previous_copy;
  // With the defaults, 300 dpi colour rows over 300 dpi input gives 1 output row per fetch, and
  // 600 dpi black over 300 gives kx = 2 black columns per input pixel.
  const unsigned rows = script.config.dyes[1].yResolution / script.config.yInputResolution;
  const unsigned kx = script.config.dyes[0].xResolution / script.config.xInputResolution;
  for (long fetch = 0; fetch < fetches + script.extra_fetches; ++fetch) {
    PlaneDescriptor input[3] = {};
    // Fetches one input row; its three planes are the ones the dark test below reads.
    if (const long status = cb.GetChunkyRows(input, client); status < 0) return status;
    // Skipped on the first fetch, when there is no previous row yet.
    if (previous[0].data != nullptr &&
        std::memcmp(previous[0].data, previous_copy.data(), previous_copy.size()) != 0)
      script.faults.push_back("the previous fetch's row changed");
    // Keeps the first plane's first width bytes as they are now, for the check at the next fetch.
    previous_copy.assign(input[0].data, input[0].data + input[0].width);
    std::copy(input, input + 3, previous);
    // One block per output row: GetOutputBlock, then QueryUnlock, then DeliverPlanes, the order
    // the trace test expects.
    for (unsigned r = 0; r < rows; ++r) {
      OutputBlock* block = nullptr;
      if (const long status = cb.GetOutputBlock(&block, client); status < 0) return status;
      // Every byte of every plane must be zero on handover; one message is added per nonzero byte.
      for (unsigned p = 0; p < block->planeCount; ++p)
        for (unsigned b = 0; b < block->planes[p].width; ++b)
          if (block->planes[p].data[b] != 0) script.faults.push_back("a plane was not handed over cleared");
      // A red byte below 128 sets one bit in both planes 0 and 1; for x = 8 and kx = 2 that is bit
      // 16, so byte 2 gets 0x80.
      for (unsigned x = 0; x < input[0].width; ++x)
        if (input[0].data[x * input[0].step] < 128)
          for (unsigned plane = 0; plane < 2; ++plane)
            block->planes[plane].data[x * kx / 8] |= static_cast<uint8_t>(0x80 >> (x * kx % 8));
      // Asked before every delivery; its answer is not used.
      cb.QueryUnlock(client);
      // A copy with the same planes at another address, sent only when foreign_block is set.
      OutputBlock other = *block;
      ++script.outputs;
      if (const long status = cb.DeliverPlanes(script.foreign_block ? &other : block, client); status < 0)
        return status;
    }
  }
  // Reached only when every fetch and every delivery succeeded.
  return 0;
}

// The function table the host calls; tests build PrintJob on it in place of the loaded engine.
EngineCalls FakeEngine() {
  EngineCalls calls;
  calls.InitWorld = FakeInitWorld;
  calls.SetHTCB = FakeSetHTCB;
  calls.MemoryReq = FakeMemoryReq;
  calls.SetConfiguration = FakeSetConfiguration;
  calls.StartJob = FakeWorldCall;
  calls.StartPage = FakeWorldCall;
  calls.HalfToneBand = FakeBand;
  calls.SkipWhiteSpace = FakeSkip;
  calls.EndPage = FakeWorldCall;
  calls.EndJob = FakeWorldCall;
  calls.DeinitWorld = FakeDeinit;
  return calls;
}

// A picture of one colour, rows packed tightly at three bytes per pixel.
Image Solid(unsigned width, unsigned height, uint8_t r, uint8_t g, uint8_t b) {
  Image image;
  image.width = width;
  image.height = height;
  for (size_t i = 0; i < size_t{width} * height; ++i) image.rgb.insert(image.rgb.end(), {r, g, b});
  return image;
}

// Options completed as the program completes them; a failure is recorded in the test while the
// options are still returned.
PrintOptions Defaults() {
  PrintOptions options;
  std::string error;
  EXPECT_TRUE(CompleteOptions(options, error)) << error;
  return options;
}

// Traces a small page through the scripted engine and checks where its dots land in the dye
// planes, the demand per dye and the order of calls.
TEST(KstprintHost, DeliveredPlanesLandOnTheDyesRows) {
  script = Script{};
  PrintOptions options = Defaults();  // product 7: black 600 x 600, colours 300 x 300, input 300
  // Eight rows make bands of rows 0 to 2, 3 to 5 and 6 to 7; the first is all paper and skipped,
  // so HTHalfToneBand runs twice.
  options.band_height = 3;
  Image picture = Solid(20, 8, 255, 255, 255);
  // A dark pixel in rows 4 to 7 (rows 0 to 2 are paper: a skipped band).
  for (unsigned y = 4; y < 8; ++y) picture.Row(y)[3 * (y + 5)] = 0;
  std::vector<std::string> trace;
  const EngineCalls engine = FakeEngine();
  PrintJob job(engine, options, &trace);
  std::string error;
  // The width given to Start becomes the configuration's maxInputWidth checked below.
  ASSERT_EQ(job.Start(picture.width, error), 0) << error;
  EXPECT_EQ(script.config.dyeCount, 4);
  EXPECT_EQ(script.config.maxInputWidth, 20);
  EXPECT_EQ(script.config.product, 7u);
  PageResult page;
  ASSERT_EQ(job.PrintPage(picture, page, error), 0) << error;
  EXPECT_EQ(script.faults, std::vector<std::string>{});
  // The two printed bands fetch rows 3 to 5 and 6 to 7, and one output row follows each fetch.
  EXPECT_EQ(script.outputs, 5u) << "rows 3 to 7, one output row each";
  ASSERT_EQ(page.dyes.size(), 4u);
  const DyePage& black = page.dyes[0];
  EXPECT_EQ(black.width, 40u);
  EXPECT_EQ(black.height, 16u);
  for (unsigned y = 0; y < 16; ++y)
    for (unsigned x = 0; x < 40; ++x)
      EXPECT_EQ(black.Level(x, y), y >= 8 && x == 2 * (y / 2 + 5) ? 1u : 0u) << x << "," << y;
  EXPECT_EQ(black.DotsPlaced(), 8u);
  EXPECT_EQ(page.dyes[1].DotsPlaced(), 0u);
  // The dark pixels are red 0 with full green and blue, so only cyan is asked for: 4 fully cyan
  // pixels of 20 x 8 = 160 give 4/160.
  EXPECT_NEAR(page.demand_c, 4.0 / 160, 1e-9);
  EXPECT_EQ(page.demand_k, 0.0);
  const std::vector<std::string> expected = {
      "HTInitWorld -> 0", "HTSetHTCB -> 0",   "HTMemoryReq -> 0",      "HTSetConfiguration -> 0",
      "HTStartJob -> 0",  "HTStartPage -> 0", "HTSkipWhiteSpace -> 0", "GetChunkyRows",
      "GetOutputBlock",   "QueryUnlock",      "DeliverPlanes"};
  // Only the start of the trace is fixed; the calls after the first delivery are checked by their
  // last entry and by the count of bands.
  ASSERT_GE(trace.size(), expected.size());
  EXPECT_EQ(std::vector<std::string>(trace.begin(), trace.begin() + expected.size()), expected);
  EXPECT_EQ(trace.back(), "HTEndPage -> 0");
  EXPECT_EQ(std::count(trace.begin(), trace.end(), "HTHalfToneBand -> 0"), 2);
  // Finish closes the job and the world, so the trace now ends with HTDeinitWorld.
  EXPECT_EQ(job.Finish(error), 0);
  EXPECT_EQ(trace.back(), "HTDeinitWorld -> 0");
}

// Each case makes the engine refuse or breach a rule and checks that the error names the call and
// its status, with the status's name where it has one.
TEST(KstprintHost, ProtocolBreachesAndRefusalsAreReportedByName) {
  const EngineCalls engine = FakeEngine();
  const Image picture = Solid(8, 2, 0, 0, 0);
  struct Case {
    long config_status;
    long extra_fetches;
    bool foreign_block;
    std::string message;
  };
  for (const Case& test : {Case{-1400, 0, false, "HTSetConfiguration answered -1400 HT_ErrBadState"},
                           Case{-2907, 0, false, "HTSetConfiguration answered -2907 CSMem_ErrNoMemory"},
                           Case{0, 1, false, "HTHalfToneBand answered -9001"},
                           Case{0, 0, true, "HTHalfToneBand answered -9002"}}) {
    // Reset before each case so faults and counts of one case do not carry into the next.
    script = Script{};
    script.config_status = test.config_status;
    script.extra_fetches = test.extra_fetches;
    script.foreign_block = test.foreign_block;
    PrintJob job(engine, Defaults());
    std::string error;
    PageResult page;
    // The refusals fail in Start, at HTSetConfiguration; the breaches only in PrintPage, inside
    // the band, so PrintPage runs only after a good Start.
    long status = job.Start(picture.width, error);
    if (status == 0) status = job.PrintPage(picture, page, error);
    EXPECT_LT(status, 0) << test.message;
    EXPECT_NE(error.find(test.message), std::string::npos) << error;
  }
}

// --- The real engine ---------------------------------------------------------------------------

class KstprintEngine : public ::testing::Test {
protected:
  // Loads the real engine; every test of this fixture fails at once if it cannot be loaded.
  void SetUp() override { ASSERT_TRUE(engine_.Load(error_)) << error_; }
  // The output folder under the fresh machine's root; only the broken-picture test makes it
  // beforehand.
  std::string Folder() const { return machine_.Root() + "/out"; }
  static std::string Read(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  }
  // Runs the whole program with its streams captured; only the outputs asked for are kept.
  int Run(std::vector<std::string> args, std::string* out = nullptr, std::string* err = nullptr) {
    std::ostringstream o, e;
    const int code = RunPrint(args, o, e);
    if (out != nullptr) *out = o.str();
    if (err != nullptr) *err = e.str();
    return code;
  }
  void CheckInkCoverage(unsigned setting, int quality);
  kst::test::FreshMachine machine_;
  Engine engine_;
  std::string error_;
};

// Forty by six pixels in bands of four make two bands and six input rows, hence two HTHalfToneBand
// calls and six of each callback.
TEST_F(KstprintEngine, TheJobRunsInTheDriversOrder) {
  std::vector<std::string> trace;
  const Image picture = Solid(40, 6, 200, 100, 50);
  PrintOptions options = Defaults();
  options.band_height = 4;
  PrintJob job(engine_.Calls(), options, &trace);
  ASSERT_EQ(job.Start(picture.width, error_), 0) << error_;
  PageResult page;
  ASSERT_EQ(job.PrintPage(picture, page, error_), 0) << error_;
  ASSERT_EQ(job.Finish(error_), 0) << error_;
  std::vector<std::string> calls;
  for (const std::string& event : trace)
    if (event.compare(0, 2, "HT") == 0) calls.push_back(event);
  EXPECT_EQ(calls, (std::vector<std::string>{"HTInitWorld -> 0", "HTSetHTCB -> 0", "HTMemoryReq -> 0",
                                             "HTSetConfiguration -> 0", "HTStartJob -> 0", "HTStartPage -> 0",
                                             "HTHalfToneBand -> 0", "HTHalfToneBand -> 0", "HTEndPage -> 0",
                                             "HTEndJob -> 0", "HTDeinitWorld -> 0"}));
  // One fetch per input row; one block, unlock question and delivery per output row.
  for (const char* callback : {"GetChunkyRows", "GetOutputBlock", "QueryUnlock", "DeliverPlanes"})
    EXPECT_EQ(std::count(trace.begin(), trace.end(), callback), 6) << callback;

  // A palette picture: the engine reads the 256 entries once per page.
  trace.clear();
  // Two pages of the same palette picture: 256 entries per page give 512 palette reads, and six
  // rows per page give 12 row fetches.
  options.format = InputFormat::Index8;
  PrintJob palette_job(engine_.Calls(), options, &trace);
  ASSERT_EQ(palette_job.Start(picture.width, error_), 0) << error_;
  for (int pages = 0; pages < 2; ++pages)
    ASSERT_EQ(palette_job.PrintPage(picture, page, error_), 0) << error_;
  EXPECT_EQ(std::count(trace.begin(), trace.end(), "GetPaletteEntry"), 512);
  EXPECT_EQ(std::count(trace.begin(), trace.end(), "GetIndex8Rows"), 12);
}

// Each dye's ink follows the picture in every quality and with the threshold-matrix setting: more
// demand, more dots; a dye the picture does not ask for stays far behind; paper gets no ink at all.
TEST_F(KstprintEngine, InkCoverageTracksThePicturesDemand) {
  struct Mode {
    unsigned setting;
    int quality;
  };
  // The threshold-matrix setting with quality 1, then setting 0 in qualities 0, 1 and 2.
  for (const Mode mode : {Mode{2, 1}, Mode{0, 0}, Mode{0, 1}, Mode{0, 2}}) {
    SCOPED_TRACE("setting " + std::to_string(mode.setting) + ", quality " + std::to_string(mode.quality));
    CheckInkCoverage(mode.setting, mode.quality);
  }
}

// One job prints a white page, then pages lowering one channel step by step, then a gray page.
void KstprintEngine::CheckInkCoverage(unsigned setting, int quality) {
  PrintOptions options = Defaults();
  options.setting = setting;  // 2: "Pattern"
  options.quality = quality;
  PrintJob job(engine_.Calls(), options);
  ASSERT_EQ(job.Start(64, error_), 0) << error_;
  PageResult page;
  ASSERT_EQ(job.PrintPage(Solid(64, 32, 255, 255, 255), page, error_), 0) << error_;
  // A white page must leave every dye, black included, without a single dot.
  for (const DyePage& dye : page.dyes) EXPECT_EQ(dye.DotsPlaced(), 0u) << DyeName(dye.dye.dyeType);
  for (unsigned channel = 0; channel < 3; ++channel) {  // red, green, blue: cyan, magenta, yellow
    const size_t dye = channel + 1;
    double previous = 0;
    // Demand rises as the channel falls, so coverage must rise strictly at each step, starting
    // above zero.
    for (uint8_t value : {192, 128, 64, 0}) {
      uint8_t rgb[3] = {255, 255, 255};
      rgb[channel] = value;
      ASSERT_EQ(job.PrintPage(Solid(64, 32, rgb[0], rgb[1], rgb[2]), page, error_), 0) << error_;
      const double coverage = page.dyes[dye].Coverage();
      EXPECT_GT(coverage, previous) << DyeName(page.dyes[dye].dye.dyeType) << " at " << int(value);
      previous = coverage;
      // Only the colour dyes 1 to 3 are held below half of the asked-for dye; black is left
      // unchecked here.
      for (size_t other = 1; other < 4; ++other) {
        if (other != dye) {
          EXPECT_LT(page.dyes[other].Coverage(), coverage / 2) << int(value);
        }
      }
    }
    EXPECT_GT(previous, 0.6) << "full demand prints nearly solid";
  }
  // A gray picture asks for black.
  ASSERT_EQ(job.PrintPage(Solid(64, 32, 60, 60, 60), page, error_), 0) << error_;
  EXPECT_GT(page.dyes[0].Coverage(), 0.05);
  ASSERT_EQ(job.Finish(error_), 0) << error_;
}

TEST_F(KstprintEngine, RefusedConfigurationsAreReportedWithTheirStatus) {
  std::string out, err;
  // A one-pixel picture of a black pixel; the refusal comes from the configuration, not from the
  // picture.
  const std::string picture = machine_.Root() + "/in.ppm";
  std::ofstream(picture, std::ios::binary) << "P3 1 1 255 0 0 0";
  // "Two PC Kastrel" has no Draft mode on "Glossy".
  EXPECT_EQ(Run({picture, "--product", "7", "--quality", "draft", "--media", "glossy", "--out", Folder()},
                &out, &err),
            1);
  EXPECT_NE(err.find("HTSetConfiguration answered -1400 HT_ErrBadState"), std::string::npos) << err;
  // The refusal says what the engine prints instead: the same media in the nearest quality.
  EXPECT_NE(err.find("prints no \"Draft\" on media 4 \"Glossy\"; the nearest it prints is \"Normal\" on "
                     "\"Glossy\" (--quality normal --media glossy); \"Draft\" it prints on plain"),
            std::string::npos)
      << err;
  // The status and the suggestion share a single error line.
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  // "Old Special" is refused, and so is an input resolution that does not divide the dyes'.
  EXPECT_EQ(Run({picture, "--media", "1", "--out", Folder()}, &out, &err), 1);
  EXPECT_NE(err.find("-1400 HT_ErrBadState"), std::string::npos) << err;
  EXPECT_NE(err.find("the nearest it prints is \"Normal\" on \"Plain\""), std::string::npos) << err;
  // No quality or media gives 200 dpi input a resolution that divides the dyes', so the error is
  // the bare status with no suggestion.
  EXPECT_EQ(Run({picture, "--input-dpi", "200", "--out", Folder()}, &out, &err), 1);
  EXPECT_EQ(err, "kstprint: HTSetConfiguration answered -1400 HT_ErrBadState\n")
      << "no quality or media helps";
  struct stat info;
  // The output folder is never made for a refused job.
  EXPECT_NE(stat(Folder().c_str(), &info), 0) << "nothing is written for a refused job";
  // --help lists what each product prints, as the engine answers.
  ASSERT_EQ(Run({"--help"}, &out, &err), 0) << err;
  for (const char* product : {"  6 \"One PC Kastrel\": best, normal on every media but 1; draft on plain, "
                              "transparency, fennick, quendle\n",
                              "  7 \"Two PC Kastrel\": best, normal on every media but 1; draft on plain\n"})
    EXPECT_NE(out.find(product), std::string::npos) << out;
}

// Every input format prints the same picture twice, and the planes and preview of both runs must
// match byte for byte.
TEST_F(KstprintEngine, APictureIsPrintedToPlanesAndAPreviewTheSameEveryTime) {
  const std::string picture = machine_.Root() + "/in.ppm";
  std::string bytes = "P6 48 16 255\n";
  for (unsigned i = 0; i < 48 * 16; ++i)
    bytes += i % 48 < 24 ? std::string("\x40\xC0\xFF", 3) : "\xFF\xFF\xFF";
  std::ofstream(picture, std::ios::binary) << bytes;
  for (const char* format : {"planes", "rgb32", "index8"}) {
    std::string out, err;
    ASSERT_EQ(Run({picture, "--input-format", format, "--setting", "pattern", "--out", Folder()}, &out, &err),
              0)
        << err;
    // The 28 characters of this prefix are skipped to reach the dot count, which must not start
    // with "0 dots,".
    const size_t cyan = out.find("  C  300x300 dpi, 2 levels: ");
    ASSERT_NE(cyan, std::string::npos) << out;
    EXPECT_NE(out.compare(cyan + 28, 7, "0 dots,"), 0) << out;
    std::vector<std::string> first;
    for (const char* name : {"K", "C", "M", "Y", "preview"}) {
      const std::string path = Folder() + "/page1-" + name + ".png";
      first.push_back(Read(path));
      EXPECT_FALSE(first.back().empty()) << path;
      EXPECT_NE(out.find(path), std::string::npos) << out;
    }
    // The second run's output is not captured, so out still holds the first run's summary for the
    // checks that follow.
    ASSERT_EQ(Run({picture, "--input-format", format, "--setting", "pattern", "--out", Folder()}), 0);
    size_t at = 0;
    for (const char* name : {"K", "C", "M", "Y", "preview"})
      EXPECT_EQ(Read(Folder() + "/page1-" + name + ".png"), first[at++]) << format << " " << name;
    EXPECT_NE(out.find("ink coverage"), std::string::npos) << out;
    // The page's time, the engine's beside kstprint's own stages.
    const size_t time = out.find("  time: engine ");
    ASSERT_NE(time, std::string::npos) << out;
    EXPECT_NE(out.find(" s, kstprint ", time), std::string::npos) << out;
    EXPECT_NE(out.find(" s (reading ", time), std::string::npos) << out;
    EXPECT_NE(out.find(" s, preview ", time), std::string::npos) << out;
  }
}

// A picture wider than the engine's dye rows hold is refused with the width the product takes;
// the widest one it takes prints black to the end instead of answering "0 dots".
TEST_F(KstprintEngine, APictureTooWideForTheDyeRowsIsRefusedWithTheLimit) {
  struct Case {
    int number;
    const char* product;
    unsigned width;
    int exit_code;
    const char* message;  // in the error output, or for a print in the summary
  };
  // Product 7 takes up to 32764 pixels and product 6 up to 65528; the third case prints exactly at
  // product 7's limit.
  const Case cases[] = {
      {1, "7", 33000, 1, "at most 32764 pixels wide"},
      {2, "6", 65529, 1, "at most 65528 pixels wide"},
      {3, "7", 32764, 0, "K  600x600 dpi, 2 levels: "},
  };
  const std::string picture = machine_.Root() + "/wide.ppm";
  for (const Case& test : cases) {
    std::string bytes = "P6 " + std::to_string(test.width) + " 1 255\n";
    // Every byte 0x80, so each pixel is a mid gray that asks for black.
    bytes.append(3u * test.width, '\x80');
    std::ofstream(picture, std::ios::binary) << bytes;
    std::string out, err;
    EXPECT_EQ(Run({picture, "--product", test.product, "--out", Folder()}, &out, &err), test.exit_code)
        << "case " << test.number << ": " << err;
    if (test.exit_code != 0) {
      EXPECT_NE(err.find(test.message), std::string::npos) << "case " << test.number << ": " << err;
      continue;
    }
    const size_t black = out.find(test.message);
    ASSERT_NE(black, std::string::npos) << out;
    // The count after the black line's prefix must not start with "0 dots,".
    EXPECT_NE(out.compare(black + std::strlen(test.message), 7, "0 dots,"), 0) << out;
  }
}

TEST_F(KstprintEngine, ABrokenPictureStopsTheJobBeforeAnythingIsWritten) {
  const std::string good = machine_.Root() + "/good.ppm", bad = machine_.Root() + "/bad.ppm";
  std::ofstream(good, std::ios::binary) << "P3 1 1 255 0 0 0";
  // Declares two pixels but carries only one, so reading stops with a short-pixel error.
  std::ofstream(bad, std::ios::binary) << "P3 2 1 255 0 0 0";
  // Made first so that a file from an earlier run is there to prove nothing is overwritten.
  ASSERT_EQ(mkdir(Folder().c_str(), 0700), 0);
  std::ofstream(Folder() + "/page1-K.png") << "earlier";
  std::string err;
  EXPECT_EQ(Run({good, bad, "--out", Folder()}, nullptr, &err), 1);
  EXPECT_NE(err.find(bad + ": the PPM pixels end early"), std::string::npos) << err;
  // The earlier file is untouched although the good picture came first, so the error stops the job
  // before any page is written.
  EXPECT_EQ(Read(Folder() + "/page1-K.png"), "earlier");
  EXPECT_EQ(Read(bad), "P3 2 1 255 0 0 0");
}

}  // namespace
}  // namespace kstprint
