// Conformance of the profile (INI file) functions: reads, lists and truncation, integers, writes
// with the file's exact bytes afterwards, the win.ini and wide forms, file names, and the
// guarantees of the writer (two processes lose nothing, a crash leaves the old file whole).
//
// Sources cited in the tables:
//   SDK     Win32 SDK reference of the function (MSDN library 1998: Windows 95/98 and NT 4)
//   Q69752  Knowledge Base article Q69752 (quotation marks around profile values)
//   Q65111  Knowledge Base article Q65111 (deleting with WriteProfileString)
//   SDK31   Windows 3.1 SDK reference of WriteProfileString (kept by Windows 9x)
//   NT-obs  behaviour observed on Windows NT by public black-box tests
//           (WelliSolutions/IniFileFormatReverseEngineering); nothing documents 9x otherwise
//   system  required by the system (a rule its code relies on)
//   chosen  not documented anywhere: this layer's choice, pinned so it stays
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "host/atomic_file.h"
#include "kstwin/profile.h"
#include "profile/profile_internal.h"
#include "test_machine.h"

// Declared here so that RunChild and PipedChild can hand the test's own environment to each child
// they spawn through posix_spawn.
extern char** environ;

namespace {

using namespace std::string_literals;

// Each check sets this value as the last error before its call. A call that leaves the error alone
// returns it unchanged, so comparing against it proves a successful call did not touch the error.
constexpr DWORD kUnchanged = 0xdeadbeef;  // the last error a call must leave alone
// Fills each fresh buffer so Written() can tell which bytes a call stored. A call whose last
// stored byte equals this value would look one byte shorter, so no fixture ends its answer with
// it.
constexpr char kSentinel = '\xAB';
// Larger than every size the tests pass (at most 40 here). The bytes past the given size stay
// sentinels, which shows that a call wrote nothing beyond the size it was given.
constexpr size_t kBufferBytes = 64;

// A fixed buffer that records exactly what a call stored, embedded zeros and terminators included.
// Each case makes a new one so no bytes carry over between cases.
struct SentinelBuffer {
  std::array<char, kBufferBytes> bytes;
  SentinelBuffer() { bytes.fill(kSentinel); }
  char* data() { return bytes.data(); }
  // What the call wrote: every byte up to the last one that is no longer the sentinel.
  std::string Written() const {
    // Trims only the trailing sentinels. For example, a call that stores "22\0" into a size-3
    // buffer gives the three bytes '2','2','\0'. A call that stores nothing gives "", which is
    // what the size-0 cases expect.
    size_t end = bytes.size();
    while (end > 0 && bytes[end - 1] == kSentinel) --end;
    return std::string(bytes.data(), end);
  }
};

// Shows embedded zeros of a list as "\0".
std::string Visible(const std::string& text) {
  // Rewrites zero, CR and LF as two-character escapes so a failure message stays on one line and
  // shows list terminators. For example, the list bytes a,0,b,b,0,0 print as a\0bb\0\0.
  std::string shown;
  for (char c : text) {
    if (c == '\0') {
      shown += "\\0";
    } else if (c == '\r') {
      shown += "\\r";
    } else if (c == '\n') {
      shown += "\\n";
    } else {
      shown += c;
    }
  }
  return shown;
}

// Fixture shared by every test here. Each test gets its own FreshMachine, and the helpers turn
// Windows paths into host paths through machine_.Host, so files are placed and inspected byte for
// byte on the host.
class ProfileTest : public ::testing::Test {
protected:
  kst::test::FreshMachine machine_;

  std::string HostOf(const std::string& windows_path) const { return machine_.Host(windows_path); }
  std::string Read(const std::string& windows_path) const {
    // Reads the host file's raw bytes, so CR/LF line ends and a missing final line end are
    // compared exactly.
    return kst::test::FreshMachine::ReadHostFile(HostOf(windows_path));
  }
  void Put(const std::string& windows_path, const std::string& bytes) const {
    // Writes the given bytes as they stand, so each test controls the file's exact content, line
    // ends included.
    kst::test::FreshMachine::WriteHostFile(HostOf(windows_path), bytes);
  }
  bool Exists(const std::string& windows_path) const {
    // stat succeeds for any entry, so this is also true for a folder of that name.
    struct stat info;
    return stat(HostOf(windows_path).c_str(), &info) == 0;
  }
  // The throwing overload of std::filesystem::remove returns false when the entry is missing, so
  // calling this on a file that is not there is harmless.
  void Remove(const std::string& windows_path) const { std::filesystem::remove(HostOf(windows_path)); }
  // The temporary files of writers of a file left beside it.
  std::vector<std::string> Temporaries(const std::string& windows_path) const {
    // Lists the writer temporaries found beside the file. Tests expect none after a finished
    // write, and exactly one after a writer is killed while it writes.
    return kst::host::ReplacementTemporariesOf(HostOf(windows_path));
  }
};

// The default profile path of most tests. Several tests rewrite or remove it, so each case sets up
// its own content first.
constexpr const char* kFile = "C:\\WINDOWS\\TEST.INI";

// --- Reading one value ------------------------------------------------------------------------

const std::string kReadFixture =
    "; leading comment\r\n"
    "orphan=outside any section\r\n"
    "[Alpha]\r\n"
    "Plain=value\r\n"
    "  Spaced  =   padded value   \r\n"
    "Quoted=\" keep blanks \"\r\n"
    "Single='single'\r\n"
    "Mismatched=\"open'\r\n"
    "Doubled=\"\"twice\"\"\r\n"
    "Empty=\r\n"
    "NoEquals\r\n"
    "Semi=a;b ; not a comment\r\n"
    ";Hidden=comment\r\n"
    "   ;Indented=comment\r\n"
    "Dup=first\r\n"
    "Dup=second\r\n"
    "Tabbed=\tx\t\r\n"
    "  [ Beta ]  \r\n"
    "Key=beta\r\n"
    "[alpha]\r\n"
    "Late=second alpha section\r\n"
    "[Gamma\r\n"
    "Open=unclosed header\r\n"
    "[Delta] trailing text\r\n"
    "After=delta\r\n";

// One table drives every read case against kReadFixture. For each case it checks the returned
// length, the exact bytes stored and that the last error is untouched; a failing case reports its
// number and source.
TEST_F(ProfileTest, GetPrivateProfileStringReadsValuesByTheWindowsRules) {
  Put(kFile, kReadFixture);
  struct Case {
    int number;
    const char* section;
    const char* key;
    const char* default_text;
    std::string expected;
    const char* source;
  };
  const Case cases[] = {
      {1, "Alpha", "Plain", "dflt", "value", "SDK"},
      {2, "ALPHA", "pLAIN", "dflt", "value", "SDK: names compared without case"},
      {3, "  Alpha ", " Plain  ", "dflt", "value", "NT-obs: blanks around the names are ignored"},
      {4, "Alpha", "Spaced", "dflt", "padded value", "Q69752: blanks around key and value dropped"},
      {5, "Alpha", "Quoted", "dflt", " keep blanks ", "Q69752: one pair of quotes removed"},
      {6, "Alpha", "Single", "dflt", "single", "Q69752: single quotes too"},
      {7, "Alpha", "Mismatched", "dflt", "\"open'", "NT-obs: quotes that do not match stay"},
      {8, "Alpha", "Doubled", "dflt", "\"twice\"", "Q69752: only the outer pair goes"},
      {9, "Alpha", "Empty", "dflt", "", "SDK: the key exists, its value is empty (no default)"},
      {10, "Alpha", "NoEquals", "dflt", "", "chosen: a line without '=' is a key without value"},
      {11, "Alpha", "Semi", "dflt", "a;b ; not a comment", "system + NT-obs: no end-of-line comments"},
      {12, "Alpha", ";Hidden", "dflt", "dflt", "NT-obs: a line starting with ';' is a comment"},
      {13, "Alpha", ";Indented", "dflt", "dflt", "NT-obs: blanks before ';' still make a comment"},
      {14, "Alpha", "Dup", "dflt", "first", "NT-obs: the first of two equal keys wins"},
      {15, "Alpha", "Tabbed", "dflt", "x", "NT-obs: tabs count as blanks"},
      {16, "Beta", "Key", "dflt", "beta", "NT-obs: blanks around and inside the brackets ignored"},
      {17, "Alpha", "Late", "dflt", "dflt", "NT-obs: a second section of the same name is not read"},
      {18, "Gamma", "Open", "dflt", "unclosed header", "NT-obs: a header without ']' ends at the line end"},
      {19, "Delta", "After", "dflt", "delta", "NT-obs: text after ']' is ignored"},
      {20, "Missing", "Plain", "dflt", "dflt", "SDK: missing section gives the default"},
      {21, "Alpha", "Missing", "dflt", "dflt", "SDK: missing key gives the default"},
      {22, "Alpha", "Missing", "dflt  ", "dflt", "SDK: trailing blanks of the default cut"},
      {23, "Alpha", "Missing", "  d\t ", "  d\t", "NT-obs: only trailing spaces count, leading kept"},
      {24, "Alpha", "Missing", nullptr, "", "SDK: a NULL default is \"\""},
      {25, "", "orphan", "dflt", "dflt", "NT-obs: lines before the first section belong to none"},
  };
  // Each case uses a fresh sentinel buffer and a fresh last error, so one case's bytes or error
  // cannot hide another's.
  for (const Case& c : cases) {
    SentinelBuffer buffer;
    SetLastError(kUnchanged);
    // Size 40 is below kBufferBytes, so any byte written past the size would show up in Written().
    const DWORD got = GetPrivateProfileStringA(c.section, c.key, c.default_text, buffer.data(), 40, kFile);
    // The returned count excludes the terminator. For example, "padded value" answers 12.
    EXPECT_EQ(got, c.expected.size()) << "case " << c.number << " (" << c.source << ")";
    // Written() must be the value plus exactly one zero. Anything stored after the terminator, or
    // a missing terminator, fails here.
    EXPECT_EQ(buffer.Written(), c.expected + '\0')
        << "case " << c.number << " (" << c.source << "): got \"" << Visible(buffer.Written())
        << "\", expected \"" << Visible(c.expected) << "\"";
    EXPECT_EQ(GetLastError(), kUnchanged) << "case " << c.number << " (chosen: success leaves the error)";
  }
  // After all 25 reads the file must still hold its original bytes: reading never rewrites or
  // normalizes it.
  EXPECT_EQ(Read(kFile), kReadFixture) << "reads never change the file";
}

TEST_F(ProfileTest, DefaultStringOfTheCallerIsNeverWritten) {
  // Windows 95 cuts the default in the caller's own string; this layer only cuts its answer.
  char default_text[] = "keep  ";
  char buffer[16];
  // The default "keep  " has six characters. Its two trailing blanks are cut in the answer, so the
  // count is 4.
  EXPECT_EQ(GetPrivateProfileStringA("S", "K", default_text, buffer, sizeof buffer, kFile), 4u);
  EXPECT_STREQ(buffer, "keep");
  // The caller's array is writable, so an in-place cut would be possible. The check shows the
  // trailing blanks are still there afterwards.
  EXPECT_STREQ(default_text, "keep  ");
}

TEST_F(ProfileTest, LinefeedFilesAndFilesWithoutFinalLineEndReadTheSame) {
  // In order: LF-only lines, CRLF with no final line end, and a mix of LF and CR/LF line ends.
  // Each must give x=1 and y=2, with the blanks around "x" dropped.
  const char* files[] = {"[A]\nx = 1\ny=2\n", "[A]\r\nx = 1\r\ny=2", "[A]\nx = 1\r\ny=2\n"};
  int number = 0;
  for (const char* bytes : files) {
    ++number;
    // Each file replaces the previous one under the same name, so the reads that follow see only
    // the current bytes.
    Put(kFile, bytes);
    char buffer[16];
    EXPECT_EQ(GetPrivateProfileStringA("A", "x", "", buffer, sizeof buffer, kFile), 1u) << "file " << number;
    EXPECT_STREQ(buffer, "1") << "file " << number;
    EXPECT_EQ(GetPrivateProfileStringA("A", "y", "", buffer, sizeof buffer, kFile), 1u) << "file " << number;
    EXPECT_STREQ(buffer, "2") << "file " << number;
  }
}

// --- Truncation and lists ---------------------------------------------------------------------

const std::string kListFixture =
    "[One]\r\n"
    "a=1\r\n"
    "; comment\r\n"
    "bb = 22\r\n"
    "\r\n"
    "[Two]\r\n"
    "[one]\r\n"
    "late=x\r\n";

// Selects which read form Invoke calls, so one table can check truncation for values, key lists,
// section lists and whole sections.
enum class Call { Value, KeyNames, SectionNames, SectionNamesFunction, Section };

// Maps Call to the call form: KeyNames passes a NULL key, and SectionNames passes NULL for both
// section and key. SectionNamesFunction and Section ignore section, key or the default where their
// signature has no such parameter.
DWORD Invoke(Call call, const char* section, const char* key, const char* default_text, char* buffer,
             DWORD size, const char* file) {
  switch (call) {
    case Call::Value:
      return GetPrivateProfileStringA(section, key, default_text, buffer, size, file);
    case Call::KeyNames:
      return GetPrivateProfileStringA(section, nullptr, default_text, buffer, size, file);
    case Call::SectionNames:
      return GetPrivateProfileStringA(nullptr, nullptr, default_text, buffer, size, file);
    case Call::SectionNamesFunction:
      return GetPrivateProfileSectionNamesA(buffer, size, file);
    case Call::Section:
      return GetPrivateProfileSectionA(section, buffer, size, file);
  }
  // Reached only when call holds no listed enumerator.
  return 0;
}

// Each case fixes the buffer size and expects the stored bytes and the count. A value that does
// not fit answers size - 1. A list that does not fit answers size - 2 and still ends with two
// zeros.
TEST_F(ProfileTest, BuffersAreCutAtSizeMinusOneForValuesAndSizeMinusTwoForLists) {
  Put(kFile, kListFixture);
  struct Case {
    int number;
    Call call;
    const char* section;
    const char* key;
    DWORD size;
    DWORD expected_result;
    std::string expected_bytes;  // every byte the call writes, terminators included
    DWORD expected_error;
    const char* source;
  };
  // Worked example, case 8: the key list "a\0bb\0\0" needs 6 bytes but gets 5. It stores
  // "a\0b\0\0" and answers 5 - 2 = 3. With size 3 (case 9) only "a\0\0" fits, which answers 1.
  const Case cases[] = {
      // A value: "1" from a=1, and the default "dflt" of a missing key.
      {1, Call::Value, "One", "bb", 3, 2, "22\0"s, kUnchanged, "SDK: exact fit"},
      {2, Call::Value, "One", "bb", 2, 1, "2\0"s, ERROR_MORE_DATA,
       "SDK: one short gives size - 1; NT-obs: the error"},
      {3, Call::Value, "One", "bb", 1, 0, "\0"s, ERROR_MORE_DATA, "SDK: size 1 holds the terminator only"},
      {4, Call::Value, "One", "bb", 0, 0, ""s, ERROR_MORE_DATA, "NT-obs: size 0 writes nothing"},
      {5, Call::Value, "One", "nokey", 5, 4, "dflt\0"s, kUnchanged, "SDK: the default fits exactly"},
      {6, Call::Value, "One", "nokey", 3, 2, "df\0"s, ERROR_MORE_DATA, "NT-obs: the default is cut too"},
      // Key names of [One]: "a\0bb\0\0" (the comment and the second [one] left out).
      {7, Call::KeyNames, "one", nullptr, 6, 5, "a\0bb\0\0"s, kUnchanged, "SDK: exact fit of a list"},
      {8, Call::KeyNames, "one", nullptr, 5, 3, "a\0b\0\0"s, ERROR_MORE_DATA, "SDK: cut list gives size - 2"},
      {9, Call::KeyNames, "one", nullptr, 3, 1, "a\0\0"s, ERROR_MORE_DATA, "SDK: cut after a whole name"},
      {10, Call::KeyNames, "one", nullptr, 2, 0, "\0\0"s, ERROR_MORE_DATA, "SDK: size 2 holds two zeros"},
      {11, Call::KeyNames, "one", nullptr, 1, 0, "\0"s, ERROR_MORE_DATA, "NT-obs: below 2 the answer is 0"},
      {12, Call::KeyNames, "one", nullptr, 0, 0, ""s, ERROR_MORE_DATA, "NT-obs: size 0 writes nothing"},
      {13, Call::KeyNames, "Two", nullptr, 10, 0, "\0\0"s, kUnchanged, "chosen: an empty list is two zeros"},
      {14, Call::KeyNames, "None", nullptr, 10, 0, "\0\0"s, kUnchanged,
       "chosen: a missing section lists nothing"},
      // Section names: "One\0Two\0one\0\0" (a repeated name is listed again).
      {15, Call::SectionNames, nullptr, nullptr, 13, 12, "One\0Two\0one\0\0"s, kUnchanged,
       "SDK; NT-obs: repeated sections listed"},
      {16, Call::SectionNames, nullptr, nullptr, 12, 10, "One\0Two\0on\0\0"s, ERROR_MORE_DATA,
       "SDK: size - 2"},
      {17, Call::SectionNamesFunction, nullptr, nullptr, 13, 12, "One\0Two\0one\0\0"s, kUnchanged,
       "SDK: GetPrivateProfileSectionNames"},
      {18, Call::SectionNamesFunction, nullptr, nullptr, 4, 2, "On\0\0"s, ERROR_MORE_DATA, "SDK: size - 2"},
      // A whole section: "a=1\0bb=22\0\0" (blanks around '=' dropped).
      {19, Call::Section, "One", nullptr, 11, 10, "a=1\0bb=22\0\0"s, kUnchanged, "SDK: key=string strings"},
      {20, Call::Section, "One", nullptr, 10, 8, "a=1\0bb=2\0\0"s, ERROR_MORE_DATA, "SDK: size - 2"},
      {21, Call::Section, "Two", nullptr, 10, 0, "\0\0"s, kUnchanged, "chosen: an empty section"},
  };
  for (const Case& c : cases) {
    SentinelBuffer buffer;
    SetLastError(kUnchanged);
    // Every case passes "dflt" as the default, so the missing-key cases 5 and 6 can check the cut
    // default.
    const DWORD got = Invoke(c.call, c.section, c.key, "dflt", buffer.data(), c.size, kFile);
    EXPECT_EQ(got, c.expected_result) << "case " << c.number << " (" << c.source << ")";
    EXPECT_EQ(buffer.Written(), c.expected_bytes)
        << "case " << c.number << " (" << c.source << "): got \"" << Visible(buffer.Written())
        << "\", expected \"" << Visible(c.expected_bytes) << "\"";
    // Cases that fit exactly must leave the last error as set; only cut answers must report
    // ERROR_MORE_DATA.
    EXPECT_EQ(GetLastError(), c.expected_error) << "case " << c.number << " (" << c.source << ")";
  }
}

// With a missing file, a missing folder or drive, a bad name, a folder or an empty name, a read
// still answers the default (or an empty list) and sets the matching last error.
TEST_F(ProfileTest, MissingFilesAndBadNamesReadAsDefaults) {
  struct Case {
    int number;
    Call call;
    const char* file;
    std::string expected_bytes;
    DWORD expected_error;
    const char* source;
  };
  // Makes a folder named like a profile file, so case 7 names a folder rather than a file.
  ASSERT_EQ(mkdir(HostOf("C:\\WINDOWS\\FOLDER.INI").c_str(), 0777), 0);
  const Case cases[] = {
      {1, Call::Value, "C:\\WINDOWS\\NONE.INI", "dflt\0"s, ERROR_FILE_NOT_FOUND, "SDK: file missing"},
      {2, Call::KeyNames, "C:\\WINDOWS\\NONE.INI", "\0\0"s, ERROR_FILE_NOT_FOUND, "SDK: file missing"},
      {3, Call::Section, "C:\\WINDOWS\\NONE.INI", "\0\0"s, ERROR_FILE_NOT_FOUND, "SDK: file missing"},
      {4, Call::SectionNames, "C:\\NOFOLDER\\NONE.INI", "\0\0"s, ERROR_FILE_NOT_FOUND,
       "chosen: folder missing"},
      {5, Call::Value, "C:\\WINDOWS\\a<b.ini", "dflt\0"s, ERROR_INVALID_NAME, "NT-obs: invalid names"},
      {6, Call::Value, "Q:\\X.INI", "dflt\0"s, ERROR_PATH_NOT_FOUND, "chosen: a drive the machine lacks"},
      {7, Call::Value, "C:\\WINDOWS\\FOLDER.INI", "dflt\0"s, ERROR_ACCESS_DENIED, "NT-obs: a folder"},
      {8, Call::Value, "", "dflt\0"s, ERROR_ACCESS_DENIED, "NT-obs: an empty name is the Windows directory"},
  };
  for (const Case& c : cases) {
    SentinelBuffer buffer;
    SetLastError(kUnchanged);
    // The returned count is not checked here, only the stored bytes and the error. The size of 20
    // holds every expected answer.
    Invoke(c.call, "S", "K", "dflt", buffer.data(), 20, c.file);
    EXPECT_EQ(buffer.Written(), c.expected_bytes)
        << "case " << c.number << " (" << c.source << "): got \"" << Visible(buffer.Written()) << "\"";
    EXPECT_EQ(GetLastError(), c.expected_error) << "case " << c.number << " (" << c.source << ")";
  }
  SetLastError(kUnchanged);
  // With a NULL buffer there is nowhere to store, so the answer is 0 and the last error is
  // ERROR_INVALID_PARAMETER.
  EXPECT_EQ(GetPrivateProfileStringA("S", "K", "d", nullptr, 10, kFile), 0u) << "chosen: a NULL buffer";
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // Starts with non-zero text so the check below shows that the call stores a terminator even when
  // the section is NULL.
  char buffer[4] = "xyz";
  SetLastError(kUnchanged);
  EXPECT_EQ(GetPrivateProfileSectionA(nullptr, buffer, sizeof buffer, kFile), 0u) << "chosen: a NULL section";
  EXPECT_EQ(buffer[0], '\0');
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

// --- Integers ---------------------------------------------------------------------------------

TEST_F(ProfileTest, GetPrivateProfileIntParsesLeadingDecimalDigits) {
  // One section, with one key for each parsing rule that the cases below test by name.
  Put(kFile,
      "[N]\r\nplain=42\r\nplus=+7\r\nminus=-5\r\ntail=102abc\r\nletters=abc\r\nempty=\r\n"
      "blanks=   12   \r\nquoted=\"34\"\r\nhex=0x1A\r\nhuge=4294967297\r\nsign=-\r\ninner=1 2\r\n");
  struct Case {
    int number;
    const char* key;
    INT default_value;
    UINT expected;
    const char* source;
  };
  // Worked numbers: "huge" is 4294967297 = 2^32 + 1, which wraps to 1. A default of -1 comes back
  // as the UINT 0xFFFFFFFF. "1 2" stops at the blank and gives 1.
  const Case cases[] = {
      {1, "plain", 9, 42, "SDK"},
      {2, "plus", 9, 7, "chosen: a leading '+' is read"},
      {3, "minus", 9, 0, "SDK: \"If the value of the key is less than zero, the return value is zero\""},
      {4, "tail", 9, 102, "SDK: \"returns 102 for KeyName=102abc\""},
      {5, "letters", 9, 0, "SDK: the key exists; no digits make 0"},
      {6, "empty", 9, 0, "SDK: the key exists; no digits make 0"},
      {7, "blanks", 9, 12, "Q69752: the value's blanks are dropped first"},
      {8, "quoted", 9, 34, "Q69752: quotes removed as for strings"},
      {9, "hex", 9, 0, "chosen: decimal only, 0x stops after the 0"},
      {10, "huge", 9, 1, "chosen: digits wrap modulo 2^32"},
      {11, "sign", 9, 0, "chosen: a sign without digits is 0"},
      {12, "inner", 9, 1, "SDK: digits up to the first other character"},
      {13, "missing", 9, 9, "SDK: missing key gives the default"},
      {14, "missing", -1, 0xFFFFFFFFu, "SDK: the default is answered as given"},
      {15, "PLAIN", 9, 42, "SDK: names compared without case"},
  };
  // Every key lookup here, found or not, must leave the last error alone.
  for (const Case& c : cases) {
    SetLastError(kUnchanged);
    EXPECT_EQ(GetPrivateProfileIntA("N", c.key, c.default_value, kFile), c.expected)
        << "case " << c.number << " (" << c.source << ")";
    EXPECT_EQ(GetLastError(), kUnchanged) << "case " << c.number;
  }
  SetLastError(kUnchanged);
  // A missing file answers the default 5 and also sets ERROR_FILE_NOT_FOUND.
  EXPECT_EQ(GetPrivateProfileIntA("N", "plain", 5, "C:\\WINDOWS\\NONE.INI"), 5u) << "SDK: file missing";
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  SetLastError(kUnchanged);
  // A NULL key is refused with ERROR_INVALID_PARAMETER rather than read as a key list, and answers
  // the default.
  EXPECT_EQ(GetPrivateProfileIntA("N", nullptr, 5, kFile), 5u) << "chosen: a NULL key";
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

// --- Writing ----------------------------------------------------------------------------------

struct WriteCase {
  int number;
  // The file's exact bytes before the call. nullopt means Run leaves no file in place.
  std::optional<std::string> before;  // the file's bytes, nullopt: no file
  // Runs one or more writes and answers their combined BOOL. Case 8 of the first write table
  // chains two writes with &&, so the second runs only if the first succeeds.
  std::function<BOOL()> call;
  BOOL expected_result;
  DWORD expected_error;
  // The exact bytes expected afterwards. nullopt means the call must not have created the file.
  std::optional<std::string> after;  // nullopt: still no file
  const char* source;
};

// Runs write tables. Each case starts from its own file state and then checks the result, the last
// error, the file's exact bytes (or that no file exists) and that no writer temporary is left.
class ProfileWriteTest : public ProfileTest {
protected:
  void Run(const std::vector<WriteCase>& cases) {
    for (const WriteCase& c : cases) {
      // Removing first means a case whose before is nullopt starts with no file rather than with
      // the previous case's output.
      Remove(kFile);
      if (c.before) Put(kFile, *c.before);
      SetLastError(kUnchanged);
      EXPECT_EQ(c.call(), c.expected_result) << "case " << c.number << " (" << c.source << ")";
      EXPECT_EQ(GetLastError(), c.expected_error) << "case " << c.number << " (" << c.source << ")";
      if (c.after) {
        EXPECT_EQ(Read(kFile), *c.after)
            << "case " << c.number << " (" << c.source << "): got \"" << Visible(Read(kFile))
            << "\", expected \"" << Visible(*c.after) << "\"";
      } else {
        EXPECT_FALSE(Exists(kFile)) << "case " << c.number << " (" << c.source << "): a file was made";
      }
      // A finished write must clean up its temporary, whether it succeeded or was refused.
      EXPECT_TRUE(Temporaries(kFile).empty()) << "case " << c.number << ": temporary left";
    }
  }
};

// Writes to kFile, so the lambdas in the tables stay short.
BOOL Write(const char* section, const char* key, const char* value) {
  return WritePrivateProfileStringA(section, key, value, kFile);
}

TEST_F(ProfileWriteTest, WritePrivateProfileStringKeepsEveryOtherLine) {
  const std::string two_sections = "[A]\r\nx=1\r\n; note\r\ny=2\r\n\r\n[B]\r\nz=3\r\n";
  // Case 3 example: "a" matches [A] without regard to case, and new=4 goes after y=2 but before
  // the blank line. Case 4 keeps the file's spelling "Key" and drops the blanks around its '='.
  Run({
      {1, std::nullopt, [] { return Write("S", "K", "V"); }, TRUE, kUnchanged, "[S]\r\nK=V\r\n",
       "SDK: a missing file is created; CRLF"},
      {2, "", [] { return Write("S", "K", "V"); }, TRUE, kUnchanged, "[S]\r\nK=V\r\n", "SDK: an empty file"},
      {3, two_sections, [] { return Write("a", "new", "4"); }, TRUE, kUnchanged,
       "[A]\r\nx=1\r\n; note\r\ny=2\r\nnew=4\r\n\r\n[B]\r\nz=3\r\n",
       "SDK: a new key goes at the end of its section; comments, blank lines and order kept"},
      {4, "[A]\r\nKey = old\r\nother=1\r\n", [] { return Write("a", "KEY", "new"); }, TRUE, kUnchanged,
       "[A]\r\nKey=new\r\nother=1\r\n", "SDK: the key's line is replaced in place, its spelling kept"},
      {5, "[A]\r\nx=1\r\n", [] { return Write("A", "x", "1"); }, TRUE, kUnchanged, "[A]\r\nx=1\r\n",
       "SDK: the same value again changes nothing"},
      {6, two_sections, [] { return Write("C", "w", "5"); }, TRUE, kUnchanged,
       two_sections + "[C]\r\nw=5\r\n", "SDK: a new section goes at the end of the file"},
      {7, "[A]\r\nx=1", [] { return Write("A", "y", "2"); }, TRUE, kUnchanged, "[A]\r\nx=1\r\ny=2\r\n",
       "chosen: a last line without line end gets one"},
      {8, "[A]\nx=1\n", [] { return Write("A", "y", "2") && Write("B", "z", "3"); }, TRUE, kUnchanged,
       "[A]\nx=1\ny=2\n[B]\nz=3\n", "chosen: new lines of an LF file end with LF"},
      {9, "orphan=1\r\n[A]\r\nx=1\r\n", [] { return Write("A", "x", "2"); }, TRUE, kUnchanged,
       "orphan=1\r\n[A]\r\nx=2\r\n", "NT-obs: lines before the first section are kept"},
      {10, "[A]\r\nx=1\r\n", [] { return Write("A", "x", ""); }, TRUE, kUnchanged, "[A]\r\nx=\r\n",
       "Q65111: an empty string deletes only the value"},
      {11, std::nullopt, [] { return Write("  S ", " K  ", " v "); }, TRUE, kUnchanged, "[S]\r\nK= v \r\n",
       "NT-obs: blanks around section and key names are not written; the value is written as given"},
      {12, "[A]\r\nx=1\r\n[a]\r\nx=9\r\n", [] { return Write("A", "x", "2"); }, TRUE, kUnchanged,
       "[A]\r\nx=2\r\n[a]\r\nx=9\r\n", "NT-obs: the first of two equal sections is the one written"},
      {13, "[A]\r\nx=1\r\n", [] { return Write("A", "x", "two\r\n[Forged]"); }, FALSE,
       static_cast<DWORD>(ERROR_INVALID_PARAMETER), "[A]\r\nx=1\r\n",
       "chosen (safety): a line break would forge lines, refused and nothing lost"},
      {14, "[A]\r\nx=1\r\n", [] { return Write("A\nB", "x", "1"); }, FALSE,
       static_cast<DWORD>(ERROR_INVALID_PARAMETER), "[A]\r\nx=1\r\n",
       "chosen (safety): a line break in a name"},
      {15, "[A]\r\nx=1\r\n", [] { return Write(nullptr, "x", "1"); }, FALSE,
       static_cast<DWORD>(ERROR_INVALID_PARAMETER), "[A]\r\nx=1\r\n", "chosen: a NULL section"},
      {16, "[A]\r\nx=1\r\n", [] { return Write(nullptr, nullptr, nullptr); }, FALSE, kUnchanged,
       "[A]\r\nx=1\r\n",
       "SDK: the flush form answers FALSE (Windows 95/98 \"always returns FALSE after flushing\")"},
  });
}

TEST_F(ProfileWriteTest, NullValueDeletesAKeyAndNullKeyDeletesASection) {
  // Case 2 removes both x lines of [A] but keeps [B]'s x=4. Case 5 removes [A], its repeat [a] and
  // the blank line, but keeps the ";c" comment line.
  Run({
      {1, "[A]\r\nx=1\r\ny=2\r\n", [] { return Write("a", "X", nullptr); }, TRUE, kUnchanged,
       "[A]\r\ny=2\r\n", "SDK: a NULL string deletes the key"},
      {2, "[A]\r\nx=1\r\ny=2\r\nx=3\r\n[B]\r\nx=4\r\n", [] { return Write("A", "x", nullptr); }, TRUE,
       kUnchanged, "[A]\r\ny=2\r\n[B]\r\nx=4\r\n", "chosen: every line of the key in that section goes"},
      {3, "[A]\r\nx=1\r\n", [] { return Write("A", "nokey", nullptr); }, TRUE, kUnchanged, "[A]\r\nx=1\r\n",
       "system: deleting a missing key succeeds (the store does it on every construction)"},
      {4, std::nullopt, [] { return Write("CISConfig", "", nullptr); }, TRUE, kUnchanged, std::nullopt,
       "system: deleting from a missing file succeeds and makes no file"},
      {5, "[A]\r\nx=1\r\n;c\r\n\r\n[B]\r\ny=2\r\n[a]\r\nz=3\r\n", [] { return Write("A", nullptr, nullptr); },
       TRUE, kUnchanged, ";c\r\n[B]\r\ny=2\r\n",
       "SDK: a NULL key deletes the section; SDK31: its comment lines stay; chosen: repeats go too"},
      {6, "[A]\r\nx=1\r\n", [] { return Write("None", nullptr, nullptr); }, TRUE, kUnchanged,
       "[A]\r\nx=1\r\n", "chosen: deleting a missing section succeeds"},
      {7, std::nullopt, [] { return Write("A", nullptr, nullptr); }, TRUE, kUnchanged, std::nullopt,
       "chosen: deleting a section of a missing file makes no file"},
  });
}

// The "..."s literals keep their embedded zeros, and c_str() adds a final zero, so the list passed
// ends in two zeros. ""s gives a lone zero, which is an empty list.
BOOL WriteSection(const char* section, const std::string& list) {
  return WritePrivateProfileSectionA(section, list.c_str(), kFile);
}

TEST_F(ProfileWriteTest, WritePrivateProfileSectionReplacesTheEntriesInPlace) {
  // Case 1 traced: the entries x, y and z are replaced by p and q in the order they appear. x
  // becomes p=1, y becomes q=2, z=3 is dropped and ";c" stays between them.
  Run({
      {1, "[A]\r\nx=1\r\n;c\r\ny=2\r\nz=3\r\n[B]\r\nb=1\r\n", [] { return WriteSection("a", "p=1\0q=2\0"s); },
       TRUE, kUnchanged, "[A]\r\np=1\r\n;c\r\nq=2\r\n[B]\r\nb=1\r\n",
       "SDK: old entries replaced in order, comments stay where they were"},
      {2, "[A]\r\nx=1\r\n\r\n[B]\r\n", [] { return WriteSection("A", "p=1\0q=2\0r=3\0"s); }, TRUE, kUnchanged,
       "[A]\r\np=1\r\nq=2\r\nr=3\r\n\r\n[B]\r\n", "SDK: extra entries follow the section's last line"},
      {3, std::nullopt, [] { return WriteSection("A", "p=1\0"s); }, TRUE, kUnchanged, "[A]\r\np=1\r\n",
       "SDK: a missing file and section are created"},
      {4, "[A]\r\nx=1\r\n[B]\r\nb=1\r\n", [] { return WriteSection("A", ""s); }, TRUE, kUnchanged,
       "[A]\r\n[B]\r\nb=1\r\n", "chosen: an empty list empties the section, the header stays"},
      {5, "[B]\r\nb=1\r\n", [] { return WriteSection("A", "k = v\0"s); }, TRUE, kUnchanged,
       "[B]\r\nb=1\r\n[A]\r\nk = v\r\n", "SDK: a new section at the end; chosen: strings written as given"},
      {6, "[A]\r\nx=1\r\n", [] { return WritePrivateProfileSectionA("A", nullptr, kFile); }, FALSE,
       static_cast<DWORD>(ERROR_INVALID_PARAMETER), "[A]\r\nx=1\r\n", "chosen: a NULL list"},
      {7, "[A]\r\nx=1\r\n", [] { return WriteSection("A", "p=1\r\n[Z]\0"s); }, FALSE,
       static_cast<DWORD>(ERROR_INVALID_PARAMETER), "[A]\r\nx=1\r\n", "chosen (safety): a line break"},
      {8, "[A]\r\nx=1\r\n;c\r\ny=2\r\n\r\n[B]\r\n", [] { return WriteSection("A", "p=1\0"s); }, TRUE,
       kUnchanged, "[A]\r\np=1\r\n;c\r\n\r\n[B]\r\n", "SDK: extra old entries go, comments and blanks stay"},
      {9, "[A]\r\nx=1", [] { return WriteSection("A", "p=1\0q=2\0"s); }, TRUE, kUnchanged,
       "[A]\r\np=1\r\nq=2\r\n", "chosen: a last line without line end gets one"},
      {10, "[A]\r\nx=1\r\n[a]\r\ny=1\r\n", [] { return WriteSection("A", "p=1\0"s); }, TRUE, kUnchanged,
       "[A]\r\np=1\r\n[a]\r\ny=1\r\n", "NT-obs: the first of two equal sections is the one written"},
      {11, "[A]\r\nx=1\r\n", [] { return WriteSection("A", "x=1\0"s); }, TRUE, kUnchanged, "[A]\r\nx=1\r\n",
       "chosen: the same entries again change nothing"},
  });
}

// Names in the machine's ANSI code page (1252) compare without case beyond ASCII, as the file
// system and the registry compare them.
TEST_F(ProfileWriteTest, SectionAndKeyNamesFoldByTheAnsiCodePage) {
  // Only the case of the letters differs between these names and the ones the calls pass below, so
  // every match must come from folding that case.
  const std::string lower = "[\xe9t\xe9]\r\n\xe9t\xe9=1\r\n";  // "[été]" "été=1"
  Run({
      {1, lower, [] { return Write("\xc9T\xc9", "\xc9T\xc9", "2"); }, TRUE, kUnchanged,
       "[\xe9t\xe9]\r\n\xe9t\xe9=2\r\n", "SDK: names compared without case; the file's spelling kept"},
      {2, lower, [] { return Write("\xc9T\xc9", "\xc9T\xc9", nullptr); }, TRUE, kUnchanged, "[\xe9t\xe9]\r\n",
       "SDK: a key deleted under another case"},
      {3, lower, [] { return Write("\xc9T\xc9", nullptr, nullptr); }, TRUE, kUnchanged, "",
       "SDK: a section deleted under another case"},
      {4, lower, [] { return WriteSection("\xc9T\xc9", "k=v\0"s); }, TRUE, kUnchanged,
       "[\xe9t\xe9]\r\nk=v\r\n", "SDK: a section replaced under another case"},
  });
  // The file is set again because Run left it as the last case wrote it.
  Put(kFile, lower);
  char buffer[16];
  SetLastError(kUnchanged);
  EXPECT_EQ(GetPrivateProfileStringA("\xc9T\xc9", "\xc9T\xc9", "dflt", buffer, sizeof buffer, kFile), 1u);
  EXPECT_STREQ(buffer, "1");
  // Both names mix upper and lower case differently from the file, and the count 1 shows they
  // still match.
  EXPECT_EQ(GetPrivateProfileIntA("\xc9t\xe9", "\xe9T\xc9", 5, kFile), 1u);
  EXPECT_EQ(GetLastError(), kUnchanged);
}

TEST_F(ProfileWriteTest, WritesThatCannotBeDoneChangeNothing) {
  // A folder named like an INI file, for case 4.
  ASSERT_EQ(mkdir(HostOf("C:\\WINDOWS\\FOLDER.INI").c_str(), 0777), 0);
  Put(kFile, "[A]\r\nx=1\r\n");
  // Makes the file read-only, so case 1 must fail with ERROR_ACCESS_DENIED and leave it as it was.
  ASSERT_EQ(chmod(HostOf(kFile).c_str(), 0444), 0);
  struct Case {
    int number;
    const char* file;
    DWORD expected_error;
    const char* source;
  };
  const Case cases[] = {
      {1, kFile, ERROR_ACCESS_DENIED, "chosen: a read-only file is not written (as Windows refuses it)"},
      {2, "C:\\NOFOLDER\\X.INI", ERROR_PATH_NOT_FOUND, "NT-obs: missing folders are not made"},
      {3, "C:\\WINDOWS\\a<b.ini", ERROR_INVALID_NAME, "NT-obs: invalid names"},
      {4, "C:\\WINDOWS\\FOLDER.INI", ERROR_ACCESS_DENIED, "NT-obs: a folder"},
      {5, "Q:\\X.INI", ERROR_PATH_NOT_FOUND, "chosen: a drive the machine lacks"},
  };
  // Every case writes the same key and value. Only the target path decides the error.
  for (const Case& c : cases) {
    SetLastError(kUnchanged);
    EXPECT_FALSE(WritePrivateProfileStringA("A", "x", "2", c.file))
        << "case " << c.number << " (" << c.source << ")";
    EXPECT_EQ(GetLastError(), c.expected_error) << "case " << c.number << " (" << c.source << ")";
  }
  // None of the refused writes may have changed or replaced the read-only file.
  EXPECT_EQ(Read(kFile), "[A]\r\nx=1\r\n");
  // A refused write must not create the missing folder as a side effect.
  EXPECT_FALSE(Exists("C:\\NOFOLDER"));
  EXPECT_TRUE(Temporaries(kFile).empty());
}

// --- File names and the other forms -----------------------------------------------------------

TEST_F(ProfileTest, ABareFileNameIsInTheWindowsDirectory) {
  // Makes the host Program Files folder the current directory, so a bare name and a ".\" name
  // resolve to different folders.
  ASSERT_EQ(chdir(HostOf("C:\\Program Files").c_str()), 0);
  EXPECT_TRUE(WritePrivateProfileStringA("S", "K", "bare", "bare.ini"));
  EXPECT_EQ(Read("C:\\WINDOWS\\bare.ini"), "[S]\r\nK=bare\r\n") << "SDK: no path means the Windows directory";
  EXPECT_FALSE(Exists("C:\\Program Files\\bare.ini"));
  EXPECT_TRUE(WritePrivateProfileStringA("S", "K", "here", ".\\rel.ini"));
  // A path starting with ".\" resolves from the current directory, unlike the bare name before it.
  EXPECT_EQ(Read("C:\\Program Files\\rel.ini"), "[S]\r\nK=here\r\n") << "system: a relative path is relative";
  char buffer[16];
  // Reads the bare name spelled in upper case. The answer 4 ("bare") shows it found the same file
  // in the Windows directory.
  EXPECT_EQ(GetPrivateProfileStringA("S", "K", "", buffer, sizeof buffer, "BARE.INI"), 4u);
  EXPECT_STREQ(buffer, "bare") << "a bare name reads from the Windows directory, without regard to case";
  EXPECT_TRUE(WritePrivateProfileStringA("S", "K", "2", "C:\\WINDOWS\\\\Bare.INI"))
      << "system: a doubled backslash is accepted";
  EXPECT_EQ(Read("C:\\WINDOWS\\bare.ini"), "[S]\r\nK=2\r\n");
  // Moves the process out of the machine's folder, so later tests do not start with this one's
  // current directory.
  EXPECT_TRUE(chdir("/") == 0);
}

TEST_F(ProfileTest, WinIniFormsUseTheMachinesWinIni) {
  const std::string win_ini = "C:\\WINDOWS\\WIN.INI";
  SetLastError(kUnchanged);
  EXPECT_TRUE(WriteProfileStringA("devices", "Printer", "winspool,LPT1:"));
  EXPECT_TRUE(WriteProfileSectionA("Ports", "LPT1:=\0FILE:=\0"));
  EXPECT_TRUE(WriteProfileStringA("Num", "n", "17"));
  EXPECT_EQ(GetLastError(), kUnchanged);
  // Each write created its section at the end, in call order, with CRLF line ends; the list given
  // to WriteProfileSectionA was written entry by entry.
  EXPECT_EQ(Read(win_ini),
            "[devices]\r\nPrinter=winspool,LPT1:\r\n[Ports]\r\nLPT1:=\r\nFILE:=\r\n[Num]\r\nn=17\r\n");
  SentinelBuffer buffer;
  // "Printer\0\0" answers 8: seven characters plus the zero between names. The final zero is not
  // counted.
  EXPECT_EQ(GetProfileStringA("devices", nullptr, "", buffer.data(), 40), 8u) << "SDK: NULL key lists keys";
  EXPECT_EQ(buffer.Written(), "Printer\0\0"s);
  char value[32];
  // Section and key match without regard to case. "winspool,LPT1:" has 14 characters.
  EXPECT_EQ(GetProfileStringA("DEVICES", "printer", "", value, sizeof value), 14u);
  EXPECT_STREQ(value, "winspool,LPT1:");
  EXPECT_EQ(GetProfileIntA("num", "N", 0), 17u);
  // "devices\0Ports\0Num\0" counts 7+1+5+1+3+1 = 18.
  EXPECT_EQ(GetPrivateProfileSectionNamesA(value, sizeof value, nullptr), 18u)
      << "SDK: a NULL file is WIN.INI";
  // A NULL key deletes [Num], so the read that follows falls back to its default of 5.
  EXPECT_TRUE(WriteProfileStringA("Num", nullptr, nullptr));
  EXPECT_EQ(GetProfileIntA("Num", "n", 5), 5u);
  SetLastError(kUnchanged);
  // The flush form answers FALSE but must still leave the last error as set.
  EXPECT_FALSE(WriteProfileStringA(nullptr, nullptr, nullptr)) << "SDK: Windows 95 flush answers FALSE";
  EXPECT_EQ(GetLastError(), kUnchanged);
}

TEST_F(ProfileTest, WideFormFlushesAndNarrowsOtherCalls) {
  Put(kFile, "[A]\r\nx=1\r\n");
  SetLastError(kUnchanged);
  // With all three strings NULL the call only flushes, and it answers TRUE without touching the
  // last error.
  EXPECT_TRUE(WritePrivateProfileStringW(nullptr, nullptr, nullptr, u"C:\\WINDOWS\\TEST.INI"))
      << "system: the cache flush after an INI-file mapping change answers success";
  EXPECT_EQ(GetLastError(), kUnchanged);
  // The flush form with no file named succeeds too.
  EXPECT_TRUE(WritePrivateProfileStringW(nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(Read(kFile), "[A]\r\nx=1\r\n") << "the flush changes no file";
  // Writes names and a value outside ASCII. The expected bytes that follow pin how the wide
  // strings are narrowed for the file.
  EXPECT_TRUE(WritePrivateProfileStringW(u"A", u"K\u00e9y", u"\u20ac \u4e00", u"C:\\WINDOWS\\TEST.INI"));
  EXPECT_EQ(Read(kFile), "[A]\r\nx=1\r\nK\xe9y=\x80 ?\r\n") << "chosen: Windows-1252, '?' for the rest";
  // A NULL value deletes the key x, and the key written just before stays as it was.
  EXPECT_TRUE(WritePrivateProfileStringW(u"A", u"x", nullptr, u"C:\\WINDOWS\\TEST.INI"));
  EXPECT_EQ(Read(kFile), "[A]\r\nK\xe9y=\x80 ?\r\n");
}

TEST_F(ProfileTest, ValuesWrittenReadBackAsTheStoreNeedsThem) {
  // The settings store writes hex text with comments after it and reads its own keys back.
  EXPECT_TRUE(WritePrivateProfileStringA("Common", "PERSRAW", "01000000 ; one", kFile));
  // Only a ';' that starts a line makes a comment, so a section name with ';' inside it is an
  // ordinary name.
  EXPECT_TRUE(WritePrivateProfileStringA("DefMap;Common", "PERSRAW", "C:\\WINDOWS\\KSTJWC02.INI", kFile));
  char buffer[64];
  EXPECT_EQ(GetPrivateProfileStringA("Common", "PERSRAW", "", buffer, sizeof buffer, kFile), 14u);
  EXPECT_STREQ(buffer, "01000000 ; one");
  // The key is looked up in lower case. "C:\WINDOWS\KSTJWC02.INI" has 23 characters.
  EXPECT_EQ(GetPrivateProfileStringA("DefMap;Common", "persraw", "", buffer, sizeof buffer, kFile), 23u);
  EXPECT_STREQ(buffer, "C:\\WINDOWS\\KSTJWC02.INI");
}

// --- The writer's guarantees ------------------------------------------------------------------

// Starts the child helper program with args and waits for it; answers its wait status.
int RunChild(const std::vector<std::string>& args, pid_t* started = nullptr) {
  // The helper program is built next to the tests. The argv entries point into program and args,
  // which outlive the spawn.
  const std::string program = kst::test::ProgramFolder() + "/kstwin_child_profile_writer";
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  // posix_spawn answers an error number, not -1 with errno, so any non-zero answer is reported
  // here as -1.
  if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return -1;
  // With started given, the child runs on and its pid is handed back. The caller must then reap it
  // with WaitChild.
  if (started) {
    *started = pid;
    return 0;
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // The raw wait status, to be read with WIFEXITED, WEXITSTATUS, WIFSIGNALED or WTERMSIG.
  return status;
}

int WaitChild(pid_t pid) {
  // Blocks until that child ends and answers its raw wait status.
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

// Both children run at once, each writing kWrites keys into [Shared] under its own prefix. If a
// writer worked from a stale copy of the file, another's keys would go missing and the counts and
// values below would fail.
TEST_F(ProfileTest, TwoProcessesWritingOneFileLoseNothing) {
  constexpr int kWrites = 200;
  Put(kFile, "; shared by two writers\r\n[Other]\r\nkeep=1\r\n");
  pid_t first = 0;
  pid_t second = 0;
  // Both are started before either is waited on, so their writes overlap.
  ASSERT_EQ(RunChild({"write", kFile, "Shared", "A", std::to_string(kWrites)}, &first), 0);
  ASSERT_EQ(RunChild({"write", kFile, "Shared", "B", std::to_string(kWrites)}, &second), 0);
  const int first_status = WaitChild(first);
  const int second_status = WaitChild(second);
  ASSERT_TRUE(WIFEXITED(first_status) && WEXITSTATUS(first_status) == 0) << "first writer: " << first_status;
  ASSERT_TRUE(WIFEXITED(second_status) && WEXITSTATUS(second_status) == 0)
      << "second writer: " << second_status;

  // Room for the key list. 400 names of at most four characters each, plus their zeros, need about
  // 2000 bytes.
  std::vector<char> keys(16384);
  const DWORD length = GetPrivateProfileStringA("Shared", nullptr, "", keys.data(), keys.size(), kFile);
  std::set<std::string> found;
  // Walks the list of names one zero-terminated name at a time. It stops at the returned length or
  // at the empty name that ends the list.
  for (const char* key = keys.data(); key < keys.data() + length && *key; key += std::strlen(key) + 1) {
    EXPECT_TRUE(found.insert(key).second) << "key written twice: " << key;
  }
  // 2 × 200 = 400 distinct keys: none lost and none written twice.
  EXPECT_EQ(found.size(), 2u * kWrites);
  for (const char* prefix : {"A", "B"}) {
    for (int n = 0; n < kWrites; ++n) {
      const std::string key = prefix + std::to_string(n);
      char value[32];
      GetPrivateProfileStringA("Shared", key.c_str(), "lost", value, sizeof value, kFile);
      EXPECT_EQ(std::string(value), "value" + std::to_string(n)) << "key " << key;
    }
  }
  EXPECT_EQ(GetPrivateProfileIntA("Other", "keep", 0, kFile), 1u) << "the other section survived";
  // rfind with position 0 only matches at the start. So the comment and [Other] must still open
  // the file, with [Shared] appended after them.
  EXPECT_EQ(Read(kFile).rfind("; shared by two writers\r\n[Other]\r\nkeep=1\r\n[Shared]\r\n", 0), 0u)
      << "the comment and the first section kept their place";
}

// One file reached as C:\TWO.INI by one writer and through a host folder that is a symbolic link
// (a Z: path) by another: both names lead to one lock, so the writers take turns and lose nothing.
TEST_F(ProfileTest, TwoProcessesWritingOneFileUnderTwoNamesLoseNothing) {
  constexpr int kWrites = 100;
  const std::string link = machine_.Root() + "/linked_c";
  // The link points at the host folder of drive C, so TWO.INI is reached through two different
  // host paths.
  ASSERT_EQ(symlink((machine_.Root() + "/drive_c").c_str(), link.c_str()), 0);
  std::string through_link = "Z:" + link + "/TWO.INI";
  // Turns the host path's slashes into backslashes to form the Windows-style Z: name.
  for (char& c : through_link) c = c == '/' ? '\\' : c;
  const char* const names[] = {"C:\\TWO.INI", through_link.c_str()};
  pid_t writers[2] = {};
  for (int n = 0; n < 2; ++n) {
    ASSERT_EQ(RunChild({"write", names[n], "Two", n == 0 ? "A" : "B", std::to_string(kWrites)}, &writers[n]),
              0);
  }
  // Every child is reaped even if one failed, so no child outlives the test.
  for (const pid_t writer : writers) {
    const int status = WaitChild(writer);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a write answered FALSE: " << status;
  }
  // All keys of both writers must read back through either name, which shows both names reach one
  // file.
  for (const char* name : names) {
    for (const char* prefix : {"A", "B"}) {
      for (int n = 0; n < kWrites; ++n) {
        const std::string key = prefix + std::to_string(n);
        char value[32];
        GetPrivateProfileStringA("Two", key.c_str(), "lost", value, sizeof value, name);
        EXPECT_EQ(std::string(value), "value" + std::to_string(n)) << name << ": key " << key;
      }
    }
  }
  size_t lock_files = 0;
  // One lock file for the file, however it was named, shows the lock is keyed on the file itself
  // rather than on the name used.
  for (const auto& entry : std::filesystem::directory_iterator(machine_.Root() + "/run/profile-locks")) {
    lock_files += entry.path().extension() == ".lock" ? 1 : 0;
  }
  EXPECT_EQ(lock_files, 1u) << "one lock for both names of the file";
  EXPECT_TRUE(Temporaries("C:\\TWO.INI").empty());
}

// Reads reuse the file they parsed while it is unchanged; every kind of change, by this process,
// by another one or by a program outside the layer, is seen by the very next read. Each change
// keeps the file's size. The files are left alone first until a parse of them is kept.
enum class Change { WriteHere, WriteInChild, RewriteInPlace, ReplaceByRename, Delete };

// Five files, one per kind of change. Each is parsed once while settled, then changed with its
// size kept, then read again: the new value must show. Deleting must give the default "gone".
TEST_F(ProfileTest, ReadsSeeEveryChangeOfAFileTheyParsedBefore) {
  const struct {
    int number;
    const char* file;
    Change change;
    const char* expected;  // the value of [S] p0 after the change
  } cases[] = {
      {1, "C:\\WINDOWS\\HERE.INI", Change::WriteHere, "value0"},
      {2, "C:\\WINDOWS\\CHILD.INI", Change::WriteInChild, "value0"},
      {3, "C:\\WINDOWS\\INPLACE.INI", Change::RewriteInPlace, "value0"},
      {4, "C:\\WINDOWS\\RENAMED.INI", Change::ReplaceByRename, "value0"},
      {5, "C:\\WINDOWS\\DELETED.INI", Change::Delete, "gone"},
  };
  const std::string before = "[Big]\r\nk=1\r\n[S]\r\np0=value9\r\n";
  const std::string after = "[Big]\r\nk=1\r\n[S]\r\np0=value0\r\n";
  // All five files are written before the one wait, so a single sleep settles them all.
  for (const auto& c : cases) Put(c.file, before);
  // Three seconds is more than the two-second settling window, so the first parse of each file is
  // kept.
  sleep(3);  // past the time after a change within which a parse is not kept
  char value[32];
  for (const auto& c : cases) {
    // "value9" has 6 characters. This read stores the parse that the change below must invalidate.
    ASSERT_EQ(GetPrivateProfileStringA("S", "p0", "gone", value, sizeof value, c.file), 6u)
        << "case " << c.number;
    ASSERT_STREQ(value, "value9") << "case " << c.number;
  }
  for (const auto& c : cases) {
    const std::string host = HostOf(c.file);
    switch (c.change) {
      case Change::WriteHere:
        ASSERT_TRUE(WritePrivateProfileStringA("S", "p0", "value0", c.file));
        break;
      case Change::WriteInChild: {
        pid_t pid = 0;
        // The child is given prefix "p" and a count of 1. The value expected below, value0 under
        // key p0, pins what that write leaves.
        ASSERT_EQ(RunChild({"write", c.file, "S", "p", "1"}, &pid), 0);
        const int status = WaitChild(pid);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "writer: " << status;
        break;
      }
      case Change::RewriteInPlace: {
        // No O_TRUNC and a write of the same length: the bytes change but the size stays, and
        // "value9" and "value0" are the same length.
        const int fd = open(host.c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(pwrite(fd, after.data(), after.size(), 0), static_cast<ssize_t>(after.size()));
        close(fd);
        break;
      }
      case Change::ReplaceByRename:
        // A rename puts a new inode in place under the old name with the same size.
        kst::test::FreshMachine::WriteHostFile(host + ".new", after);
        ASSERT_EQ(rename((host + ".new").c_str(), host.c_str()), 0);
        break;
      case Change::Delete:
        Remove(c.file);
        break;
    }
    GetPrivateProfileStringA("S", "p0", "gone", value, sizeof value, c.file);
    EXPECT_STREQ(value, c.expected) << "case " << c.number;
  }

  // Changes in place within one timestamp tick of the read before them, and of the same size.
  const std::string host = HostOf(kFile);
  // Writes follow reads by far less than the settling window. Each text has the same length. Round
  // 10 repeats round 0's text, yet every round's read must show the value it just wrote.
  for (int round = 0; round < 20; ++round) {
    const std::string text = "[S]\r\np0=value" + std::to_string(round % 10) + "\r\n";
    // O_CREAT because this test has not created kFile before.
    const int fd = open(host.c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(pwrite(fd, text.data(), text.size(), 0), static_cast<ssize_t>(text.size()));
    close(fd);
    GetPrivateProfileStringA("S", "p0", "gone", value, sizeof value, kFile);
    EXPECT_EQ(std::string(value), "value" + std::to_string(round % 10)) << "round " << round;
  }
}

// A file system whose times stand still, and a clock the test sets: a rewrite in place that keeps
// the size then shows in nothing the parsed-file cache checks but the time since the last change.
constexpr timespec kFrozenTime{1000000, 0};
// The time CacheNow answers. Each case sets it before its reads.
timespec g_cache_now{};

// Sets both the modification and change times in the status it is given to kFrozenTime. With it,
// every file seems to have last changed at that moment, whatever was written.
void FreezeTimes(struct stat& status) {
  status.st_mtim = kFrozenTime;
  status.st_ctim = kFrozenTime;
}

// Answers g_cache_now, so the test chooses the time that the age of a parse is judged against.
timespec CacheNow() {
  return g_cache_now;
}

// Puts the frozen file system and the test's clock in place for a scope.
class FrozenFileClock {
public:
  // Installs the frozen hooks and keeps the clock that SetCacheClock answers. The destructor puts
  // that one back, so later tests run with the clock that was in place before.
  FrozenFileClock() : before_(kst::profile::SetCacheClock({FreezeTimes, CacheNow})) {}
  ~FrozenFileClock() { kst::profile::SetCacheClock(before_); }
  // Copies are deleted so the previous clock is restored exactly once.
  FrozenFileClock(const FrozenFileClock&) = delete;
  FrozenFileClock& operator=(const FrozenFileClock&) = delete;

private:
  kst::profile::CacheClock before_;
};

// A parse is kept only when the file had been left alone for two seconds when it was read: a
// program outside the layer may rewrite a file in place within one tick of the file system's
// clock (up to two seconds on some) and keep its size. Past that window the parse is kept, and
// such a rewrite is not seen: what the window is for.
TEST_F(ProfileTest, AParseIsKeptOnlyOnceTheFileHadSettledWhenItWasRead) {
  // read_at is measured against kFrozenTime. Up to 2 seconds after the change the parse is dropped
  // and the same-size rewrite shows. At 2.5 seconds or later the parse is kept and the rewrite
  // stays unseen.
  const struct {
    int number;
    timespec read_at;      // of both reads, against the file's frozen last change
    const char* expected;  // after the rewrite in place
  } cases[] = {
      {1, {kFrozenTime.tv_sec, 0}, "value1"},              // at the change: parsed again
      {2, {kFrozenTime.tv_sec + 1, 0}, "value1"},          // within the window
      {3, {kFrozenTime.tv_sec + 2, 0}, "value1"},          // at its end
      {4, {kFrozenTime.tv_sec + 2, 500000000}, "value0"},  // just past it: the parse is kept
      {5, {kFrozenTime.tv_sec + 3600, 0}, "value0"},
  };
  const FrozenFileClock frozen;
  for (const auto& c : cases) {
    // A new file for each case, so a parse kept by an earlier case cannot answer for this one.
    const std::string file = "C:\\WINDOWS\\SETTLE" + std::to_string(c.number) + ".INI";
    Put(file, "[S]\r\np0=value0\r\n");
    // Both reads of the case happen at this same time, because g_cache_now does not move between
    // them.
    g_cache_now = c.read_at;
    char value[32];
    GetPrivateProfileStringA("S", "p0", "gone", value, sizeof value, file.c_str());
    EXPECT_STREQ(value, "value0") << "case " << c.number;
    const std::string after = "[S]\r\np0=value1\r\n";
    // The same-size rewrite: the frozen times hide it, so only the settling rule decides whether
    // it is seen.
    const int fd = open(HostOf(file).c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(pwrite(fd, after.data(), after.size(), 0), static_cast<ssize_t>(after.size()));
    close(fd);
    GetPrivateProfileStringA("S", "p0", "gone", value, sizeof value, file.c_str());
    EXPECT_STREQ(value, c.expected) << "case " << c.number;
  }
  // A write through the layer is seen at once, settled or not: it counts itself.
  const std::string file = "C:\\WINDOWS\\SETTLE5.INI";
  // A write through the layer updates what the next read sees even though the file's times stay
  // frozen.
  ASSERT_TRUE(WritePrivateProfileStringA("S", "p0", "value2", file.c_str()));
  char value[32];
  GetPrivateProfileStringA("S", "p0", "gone", value, sizeof value, file.c_str());
  EXPECT_STREQ(value, "value2");
}

// A reader takes no lock: it never waits for a writer, and, however many read, never keeps a
// writer waiting (a shared lock would: new readers get it while a writer waits for it). Here the
// test holds the file's lock as a writer does, and a read in another thread must end meanwhile.
TEST_F(ProfileTest, ReadsNeitherWaitForNorHoldTheWritersLock) {
  Put(kFile, "[S]\r\nkey=old\r\n");
  // Takes the same lock file a writer of kFile would use, as computed by the layer itself.
  const std::string lock_file = kst::profile::ProfileLockFile(kst::profile::LocateProfile(kFile).host);
  // Held in an optional so it can be released before the join. A read that waited for the lock
  // could then end instead of blocking join forever.
  std::optional<kst::host::FileLock> writer;
  writer.emplace(lock_file, kst::host::LockMode::Exclusive);
  ASSERT_TRUE(writer->held());
  std::atomic<bool> read_done{false};
  std::string value;
  std::thread reader([&] {
    char buffer[32];
    GetPrivateProfileStringA("S", "key", "", buffer, sizeof buffer, kFile);
    value = buffer;
    read_done = true;
  });
  // Generous for emulation; a read that waits for the lock would wait until it is given up.
  for (int poll = 0; poll < 30000 && !read_done; ++poll) usleep(1000);
  // Captured before the lock is released, because a read that was waiting would finish right after
  // the release.
  const bool read_while_locked = read_done;
  writer.reset();
  reader.join();
  EXPECT_TRUE(read_while_locked) << "the read waited for the writer's lock";
  // The read still sees the file's current value while the writer's lock is held.
  EXPECT_EQ(value, "old");
}

TEST_F(ProfileTest, AWriterKilledMidWriteLeavesTheOldFileWhole) {
  std::string old_bytes = "[S]\r\n";
  // Twenty keys, so the old file has enough content for a partly written new file to differ from
  // it.
  for (int n = 0; n < 20; ++n) {
    old_bytes += "key" + std::to_string(n) + "=old value " + std::to_string(n) + "\r\n";
  }
  Put(kFile, old_bytes);

  // The host's file size limit kills the child (SIGXFSZ) while it writes the new file.
  const int status = RunChild({"crash", kFile, "S", "big", "65536", "4096"});
  // The child must have died from SIGXFSZ, not exited normally, or the rest of the test would not
  // check a crash.
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << "child status " << status;
  EXPECT_EQ(Read(kFile), old_bytes) << "the old file is whole";
  // Exactly one temporary is left: the dead child's partly written new file.
  EXPECT_EQ(Temporaries(kFile).size(), 1u) << "the crash happened while the new file was written";

  char buffer[32];
  // Reads ignore the temporary and read the old file. "old value 7" has 11 characters.
  EXPECT_EQ(GetPrivateProfileStringA("S", "key7", "", buffer, sizeof buffer, kFile), 11u);
  EXPECT_STREQ(buffer, "old value 7");
  // The next writer is not stopped by the dead one's lock and overwrites its stale file.
  EXPECT_TRUE(WritePrivateProfileStringA("S", "key7", "new", kFile));
  EXPECT_TRUE(Temporaries(kFile).empty());
  EXPECT_EQ(GetPrivateProfileStringA("S", "key7", "", buffer, sizeof buffer, kFile), 3u);
  // The key the killed child was writing never reached the file, so the default 5 comes back.
  EXPECT_EQ(GetPrivateProfileIntA("S", "big", 5, kFile), 5u) << "the killed write left nothing";
}

TEST_F(ProfileTest, AFailedWriteReportsTheErrorAndLeavesNoTrace) {
  const std::string old_bytes = "[S]\r\nkey=old\r\n";
  Put(kFile, old_bytes);
  // The same limit with SIGXFSZ ignored: the write fails as on a full disk.
  const int status = RunChild({"fail", kFile, "S", "big", "65536", "4096"});
  // Ignoring SIGXFSZ must turn the size limit into an ordinary failed write: the child exits
  // rather than dying.
  ASSERT_TRUE(WIFEXITED(status)) << "child status " << status;
  // As the message says, exit status 0 means the child saw FALSE with ERROR_DISK_FULL.
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the write must answer FALSE with ERROR_DISK_FULL";
  EXPECT_EQ(Read(kFile), old_bytes);
  // The failed write removed its own temporary, and the old bytes stay as they were.
  EXPECT_TRUE(Temporaries(kFile).empty()) << "the failed new file is removed";
}

// The temporary files a writer finds beside its file: those of writers that ended go, that of a
// writer that still runs (this process) stays, and none of them is read.
TEST_F(ProfileTest, AStaleTemporaryFileDoesNotDisturbReadsOrWrites) {
  Put(kFile, "[S]\r\nkey=old\r\n");
  const std::string host = HostOf(kFile);
  // Four decoy temporaries: one with no number, one whose number is beyond any process, one marked
  // with this process's pid, and one that belongs to another file's name.
  const std::string ended_without_number = host + ".kstwin-new";
  const std::string ended = host + ".2147483000-1.kstwin-new";  // beyond any process number
  const std::string running = host + "." + std::to_string(getpid()) + "-99999.kstwin-new";
  // The name starts with TEST.INI's host path, but its ".OLD" part makes it a temporary of
  // TEST.INI.OLD, so it must not count as TEST.INI's.
  const std::string other_file = HostOf("C:\\WINDOWS\\TEST.INI.OLD") + ".2147483000-2.kstwin-new";
  for (const std::string* temporary : {&ended_without_number, &ended, &running, &other_file}) {
    kst::test::FreshMachine::WriteHostFile(*temporary, "[S]\r\nkey=garbage from a crash\r\n[Half");
  }
  char buffer[32];
  // The garbage in the temporaries is not read: the answer is the old file's 3-character value.
  EXPECT_EQ(GetPrivateProfileStringA("S", "key", "", buffer, sizeof buffer, kFile), 3u);
  EXPECT_STREQ(buffer, "old");
  EXPECT_TRUE(WritePrivateProfileStringA("S", "other", "1", kFile));
  EXPECT_EQ(Read(kFile), "[S]\r\nkey=old\r\nother=1\r\n");
  // The write removed the temporaries of ended writers and kept the one marked with a process that
  // still runs.
  EXPECT_EQ(Temporaries(kFile), std::vector<std::string>{running}) << "only the running writer's is left";
  EXPECT_TRUE(std::filesystem::exists(other_file)) << "another file's temporary is not this file's";
}

// A child helper whose stdin and stdout are pipes of the test.
class PipedChild {
public:
  // Spawns the helper with stdin and stdout on two pipes. If pipe2 fails, pid_ stays 0, so
  // started() answers false.
  explicit PipedChild(const std::vector<std::string>& args) {
    int to_child[2];
    int from_child[2];
    // Close-on-exec, so no other child holds this one's stdin open past Finish().
    if (pipe2(to_child, O_CLOEXEC) != 0 || pipe2(from_child, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // dup2 onto fds 0 and 1 gives the child copies without close-on-exec, so only these two
    // descriptors survive exec in the child.
    posix_spawn_file_actions_adddup2(&actions, to_child[0], 0);
    posix_spawn_file_actions_adddup2(&actions, from_child[1], 1);
    const std::string program = kst::test::ProgramFolder() + "/kstwin_child_profile_writer";
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid_ = 0;
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes the child's pipe ends, so reads on output_ reach end of file once the
    // child exits, and the child sees end of input when input_ is closed.
    close(to_child[0]);
    close(from_child[1]);
    input_ = fdopen(to_child[1], "w");
    output_ = fdopen(from_child[0], "r");
  }
  ~PipedChild() {
    if (input_) fclose(input_);
    if (output_) fclose(output_);
    if (pid_ > 0) WaitChild(pid_);
  }
  PipedChild(const PipedChild&) = delete;
  PipedChild& operator=(const PipedChild&) = delete;

  // True only if the spawn succeeded and both streams were opened.
  bool started() const { return pid_ > 0 && input_ && output_; }
  void Send(const std::string& line) {
    std::fputs((line + "\n").c_str(), input_);
    // Flushed at once so the child receives the line now rather than when the buffer fills.
    std::fflush(input_);
  }
  // The child's next answer line, without its line end ("" when it ended).
  std::string Answer() {
    char line[256];
    // At end of file fgets answers NULL, so Answer gives "" once the child has stopped writing.
    if (!std::fgets(line, sizeof line, output_)) return "";
    // Cuts at the first newline. A line without one stays as read.
    line[std::strcspn(line, "\n")] = '\0';
    return line;
  }
  // Closes the child's stdin and answers its wait status.
  int Finish() {
    // Closing the child's stdin lets it see end of input and exit, so the wait below returns.
    fclose(input_);
    input_ = nullptr;
    const int status = WaitChild(pid_);
    // Clearing pid_ and input_ keeps the destructor from waiting on or closing them a second time.
    pid_ = 0;
    return status;
  }

private:
  pid_t pid_ = 0;
  FILE* input_ = nullptr;
  FILE* output_ = nullptr;
};

// The names of a host folder's entries that equal name without regard to case.
std::vector<std::string> SpellingsIn(const std::string& host_folder, const std::string& name) {
  // Lists every spelling on the host, so two files that differ only in case would both be counted.
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::directory_iterator(host_folder)) {
    const std::string entry_name = entry.path().filename().string();
    if (kst::EqualNoCase(entry_name, name)) found.push_back(entry_name);
  }
  return found;
}

// Each trial sends both children the same new name, one in lower case and one in upper case. Both
// must answer "ok", and the folder must then hold exactly one file with both writers' keys.
TEST_F(ProfileTest, TwoProcessesCreatingOneFileUnderTwoSpellingsMakeOneFile) {
  // Each trial starts both writers on a new file at once, one spelling it in lower case and the
  // other in upper case; both create it if either finds it missing after the other made it.
  constexpr int kTrials = 16;
  constexpr int kWrites = 3;
  // Each child reads one path per line, writes its kWrites keys into [Race] under its own prefix,
  // and answers "ok".
  PipedChild lower({"files", "Race", "a", std::to_string(kWrites)});
  PipedChild upper({"files", "Race", "B", std::to_string(kWrites)});
  ASSERT_TRUE(lower.started() && upper.started());
  const std::string folder = HostOf("C:\\WINDOWS");
  for (int trial = 1; trial <= kTrials; ++trial) {
    const std::string name = "race" + std::to_string(trial) + ".ini";
    std::string upper_name = name;
    // Upper-cases byte by byte through unsigned char, so toupper is never given a negative value.
    for (char& c : upper_name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    lower.Send("C:\\WINDOWS\\" + name);
    upper.Send("C:\\WINDOWS\\" + upper_name);
    // Waiting for both answers keeps trials apart: the next pair of names is sent only after both
    // writers finished this one.
    ASSERT_EQ(lower.Answer(), "ok") << "trial " << trial;
    ASSERT_EQ(upper.Answer(), "ok") << "trial " << trial;

    const std::vector<std::string> spellings = SpellingsIn(folder, name);
    // Two entries here would mean each spelling created its own file.
    EXPECT_EQ(spellings.size(), 1u) << "trial " << trial << ": one file, not one per spelling";
    const std::string file = "C:\\WINDOWS\\" + name;
    for (const char* prefix : {"a", "B"}) {
      for (int n = 0; n < kWrites; ++n) {
        const std::string key = prefix + std::to_string(n);
        char value[32];
        GetPrivateProfileStringA("Race", key.c_str(), "lost", value, sizeof value, file.c_str());
        EXPECT_EQ(std::string(value), "value" + std::to_string(n)) << "trial " << trial << ", key " << key;
      }
    }
    // Stops at the first failing trial, so a systematic failure reports once rather than sixteen
    // times.
    if (HasFailure()) break;
  }
  // A status of 0 means the child exited normally with code 0 after its stdin was closed.
  EXPECT_EQ(lower.Finish(), 0);
  EXPECT_EQ(upper.Finish(), 0);
  // Both spellings of each file shared one lock, kept in the machine's run folder.
  size_t lock_files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(machine_.Root() + "/run/profile-locks")) {
    lock_files += entry.path().extension() == ".lock" ? 1 : 0;
  }
  // One lock per trial: 16 files, each shared by both spellings.
  EXPECT_EQ(lock_files, static_cast<size_t>(kTrials)) << "one lock file for each file, whatever its spelling";
  // Locks live under the machine's run folder, never beside the INI files.
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    EXPECT_FALSE(entry.path().extension() == ".lock") << entry.path() << ": a lock file beside the INI files";
  }
}

TEST_F(ProfileTest, AWriterKilledByKill9LeavesItsTemporaryFileAndTheNextWriteRemovesIt) {
  constexpr const char* kKillFile = "C:\\WINDOWS\\KILL.INI";
  // One MiB, so most of the child's write time goes into filling the temporary, which makes a kill
  // in that span likely.
  constexpr size_t kValueSize = 1 << 20;  // long enough that the new file is mostly being written
  Put(kKillFile, "[Other]\r\nkeep=1\r\n");
  bool killed_mid_write = false;
  // Up to 20 tries, because a kill can miss: the child may not have made its temporary yet, or may
  // already have renamed it into place.
  for (int attempt = 0; attempt < 20 && !killed_mid_write; ++attempt) {
    pid_t pid = 0;
    ASSERT_EQ(RunChild({"rewrite", kKillFile, "S", std::to_string(kValueSize)}, &pid), 0);
    // Generous: the emulated child needs a while for its first write.
    for (int poll = 0; poll < 60000 && Temporaries(kKillFile).empty(); ++poll) usleep(1000);
    kill(pid, SIGKILL);
    const int status = WaitChild(pid);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "child status " << status;
    // A temporary still present after the kill means the child died between creating it and
    // renaming it into place.
    killed_mid_write = !Temporaries(kKillFile).empty();
  }
  ASSERT_TRUE(killed_mid_write) << "no kill hit the writer between its temporary file and the rename";

  // The file is one whole version: the other section and, if a write got through, the whole value.
  EXPECT_EQ(GetPrivateProfileIntA("Other", "keep", 0, kKillFile), 1u);
  // Two bytes more than the value, so a whole value fits with its terminator and the answer is not
  // cut.
  std::vector<char> value(kValueSize + 2);
  const DWORD length = GetPrivateProfileStringA("S", "long", "", value.data(), value.size(), kKillFile);
  // 0 means no rewrite got through. kValueSize means one did, whole. Any other length would be a
  // partly written value.
  EXPECT_TRUE(length == 0 || length == kValueSize) << "a value of " << length << " characters";

  SetLastError(kUnchanged);
  // The next write succeeds and leaves the last error alone, despite the dead child's temporary.
  EXPECT_TRUE(WritePrivateProfileStringA("S", "after", "1", kKillFile));
  EXPECT_EQ(GetLastError(), kUnchanged);
  EXPECT_TRUE(Temporaries(kKillFile).empty())
      << "the stale temporary of KILL.INI is gone after the next write";
  EXPECT_EQ(GetPrivateProfileIntA("S", "after", 0, kKillFile), 1u);
  EXPECT_EQ(GetPrivateProfileIntA("Other", "keep", 0, kKillFile), 1u);
}

}  // namespace
