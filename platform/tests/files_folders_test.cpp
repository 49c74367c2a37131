// Conformance of the standard folders and full names: GetWindowsDirectoryA,
// GetSystemDirectoryA, GetTempPathA, GetCurrentDirectoryA, SetCurrentDirectoryA and
// GetFullPathNameA, with the Windows rules for buffers that are too small.
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "files_test_support.h"
#include "kstwin/files.h"

namespace {

using kst::test::kSentinelError;

class FilesFoldersTest : public ::testing::Test, protected kst::test::FilesFixture {
protected:
  explicit FilesFoldersTest(const kst::MachineConfig& config = {}) : FilesFixture(config) {
    if (chdir(C("/WINDOWS").c_str()) != 0) ADD_FAILURE() << "cannot enter C:\\WINDOWS";
  }
};

// A call that hands out a string by the Windows buffer rules: (size, buffer) -> result.
struct Getter {
  const char* name;
  std::function<DWORD(DWORD, LPSTR)> call;
  std::string value;
  const char* source;
};

// Checks one getter at every interesting size: none, too small, one short, exact fit, roomy.
void CheckBufferRules(const Getter& getter) {
  const DWORD length = static_cast<DWORD>(getter.value.size());
  struct Size {
    int number;
    DWORD size;
    bool null_buffer;
  };
  const Size sizes[] = {{1, 0, true},           {2, 0, false},      {3, 1, false},
                        {4, length - 1, false}, {5, length, false}, {6, length + 1, false},
                        {7, length + 20, false}};
  for (const Size& s : sizes) {
    SCOPED_TRACE(std::string(getter.name) + " case " + std::to_string(s.number) + " size " +
                 std::to_string(s.size) + " (" + getter.source + ")");
    char buffer[MAX_PATH + 32];
    std::memset(buffer, '#', sizeof buffer);
    SetLastError(kSentinelError);
    const DWORD got = getter.call(s.size, s.null_buffer ? nullptr : buffer);
    const bool fits = s.size > length;
    EXPECT_EQ(got, fits ? length : length + 1)
        << "the length copied, or the size needed with the terminator when it does not fit";
    EXPECT_EQ(GetLastError(), kSentinelError) << "no error is set either way";
    if (fits) {
      EXPECT_EQ(std::string(buffer, length), getter.value);
      EXPECT_EQ(buffer[length], '\0') << "terminated";
      EXPECT_EQ(buffer[length + 1], '#') << "nothing past the terminator";
    } else {
      EXPECT_EQ(std::string(buffer, sizeof buffer), std::string(sizeof buffer, '#'))
          << "a short buffer is left alone";
    }
  }
}

constexpr const char* kDirectoryDoc = "GetWindowsDirectory/GetSystemDirectory documentation";

TEST_F(FilesFoldersTest, StandardFoldersOnWindows98) {
  const Getter getters[] = {
      {"GetWindowsDirectoryA", [](DWORD size, LPSTR buffer) { return GetWindowsDirectoryA(buffer, size); },
       "C:\\WINDOWS", kDirectoryDoc},
      {"GetSystemDirectoryA", [](DWORD size, LPSTR buffer) { return GetSystemDirectoryA(buffer, size); },
       "C:\\WINDOWS\\SYSTEM", "Windows 95/98: the system folder is WINDOWS\\SYSTEM"},
      {"GetTempPathA", [](DWORD size, LPSTR buffer) { return GetTempPathA(size, buffer); },
       "C:\\WINDOWS\\TEMP\\", "GetTempPath documentation: the name ends with a backslash"},
      {"GetCurrentDirectoryA", [](DWORD size, LPSTR buffer) { return GetCurrentDirectoryA(size, buffer); },
       "C:\\WINDOWS", "GetCurrentDirectory documentation"},
      {"GetFullPathNameA",
       [](DWORD size, LPSTR buffer) { return GetFullPathNameA("INF\\x.inf", size, buffer, nullptr); },
       "C:\\WINDOWS\\INF\\x.inf", "GetFullPathName documentation"},
  };
  for (const Getter& getter : getters) CheckBufferRules(getter);
}

class FilesFoldersNtTest : public FilesFoldersTest {
protected:
  FilesFoldersNtTest() : FilesFoldersTest(kst::test::NtMachine()) {}
};

TEST_F(FilesFoldersNtTest, SystemFolderOnNt) {
  CheckBufferRules({"GetSystemDirectoryA",
                    [](DWORD size, LPSTR buffer) { return GetSystemDirectoryA(buffer, size); },
                    "C:\\WINDOWS\\SYSTEM32", "Windows NT: the system folder is SYSTEM32"});
}

TEST_F(FilesFoldersTest, TempFolderIsCreatedWhenMissing) {
  std::filesystem::remove_all(C("/WINDOWS/TEMP"));
  char buffer[MAX_PATH];
  EXPECT_EQ(GetTempPathA(sizeof buffer, buffer), 16u);
  EXPECT_TRUE(IsFolder(C("/WINDOWS/TEMP"))) << "a program may create its files there at once";
}

TEST_F(FilesFoldersTest, CurrentDirectoryFollowsTheHost) {
  struct Case {
    int number;
    std::string set;
    BOOL result;
    DWORD error;
    std::string current;  // GetCurrentDirectoryA afterwards
    std::string host;     // the host's current folder afterwards
    const char* source;
  };
  // Each case starts in the folder the one before left.
  const std::string windows_host = C("/WINDOWS");
  const Case cases[] = {
      {1, "C:\\WINDOWS\\SYSTEM", TRUE, kSentinelError, "C:\\WINDOWS\\SYSTEM", C("/WINDOWS/SYSTEM"),
       "SetCurrentDirectory documentation"},
      {2, "color", TRUE, kSentinelError, "C:\\WINDOWS\\SYSTEM\\COLOR", C("/WINDOWS/SYSTEM/COLOR"),
       "a relative name"},
      {3, "..\\..\\inf", TRUE, kSentinelError, "C:\\WINDOWS\\INF", C("/WINDOWS/INF"), "'..' is resolved"},
      {4, "c:\\program files", TRUE, kSentinelError, "C:\\Program Files", C("/Program Files"),
       "found without regard to case; reported in the case it has"},
      {5, "Z:\\", TRUE, kSentinelError, "Z:\\", "/", "Z: is the host's root"},
      {6, ZPath(windows_host), TRUE, kSentinelError, "C:\\WINDOWS", windows_host,
       "a host folder inside drive C: is reported as C:"},
      {7, "C:\\NOPE", FALSE, ERROR_FILE_NOT_FOUND, "C:\\WINDOWS", windows_host, "system error codes"},
      {8, "C:\\NOPE\\deeper", FALSE, ERROR_PATH_NOT_FOUND, "C:\\WINDOWS", windows_host, "system error codes"},
      {9, "C:\\WINDOWS\\WIN.INI", FALSE, ERROR_DIRECTORY, "C:\\WINDOWS", windows_host,
       "system error codes: ERROR_DIRECTORY, the directory name is invalid"},
      {10, "Q:\\", FALSE, ERROR_PATH_NOT_FOUND, "C:\\WINDOWS", windows_host,
       "a drive the machine does not have"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("case " + std::to_string(c.number) + ": " + c.set + " (" + c.source + ")");
    SetLastError(kSentinelError);
    EXPECT_EQ(SetCurrentDirectoryA(c.set.c_str()), c.result);
    EXPECT_EQ(GetLastError(), c.error);
    char buffer[MAX_PATH];
    const DWORD length = GetCurrentDirectoryA(sizeof buffer, buffer);
    EXPECT_EQ(std::string(buffer, length), c.current);
    char host[PATH_MAX];
    ASSERT_NE(getcwd(host, sizeof host), nullptr);
    EXPECT_EQ(std::filesystem::path(host), std::filesystem::canonical(c.host)) << "the host's current folder";
  }
}

TEST_F(FilesFoldersTest, FullPathNames) {
  struct Case {
    int number;
    const char* name;
    const char* full;  // nullptr: fails
    int file_part;     // offset of *lpFilePart in the buffer, -1 for NULL
    DWORD error;
    const char* source;
  };
  const Case cases[] = {
      {1, "win.ini", "C:\\WINDOWS\\win.ini", 11, kSentinelError, "relative to the current folder; case kept"},
      {2, "..\\Program Files\\x", "C:\\Program Files\\x", 17, kSentinelError, "'..' is resolved"},
      {3, "C:\\WINDOWS\\SYSTEM\\", "C:\\WINDOWS\\SYSTEM\\", -1, kSentinelError,
       "GetFullPathName documentation: a name ending in a backslash has no file part"},
      {4, "C:\\", "C:\\", -1, kSentinelError, "a drive's root"},
      {5, "\\autoexec.bat", "C:\\autoexec.bat", 3, kSentinelError, "rooted on the current drive"},
      {6, "C:inf", "C:\\WINDOWS\\inf", 11, kSentinelError, "drive-relative: the drive's current folder"},
      {7, "z:/tmp/./a/../b", "Z:\\tmp\\b", 7, kSentinelError, "either slash; '.' and '..' resolved"},
      {8, "C:\\a\\b. ", "C:\\a\\b", 5, kSentinelError,
       "Naming Files documentation: trailing periods and spaces"},
      {9, "*.txt", "C:\\WINDOWS\\*.txt", 11, kSentinelError,
       "GetFullPathName documentation: the name need not be valid or exist"},
      {10, nullptr, nullptr, -1, ERROR_INVALID_PARAMETER, "required by the system"},
      {11, "", nullptr, -1, ERROR_INVALID_NAME, "required by the system"},
      {12, "\\\\server\\share\\x", nullptr, -1, ERROR_BAD_PATHNAME, "the machine has no network names"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("case " + std::to_string(c.number) + " (" + c.source + ")");
    char buffer[MAX_PATH];
    std::memset(buffer, '#', sizeof buffer);
    LPSTR file_part = reinterpret_cast<LPSTR>(0x1);
    SetLastError(kSentinelError);
    const DWORD got = GetFullPathNameA(c.name, sizeof buffer, buffer, &file_part);
    EXPECT_EQ(GetLastError(), c.error);
    if (c.full == nullptr) {
      EXPECT_EQ(got, 0u);
      continue;
    }
    EXPECT_EQ(got, std::strlen(c.full));
    EXPECT_STREQ(buffer, c.full);
    if (c.file_part < 0) {
      EXPECT_EQ(file_part, nullptr);
    } else {
      EXPECT_EQ(file_part, buffer + c.file_part);
    }
  }
}

}  // namespace
