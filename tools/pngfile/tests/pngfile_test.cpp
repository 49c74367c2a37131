// PNG files written whole or not at all: sets that go in place together, a failing write (a file
// size limit the test sets, as a full disk would stop it) and a refused rename leaving nothing of
// the set, and temporary names no other writer shares.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "pngfile.h"

namespace pngfile {
namespace {

class PngFile : public ::testing::Test {
protected:
  void SetUp() override {
    folder_ = (std::filesystem::temp_directory_path() / "pngfile-XXXXXX").string();
    ASSERT_NE(mkdtemp(folder_.data()), nullptr);
  }
  void TearDown() override {
    std::error_code error;
    std::filesystem::remove_all(folder_, error);
  }
  static std::string Read(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  }
  static void Write(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }
  // Every name in the folder, sorted.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder_))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  std::string folder_;
};

// A picture of width x height whose bytes follow a pattern that compresses badly.
Picture Noise(uint32_t width, uint32_t height, Colour colour) {
  Picture picture;
  picture.width = width;
  picture.height = height;
  picture.colour = colour;
  picture.row = [width, colour](uint32_t y, uint8_t* scratch) -> const uint8_t* {
    uint32_t state = 2463534242u + y;
    for (size_t i = 0; i < size_t{width} * (colour == Colour::Rgb ? 3 : 1); ++i) {
      state ^= state << 13;
      state ^= state >> 17;
      state ^= state << 5;
      scratch[i] = static_cast<uint8_t>(state);
    }
    return scratch;
  };
  return picture;
}

std::vector<uint8_t> Decode(const std::string& path, png_uint_32 format) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
  image.format = format;
  std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return {};
  return pixels;
}

TEST_F(PngFile, ASetGoesInPlaceWholeWithStableBytes) {
  const uint8_t plane[] = {0x0F, 0xA0};  // 1-bit, 1 white: 4 black then 4 white, then white, black
  Picture bits;
  bits.width = 10;
  bits.height = 1;
  bits.bit_depth = 1;
  bits.row = [&plane](uint32_t, uint8_t*) { return plane; };
  Picture shown = Noise(5, 3, Colour::Rgb);
  shown.space = ColourSpace::Srgb;
  const std::string a = folder_ + "/a.png", b = folder_ + "/b.png";
  std::string first_a, first_b;
  for (int round = 0; round < 2; ++round) {
    FileSet set;
    std::string error;
    std::FILE* fa = set.Add(a, error);
    std::FILE* fb = set.Add(b, error);
    ASSERT_TRUE(fa != nullptr && fb != nullptr) << error;
    ASSERT_TRUE(WritePng(fa, bits, error)) << error;
    ASSERT_TRUE(WritePng(fb, shown, error)) << error;
    EXPECT_EQ(Names().size(), round == 0 ? 2u : 4u) << "the temporaries beside the earlier files";
    EXPECT_EQ(set.Paths(), (std::vector<std::string>{a, b}));
    ASSERT_TRUE(set.Commit(error)) << error;
    EXPECT_EQ(Names(), (std::vector<std::string>{"a.png", "b.png"}));
    if (round == 0) {
      first_a = Read(a);
      first_b = Read(b);
    }
  }
  EXPECT_EQ(Read(a), first_a);
  EXPECT_EQ(Read(b), first_b);
  EXPECT_EQ(first_a.find("tIME"), std::string::npos);
  EXPECT_EQ(first_a.find("sRGB"), std::string::npos);
  EXPECT_NE(first_b.find("sRGB"), std::string::npos);
  EXPECT_EQ(Decode(a, PNG_FORMAT_GRAY), (std::vector<uint8_t>{0, 0, 0, 0, 255, 255, 255, 255, 255, 0}));
  std::vector<uint8_t> expected(15);
  shown.row(1, expected.data());
  const std::vector<uint8_t> pixels = Decode(b, PNG_FORMAT_RGB);
  ASSERT_EQ(pixels.size(), 45u);
  EXPECT_EQ(std::vector<uint8_t>(pixels.begin() + 15, pixels.begin() + 30), expected);
}

// Either compression holds the same pixels: the quick one only trades file size for time.
TEST_F(PngFile, EitherCompressionHoldsThePicture) {
  for (const Compression compression : {Compression::Small, Compression::Quick}) {
    Picture picture = Noise(33, 9, Colour::Rgb);
    picture.compression = compression;
    const std::string path = folder_ + "/picture.png";
    std::string error;
    ASSERT_TRUE(WritePngFile(path, picture, error)) << error;
    std::vector<uint8_t> expected(size_t{33} * 3 * 9);
    for (uint32_t y = 0; y < 9; ++y) picture.row(y, expected.data() + size_t{y} * 33 * 3);
    EXPECT_EQ(Decode(path, PNG_FORMAT_RGB), expected)
        << (compression == Compression::Quick ? "quick" : "small");
  }
}

// In a child whose files may not grow past limit bytes (writes beyond fail, as on a full disk):
// the set of a small picture and one of width x height over earlier files. The child's exit code: 0 when the
// set was refused with the system's reason, 1 when it was not.
int WriteSetLimitedTo(rlim_t limit, uint32_t width, uint32_t height, const std::string& small,
                      const std::string& large) {
  const pid_t child = fork();
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);
    const rlimit fsize{limit, limit};
    setrlimit(RLIMIT_FSIZE, &fsize);
    std::string error;
    bool ok = false;
    {
      FileSet set;
      std::FILE* a = set.Add(small, error);
      std::FILE* b = set.Add(large, error);
      ok = a != nullptr && b != nullptr && WritePng(a, Noise(2, 2, Colour::Gray), error);
      ok = ok && WritePng(b, Noise(width, height, Colour::Rgb), error);
      ok = ok && set.Commit(error);
    }
    _exit(!ok && error.find(std::strerror(EFBIG)) != std::string::npos ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(PngFile, AFailedWriteLeavesTheEarlierFilesAndNoTemporary) {
  const std::string a = folder_ + "/a.png", b = folder_ + "/b.png";
  // A large picture fails as it is encoded; a small one only as the set is closed (the stream
  // held its bytes until then); within the limit it is written.
  struct Case {
    int number;
    rlim_t limit;
    uint32_t width, height;
    int exit_code;
  };
  for (const Case test : {Case{1, 100, 300, 100, 0}, Case{2, 50, 3, 3, 0}, Case{3, 200000, 300, 100, 1}}) {
    Write(a, "earlier a");
    Write(b, "earlier b");
    EXPECT_EQ(WriteSetLimitedTo(test.limit, test.width, test.height, a, b), test.exit_code)
        << "case " << test.number;
    EXPECT_EQ(Names(), (std::vector<std::string>{"a.png", "b.png"})) << "case " << test.number;
    if (test.exit_code == 0) {
      EXPECT_EQ(Read(a), "earlier a") << "case " << test.number;
      EXPECT_EQ(Read(b), "earlier b") << "case " << test.number;
    } else {
      EXPECT_EQ(Decode(b, PNG_FORMAT_RGB).size(), size_t{test.width} * test.height * 3)
          << "case " << test.number;
    }
  }
}

TEST_F(PngFile, ARefusedRenameTakesBackWhatWentInPlace) {
  const std::string a = folder_ + "/a.png", b = folder_ + "/b.png";
  Write(a, "earlier a");
  ASSERT_TRUE(std::filesystem::create_directory(b));  // a folder in the way of the second
  FileSet set;
  std::string error;
  std::FILE* fa = set.Add(a, error);
  std::FILE* fb = set.Add(b, error);
  ASSERT_TRUE(fa != nullptr && fb != nullptr) << error;
  ASSERT_TRUE(WritePng(fa, Noise(2, 2, Colour::Gray), error) &&
              WritePng(fb, Noise(2, 2, Colour::Gray), error));
  EXPECT_FALSE(set.Commit(error));
  EXPECT_NE(error.find(b + ": cannot put in place"), std::string::npos) << error;
  // The first had replaced the earlier a.png: it goes again, so no file of the set stands alone.
  EXPECT_EQ(Names(), std::vector<std::string>{"b.png"});
  EXPECT_TRUE(std::filesystem::is_directory(b));
}

// Two writers of one file at once (two runs into one folder) never share a temporary: each
// writes its own, and the file is one of them whole.
TEST_F(PngFile, WritersOfOneFileEachHaveTheirOwnTemporary) {
  const std::string path = folder_ + "/page.png";
  Write(path, "earlier");
  std::string error;
  {
    FileSet first, second, given_up;
    std::FILE* one = first.Add(path, error);
    std::FILE* two = second.Add(path, error);
    std::FILE* three = given_up.Add(path, error);
    ASSERT_TRUE(one != nullptr && two != nullptr && three != nullptr) << error;
    EXPECT_EQ(Names().size(), 4u);
    for (const std::string& name : Names()) {
      std::string final;
      EXPECT_EQ(IsTemporaryName(name, &final), name != "page.png") << name;
      if (name != "page.png") {
        EXPECT_EQ(final, "page.png") << name;
      }
    }
    ASSERT_TRUE(WritePng(one, Noise(40, 40, Colour::Gray), error) &&
                WritePng(two, Noise(7, 7, Colour::Rgb), error));
    ASSERT_TRUE(WritePng(three, Noise(1, 1, Colour::Gray), error));
    ASSERT_TRUE(second.Commit(error)) << error;
    ASSERT_TRUE(first.Commit(error)) << error;
  }  // the set given up removes its temporary
  EXPECT_EQ(Names(), std::vector<std::string>{"page.png"});
  EXPECT_EQ(Decode(path, PNG_FORMAT_GRAY).size(), 40u * 40);
  for (const char* name : {"page.png", ".page.png", ".page.png.12-3.tmp", ".page.png.-3.part",
                           ".page.png.12-.part", ".page.png.1x-3.part", "..12-3.part", "page.png.12-3.part"})
    EXPECT_FALSE(IsTemporaryName(name)) << name;
}

}  // namespace
}  // namespace pngfile
