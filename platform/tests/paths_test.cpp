// Path translation between Windows paths and the machine's host folders.
#include <gtest/gtest.h>
#include <unistd.h>

#include "machine/paths.h"
#include "test_machine.h"

namespace {

using kst::PathError;

// Each test of this fixture gets a fresh machine; C builds a host path under its drive_c, so
// C("/WINDOWS") is the root followed by /drive_c/WINDOWS and C("") is drive_c itself.
class PathsTest : public ::testing::Test {
protected:
  kst::test::FreshMachine machine_;
  std::string C(const std::string& rest) const { return machine_.Root() + "/drive_c" + rest; }
};

TEST_F(PathsTest, WindowsPathsToHostPaths) {
  // The relative cases below resolve against this directory, so the test stops if it cannot be
  // entered.
  ASSERT_EQ(chdir((machine_.Root() + "/drive_c/WINDOWS").c_str()), 0);
  struct Case {
    int number;
    const char* windows;
    std::string host;  // empty when an error is expected
    PathError error;
    // A short reason for the case, printed with its number when it fails.
    const char* source;
  };
  // Existing folders take the case they have on the host, as WINDOWS, SYSTEM and Program Files
  // show, while a name that does not exist keeps the case it was given.
  const Case cases[] = {
      {1, "C:\\WINDOWS\\WIN.INI", C("/WINDOWS/WIN.INI"), PathError::None,
       "drive C: is the machine's drive_c"},
      {2, "c:\\windows\\win.ini", C("/WINDOWS/WIN.INI"), PathError::None,
       "names match without regard to case"},
      {3, "C:/Windows/System/New.Txt", C("/WINDOWS/SYSTEM/New.Txt"), PathError::None,
       "either slash separates; a new name keeps its case"},
      {4, "C:\\WINDOWS\\..\\program files\\x", C("/Program Files/x"), PathError::None, "'..' is resolved"},
      {5, "C:\\WINDOWS\\.\\\\WIN.INI", C("/WINDOWS/WIN.INI"), PathError::None, "'.' and doubled separators"},
      {6, "C:\\WINDOWS\\WIN.INI. ", C("/WINDOWS/WIN.INI"), PathError::None,
       "Windows drops trailing dots and blanks of a name"},
      {7, "system\\color", C("/WINDOWS/SYSTEM/COLOR"), PathError::None, "relative to the current directory"},
      {8, "\\Program Files", C("/Program Files"), PathError::None, "rooted on the current drive"},
      {9, "C:inf", C("/WINDOWS/INF"), PathError::None, "drive-relative on the current drive"},
      {10, "Z:\\tmp", "/tmp", PathError::None, "Z: is the host's root"},
      {11, "Z:\\", "/", PathError::None, "the host's root itself"},
      {12, "D:\\x", "", PathError::NoDrive, "a drive the machine does not have"},
      {13, "C:\\a<b", "", PathError::BadName, "characters Windows refuses in names"},
      {14, "C:\\a|b\\c", "", PathError::BadName, "characters Windows refuses in names"},
      {15, "\\\\server\\share\\x", "", PathError::BadName, "UNC names are not files of the machine"},
      {16, "", "", PathError::BadName, "an empty name"},
      {17, "C:\\NEW\\deeper\\File", C("/NEW/deeper/File"), PathError::None,
       "missing folders keep their case"},
  };
  for (const Case& c : cases) {
    const kst::HostPath got = kst::ToHostPath(c.windows);
    EXPECT_EQ(got.error, c.error) << "case " << c.number << " (" << c.source << "): " << c.windows;
    // The host path is compared only when no error is expected, since the error cases have no host
    // path to check.
    if (c.error == PathError::None) {
      EXPECT_EQ(got.host, c.host) << "case " << c.number << " (" << c.source << ")";
    }
  }
}

// Paths inside drive_c become C: paths and any other host path becomes a Z: path, with .. resolved
// and slashes turned into backslashes.
TEST_F(PathsTest, HostPathsToWindowsPaths) {
  struct Case {
    int number;
    std::string host;
    const char* windows;
  };
  const Case cases[] = {
      {1, C("/WINDOWS"), "C:\\WINDOWS"},
      {2, C(""), "C:\\"},
      {3, C("/Program Files/a/../b"), "C:\\Program Files\\b"},
      {4, "/tmp/x", "Z:\\tmp\\x"},
      {5, "/", "Z:\\"},
      {6, machine_.Root() + "/drive_cx/y", "Z:\\"},  // a sibling folder is not drive C:
  };
  for (const Case& c : cases) {
    std::string expected = c.windows;
    // For case 6 the expected text depends on the machine's root, so it is built here: Z: followed
    // by the whole host path with each slash turned into a backslash.
    if (c.number == 6) {
      expected = "Z:" + machine_.Root() + "/drive_cx/y";
      for (char& ch : expected) {
        if (ch == '/') ch = '\\';
      }
    }
    EXPECT_EQ(kst::ToWindowsPath(c.host), expected) << "case " << c.number;
  }
}

// The full path has an upper-case drive letter, no . or .. and no trailing separator, and names
// keep the case they were given, so System stays System; .. at the root stays at C:\.
TEST_F(PathsTest, FullPathsAreCanonicalAndKeepCase) {
  ASSERT_EQ(chdir((machine_.Root() + "/drive_c/WINDOWS").c_str()), 0);
  EXPECT_EQ(kst::FullWindowsPath("C:\\A\\..\\B"), "C:\\B");
  EXPECT_EQ(kst::FullWindowsPath("c:/x/./Y/"), "C:\\x\\Y");
  EXPECT_EQ(kst::FullWindowsPath("System"), "C:\\WINDOWS\\System");
  EXPECT_EQ(kst::FullWindowsPath("C:\\.."), "C:\\");
}

// A translation that fails stops the test before its empty host path would be turned back.
TEST(PathsRoundTrip, TranslationBothWaysGivesTheSameFile) {
  kst::test::FreshMachine machine;
  for (const char* windows : {"C:\\WINDOWS\\SYSTEM", "C:\\Program Files", "Z:\\usr\\lib"}) {
    const kst::HostPath host = kst::ToHostPath(windows);
    ASSERT_TRUE(host) << windows;
    EXPECT_EQ(kst::ToWindowsPath(host.host), windows);
  }
}

// Names are one name without regard to case by the Windows-1252 case mapping (CharUpperA), the
// rule of file names, registry names and INI sections and keys alike.
TEST(NamesTest, EqualWithoutCaseByTheCodePage) {
  struct Case {
    int number;
    const char* a;
    const char* b;
    bool equal;
    const char* folded;  // FoldName(a)
    const char* source;
  };
  const Case cases[] = {
      {1, "Win.Ini", "WIN.INI", true, "WIN.INI", "ASCII letters"},
      {2, "\xE9t\xE9", "\xC9T\xC9", true, "\xC9T\xC9", "e acute: CharUpperA of 0xE9 is 0xC9"},
      {3, "\xE4\xF6\xFC", "\xC4\xD6\xDC", true, "\xC4\xD6\xDC", "umlauts"},
      {4, "\xFF", "\x9F", true, "\x9F", "y diaeresis 0xFF and its capital 0x9F"},
      {5, "\x9A", "\x8A", true, "\x8A", "s caron 0x9A and 0x8A"},
      {6, "\x9C", "\x8C", true, "\x8C", "oe 0x9C and 0x8C"},
      {7, "\x9E", "\x8E", true, "\x8E", "z caron 0x9E and 0x8E"},
      {8, "Stra\xDF\x65", "STRASSE", false, "STRA\xDF\x45", "sharp s has no capital and is not SS"},
      {9, "\xDF", "S", false, "\xDF", "sharp s is no s"},
      {10, "\xD7", "\xF7", false, "\xD7", "multiplication and division signs have no case"},
      {11, "\xB5", "\xCC", false, "\xB5", "micro sign has no capital"},
      {12, "\xE9", "e", false, "\xC9", "an accent counts"},
      {13, "ab", "abc", false, "AB", "lengths differ"},
      {14, "", "", true, "", "empty names"},
      {15, "a_b", "A_B", true, "A_B", "symbols match themselves"},
      {16, "\xF7", "\xD7", false, "\xF7", "division sign stays"},
  };
  // Each pair is checked in both orders, and the folded forms must be equal exactly when
  // EqualNoCase says so, which keeps FoldName and EqualNoCase in step.
  for (const Case& c : cases) {
    EXPECT_EQ(kst::EqualNoCase(c.a, c.b), c.equal) << "case " << c.number << " (" << c.source << ")";
    EXPECT_EQ(kst::EqualNoCase(c.b, c.a), c.equal) << "case " << c.number << ": symmetric";
    EXPECT_EQ(kst::FoldName(c.a), c.folded) << "case " << c.number << " (" << c.source << ")";
    EXPECT_EQ(kst::FoldName(c.a) == kst::FoldName(c.b), c.equal) << "case " << c.number << ": folded forms";
  }
}

TEST_F(PathsTest, AccentedNamesAreFoundWithoutRegardToCase) {
  const std::string folder = C("/WINDOWS");
  // Only the lower-case accented name exists on the host, so the first two cases must find it by
  // case mapping alone.
  kst::test::FreshMachine::WriteHostFile(folder + "/\xE9t\xE9.txt", "x");
  struct Case {
    int number;
    const char* windows;
    std::string host;
  };
  const Case cases[] = {
      {1, "C:\\WINDOWS\\\xC9T\xC9.TXT", folder + "/\xE9t\xE9.txt"},
      {2, "C:\\windows\\\xE9T\xC9.txt", folder + "/\xE9t\xE9.txt"},
      {3, "C:\\WINDOWS\\ETE.TXT", folder + "/ETE.TXT"},  // no accent: another name
  };
  for (const Case& c : cases) {
    const kst::HostPath got = kst::ToHostPath(c.windows);
    ASSERT_TRUE(got) << "case " << c.number;
    EXPECT_EQ(got.host, c.host) << "case " << c.number;
  }
}

}  // namespace
