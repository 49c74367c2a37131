// The bridge monitor's parts: the command line, CInfFile, the INF lookup, the registry key
// wrapper, the file helpers with WinInit.ini, the scan of the bridge slots and the spooler
// look-ups.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <windows.h>

#include "bridge_identity.h"
#include "bridge_scan.h"
#include "bridgedriver.h"
#include "commands.h"
#include "inf_file.h"
#include "reg_key.h"
#include "test_machine.h"
#include "text_helpers.h"
#include "wininit_rename.h"

namespace {

using kst::test::FreshMachine;

void RunTool(const std::vector<std::string>& arguments) {
  std::ostringstream out;
  std::ostringstream err;
  EXPECT_EQ(kst::tool::Run(arguments, out, err), 0) << err.str();
}

void WriteFile(const char* path, const std::string& bytes) {
  HANDLE file = CreateFileA(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << path;
  DWORD written = 0;
  ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, NULL);
  CloseHandle(file);
}

std::string ReadFile(const char* path) {
  HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
  if (file == INVALID_HANDLE_VALUE) return "<missing>";
  std::string bytes(65536, '\0');
  DWORD read = 0;
  ::ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &read, NULL);
  CloseHandle(file);
  bytes.resize(read);
  return bytes;
}

std::string S(const CString& text) {
  return static_cast<LPCTSTR>(text);
}

// --- Command line ------------------------------------------------------------------------------

TEST(BridgemonCommandLine, NamesSwitchesAndFolders) {
  FreshMachine machine;
  CreateDirectoryA("C:\\INF", NULL);
  WriteFile("C:\\INF\\LPUSBH02.INF", "[Version]\r\n");
  WriteFile("C:\\INF\\OTHER.INF", "[Version]\r\n");
  const char* own = "C:\\WINDOWS\\SYSTEM\\lpmonh02.exe";
  struct Case {
    int number;
    const char* line;
    const char* program;
    const char* module;
    const char* suffix;
    const char* dll;
    const char* source;
    BOOL silent;
    BOOL uninstall;
    const char* inf;
  } cases[] = {
      {1, "C:\\WINDOWS\\SYSTEM\\LPMONH02.EXE", own, "LPMONH02.EXE", "H02", "LPMOIH02.DLL", "", FALSE, FALSE,
       ""},
      // LPMON in a folder name before the program's own name.
      {2, "\"c:\\lpmonitor\\lpmonx01.exe\"", own, "LPMONX01.EXE", "X01", "LPMOIX01.DLL", "", FALSE, FALSE,
       ""},
      {3, "lpmonh02.exe /p d:\\drivers", own, "LPMONH02.EXE", "H02", "LPMOIH02.DLL", "D:\\DRIVERS", FALSE,
       FALSE, ""},
      // The folder ends before the next switch.
      {4, "lpmonh02.exe /P d:\\drv /SILENT", own, "LPMONH02.EXE", "H02", "LPMOIH02.DLL", "D:\\DRV", TRUE,
       FALSE, ""},
      {5, "lpmonh02.exe /UNINST /P d:\\my drv /INF x", own, "LPMONH02.EXE", "H02", "LPMOIH02.DLL",
       "D:\\MY DRV", FALSE, TRUE, ""},
      {6, "lpmonh02.exe /uninstall /silent", own, "LPMONH02.EXE", "H02", "LPMOIH02.DLL", "", TRUE, TRUE, ""},
      // No program name in the line: the program's own file name stands in.
      {7, "monitor /UNINST", own, "LPMONH02.EXE", "H02", "LPMOIH02.DLL", "", FALSE, TRUE, ""},
      {8, "monitor", "C:\\TOOLS\\watch.exe", "WATCH.EXE", "", "", "", FALSE, FALSE, ""},
      {9, "lpmonh02.exe /UNINST /INF c:\\inf\\lpusbh02.inf", own, "LPMONH02.EXE", "H02", "LPMOIH02.DLL", "",
       FALSE, TRUE, "C:\\INF\\LPUSBH02.INF"},
      // A path that exists but is not the program's INF, or does not exist.
      {10, "lpmonh02.exe /UNINST /INF c:\\inf\\other.inf", own, "LPMONH02.EXE", "H02", "LPMOIH02.DLL", "",
       FALSE, TRUE, ""},
      {11, "lpmonh02.exe /UNINST /INF c:\\no\\lpusbh02.inf", own, "LPMONH02.EXE", "H02", "LPMOIH02.DLL", "",
       FALSE, TRUE, ""},
      // "/INF" is only seen in uninstall mode.
      {12, "lpmonh02.exe /INF c:\\inf\\lpusbh02.inf", own, "LPMONH02.EXE", "H02", "LPMOIH02.DLL", "", FALSE,
       FALSE, ""},
  };
  for (const Case& c : cases) {
    MonitorCommandLine parsed;
    ParseMonitorCommandLine(c.line, c.program, parsed);
    EXPECT_EQ(S(parsed.strModuleName), c.module) << "case " << c.number;
    EXPECT_EQ(S(parsed.strSuffix), c.suffix) << "case " << c.number;
    EXPECT_EQ(S(parsed.strDllName), c.dll) << "case " << c.number;
    EXPECT_EQ(S(parsed.strSourceDir), c.source) << "case " << c.number;
    EXPECT_EQ(parsed.bSilent, c.silent) << "case " << c.number;
    EXPECT_EQ(parsed.bUninstall, c.uninstall) << "case " << c.number;
    EXPECT_EQ(S(parsed.strInfPath), c.inf) << "case " << c.number;
  }
}

// --- CInfFile ----------------------------------------------------------------------------------

TEST(BridgemonInfFile, LoadsLinesAsTheyStand) {
  FreshMachine machine;
  WriteFile("C:\\a.inf",
            "x=before any section\r\n[Version]\r\na=b=c\r\n; comment\r\n[\r\n\r\n[ x ]\r\nk = v \r\n"
            "[VERSION]\r\nClass=USB\r\nclass=usb\r\n[Version]\nlast=1");
  CInfFile file;
  ASSERT_TRUE(file.Load("C:\\a.inf"));
  EXPECT_EQ(file.GetSectionCount(), 2);
  EXPECT_EQ(file.SelectSection("version"), 0);
  CString value;
  ASSERT_TRUE(file.GetValue("A", value));
  EXPECT_EQ(S(value), "b=c");
  ASSERT_TRUE(file.GetValue("Class", value));
  EXPECT_EQ(S(value), "USB");
  EXPECT_EQ(file.FindKey("class", 0), 1);
  EXPECT_EQ(file.FindKey("class", 2), -1);  // the second Class=usb was the same entry
  ASSERT_TRUE(file.GetValue("last", value));
  EXPECT_EQ(S(value), "1");
  EXPECT_FALSE(file.GetValue("x", value));
  EXPECT_EQ(file.FindSection(" x "), 1);  // the blanks inside the brackets stay
  EXPECT_EQ(file.FindSection("x"), -1);
  EXPECT_EQ(file.SelectSection(""), -1);
  EXPECT_FALSE(file.Load("C:\\missing.inf"));
}

TEST(BridgemonInfFile, SavesSectionsWithCrLfLinesAndKeepsPairsOnce) {
  FreshMachine machine;
  CInfFile file;
  EXPECT_EQ(file.SetValue("NUL", "x"), -1);  // no current section
  file.SelectSection("Rename");
  EXPECT_EQ(file.SetValue("NUL", "C:\\WINDOWS\\SYSTEM\\LPMONH02.EXE"), 0);
  EXPECT_EQ(file.SetValue("nul", "c:\\windows\\system\\lpmonh02.exe"), 0);  // there in another case
  ASSERT_TRUE(file.Save("C:\\wininit.ini"));
  EXPECT_EQ(ReadFile("C:\\wininit.ini"), "[Rename]\r\nNUL=C:\\WINDOWS\\SYSTEM\\LPMONH02.EXE\r\n\r\n");
}

TEST(BridgemonInfFile, StringReferencesAndTheFirstModel) {
  FreshMachine machine;
  struct Case {
    int number;
    std::string inf;
    BOOL found;
    const char* description;
    const char* hardware_id;
  } cases[] = {
      {1,
       "[Manufacturer]\r\nM=Models\r\n[Models]\r\n%Desc%=Inst, USB\\VID_ABCD&PID_0E0F&REV_0100, "
       "USB\\OTHER\r\n"
       "[Strings]\r\nDesc=\"Bridge\"\r\n",
       TRUE, "Bridge", "USB\\VID_ABCD&PID_0E0F"},
      {2,
       "[Manufacturer]\r\nM=Models\r\n[Models]\r\n%Desc%=Inst, "
       "USB\\VID_ABCD&PID_0E0F\r\n[Strings]\r\nDesc=Bare\r\n",
       FALSE, "Desc", ""},  // the string is not quoted: the install line is not read
      {3, "[Manufacturer]\r\nM=Models\r\n[Models]\r\nPlain=Inst, ROOT\\SOMETHING_LONGER_THAN_16\r\n", TRUE,
       "Plain", "ROOT\\SOMETHING_L"},
      {4, "[Manufacturer]\r\nM=Missing\r\n", FALSE, "", ""},
  };
  for (const Case& c : cases) {
    WriteFile("C:\\m.inf", c.inf);
    CInfFile file;
    ASSERT_TRUE(file.Load("C:\\m.inf"));
    file.SelectSection("Manufacturer");
    CString description;
    CString hardware_id;
    EXPECT_EQ(file.GetFirstModel(description, hardware_id), c.found) << "case " << c.number;
    EXPECT_EQ(S(description), c.description) << "case " << c.number;
    EXPECT_EQ(S(hardware_id), c.hardware_id) << "case " << c.number;
    EXPECT_EQ(file.FindSection("Manufacturer"), file.SelectSection("Manufacturer")) << "case " << c.number;
  }
}

TEST(BridgemonInfFile, LargeFilesKeepOrderDuplicatesAndFirstMatches) {
  // Enough entries that lines cross the read buffer, keys repeating in other letter cases with
  // values that repeat too; the answers are checked against a plain walk of the same entries.
  FreshMachine machine;
  struct Entry {
    std::string key, value;
  };
  std::vector<Entry> lines;
  for (int i = 0; i < 12000; ++i) {
    std::string key = "Key" + std::to_string(i % 400);
    if (i % 2) key[0] = 'k';
    std::string value = "V" + std::to_string(i / 400 % 7);
    if (i % 3 == 0) value[0] = 'v';
    lines.push_back({key, value});
  }
  lines.push_back({"Long", std::string(5000, 'L')});  // one line longer than the read buffer
  std::string text = "[Big]\r\n";
  for (const Entry& e : lines) text += e.key + "=" + e.value + "\r\n";
  text += "[big]\r\nLast=1";
  WriteFile("C:\\big.inf", text);

  auto lower = [](std::string text) {
    for (char& c : text) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return text;
  };
  auto same = [&](const std::string& a, const std::string& b) { return lower(a) == lower(b); };
  std::vector<Entry> kept;  // what SetValue keeps: the first of each pair in any letter case
  std::set<std::string> pairs;
  for (const Entry& e : lines)
    if (pairs.insert(lower(e.key) + "=" + lower(e.value)).second) kept.push_back(e);
  kept.push_back({"Last", "1"});

  CInfFile file;
  ASSERT_TRUE(file.Load("C:\\big.inf"));
  EXPECT_EQ(file.GetSectionCount(), 1);
  ASSERT_EQ(file.SelectSection("BIG"), 0);
  CString key, value;
  for (size_t e = 0; e < kept.size(); ++e) {
    ASSERT_TRUE(file.GetEntry(static_cast<int>(e), key, value)) << e;
    ASSERT_EQ(S(key), kept[e].key) << e;
    ASSERT_EQ(S(value), kept[e].value) << e;
  }
  EXPECT_FALSE(file.GetEntry(static_cast<int>(kept.size()), key, value));
  for (const char* wanted : {"KEY7", "key399", "Long", "last", "Key400"}) {
    std::vector<int> expected, found;
    for (size_t e = 0; e < kept.size(); ++e)
      if (same(kept[e].key, wanted)) expected.push_back(static_cast<int>(e));
    for (int e = file.FindKey(wanted, -5); e >= 0; e = file.FindKey(wanted, e + 1)) found.push_back(e);
    EXPECT_EQ(found, expected) << wanted;
    for (const char* v : {"v3", "V6", "v7"}) {
      int first = -1;
      for (size_t e = 0; e < kept.size() && first < 0; ++e)
        if (same(kept[e].key, wanted) && same(kept[e].value, v)) first = static_cast<int>(e);
      EXPECT_EQ(file.FindEntry(wanted, v), first) << wanted << " " << v;
    }
  }
  // A pair there in another case is found, not added; a new one goes to the end.
  EXPECT_EQ(file.SetValue("KEY5", "V0"), file.FindEntry("key5", "v0"));
  EXPECT_EQ(file.SetValue("key5", "new"), static_cast<int>(kept.size()));
  EXPECT_EQ(file.FindKey("Key5", file.FindEntry("key5", "v6") + 1), static_cast<int>(kept.size()));
  // Clear forgets the names too.
  file.Clear();
  EXPECT_EQ(file.FindSection("big"), -1);
  EXPECT_EQ(file.SelectSection("big"), 0);
  EXPECT_EQ(file.FindKey("Key5", 0), -1);
}

TEST(BridgemonInfFile, FilesAboveTheSizeLimitAreSkippedWhole) {
  FreshMachine machine;
  const std::string head = "[Version]\r\nClass=USB\r\n;";
  const DWORD limit = CInfFile::kMaxFileSize;
  const struct {
    int number;
    DWORD size;
    BOOL loaded;
  } cases[] = {{1, limit, TRUE}, {2, limit + 1, FALSE}};
  for (const auto& c : cases) {
    WriteFile("C:\\huge.inf", head + std::string(c.size - head.size(), 'x'));
    CInfFile file;
    file.SelectSection("Kept");
    EXPECT_EQ(file.Load("C:\\huge.inf"), c.loaded) << "case " << c.number;
    EXPECT_EQ(file.GetSectionCount(), c.loaded ? 2 : 1) << "case " << c.number;
    EXPECT_EQ(file.FindSection("Version"), c.loaded ? 1 : -1) << "case " << c.number;
  }
}

TEST(BridgemonInfFile, AFileBeingReadCanBeReadByOthersButNotChanged) {
  FreshMachine machine;
  WriteFile("C:\\shared.inf", "[Version]\r\nClass=USB\r\n");
  CInfFile file;
  ASSERT_TRUE(file.OpenForRead("C:\\shared.inf"));
  HANDLE reader = CreateFileA("C:\\shared.inf", GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, NULL);
  EXPECT_NE(reader, INVALID_HANDLE_VALUE);
  if (reader != INVALID_HANDLE_VALUE) CloseHandle(reader);
  SetLastError(0xdeadbeef);
  HANDLE writer = CreateFileA("C:\\shared.inf", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
  EXPECT_EQ(writer, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);
  file.CloseFile();
}

// --- The INF lookup ----------------------------------------------------------------------------

class BridgemonInfLookup : public ::testing::Test {
protected:
  void Install(const std::string& name, const std::string& text) {
    CreateDirectoryA("C:\\WINDOWS\\INF", NULL);
    CreateDirectoryA("C:\\WINDOWS\\INF\\Other", NULL);
    WriteFile(("C:\\WINDOWS\\INF\\Other\\" + name).c_str(), text);
  }
  static std::string Standard(kst::outside::BridgeDriverSetup setup = {}) {
    return kst::outside::BridgeInfText(setup);
  }
  FreshMachine machine_;
};

TEST_F(BridgemonInfLookup, TheBridgeDriversInfGivesTheIdentity) {
  kst::outside::BridgeDriverSetup setup;
  setup.setup_folder = "Win98";
  setup.driver = "KESTRA T4500X Series";
  Install("TenmarkLpUsbH02.inf", Standard(setup));
  BridgeIdentity identity;
  ASSERT_TRUE(FindBridgeInf("LPMONH02.EXE", "H02", identity));
  EXPECT_EQ(S(identity.strClass), "USB");
  EXPECT_EQ(S(identity.strProvider), "Tenmark");
  EXPECT_EQ(S(identity.strHardwareId), "USB\\VID_0E45&PID_4500");
  EXPECT_EQ(S(identity.strVidPid), "VID_0E45&PID_4500");
  EXPECT_EQ(S(identity.strRootName), "*VID_0E45&PID_4500");
  EXPECT_EQ(S(identity.strModel), "KESTRA T4500X SERIES");
  EXPECT_EQ(S(identity.strDriver), "KESTRA T4500X Series");
  EXPECT_EQ(S(identity.strSetupDir), "Win98");
  EXPECT_EQ(S(identity.strInfPath), "C:\\WINDOWS\\INF\\OTHER\\TENMARKLPUSBH02.INF");

  BridgeIdentity other;  // another program's name is not listed
  EXPECT_FALSE(FindBridgeInf("LPMONH03.EXE", "H03", other));
}

TEST_F(BridgemonInfLookup, WithoutAnIdentifiedInfTheModelIsTheDefault) {
  struct Case {
    int number;
    bool install;
    std::string model_line;
    BOOL found;
  } cases[] = {
      {1, false, "", FALSE},            // no INF at all
      {2, true, "Model=\"\"", TRUE},    // an empty model
      {3, true, "Comment=none", TRUE},  // no Model key
  };
  for (const Case& c : cases) {
    FreshMachine machine;
    if (c.install) {
      std::string text = Standard();
      const size_t at = text.find("Model=");
      text.replace(at, text.find("\r\n", at) - at, c.model_line);
      Install("TenmarkLpUsbH02.inf", text);
    }
    BridgeIdentity identity;
    EXPECT_EQ(FindBridgeInf("LPMONH02.EXE", "H02", identity), c.found) << "case " << c.number;
    EXPECT_EQ(S(identity.strModel), "KESTRA T4500X SERIES") << "case " << c.number;
  }
}

TEST_F(BridgemonInfLookup, NamesThatWouldLeaveTheirFolderOrKeyAreRefused) {
  struct Case {
    int number;
    std::string from;
    std::string to;
  } cases[] = {
      {1, "Class=USB", "Class=..\\Ports"},
      {2, "Class=USB", "Class=US*"},
      {3, "Provider=\"Tenmark\"", "Provider=\"..\\..\\SYSTEM\\x\""},
      {4, "Provider=\"Tenmark\"", "Provider=\"Ten/mark\""},
      {5, "USB\\VID_0E45&PID_4500&REV", "USB\\VID_0E45&PID_*\\..&REV"},
  };
  for (const Case& c : cases) {
    FreshMachine machine;
    std::string text = Standard();
    for (size_t at = text.find(c.from); at != std::string::npos; at = text.find(c.from, at + c.to.size()))
      text.replace(at, c.from.size(), c.to);
    Install("TenmarkLpUsbH02.inf", text);
    BridgeIdentity identity;
    EXPECT_FALSE(FindBridgeInf("LPMONH02.EXE", "H02", identity)) << "case " << c.number;
    for (const CString* field :
         {&identity.strClass, &identity.strProvider, &identity.strVidPid, &identity.strRootName}) {
      EXPECT_EQ(S(*field).find(".."), std::string::npos) << "case " << c.number;
      EXPECT_EQ(S(*field).find('*'), std::string::npos) << "case " << c.number;
    }
  }
}

TEST_F(BridgemonInfLookup, EachCandidateIsReadOnItsOwn) {
  // The later candidate is read first and does not list the program; its sections must not
  // answer for the INF that does.
  std::string listing = Standard();
  listing.erase(listing.find("[SetupPrinterDriver]"),
                listing.find("[Strings]") - listing.find("[SetupPrinterDriver]"));
  Install("ALpUsbH02.inf", listing);
  Install(
      "ZLpUsbH02.inf",
      "[Version]\r\nClass=Other\r\n[SetupPrinterDriver]\r\nModel=\"Someone Else\"\r\nDriver=\"Else\"\r\n");
  BridgeIdentity identity;
  ASSERT_TRUE(FindBridgeInf("LPMONH02.EXE", "H02", identity));
  EXPECT_EQ(S(identity.strClass), "USB");
  EXPECT_EQ(S(identity.strModel), "KESTRA T4500X SERIES");
  EXPECT_EQ(S(identity.strDriver), "");
  EXPECT_EQ(S(identity.strInfPath), "C:\\WINDOWS\\INF\\OTHER\\ALPUSBH02.INF");
}

// --- Registry ----------------------------------------------------------------------------------

TEST(BridgemonRegKey, StringsAreReadWithinTheBufferAndWrittenWithTheirTerminator) {
  // Windows NT keeps string data as given (9x adds a missing terminator): the hardest case.
  kst::MachineConfig config;
  config.version = kst::SystemVersion::WindowsNT4;
  FreshMachine machine(config);
  CRegKeyWrapper key;
  ASSERT_EQ(key.AttachAndCreate(HKEY_LOCAL_MACHINE, "Enum\\Root\\*VID_0E45&PID_4500\\0000", KEY_ALL_ACCESS),
            2);
  ASSERT_TRUE(key.SetString("PORTNAME", "LPT2"));
  DWORD type = 0;
  DWORD size = 0;
  ASSERT_EQ(RegQueryValueExA(key.GetKey(), "PORTNAME", NULL, &type, NULL, &size), ERROR_SUCCESS);
  EXPECT_EQ(size, 5u);

  // Written outside the system: without a terminator, and filling the whole buffer.
  const std::string full(256, 'L');
  RegSetValueExA(key.GetKey(), "Bare", 0, REG_SZ, reinterpret_cast<const BYTE*>("LPT3"), 4);
  RegSetValueExA(key.GetKey(), "Full", 0, REG_SZ, reinterpret_cast<const BYTE*>(full.data()), 256);
  RegSetValueExA(key.GetKey(), "Long", 0, REG_SZ,
                 reinterpret_cast<const BYTE*>(std::string(400, 'x').c_str()), 401);
  CString text;
  ASSERT_TRUE(key.QueryString("Bare", text));
  EXPECT_EQ(S(text), "LPT3");
  ASSERT_TRUE(key.QueryString("Full", text));
  EXPECT_EQ(S(text), full);
  EXPECT_FALSE(key.QueryString("Long", text));
  DWORD number = 0;
  EXPECT_FALSE(key.QueryDword("PORTNAME", number));  // not a REG_DWORD

  CRegKeyWrapper root;
  ASSERT_TRUE(root.AttachAndOpen(HKEY_LOCAL_MACHINE, "Enum\\Root", KEY_ALL_ACCESS));
  ASSERT_TRUE(root.QueryStringAt("*VID_0E45&PID_4500\\0000", "PORTNAME", text));
  EXPECT_EQ(S(text), "LPT2");
  EXPECT_FALSE(root.DeleteSubKeyIfEmpty("*VID_0E45&PID_4500"));  // it has a subkey
  EXPECT_FALSE(root.DeleteSubKeyTree(""));
  EXPECT_TRUE(root.DeleteSubKeyIfEmpty("*VID_0E45&PID_4500\\0000"));  // values do not count
  CStringArray names;
  ASSERT_TRUE(root.EnumSubKeys(names));
  EXPECT_EQ(names.GetSize(), 1);
  EXPECT_FALSE(CRegKeyWrapper().EnumSubKeys(names));
  EXPECT_EQ(CRegKeyWrapper().AttachAndCreate(HKEY_PERFORMANCE_DATA, "x", KEY_ALL_ACCESS), 0);
}

// --- Files and WinInit.ini ---------------------------------------------------------------------

TEST(BridgemonFiles, PathJoining) {
  struct Case {
    int number;
    const char* folder;
    const char* name;
    const char* appended;
    const char* prepended;
  } cases[] = {
      {1, "C:\\WINDOWS", "WinInit.ini", "C:\\WINDOWS\\WinInit.ini", "C:\\WINDOWS\\WinInit.ini"},
      {2, "C:\\WINDOWS\\", "\\WinInit.ini", "C:\\WINDOWS\\WinInit.ini", "C:\\WINDOWS\\WinInit.ini"},
      {3, "", "Setup.exe", "Setup.exe", "\\Setup.exe"},
      {4, "D:\\DRV", "", "D:\\DRV\\", "D:\\DRV"},
  };
  for (const Case& c : cases) {
    CString appended = c.folder;
    AppendPath(appended, c.name);
    EXPECT_EQ(S(appended), c.appended) << "case " << c.number;
    CString prepended = c.name;
    PrependFolder(c.folder, prepended);
    EXPECT_EQ(S(prepended), c.prepended) << "case " << c.number;
  }
  EXPECT_TRUE(IsAbsolutePath("D:\\DRV\\Setup.exe"));
  EXPECT_FALSE(IsAbsolutePath("\\Setup.exe"));
  EXPECT_FALSE(IsAbsolutePath("Win98\\Setup.exe"));
}

TEST(BridgemonFiles, ForceDeleteFileDeletesReadOnlyFilesButNeverFolders) {
  FreshMachine machine;
  WriteFile("C:\\WINDOWS\\SYSTEM\\LPMOIH02.DLL", "x");
  SetFileAttributesA("C:\\WINDOWS\\SYSTEM\\LPMOIH02.DLL", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN);
  EXPECT_TRUE(ForceDeleteFile("C:\\WINDOWS\\SYSTEM\\LPMOIH02.DLL"));
  EXPECT_EQ(GetFileAttributesA("C:\\WINDOWS\\SYSTEM\\LPMOIH02.DLL"), INVALID_FILE_ATTRIBUTES);
  EXPECT_FALSE(ForceDeleteFile("C:\\WINDOWS\\SYSTEM\\LPMOIH02.DLL"));
  // A name built from an empty part.
  EXPECT_FALSE(ForceDeleteFile("C:\\WINDOWS\\SYSTEM\\"));
  EXPECT_FALSE(ForceDeleteFile("C:\\WINDOWS\\SYSTEM"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_NE(GetFileAttributesA("C:\\WINDOWS\\SYSTEM"), INVALID_FILE_ATTRIBUTES);
}

TEST(BridgemonFiles, ScheduledDeletionsKeepEveryOtherPendingLine) {
  FreshMachine machine;
  const char* wininit = "C:\\WINDOWS\\WININIT.INI";
  EXPECT_TRUE(ScheduleDeleteOnReboot("NUL", "C:\\WINDOWS\\SYSTEM\\LPMONH02.EXE"));
  EXPECT_EQ(ReadFile(wininit), "[Rename]\r\nNUL=C:\\WINDOWS\\SYSTEM\\LPMONH02.EXE\r\n\r\n");

  WriteFile(wininit, "[Rename]\r\nC:\\A.DLL=C:\\A.NEW\r\nNUL=C:\\OLD.TMP\r\n");
  EXPECT_TRUE(ScheduleDeleteOnReboot("NUL", "C:\\WINDOWS\\SYSTEM\\LPMONH02.EXE"));
  EXPECT_EQ(
      ReadFile(wininit),
      "[Rename]\r\nC:\\A.DLL=C:\\A.NEW\r\nNUL=C:\\OLD.TMP\r\nNUL=C:\\WINDOWS\\SYSTEM\\LPMONH02.EXE\r\n\r\n");

  // A file that cannot be read now is not rewritten as an empty one.
  const std::string before = ReadFile(wininit);
  HANDLE held = CreateFileA(wininit, GENERIC_READ, 0, NULL, OPEN_EXISTING, 0, NULL);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(ScheduleDeleteOnReboot("NUL", "C:\\OTHER.EXE"));
  CloseHandle(held);
  EXPECT_EQ(ReadFile(wininit), before);
  EXPECT_FALSE(ScheduleDeleteOnReboot("NUL", ""));
  EXPECT_EQ(GetFileAttributesA("C:\\WINDOWS\\WININIT.$$$"), INVALID_FILE_ATTRIBUTES);
}

// --- The scan of the bridge slots --------------------------------------------------------------

class BridgemonScan : public ::testing::Test {
protected:
  void SetUp() override {
    WNDCLASSA window_class = {};
    window_class.lpfnWndProc = DefWindowProcA;
    window_class.lpszClassName = "BridgemonScanTest";
    RegisterClassA(&window_class);
    window_ = CreateWindowExA(0, "BridgemonScanTest", "", 0, 0, 0, 0, 0, NULL, NULL, NULL, NULL);
    ASSERT_NE(window_, nullptr);
  }
  void TearDown() override { DestroyWindow(window_); }
  // The scan's posted messages, in order.
  std::vector<std::pair<UINT, WPARAM>> Posted() {
    std::vector<std::pair<UINT, WPARAM>> messages;
    MSG message;
    while (PeekMessageA(&message, window_, WM_USER, WM_USER + 20, PM_REMOVE))
      messages.emplace_back(message.message, message.wParam);
    return messages;
  }
  void Plug(const char* text = "KESTRA T4500X Series Printer") {
    RunTool({"plug", machine_.Root(), "--text", text});
  }
  FreshMachine machine_;
  HWND window_ = nullptr;
};

TEST_F(BridgemonScan, SlotsGetPortsInTurnAndAThirdBridgeNoResources) {
  using Posts = std::vector<std::pair<UINT, WPARAM>>;
  BridgeSlots slots;
  const CString model = "KESTRA T4500X SERIES";
  EXPECT_EQ(S(ScanBridgeSlots(slots, model, window_)), "");
  EXPECT_EQ(slots.nSlotMask, 0u);

  Plug();
  EXPECT_EQ(S(ScanBridgeSlots(slots, model, window_)), "LPT2: KESTRA T4500X Series Printer device connected");
  EXPECT_EQ(slots.nFirstLpt, 2);
  EXPECT_EQ(Posted(), (Posts{{WM_BRIDGE_NEWDEVICE, 0}}));
  EXPECT_EQ(S(ScanBridgeSlots(slots, model, window_)), "");  // known: not queried again
  EXPECT_TRUE(Posted().empty());

  Plug("KESTRA");  // the model contains the text
  EXPECT_EQ(S(ScanBridgeSlots(slots, model, window_)), "LPT3: KESTRA device connected");
  EXPECT_EQ(Posted(), (Posts{{WM_BRIDGE_NEWDEVICE, 1}}));

  Plug();
  EXPECT_EQ(S(ScanBridgeSlots(slots, model, window_)), "LPT4:  device connected");
  EXPECT_EQ(Posted(), (Posts{{WM_BRIDGE_NORESOURCES, 0}}));
  EXPECT_EQ(slots.nSlotMask, 7u);

  RunTool({"unplug", machine_.Root(), "1"});
  EXPECT_EQ(S(ScanBridgeSlots(slots, model, window_)), "LPT2: KESTRA T4500X Series Printer device removed");
  EXPECT_EQ(slots.nSlotMask, 6u);
  EXPECT_EQ(S(slots.strSlotDevice[0]), "");
  EXPECT_EQ(S(slots.strSlotDevice[1]), "KESTRA");
}

TEST_F(BridgemonScan, OtherPrintersAndSilentDevicesPostNothing) {
  BridgeSlots slots;
  Plug("Other Maker Inkjet");
  EXPECT_EQ(S(ScanBridgeSlots(slots, "KESTRA T4500X SERIES", window_)),
            "LPT2: Other Maker Inkjet device connected");
  Plug("");
  EXPECT_EQ(S(ScanBridgeSlots(slots, "KESTRA T4500X SERIES", window_)), "LPT3:  device connected");
  EXPECT_TRUE(Posted().empty());
}

// --- Spooler look-ups --------------------------------------------------------------------------

TEST(BridgemonSpooler, CopyNames) {
  EXPECT_EQ(S(CopyNameFor("KESTRA T4500X Series", 3)), "KESTRA T4500X Series (3)");
  EXPECT_EQ(S(CopyNameFor("Short driver", 2)), "Short driver (Copy 2)");
  EXPECT_EQ(S(CopyNameFor("A driver name of 27 letters", 2)), "A driver name of 27 lette (2)");
  EXPECT_EQ(S(CopyNameFor("Nineteen characters", 12)), "Nineteen characters (Copy 12)");
  EXPECT_EQ(S(CopyNameFor("Nineteen characters", 123)).size(), 30u);
}

TEST(BridgemonSpooler, PortsAreWaitedForWithinTheBound) {
  FreshMachine machine;
  EXPECT_TRUE(WaitForPort("lpt1:", 1000));
  const DWORD start = GetTickCount();
  EXPECT_FALSE(WaitForPort("LPT3:", 300));
  EXPECT_GE(GetTickCount() - start, 300u);
}

}  // namespace
