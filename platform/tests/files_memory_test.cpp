// Running out of memory in the files calls: every allocation of a call is made to fail in turn;
// the call then fails with ERROR_NOT_ENOUGH_MEMORY and leaves the files as they were, or, where
// the failure only cost something optional, succeeds with the files as success leaves them. No
// C++ exception ever reaches the caller.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "failing_allocation.h"
#include "files_test_support.h"
#include "kstwin/files.h"
#include "kstwin/handles.h"
#include "kstwin/strings.h"

namespace {

using kst::test::kSentinelError;

// What the calls may change: each entry of C:\DATA with its content (or "<folder>") and its
// attributes as the layer reports them.
using FolderState = std::map<std::string, std::string>;

struct MemoryCase {
  int number;
  const char* what;
  std::function<bool()> call;
};

class FilesMemoryTest : public ::testing::Test, protected kst::test::FilesFixture {
protected:
  // C:\DATA holds "a.txt" (hidden, "A") and "Sub\" before each attempt.
  void Reset() {
    std::filesystem::remove_all(C("/DATA"));
    std::filesystem::remove(Root() + "/file_attributes.txt");
    std::filesystem::create_directories(C("/DATA/Sub"));
    Put(C("/DATA/a.txt"), "A");
    ASSERT_TRUE(SetFileAttributesA("C:\\DATA\\a.txt", FILE_ATTRIBUTE_HIDDEN));
  }

  FolderState State() const {
    FolderState state;
    for (const auto& entry : std::filesystem::directory_iterator(C("/DATA"))) {
      const std::string name = entry.path().filename().string();
      const std::string windows = "C:\\DATA\\" + name;
      const std::string attributes = std::to_string(GetFileAttributesA(windows.c_str()));
      state[name] = (entry.is_directory() ? std::string("<folder>") : *Content(entry.path().string())) + " " +
                    attributes;
    }
    return state;
  }

  // Runs call with its first, second, ... allocation failing until it runs without a failure.
  void EveryAllocationFails(const char* what, const std::function<bool()>& call) {
    Reset();
    const FolderState before = State();
    for (long failing = 0;; ++failing) {
      SCOPED_TRACE(std::string(what) + ", allocation " + std::to_string(failing) + " fails");
      Reset();
      SetLastError(kSentinelError);
      bool succeeded = false;
      bool threw = false;
      kst::test::FailAllocationAfter(failing, kst::test::AllocationsOf::WholeProcess);
      try {
        succeeded = call();
      } catch (...) {
        threw = true;
      }
      const bool failure_injected = kst::test::StopFailingAllocations();
      const DWORD error = GetLastError();
      ASSERT_FALSE(threw) << "an exception crossed the call";
      if (!failure_injected) {
        ASSERT_TRUE(succeeded) << "without a failing allocation";
        EXPECT_GT(failing, 0) << "the call needs memory, so some attempt failed";
        success_state_ = State();
        EXPECT_NE(success_state_, before) << "the call changes something";
        return;
      }
      if (!succeeded) {
        EXPECT_EQ(error, static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
        EXPECT_EQ(State(), before) << "a failed call changes nothing";
      } else {
        after_optional_failures_.push_back(State());
      }
      ASSERT_LT(failing, 100000) << "the call never runs without failing";
    }
  }

  // States after calls that succeeded though an allocation failed: each must be the success state.
  void ExpectOptionalFailuresSucceededFully() {
    for (const FolderState& state : after_optional_failures_) EXPECT_EQ(state, success_state_);
    after_optional_failures_.clear();
  }

  void RunCases(const std::vector<MemoryCase>& cases);

  FolderState success_state_;
  std::vector<FolderState> after_optional_failures_;
};

bool Closed(HANDLE handle) {
  return handle != INVALID_HANDLE_VALUE && CloseHandle(handle);
}

void FilesMemoryTest::RunCases(const std::vector<MemoryCase>& cases) {
  for (const MemoryCase& c : cases) {
    EveryAllocationFails(("case " + std::to_string(c.number) + ": " + c.what).c_str(), c.call);
    ExpectOptionalFailuresSucceededFully();
  }
}

TEST_F(FilesMemoryTest, CreatingFilesFailsWholly) {
  RunCases({
      {1, "CreateFileA CREATE_NEW",
       [] {
         return Closed(CreateFileA("C:\\DATA\\Long new name.txt", GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                   FILE_ATTRIBUTE_HIDDEN, nullptr));
       }},
      {2, "CreateFileA CREATE_ALWAYS over a file",
       [] {
         return Closed(CreateFileA("C:\\DATA\\A.TXT", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                   FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM, nullptr));
       }},
      {3, "CreateFileA with delete on close",
       [] {
         HANDLE file = CreateFileA("C:\\DATA\\gone.tmp", GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                   FILE_FLAG_DELETE_ON_CLOSE, nullptr);
         const bool made = file != INVALID_HANDLE_VALUE && SetFileAttributesA("C:\\DATA\\a.txt", 0x80);
         return Closed(file) && made;
       }},
      {10, "_lcreat",
       [] {
         const HFILE file = _lcreat("C:\\DATA\\made.txt", 0);
         return file != HFILE_ERROR && _lclose(file) == 0;
       }},
  });
}

TEST_F(FilesMemoryTest, CopyingMovingAndDeletingFailWholly) {
  RunCases({
      {4, "CopyFileA", [] { return CopyFileA("C:\\DATA\\a.txt", "C:\\DATA\\Copy of a.txt", TRUE) != FALSE; }},
      {5, "MoveFileA", [] { return MoveFileA("C:\\DATA\\a.txt", "C:\\DATA\\Sub\\Moved a.txt") != FALSE; }},
      {6, "DeleteFileA", [] { return DeleteFileA("C:\\DATA\\a.txt") != FALSE; }},
      {11, "OpenFile OF_DELETE",
       [] {
         OFSTRUCT reopen;
         return OpenFile("C:\\DATA\\a.txt", &reopen, OF_DELETE) == 1;
       }},
  });
}

TEST_F(FilesMemoryTest, AttributesAndFoldersFailWholly) {
  RunCases({
      {7, "SetFileAttributesA",
       [] {
         return SetFileAttributesA("C:\\DATA\\a.txt", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_SYSTEM) !=
                FALSE;
       }},
      {8, "CreateDirectoryA", [] { return CreateDirectoryA("C:\\DATA\\New folder", nullptr) != FALSE; }},
      {9, "RemoveDirectoryA", [] { return RemoveDirectoryA("C:\\DATA\\Sub") != FALSE; }},
  });
}

TEST_F(FilesMemoryTest, SearchesAndLookupsFailCleanly) {
  Reset();
  Put(C("/DATA/Long File Name.doc"), "x");
  for (long failing = 0;; ++failing) {
    SCOPED_TRACE("allocation " + std::to_string(failing) + " fails");
    WIN32_FIND_DATAA data;
    SetLastError(kSentinelError);
    kst::test::FailAllocationAfter(failing, kst::test::AllocationsOf::WholeProcess);
    HANDLE search = FindFirstFileA("C:\\DATA\\LONGFI~1.DOC", &data);
    const DWORD attributes = GetFileAttributesA("C:\\DATA\\LONGFI~1.DOC");
    const bool failure_injected = kst::test::StopFailingAllocations();
    const DWORD error = GetLastError();
    if (search != INVALID_HANDLE_VALUE) {
      EXPECT_STREQ(data.cFileName, "Long File Name.doc");
      EXPECT_TRUE(FindClose(search));
    }
    if (!failure_injected) {
      ASSERT_NE(search, INVALID_HANDLE_VALUE);
      EXPECT_EQ(attributes, static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE));
      EXPECT_GT(failing, 10) << "the calls need memory, so attempts failed";
      break;
    }
    if (search == INVALID_HANDLE_VALUE || attributes == INVALID_FILE_ATTRIBUTES) {
      EXPECT_EQ(error, static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
    }
    ASSERT_LT(failing, 100000);
  }
  // Whatever failed on the way, the name handed out is the file's.
  WIN32_FIND_DATAA data;
  HANDLE search = FindFirstFileA("C:\\DATA\\Long File Name.doc", &data);
  ASSERT_NE(search, INVALID_HANDLE_VALUE);
  EXPECT_STREQ(data.cAlternateFileName, "LONGFI~1.DOC");
  FindClose(search);
}

// The string calls need no memory at all, so they cannot run out of it: with every allocation
// failing they answer as always.
TEST(StringsMemoryTest, StringCallsNeedNoMemory) {
  char upper[] = "\xE9t\xE9";
  char formatted[1025];
  kst::test::FailAllocationAfter(0, kst::test::AllocationsOf::WholeProcess);
  const int order = lstrcmpiA("\xC9T\xC9-x", "\xE9t\xE9-X");
  const int sensitive = lstrcmpA("abc", "ABC");
  CharUpperA(upper);
  const int stored = wsprintfA(formatted, "%s %d %ls", "a", 7, u"\u20AC");
  const bool none_allocated = !kst::test::StopFailingAllocations();
  EXPECT_TRUE(none_allocated);
  EXPECT_EQ(order, 0);
  EXPECT_EQ(sensitive, -1) << "lower case first";
  EXPECT_STREQ(upper, "\xC9T\xC9");
  EXPECT_EQ(stored, 5);
  EXPECT_STREQ(formatted, "a 7 \x80");
}

}  // namespace
