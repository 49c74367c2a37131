// The registry's storage: what a fresh machine has, the hive file's form, damaged and missing
// hives, export and import, and processes writing at the same time.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "host/atomic_file.h"
#include "kstwin/registry.h"
#include "registry/registry_hive.h"
#include "test_machine.h"

// The process environment, passed to posix_spawn so each child runs with the same environment as
// this test process.
extern char** environ;

namespace {

// Appended to the fresh-machine failure messages so a failing row shows which requirement it
// checks.
constexpr const char* kFresh98 =
    "what a fresh Windows 98 machine has that the set reads (required by the system)";

// A string value, or "error N", or "absent" when the key is missing.
std::string ReadString(HKEY root, const std::string& path, const char* name) {
  HKEY key = nullptr;
  const LONG opened = RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &key);
  // A missing key gives "absent" and not a code, so tables can tell a missing key from a missing
  // value in an existing key, which comes back as "error 2" (ERROR_FILE_NOT_FOUND from the query).
  if (opened == ERROR_FILE_NOT_FOUND) return "absent";
  if (opened != ERROR_SUCCESS) return "error " + std::to_string(opened);
  // Data longer than 512 bytes makes the query fail, and that failure's code is returned as "error
  // N" text.
  char text[512];
  DWORD size = sizeof text;
  DWORD type = 0;
  const LONG read = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(text), &size);
  RegCloseKey(key);
  if (read != ERROR_SUCCESS) return "error " + std::to_string(read);
  // Only a REG_SZ whose stored bytes end in the NUL passes; for example "2" set with sizeof two
  // stores 2 bytes, and text[1] is the NUL. Data stored as hex(1) without a terminator gets this
  // fixed message.
  if (type != REG_SZ || size == 0 || text[size - 1] != '\0') return "not a terminated REG_SZ";
  // size - 1 drops the terminating NUL, so "2" stored as 2 bytes reads back as the one-character
  // string.
  return std::string(text, size - 1);
}

// Reduces an open to its status code and closes any handle it got, so tables can compare codes
// without leaving keys open.
LONG OpenResult(HKEY root, const std::string& path) {
  HKEY key = nullptr;
  const LONG result = RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &key);
  if (result == ERROR_SUCCESS) RegCloseKey(key);
  return result;
}

// The hive is the single file registry.reg under the machine root; tests read and overwrite it
// directly with host file calls.
std::string HivePath(const kst::test::FreshMachine& machine) {
  return machine.Root() + "/registry.reg";
}

// "\\k\\k..." with depth components.
std::string DeepPath(size_t depth) {
  // DeepPath(3) gives three "\k" components, so appending it to a root names a key three levels
  // below that root; case 11 of the damaged-hive test uses 513.
  std::string path;
  for (size_t i = 0; i < depth; ++i) path += "\\k";
  return path;
}

// The hive text without the identity lines of its keys.
std::string WithoutIdentities(const std::string& hive) {
  // Each key gets a different identity comment, which would make exact text matches brittle. Every
  // line is kept except those starting "; id ", and each kept line gets a "\n", even a last line
  // that had none.
  std::istringstream in(hive);
  std::string line, result;
  while (std::getline(in, line)) {
    if (line.rfind("; id ", 0) != 0) result += line + "\n";
  }
  return result;
}

// ExportRegistry returns an error text, empty on success. EXPECT reports a failure but lets the
// test go on with whatever text was written.
std::string Export(const kst::test::FreshMachine& machine) {
  std::ostringstream out;
  EXPECT_EQ(kst::ExportRegistry(machine.Root(), out), "");
  return out.str();
}

// Returns ImportRegistry's message unchanged; callers treat "" as success and search other text
// for the reason.
std::string Import(const kst::test::FreshMachine& machine, const std::string& text) {
  std::istringstream in(text);
  return kst::ImportRegistry(machine.Root(), in);
}

// --- The fresh machine -------------------------------------------------------------------------

TEST(RegistryFreshMachine, HasTheKeysAndValuesTheSetReads) {
  kst::test::FreshMachine machine;
  const std::string current = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion";
  // Each row carries a number so a failed EXPECT names its row; expected is compared exactly with
  // ReadString's result, which has the NUL already dropped.
  struct ValueCase {
    int number;
    HKEY root;
    std::string path;
    const char* name;
    const char* expected;
  };
  // The next test sets language 0x0409 and expects "00000409", so Locale is the configured
  // language written as eight hex digits. Row 4 checks that the same value is under
  // HKEY_USERS\.DEFAULT.
  const ValueCase values[] = {
      {1, HKEY_LOCAL_MACHINE, current, "ProgramFilesDir", "C:\\Program Files"},
      {2, HKEY_LOCAL_MACHINE, current, "CommonFilesDir", "C:\\Program Files\\Common Files"},
      {3, HKEY_CURRENT_USER, "Control Panel\\International", "Locale", "00000407"},
      {4, HKEY_USERS, ".DEFAULT\\Control Panel\\International", "Locale", "00000407"},
      {5, HKEY_CURRENT_USER, current + "\\Explorer\\Shell Folders", "Desktop", "C:\\WINDOWS\\Desktop"},
      {6, HKEY_CURRENT_USER, current + "\\Explorer\\Shell Folders", "Programs",
       "C:\\WINDOWS\\Start Menu\\Programs"},
  };
  for (const ValueCase& c : values) {
    EXPECT_EQ(ReadString(c.root, c.path, c.name), c.expected)
        << "case " << c.number << " (" << kFresh98 << ")";
  }
  struct KeyCase {
    int number;
    HKEY root;
    std::string path;
    LONG expected;
  };
  const std::string print = "System\\CurrentControlSet\\control\\Print";
  // Rows 13 to 15 expect ERROR_FILE_NOT_FOUND, so a fresh machine has no keys for these web file
  // types and the scheme. Any other failure code also fails the row.
  const KeyCase keys[] = {
      {1, HKEY_LOCAL_MACHINE, current + "\\Run", ERROR_SUCCESS},
      {2, HKEY_LOCAL_MACHINE, current + "\\RunServices", ERROR_SUCCESS},
      {3, HKEY_LOCAL_MACHINE, current + "\\Uninstall", ERROR_SUCCESS},
      {4, HKEY_LOCAL_MACHINE, current + "\\App Paths", ERROR_SUCCESS},
      {5, HKEY_LOCAL_MACHINE, current + "\\Internet Settings", ERROR_SUCCESS},
      {6, HKEY_LOCAL_MACHINE, print + "\\Monitors\\Local Port", ERROR_SUCCESS},
      {7, HKEY_LOCAL_MACHINE, print + "\\Printers", ERROR_SUCCESS},
      {8, HKEY_LOCAL_MACHINE, print + "\\Environments\\Windows 4.0\\Drivers", ERROR_SUCCESS},
      {9, HKEY_LOCAL_MACHINE, print + "\\Environments\\Windows 4.0\\Print Processors", ERROR_SUCCESS},
      {10, HKEY_LOCAL_MACHINE, "System\\CurrentControlSet\\Services\\Class", ERROR_SUCCESS},
      {11, HKEY_LOCAL_MACHINE, "Enum", ERROR_SUCCESS},
      {12, HKEY_LOCAL_MACHINE, "Config\\0001", ERROR_SUCCESS},
      {13, HKEY_CLASSES_ROOT, ".htm", ERROR_FILE_NOT_FOUND},
      {14, HKEY_CLASSES_ROOT, ".html", ERROR_FILE_NOT_FOUND},
      {15, HKEY_CLASSES_ROOT, "http", ERROR_FILE_NOT_FOUND},
  };
  // OpenResult closes each handle it opens, so the loop leaves no keys open.
  for (const KeyCase& c : keys) {
    EXPECT_EQ(OpenResult(c.root, c.path), c.expected)
        << "key case " << c.number << " " << c.path << " (" << kFresh98 << "; no browser installed yet)";
  }
}

TEST(RegistryFreshMachine, FollowsTheMachineConfiguration) {
  // Each field overrides the default machine, and the reads below check that the created values
  // follow it: 0x0409 becomes "00000409" and the windows directory becomes the root of the Desktop
  // folder.
  kst::MachineConfig config;
  config.language = 0x0409;
  config.version = kst::SystemVersion::WindowsNT4;
  config.windows_directory = "C:\\WINNT";
  kst::test::FreshMachine machine(config);
  EXPECT_EQ(ReadString(HKEY_CURRENT_USER, "Control Panel\\International", "Locale"), "00000409");
  EXPECT_EQ(ReadString(HKEY_CURRENT_USER,
                       "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders", "Desktop"),
            "C:\\WINNT\\Desktop");
  // With the NT4 version, the print environment named "Windows NT x86" exists with a Drivers key.
  EXPECT_EQ(OpenResult(HKEY_LOCAL_MACHINE,
                       "System\\CurrentControlSet\\control\\Print\\Environments\\Windows NT x86\\Drivers"),
            ERROR_SUCCESS)
      << "the NT spooler's environment";
}

// --- The hive file -----------------------------------------------------------------------------

TEST(RegistryHiveFile, IsRegedit4InAStableOrderWithAnEndMarker) {
  kst::test::FreshMachine machine;
  HKEY form = nullptr;
  ASSERT_EQ(RegCreateKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Form", &form), ERROR_SUCCESS);
  HKEY sub = nullptr;
  // "Beta" is created before "alpha". The expected text lists alpha first, which a case-sensitive
  // sort would not do, because 'B' sorts before 'a'.
  for (const char* name : {"Beta", "alpha"}) {
    ASSERT_EQ(RegCreateKeyA(form, name, &sub), ERROR_SUCCESS);
    RegCloseKey(sub);
  }
  // sizeof two is 2, so the stored REG_SZ includes its NUL. "b" is set before "a", and the
  // expected text keeps that order, which shows values are not sorted.
  const BYTE two[] = "2";
  const DWORD one = 1;
  ASSERT_EQ(RegSetValueExA(form, "b", 0, REG_SZ, two, sizeof two), ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExA(form, "a", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), sizeof one),
            ERROR_SUCCESS);

  // Each set is already in the file when it returns, so reading the host file right after the sets
  // shows them.
  const std::string hive = kst::test::FreshMachine::ReadHostFile(HivePath(machine));
  // rfind with position 0 can only match at the start, so a result of 0 means the hive begins with
  // the header.
  EXPECT_EQ(hive.rfind("REGEDIT4\n", 0), 0u) << "the registry editor's header";
  EXPECT_NE(
      WithoutIdentities(hive).find(
          "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Form]\n\"b\"=\"2\"\n\"a\"=dword:00000001\n\n"
          "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Form\\alpha]\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Form\\Beta]\n"),
      std::string::npos)
      << "keys sorted without regard to case, values in creation order:\n"
      << hive;
  // Every key but the roots has its identity on the line after it, each a different one.
  std::istringstream lines(hive);
  // When the previous line is a key header other than the two roots, the current line must be that
  // key's "; id " line. The set flags any identity that is seen twice.
  std::string line, previous;
  std::set<std::string> identities;
  int keys = 0;
  while (std::getline(lines, line)) {
    if (previous.rfind("[", 0) == 0 && previous != "[HKEY_LOCAL_MACHINE]" && previous != "[HKEY_USERS]") {
      ++keys;
      EXPECT_EQ(line.rfind("; id ", 0), 0u) << previous;
      EXPECT_TRUE(identities.insert(line).second) << "identity given twice: " << line;
    }
    previous = line;
  }
  // More than 10 keys proves the loop also covered the fresh machine's default keys, not just Form
  // and its two subkeys.
  EXPECT_GT(keys, 10);
  // 14 is the length of "; end of hive\n", so the marker must be the file's last line. A file
  // shorter than 14 bytes would make substr throw.
  EXPECT_EQ(hive.substr(hive.size() - 14), "; end of hive\n");
  // Keys set through HKEY_CURRENT_USER are written under their real root; the round-trip test
  // shows such a key exported under HKEY_USERS\.DEFAULT.
  EXPECT_EQ(hive.find("[HKEY_CURRENT_USER"), std::string::npos) << "aliases are stored under their real keys";

  // The same write again leaves the same bytes.
  ASSERT_EQ(RegSetValueExA(form, "b", 0, REG_SZ, two, sizeof two), ERROR_SUCCESS);
  // The whole file, identities included, must be byte for byte the same after an identical set, so
  // neither order nor identities move on a rewrite.
  EXPECT_EQ(kst::test::FreshMachine::ReadHostFile(HivePath(machine)), hive);

  // A change made to the file by someone else is seen by the next call.
  std::string edited = hive;
  // 7 is the length of "b"="2" with its quotes. If the text were not found, find would return npos
  // and replace would throw.
  edited.replace(edited.find("\"b\"=\"2\""), 7, "\"b\"=\"edited\"");
  // The file is changed outside the registry calls while form is still open, so the read below
  // only passes if the next call reads the file again.
  kst::test::FreshMachine::WriteHostFile(HivePath(machine), edited);
  EXPECT_EQ(ReadString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Form", "b"), "edited");
  RegCloseKey(form);
}

TEST(RegistryHiveFile, DamagedHiveIsAClearErrorAndLosesNothing) {
  kst::test::FreshMachine machine;
  struct Case {
    int number;
    // The hive's lines are the header, an empty line, the SOFTWARE key, this text, an empty line,
    // then the end marker unless it is dropped.
    std::string line4;  // what stands in line 4 of a small hive
    bool drop_end_marker;
    // The hive line the message must name: 6 where the missing end marker belongs, otherwise 4,
    // where the bad text sits.
    int error_line;
    const char* why;
  };
  // Case 1's fourth line is a sound value, so the missing marker alone is the damage. Cases 9 and
  // 10 use names one past 255 characters, and case 11 uses a key 513 levels deep, one past 512.
  const Case cases[] = {
      {1, "\"v\"=\"1\"", true, 6, "end marker is missing"},
      {2, "this is not registry text", false, 4, "not a key, a value or a comment"},
      {3, "\"v\"=hex:01,0g", false, 4, "not a byte"},
      {4, "\"v\"=dword:123456789", false, 4, "1 to 8 hex digits"},
      {5, "[HKEY_NOWHERE\\Software]", false, 4, "unknown root key"},
      {6, "[-HKEY_LOCAL_MACHINE\\SOFTWARE]", false, 4, "deletion inside the hive"},
      {7, "\"v\"=\"no closing quote", false, 4, "closing quote"},
      {8, "[HKEY_LOCAL_MACHINE\\SOFTWARE\\X", false, 4, "must end with ']'"},
      {9, "[HKEY_LOCAL_MACHINE\\SOFTWARE\\" + std::string(256, 'k') + "]", false, 4,
       "a key name longer than 255 characters"},
      {10, "\"" + std::string(256, 'v') + "\"=\"1\"", false, 4, "a value name longer than 255 characters"},
      {11, "[HKEY_LOCAL_MACHINE" + DeepPath(513) + "]", false, 4, "a key deeper than 512 levels"},
  };
  for (const Case& c : cases) {
    // Line 5 is empty, line 6 the end marker.
    std::string hive = "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE]\n" + c.line4 + "\n\n";
    // Every case but 1 gets the marker, so its only damage is the fourth line.
    if (!c.drop_end_marker) hive += "; end of hive\n";
    kst::test::FreshMachine::WriteHostFile(HivePath(machine), hive);

    // The registry reports damage on standard error; both calls run inside the capture, so the
    // message from either one is collected.
    testing::internal::CaptureStderr();
    HKEY key = nullptr;
    const BYTE data[] = "x";
    const LONG opened = RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE", 0, KEY_READ, &key);
    // A write is refused with the same code as the read, so no write can replace the damaged file
    // with a rebuilt one.
    const LONG written = RegSetValueExA(HKEY_LOCAL_MACHINE, "v", 0, REG_SZ, data, sizeof data);
    const std::string message = testing::internal::GetCapturedStderr();

    EXPECT_EQ(opened, ERROR_REGISTRY_CORRUPT) << "case " << c.number << " (System Error Codes)";
    EXPECT_EQ(written, ERROR_REGISTRY_CORRUPT) << "case " << c.number;
    EXPECT_NE(message.find(HivePath(machine)), std::string::npos) << "case " << c.number << ": " << message;
    EXPECT_NE(message.find("line " + std::to_string(c.error_line)), std::string::npos)
        << "case " << c.number << ": " << message;
    EXPECT_NE(message.find(c.why), std::string::npos) << "case " << c.number << ": " << message;
    // The file must still hold exactly the bytes written above, so the damage stays on disk to be
    // seen and repaired.
    EXPECT_EQ(kst::test::FreshMachine::ReadHostFile(HivePath(machine)), hive)
        << "case " << c.number << ": a damaged hive is never replaced";
    std::ostringstream exported;
    // Export also refuses a damaged hive, with a message containing "damaged", instead of
    // exporting a partial registry.
    EXPECT_NE(kst::ExportRegistry(machine.Root(), exported).find("damaged"), std::string::npos)
        << "case " << c.number;
  }

  // A sound hive written by hand works, and the aliases' keys are there even when it omits them.
  kst::test::FreshMachine::WriteHostFile(
      HivePath(machine), "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE]\n\"v\"=\"1\"\n\n; end of hive\n");
  // A hand-written hive with no identity lines loads. The two checks after this show that the keys
  // behind HKEY_CURRENT_USER and HKEY_CLASSES_ROOT exist even though this file lists only
  // SOFTWARE.
  EXPECT_EQ(ReadString(HKEY_LOCAL_MACHINE, "SOFTWARE", "v"), "1");
  EXPECT_EQ(OpenResult(HKEY_CURRENT_USER, ""), ERROR_SUCCESS);
  EXPECT_EQ(OpenResult(HKEY_LOCAL_MACHINE, "SOFTWARE\\Classes"), ERROR_SUCCESS);
}

TEST(RegistryHiveFile, EmptyOrMissingHiveIsNeverAnEmptyRegistry) {
  kst::test::FreshMachine machine;
  kst::test::FreshMachine::WriteHostFile(HivePath(machine), "");
  testing::internal::CaptureStderr();
  EXPECT_EQ(OpenResult(HKEY_LOCAL_MACHINE, "SOFTWARE"), ERROR_REGISTRY_CORRUPT) << "an empty file is damaged";
  EXPECT_NE(testing::internal::GetCapturedStderr().find("line 1"), std::string::npos);

  // std::remove returns 0 when the file was deleted.
  ASSERT_EQ(std::remove(HivePath(machine).c_str()), 0);
  testing::internal::CaptureStderr();
  EXPECT_EQ(OpenResult(HKEY_LOCAL_MACHINE, "SOFTWARE"), ERROR_BADDB);
  HKEY key = nullptr;
  // Creating a key is refused too, so a missing hive is not replaced by a new registry made from
  // nothing.
  EXPECT_EQ(RegCreateKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\New", &key), ERROR_BADDB)
      << "nothing is written either";
  const std::string message = testing::internal::GetCapturedStderr();
  EXPECT_NE(message.find(HivePath(machine) + " is missing"), std::string::npos) << message;
  // The missing file reads back as empty text, and access then confirms that no file exists at the
  // path.
  EXPECT_EQ(kst::test::FreshMachine::ReadHostFile(HivePath(machine)), "");
  EXPECT_NE(access(HivePath(machine).c_str(), F_OK), 0) << "no hive appears";

  // Importing a saved export is the way back.
  EXPECT_EQ(Import(machine, "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Back]\n\"v\"=\"1\"\n"), "");
  EXPECT_EQ(ReadString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Back", "v"), "1");
}

// --- Export and import -------------------------------------------------------------------------

TEST(RegistryExport, RoundTripKeepsEveryKeyAndValue) {
  kst::test::FreshMachine first;
  // Each value exercises one REGEDIT4 form: the default value (@), backslash escapes in names and
  // data, a dword, typed hex data including a type number with no name, a literal tab, and
  // non-ASCII bytes. The last key is set through HKEY_CURRENT_USER.
  const std::string values =
      "REGEDIT4\n\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Round]\n"
      "@=\"default\"\n"
      "\"Quote\\\" \\\\\"=\"C:\\\\Program Files\\\\\\\"x\\\"\"\n"
      "\"Number\"=dword:0000002a\n"
      "\"Expand\"=hex(2):25,50,41,54,48,25,00\n"
      "\"Multi\"=hex(7):61,00,62,00,00\n"
      "\"Unterminated\"=hex(1):61,62\n"
      "\"Lines\"=hex(1):61,0a,62,00\n"
      "\"Odd type\"=hex(1234):01\n"
      "\"Tab\"=\"a\tb\"\n"
      "\"Umlaut\"=\"\xe4\xf6\xfc\"\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Round\\Empty Key]\n"
      "[HKEY_CURRENT_USER\\Software\\Round]\n"
      "\"User\"=\"yes\"\n";
  ASSERT_EQ(Import(first, values), "");
  // Bytes 0 to 99 as REG_BINARY are long enough to make the export wrap the hex line. Row 6 below
  // expects 22 bytes (00 to 15) on the first line and 25 (16 to 2e) on the next, with lines ending
  // ",\" and continuations indented two spaces.
  std::string long_data(100, '\0');
  for (size_t i = 0; i < long_data.size(); ++i) long_data[i] = static_cast<char>(i);
  HKEY round = nullptr;
  ASSERT_EQ(RegOpenKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Round", &round), ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExA(round, "Long", 0, REG_BINARY, reinterpret_cast<const BYTE*>(long_data.data()),
                           static_cast<DWORD>(long_data.size())),
            ERROR_SUCCESS);
  RegCloseKey(round);

  const std::string exported = Export(first);
  EXPECT_EQ(exported.rfind("REGEDIT4\n\n", 0), 0u);
  // Unlike the hive file, an export has no end marker.
  EXPECT_EQ(exported.find("; end of hive"), std::string::npos) << "an export is plain REGEDIT4";
  struct Line {
    int number;
    const char* text;
  };
  // Each snippet starts with "\n", so it only matches at the start of a line. Rows 4 and 5 show
  // that hex(1) data without a NUL, or with a newline, stays hex. Row 8 shows the
  // HKEY_CURRENT_USER key exported under HKEY_USERS\.DEFAULT.
  const Line lines[] = {
      {1, "\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Round]\n@=\"default\"\n"},
      {2, "\n\"Quote\\\" \\\\\"=\"C:\\\\Program Files\\\\\\\"x\\\"\"\n"},
      {3, "\n\"Number\"=dword:0000002a\n"},
      {4, "\n\"Unterminated\"=hex(1):61,62\n"},
      {5, "\n\"Lines\"=hex(1):61,0a,62,00\n"},
      {6,
       "\n\"Long\"=hex:00,01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,11,12,13,14,15,\\\n"
       "  16,17,18,19,1a,1b,1c,1d,1e,1f,20,21,22,23,24,25,26,27,28,29,2a,2b,2c,2d,2e,\\\n  2f,"},
      {7, "\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Round\\Empty Key]\n\n"},
      {8, "\n[HKEY_USERS\\.DEFAULT\\Software\\Round]\n\"User\"=\"yes\"\n"},
      {9, "\n\"Tab\"=\"a\tb\"\n"},
  };
  for (const Line& line : lines) {
    EXPECT_NE(exported.find(line.text), std::string::npos)
        << "line " << line.number << " (REGEDIT4 as the registry editor writes it): " << line.text;
  }

  kst::test::FreshMachine second;
  ASSERT_EQ(Import(second, exported), "");
  // The second machine's export must equal the first's exactly, so importing the export neither
  // drops nor adds anything.
  EXPECT_EQ(Export(second), exported) << "the second machine holds exactly what the first one held";
}

TEST(RegistryImport, MergesAndDeletes) {
  kst::test::FreshMachine machine;
  ASSERT_EQ(Import(machine,
                   "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\T]\n\"a\"=\"1\"\n\"b\"=\"2\"\n"
                   "[HKEY_LOCAL_MACHINE\\SOFTWARE\\T\\Sub]\n\"c\"=\"3\"\n"),
            "");
  // The cases run in order on one machine, so each row's expected values include the earlier rows'
  // changes. "error 2" means the key exists but the value does not, and "absent" means the key
  // does not exist.
  struct Case {
    int number;
    std::string text;  // after the header
    const char* a;
    const char* b;
    const char* c;
    const char* source;
  };
  const Case cases[] = {
      {1, "[HKEY_LOCAL_MACHINE\\SOFTWARE\\T]\n\"a\"=\"new\"\n", "new", "2", "3", "values merge"},
      {2, "[HKEY_LOCAL_MACHINE\\SOFTWARE\\T]\n\"b\"=-\n", "new", "error 2", "3", "=- deletes a value"},
      {3, "; a comment\r\n[hkey_local_machine\\software\\t\\sub]\r\n\"C\"=\"crlf\"\r\n", "new", "error 2",
       "crlf", "comments, CRLF lines, any case"},
      {4, "[-HKEY_LOCAL_MACHINE\\SOFTWARE\\T\\Sub]\n", "new", "error 2", "absent", "[-key] deletes the key"},
      {5, "[-HKEY_LOCAL_MACHINE\\SOFTWARE\\T]\n", "absent", "absent", "absent", "with its subkeys"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Import(machine, "REGEDIT4\n\n" + c.text), "") << "case " << c.number;
    EXPECT_EQ(ReadString(HKEY_LOCAL_MACHINE, "SOFTWARE\\T", "a"), c.a)
        << "case " << c.number << " (" << c.source << ")";
    EXPECT_EQ(ReadString(HKEY_LOCAL_MACHINE, "SOFTWARE\\T", "b"), c.b) << "case " << c.number;
    EXPECT_EQ(ReadString(HKEY_LOCAL_MACHINE, "SOFTWARE\\T\\Sub", "c"), c.c) << "case " << c.number;
  }
  // HKEY_CLASSES_ROOT in import text lands under HKEY_LOCAL_MACHINE\SOFTWARE\Classes. A null name
  // reads the default value written as @.
  EXPECT_EQ(Import(machine, "REGEDIT4\n\n[HKEY_CLASSES_ROOT\\.txt]\n@=\"txtfile\"\n"), "");
  EXPECT_EQ(ReadString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Classes\\.txt", nullptr), "txtfile")
      << "aliases in the text";
}

TEST(RegistryImport, BadTextIsRefusedWholeWithItsLine) {
  kst::test::FreshMachine machine;
  // Every case must leave the hive byte for byte as it was, even case 3, whose fourth line is a
  // valid value. So import checks the whole text before writing anything.
  const std::string before = kst::test::FreshMachine::ReadHostFile(HivePath(machine));
  struct Case {
    int number;
    std::string text;
    const char* error;
  };
  // Each expected text names the hive line of the first error: a header other than REGEDIT4, a
  // value before any key, bad dword digits, an unknown root, deleting a root, and unquoted data.
  const Case cases[] = {
      {1, "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\X]\n",
       "line 1: the first line"},
      {2, "REGEDIT4\n\"v\"=\"1\"\n", "line 2: a value before the first key"},
      {3, "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\X]\n\"ok\"=\"1\"\n\"v\"=dword:xyz\n", "line 5: dword"},
      {4, "REGEDIT4\n\n[HKEY_SOMEWHERE\\X]\n", "line 3: unknown root key"},
      {5, "REGEDIT4\n\n[-HKEY_LOCAL_MACHINE]\n", "line 3: a root key cannot be deleted"},
      {6, "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\X]\n\"v\"=text\n", "line 4: value data"},
  };
  for (const Case& c : cases) {
    const std::string error = Import(machine, c.text);
    EXPECT_NE(error.find(c.error), std::string::npos) << "case " << c.number << ": " << error;
    EXPECT_NE(error.find("nothing was imported"), std::string::npos) << "case " << c.number;
    EXPECT_EQ(kst::test::FreshMachine::ReadHostFile(HivePath(machine)), before) << "case " << c.number;
  }
}

// --- Two processes -----------------------------------------------------------------------------

// Starts kstwin_child_registry_writer with arguments; its standard error goes to stderr_path
// when one is given. -1 when it cannot start.
pid_t StartChild(const std::vector<std::string>& arguments, const std::string& stderr_path = "") {
  // The child program must sit next to the test program, in the folder ProgramFolder returns.
  const std::string program = kst::test::ProgramFolder() + "/kstwin_child_registry_writer";
  // posix_spawn takes non-const char pointers. They point into program and arguments, which
  // outlive the spawn.
  std::vector<char*> argv = {const_cast<char*>(program.c_str())};
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  // posix_spawn needs a null pointer to end argv.
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!stderr_path.empty()) {
    // Descriptor 2 is standard error; the file is created or truncated, so it holds only this
    // child's messages.
    posix_spawn_file_actions_addopen(&actions, 2, stderr_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  }
  pid_t pid = -1;
  const int started = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns 0 or an error number, not -1, so a failed start is turned into pid -1
  // here.
  return started == 0 ? pid : -1;
}

// Runs the child to its end: its exit code, or -1 when it did not start or end normally.
int RunChild(const std::vector<std::string>& arguments, const std::string& stderr_path = "") {
  const pid_t pid = StartChild(arguments, stderr_path);
  // Covers the -1 that StartChild returns when the child could not start.
  if (pid <= 0) return -1;
  int status = 0;
  // A child killed by a signal, or a failed wait, gives -1, so callers that compare with 0 fail.
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

pid_t StartWriter(const std::string& tag, int count) {
  // The final set check expects the child to leave values named after tag, numbered 0 to count-1,
  // under SOFTWARE\Concurrent.
  return StartChild({"write", tag, std::to_string(count)});
}

TEST(RegistryProcesses, ConcurrentWritersLoseNothing) {
  kst::test::FreshMachine machine;
  constexpr int kCount = 60;
  const pid_t first = StartWriter("first", kCount);
  const pid_t second = StartWriter("second", kCount);
  ASSERT_GT(first, 0) << "cannot start kstwin_child_registry_writer (build it with the tests)";
  ASSERT_GT(second, 0);
  // This process writes as well, and deletes a value of its own now and then.
  for (int n = 0; n < kCount; ++n) {
    HKEY key = nullptr;
    // RegCreateKeyA opens the key if another process has already created it, so all three
    // processes can race to create it.
    ASSERT_EQ(RegCreateKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Concurrent", &key), ERROR_SUCCESS);
    const DWORD data = static_cast<DWORD>(n);
    const std::string name = "parent " + std::to_string(n);
    EXPECT_EQ(
        RegSetValueExA(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&data), sizeof data),
        ERROR_SUCCESS);
    // Rounds 9, 19, ... 59 delete their own value, removing 6 of 60. The check expects 60 + 60 +
    // 54 = 174 names.
    if (n % 10 == 9) {
      EXPECT_EQ(RegDeleteValueA(key, name.c_str()), ERROR_SUCCESS);
    }
    RegCloseKey(key);
  }
  // Both children must have finished before the key is read, or their late writes would be missing
  // from the set.
  for (const pid_t pid : {first, second}) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a writer failed";
  }

  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Concurrent", &key), ERROR_SUCCESS);
  std::set<std::string> names;
  for (DWORD index = 0;; ++index) {
    char name[64];
    // RegEnumValueA overwrites size with the name length, so it is reset for each index.
    DWORD size = sizeof name;
    const LONG result = RegEnumValueA(key, index, name, &size, nullptr, nullptr, nullptr, nullptr);
    if (result == ERROR_NO_MORE_ITEMS) break;
    ASSERT_EQ(result, ERROR_SUCCESS);
    names.insert(name);
  }
  RegCloseKey(key);
  std::set<std::string> expected;
  for (int n = 0; n < kCount; ++n) {
    expected.insert("first " + std::to_string(n));
    expected.insert("second " + std::to_string(n));
    if (n % 10 != 9) expected.insert("parent " + std::to_string(n));
  }
  // Exact equality catches both a lost write and a deleted value that came back when another
  // process rewrote the hive.
  EXPECT_EQ(names, expected) << "every write of every process is in the hive ("
                             << "required by the system)";
}

// A string value through an open handle, or "error N".
std::string QueryString(HKEY key, const char* name) {
  // The type is not checked. A size of 0 gives an empty string, and otherwise the final byte is
  // taken to be the NUL and dropped.
  char text[64];
  DWORD size = sizeof text;
  const LONG result = RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(text), &size);
  if (result != ERROR_SUCCESS) return "error " + std::to_string(result);
  return size == 0 ? std::string() : std::string(text, size - 1);
}

TEST(RegistryProcesses, AHandleStaysWithItsKeyWhenAnotherProcessRecreatesIt) {
  kst::test::FreshMachine machine;
  HKEY moved = nullptr;
  // Sub is created first so the child's delete has a subkey to remove. Afterwards Sub must be
  // absent, which proves the key was deleted and made anew.
  ASSERT_EQ(RegCreateKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Moved\\Sub", &moved), ERROR_SUCCESS);
  RegCloseKey(moved);
  ASSERT_EQ(RegOpenKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Moved", &moved), ERROR_SUCCESS);
  const BYTE old_data[] = "old";
  ASSERT_EQ(RegSetValueExA(moved, "v", 0, REG_SZ, old_data, sizeof old_data), ERROR_SUCCESS);
  ASSERT_EQ(QueryString(moved, "v"), "old");

  // The later read expects "new" under the recreated key, so the child also sets v there.
  ASSERT_EQ(RunChild({"recreate", "SOFTWARE\\Moved"}), 0)
      << "the other process deletes and recreates the key";
  // Snapshot taken after the child, so any later change through the stale handle would make the
  // final export differ.
  const std::string after_child = Export(machine);

  const BYTE data[] = "x";
  // Preset to a marker so the check after the table proves the failed open and create left the
  // output handle untouched.
  HKEY result = reinterpret_cast<HKEY>(0x5eed);
  char name[16];
  DWORD size = sizeof name;
  DWORD count = 0;
  // RegQueryValueA takes its size as a LONG, not a DWORD.
  LONG default_size = sizeof name;
  struct Case {
    int number;
    const char* call;
    LONG got;
  };
  // A braced initializer evaluates its elements in order, so the calls run in table order. Cases 3
  // and 8 would change the new key if they got through.
  const Case cases[] = {
      {1, "RegQueryValueExA", RegQueryValueExA(moved, "v", nullptr, nullptr, nullptr, nullptr)},
      {2, "RegSetValueExA", RegSetValueExA(moved, "v", 0, REG_SZ, data, sizeof data)},
      {3, "RegDeleteValueA", RegDeleteValueA(moved, "v")},
      {4, "RegEnumValueA", RegEnumValueA(moved, 0, name, &size, nullptr, nullptr, nullptr, nullptr)},
      {5, "RegEnumKeyA", RegEnumKeyA(moved, 0, name, sizeof name)},
      {6, "RegOpenKeyExA", RegOpenKeyExA(moved, "", 0, KEY_READ, &result)},
      {7, "RegCreateKeyExA",
       RegCreateKeyExA(moved, "Sub", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &result, nullptr)},
      {8, "RegDeleteKeyA", RegDeleteKeyA(moved, "")},
      {9, "RegQueryInfoKeyA",
       RegQueryInfoKeyA(moved, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &count, nullptr, nullptr,
                        nullptr, nullptr)},
      {10, "RegQueryValueA", RegQueryValueA(moved, nullptr, name, &default_size)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.got, ERROR_KEY_DELETED) << "case " << c.number << " " << c.call
                                        << ": the key this handle opened is gone (System Error Codes)";
  }
  EXPECT_EQ(result, reinterpret_cast<HKEY>(0x5eed));
  EXPECT_EQ(Export(machine), after_child) << "no call through the stale handle reached the new key";
  EXPECT_EQ(ReadString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Moved", "v"), "new")
      << "a new handle reaches the new key";
  EXPECT_EQ(OpenResult(HKEY_LOCAL_MACHINE, "SOFTWARE\\Moved\\Sub"), ERROR_FILE_NOT_FOUND);
  // Closing a handle whose key is gone still succeeds.
  EXPECT_EQ(RegCloseKey(moved), ERROR_SUCCESS);
}

TEST(RegistryProcesses, AChangeByAnotherProcessIsSeenAtOnce) {
  kst::test::FreshMachine machine;
  HKEY seen = nullptr;
  ASSERT_EQ(RegCreateKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Seen", &seen), ERROR_SUCCESS);
  for (int n = 1; n <= 4; ++n) {
    // This process has the hive parsed; the other one writes the next value.
    DWORD values = 99;
    ASSERT_EQ(RegQueryInfoKeyA(seen, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr,
                               nullptr, nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(values, static_cast<DWORD>(n - 1)) << "round " << n;
    const std::string name = "v" + std::to_string(n);
    // The child sets name to n * 10, which is read back below as a DWORD; in round 3, v3 holds 30.
    ASSERT_EQ(RunChild({"set", "SOFTWARE\\Seen", name, std::to_string(n * 10)}), 0) << "round " << n;

    DWORD number = 0;
    DWORD size = sizeof number;
    EXPECT_EQ(RegQueryValueExA(seen, name.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(&number), &size),
              ERROR_SUCCESS)
        << "round " << n << ": the other process's value is seen by the next call";
    EXPECT_EQ(number, static_cast<DWORD>(n * 10)) << "round " << n;
    char listed[16];
    DWORD listed_size = sizeof listed;
    // Index n-1 must be the value just added, so enumeration follows creation order, as in the
    // hive file.
    EXPECT_EQ(RegEnumValueA(seen, static_cast<DWORD>(n - 1), listed, &listed_size, nullptr, nullptr, nullptr,
                            nullptr),
              ERROR_SUCCESS)
        << "round " << n;
    EXPECT_EQ(std::string(listed), name) << "round " << n;
  }
  RegCloseKey(seen);
}

TEST(RegistryHiveFile, AFailedWriteSaysTheHiveOnDiskIsUnchanged) {
  kst::test::FreshMachine machine;
  // The child's standard error goes to this file so its messages can be searched after it exits.
  const std::string messages = machine.Root() + "/child-stderr.txt";
  // The host's file size limit makes the hive write fail as a full disk does.
  ASSERT_EQ(RunChild({"diskfull", "200000", "65536"}, messages), 0)
      << kst::test::FreshMachine::ReadHostFile(messages);
  const std::string message = kst::test::FreshMachine::ReadHostFile(messages);
  EXPECT_NE(message.find("cannot write the registry hive " + HivePath(machine)), std::string::npos)
      << message;
  EXPECT_NE(message.find("the change was not made and the hive on disk is unchanged"), std::string::npos)
      << message;
  // The message must not say the registry stays unusable, because the child's next write after the
  // failure succeeded.
  EXPECT_EQ(message.find("until it is repaired"), std::string::npos) << "the next call works: " << message;
  const std::string hive = kst::test::FreshMachine::ReadHostFile(HivePath(machine));
  // The child's later small write is in the hive and the failed big one is not.
  EXPECT_NE(hive.find("\"small\"=\"fits\""), std::string::npos) << "the write after the failure is there";
  EXPECT_EQ(hive.find("\"big\""), std::string::npos);
  EXPECT_TRUE(kst::host::ReplacementTemporariesOf(HivePath(machine)).empty())
      << "no half-written file is left";
}

// A writer killed by kill -9 in the middle of a set leaves the hive whole, old or new: every value
// is there and the value it was setting has all the bytes of one of its writes.
TEST(RegistryHiveFile, AWriterKilledDuringASetLeavesTheOldOrTheNewHive) {
  kst::test::FreshMachine machine;
  // 1 << 20 is 1048576 bytes.
  constexpr long kSize = 1 << 20;  // long enough that the new hive is mostly being written
  // A leftover replacement temporary means a write reached the new file but not the rename.
  const auto temporary_left = [&] { return !kst::host::ReplacementTemporariesOf(HivePath(machine)).empty(); };
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Kept", &key), ERROR_SUCCESS);
  const DWORD kept = 7;
  ASSERT_EQ(RegSetValueExA(key, "kept", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&kept), sizeof kept),
            ERROR_SUCCESS);
  RegCloseKey(key);
  bool killed_mid_write = false;
  // The kill is repeated on up to 20 children until one dies while a temporary exists, because a
  // kill may land before or after the write.
  for (int attempt = 0; attempt < 20 && !killed_mid_write; ++attempt) {
    const pid_t pid = StartChild({"churn", std::to_string(kSize)});
    ASSERT_GT(pid, 0);
    // Generous: the emulated child needs a while for its first write.
    for (int poll = 0; poll < 60000 && !temporary_left(); ++poll) usleep(1000);
    kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "child status " << status;
    // Read after the child is dead, so a temporary seen now was left by the killed write.
    killed_mid_write = temporary_left();

    DWORD number = 0;
    DWORD size = sizeof number;
    ASSERT_EQ(RegOpenKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Kept", &key), ERROR_SUCCESS)
        << "attempt " << attempt;
    EXPECT_EQ(RegQueryValueExA(key, "kept", nullptr, nullptr, reinterpret_cast<BYTE*>(&number), &size),
              ERROR_SUCCESS);
    // The value set before any child must survive every kill, whichever hive is left in place.
    EXPECT_EQ(number, kept) << "attempt " << attempt;
    RegCloseKey(key);
    if (RegOpenKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Churn", &key) != ERROR_SUCCESS) continue;  // no set yet
    // 16 bytes more than expected, so a longer value still fits and fails the size check instead
    // of the read.
    std::string big(kSize + 16, '\0');
    size = static_cast<DWORD>(big.size());
    const LONG read =
        RegQueryValueExA(key, "big", nullptr, nullptr, reinterpret_cast<BYTE*>(big.data()), &size);
    RegCloseKey(key);
    if (read == ERROR_FILE_NOT_FOUND) continue;  // killed before its first set was in place
    ASSERT_EQ(read, ERROR_SUCCESS) << "attempt " << attempt;
    ASSERT_EQ(size, static_cast<DWORD>(kSize)) << "attempt " << attempt;
    big.resize(size);
    // The value must be wholly one of the two fills; a mix means the hive held parts of two sets.
    EXPECT_TRUE(big == std::string(kSize, 'a') || big == std::string(kSize, 'b'))
        << "attempt " << attempt << ": a value mixed from two writes";
  }
  ASSERT_TRUE(killed_mid_write) << "no kill hit the writer between its new hive and the rename";
  // The next write removes the stale new hive and works.
  ASSERT_EQ(RegCreateKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Kept", &key), ERROR_SUCCESS);
  EXPECT_EQ(RegSetValueExA(key, "after", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&kept), sizeof kept),
            ERROR_SUCCESS);
  RegCloseKey(key);
  // The stale temporary from the killed child is removed by the next successful write.
  EXPECT_FALSE(temporary_left()) << "the stale new hive is gone after the next write";
}

TEST(RegistryHiveFile, KeyIdentitiesComeFromTheFile) {
  kst::test::FreshMachine machine;
  // A hand-written hive: B repeats A's identity, C has none; both get new ones above "next id".
  kst::test::FreshMachine::WriteHostFile(
      HivePath(machine),
      "REGEDIT4\n; next id 50\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE]\n; id 7\n\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\A]\n; id 9\n\"a\"=\"1\"\n\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\B]\n; id 9\n\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\C]\n\n; end of hive\n");
  HKEY keys[3] = {};
  const char* const names[3] = {"SOFTWARE\\A", "SOFTWARE\\B", "SOFTWARE\\C"};
  for (int i = 0; i < 3; ++i) ASSERT_EQ(RegOpenKeyA(HKEY_LOCAL_MACHINE, names[i], &keys[i]), ERROR_SUCCESS);
  const BYTE data[] = "2";
  // Setting a value in A makes the registry write the hive, so the file then shows which
  // identities were kept.
  ASSERT_EQ(RegSetValueExA(keys[0], "a", 0, REG_SZ, data, sizeof data), ERROR_SUCCESS);

  const std::string hive = kst::test::FreshMachine::ReadHostFile(HivePath(machine));
  EXPECT_NE(hive.find("[HKEY_LOCAL_MACHINE\\SOFTWARE\\A]\n; id 9\n"), std::string::npos) << hive;
  EXPECT_NE(hive.find("[HKEY_LOCAL_MACHINE\\SOFTWARE]\n; id 7\n"), std::string::npos) << hive;
  // B's repeated id 9 is not kept; A keeps 9 and SOFTWARE keeps 7.
  EXPECT_EQ(hive.find("[HKEY_LOCAL_MACHINE\\SOFTWARE\\B]\n; id 9\n"), std::string::npos)
      << "a repeated identity is replaced";
  for (int i = 0; i < 3; ++i) {
    // Reading the default value through each handle opened before the rewrite must succeed with
    // empty text. A handle not bound to the identity written for its key would get an error
    // instead, as the recreated-key test shows.
    EXPECT_EQ(QueryString(keys[i], nullptr), "")
        << names[i] << ": the identity the handle got is the one written";
    RegCloseKey(keys[i]);
  }
  // The hive keeps a "next id" line, from which later keys get their identities.
  EXPECT_NE(hive.find("; next id "), std::string::npos);
}

}  // namespace
