// The temporary files of the layer's own writers ("<name>.<process>-<number>.kstwin-new", left
// behind when a writer is killed half-way) are no files of the machine: searches skip them, no
// call opens or makes one, and a folder that holds only such files is empty. Each replacement has
// one of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "files_test_support.h"
#include "host/atomic_file.h"
#include "kstwin/files.h"

namespace {

using kst::test::kSentinelError;

class FilesTemporariesTest : public ::testing::Test, protected kst::test::FilesFixture {
protected:
  FilesTemporariesTest() {
    Put(C("/DATA/KILL.INI"), "[a]\r\n");
    Put(C("/DATA/KILL.INI.kstwin-new"), "[a]\r\nhalf");  // what a killed writer leaves
    Put(C("/DATA/Other.kstwin-NEW"), "x");               // the suffix in any case
  }

  static std::vector<std::string> FindAll(const char* pattern) {
    std::vector<std::string> names;
    WIN32_FIND_DATAA data;
    HANDLE search = FindFirstFileA(pattern, &data);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
      names.push_back(std::string(data.cFileName) + "|" + data.cAlternateFileName);
    } while (FindNextFileA(search, &data));
    FindClose(search);
    return names;
  }
};

TEST_F(FilesTemporariesTest, SearchesSkipThem) {
  using Names = std::vector<std::string>;
  EXPECT_EQ(FindAll("C:\\DATA\\*"), (Names{".|", "..|", "KILL.INI|"})) << "case 1: no KILLIN~1.KST";
  EXPECT_EQ(FindAll("C:\\DATA\\KILL*"), (Names{"KILL.INI|"})) << "case 2";
  SetLastError(kSentinelError);
  WIN32_FIND_DATAA data;
  EXPECT_EQ(FindFirstFileA("C:\\DATA\\*.kstwin-new", &data), INVALID_HANDLE_VALUE) << "case 3";
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND)) << "case 3";
  EXPECT_EQ(FindFirstFileA("C:\\DATA\\KILLIN~1.KST", &data), INVALID_HANDLE_VALUE) << "case 4: no short name";
}

TEST_F(FilesTemporariesTest, NoCallOpensOrMakesThem) {
  struct Case {
    int number;
    const char* name;
    DWORD disposition;
  };
  const Case cases[] = {
      {1, "C:\\DATA\\KILL.INI.kstwin-new", OPEN_EXISTING},
      {2, "C:\\data\\kill.ini.KSTWIN-NEW", OPEN_EXISTING},
      {3, "C:\\DATA\\KILL.INI.kstwin-new", OPEN_ALWAYS},
      {4, "C:\\DATA\\KILL.INI.kstwin-new", CREATE_ALWAYS},
      {5, "C:\\DATA\\New.kstwin-new", CREATE_NEW},
      {6, "C:\\DATA\\KILL.INI.kstwin-new. ", OPEN_EXISTING},  // trailing dots and blanks drop
  };
  for (const Case& c : cases) {
    SetLastError(kSentinelError);
    EXPECT_EQ(CreateFileA(c.name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, c.disposition, 0, nullptr),
              INVALID_HANDLE_VALUE)
        << "case " << c.number;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND)) << "case " << c.number;
  }
  EXPECT_EQ(Content(C("/DATA/KILL.INI.kstwin-new")), "[a]\r\nhalf") << "untouched";
  EXPECT_FALSE(Content(C("/DATA/New.kstwin-new"))) << "not made";

  SetLastError(kSentinelError);
  EXPECT_EQ(GetFileAttributesA("C:\\DATA\\KILL.INI.kstwin-new"), INVALID_FILE_ATTRIBUTES) << "case 7";
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND)) << "case 7";
  SetLastError(kSentinelError);
  EXPECT_FALSE(DeleteFileA("C:\\DATA\\KILL.INI.kstwin-new")) << "case 8";
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND)) << "case 8";
  SetLastError(kSentinelError);
  EXPECT_FALSE(MoveFileA("C:\\DATA\\KILL.INI", "C:\\DATA\\KILL.INI.kstwin-new")) << "case 9";
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND)) << "case 9";
  EXPECT_EQ(Content(C("/DATA/KILL.INI")), "[a]\r\n") << "case 9: the source stays";
  OFSTRUCT reopen;
  SetLastError(kSentinelError);
  EXPECT_EQ(OpenFile("C:\\DATA\\KILL.INI.kstwin-new", &reopen, OF_READ), HFILE_ERROR) << "case 10";
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND)) << "case 10";
}

TEST_F(FilesTemporariesTest, FolderHoldingOnlyThemIsEmpty) {
  std::filesystem::create_directory(C("/DATA/Left"));
  Put(C("/DATA/Left/SETUP.INI.kstwin-new"), "half");
  Put(C("/DATA/Left/b.kstwin-new"), "half");
  SetLastError(kSentinelError);
  EXPECT_TRUE(RemoveDirectoryA("C:\\DATA\\Left")) << "case 1";
  EXPECT_EQ(GetLastError(), kSentinelError) << "case 1: success leaves the last error";
  EXPECT_FALSE(IsFolder(C("/DATA/Left"))) << "case 1";

  SetLastError(kSentinelError);
  EXPECT_FALSE(RemoveDirectoryA("C:\\DATA")) << "case 2: KILL.INI is a real file";
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIR_NOT_EMPTY)) << "case 2";
  EXPECT_EQ(Content(C("/DATA/KILL.INI.kstwin-new")), "[a]\r\nhalf") << "case 2: nothing removed";
}

TEST_F(FilesTemporariesTest, TheAttributeStoreWritesThroughTheLayersWriter) {
  ASSERT_TRUE(SetFileAttributesA("C:\\DATA\\KILL.INI", FILE_ATTRIBUTE_HIDDEN));
  const std::set<std::string> names = Names(Root());
  EXPECT_EQ(names.count("file_attributes.txt"), 1u);
  for (const std::string& name : names) {
    EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
    EXPECT_EQ(name.find(".kstwin-new"), std::string::npos) << name << ": no temporary is left";
  }
  // A stale temporary of the store beside it is not listed through Z: either.
  Put(Root() + "/file_attributes.txt.kstwin-new", "half");
  const std::string pattern = ZPath(Root()) + "\\file_attributes*";
  const std::vector<std::string> found = FindAll(pattern.c_str());
  EXPECT_NE(std::find(found.begin(), found.end(), "file_attributes.txt|FILE_A~1.TXT"), found.end());
  for (const std::string& name : found) EXPECT_EQ(name.find(".kstwin-new"), std::string::npos) << name;
  EXPECT_EQ(GetFileAttributesA("C:\\DATA\\KILL.INI"), static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN))
      << "the store still reads";
}

// Two writers that reach one file without sharing a lock (by two names, say) never write into
// each other's temporary file: each replacement fails or succeeds whole, and the file is always
// one writer's whole content.
TEST_F(FilesTemporariesTest, EveryReplacementWritesATemporaryFileOfItsOwn) {
  constexpr int kRounds = 40;
  const std::string target = C("/DATA/KILL.INI");
  const std::string contents[2] = {std::string(8192, 'a'), std::string(8192, 'b')};
  int failures[2] = {};
  std::thread writers[2];
  for (int n = 0; n < 2; ++n) {
    writers[n] = std::thread([&, n] {
      for (int round = 0; round < kRounds; ++round) {
        if (kst::host::ReplaceFileContents(target, contents[n]) != 0) ++failures[n];
      }
    });
  }
  for (std::thread& writer : writers) writer.join();
  EXPECT_EQ(failures[0] + failures[1], 0) << "replacements that failed";
  const std::string now = Content(target).value_or("");
  EXPECT_TRUE(now == contents[0] || now == contents[1]) << "a file of " << now.size() << " bytes, mixed";
  const std::vector<std::string> left = kst::host::ReplacementTemporariesOf(target);
  EXPECT_TRUE(left.empty()) << left.size() << " temporary files left, the first " << left.front();
}

}  // namespace
