// The layer's host helpers: the line reader (where lines end, what a carriage return does, what
// the raw view and the line numbers give) and the parsed-file cache's rule.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/atomic_file.h"
#include "host/file_change.h"
#include "host/parsed_file_cache.h"
#include "host/text_lines.h"
#include "test_machine.h"

namespace {

using kst::host::CarriageReturn;
using kst::host::TextLines;

// The lines of text as "<text>|<raw>|<ended>" each, to compare in one go.
std::vector<std::string> LinesOf(std::string_view text, CarriageReturn carriage_return) {
  std::vector<std::string> lines;
  TextLines reader(text, carriage_return);
  while (reader.Next()) {
    EXPECT_EQ(reader.number(), lines.size() + 1);
    lines.push_back(std::string(reader.text()) + "|" + std::string(reader.raw()) + "|" +
                    (reader.ended() ? "ended" : "open"));
  }
  return lines;
}

TEST(TextLinesTest, SplitsAtEachNewlineWithTheCarriageReturnRuleAsked) {
  using namespace std::literals;
  const struct {
    int number;
    CarriageReturn carriage_return;
    std::string_view text;
    std::vector<std::string> expected;
  } cases[] = {
      {1, CarriageReturn::Dropped, "", {}},
      {2, CarriageReturn::Dropped, "a", {"a|a|open"}},
      {3, CarriageReturn::Dropped, "a\n", {"a|a\n|ended"}},  // no empty line after the last end
      {4, CarriageReturn::Dropped, "a\n\n", {"a|a\n|ended", "|\n|ended"}},
      {5, CarriageReturn::Dropped, "\n", {"|\n|ended"}},
      {6, CarriageReturn::Dropped, "a\r\nb", {"a|a\r\n|ended", "b|b|open"}},
      {7, CarriageReturn::Dropped, "a\r", {"a|a\r|open"}},             // a last line's "\r" too
      {8, CarriageReturn::Dropped, "a\r\r\n", {"a\r|a\r\r\n|ended"}},  // one "\r" only
      {9, CarriageReturn::Dropped, "a\rb\n", {"a\rb|a\rb\n|ended"}},   // not a line end alone
      {10, CarriageReturn::Kept, "a\r\nb\r", {"a\r|a\r\n|ended", "b\r|b\r|open"}},
      {11, CarriageReturn::Kept, "a\0b\nc"sv, {"a\0b|a\0b\n|ended"s, "c|c|open"}},  // a NUL is a byte
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LinesOf(c.text, c.carriage_return), c.expected) << "case " << c.number;
  }
}

// Blanks go on both sides, carriage returns only at the end.
TEST(TextLinesTest, TrimLineTakesTheBlanksAroundALine) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {" \ta b\t \r\r", "a b"}, {"\ra\r", "\ra"}, {" \t\r", ""}, {"", ""}};
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(kst::host::TrimLine(text), expected) << "'" << text << "'";
  }
}

// --- The parsed-file cache --------------------------------------------------------------------

// The file-system clock as the cache sees it: set by the test.
timespec g_now{};

timespec Now() {
  return g_now;
}

// A fresh machine's folder holds the files.
class ParsedFileCacheTest : public ::testing::Test {
protected:
  // Writes text into the file name (and makes its lock file); answers its path.
  std::string Put(const std::string& name, const std::string& text) {
    const std::string path = machine_.Root() + "/" + name;
    EXPECT_EQ(kst::host::ReplaceFileContents(path, text), 0);
    return path;
  }

  // Reads path as a store does, and keeps the parse (the text itself) in cache.
  static void ReadAndKeep(kst::host::ParsedFileCache<std::string>& cache, const std::string& path) {
    auto reading = cache.BeginRead(path + ".lock");
    const kst::host::FileContents file = kst::host::ReadFileContents(path);
    ASSERT_EQ(file.error, 0);
    cache.Keep(path, std::move(reading), file.status, std::make_shared<const std::string>(file.bytes));
  }

  // Counts a write of path as the layer's writers do.
  static void CountWrite(const std::string& path) {
    const kst::host::UniqueFd count_file = kst::host::OpenCountFile(path + ".lock");
    kst::host::WriteWriteCount(count_file, kst::host::ReadWriteCount(count_file) + 1);
  }

  kst::test::FreshMachine machine_;
};

// A parse is kept when the file had settled when it was read, or at once where every change of
// the store's files is counted; a counted write makes it stale either way.
TEST_F(ParsedFileCacheTest, KeepsAParseByTheRuleOfTheStore) {
  using kst::host::FileChanges;
  const struct {
    int number;
    FileChanges changes;
    time_t read_after;  // seconds after the file's last change
    bool kept;
  } cases[] = {
      {1, FileChanges::AnyProgram, 0, false},
      {2, FileChanges::AnyProgram, 2, false},  // the window's end is still within it
      {3, FileChanges::AnyProgram, 3, true},
      {4, FileChanges::OnlyCounted, 0, true},
      {5, FileChanges::OnlyCounted, 3, true},
  };
  for (const auto& c : cases) {
    kst::host::ParsedFileCache<std::string> cache(c.changes, 4);
    cache.SetClock({nullptr, Now});
    const std::string path = Put("case" + std::to_string(c.number), "text");
    struct stat status;
    ASSERT_EQ(stat(path.c_str(), &status), 0);
    g_now = {status.st_ctim.tv_sec + c.read_after, status.st_ctim.tv_nsec};
    ReadAndKeep(cache, path);
    const auto found = cache.Find(path);
    EXPECT_EQ(found != nullptr, c.kept) << "case " << c.number;
    if (found) {
      EXPECT_EQ(*found, "text") << "case " << c.number;
    }
    if (c.kept) {
      CountWrite(path);
      EXPECT_EQ(cache.Find(path), nullptr) << "case " << c.number << ": a counted write";
    }
  }
}

// The file used longest ago goes first; a writer's own parse stands for what it wrote.
TEST_F(ParsedFileCacheTest, KeepsTheFilesUsedLastAndWhatAWriterWrote) {
  kst::host::ParsedFileCache<std::string> cache(kst::host::FileChanges::OnlyCounted, 2);
  const std::string first = Put("first", "1");
  const std::string second = Put("second", "2");
  const std::string third = Put("third", "3");
  ReadAndKeep(cache, first);
  ReadAndKeep(cache, second);
  ASSERT_NE(cache.Find(first), nullptr);  // now second was used longest ago
  ReadAndKeep(cache, third);
  EXPECT_NE(cache.Find(first), nullptr);
  EXPECT_EQ(cache.Find(second), nullptr);
  EXPECT_NE(cache.Find(third), nullptr);

  ASSERT_EQ(kst::host::ReplaceFileContents(third, "33"), 0);
  kst::host::UniqueFd count_file = kst::host::OpenCountFile(third + ".lock");
  const uint64_t writes = kst::host::ReadWriteCount(count_file) + 1;
  kst::host::WriteWriteCount(count_file, writes);
  struct stat status;
  ASSERT_EQ(stat(third.c_str(), &status), 0);
  cache.KeepWritten(third, std::move(count_file), writes, status, std::make_shared<const std::string>("33"));
  const auto written = cache.Find(third);
  ASSERT_NE(written, nullptr);
  EXPECT_EQ(*written, "33");
  // An edit by another program, which does not count, shows in the file's identity.
  ASSERT_EQ(kst::host::ReplaceFileContents(third, "333"), 0);
  EXPECT_EQ(cache.Find(third), nullptr);
}

}  // namespace
