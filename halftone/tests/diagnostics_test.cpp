// The diagnostics record's four recordings, switched on through resources 995 and 996: the
// configuration printout, the timing file, the input dump and the dye-row image, written into the
// machine's drive C:.
#include <cstring>
#include <filesystem>
#include <map>
#include <string>

#include "band_host.h"
#include "htdiag.h"
#include "test_machine.h"
#include "test_tables.h"

namespace {

using httest::BandHost;
using httest::MatrixJob;
using httest::Rgb32Row;
using kst::test::FreshMachine;

class HTDiagnostics : public httest::SyntheticTables {};

// A job with the threshold matrix, its spool folder C:\work as the current directory.
class DiagnosticsJob : public httest::SyntheticTables {
protected:
  void SetUp() override {
    SyntheticTables::SetUp();
    QVOverrideResource(100, httest::BayerMatrix());
    GetCurrentDirectoryA(sizeof previous_, previous_);
    CreateDirectoryA("C:\\work", nullptr);
    ASSERT_TRUE(SetCurrentDirectoryA("C:\\work"));
  }
  void TearDown() override {
    SetCurrentDirectoryA(previous_);
    SyntheticTables::TearDown();
  }
  void Switch(WORD flags, const std::string& base = "c:\\graindbg");
  std::string Read(const std::string& windows) { return FreshMachine::ReadHostFile(machine_.Host(windows)); }
  bool SpoolFolderEmpty() { return std::filesystem::is_empty(machine_.Host("C:\\work")); }

  FreshMachine machine_;
  char previous_[1024] = {};
};

std::vector<BYTE> BaseName(const std::string& name) {
  std::vector<BYTE> bytes(name.size() + 2, 0);
  bytes[0] = static_cast<BYTE>(name.size() + 1);
  for (size_t at = 0; at < name.size(); ++at) bytes[1 + at] = static_cast<BYTE>(name[at]);
  return bytes;
}

void DiagnosticsJob::Switch(WORD flags, const std::string& base) {
  QVOverrideResource(995, {static_cast<BYTE>(flags), 0});
  QVOverrideResource(996, BaseName(base));
}

// The timing file: both lines, each with its number.
bool IsTimingFile(const std::string& text) {
  size_t at = 0;
  for (const char* label : {"Pixel Gen Elapsed Time: ", "   Dither Elapsed Time: "}) {
    if (text.compare(at, std::strlen(label), label) != 0) return false;
    at += std::strlen(label);
    const size_t digits = at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
    if (at == digits || at >= text.size() || text[at] != '\n') return false;
    ++at;
  }
  return at == text.size();
}

// The saved image: header, channel records, pixel bytes.
struct SavedImage {
  IppHeader header{};
  std::vector<ChannelRecord> channels;
  std::string pixels;
  bool Read(const std::string& file) {
    if (file.size() < sizeof header) return false;
    std::memcpy(&header, file.data(), sizeof header);
    if (header.channelCount < 1 || header.channelCount > 6) return false;
    const size_t records = sizeof header + 20u * static_cast<size_t>(header.channelCount);
    if (file.size() < records) return false;
    channels.resize(static_cast<size_t>(header.channelCount));
    std::memcpy(channels.data(), file.data() + sizeof header, 20u * channels.size());
    pixels = file.substr(records);
    return true;
  }
};

TEST_F(HTDiagnostics, DeliveredSwitchesRecordNothing) {
  kst::test::FreshMachine machine;
  QVOverrideResource(995, {0, 0});
  QVOverrideResource(996, BaseName("C:\\graindbg"));
  {
    httest::ScopedWorld world;
    EXPECT_EQ(+world->diagnostics->configurationPrintOn, 0u);
    ASSERT_EQ(HTStartJob(world.get(), 0), 0);
    ASSERT_EQ(HTEndJob(world.get(), 0), 0);
  }
  EXPECT_EQ(QVResourceUseOf(996).loads, 0u);
  EXPECT_EQ(kst::test::FreshMachine::ReadHostFile(machine.Host("C:\\graindbg.cfg")), "");
}

// A configuration that the validation refuses is still printed.
TEST_F(HTDiagnostics, ConfigurationPrintoutAlsoForARefusedRecord) {
  kst::test::FreshMachine machine;
  QVOverrideResource(995, {2, 0});
  QVOverrideResource(996, BaseName("C:\\graindbg"));
  {
    httest::ScopedWorld world;
    ASSERT_EQ(+world->diagnostics->configurationPrintOn, 1u);
    std::vector<DyeDescriptor> dyes = {httest::Dye(0, 2, 300, 300), httest::Dye(2, 2, 300, 300),
                                       httest::Dye(9, 2, 600, 300)};
    HalftoneConfig config = httest::MakeConfig(dyes, 21, 2, 11);
    config.slider = 9;
    EXPECT_EQ(HTSetConfiguration(world.get(), &config, 0), -1400);
    ASSERT_EQ(HTStartJob(world.get(), 0), 0);
    ASSERT_EQ(HTEndJob(world.get(), 0), 0);
  }
  const std::string text = kst::test::FreshMachine::ReadHostFile(machine.Host("C:\\graindbg.cfg"));
  EXPECT_EQ(text.rfind("Softgrain Configuration: \nBenchkit Version:             A.05.03.000\n", 0), 0u)
      << text;
  for (const char* line :
       {" Input Format:                RGB 32\n", " Number of Dyes:                  3\n",
        "  Dye: 0                      K High\n", "  Dye: 2                     not defined\n",
        "  Horizontal Resolution:        600\n", " Media Type:                  Yarnel Media \n",
        " Product Type:                Lusgard \n", " Print Quality:               Draft \n",
        " Slider Setting:              not defined \n", " GrayscaleFlag:              False \n"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line;
  }
  EXPECT_EQ(text.substr(text.size() - 2), "\n\n");
}

// Every recording on, index-8 input: the four files land on the machine's drive C: and the
// spool file is gone when the job ends.
TEST_F(DiagnosticsJob, AllFourRecordingsWriteIntoTheMachine) {
  Switch(15);
  BandHost host;
  for (DWORD index = 0; index < 256; ++index)
    host.palette[index] = (index << 8) | (0x40u << 16) | (0x80u << 24);
  std::vector<BYTE> row(64);
  for (size_t x = 0; x < row.size(); ++x) row[x] = static_cast<BYTE>(x * 3);
  host.rows = {row};
  {
    MatrixJob job(host, httest::FourDyes(300, 300, 300, 300), 10, 3, 64);
    ASSERT_EQ(job.configured, 0);
    ASSERT_EQ(HTHalfToneBand(job.world.get(), 5, host.Client()), 0);
    EXPECT_FALSE(SpoolFolderEmpty());  // the image's rows live in its spool file
    ASSERT_EQ(HTEndPage(job.world.get(), host.Client()), 0);
    ASSERT_EQ(HTEndJob(job.world.get(), host.Client()), 0);
  }
  EXPECT_TRUE(SpoolFolderEmpty());
  EXPECT_TRUE(IsTimingFile(Read("C:\\graindbg.tmg"))) << Read("C:\\graindbg.tmg");
  EXPECT_EQ(Read("C:\\graindbg.cfg").rfind("Softgrain Configuration: \n", 0), 0u);
  EXPECT_NE(Read("C:\\graindbg.cfg").find(" Input Format:                RGB Index 8\n"), std::string::npos);
  // The input dump: 0x01, the block, the palette part, then every row.
  std::string expected = {1, 2, 0, 3, 3, 44, 1, 44, 1, 64, 0, 0x0A, 0, 0, 0, 0, 0, 0, 0, 0};
  for (int index = 0; index < 256; ++index) {
    const char entry[8] = {
        0,    static_cast<char>(index), static_cast<char>(index), static_cast<char>(index), 0x40,
        0x40, static_cast<char>(0x80),  static_cast<char>(0x80)};
    expected.append(entry, sizeof entry);
  }
  for (int fetch = 0; fetch < 5; ++fetch) expected.append(row.begin(), row.end());
  EXPECT_EQ(Read("C:\\graindbg.inp"), expected);
  SavedImage image;
  ASSERT_TRUE(image.Read(Read("C:\\graindbg.ipp")));
  EXPECT_EQ(+image.header.magic, 0xABCD);
  EXPECT_EQ(+image.header.width, 64);
  EXPECT_EQ(+image.header.height, 5);
  EXPECT_EQ(+image.header.colourType, 4);
  EXPECT_EQ(+image.header.pixelDataOffset, 46 + 80);
  ASSERT_EQ(image.channels.size(), 4u);
  for (LONG channel = 0; channel < 4; ++channel) {
    const ChannelRecord& record = image.channels[static_cast<size_t>(channel)];
    EXPECT_EQ(+record.levels, 256);
    EXPECT_EQ(+record.xResolution, 300);
    EXPECT_EQ(+record.colorant, 4 + channel);
    EXPECT_EQ(+record.strength, 100);
  }
  EXPECT_EQ(image.pixels.size(), 5u * 4u * 64u);
}

// RGB 32 input with white rows first: the input dump starts at the first row with ink, the image
// holds the halftoned rows only, each channel the dye row's values.
TEST_F(DiagnosticsJob, InputDumpAndImageFollowTheRowsWithInk) {
  Switch(4 | 8);
  BandHost host;
  host.rows = {Rgb32Row(64, 255, 255, 255), Rgb32Row(64, 255, 255, 255)};
  for (int row = 0; row < 10; ++row) host.rows.push_back(Rgb32Row(64, 128, 64, 200));
  host.rows.push_back(Rgb32Row(64, 255, 255, 255));
  {
    MatrixJob job(host, httest::FourDyes(300, 300, 300, 300), 10, 1, 64);
    ASSERT_EQ(job.configured, 0);
    ASSERT_EQ(HTHalfToneBand(job.world.get(), 13, host.Client()), 0);
  }
  const std::string input = Read("C:\\graindbg.inp");
  ASSERT_EQ(input.size(), 11u + 11u * 256u);  // ten rows with ink and the white row after them
  EXPECT_EQ(input.substr(11, 256), std::string(host.rows[2].begin(), host.rows[2].end()));
  EXPECT_EQ(input.substr(11 + 10 * 256), std::string(host.rows[0].begin(), host.rows[0].end()));
  SavedImage image;
  ASSERT_TRUE(image.Read(Read("C:\\graindbg.ipp")));
  EXPECT_EQ(+image.header.height, 10);
  ASSERT_EQ(image.pixels.size(), 10u * 4u * 64u);
  // Synthetic tables: K = (r >> 4) x 15, C = (g >> 4) x 15, M = (b >> 4) x 15.
  const BYTE values[3] = {120, 60, 180};
  for (size_t row = 0; row < 10; ++row)
    for (size_t channel = 0; channel < 3; ++channel)
      EXPECT_EQ(image.pixels.substr((row * 4 + channel) * 64, 64),
                std::string(64, static_cast<char>(values[channel])))
          << row << "/" << channel;
  EXPECT_TRUE(SpoolFolderEmpty());
}

// A row of 16,400 pixels of RGB 32 is 65,600 bytes: written whole, not cut to 16 bits.
TEST_F(DiagnosticsJob, InputDumpWritesWholeWideRows) {
  Switch(4);
  BandHost host;
  host.rows = {Rgb32Row(16400, 1, 2, 3)};
  for (size_t x = 0; x < 16400; ++x) host.rows[0][4 * x + 1] = static_cast<BYTE>(x);
  {
    MatrixJob job(host, httest::OneDye(300, 300), 10, 1, 16400);
    ASSERT_EQ(job.configured, 0);
    ASSERT_EQ(HTHalfToneBand(job.world.get(), 1, host.Client()), 0);
  }
  const std::string input = Read("C:\\graindbg.inp");
  ASSERT_EQ(input.size(), 11u + 65600u);
  EXPECT_EQ(input.substr(11), std::string(host.rows[0].begin(), host.rows[0].end()));
}

// Six dyes with the colour at twice black's horizontal resolution: the image is as wide as the
// colour channels, and each channel's copy stays inside its row, also when the rounded dirty span
// reaches past a narrow input row.
TEST_F(DiagnosticsJob, ImageAsWideAsItsWidestChannelAndCopiesBounded) {
  Switch(8);
  BandHost host;
  MatrixJob job(host, httest::SixDyes(300, 300, 600, 300), 12, 1, 64);
  ASSERT_EQ(job.configured, 0);
  host.width = 10;
  host.rows = {Rgb32Row(10, 128, 64, 200), Rgb32Row(10, 128, 64, 200), Rgb32Row(10, 128, 64, 200)};
  ASSERT_EQ(HTHalfToneBand(job.world.get(), 3, host.Client()), 0);
  ASSERT_EQ(HTEndPage(job.world.get(), host.Client()), 0);
  ASSERT_EQ(HTEndJob(job.world.get(), host.Client()), 0);
  SavedImage image;
  ASSERT_TRUE(image.Read(Read("C:\\graindbg.ipp")));
  EXPECT_EQ(+image.header.width, 20);
  EXPECT_EQ(+image.header.colourType, 0);
  ASSERT_EQ(image.channels.size(), 6u);
  EXPECT_EQ(+image.channels[2].strength, 50);
  EXPECT_EQ(+image.channels[2].colorant, 5);
  // Black: 10 pixels in 12 bytes; colour: 20 pixels in 20 bytes.
  EXPECT_EQ(+image.header.height, 3);
  ASSERT_EQ(image.pixels.size(), 3u * (12u + 5u * 20u));
  for (size_t row = 0; row < 3; ++row) {
    const std::string black = image.pixels.substr(row * 112, 12);
    EXPECT_EQ(black.substr(10), std::string(2, '\0')) << row;  // past the row: nothing copied
  }
}

// Each channel holds the dye its label names, found by type, whatever order the host's dye array
// has: labels K, C, light C, M, light M, Y (six dyes) or K, C, M, Y (four).
TEST_F(DiagnosticsJob, ImageChannelsHoldTheDyesTheirLabelsName) {
  using httest::Dye;
  struct Case {
    int number;
    std::vector<DyeDescriptor> dyes;
    DWORD product;
    std::vector<DWORD> labels;  // the dye type each channel is labelled with
    BYTE yellow;                // the id byte of the colour table: 242 for product 12, 210 for 10
  };
  const std::vector<DWORD> six = {0, 2, 3, 4, 5, 6}, four = {0, 2, 4, 6};
  // Synthetic tables: K = (r >> 4) x 15, C and light C = (g >> 4) x 15, M and light M = (b >> 4) x 15,
  // Y = the colour table's id byte.
  std::map<DWORD, BYTE> by_type = {{0, 120}, {2, 60}, {3, 60}, {4, 180}, {5, 180}};
  const Case cases[] = {
      {1, httest::SixDyes(300, 300, 300, 300), 12, six, 242},
      // The order hosts give: K, C, M, Y, then the light dyes.
      {2,
       {Dye(0, 2, 300, 300), Dye(2, 2, 300, 300), Dye(4, 2, 300, 300), Dye(6, 2, 300, 300),
        Dye(3, 2, 300, 300), Dye(5, 2, 300, 300)},
       12,
       six,
       242},
      {3,
       {Dye(5, 2, 300, 300), Dye(6, 2, 300, 300), Dye(3, 2, 300, 300), Dye(0, 2, 300, 300),
        Dye(4, 2, 300, 300), Dye(2, 2, 300, 300)},
       12,
       six,
       242},
      {4,
       {Dye(6, 2, 300, 300), Dye(4, 2, 300, 300), Dye(0, 2, 300, 300), Dye(2, 2, 300, 300)},
       10,
       four,
       210},
  };
  for (const Case& test : cases) {
    Switch(8);
    BandHost host;
    {
      MatrixJob job(host, test.dyes, test.product, 1, 16);
      ASSERT_EQ(job.configured, 0) << "case " << test.number;
      by_type[6] = test.yellow;
      host.rows = {Rgb32Row(16, 128, 64, 200)};
      ASSERT_EQ(HTHalfToneBand(job.world.get(), 1, host.Client()), 0) << "case " << test.number;
      ASSERT_EQ(HTEndPage(job.world.get(), host.Client()), 0);
      ASSERT_EQ(HTEndJob(job.world.get(), host.Client()), 0);
      SavedImage image;
      ASSERT_TRUE(image.Read(Read("C:\\graindbg.ipp"))) << "case " << test.number;
      ASSERT_EQ(image.channels.size(), test.labels.size()) << "case " << test.number;
      for (size_t channel = 0; channel < test.labels.size(); ++channel)
        EXPECT_EQ(image.pixels.substr(channel * 16, 16),
                  std::string(16, static_cast<char>(by_type[test.labels[channel]])))
            << "case " << test.number << ", channel " << channel;
    }
  }
}

// A bogus dye count prints at most the dyes the record can hold and reads no further.
TEST_F(DiagnosticsJob, BogusDyeCountPrintsNoMoreDyesThanTheRecordHolds) {
  Switch(2);
  std::vector<DyeDescriptor> dyes = httest::SixDyes(300, 300, 300, 300);
  HalftoneConfig config = httest::MakeConfig(dyes, 12, 1, 0);
  config.dyeCount = 300;
  {
    httest::ScopedWorld world;
    EXPECT_EQ(HTSetConfiguration(world.get(), &config, 0), -1400);
  }
  const std::string text = Read("C:\\graindbg.cfg");
  EXPECT_NE(text.find(" Number of Dyes:                300\n"), std::string::npos) << text;
  size_t dye_lines = 0;
  for (size_t at = text.find("  Dye: "); at != std::string::npos; at = text.find("  Dye: ", at + 1))
    ++dye_lines;
  EXPECT_EQ(dye_lines, 6u);
}

// Resource 996 is read within its size: a name without its 0 byte ends at the resource's end; a
// resource without a name leaves every recording off.
TEST_F(DiagnosticsJob, BaseNameReadWithinTheResource) {
  QVOverrideResource(995, {2, 0});
  QVOverrideResource(996, {200, 'C', ':', '\\', 'c', 'u', 't'});
  {
    httest::ScopedWorld world;
    EXPECT_EQ(+world->diagnostics->configurationPrintOn, 1u);
  }
  EXPECT_TRUE(std::filesystem::exists(machine_.Host("C:\\cut.cfg")));
  for (const std::vector<BYTE>& bytes : {std::vector<BYTE>{1}, std::vector<BYTE>{1, 0}}) {
    QVOverrideResource(996, bytes);
    httest::ScopedWorld world;
    EXPECT_EQ(+world->diagnostics->configurationPrintOn, 0u);
  }
  QVRemoveResource(996);
  httest::ScopedWorld world;
  EXPECT_EQ(+world->diagnostics->configurationPrintOn, 0u);
}

// HTDeinitWorld on a job that was not ended closes the recordings, saves the image and removes
// its spool file.
TEST_F(DiagnosticsJob, DeinitWithoutEndJobClosesTheRecordings) {
  Switch(1 | 8);
  BandHost host;
  host.rows = {Rgb32Row(64, 128, 64, 200)};
  host.dyes = httest::FourDyes(300, 300, 300, 300);
  host.width = 64;
  CSMemObject* object = nullptr;
  HalftoneWorld* world = nullptr;
  ASSERT_EQ(HTInitWorld(&object, &world, 0), 0);
  HalftoneConfig config = httest::MakeConfig(host.dyes, 10, 1, 0);
  config.setting = 2;
  config.maxInputWidth = 64;
  HTCB callbacks = host.Callbacks();
  ASSERT_EQ(HTSetHTCB(world, &callbacks, host.Client()), 0);
  ASSERT_EQ(HTSetConfiguration(world, &config, host.Client()), 0);
  ASSERT_EQ(HTStartJob(world, host.Client()), 0);
  ASSERT_EQ(HTStartPage(world, host.Client()), 0);
  ASSERT_EQ(HTHalfToneBand(world, 4, host.Client()), 0);
  EXPECT_FALSE(SpoolFolderEmpty());
  ASSERT_EQ(HTDeinitWorld(&object, 0), 0);
  EXPECT_TRUE(SpoolFolderEmpty());
  EXPECT_EQ(Read("C:\\graindbg.tmg").rfind("Pixel Gen Elapsed Time: ", 0), 0u);
  SavedImage image;
  ASSERT_TRUE(image.Read(Read("C:\\graindbg.ipp")));
  EXPECT_EQ(+image.header.height, 4);
}

}  // namespace
