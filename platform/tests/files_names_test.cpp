// Conformance of the calls on names of files and folders: DeleteFileA, CopyFileA, MoveFileA,
// CreateDirectoryA, RemoveDirectoryA, GetFileAttributesA and SetFileAttributesA.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "files_test_support.h"
#include "kstwin/files.h"

namespace {

using kst::test::kSentinelError;

class FilesNamesTest : public ::testing::Test, public kst::test::FilesFixture {
protected:
  explicit FilesNamesTest(const kst::MachineConfig& config = {}) : FilesFixture(config) {}

  // A fresh C:\DATA for each case: a.txt ("A"), ro.txt (read-only, "RO"), Sub\inner.txt, Empty\.
  void Reset() {
    if (IsFolder(C("/DATA"))) {
      for (const char* name :
           {"C:\\DATA\\ro.txt", "C:\\DATA\\copy.txt", "C:\\DATA\\Sub", "C:\\DATA\\Empty"}) {
        SetFileAttributesA(name, FILE_ATTRIBUTE_NORMAL);
      }
      SetFileAttributesA("C:\\DATA", FILE_ATTRIBUTE_NORMAL);
      std::filesystem::permissions(C("/DATA"), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add);
      std::filesystem::remove_all(C("/DATA"));
    }
    std::filesystem::create_directories(C("/DATA/Sub"));
    std::filesystem::create_directories(C("/DATA/Empty"));
    Put(C("/DATA/a.txt"), "A");
    Put(C("/DATA/ro.txt"), "RO");
    Put(C("/DATA/Sub/inner.txt"), "inner");
    ASSERT_TRUE(SetFileAttributesA("C:\\DATA\\ro.txt", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE));
  }
};

// One call on names and what it leaves behind.
struct NameCase {
  int number;
  const char* call;
  std::function<BOOL()> run;
  BOOL result;
  DWORD error;                                       // kSentinelError: left alone
  std::function<void(const FilesNamesTest&)> check;  // the files afterwards; may be empty
  const char* source;
};

void RunNameCases(FilesNamesTest& test, const std::vector<NameCase>& cases,
                  const std::function<void()>& reset) {
  for (const NameCase& c : cases) {
    SCOPED_TRACE("case " + std::to_string(c.number) + ": " + c.call + " (" + c.source + ")");
    reset();
    SetLastError(kSentinelError);
    EXPECT_EQ(c.run(), c.result) << "result";
    EXPECT_EQ(GetLastError(), c.error) << "last error";
    if (c.check) c.check(test);
  }
}

constexpr const char* kDeleteDoc = "DeleteFile documentation";
constexpr const char* kCopyDoc = "CopyFile documentation";
constexpr const char* kMoveDoc = "MoveFile documentation";
constexpr const char* kCreateDirDoc = "CreateDirectory documentation";
constexpr const char* kRemoveDirDoc = "RemoveDirectory documentation";
constexpr const char* kErrorCodes = "system error codes";

TEST_F(FilesNamesTest, DeleteFile) {
  auto unchanged = [](const FilesNamesTest& t) {
    EXPECT_EQ(Content(t.C("/DATA/a.txt")), "A");
    EXPECT_EQ(Content(t.C("/DATA/ro.txt")), "RO");
  };
  const std::vector<NameCase> cases = {
      {1, "DeleteFileA(a.txt)", [] { return DeleteFileA("C:\\DATA\\a.txt"); }, TRUE, kSentinelError,
       [](const FilesNamesTest& t) { EXPECT_FALSE(Content(t.C("/DATA/a.txt"))); }, kDeleteDoc},
      {2, "DeleteFileA(A.TXT)", [] { return DeleteFileA("c:\\data\\A.TXT"); }, TRUE, kSentinelError,
       [](const FilesNamesTest& t) { EXPECT_FALSE(Content(t.C("/DATA/a.txt"))); },
       "names without regard to case"},
      {3, "DeleteFileA(missing)", [] { return DeleteFileA("C:\\DATA\\missing.txt"); }, FALSE,
       ERROR_FILE_NOT_FOUND, unchanged, kDeleteDoc},
      {4, "DeleteFileA(missing folder)", [] { return DeleteFileA("C:\\NOPE\\a.txt"); }, FALSE,
       ERROR_PATH_NOT_FOUND, unchanged, kErrorCodes},
      {5, "DeleteFileA(read-only)", [] { return DeleteFileA("C:\\DATA\\ro.txt"); }, FALSE,
       ERROR_ACCESS_DENIED, unchanged,
       "DeleteFile documentation: a read-only file fails with ERROR_ACCESS_DENIED"},
      {6, "DeleteFileA(folder)", [] { return DeleteFileA("C:\\DATA\\Empty"); }, FALSE, ERROR_ACCESS_DENIED,
       [](const FilesNamesTest& t) { EXPECT_TRUE(IsFolder(t.C("/DATA/Empty"))); },
       "folders go with RemoveDirectory"},
      {7, "DeleteFileA(*.txt)", [] { return DeleteFileA("C:\\DATA\\*.txt"); }, FALSE, ERROR_INVALID_NAME,
       unchanged, "Naming Files documentation: no wildcards in names"},
      {8, "DeleteFileA(NULL)", [] { return DeleteFileA(nullptr); }, FALSE, ERROR_INVALID_PARAMETER, unchanged,
       "required by the system"},
  };
  RunNameCases(*this, cases, [this] { Reset(); });
}

TEST_F(FilesNamesTest, CopyFile) {
  auto copy_is = [](std::optional<std::string> content) {
    return [content](const FilesNamesTest& t) { EXPECT_EQ(Content(t.C("/DATA/copy.txt")), content); };
  };
  const std::vector<NameCase> cases = {
      {1, "CopyFileA(a, new, fail)", [] { return CopyFileA("C:\\DATA\\a.txt", "C:\\DATA\\copy.txt", TRUE); },
       TRUE, kSentinelError, copy_is("A"), kCopyDoc},
      {2, "CopyFileA(a, existing, fail)",
       [this] {
         Put(C("/DATA/copy.txt"), "keep");
         return CopyFileA("C:\\DATA\\a.txt", "C:\\DATA\\copy.txt", TRUE);
       },
       FALSE, ERROR_FILE_EXISTS, copy_is("keep"), "CopyFile documentation: bFailIfExists"},
      {3, "CopyFileA(a, existing, overwrite)",
       [this] {
         Put(C("/DATA/copy.txt"), "old content");
         return CopyFileA("C:\\DATA\\a.txt", "c:\\data\\COPY.TXT", FALSE);
       },
       TRUE, kSentinelError,
       [](const FilesNamesTest& t) {
         EXPECT_EQ(Content(t.C("/DATA/copy.txt")), "A");
         EXPECT_EQ(Names(t.C("/DATA")).count("COPY.TXT"), 0u)
             << "the existing file was overwritten, not a twin made";
       },
       kCopyDoc},
      {4, "CopyFileA(missing, new)",
       [] { return CopyFileA("C:\\DATA\\missing", "C:\\DATA\\copy.txt", FALSE); }, FALSE,
       ERROR_FILE_NOT_FOUND, copy_is(std::nullopt), kCopyDoc},
      {5, "CopyFileA(a, missing folder)",
       [] { return CopyFileA("C:\\DATA\\a.txt", "C:\\NOPE\\copy.txt", FALSE); }, FALSE, ERROR_PATH_NOT_FOUND,
       nullptr, kErrorCodes},
      {6, "CopyFileA(a, read-only)", [] { return CopyFileA("C:\\DATA\\a.txt", "C:\\DATA\\ro.txt", FALSE); },
       FALSE, ERROR_ACCESS_DENIED,
       [](const FilesNamesTest& t) { EXPECT_EQ(Content(t.C("/DATA/ro.txt")), "RO"); },
       "a read-only file is not overwritten"},
      {7, "CopyFileA(a, folder)", [] { return CopyFileA("C:\\DATA\\a.txt", "C:\\DATA\\Empty", FALSE); },
       FALSE, ERROR_ACCESS_DENIED, nullptr, "a folder is not overwritten"},
      {8, "CopyFileA(folder, new)", [] { return CopyFileA("C:\\DATA\\Sub", "C:\\DATA\\copy.txt", FALSE); },
       FALSE, ERROR_ACCESS_DENIED, copy_is(std::nullopt), "a folder is not copied"},
      {9, "CopyFileA(a, a)", [] { return CopyFileA("C:\\DATA\\a.txt", "C:\\DATA\\A.TXT", FALSE); }, FALSE,
       ERROR_SHARING_VIOLATION, [](const FilesNamesTest& t) { EXPECT_EQ(Content(t.C("/DATA/a.txt")), "A"); },
       "a file copied onto itself keeps its data (the source is open without write sharing)"},
      {10, "CopyFileA(read-only, new)",
       [] { return CopyFileA("C:\\DATA\\ro.txt", "C:\\DATA\\copy.txt", TRUE); }, TRUE, kSentinelError,
       [](const FilesNamesTest&) {
         EXPECT_EQ(GetFileAttributesA("C:\\DATA\\copy.txt"),
                   static_cast<DWORD>(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE));
       },
       "CopyFile documentation: the attributes are copied"},
      {11, "CopyFileA(NULL, new)", [] { return CopyFileA(nullptr, "C:\\DATA\\copy.txt", TRUE); }, FALSE,
       ERROR_INVALID_PARAMETER, copy_is(std::nullopt), "required by the system"},
  };
  RunNameCases(*this, cases, [this] { Reset(); });
}

TEST_F(FilesNamesTest, CopyKeepsTheTimeOfLastWriting) {
  Reset();
  const std::filesystem::file_time_type old_time =
      std::filesystem::file_time_type::clock::now() - std::chrono::hours(48);
  std::filesystem::last_write_time(C("/DATA/a.txt"), old_time);
  ASSERT_TRUE(CopyFileA("C:\\DATA\\a.txt", "C:\\DATA\\copy.txt", TRUE));
  EXPECT_EQ(std::filesystem::last_write_time(C("/DATA/copy.txt")), old_time);
}

TEST_F(FilesNamesTest, MoveFile) {
  auto at = [](const char* from_missing, const char* to, const char* content) {
    return [=](const FilesNamesTest& t) {
      EXPECT_FALSE(Content(t.C(from_missing))) << "nothing left at " << from_missing;
      EXPECT_EQ(Content(t.C(to)), content);
    };
  };
  const std::vector<NameCase> cases = {
      {1, "MoveFileA(a, b)", [] { return MoveFileA("C:\\DATA\\a.txt", "C:\\DATA\\b.txt"); }, TRUE,
       kSentinelError, at("/DATA/a.txt", "/DATA/b.txt", "A"), kMoveDoc},
      {2, "MoveFileA(a, Sub\\a)", [] { return MoveFileA("C:\\DATA\\a.txt", "C:\\DATA\\SUB\\Moved.txt"); },
       TRUE, kSentinelError, at("/DATA/a.txt", "/DATA/Sub/Moved.txt", "A"),
       "MoveFile documentation: across folders"},
      {3, "MoveFileA(a, existing)", [] { return MoveFileA("C:\\DATA\\a.txt", "C:\\DATA\\ro.txt"); }, FALSE,
       ERROR_ALREADY_EXISTS,
       [](const FilesNamesTest& t) {
         EXPECT_EQ(Content(t.C("/DATA/a.txt")), "A");
         EXPECT_EQ(Content(t.C("/DATA/ro.txt")), "RO");
       },
       "MoveFile documentation: the new name must not exist"},
      {4, "MoveFileA(missing, b)", [] { return MoveFileA("C:\\DATA\\missing", "C:\\DATA\\b.txt"); }, FALSE,
       ERROR_FILE_NOT_FOUND, nullptr, kMoveDoc},
      {5, "MoveFileA(a, missing folder)", [] { return MoveFileA("C:\\DATA\\a.txt", "C:\\NOPE\\b.txt"); },
       FALSE, ERROR_PATH_NOT_FOUND,
       [](const FilesNamesTest& t) { EXPECT_EQ(Content(t.C("/DATA/a.txt")), "A"); }, kErrorCodes},
      {6, "MoveFileA(a.txt, A.TXT)", [] { return MoveFileA("C:\\DATA\\a.txt", "C:\\DATA\\A.TXT"); }, TRUE,
       kSentinelError,
       [](const FilesNamesTest& t) {
         EXPECT_EQ(Names(t.C("/DATA")).count("a.txt"), 0u);
         EXPECT_EQ(Content(t.C("/DATA/A.TXT")), "A");
       },
       "a rename that changes only the case"},
      {7, "MoveFileA(Sub, Renamed)", [] { return MoveFileA("C:\\DATA\\Sub", "C:\\DATA\\Renamed"); }, TRUE,
       kSentinelError, at("/DATA/Sub/inner.txt", "/DATA/Renamed/inner.txt", "inner"),
       "MoveFile documentation: a folder moves with its children"},
      {8, "MoveFileA(read-only, b)", [] { return MoveFileA("C:\\DATA\\ro.txt", "C:\\DATA\\b.txt"); }, TRUE,
       kSentinelError,
       [](const FilesNamesTest&) {
         EXPECT_EQ(GetFileAttributesA("C:\\DATA\\b.txt"),
                   static_cast<DWORD>(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE));
       },
       "a read-only file may be renamed; its attributes go with it"},
  };
  RunNameCases(*this, cases, [this] { Reset(); });
}

TEST_F(FilesNamesTest, HiddenAttributeFollowsAMovedFolder) {
  Reset();
  ASSERT_TRUE(SetFileAttributesA("C:\\DATA\\Sub\\inner.txt", FILE_ATTRIBUTE_HIDDEN));
  ASSERT_TRUE(MoveFileA("C:\\DATA\\Sub", "C:\\DATA\\Other"));
  EXPECT_EQ(GetFileAttributesA("C:\\DATA\\Other\\inner.txt"), static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN));
}

TEST_F(FilesNamesTest, CreateAndRemoveDirectory) {
  const std::vector<NameCase> cases = {
      {1, "CreateDirectoryA(New Folder)", [] { return CreateDirectoryA("C:\\DATA\\New Folder", nullptr); },
       TRUE, kSentinelError,
       [](const FilesNamesTest& t) { EXPECT_EQ(Names(t.C("/DATA")).count("New Folder"), 1u); },
       "CreateDirectory documentation; the new name keeps its case"},
      {2, "CreateDirectoryA(existing)", [] { return CreateDirectoryA("C:\\data\\SUB", nullptr); }, FALSE,
       ERROR_ALREADY_EXISTS, nullptr, kCreateDirDoc},
      {3, "CreateDirectoryA(file name)", [] { return CreateDirectoryA("C:\\DATA\\a.txt", nullptr); }, FALSE,
       ERROR_ALREADY_EXISTS, nullptr, kCreateDirDoc},
      {4, "CreateDirectoryA(missing parent)", [] { return CreateDirectoryA("C:\\NOPE\\New", nullptr); },
       FALSE, ERROR_PATH_NOT_FOUND, [](const FilesNamesTest& t) { EXPECT_FALSE(IsFolder(t.C("/NOPE"))); },
       "CreateDirectory documentation: one folder at a time"},
      {5, "RemoveDirectoryA(Empty)", [] { return RemoveDirectoryA("C:\\DATA\\EMPTY"); }, TRUE, kSentinelError,
       [](const FilesNamesTest& t) { EXPECT_FALSE(IsFolder(t.C("/DATA/Empty"))); }, kRemoveDirDoc},
      {6, "RemoveDirectoryA(Sub)", [] { return RemoveDirectoryA("C:\\DATA\\Sub"); }, FALSE,
       ERROR_DIR_NOT_EMPTY,
       [](const FilesNamesTest& t) { EXPECT_EQ(Content(t.C("/DATA/Sub/inner.txt")), "inner"); },
       "RemoveDirectory documentation: the folder must be empty"},
      {7, "RemoveDirectoryA(missing)", [] { return RemoveDirectoryA("C:\\DATA\\missing"); }, FALSE,
       ERROR_FILE_NOT_FOUND, nullptr, kErrorCodes},
      {8, "RemoveDirectoryA(missing parent)", [] { return RemoveDirectoryA("C:\\NOPE\\x"); }, FALSE,
       ERROR_PATH_NOT_FOUND, nullptr, kErrorCodes},
      {9, "RemoveDirectoryA(file)", [] { return RemoveDirectoryA("C:\\DATA\\a.txt"); }, FALSE,
       ERROR_DIRECTORY, [](const FilesNamesTest& t) { EXPECT_EQ(Content(t.C("/DATA/a.txt")), "A"); },
       "system error codes: ERROR_DIRECTORY, the directory name is invalid"},
      {10, "RemoveDirectoryA(current)",
       [this] {
         EXPECT_EQ(chdir(C("/DATA/Empty").c_str()), 0);
         const BOOL result = RemoveDirectoryA("C:\\DATA\\Empty");
         EXPECT_EQ(chdir(DriveC().c_str()), 0);
         return result;
       },
       FALSE, ERROR_CURRENT_DIRECTORY,
       [](const FilesNamesTest& t) { EXPECT_TRUE(IsFolder(t.C("/DATA/Empty"))); },
       "MS-DOS remove-directory call: the current directory cannot be removed (Windows 95/98)"},
      {11, "RemoveDirectoryA(C:\\)", [] { return RemoveDirectoryA("C:\\"); }, FALSE, ERROR_ACCESS_DENIED,
       nullptr, "a drive's root stays"},
      {12, "RemoveDirectoryA(read-only folder)",
       [] {
         SetFileAttributesA("C:\\DATA\\Empty", FILE_ATTRIBUTE_READONLY);
         return RemoveDirectoryA("C:\\DATA\\Empty");
       },
       FALSE, ERROR_ACCESS_DENIED, [](const FilesNamesTest& t) { EXPECT_TRUE(IsFolder(t.C("/DATA/Empty"))); },
       "FILE_ATTRIBUTE_READONLY documentation"},
  };
  RunNameCases(*this, cases, [this] { Reset(); });
}

// --- Attributes --------------------------------------------------------------------------------

TEST_F(FilesNamesTest, GetAndSetAttributes) {
  constexpr DWORD RO = FILE_ATTRIBUTE_READONLY;
  constexpr DWORD H = FILE_ATTRIBUTE_HIDDEN;
  constexpr DWORD S = FILE_ATTRIBUTE_SYSTEM;
  constexpr DWORD A = FILE_ATTRIBUTE_ARCHIVE;
  constexpr DWORD D = FILE_ATTRIBUTE_DIRECTORY;
  struct Case {
    int number;
    const char* name;
    const char* host;  // under drive C:
    DWORD set;         // passed to SetFileAttributesA
    DWORD got;         // GetFileAttributesA afterwards
    bool host_writable;
    const char* source;
  };
  const Case cases[] = {
      {1, "C:\\DATA\\a.txt", "/DATA/a.txt", A, A, true, "a file as created has the archive attribute"},
      {2, "C:\\DATA\\a.txt", "/DATA/a.txt", RO, RO, false, "read-only is the host write bit"},
      {3, "C:\\DATA\\a.txt", "/DATA/a.txt", FILE_ATTRIBUTE_NORMAL, FILE_ATTRIBUTE_NORMAL, true,
       "FILE_ATTRIBUTE_NORMAL documentation: no other attribute; reported alone"},
      {4, "c:\\data\\A.TXT", "/DATA/a.txt", H | S, H | S, true, "SetFileAttributes documentation"},
      {5, "C:\\DATA\\a.txt", "/DATA/a.txt", RO | H | S | A, RO | H | S | A, false,
       "SetFileAttributes documentation"},
      {6, "C:\\DATA\\a.txt", "/DATA/a.txt", A | D, A, true, "the directory bit cannot be set on a file"},
      {7, "C:\\DATA\\Sub", "/DATA/Sub", RO | H, D | RO | H, true,
       "a read-only folder still takes new files: its host write bit stays"},
      {8, "C:\\DATA\\Sub", "/DATA/Sub", FILE_ATTRIBUTE_NORMAL, D, true,
       "a folder without attributes is a folder"},
  };
  Reset();
  for (const Case& c : cases) {
    SCOPED_TRACE("case " + std::to_string(c.number) + " (" + c.source + ")");
    SetLastError(kSentinelError);
    EXPECT_TRUE(SetFileAttributesA(c.name, c.set));
    EXPECT_EQ(GetLastError(), kSentinelError);
    EXPECT_EQ(GetFileAttributesA(c.name), c.got);
    EXPECT_EQ(GetLastError(), kSentinelError);
    struct stat info;
    ASSERT_EQ(stat(C(c.host).c_str(), &info), 0);
    EXPECT_EQ((info.st_mode & S_IWUSR) != 0, c.host_writable) << "host write bit";
  }
}

TEST_F(FilesNamesTest, AttributeErrors) {
  struct Case {
    int number;
    const char* name;
    DWORD error;
    const char* source;
  };
  const Case cases[] = {
      {1, "C:\\DATA\\missing.txt", ERROR_FILE_NOT_FOUND, kErrorCodes},
      {2, "C:\\NOPE\\missing.txt", ERROR_PATH_NOT_FOUND, kErrorCodes},
      {3, "C:\\DATA\\a?.txt", ERROR_INVALID_NAME, "Naming Files documentation: no wildcards in names"},
      {4, "Q:\\a.txt", ERROR_PATH_NOT_FOUND, "a drive the machine does not have"},
  };
  Reset();
  for (const Case& c : cases) {
    SetLastError(kSentinelError);
    EXPECT_EQ(GetFileAttributesA(c.name), INVALID_FILE_ATTRIBUTES) << "case " << c.number;
    EXPECT_EQ(GetLastError(), c.error) << "case " << c.number << " GetFileAttributesA (" << c.source << ")";
    SetLastError(kSentinelError);
    EXPECT_FALSE(SetFileAttributesA(c.name, FILE_ATTRIBUTE_HIDDEN)) << "case " << c.number;
    EXPECT_EQ(GetLastError(), c.error) << "case " << c.number << " SetFileAttributesA (" << c.source << ")";
  }
}

TEST_F(FilesNamesTest, WritingSetsTheArchiveAttributeAgain) {
  Reset();
  ASSERT_TRUE(SetFileAttributesA("C:\\DATA\\a.txt", FILE_ATTRIBUTE_HIDDEN));
  HANDLE file = CreateFileA("C:\\DATA\\a.txt", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetFileAttributesA("C:\\DATA\\a.txt"), static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN))
      << "opening is no change";
  DWORD written = 0;
  ASSERT_TRUE(WriteFile(file, "x", 1, &written, nullptr));
  EXPECT_EQ(GetFileAttributesA("C:\\DATA\\a.txt"),
            static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE))
      << "FILE_ATTRIBUTE_ARCHIVE documentation: set when a file is changed";
  CloseHandle(file);
}

TEST_F(FilesNamesTest, AttributesAreSeenByAnotherProcess) {
  Reset();
  ASSERT_TRUE(SetFileAttributesA("C:\\DATA\\a.txt", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const DWORD seen = GetFileAttributesA("C:\\DATA\\a.txt");
    _exit(seen == (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM) ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the other process sees hidden and system";
}

class FilesNamesNtTest : public FilesNamesTest {
protected:
  FilesNamesNtTest() : FilesNamesTest(kst::test::NtMachine()) {}
};

TEST_F(FilesNamesNtTest, CurrentDirectoryIsInUseOnNt) {
  Reset();
  ASSERT_EQ(chdir(C("/DATA/Empty").c_str()), 0);
  SetLastError(kSentinelError);
  EXPECT_FALSE(RemoveDirectoryA("C:\\DATA\\Empty"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION))
      << "NT holds the current directory open";
  ASSERT_EQ(chdir(DriveC().c_str()), 0);
  EXPECT_TRUE(IsFolder(C("/DATA/Empty")));
}

}  // namespace
