// The IPP raster image: layout, saving in memory and spooled, band paging, the spool file's name and
// its exclusive creation, copying, and images on several threads at once.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "htipp.h"
#include "test_machine.h"

namespace {

using kst::test::FreshMachine;

// Moves the process into a folder of the machine for the test's life.
class CurrentFolder {
public:
  explicit CurrentFolder(const std::string& windows_folder) {
    GetCurrentDirectoryA(sizeof previous_, previous_);
    CreateDirectoryA(windows_folder.c_str(), nullptr);
    EXPECT_TRUE(SetCurrentDirectoryA(windows_folder.c_str())) << windows_folder;
  }
  ~CurrentFolder() { SetCurrentDirectoryA(previous_); }

private:
  char previous_[MAX_PATH * 4] = {};
};

ChannelRecord Channel(LONG x, LONG y, LONG colorant = 4, LONG levels = 256, LONG strength = 100) {
  return {levels, x, y, colorant, strength};
}

std::string Bytes(const IppHeader& header) {
  return std::string(reinterpret_cast<const char*>(&header), sizeof header);
}

bool Exists(const std::string& host) {
  return std::filesystem::exists(std::filesystem::symlink_status(host));
}

// Fills row group y of every channel with a pattern of y and the channel.
void FillRow(IppObject* image, LONG y) {
  for (LONG channel = 0; channel < IppChannelCount(image); ++channel) {
    BYTE* row = IppRowPointer(image, y, channel, 0, 0);
    ASSERT_NE(row, nullptr) << y << "/" << channel;
    for (LONG at = 0; at < IppChannelRowBytes(image, channel); ++at)
      row[at] = static_cast<BYTE>(y * 16 + channel * 4 + at);
  }
}

void ExpectRow(IppObject* image, LONG y) {
  for (LONG channel = 0; channel < IppChannelCount(image); ++channel) {
    const BYTE* row = IppRowPointer(image, y, channel, 0, 0);
    ASSERT_NE(row, nullptr);
    for (LONG at = 0; at < IppChannelRowBytes(image, channel); ++at)
      ASSERT_EQ(row[at], static_cast<BYTE>(y * 16 + channel * 4 + at)) << y << "/" << channel << "/" << at;
  }
}

// The expected file of an image whose rows were filled by FillRow (one sub-row per channel).
std::string ExpectedFile(LONG width, LONG height, LONG colour_type,
                         const std::vector<ChannelRecord>& channels, LONG row_groups,
                         const std::vector<LONG>& row_bytes) {
  IppHeader header{};
  header.magic = 0xABCD;
  header.width = width;
  header.height = height;
  header.colourType = colour_type;
  header.channelCount = static_cast<LONG>(channels.size());
  header.headerSize = 46;
  header.organisation = 2;
  header.pixelDataOffset = 46 + 20 * header.channelCount;
  std::string file = Bytes(header);
  for (const ChannelRecord& record : channels)
    file.append(reinterpret_cast<const char*>(&record), sizeof record);
  for (LONG y = 0; y < row_groups; ++y)
    for (size_t channel = 0; channel < channels.size(); ++channel)
      for (LONG at = 0; at < row_bytes[channel]; ++at)
        file.push_back(static_cast<char>(y * 16 + static_cast<LONG>(channel) * 4 + at));
  return file;
}

TEST(IppLayout, RowBytesStrideAndSubRows) {
  struct Case {
    int number;
    LONG width;
    std::vector<ChannelRecord> channels;
    std::vector<LONG> rowBytes;
    LONG stride;
    LONG rowGroups;  // of a height of 12
  };
  const Case cases[] = {
      // Three 8-bit channels of width 1001 at equal resolutions: 1004 bytes each.
      {1,
       1001,
       {Channel(300, 300), Channel(300, 300, 5), Channel(300, 300, 6)},
       {1004, 1004, 1004},
       3012,
       12},
      // Half the horizontal resolution of the widest: ceil(width / 2) pixels.
      {2, 1001, {Channel(600, 300), Channel(300, 300, 5)}, {1004, 504}, 1508, 12},
      // Twice the vertical resolution of the coarsest: 2 sub-rows, half as many row groups.
      {3, 10, {Channel(300, 600), Channel(300, 300, 5)}, {12, 12}, 36, 6},
      // Two levels take one bit a sample.
      {4, 100, {Channel(300, 300, 4, 2)}, {16}, 16, 12},
  };
  for (const Case& test : cases) {
    IppImage image(test.width, 12, 2, 0, static_cast<LONG>(test.channels.size()), test.channels.data(), 0);
    ASSERT_NE(image.Image(), nullptr) << test.number;
    EXPECT_EQ(IppRowGroups(image.Image()), test.rowGroups) << test.number;
    EXPECT_EQ(IppWidth(image.Image()), test.width) << test.number;
    for (size_t channel = 0; channel < test.channels.size(); ++channel) {
      const LONG c = static_cast<LONG>(channel);
      EXPECT_EQ(IppChannelRowBytes(image.Image(), c), test.rowBytes[channel]) << test.number;
      EXPECT_EQ(IppChannelColorant(image.Image(), c), test.channels[channel].colorant) << test.number;
    }
    // Row groups lie stride bytes apart in the band.
    EXPECT_EQ(IppRowPointer(image.Image(), 1, 0, 0, 0) - IppRowPointer(image.Image(), 0, 0, 0, 0),
              test.stride)
        << test.number;
    EXPECT_EQ(IppRowPointer(image.Image(), test.rowGroups, 0, 0, 0), nullptr) << test.number;
  }
  // The colour type forces the channel count.
  const ChannelRecord four[] = {Channel(300, 300), Channel(300, 300, 5), Channel(300, 300, 6),
                                Channel(300, 300, 7)};
  IppImage black(8, 1, 2, 1, 4, four, 1);
  EXPECT_EQ(IppChannelCount(black.Image()), 1);
  IppImage kcmy(8, 1, 2, 4, 1, four, 1);
  EXPECT_EQ(IppChannelCount(kcmy.Image()), 4);
  // Records that give no layout are refused.
  const ChannelRecord none[] = {Channel(0, 300)};
  EXPECT_EQ(IppCreate(8, 1, 2, 0, 1, none, 1), nullptr);
  EXPECT_EQ(IppCreate(0, 1, 2, 0, 1, four, 1), nullptr);
  EXPECT_EQ(IppCreate(8, 1, 3, 0, 1, four, 1), nullptr);
  EXPECT_EQ(IppCreate(0x7FFFFFFF, 1, 2, 0, 1, four, 1), nullptr);
}

TEST(IppSave, ImageHeldInMemory) {
  FreshMachine machine;
  CurrentFolder folder("C:\\work");
  const std::vector<ChannelRecord> channels = {Channel(600, 300), Channel(300, 300, 5, 256, 50)};
  // One row group with one row held in memory: not spooled.
  IppImage one(10, 1, 2, 0, 2, channels.data(), 1);
  ASSERT_NE(one.Image(), nullptr);
  EXPECT_EQ(IppSpoolName(one.Image()), nullptr);
  FillRow(one.Image(), 0);
  ASSERT_EQ(one.SaveAs("C:\\one.ipp"), 1);
  EXPECT_EQ(FreshMachine::ReadHostFile(machine.Host("C:\\one.ipp")),
            ExpectedFile(10, 1, 0, channels, 1, {12, 8}));
  EXPECT_TRUE(std::filesystem::is_empty(machine.Host("C:\\work")));
  // A target that cannot be made answers 0 and the image stays usable.
  EXPECT_EQ(one.SaveAs("C:\\missing\\one.ipp"), 0);
  EXPECT_EQ(one.SaveAs("C:\\again.ipp"), 1);
  IppImage none;
  EXPECT_EQ(none.SaveAs("C:\\none.ipp"), 0);
  EXPECT_FALSE(Exists(machine.Host("C:\\none.ipp")));
}

TEST(IppSave, SpooledImagePagesAndSavesTwice) {
  FreshMachine machine;
  CurrentFolder folder("C:\\work");
  const std::vector<ChannelRecord> channels = {Channel(300, 300), Channel(300, 300, 5)};
  IppImage image(20, 10, 2, 0, 2, channels.data(), 1);
  ASSERT_NE(image.Image(), nullptr);
  ASSERT_NE(IppSpoolName(image.Image()), nullptr);
  EXPECT_STREQ(IppSpoolName(image.Image()), "C:\\work\\~IPP0000.tmp");
  const std::string spool = machine.Host("C:\\work\\~IPP0000.tmp");
  EXPECT_TRUE(Exists(spool));
  // No one else may open the spool file while the image lives.
  HANDLE other = CreateFileA("C:\\work\\~IPP0000.tmp", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_EQ(other, INVALID_HANDLE_VALUE);
  if (other != INVALID_HANDLE_VALUE) CloseHandle(other);
  // Rows never written read as zeros; rows come back after paging in any order.
  const BYTE* untouched = IppRowPointer(image.Image(), 7, 1, 0, 0);
  ASSERT_NE(untouched, nullptr);
  EXPECT_EQ(std::vector<BYTE>(untouched, untouched + 20), std::vector<BYTE>(20, 0));
  for (LONG y : {9, 0, 5, 1, 2, 3, 4, 6, 7, 8}) FillRow(image.Image(), y);
  for (LONG y : {5, 9, 0, 8}) ExpectRow(image.Image(), y);
  ASSERT_EQ(image.SaveAs("C:\\first.ipp"), 1);
  ASSERT_EQ(image.SaveAs("C:\\second.ipp"), 1);
  const std::string expected = ExpectedFile(20, 10, 0, channels, 10, {20, 20});
  EXPECT_EQ(FreshMachine::ReadHostFile(machine.Host("C:\\first.ipp")), expected);
  EXPECT_EQ(FreshMachine::ReadHostFile(machine.Host("C:\\second.ipp")), expected);
  // The image stays usable after saving, and the spool file survives both saves.
  EXPECT_TRUE(Exists(spool));
  ExpectRow(image.Image(), 3);
  image.Release();
  EXPECT_FALSE(Exists(spool));
  EXPECT_TRUE(std::filesystem::is_empty(machine.Host("C:\\work")));
}

TEST(IppSpool, FirstFreeNameAndExclusiveCreation) {
  FreshMachine machine;
  CurrentFolder folder("C:\\work");
  FreshMachine::WriteHostFile(machine.Host("C:\\work") + "/~IPP0000.tmp", "taken");
  FreshMachine::WriteHostFile(machine.Host("C:\\work") + "/~IPP0001.tmp", "taken");
  // A link under the next name is never followed: the file it points at stays as it was.
  const std::string victim = machine.Host("C:\\victim.txt");
  FreshMachine::WriteHostFile(victim, "keep");
  std::filesystem::create_symlink(victim, machine.Host("C:\\work") + "/~IPP0002.tmp");
  char name[kIppNameSize];
  ASSERT_EQ(IppMakeTempName("tmp", name), 1);
  EXPECT_STREQ(name, "C:\\work\\~IPP0003.tmp");
  const ChannelRecord channels[] = {Channel(300, 300)};
  IppImage image(8, 4, 2, 1, 1, channels, 1);
  ASSERT_NE(image.Image(), nullptr);
  EXPECT_STREQ(IppSpoolName(image.Image()), "C:\\work\\~IPP0003.tmp");
  EXPECT_EQ(FreshMachine::ReadHostFile(victim), "keep");
  // A second image takes the next name; both go with their images.
  IppImage next(8, 4, 2, 1, 1, channels, 1);
  EXPECT_STREQ(IppSpoolName(next.Image()), "C:\\work\\~IPP0004.tmp");
  image.Release();
  next.Release();
  EXPECT_FALSE(Exists(machine.Host("C:\\work") + "/~IPP0003.tmp"));
  EXPECT_FALSE(Exists(machine.Host("C:\\work") + "/~IPP0004.tmp"));
  EXPECT_EQ(FreshMachine::ReadHostFile(victim), "keep");
}

TEST(IppSpool, AllNamesTakenOrPathTooLongFailsCreation) {
  FreshMachine machine;
  const ChannelRecord channels[] = {Channel(300, 300)};
  {
    CurrentFolder folder("C:\\full");
    const std::string host = machine.Host("C:\\full");
    char file_name[24];  // room for any int, which the compiler cannot rule out
    for (int number = 0; number < 10000; ++number) {
      std::snprintf(file_name, sizeof file_name, "/~IPP%04d.tmp", number);
      std::ofstream(host + file_name).put('x');
    }
    char name[kIppNameSize] = "x";
    EXPECT_EQ(IppMakeTempName("tmp", name), 0);
    EXPECT_EQ(IppCreate(8, 4, 2, 1, 1, channels, 1), nullptr);
    // An image that needs no spool file is still made.
    IppImage in_memory(8, 4, 2, 1, 1, channels, 0);
    EXPECT_NE(in_memory.Image(), nullptr);
  }
  {
    // The folder, a backslash, the name and the extension must fit 259 characters.
    std::string deep = "C:\\";
    while (deep.size() < 250) {
      deep += std::string(40, 'd');
      CreateDirectoryA(deep.c_str(), nullptr);
      deep += "\\";
    }
    deep.pop_back();
    CurrentFolder folder(deep);
    char current[kIppNameSize * 2];
    ASSERT_GT(GetCurrentDirectoryA(sizeof current, current), 246u);
    EXPECT_EQ(IppCreate(8, 4, 2, 1, 1, channels, 1), nullptr);
    EXPECT_TRUE(std::filesystem::is_empty(machine.Host(deep)));
  }
}

TEST(IppFiles, JoinPathRules) {
  struct Case {
    int number;
    const char* directory;
    const char* name;
    const char* extension;
    const char* joined;
  };
  const Case cases[] = {
      {1, "C:\\work", "~IPP0000", "tmp", "C:\\work\\~IPP0000.tmp"},
      {2, "C:\\work\\", "a", ".ipp", "C:\\work\\a.ipp"},
      {3, nullptr, "a", "ipp", "a.ipp"},
      {4, "C:\\", "a", nullptr, "C:\\a"},
      {5, "", "a", "", "a"},
  };
  for (const Case& test : cases) {
    char out[kIppNameSize];
    ASSERT_EQ(IppJoinPath(test.directory, test.name, test.extension, out), 1) << test.number;
    EXPECT_STREQ(out, test.joined) << test.number;
  }
  const std::string long_name(258, 'n');
  char out[kIppNameSize];
  EXPECT_EQ(IppJoinPath("C:\\", long_name.c_str(), "tmp", out), 0);
  EXPECT_STREQ(out, "");
}

TEST(IppFiles, CopyAndDelete) {
  FreshMachine machine;
  // More than three copy buffers, not a multiple of one.
  std::string content(3 * 32767 + 1234, '\0');
  for (size_t at = 0; at < content.size(); ++at) content[at] = static_cast<char>(at * 7);
  FreshMachine::WriteHostFile(machine.Host("C:\\source.bin"), content);
  FreshMachine::WriteHostFile(machine.Host("C:\\target.bin"), std::string(200000, 'x'));
  ASSERT_EQ(IppCopyFile("C:\\source.bin", "C:\\target.bin"), 1);
  EXPECT_EQ(FreshMachine::ReadHostFile(machine.Host("C:\\target.bin")), content);
  EXPECT_EQ(IppCopyFile("C:\\missing.bin", "C:\\other.bin"), 0);
  EXPECT_FALSE(Exists(machine.Host("C:\\other.bin")));
  EXPECT_EQ(IppCopyFile("C:\\source.bin", "C:\\missing\\other.bin"), 0);
  EXPECT_EQ(IppDeleteFile("C:\\target.bin"), 1);
  EXPECT_EQ(IppDeleteFile("C:\\target.bin"), 0);
  EXPECT_FALSE(Exists(machine.Host("C:\\target.bin")));
}

TEST(IppImageHolder, CreateReleasesAndFreeForgets) {
  FreshMachine machine;
  CurrentFolder folder("C:\\work");
  const ChannelRecord channels[] = {Channel(300, 300)};
  IppImage image(8, 4, 2, 1, 1, channels, 1);
  EXPECT_STREQ(IppSpoolName(image.Image()), "C:\\work\\~IPP0000.tmp");
  // Create gives up the held image (and its spool file) first.
  ASSERT_EQ(image.Create(8, 5, 2, 1, 1, channels, 1), 1);
  EXPECT_STREQ(IppSpoolName(image.Image()), "C:\\work\\~IPP0000.tmp");
  EXPECT_EQ(IppRowGroups(image.Image()), 5);
  image.Free();
  EXPECT_EQ(image.Image(), nullptr);
  image.Release();  // nothing left to destroy a second time
  EXPECT_EQ(image.Create(8, 5, 2, 1, 1, nullptr, 1), 0);
  EXPECT_TRUE(std::filesystem::is_empty(machine.Host("C:\\work")));
}

TEST(IppSpool, ImagesOnSeveralThreadsAtOnce) {
  FreshMachine machine;
  CurrentFolder folder("C:\\work");
  const std::vector<ChannelRecord> channels = {Channel(300, 300), Channel(300, 300, 5)};
  constexpr int kThreads = 4;
  int saved[kThreads] = {};
  std::vector<std::thread> threads;
  for (int thread = 0; thread < kThreads; ++thread) {
    threads.emplace_back([&, thread] {
      for (int round = 0; round < 5; ++round) {
        IppImage image(16, 6, 2, 0, 2, channels.data(), 1);
        if (image.Image() == nullptr) return;
        for (LONG y = 0; y < 6; ++y) FillRow(image.Image(), y);
        const std::string path = "C:\\thread" + std::to_string(thread) + ".ipp";
        saved[thread] += image.SaveAs(path.c_str());
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  const std::string expected = ExpectedFile(16, 6, 0, channels, 6, {16, 16});
  for (int thread = 0; thread < kThreads; ++thread) {
    EXPECT_EQ(saved[thread], 5) << thread;
    EXPECT_EQ(FreshMachine::ReadHostFile(machine.Host("C:\\thread" + std::to_string(thread) + ".ipp")),
              expected)
        << thread;
  }
  EXPECT_TRUE(std::filesystem::is_empty(machine.Host("C:\\work")));
}

}  // namespace
