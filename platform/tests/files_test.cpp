// Conformance of opening, reading and writing files: CreateFileA's dispositions, attributes and
// errors, ReadFile, WriteFile, SetFilePointer, GetFileSize, SetEndOfFile, FlushFileBuffers, and
// the share modes between handles (also of two processes).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <optional>
#include <string>

#include "files_test_support.h"
#include "kstwin/files.h"
#include "machine/paths.h"

namespace {

using kst::test::kSentinelError;

// Checks kstwin's file calls against tables of expected results, one table per behaviour, where
// each row carries a number and a source that SCOPED_TRACE or the failure message repeats. Every
// fixture inherits FilesFixture, whose C, Put, Content and Names helpers work on host paths: Put
// plants bytes before a call, and Content returns them afterwards as an optional string that is
// empty when the file is gone. The create tests rebuild the state for each row, FilesIoTest runs
// step tables through RunSteps on one handle so each step depends on the ones before it, and
// FilesShareTest writes shared.txt in its constructor. The Nt fixtures pass NtMachine to the
// fixture, and their tests expect NT results where the default machine expects Windows 98 ones.
// Before most calls the last error is set to kSentinelError, so a row expecting that value proves
// the call left the last error alone, while a row expecting 0 proves the call cleared it.
class FilesCreateTest : public ::testing::Test, protected kst::test::FilesFixture {};

// What stands at the name before the call.
enum class Before { Missing, File, ReadOnly, Hidden, Folder, NoParent };

// Sources of the expected values.
constexpr const char* kCreateFileDoc = "CreateFile documentation";
constexpr const char* kSystemRule = "required by the system";

// Each row starts from a known state at C:\DATA\File.Txt and makes one CreateFileA call with
// FILE_SHARE_READ. It then checks whether a handle came back and the last error, and for
// non-folder rows also the file's bytes and attributes. Example: row 4 runs CREATE_ALWAYS over
// "old", opens, sets ERROR_ALREADY_EXISTS and leaves an empty file with only the archive
// attribute.
TEST_F(FilesCreateTest, DispositionsAttributesAndErrors) {
  struct Case {
    int number;
    Before before;
    const char* name;
    DWORD access;
    DWORD disposition;
    DWORD attributes;
    // Whether CreateFileA is expected to return something other than INVALID_HANDLE_VALUE.
    bool opens;
    DWORD error;                         // last error after the call
    std::optional<std::string> content;  // of C:\DATA\File.Txt afterwards; nullopt: missing
    DWORD attributes_after;              // GetFileAttributesA afterwards
    // Where the expected values come from; it is printed with every failure of the row.
    const char* source;
  };
  const DWORD rw = GENERIC_READ | GENERIC_WRITE;
  const DWORD normal = FILE_ATTRIBUTE_NORMAL;
  const DWORD archive = FILE_ATTRIBUTE_ARCHIVE;
  // INVALID_FILE_ATTRIBUTES as the expected attributes means nothing exists at the name
  // afterwards.
  const DWORD none = INVALID_FILE_ATTRIBUTES;
  const char* file = "C:\\DATA\\File.Txt";
  // Rows 14 and 15 pass dispositions 0 and 6, outside the five named ones, and expect
  // ERROR_INVALID_PARAMETER with the old file untouched. Rows that name something other than
  // File.Txt still check File.Txt afterwards, and it stays missing.
  const Case cases[] = {
      {1, Before::Missing, file, rw, CREATE_NEW, normal, true, 0, "", archive, kCreateFileDoc},
      {2, Before::File, file, rw, CREATE_NEW, normal, false, ERROR_FILE_EXISTS, "old", archive,
       kCreateFileDoc},
      {3, Before::Missing, file, rw, CREATE_ALWAYS, normal, true, 0, "", archive, kCreateFileDoc},
      {4, Before::File, file, rw, CREATE_ALWAYS, normal, true, ERROR_ALREADY_EXISTS, "", archive,
       kCreateFileDoc},
      {5, Before::Missing, file, rw, OPEN_EXISTING, normal, false, ERROR_FILE_NOT_FOUND, std::nullopt, none,
       kCreateFileDoc},
      {6, Before::File, file, rw, OPEN_EXISTING, normal, true, 0, "old", archive, kCreateFileDoc},
      {7, Before::Missing, file, rw, OPEN_ALWAYS, normal, true, 0, "", archive, kCreateFileDoc},
      {8, Before::File, file, rw, OPEN_ALWAYS, normal, true, ERROR_ALREADY_EXISTS, "old", archive,
       kCreateFileDoc},
      {9, Before::File, file, GENERIC_WRITE, TRUNCATE_EXISTING, normal, true, 0, "", archive, kCreateFileDoc},
      {10, Before::Missing, file, rw, TRUNCATE_EXISTING, normal, false, ERROR_FILE_NOT_FOUND, std::nullopt,
       none, kCreateFileDoc},
      {11, Before::File, file, GENERIC_READ, TRUNCATE_EXISTING, normal, false, ERROR_INVALID_PARAMETER, "old",
       archive, "CreateFile documentation: TRUNCATE_EXISTING needs GENERIC_WRITE"},
      {12, Before::NoParent, "C:\\NOPE\\File.Txt", rw, OPEN_EXISTING, normal, false, ERROR_PATH_NOT_FOUND,
       std::nullopt, none, "system error codes: a missing folder is ERROR_PATH_NOT_FOUND"},
      {13, Before::NoParent, "C:\\NOPE\\File.Txt", rw, CREATE_ALWAYS, normal, false, ERROR_PATH_NOT_FOUND,
       std::nullopt, none, "system error codes"},
      {14, Before::File, file, rw, 0, normal, false, ERROR_INVALID_PARAMETER, "old", archive, kCreateFileDoc},
      {15, Before::File, file, rw, 6, normal, false, ERROR_INVALID_PARAMETER, "old", archive, kCreateFileDoc},
      {16, Before::ReadOnly, file, GENERIC_WRITE, OPEN_EXISTING, normal, false, ERROR_ACCESS_DENIED, "old",
       FILE_ATTRIBUTE_READONLY | archive, "FILE_ATTRIBUTE_READONLY documentation"},
      {17, Before::ReadOnly, file, GENERIC_READ, OPEN_EXISTING, normal, true, 0, "old",
       FILE_ATTRIBUTE_READONLY | archive, "FILE_ATTRIBUTE_READONLY documentation"},
      {18, Before::ReadOnly, file, rw, CREATE_ALWAYS, normal, false, ERROR_ACCESS_DENIED, "old",
       FILE_ATTRIBUTE_READONLY | archive, kCreateFileDoc},
      {19, Before::Hidden, file, rw, CREATE_ALWAYS, normal, false, ERROR_ACCESS_DENIED, "old",
       FILE_ATTRIBUTE_HIDDEN, "CreateFile documentation: CREATE_ALWAYS over a hidden file"},
      {20, Before::Hidden, file, rw, CREATE_ALWAYS, FILE_ATTRIBUTE_HIDDEN, true, ERROR_ALREADY_EXISTS, "",
       FILE_ATTRIBUTE_HIDDEN | archive, "CreateFile documentation: the same attributes, plus archive"},
      {21, Before::Folder, "C:\\DATA", GENERIC_READ, OPEN_EXISTING, normal, false, ERROR_ACCESS_DENIED,
       std::nullopt, none, "CreateFile documentation: folders need FILE_FLAG_BACKUP_SEMANTICS (NT only)"},
      {22, Before::Folder, "C:\\DATA", rw, CREATE_NEW, normal, false, ERROR_FILE_EXISTS, std::nullopt, none,
       kCreateFileDoc},
      {23, Before::Missing, file, rw, CREATE_NEW, FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN, true, 0,
       "", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | archive, kCreateFileDoc},
      {24, Before::Missing, "C:\\DATA\\F*.Txt", rw, CREATE_NEW, normal, false, ERROR_INVALID_NAME,
       std::nullopt, none, "Naming Files documentation: reserved characters"},
      {25, Before::Missing, "D:\\File.Txt", rw, CREATE_NEW, normal, false, ERROR_PATH_NOT_FOUND, std::nullopt,
       none, "a drive the machine does not have"},
      {26, Before::Missing, nullptr, rw, CREATE_NEW, normal, false, ERROR_INVALID_PARAMETER, std::nullopt,
       none, kSystemRule},
      {27, Before::Missing, "\\\\server\\share\\File.Txt", rw, CREATE_NEW, normal, false,
       ERROR_PATH_NOT_FOUND, std::nullopt, none, "the machine has no network"},
      {28, Before::File, "c:\\data\\FILE.TXT", GENERIC_READ, OPEN_EXISTING, normal, true, 0, "old", archive,
       "names are found without regard to case"},
      {29, Before::File, "C:\\DATA\\File.Txt. ", GENERIC_READ, OPEN_EXISTING, normal, true, 0, "old", archive,
       "Naming Files documentation: trailing periods and spaces are dropped"},
      {30, Before::File, file, 0, OPEN_EXISTING, normal, true, 0, "old", archive,
       "CreateFile documentation: access 0 queries attributes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("case " + std::to_string(c.number) + " (" + c.source + ")");
    // host is the host side of File.Txt; it is cleared at the start of every row so no row sees
    // what the previous one left.
    const std::string host = C("/DATA/File.Txt");
    if (Content(host)) {
      // Resetting the attributes to archive alone first drops the READONLY that rows 16 to 18
      // leave behind, so the delete is not refused.
      ASSERT_TRUE(SetFileAttributesA(file, FILE_ATTRIBUTE_ARCHIVE));
      ASSERT_TRUE(DeleteFileA(file));
    }
    // Missing, NoParent and Folder plant nothing: the file was just removed, the NoParent rows
    // expect C:\NOPE to be absent, and the Folder rows name C:\DATA itself.
    switch (c.before) {
      case Before::Missing:
      case Before::NoParent:
      case Before::Folder:
        break;
      case Before::File:
        Put(host, "old");
        break;
      case Before::ReadOnly:
        Put(host, "old");
        // ReadOnly keeps archive beside READONLY, which matches the attributes_after of rows 16 to
        // 18.
        ASSERT_TRUE(SetFileAttributesA(file, FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE));
        break;
      case Before::Hidden:
        Put(host, "old");
        // Hidden sets HIDDEN alone, which is why row 19 expects FILE_ATTRIBUTE_HIDDEN without
        // archive when the call is refused.
        ASSERT_TRUE(SetFileAttributesA(file, FILE_ATTRIBUTE_HIDDEN));
        break;
    }
    // The sentinel separates a call that left the last error alone from one that set it to 0,
    // which is what the successful rows without ERROR_ALREADY_EXISTS expect.
    SetLastError(kSentinelError);
    HANDLE handle =
        CreateFileA(c.name, c.access, FILE_SHARE_READ, nullptr, c.disposition, c.attributes, nullptr);
    const DWORD error = GetLastError();
    EXPECT_EQ(handle != INVALID_HANDLE_VALUE, c.opens) << "got handle " << handle;
    EXPECT_EQ(error, c.error) << "last error";
    if (handle != INVALID_HANDLE_VALUE) {
      EXPECT_TRUE(CloseHandle(handle));
    }
    // Folder rows name C:\DATA, so File.Txt's content and attributes are not checked for them.
    if (c.before != Before::Folder) {
      EXPECT_EQ(Content(host), c.content) << "file content afterwards";
      EXPECT_EQ(GetFileAttributesA(file), c.attributes_after) << "attributes afterwards";
    }
  }
}

// A file created under a mixed-case name keeps that spelling on the host. CREATE_ALWAYS under an
// all-capital spelling then reopens the same file, sets ERROR_ALREADY_EXISTS and adds no second
// entry.
TEST_F(FilesCreateTest, NewFileKeepsItsCaseAndIsFoundInAnyCase) {
  HANDLE handle = CreateFileA("c:\\data\\MiXed.TxT", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(handle, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(CloseHandle(handle));
  // Names yields the host folder's entries, so this compares the exact stored spelling.
  EXPECT_EQ(Names(C("/DATA")), std::set<std::string>{"MiXed.TxT"})
      << "a new file keeps the case it was given";

  SetLastError(kSentinelError);
  handle = CreateFileA("C:\\DATA\\MIXED.TXT", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(handle, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS)) << "another case names the same file";
  ASSERT_TRUE(CloseHandle(handle));
  EXPECT_EQ(Names(C("/DATA")), std::set<std::string>{"MiXed.TxT"}) << "no second file under another case";
}

// Names match by the case of the machine's code page, Windows-1252, not by ASCII case alone.
TEST_F(FilesCreateTest, AccentedNameIsFoundInAnyCase) {
  // The file is created under the lower-case accented name, and every row below spells it in
  // another case.
  HANDLE handle = CreateFileA("C:\\DATA\\\xE9t\xE9.txt", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(handle, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(CloseHandle(handle));
  struct Case {
    int number;
    const char* name;
    DWORD disposition;
    DWORD error;  // the last error after the call
  };
  // Rows 2 and 3 mix cases within the name. Row 4 drops the accents and must not match, so the
  // comparison does not fold accented letters onto plain ones.
  const Case cases[] = {
      {1, "C:\\DATA\\\xC9T\xC9.TXT", OPEN_EXISTING, ERROR_SUCCESS},
      {2, "C:\\DATA\\\xC9t\xE9.Txt", OPEN_ALWAYS, ERROR_ALREADY_EXISTS},
      {3, "C:\\DATA\\\xC9T\xC9.TXT", CREATE_NEW, ERROR_FILE_EXISTS},
      {4, "C:\\DATA\\ETE.TXT", OPEN_EXISTING, ERROR_FILE_NOT_FOUND},  // the accent counts
  };
  for (const Case& c : cases) {
    SetLastError(kSentinelError);
    // CREATE_NEW fails on an existing name even with GENERIC_READ, which row 3 relies on for
    // ERROR_FILE_EXISTS.
    handle = CreateFileA(c.name, GENERIC_READ, FILE_SHARE_READ, nullptr, c.disposition, 0, nullptr);
    EXPECT_EQ(GetLastError(), c.error) << "case " << c.number;
    // Only rows ending with no error or with ERROR_ALREADY_EXISTS expect a handle; rows 3 and 4
    // expect INVALID_HANDLE_VALUE.
    EXPECT_EQ(handle != INVALID_HANDLE_VALUE, c.error == ERROR_SUCCESS || c.error == ERROR_ALREADY_EXISTS)
        << "case " << c.number;
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  }
  // The host keeps the name in UTF-8.
  EXPECT_EQ(Names(C("/DATA")), std::set<std::string>{"\xC3\xA9t\xC3\xA9.txt"}) << "still one file";
  WIN32_FIND_DATAA data;
  // The capital-letter pattern must match the lower-case stored name, and cFileName comes back in
  // the stored case and in the code page, not in UTF-8.
  HANDLE search = FindFirstFileA("C:\\DATA\\\xC9T*", &data);
  ASSERT_NE(search, INVALID_HANDLE_VALUE) << "case 5: a pattern matches by the same case";
  EXPECT_STREQ(data.cFileName, "\xE9t\xE9.txt") << "case 5";
  FindClose(search);
  // GetFileAttributesA resolves the differently cased name as well.
  EXPECT_NE(GetFileAttributesA("C:\\DATA\\\xC9T\xC9.TXT"), INVALID_FILE_ATTRIBUTES);
}

// Host names are UTF-8, the programs' names Windows-1252: a host file is seen and found under its
// Windows-1252 name, also when the host wrote it in Windows-1252 itself; a character the code page
// lacks is seen as '?', which no program can open, as on Windows a name it cannot spell.
TEST_F(FilesCreateTest, HostNamesAreSeenInTheCodePage) {
  // Each row plants one host file, lists C:\NAMES\*.txt, checks the listed name and whether that
  // name resolves, then unlinks the file.
  const struct {
    int number;
    const char* host;     // the name on the host
    const char* windows;  // as a program sees it
  } cases[] = {
      {1,
       "\xC3\x9C"
       "bersicht.txt",
       "\xDC"
       "bersicht.txt"},  // UTF-8
      {2,
       "\xC4"
       "hnlich.txt",
       "\xC4"
       "hnlich.txt"},                       // Windows-1252 bytes
      {3, "\xE2\x82\xAC.txt", "\x80.txt"},  // the euro sign, 0x80 in the code page
      {4, "\xE6\x97\xA5.txt", "?.txt"},     // a character the code page lacks
  };
  // The folder holds only the current row's file, so the first listed match is that file.
  std::filesystem::create_directory(C("/NAMES"));
  for (const auto& c : cases) {
    Put(C("/NAMES/") + c.host, "host file");
    WIN32_FIND_DATAA data;
    const HANDLE search = FindFirstFileA("C:\\NAMES\\*.txt", &data);
    ASSERT_NE(search, INVALID_HANDLE_VALUE) << "case " << c.number;
    EXPECT_STREQ(data.cFileName, c.windows) << "case " << c.number;
    FindClose(search);
    // A listed name containing '?' is expected not to resolve; every other row's name must
    // resolve.
    const bool opens = std::strchr(c.windows, '?') == nullptr;
    EXPECT_EQ(GetFileAttributesA((std::string("C:\\NAMES\\") + c.windows).c_str()) != INVALID_FILE_ATTRIBUTES,
              opens)
        << "case " << c.number;
    // Removing the file keeps the next row's FindFirstFileA from returning this one instead.
    EXPECT_EQ(unlink((C("/NAMES/") + c.host).c_str()), 0) << "case " << c.number;
  }
  // The Windows path of a host path is in the code page too.
  EXPECT_EQ(kst::ToWindowsPath(C("/NAMES/\xC3\x9C"
                                 "bersicht.txt")),
            "C:\\NAMES\\\xDC"
            "bersicht.txt");
}

// ZPath turns the host path into its Z: name. Reading through that name returns exactly the 16
// bytes Put wrote, which fit in the 32-byte buffer with one read.
TEST_F(FilesCreateTest, ZDriveIsTheHostRoot) {
  Put(C("/DATA/host.txt"), "through the host");
  const std::string z_name = ZPath(C("/DATA/host.txt"));
  HANDLE handle =
      CreateFileA(z_name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(handle, INVALID_HANDLE_VALUE) << z_name;
  char buffer[32] = {};
  DWORD read = 0;
  ASSERT_TRUE(ReadFile(handle, buffer, sizeof buffer, &read, nullptr));
  EXPECT_EQ(std::string(buffer, read), "through the host");
  ASSERT_TRUE(CloseHandle(handle));
}

// FILE_FLAG_DELETE_ON_CLOSE removes the file only when the last handle closes, and the duplicate
// counts as a handle.
TEST_F(FilesCreateTest, DeleteOnCloseRemovesTheFileWithTheLastHandle) {
  HANDLE handle = CreateFileA("C:\\DATA\\scratch.tmp", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                              CREATE_NEW, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  ASSERT_NE(handle, INVALID_HANDLE_VALUE);
  HANDLE second = nullptr;
  // Because of the duplicate, closing the first handle must leave the file in place.
  ASSERT_TRUE(DuplicateHandle(nullptr, handle, nullptr, &second, 0, FALSE, DUPLICATE_SAME_ACCESS));
  ASSERT_TRUE(CloseHandle(handle));
  EXPECT_TRUE(Content(C("/DATA/scratch.tmp")).has_value()) << "another handle is still open";
  ASSERT_TRUE(CloseHandle(second));
  EXPECT_FALSE(Content(C("/DATA/scratch.tmp")).has_value()) << "gone with the last handle";
}

// On the default machine a template handle is refused outright with ERROR_NOT_SUPPORTED, and no
// file is created at the new name.
TEST_F(FilesCreateTest, TemplateHandleIsRefusedOnWindows98) {
  Put(C("/DATA/template"), "");
  HANDLE templ = CreateFileA("C:\\DATA\\template", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(templ, INVALID_HANDLE_VALUE);
  SetLastError(kSentinelError);
  EXPECT_EQ(CreateFileA("C:\\DATA\\new", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, templ),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED))
      << "Windows 95/98 CreateFile documentation";
  EXPECT_FALSE(Content(C("/DATA/new")).has_value());
  CloseHandle(templ);
}

// --- Reading, writing and the file pointer -----------------------------------------------------

class FilesIoTest : public ::testing::Test, protected kst::test::FilesFixture {
protected:
  // The config defaults to an empty MachineConfig; FilesIoNtTest passes NtMachine instead.
  explicit FilesIoTest(const kst::MachineConfig& config = {}) : FilesFixture(config) {}
  // OPEN_ALWAYS with read and write sharing lets several handles on io.bin coexist, which the
  // bad-handle test needs for its read-only and write-only handles. Each test puts the file first,
  // so Open reaches what Put wrote.
  HANDLE Open(DWORD access = GENERIC_READ | GENERIC_WRITE) {
    return CreateFileA("C:\\DATA\\io.bin", access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                       0, nullptr);
  }
};

// Selects the call RunSteps makes; Seek passes no high part, SeekHigh does.
enum class Op { Read, Write, Seek, SeekHigh, Size, SetEnd, Flush };

// One call of a RunSteps table and its expected outcome. For Read the data field holds the bytes
// expected back, and for Write the bytes written. result is compared as a DWORD, so BOOL results
// are TRUE and failed moves are INVALID_SET_FILE_POINTER.
struct IoStep {
  int number;
  Op op;
  LONG argument;                       // bytes to read, distance to move
  LONG high;                           // for SeekHigh: the high part passed in
  DWORD method;                        // for Seek
  const char* data;                    // for Write
  DWORD result;                        // bytes moved, new position (low part), size; TRUE for SetEnd/Flush
  LONG high_after;                     // for SeekHigh and Size: the high part handed back
  DWORD error;                         // last error afterwards
  std::optional<std::string> content;  // file content afterwards (nullopt: not checked)
  const char* source;
};

// Runs a sequence of calls on one handle; each step sees the state the previous ones left.
void RunSteps(HANDLE handle, const std::string& host, const IoStep* steps, size_t count) {
  // Every step's checks use EXPECT, so later steps still run after a mismatch, but they then start
  // from whatever state the failed step left.
  for (size_t i = 0; i < count; ++i) {
    const IoStep& step = steps[i];
    SCOPED_TRACE("step " + std::to_string(step.number) + " (" + step.source + ")");
    // Resetting the sentinel for each step keeps one step's error from masking the next.
    SetLastError(kSentinelError);
    DWORD result = 0;
    LONG high = step.high;
    // size_high and read start at 0xAAAAAAAA, a value no step expects, so a call that never writes
    // them cannot pass.
    DWORD size_high = 0xAAAAAAAA;
    char buffer[64];
    // Filling with '#' lets the Read case check that ReadFile wrote nothing beyond the count it
    // reported.
    std::memset(buffer, '#', sizeof buffer);
    switch (step.op) {
      case Op::Read: {
        DWORD read = 0xAAAAAAAA;
        EXPECT_TRUE(ReadFile(handle, buffer, static_cast<DWORD>(step.argument), &read, nullptr));
        result = read;
        // For Read, data holds the expected bytes; at the end of the file an empty string matches
        // a count of 0.
        EXPECT_EQ(std::string(buffer, read), step.data);
        // The tables ask for at most 10 bytes, so buffer[read] stays inside the 64-byte buffer.
        EXPECT_EQ(buffer[read], '#') << "nothing written past the bytes read";
        break;
      }
      case Op::Write: {
        DWORD written = 0xAAAAAAAA;
        EXPECT_TRUE(
            WriteFile(handle, step.data, static_cast<DWORD>(std::strlen(step.data)), &written, nullptr));
        result = written;
        break;
      }
      case Op::Seek:
        // Passing nullptr as the high part makes this the 32-bit form of the call.
        result = SetFilePointer(handle, step.argument, nullptr, step.method);
        break;
      case Op::SeekHigh:
        // high goes in as the step's high part and comes back as the high part of the new
        // position. A refused move leaves it as passed, which step 18 and NT step 5 expect.
        result = SetFilePointer(handle, step.argument, &high, step.method);
        break;
      case Op::Size:
        result = GetFileSize(handle, &size_high);
        break;
      case Op::SetEnd:
        // The BOOL result is cast so the tables can expect TRUE in the DWORD column.
        result = static_cast<DWORD>(SetEndOfFile(handle));
        break;
      case Op::Flush:
        result = static_cast<DWORD>(FlushFileBuffers(handle));
        break;
    }
    EXPECT_EQ(result, step.result) << "result";
    EXPECT_EQ(GetLastError(), step.error) << "last error";
    if (step.op == Op::SeekHigh) {
      EXPECT_EQ(high, step.high_after) << "high part handed back";
    }
    if (step.op == Op::Size) {
      EXPECT_EQ(size_high, static_cast<DWORD>(step.high_after)) << "high part of the size";
    }
    // A nullopt content skips this check; otherwise a missing file shows up as "<missing>" and
    // never matches.
    if (step.content) {
      EXPECT_EQ(kst::test::FilesFixture::Content(host).value_or("<missing>"), *step.content)
          << "file afterwards";
    }
  }
}

constexpr const char* kReadDoc = "ReadFile documentation";
constexpr const char* kWriteDoc = "WriteFile documentation";
constexpr const char* kSeekDoc = "SetFilePointer documentation";
// The low part SetFilePointer returns when a move fails.
constexpr DWORD kBad = INVALID_SET_FILE_POINTER;

// All steps share one handle on the 10-byte "0123456789", so each expected position and content
// follows from the steps before it. Traced: reading 4 leaves the pointer at 4, writing "ab" there
// gives "0123ab6789", and FILE_END -3 lands at 7. A 10-byte read then returns the 3 bytes left,
// and the next read returns 0 with TRUE.
TEST_F(FilesIoTest, ReadWriteSeekSizeAndEndOnWindows98) {
  Put(C("/DATA/io.bin"), "0123456789");
  HANDLE handle = Open();
  ASSERT_NE(handle, INVALID_HANDLE_VALUE);
  // After the refused seek to -1 the pointer is still 10. FILE_END +2 moves it to 12 without
  // growing the file, and writing "Z" there fills bytes 10 and 11 with zeros, making the size 13.
  // SetEndOfFile at 5 cuts the file to "0123a", and at 8 pads it with zeros. The last move that
  // succeeds, FILE_END -1 with the sign-extended high part -1, lands at 7, where "bc" makes the
  // file 9 bytes.
  const IoStep steps[] = {
      {1, Op::Read, 4, 0, 0, "0123", 4, 0, kSentinelError, "0123456789", kReadDoc},
      {2, Op::Seek, 0, 0, FILE_CURRENT, nullptr, 4, 0, kSentinelError, std::nullopt, kSeekDoc},
      {3, Op::Write, 0, 0, 0, "ab", 2, 0, kSentinelError, "0123ab6789", kWriteDoc},
      {4, Op::Seek, -3, 0, FILE_END, nullptr, 7, 0, kSentinelError, std::nullopt, kSeekDoc},
      {5, Op::Read, 10, 0, 0, "789", 3, 0, kSentinelError, std::nullopt,
       "ReadFile documentation: a short read at the end"},
      {6, Op::Read, 10, 0, 0, "", 0, 0, kSentinelError, std::nullopt,
       "ReadFile documentation: at the end TRUE with 0 bytes"},
      {7, Op::Seek, -1, 0, FILE_BEGIN, nullptr, kBad, 0, ERROR_NEGATIVE_SEEK, std::nullopt, kSeekDoc},
      {8, Op::Seek, 0, 0, FILE_CURRENT, nullptr, 10, 0, kSentinelError, std::nullopt,
       "SetFilePointer documentation: a failed move leaves the pointer"},
      {9, Op::Seek, 2, 0, FILE_END, nullptr, 12, 0, kSentinelError, "0123ab6789",
       "SetFilePointer documentation: past the end does not extend the file"},
      {10, Op::Write, 0, 0, 0, "Z", 1, 0, kSentinelError, std::string("0123ab6789\0\0Z", 13),
       "WriteFile documentation: a write past the end extends the file"},
      {11, Op::Size, 0, 0, 0, nullptr, 13, 0, kSentinelError, std::nullopt, "GetFileSize documentation"},
      {12, Op::Seek, 5, 0, FILE_BEGIN, nullptr, 5, 0, kSentinelError, std::nullopt, kSeekDoc},
      {13, Op::SetEnd, 0, 0, 0, nullptr, TRUE, 0, kSentinelError, "0123a", "SetEndOfFile documentation"},
      {14, Op::Seek, 8, 0, FILE_BEGIN, nullptr, 8, 0, kSentinelError, std::nullopt, kSeekDoc},
      {15, Op::SetEnd, 0, 0, 0, nullptr, TRUE, 0, kSentinelError, std::string("0123a\0\0\0", 8),
       "SetEndOfFile documentation: the file can grow"},
      {16, Op::SeekHigh, 3, 0, FILE_BEGIN, nullptr, 3, 0, kSentinelError, std::nullopt, kSeekDoc},
      {17, Op::SeekHigh, -1, -1, FILE_END, nullptr, 7, 0, kSentinelError, std::nullopt,
       "Windows 95/98 SetFilePointer: a high part that is the sign extension"},
      {18, Op::SeekHigh, 0, 1, FILE_BEGIN, nullptr, kBad, 1, ERROR_INVALID_PARAMETER, std::nullopt,
       "Windows 95/98 SetFilePointer: any other high part is refused"},
      {19, Op::Seek, 0, 0, 3, nullptr, kBad, 0, ERROR_INVALID_PARAMETER, std::nullopt,
       "an unknown move method"},
      {20, Op::Write, 0, 0, 0, "bc", 2, 0, kSentinelError, std::string("0123a\0\0bc", 9),
       "the refused moves left the pointer at 7"},
      {21, Op::Write, 0, 0, 0, "", 0, 0, kSentinelError, std::string("0123a\0\0bc", 9),
       "WriteFile documentation: a null write changes nothing"},
      {22, Op::Flush, 0, 0, 0, nullptr, TRUE, 0, kSentinelError, std::nullopt,
       "FlushFileBuffers documentation"},
  };
  RunSteps(handle, C("/DATA/io.bin"), steps, std::size(steps));
  ASSERT_TRUE(CloseHandle(handle));
}

// Uses the same Open as FilesIoTest, but on the machine NtMachine describes, where the tests
// expect 64-bit positions and OVERLAPPED offsets to work.
class FilesIoNtTest : public FilesIoTest {
protected:
  FilesIoNtTest() : FilesIoTest(kst::test::NtMachine()) {}
};

// Traced: a high part of 1 with low 0 puts the pointer at 2^32. Moving from there by high 0 and
// low 0xFFFFFFFF gives low 0xFFFFFFFF with high 1, which equals INVALID_SET_FILE_POINTER, so only
// the NO_ERROR last error marks success. The file stays 10 bytes. A 32-bit query at a position
// past 2^32 fails, and FILE_END -20 from a size of 10 is negative.
TEST_F(FilesIoNtTest, SixtyFourBitPointerOnNt) {
  Put(C("/DATA/io.bin"), "0123456789");
  HANDLE handle = Open();
  ASSERT_NE(handle, INVALID_HANDLE_VALUE);
  const IoStep steps[] = {
      {1, Op::SeekHigh, 0, 1, FILE_BEGIN, nullptr, 0, 1, kSentinelError, std::nullopt,
       "SetFilePointer documentation: the high part makes a 64-bit distance"},
      {2, Op::SeekHigh, -1, 0, FILE_CURRENT, nullptr, 0xFFFFFFFF, 1, NO_ERROR, std::nullopt,
       "SetFilePointer documentation: a valid 0xFFFFFFFF low part comes with NO_ERROR"},
      {3, Op::Size, 0, 0, 0, nullptr, 10, 0, kSentinelError, "0123456789", "moving does not extend the file"},
      {4, Op::Seek, 0, 0, FILE_CURRENT, nullptr, kBad, 0, ERROR_INVALID_PARAMETER, std::nullopt,
       "SetFilePointer documentation: without the high part the position must fit 32 bits"},
      {5, Op::SeekHigh, -20, -1, FILE_END, nullptr, kBad, -1, ERROR_NEGATIVE_SEEK, std::nullopt, kSeekDoc},
  };
  RunSteps(handle, C("/DATA/io.bin"), steps, std::size(steps));
  ASSERT_TRUE(CloseHandle(handle));
}

// Each row makes one call that must fail, on a closed handle, on INVALID_HANDLE_VALUE, on a handle
// lacking the access, or with bad arguments, and checks the expected last error. SetFilePointer
// and GetFileSize failures become FALSE by comparison with their failure values.
TEST_F(FilesIoTest, CallsOnBadHandlesAndWithoutAccess) {
  Put(C("/DATA/io.bin"), "0123456789");
  HANDLE read_only = Open(GENERIC_READ);
  HANDLE write_only = Open(GENERIC_WRITE);
  ASSERT_NE(read_only, INVALID_HANDLE_VALUE);
  ASSERT_NE(write_only, INVALID_HANDLE_VALUE);
  // closed holds the value of a handle that is already closed, so rows 1, 9 and 10 pass a stale
  // handle.
  HANDLE closed = Open(GENERIC_READ);
  ASSERT_TRUE(CloseHandle(closed));
  char buffer[8];
  DWORD moved = 0;
  // A zeroed OVERLAPPED for row 6, which this machine refuses.
  OVERLAPPED overlapped = {};
  struct Case {
    int number;
    const char* call;
    // The lambdas capture by reference, so each call uses the handles, buffer and count set up
    // above.
    std::function<BOOL()> run;
    DWORD error;
    const char* source;
  };
  const Case cases[] = {
      {1, "ReadFile(closed)", [&] { return ReadFile(closed, buffer, 4, &moved, nullptr); },
       ERROR_INVALID_HANDLE, kReadDoc},
      {2, "ReadFile(INVALID_HANDLE_VALUE)",
       [&] { return ReadFile(INVALID_HANDLE_VALUE, buffer, 4, &moved, nullptr); }, ERROR_INVALID_HANDLE,
       kReadDoc},
      {3, "ReadFile(write-only)", [&] { return ReadFile(write_only, buffer, 4, &moved, nullptr); },
       ERROR_ACCESS_DENIED, kReadDoc},
      {4, "WriteFile(read-only)", [&] { return WriteFile(read_only, "x", 1, &moved, nullptr); },
       ERROR_ACCESS_DENIED, kWriteDoc},
      {5, "ReadFile(no count, no overlapped)",
       [&] { return ReadFile(read_only, buffer, 4, nullptr, nullptr); }, ERROR_INVALID_PARAMETER,
       "ReadFile documentation: the count may be NULL only with an OVERLAPPED"},
      {6, "ReadFile(overlapped) on 98", [&] { return ReadFile(read_only, buffer, 4, &moved, &overlapped); },
       ERROR_INVALID_PARAMETER, "Windows 95/98 system services: no OVERLAPPED on files"},
      {7, "SetEndOfFile(read-only)", [&] { return SetEndOfFile(read_only); }, ERROR_ACCESS_DENIED,
       "SetEndOfFile documentation: needs GENERIC_WRITE"},
      {8, "FlushFileBuffers(read-only)", [&] { return FlushFileBuffers(read_only); }, ERROR_ACCESS_DENIED,
       "FlushFileBuffers documentation: needs GENERIC_WRITE"},
      {9, "SetFilePointer(closed)", [&] { return SetFilePointer(closed, 0, nullptr, FILE_BEGIN) != kBad; },
       ERROR_INVALID_HANDLE, kSeekDoc},
      {10, "GetFileSize(closed)", [&] { return GetFileSize(closed, nullptr) != INVALID_FILE_SIZE; },
       ERROR_INVALID_HANDLE, "GetFileSize documentation"},
      {11, "ReadFile(NULL buffer)", [&] { return ReadFile(read_only, nullptr, 4, &moved, nullptr); },
       ERROR_NOACCESS, "system error codes: an invalid user buffer"},
  };
  for (const Case& c : cases) {
    // moved starts at 77 so the count check below catches a call that did not zero it.
    moved = 77;
    SetLastError(kSentinelError);
    EXPECT_FALSE(c.run()) << "case " << c.number << ": " << c.call;
    EXPECT_EQ(GetLastError(), c.error) << "case " << c.number << ": " << c.call << " (" << c.source << ")";
    // Rows 1 to 4 and 6 pass a count, row 5 passes nullptr, and the calls of rows 7 onward take no
    // count.
    if (c.number <= 6 && c.number != 5) {  // case 5 passes no count
      EXPECT_EQ(moved, 0u) << "case " << c.number << ": the count is set to 0 before any check (" << kReadDoc
                           << ")";
    }
  }
  EXPECT_EQ(Content(C("/DATA/io.bin")), "0123456789") << "no failed call changed the file";
  CloseHandle(read_only);
  CloseHandle(write_only);
}

// With an OVERLAPPED on the NT machine the read starts at Offset 6, not at the pointer. It returns
// "678", stores the count 3 in InternalHigh and leaves the pointer at 6 + 3 = 9. At Offset 20,
// past the 10-byte end, the read fails with ERROR_HANDLE_EOF.
TEST_F(FilesIoNtTest, OverlappedOffsetOnNt) {
  Put(C("/DATA/io.bin"), "0123456789");
  HANDLE handle = Open();
  ASSERT_NE(handle, INVALID_HANDLE_VALUE);
  OVERLAPPED at = {};
  at.Offset = 6;
  char buffer[8] = {};
  DWORD read = 0;
  ASSERT_TRUE(ReadFile(handle, buffer, 3, &read, &at));
  EXPECT_EQ(std::string(buffer, read), "678");
  EXPECT_EQ(at.InternalHigh, 3u);
  EXPECT_EQ(SetFilePointer(handle, 0, nullptr, FILE_CURRENT), 9u) << "a synchronous handle's pointer moves";
  at.Offset = 20;
  SetLastError(kSentinelError);
  EXPECT_FALSE(ReadFile(handle, buffer, 3, &read, &at));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_HANDLE_EOF))
      << "ReadFile documentation: reading past the end";
  CloseHandle(handle);
}

// --- Share modes -------------------------------------------------------------------------------

class FilesShareTest : public ::testing::Test, protected kst::test::FilesFixture {
protected:
  // Every test of this fixture starts with shared.txt holding "shared", written when the fixture
  // is built.
  explicit FilesShareTest(const kst::MachineConfig& config = {}) : FilesFixture(config) {
    Put(C("/DATA/shared.txt"), "shared");
  }
  // OPEN_EXISTING means a refused open never creates the file; only the access and share arguments
  // vary between calls.
  static HANDLE Open(DWORD access, DWORD share) {
    return CreateFileA("C:\\DATA\\shared.txt", access, share, nullptr, OPEN_EXISTING, 0, nullptr);
  }
};

constexpr DWORD R = GENERIC_READ;
constexpr DWORD W = GENERIC_WRITE;
constexpr DWORD SR = FILE_SHARE_READ;
constexpr DWORD SW = FILE_SHARE_WRITE;
constexpr const char* kShareDoc = "CreateFile documentation: sharing mode";

// Each row opens a first handle and then a second. The second's access must be allowed by the
// first's share mode, and the second's share mode must allow the first's access. Example: in row 3
// the first handle reads while sharing read and write, and the second writes while sharing only
// read; the first does not write, so both checks pass.
TEST_F(FilesShareTest, SecondOpenAgainstFirst) {
  struct Case {
    int number;
    DWORD first_access, first_share, second_access, second_share;
    bool second_opens;
    const char* source;
  };
  // Row 6's first handle asks for no access, so even a second handle that shares nothing opens.
  const Case cases[] = {
      {1, R, SR, R, SR, true, kShareDoc},
      {2, R, SR, W, SR | SW, false, "the first handle does not share writing"},
      {3, R, SR | SW, W, SR, true, "the second refuses writing, which the first does not do"},
      {4, R, SR | SW, R, SW, false, "the second refuses reading, which the first does"},
      {5, W, 0, R, SR | SW, false, "the first shares nothing"},
      {6, 0, 0, R | W, 0, true, "CreateFile documentation: access 0 takes part in no sharing"},
      {7, R | W, SR | SW, R | W, SR | SW, true, kShareDoc},
      {8, W, SR, R, SR, false, "the second must share what the first does (writing)"},
  };
  for (const Case& c : cases) {
    HANDLE first = Open(c.first_access, c.first_share);
    ASSERT_NE(first, INVALID_HANDLE_VALUE) << "case " << c.number;
    SetLastError(kSentinelError);
    HANDLE second = Open(c.second_access, c.second_share);
    const DWORD error = GetLastError();
    EXPECT_EQ(second != INVALID_HANDLE_VALUE, c.second_opens)
        << "case " << c.number << " (" << c.source << ")";
    // A successful OPEN_EXISTING is expected to clear the last error to 0, while a refusal gives
    // ERROR_SHARING_VIOLATION.
    EXPECT_EQ(error, c.second_opens ? 0u : static_cast<DWORD>(ERROR_SHARING_VIOLATION))
        << "case " << c.number << " (" << c.source << ")";
    if (second != INVALID_HANDLE_VALUE) CloseHandle(second);
    CloseHandle(first);
    // Once the first handle is closed its share mode no longer counts.
    HANDLE again = Open(c.second_access, c.second_share);
    EXPECT_NE(again, INVALID_HANDLE_VALUE) << "case " << c.number << ": after the first handle closed";
    if (again != INVALID_HANDLE_VALUE) CloseHandle(again);
  }
}

// A CREATE_ALWAYS refused by an open reader's sharing must fail before any truncation, so Content
// still reads "shared".
TEST_F(FilesShareTest, TruncatingOpenRefusedBySharingLeavesTheData) {
  HANDLE reader = Open(R, SR);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  SetLastError(kSentinelError);
  EXPECT_EQ(CreateFileA("C:\\DATA\\shared.txt", W, SR | SW, nullptr, CREATE_ALWAYS, 0, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  EXPECT_EQ(Content(C("/DATA/shared.txt")), "shared") << "the refused open did not empty the file";
  CloseHandle(reader);
}

// The parent holds an exclusive read-write handle, and a forked child opening the file must be
// refused, so share modes hold across processes.
TEST_F(FilesShareTest, HandlesOfAnotherProcessCount) {
  HANDLE exclusive = Open(R | W, 0);
  ASSERT_NE(exclusive, INVALID_HANDLE_VALUE);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child opens the file anew: its own handle, its own process.
    HANDLE other = Open(R, SR | SW);
    // The child reports its last error through its exit status, or 0 if the open succeeded.
    const DWORD error = other == INVALID_HANDLE_VALUE ? GetLastError() : 0;
    // Only the low 8 bits survive in an exit status. _exit ends the child without running atexit
    // handlers or flushing the stdio buffers it inherited.
    _exit(static_cast<int>(error & 0xFF));
  }
  int status = 0;
  // The parent waits for this child and requires a normal exit before reading its status.
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), ERROR_SHARING_VIOLATION) << "the other process's open is refused";
  CloseHandle(exclusive);
}

// On the default machine an open handle blocks MoveFileA with ERROR_SHARING_VIOLATION but does not
// block DeleteFileA. The delete succeeds without touching the last error, the host file is gone,
// and the handle still reads the six bytes it had.
TEST_F(FilesShareTest, OpenFileDoesNotMoveAndWindows98DeletesIt) {
  HANDLE reader = Open(R, SR | SW);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  SetLastError(kSentinelError);
  EXPECT_FALSE(MoveFileA("C:\\DATA\\shared.txt", "C:\\DATA\\moved.txt"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION)) << "an open file is not renamed";
  SetLastError(kSentinelError);
  EXPECT_TRUE(DeleteFileA("C:\\DATA\\shared.txt"))
      << "Windows 95/98 system services documentation: DeleteFile deletes open files";
  EXPECT_EQ(GetLastError(), kSentinelError);
  EXPECT_FALSE(Content(C("/DATA/shared.txt")).has_value());
  char buffer[8] = {};
  DWORD read = 0;
  EXPECT_TRUE(ReadFile(reader, buffer, sizeof buffer, &read, nullptr))
      << "the open handle still reads its data";
  EXPECT_EQ(std::string(buffer, read), "shared");
  CloseHandle(reader);
}

// Runs the share tests' setup on the NtMachine configuration.
class FilesShareNtTest : public FilesShareTest {
protected:
  FilesShareNtTest() : FilesShareTest(kst::test::NtMachine()) {}
};

// Each row opens a reader with the given share mode and then tries to delete the file. Without
// FILE_SHARE_DELETE the delete is refused with ERROR_SHARING_VIOLATION and the file stays. With
// it, the file goes and the last error is untouched.
TEST_F(FilesShareNtTest, DeleteSharingOnNt) {
  struct Case {
    int number;
    DWORD share;
    bool deletes;
    const char* source;
  };
  const Case cases[] = {
      {1, SR | SW, false,
       "DeleteFile documentation (NT): an open handle without FILE_SHARE_DELETE keeps the file"},
      {2, SR | SW | FILE_SHARE_DELETE, true, "DeleteFile documentation (NT): FILE_SHARE_DELETE lets it go"},
  };
  for (const Case& c : cases) {
    // The file is written again for each row because row 2 deletes it.
    Put(C("/DATA/shared.txt"), "shared");
    HANDLE reader = Open(R, c.share);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE) << "case " << c.number;
    SetLastError(kSentinelError);
    EXPECT_EQ(DeleteFileA("C:\\DATA\\shared.txt"), c.deletes ? TRUE : FALSE) << "case " << c.number;
    EXPECT_EQ(GetLastError(), c.deletes ? kSentinelError : static_cast<DWORD>(ERROR_SHARING_VIOLATION))
        << "case " << c.number << " (" << c.source << ")";
    EXPECT_EQ(Content(C("/DATA/shared.txt")).has_value(), !c.deletes) << "case " << c.number;
    CloseHandle(reader);
  }
}

// A handle opened with FILE_FLAG_DELETE_ON_CLOSE refuses later opens that do not share delete,
// while one that does share it opens. Once both handles are closed the file is gone.
TEST_F(FilesShareNtTest, DeleteOnCloseHandleNeedsDeleteSharingOnNt) {
  HANDLE doomed = CreateFileA("C:\\DATA\\shared.txt", R, SR | SW | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  ASSERT_NE(doomed, INVALID_HANDLE_VALUE);
  SetLastError(kSentinelError);
  EXPECT_EQ(Open(R, SR | SW), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION))
      << "FILE_FLAG_DELETE_ON_CLOSE documentation: later opens need FILE_SHARE_DELETE";
  HANDLE sharing = Open(R, SR | SW | FILE_SHARE_DELETE);
  EXPECT_NE(sharing, INVALID_HANDLE_VALUE);
  CloseHandle(sharing);
  CloseHandle(doomed);
  EXPECT_FALSE(Content(C("/DATA/shared.txt")).has_value());
}

}  // namespace
