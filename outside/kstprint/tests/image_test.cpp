// Reading pictures: PNG and PPM in their forms, from files, pipes and the standard input, clear
// messages for broken files and folders, and writers that give the same bytes every time.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "image.h"

namespace kstprint {
namespace {

class KstprintImage : public ::testing::Test {
protected:
  void SetUp() override {
    folder_ = (std::filesystem::temp_directory_path() / "kstprint-image-XXXXXX").string();
    ASSERT_NE(mkdtemp(folder_.data()), nullptr);
  }
  void TearDown() override {
    std::error_code error;
    std::filesystem::remove_all(folder_, error);
  }
  std::string Write(const std::string& name, const std::string& bytes) {
    const std::string path = folder_ + "/" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  static std::string Read(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  }
  std::string folder_;
};

Image Sample() {
  Image image;
  image.width = 3;
  image.height = 2;
  image.rgb = {255, 0, 0, 0, 255, 0, 0, 0, 255, 10, 20, 30, 128, 128, 128, 255, 255, 255};
  return image;
}

TEST_F(KstprintImage, PpmBinaryAndTextWithComments) {
  Image image;
  std::string error;
  ASSERT_TRUE(ReadPicture(Write("a.ppm", std::string("P6\n# made by hand\n2 1\n255\n") +
                                             std::string("\xFF\x00\x00\x01\x02\x03", 6)),
                          image, error))
      << error;
  EXPECT_EQ(image.width, 2u);
  EXPECT_EQ(image.height, 1u);
  EXPECT_EQ(image.rgb, (std::vector<uint8_t>{255, 0, 0, 1, 2, 3}));
  ASSERT_TRUE(ReadPicture(Write("b.ppm", "P3 1 2 15 15 0 0 # red\n 0 15 15\n"), image, error)) << error;
  EXPECT_EQ(image.rgb, (std::vector<uint8_t>{255, 0, 0, 0, 255, 255}));
  // Two bytes per sample above 255, high byte first.
  ASSERT_TRUE(
      ReadPicture(Write("c.ppm", std::string("P6 1 1 65535 ") + std::string("\xFF\xFF\x80\x00\x00\x00", 6)),
                  image, error));
  EXPECT_EQ(image.rgb, (std::vector<uint8_t>{255, 128, 0}));
}

TEST_F(KstprintImage, PngRoundTripIsByteStable) {
  std::string error;
  const std::string path = folder_ + "/s.png";
  ASSERT_TRUE(WriteRgbPng(path, Sample(), error)) << error;
  const std::string first = Read(path);
  ASSERT_TRUE(WriteRgbPng(path, Sample(), error)) << error;
  EXPECT_EQ(Read(path), first);
  EXPECT_EQ(first.find("tIME"), std::string::npos);
  Image image;
  ASSERT_TRUE(ReadPicture(path, image, error)) << error;
  EXPECT_EQ(image.width, 3u);
  EXPECT_EQ(image.rgb, Sample().rgb);
  // A 1-bit plane: ink (1) shows black, paper white.
  const uint8_t row[] = {0xA0};
  ASSERT_TRUE(WriteGrayPng(path, 3, 1, 1, {row}, error)) << error;
  ASSERT_TRUE(ReadPicture(path, image, error)) << error;
  EXPECT_EQ(image.rgb, (std::vector<uint8_t>{0, 0, 0, 255, 255, 255, 0, 0, 0}));
}

TEST_F(KstprintImage, BrokenFilesGetClearMessagesAndStayAsTheyWere) {
  std::string error;
  ASSERT_TRUE(WriteRgbPng(folder_ + "/good.png", Sample(), error));
  const std::string png = Read(folder_ + "/good.png");
  struct Broken {
    std::string name, bytes, message;
  };
  const Broken cases[] = {
      {"text.txt", "hello", "neither a PNG nor a PPM"},
      {"short.ppm", "P6 2 2 255 \x01\x02\x03", "end early (row 1 of 2)"},
      {"words.ppm", "P3 1 1 255 1 two 3", "other than numbers"},
      {"header.ppm", "P6 2", "header"},
      {"maxval.ppm", "P6 1 1 0 abc", "maximum value 0"},
      {"empty.ppm", "P6 0 5 255 ", "no pixels"},
      {"wide.ppm", "P6 70000 1 255 ", "at most 65535 across"},
      {"huge.ppm", "P6 60000 2000 255 ", "in all are printed"},
      {"big.ppm", "P3 1 1 7 8 0 0", "exceeds the maximum value 7"},
      {"big6.ppm", "P6 2 1 7 \x01\x02\x03\x08\x00\x00", "PPM sample (8) exceeds the maximum value 7"},
      {"short16.ppm", std::string("P6 1 2 1000 \x03\xE8\x00\x00\x00\x01\x00", 19), "end early (row 2 of 2)"},
      {"cut.png", png.substr(0, png.size() / 2), "not a readable PNG"},
      {"bad.png", png.substr(0, 8) + std::string(40, 'x'), "not a readable PNG"},
      {"nothing.png", "", "is empty"},
  };
  for (const Broken& test : cases) {
    const std::string path = Write(test.name, test.bytes);
    Image image = Sample();
    error.clear();
    EXPECT_FALSE(ReadPicture(path, image, error)) << test.name;
    EXPECT_NE(error.find(path), std::string::npos) << error;
    EXPECT_NE(error.find(test.message), std::string::npos) << test.name << ": " << error;
    EXPECT_EQ(image.rgb, Sample().rgb) << test.name << ": a failed read keeps what the image held";
    EXPECT_EQ(Read(path), test.bytes) << test.name;
  }
  Image image;
  EXPECT_FALSE(ReadPicture(folder_ + "/missing.png", image, error));
  EXPECT_NE(error.find("cannot open"), std::string::npos) << error;
  // A folder given as the picture is said to be one.
  ASSERT_EQ(mkdir((folder_ + "/pictures").c_str(), 0700), 0);
  EXPECT_FALSE(ReadPicture(folder_ + "/pictures", image, error));
  EXPECT_EQ(error, folder_ + "/pictures: is a folder; give a PNG or PPM file");
}

// A picture is read through one open file, front to back: from a pipe (as a shell's <(...)
// gives it) and from the standard input ("-") as from a file.
TEST_F(KstprintImage, PicturesComeThroughPipesAndTheStandardInput) {
  std::string error;
  ASSERT_TRUE(WriteRgbPng(folder_ + "/s.png", Sample(), error)) << error;
  const std::string png = Read(folder_ + "/s.png");
  const std::vector<uint8_t> pixels = Sample().rgb;
  const std::string ppm = "P6 3 2 255\n" + std::string(pixels.begin(), pixels.end());
  struct Case {
    int number;
    const std::string& bytes;
    bool standard_input;
  };
  for (const Case& test :
       {Case{1, png, false}, Case{2, ppm, false}, Case{3, png, true}, Case{4, ppm, true}}) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    ASSERT_EQ(write(ends[1], test.bytes.data(), test.bytes.size()), ssize_t(test.bytes.size()));
    close(ends[1]);
    const int saved = dup(STDIN_FILENO);
    if (test.standard_input) dup2(ends[0], STDIN_FILENO);
    Image image;
    const bool read =
        ReadPicture(test.standard_input ? "-" : "/dev/fd/" + std::to_string(ends[0]), image, error);
    dup2(saved, STDIN_FILENO);
    close(saved);
    close(ends[0]);
    ASSERT_TRUE(read) << "case " << test.number << ": " << error;
    EXPECT_EQ(image.width, 3u) << "case " << test.number;
    EXPECT_EQ(image.rgb, Sample().rgb) << "case " << test.number;
  }
  // What the standard input holds when it holds no picture is named as such.
  Image image;
  const int saved = dup(STDIN_FILENO);
  const int empty = open("/dev/null", O_RDONLY);
  dup2(empty, STDIN_FILENO);
  EXPECT_FALSE(ReadPicture("-", image, error));
  dup2(saved, STDIN_FILENO);
  close(saved);
  close(empty);
  EXPECT_EQ(error, "standard input: is empty");
}

TEST(KstprintTestPage, IsLetterSizedAndTheSameEveryTime) {
  const Image page = MakeTestPage(100, 100);
  EXPECT_EQ(page.width, 850u);
  EXPECT_EQ(page.height, 1100u);
  EXPECT_EQ(MakeTestPage(100, 100).rgb, page.rgb);
  const Image wide = MakeTestPage(300, 150);
  EXPECT_EQ(wide.width, 2550u);
  EXPECT_EQ(wide.height, 1650u);
  // Paper at the corner, ink in the middle of the primaries row, a full black patch.
  EXPECT_EQ(page.Row(5)[0], 255);
  const uint8_t* red = page.Row(385) + 3 * 90;
  EXPECT_EQ(red[0], 255);
  EXPECT_EQ(red[1], 0);
  const uint8_t* black = page.Row(385) + 3 * (50 + 6 * 95 + 40);
  EXPECT_EQ(black[0] + black[1] + black[2], 0);
}

// FNV-1a over the bytes.
uint64_t HashOf(const std::vector<uint8_t>& bytes) {
  uint64_t hash = 14695981039346656037ull;
  for (uint8_t byte : bytes) hash = (hash ^ byte) * 1099511628211ull;
  return hash;
}

// The pixels as they were when the page was drawn pixel by pixel: a faster way of drawing it must
// give the same page, which the previews and planes printed from it rely on.
TEST(KstprintTestPage, KeepsItsPixels) {
  EXPECT_EQ(HashOf(MakeTestPage(100, 100).rgb), 0x3b02f537878f3902ull);
  EXPECT_EQ(HashOf(MakeTestPage(300, 150).rgb), 0x19111346aa12213aull);
}

}  // namespace
}  // namespace kstprint
