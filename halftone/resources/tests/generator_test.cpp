// The generator itself: the same bytes on every run.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "table_files.h"
#include "tablegen.h"

namespace kst::tables_test {
namespace {

class GeneratorRun {
public:
  GeneratorRun() {
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    folder_ = std::filesystem::temp_directory_path() / ("kstimg02_tables_" + std::to_string(stamp));
    std::filesystem::create_directories(folder_);
  }
  ~GeneratorRun() {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  GeneratorRun(const GeneratorRun&) = delete;
  GeneratorRun& operator=(const GeneratorRun&) = delete;

  int Run() const {
    return std::system(
        ("\"" KST_TABLE_GENERATOR "\" \"" + folder_.string() + "\" \"" KST_TABLE_CORRECTIONS "\"").c_str());
  }
  std::string Script() const { return (folder_ / "tables.rc").string(); }
  const std::filesystem::path& Folder() const { return folder_; }

private:
  std::filesystem::path folder_;
};

TEST(Generator, TwoRunsWriteTheBytesOfTheBuild) {
  GeneratorRun first, second;
  ASSERT_EQ(first.Run(), 0);
  ASSERT_EQ(second.Run(), 0);
  EXPECT_EQ(ReadFileBytes(first.Script()), ReadFileBytes(KST_TABLE_SCRIPT));
  EXPECT_EQ(ReadFileBytes(first.Script()), ReadFileBytes(second.Script()));
  const auto one = ReadTableScript(first.Script()), two = ReadTableScript(second.Script());
  ASSERT_EQ(one.size(), BuiltTables().size());
  for (const auto& [id, bytes] : BuiltTables()) {
    EXPECT_EQ(one.at(id), bytes) << "table " << id;
    EXPECT_EQ(two.at(id), bytes) << "table " << id;
  }
}

TEST(Generator, MissingFolderFailsAndWritesNoScript) {
  GeneratorRun run;
  std::filesystem::remove_all(run.Folder());
  EXPECT_NE(run.Run(), 0);
  EXPECT_FALSE(std::filesystem::exists(run.Script()));
}

// The corrections file: what the calibration writes reads back the same, and a mistake is named
// by its line and refused whole.
TEST(Generator, CorrectionsReadBackAndMistakesAreRefused) {
  tablegen::ColourCorrections corrections;
  corrections.gray[244][0] = {12, -30, 0, 7};
  corrections.gray[210][15] = {-4096, 0, 4096};
  corrections.chroma[242] = {0, 150, -1000};
  tablegen::ColourCorrections read;
  std::string error;
  ASSERT_TRUE(tablegen::ParseColourCorrections(
      "# head\n" + tablegen::FormatColourCorrections(corrections) + "\n", read, error))
      << error;
  EXPECT_EQ(read, corrections);

  const struct {
    const char* text;
    const char* message;
  } kMistakes[] = {
      {"210 0 1 2\n", "line 1: expected"},
      {"210 0 1 2 3 4 5\n", "line 1: expected"},
      {"210 0 1 2 3 x\n", "line 1: expected"},
      {"210 0 1 2 3 -4097\n", "line 1: a correction lies beyond one full ink"},
      {"210 chroma 1 2 3 4\n", "line 1: expected"},
      {"# a\n245 0 1 2 3\n", "line 2: no colour table 245"},
      {"210 16 1 2 3\n", "line 1: the step is 0 to 15"},
      {"210 3 1 5000 3\n", "line 1: a correction lies beyond one full ink"},
      {"210 3 1 2 3\n210 3 0 0 0\n", "line 2: table 210 step 3 given twice"},
      {"210 3x 1 2 3\n", "line 1: expected"},
      {"210 chroma 0 1001 0\n", "line 1: a gain lies beyond -1000 to 1000"},
      {"210 chroma 1 2 3\n210 chroma 1 2 3\n", "line 2: table 210 chroma given twice"},
  };
  for (const auto& mistake : kMistakes) {
    read.gray[1][0] = {1, 1, 1};
    EXPECT_FALSE(tablegen::ParseColourCorrections(mistake.text, read, error)) << mistake.text;
    EXPECT_EQ(error.rfind(mistake.message, 0), 0u) << mistake.text << ": " << error;
    EXPECT_EQ(read.gray.count(1), 1u) << mistake.text << ": the corrections read before stay";
  }
}

TEST(Generator, UnreadableCorrectionsFailAndWriteNoScript) {
  GeneratorRun run;
  const std::string command = "\"" KST_TABLE_GENERATOR "\" \"" + run.Folder().string() + "\" \"" +
                              (run.Folder() / "missing.txt").string() + "\" 2>/dev/null";
  EXPECT_EQ(std::system(command.c_str()) >> 8, 1);
  EXPECT_FALSE(std::filesystem::exists(run.Script()));
}

}  // namespace
}  // namespace kst::tables_test
