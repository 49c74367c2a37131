// The viewer on a real dye-row image, written by a job of the halftoning library with its image
// dump on, and on damaged copies of it.
#include <png.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "band_host.h"
#include "ippfile.h"
#include "pictures.h"
#include "test_machine.h"

namespace {

using httest::Rgb32Row;
using kst::test::FreshMachine;

struct Picture {
  uint32_t width = 0, height = 0;
  int channels = 0;
  std::vector<uint8_t> pixels;
};

Picture ReadPicture(const std::string& path) {
  Picture picture;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return picture;
  picture.channels = (image.format & PNG_FORMAT_FLAG_COLOR) ? 3 : 1;
  image.format = picture.channels == 3 ? PNG_FORMAT_RGB : PNG_FORMAT_GRAY;
  picture.width = image.width;
  picture.height = image.height;
  picture.pixels.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, picture.pixels.data(), 0, nullptr)) picture = Picture{};
  return picture;
}

// Runs the viewer program; its exit status and everything it said.
int RunViewer(const std::string& arguments, std::string* said) {
  const std::string command = std::string(KST_IPPVIEW_FILE) + " " + arguments + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return -1;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) *said += buffer;
  const int status = pclose(pipe);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs the viewer program with files that may not grow past file_limit bytes (writes beyond fail,
// as on a full disk); its exit status and everything it said.
int RunViewerLimited(const std::vector<std::string>& arguments, rlim_t file_limit, std::string* said) {
  int ends[2];
  if (pipe(ends) != 0) return -1;
  const pid_t child = fork();
  if (child == 0) {
    dup2(ends[1], STDOUT_FILENO);
    dup2(ends[1], STDERR_FILENO);
    close(ends[0]);
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{file_limit, file_limit};
    setrlimit(RLIMIT_FSIZE, &limit);
    std::vector<char*> argv = {const_cast<char*>(KST_IPPVIEW_FILE)};
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(ends[1]);
  char buffer[512];
  for (ssize_t got; (got = read(ends[0], buffer, sizeof buffer)) > 0;) said->append(buffer, size_t(got));
  close(ends[0]);
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A machine with the image of a job of three rows, KCMY at 300 dpi, 32 pixels wide.
class Viewer : public httest::SyntheticTables {
protected:
  void SetUp() override {
    SyntheticTables::SetUp();
    QVOverrideResource(100, httest::BayerMatrix());
    QVOverrideResource(995, {8, 0});
    QVOverrideResource(996, {12, 'c', ':', '\\', 'g', 'r', 'a', 'i', 'n', 'd', 'b', 'g', 0});
    char previous[1024] = {};
    GetCurrentDirectoryA(sizeof previous, previous);
    ASSERT_TRUE(SetCurrentDirectoryA("C:\\"));
    httest::BandHost host;
    host.rows = {Rgb32Row(32, 128, 64, 200), Rgb32Row(32, 255, 255, 255), Rgb32Row(32, 0, 255, 64)};
    {
      httest::MatrixJob job(host, httest::FourDyes(300, 300, 300, 300), 10, 1, 32);
      ASSERT_EQ(job.configured, 0);
      ASSERT_EQ(HTHalfToneBand(job.world.get(), 3, host.Client()), 0);
    }
    SetCurrentDirectoryA(previous);
    path_ = machine_.Host("C:\\graindbg.ipp");
    bytes_ = FreshMachine::ReadHostFile(path_);
    ASSERT_FALSE(bytes_.empty());
  }

  FreshMachine machine_;
  std::string path_;
  std::string bytes_;
};

TEST_F(Viewer, RealImageGivesAGrayPicturePerChannelAndTheComposite) {
  std::vector<uint8_t> bytes;
  ippview::IppFile file;
  ASSERT_EQ(ippview::ReadIppFile(path_, &bytes, &file), "");
  EXPECT_EQ(file.colourType, 4);
  ASSERT_EQ(file.channels.size(), 4u);
  EXPECT_EQ(file.rowGroups, 2u);  // the white row is not halftoned
  // Synthetic tables: K = (r >> 4) x 15, C = (g >> 4) x 15, M = (b >> 4) x 15.
  EXPECT_EQ(file.Sample(0, 5, 0), 120u);
  EXPECT_EQ(file.Sample(1, 31, 0), 60u);
  EXPECT_EQ(file.Sample(2, 0, 1), 60u);
  std::vector<std::string> written;
  const std::string stem = machine_.Root() + "/view";
  ASSERT_EQ(ippview::WritePictures(file, stem, &written), "");
  ASSERT_EQ(written.size(), 5u);
  EXPECT_EQ(written[1], stem + "-1-cyan.png");
  const Picture black = ReadPicture(stem + "-0-black.png");
  ASSERT_EQ(black.channels, 1);
  EXPECT_EQ(black.width, 32u);
  EXPECT_EQ(black.height, 2u);
  EXPECT_EQ(black.pixels[3], 255 - 120);  // ink as gray on white
  EXPECT_EQ(black.pixels[32 + 3], 255);
  const Picture composite = ReadPicture(stem + "-composite.png");
  ASSERT_EQ(composite.channels, 3);
  EXPECT_EQ(composite.width, 32u);
  EXPECT_EQ(composite.height, 2u);
  std::vector<uint8_t> row(3 * 32);
  ippview::CompositeRow(file, 0, row.data());
  EXPECT_EQ(std::vector<uint8_t>(composite.pixels.begin(), composite.pixels.begin() + 96), row);
  EXPECT_LT(row[0], 255);  // ink on the paper

  // The program does the same and names what it wrote.
  std::string said;
  EXPECT_EQ(RunViewer(path_ + " --out " + machine_.Root(), &said), 0) << said;
  EXPECT_NE(said.find(machine_.Root() + "/graindbg-composite.png"), std::string::npos) << said;
  EXPECT_EQ(ReadPicture(machine_.Root() + "/graindbg-3-yellow.png").width, 32u);
}

void SetLong(std::string& bytes, size_t at, int32_t value) {
  for (int byte = 0; byte < 4; ++byte)
    bytes[at + static_cast<size_t>(byte)] = static_cast<char>(value >> (8 * byte));
}

TEST_F(Viewer, DamagedFilesAreRefusedWithWhatIsWrong) {
  struct Case {
    int number;
    std::function<void(std::string&)> damage;
    const char* said;
  };
  const Case cases[] = {
      {1, [](std::string& b) { b.resize(30); }, "too short for the 46-byte header"},
      {2, [](std::string& b) { b[0] = 'P'; }, "not an IPP image"},
      {3, [](std::string& b) { SetLong(b, 18, 48); }, "header size 48"},
      {4, [](std::string& b) { SetLong(b, 22, 1); }, "organisation 1 is not supported"},
      {5, [](std::string& b) { SetLong(b, 14, 3); }, "colour type 4 with 3 channels"},
      {6, [](std::string& b) { SetLong(b, 14, 100000); }, "100000 channels"},
      {7, [](std::string& b) { SetLong(b, 26, 50); }, "pixel data at 50"},
      {8, [](std::string& b) { SetLong(b, 2, 0x7FFFFFFF); }, "width 2147483647"},
      {9, [](std::string& b) { SetLong(b, 6, -1); }, "height -1"},
      {10, [](std::string& b) { SetLong(b, 46 + 20, 0); }, "channel 1: 0 levels"},
      {11, [](std::string& b) { SetLong(b, 46 + 4, 0); }, "channel 0: resolution 0 x 300"},
      {12, [](std::string& b) { SetLong(b, 46 + 60 + 12, 9); }, "channel 3: colorant 9 unknown"},
      {13, [](std::string& b) { b.pop_back(); }, "cut short: 255 bytes of pixel data, 256 expected"},
      {14, [](std::string& b) { b += "xx"; }, "2 bytes after the last of 2 row groups"},
      {15, [](std::string& b) { SetLong(b, 6, 500); }, "cut short"},
      {16,
       [](std::string& b) {
         SetLong(b, 46 + 8, 600);
         SetLong(b, 6, 1);
       },
       "height 1 holds no row group"},
      {17, [](std::string& b) { SetLong(b, 30, 4); }, "extra data"},
      {18, [](std::string& b) { b.resize(100); }, "cut short in the channel records"},
  };
  for (const Case& test : cases) {
    std::string damaged = bytes_;
    test.damage(damaged);
    ippview::IppFile file;
    const std::string said =
        ippview::ReadIpp(reinterpret_cast<const uint8_t*>(damaged.data()), damaged.size(), &file);
    EXPECT_NE(said.find(test.said), std::string::npos) << test.number << ": " << said;
    EXPECT_TRUE(file.channels.empty()) << test.number;
  }
  // The program refuses, says why, and writes no picture.
  std::string damaged = bytes_;
  damaged.pop_back();
  const std::string path = machine_.Root() + "/damaged.ipp";
  FreshMachine::WriteHostFile(path, damaged);
  std::string said;
  EXPECT_EQ(RunViewer(path, &said), 1);
  EXPECT_EQ(said, "ippview: " + path + ": refused: cut short: 255 bytes of pixel data, 256 expected\n");
  EXPECT_FALSE(std::filesystem::exists(machine_.Root() + "/damaged-composite.png"));
  said.clear();
  EXPECT_EQ(RunViewer(machine_.Root() + "/missing.ipp", &said), 1);
  EXPECT_NE(said.find("refused: cannot be opened"), std::string::npos) << said;
  said.clear();
  EXPECT_EQ(RunViewer("", &said), 2);
}

// Only regular files are read, and no further than their header asks for: a folder, a device that
// never ends and a pipe are refused as damaged files are, and so is a file whose length disagrees.
TEST_F(Viewer, WhatIsNotAnImageFileIsRefusedWithoutReadingItAll) {
  const std::string folder = machine_.Root() + "/a-folder.ipp";
  ASSERT_TRUE(std::filesystem::create_directory(folder));
  const std::string pipe = machine_.Root() + "/pipe.ipp";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  const std::string longer = machine_.Root() + "/longer.ipp", shorter = machine_.Root() + "/shorter.ipp";
  FreshMachine::WriteHostFile(longer, bytes_ + std::string(100000, 'x'));
  std::string taller = bytes_;
  SetLong(taller, 6, 1 << 20);  // a million rows of pixel data that are not there
  FreshMachine::WriteHostFile(shorter, taller);
  struct Case {
    int number;
    std::string path;
    const char* said;
  };
  const Case cases[] = {
      {1, folder, "refused: not a regular file"},
      {2, "/dev/zero", "refused: not a regular file"},
      {3, pipe, "refused: not a regular file"},
      {4, longer, "refused: 100000 bytes after the last of 2 row groups"},
      {5, shorter, "refused: cut short: 256 bytes of pixel data, 134217728 expected"},
      {6, machine_.Root() + "/missing.ipp", "refused: cannot be opened"},
  };
  for (const Case& test : cases) {
    std::vector<uint8_t> bytes;
    ippview::IppFile file;
    const std::string problem = ippview::ReadIppFile(test.path, &bytes, &file);
    EXPECT_NE(("refused: " + problem).find(test.said), std::string::npos) << test.number << ": " << problem;
    EXPECT_TRUE(file.channels.empty()) << test.number;
    EXPECT_LE(bytes.size(), bytes_.size() + 1) << test.number;
    std::string said;
    EXPECT_EQ(RunViewer(test.path, &said), 1) << test.number << ": " << said;
    EXPECT_EQ(said, "ippview: " + test.path + ": " + test.said + "\n") << test.number;
  }
}

// --out names a folder that is made when it is missing; one that cannot be made is reported.
TEST_F(Viewer, TheOutputFolderIsMadeWhenMissing) {
  const std::string folder = machine_.Root() + "/new/views";
  std::string said;
  EXPECT_EQ(RunViewer(path_ + " --out " + folder, &said), 0) << said;
  EXPECT_EQ(ReadPicture(folder + "/graindbg-composite.png").width, 32u) << said;
  const std::string blocked = machine_.Root() + "/plain-file";
  FreshMachine::WriteHostFile(blocked, "x");
  said.clear();
  EXPECT_EQ(RunViewer(path_ + " --out " + blocked + "/views", &said), 1);
  EXPECT_EQ(said.rfind("ippview: " + blocked + "/views: cannot create the folder (", 0), 0u) << said;
  // A refused file makes no folder.
  said.clear();
  EXPECT_EQ(RunViewer(machine_.Root() + "/missing.ipp --out " + machine_.Root() + "/unmade", &said), 1);
  EXPECT_FALSE(std::filesystem::exists(machine_.Root() + "/unmade"));
}

// A full disk (here: a file size limit that the largest picture does not fit) leaves none of the
// file's pictures, none cut short, no temporary, and an earlier picture under their names as it was.
TEST_F(Viewer, AFullDiskLeavesNoPictureOfTheFile) {
  const std::string whole = machine_.Root() + "/whole", folder = machine_.Root() + "/views";
  std::string said;
  ASSERT_EQ(RunViewer(path_ + " --out " + whole, &said), 0) << said;
  std::string largest;
  uintmax_t size = 0;
  for (const auto& entry : std::filesystem::directory_iterator(whole))
    if (entry.file_size() > size) {
      size = entry.file_size();
      largest = entry.path().filename().string();
    }
  ASSERT_GT(size, 1u);
  ASSERT_TRUE(std::filesystem::create_directory(folder));
  FreshMachine::WriteHostFile(folder + "/" + largest, "earlier");
  said.clear();
  EXPECT_EQ(RunViewerLimited({path_, "--out", folder}, size - 1, &said), 1) << said;
  EXPECT_EQ(said, "ippview: " + folder + "/" + largest + ": cannot write (" + std::strerror(EFBIG) + ")\n");
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{largest});
  EXPECT_EQ(FreshMachine::ReadHostFile(folder + "/" + largest), "earlier");
  said.clear();
  EXPECT_EQ(RunViewerLimited({path_, "--out", folder}, size, &said), 0) << said;
  EXPECT_EQ(FreshMachine::ReadHostFile(folder + "/" + largest),
            FreshMachine::ReadHostFile(whole + "/" + largest));
}

}  // namespace
