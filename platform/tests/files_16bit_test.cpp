// Conformance of the 16-bit-style file calls: _lopen, _lcreat, _llseek, _lread, _lwrite, _lclose
// and OpenFile with its OFSTRUCT; an HFILE works with the Win32 calls and the other way round.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>

#include "files_test_support.h"
#include "kstwin/files.h"

namespace {

using kst::test::kSentinelError;

class Files16BitTest : public ::testing::Test, protected kst::test::FilesFixture {
protected:
  Files16BitTest() {
    Put(C("/DATA/a.txt"), "alpha");
    Put(C("/DATA/ro.txt"), "read only");
    EXPECT_TRUE(SetFileAttributesA("C:\\DATA\\ro.txt", FILE_ATTRIBUTE_READONLY));
  }
  static HANDLE AsHandle(HFILE file) { return reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(file)); }
};

constexpr UINT kError = static_cast<UINT>(HFILE_ERROR);
constexpr const char* kLDoc = "_lread/_lwrite/_llseek documentation";

TEST_F(Files16BitTest, CreateWriteSeekReadTruncateClose) {
  SetLastError(kSentinelError);
  const HFILE file = _lcreat("C:\\DATA\\log.dat", 0);
  ASSERT_NE(file, HFILE_ERROR);
  EXPECT_GT(file, 0) << "an HFILE is the handle's value";
  struct Step {
    int number;
    enum { Write, Read, Seek } op;
    const char* data;  // written, or expected to be read
    LONG offset;
    int origin;
    LONG result;
    DWORD error;
    std::optional<std::string> content;
    const char* source;
  };
  const Step steps[] = {
      {1, Step::Write, "hello world", 0, 0, 11, kSentinelError, "hello world", kLDoc},
      {2, Step::Seek, nullptr, 0, 0, 0, kSentinelError, std::nullopt, kLDoc},
      {3, Step::Read, "hello", 5, 0, 5, kSentinelError, std::nullopt, kLDoc},
      {4, Step::Seek, nullptr, -5, 2, 6, kSentinelError, std::nullopt, "_llseek documentation: from the end"},
      {5, Step::Read, "world", 10, 0, 5, kSentinelError, std::nullopt,
       "_lread documentation: a short read at the end"},
      {6, Step::Read, "", 10, 0, 0, kSentinelError, std::nullopt, "_lread documentation: 0 at the end"},
      {7, Step::Seek, nullptr, -3, 1, 8, kSentinelError, std::nullopt,
       "_llseek documentation: from the pointer"},
      {8, Step::Write, "", 0, 0, 0, kSentinelError, "hello wo",
       "_lwrite of zero bytes cuts the file at the pointer"},
      {9, Step::Seek, nullptr, -1, 0, HFILE_ERROR, ERROR_NEGATIVE_SEEK, std::nullopt,
       "no position before the start"},
      {10, Step::Seek, nullptr, 0, 1, 8, kSentinelError, std::nullopt, "the failed move left the pointer"},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE("step " + std::to_string(s.number) + " (" + s.source + ")");
    SetLastError(kSentinelError);
    LONG got = 0;
    char buffer[32];
    std::memset(buffer, '#', sizeof buffer);
    switch (s.op) {
      case Step::Write:
        got = static_cast<LONG>(_lwrite(file, s.data, static_cast<UINT>(std::strlen(s.data))));
        break;
      case Step::Read:
        got = static_cast<LONG>(_lread(file, buffer, static_cast<UINT>(s.offset)));
        if (got >= 0) {
          EXPECT_EQ(std::string(buffer, static_cast<size_t>(got)), s.data);
          EXPECT_EQ(buffer[got], '#');
        }
        break;
      case Step::Seek:
        got = _llseek(file, s.offset, s.origin);
        break;
    }
    EXPECT_EQ(got, s.result);
    EXPECT_EQ(GetLastError(), s.error);
    if (s.content) {
      EXPECT_EQ(Content(C("/DATA/log.dat")), *s.content);
    }
  }
  // The HFILE is a HANDLE: the Win32 calls work on it.
  EXPECT_EQ(SetFilePointer(AsHandle(file), 0, nullptr, FILE_BEGIN), 0u);
  char buffer[8] = {};
  DWORD read = 0;
  EXPECT_TRUE(ReadFile(AsHandle(file), buffer, 5, &read, nullptr));
  EXPECT_EQ(std::string(buffer, read), "hello");
  SetLastError(kSentinelError);
  EXPECT_EQ(_lclose(file), 0);
  EXPECT_EQ(GetLastError(), kSentinelError);
  SetLastError(kSentinelError);
  EXPECT_EQ(_lclose(file), HFILE_ERROR) << "closed already";
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  HANDLE win32 =
      CreateFileA("C:\\DATA\\a.txt", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(win32, INVALID_HANDLE_VALUE);
  EXPECT_EQ(_lread(static_cast<HFILE>(reinterpret_cast<ULONG_PTR>(win32)), buffer, 5), 5u)
      << "and the other way";
  EXPECT_EQ(_lclose(static_cast<HFILE>(reinterpret_cast<ULONG_PTR>(win32))), 0);
}

TEST_F(Files16BitTest, OpenModesAndTheirErrors) {
  struct Case {
    int number;
    const char* name;
    int mode;
    bool opens;
    DWORD error;
    bool can_read, can_write;
    const char* source;
  };
  const Case cases[] = {
      {1, "C:\\DATA\\a.txt", OF_READ, true, kSentinelError, true, false, "_lopen documentation: OF_READ"},
      {2, "C:\\DATA\\a.txt", OF_WRITE, true, kSentinelError, false, true, "_lopen documentation: OF_WRITE"},
      {3, "c:\\data\\A.TXT", OF_READWRITE, true, kSentinelError, true, true,
       "_lopen documentation: OF_READWRITE"},
      {4, "C:\\DATA\\missing", OF_READ, false, ERROR_FILE_NOT_FOUND, false, false,
       "_lopen opens existing files only"},
      {5, "C:\\NOPE\\a.txt", OF_READ, false, ERROR_PATH_NOT_FOUND, false, false, "system error codes"},
      {6, "C:\\DATA\\ro.txt", OF_READWRITE, false, ERROR_ACCESS_DENIED, false, false,
       "FILE_ATTRIBUTE_READONLY documentation"},
      {7, "C:\\DATA\\ro.txt", OF_READ | OF_SHARE_DENY_NONE, true, kSentinelError, true, false,
       "a read-only file opens for reading"},
      {8, "C:\\DATA\\a.txt", 3, false, ERROR_INVALID_ACCESS, false, false,
       "MS-DOS open: an invalid access code"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("case " + std::to_string(c.number) + " (" + c.source + ")");
    SetLastError(kSentinelError);
    const HFILE file = _lopen(c.name, c.mode);
    const DWORD open_error = GetLastError();
    EXPECT_EQ(file != HFILE_ERROR, c.opens);
    if (!c.opens) {
      EXPECT_EQ(open_error, c.error);
      continue;
    }
    char buffer[4];
    SetLastError(kSentinelError);
    EXPECT_EQ(_lread(file, buffer, 1) != kError, c.can_read) << "reading";
    if (!c.can_read) {
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    }
    SetLastError(kSentinelError);
    EXPECT_EQ(_lwrite(file, "x", 1) != kError, c.can_write) << "writing";
    if (!c.can_write) {
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    }
    EXPECT_EQ(_lclose(file), 0);
  }
}

TEST_F(Files16BitTest, ShareModesOfLopen) {
  const HFILE writer = _lopen("C:\\DATA\\a.txt", OF_WRITE | OF_SHARE_DENY_NONE);
  ASSERT_NE(writer, HFILE_ERROR);
  struct Case {
    int number;
    int mode;
    bool opens;
    const char* source;
  };
  const Case cases[] = {
      {1, OF_READ | OF_SHARE_EXCLUSIVE, false,
       "OF_SHARE_EXCLUSIVE fails on Windows 9x while the file is open"},
      {2, OF_READ | OF_SHARE_DENY_WRITE, false, "refusing writers while one writes"},
      {3, OF_READ | OF_SHARE_DENY_NONE, true, "_lopen documentation: OF_SHARE_DENY_NONE"},
      {4, OF_READ | OF_SHARE_COMPAT, true, "compatibility mode opens the file any number of times"},
  };
  for (const Case& c : cases) {
    SetLastError(kSentinelError);
    const HFILE other = _lopen("C:\\DATA\\a.txt", c.mode);
    EXPECT_EQ(other != HFILE_ERROR, c.opens) << "case " << c.number << " (" << c.source << ")";
    EXPECT_EQ(GetLastError(), c.opens ? 0u : static_cast<DWORD>(ERROR_SHARING_VIOLATION))
        << "case " << c.number;
    if (other != HFILE_ERROR) _lclose(other);
  }
  _lclose(writer);
}

TEST_F(Files16BitTest, LcreatAttributesAndReadOnlyFiles) {
  SetLastError(kSentinelError);
  EXPECT_EQ(_lcreat("C:\\DATA\\ro.txt", 0), HFILE_ERROR);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED))
      << "case 1: a read-only file is not emptied";
  EXPECT_EQ(Content(C("/DATA/ro.txt")), "read only") << "case 1";

  HFILE file = _lcreat("C:\\DATA\\a.txt", 0);
  ASSERT_NE(file, HFILE_ERROR) << "case 2";
  EXPECT_EQ(Content(C("/DATA/a.txt")), "") << "case 2: _lcreat documentation: an existing file is emptied";
  _lclose(file);

  file = _lcreat("C:\\DATA\\hidden.txt", 2);
  ASSERT_NE(file, HFILE_ERROR) << "case 3";
  EXPECT_EQ(GetFileAttributesA("C:\\DATA\\hidden.txt"),
            static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE))
      << "case 3: _lcreat documentation: 2 is hidden";
  _lclose(file);

  file = _lcreat("C:\\DATA\\made-ro.txt", 1);
  ASSERT_NE(file, HFILE_ERROR) << "case 4";
  EXPECT_EQ(_lwrite(file, "data", 4), 4u) << "case 4: the creating handle may write a read-only file";
  _lclose(file);
  EXPECT_EQ(GetFileAttributesA("C:\\DATA\\made-ro.txt"),
            static_cast<DWORD>(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE))
      << "case 4";
}

// --- OpenFile ----------------------------------------------------------------------------------

TEST_F(Files16BitTest, OpenFileStyles) {
  ASSERT_EQ(chdir(C("/DATA").c_str()), 0);
  Put(C("/WINDOWS/ONLYHERE.INI"), "[x]");
  const std::string too_long = "C:\\DATA\\" + std::string(125, 'n');
  enum class Returns { Handle, Zero, One, Error };
  struct Case {
    int number;
    std::string name;
    UINT style;
    Returns returns;
    DWORD error;                         // nErrCode and the last error on failure
    const char* path;                    // szPathName afterwards
    std::optional<std::string> content;  // of C:\DATA\target.txt afterwards
    const char* source;
  };
  const Case cases[] = {
      {1, "target.txt", OF_PARSE, Returns::Zero, 0, "C:\\DATA\\target.txt", std::nullopt,
       "OpenFile documentation: OF_PARSE fills the structure and does nothing else"},
      {2, "C:\\DATA\\target.txt", OF_EXIST, Returns::Error, ERROR_FILE_NOT_FOUND, "C:\\DATA\\target.txt",
       std::nullopt, "OpenFile documentation: OF_EXIST"},
      {3, "target.txt", OF_CREATE, Returns::Handle, 0, "C:\\DATA\\target.txt", "",
       "OpenFile documentation: OF_CREATE; a bare name is created in the current folder"},
      {4, "C:\\DATA\\target.txt", OF_EXIST, Returns::Handle, 0, "C:\\DATA\\target.txt", "",
       "OpenFile documentation: OF_EXIST opens and closes"},
      {5, "onlyhere.ini", OF_READ, Returns::Handle, 0, "C:\\WINDOWS\\ONLYHERE.INI", "",
       "OpenFile documentation: a bare name is searched for, ending in the Windows folder"},
      {6, "C:\\DATA\\target.txt", OF_DELETE, Returns::One, 0, "C:\\DATA\\target.txt", std::nullopt,
       "OpenFile documentation: OF_DELETE"},
      {7, "C:\\DATA\\target.txt", OF_DELETE, Returns::Error, ERROR_FILE_NOT_FOUND, "C:\\DATA\\target.txt",
       std::nullopt, "OpenFile documentation: OF_DELETE"},
      {8, "C:\\DATA\\target.txt", OF_READ, Returns::Error, ERROR_FILE_NOT_FOUND, "C:\\DATA\\target.txt",
       std::nullopt, "OpenFile documentation"},
      {9, too_long, OF_CREATE, Returns::Error, ERROR_FILENAME_EXCED_RANGE, "", std::nullopt,
       "OpenFile documentation: the path is limited to OFS_MAXPATHNAME characters"},
      {10, "C:\\NOPE\\target.txt", OF_CREATE, Returns::Error, ERROR_PATH_NOT_FOUND, "C:\\NOPE\\target.txt",
       std::nullopt, "system error codes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("case " + std::to_string(c.number) + " (" + c.source + ")");
    OFSTRUCT of;
    std::memset(&of, 0x55, sizeof of);
    SetLastError(kSentinelError);
    const HFILE got = OpenFile(c.name.c_str(), &of, c.style);
    const DWORD error = GetLastError();
    EXPECT_EQ(of.cBytes, sizeof(OFSTRUCT));
    EXPECT_NE(of.fFixedDisk, 0);
    EXPECT_STREQ(of.szPathName, c.path);
    switch (c.returns) {
      case Returns::Zero:
        EXPECT_EQ(got, 0);
        break;
      case Returns::One:
        EXPECT_EQ(got, 1);
        break;
      case Returns::Error:
        EXPECT_EQ(got, HFILE_ERROR);
        EXPECT_EQ(error, c.error) << "last error";
        break;
      case Returns::Handle:
        EXPECT_GT(got, 1);
        break;
    }
    EXPECT_EQ(of.nErrCode, c.returns == Returns::Error ? c.error : 0u) << "nErrCode";
    if (c.returns == Returns::Handle) {
      char buffer[4];
      SetLastError(kSentinelError);
      const UINT read = _lread(got, buffer, sizeof buffer);
      if ((c.style & OF_EXIST) != 0) {
        EXPECT_EQ(read, kError) << "OF_EXIST closed the file again";
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
      } else {
        EXPECT_NE(read, kError);
        EXPECT_EQ(_lclose(got), 0);
      }
    }
    EXPECT_EQ(Content(C("/DATA/target.txt")), c.content) << "C:\\DATA\\target.txt afterwards";
  }
}

TEST_F(Files16BitTest, OpenFileCreateWritesAndReopenUsesTheStructure) {
  OFSTRUCT of = {};
  const HFILE created = OpenFile("C:\\DATA\\made.txt", &of, OF_CREATE);
  ASSERT_NE(created, HFILE_ERROR);
  EXPECT_EQ(_lwrite(created, "made", 4), 4u)
      << "OF_CREATE opens for writing too (MS-DOS create call, KB Q43397)";
  EXPECT_EQ(_lclose(created), 0);
  const HFILE reopened = OpenFile(nullptr, &of, OF_REOPEN | OF_READ);
  ASSERT_NE(reopened, HFILE_ERROR) << "OpenFile documentation: OF_REOPEN uses the structure's name";
  char buffer[8] = {};
  EXPECT_EQ(_lread(reopened, buffer, sizeof buffer), 4u);
  EXPECT_STREQ(buffer, "made");
  _lclose(reopened);
  SetLastError(kSentinelError);
  EXPECT_EQ(OpenFile("C:\\DATA\\made.txt", nullptr, OF_READ), HFILE_ERROR);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER)) << "no structure";
}

TEST_F(Files16BitTest, OpenFileSearchFindsTheCurrentFolderBeforeTheWindowsFolder) {
  ASSERT_EQ(chdir(C("/DATA").c_str()), 0);
  Put(C("/DATA/WIN.INI"), "local");
  OFSTRUCT of = {};
  const HFILE file = OpenFile("win.ini", &of, OF_READ);
  ASSERT_NE(file, HFILE_ERROR);
  EXPECT_STREQ(of.szPathName, "C:\\DATA\\WIN.INI")
      << "OpenFile documentation: the current folder comes first";
  _lclose(file);
  ASSERT_EQ(chdir(C("/").c_str()), 0);
  const HFILE windows = OpenFile("win.ini", &of, OF_READ);
  ASSERT_NE(windows, HFILE_ERROR);
  EXPECT_STREQ(of.szPathName, "C:\\WINDOWS\\WIN.INI") << "then the system folder, then the Windows folder";
  _lclose(windows);
}

}  // namespace
