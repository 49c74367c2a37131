// The browser adapters over the machine's registry, version records beside the browser programs
// and a prefs.js of a Netscape 4 profile.
#include <gtest/gtest.h>

#include <string>

#include <windows.h>

#include "browser.h"
#include "launcher_folder.h"

namespace {

using launcher_test::LauncherFolder;

constexpr char kIE[] = "C:\\Program Files\\Internet Explorer\\IEXPLORE.EXE";
constexpr char kNetscape[] = "C:\\Program Files\\Netscape\\Communicator\\Program\\netscape.exe";

class BrowserTest : public LauncherFolder {
protected:
  void SetNumber(HKEY root, const std::string& key, const char* name, DWORD value) {
    HKEY opened = nullptr;
    ASSERT_EQ(RegCreateKeyExA(root, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &opened, nullptr),
              ERROR_SUCCESS);
    RegSetValueExA(opened, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    RegCloseKey(opened);
  }
  // A program file with a version record of that product version.
  void Program(const std::string& path, const std::string& version) {
    const size_t slash = path.rfind('\\');
    for (size_t at = path.find('\\', 3); at != std::string::npos && at <= slash;
         at = path.find('\\', at + 1)) {
      CreateDirectoryA(path.substr(0, at).c_str(), nullptr);
    }
    kst::test::FreshMachine::WriteHostFile(machine_.Host(path), "program\n");
    kst::test::FreshMachine::WriteHostFile(machine_.Host(path) + ".version",
                                           "FileVersion=" + version + "\nProductVersion=" + version + "\n");
  }
  void HtmClass(const std::string& name) { SetValue(HKEY_CLASSES_ROOT, ".htm", nullptr, name); }
  void IECommand(const std::string& command) {
    SetValue(HKEY_CLASSES_ROOT, "htmlfile\\shell\\open\\command", nullptr, command);
  }
  void NetscapeCommand(const std::string& command) {
    SetValue(HKEY_CLASSES_ROOT, "NetscapeMarkup\\shell\\open\\command", nullptr, command);
  }
};

TEST(ProgramPathTest, TheRuleOfQuotesAndBlanks) {
  const struct {
    const char* command;
    const char* path;
  } cases[] = {
      {"\"C:\\Program Files\\x.exe\" -nohome", "C:\\Program Files\\x.exe"},
      {"\"C:\\Program Files\\x.exe -nohome", "C:\\Program Files\\x.exe -nohome"},
      {"C:\\PROGRA~1\\x.exe -nohome", "C:\\PROGRA~1\\x.exe"},
      {"C:\\x.exe", "C:\\x.exe"},
      {"C:\\Program Files\\x.exe", "C:\\Program"},
      {" C:\\x.exe", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ProgramPathOfCommand(c.command), c.path) << c.command;
}

TEST_F(BrowserTest, TheHtmClassDecidesWhichBrowserIsTheDefault) {
  EXPECT_EQ(ChooseBrowser(), NoBrowser) << "no .htm class";
  Program(kNetscape, "4.0.0.0");
  NetscapeCommand(std::string("\"") + kNetscape + "\" -h \"%1\"");
  HtmClass("htmlfile");
  IECommand("C:\\PROGRA~1\\Internet Explorer\\iexplore.exe -nohome");
  EXPECT_EQ(ChooseBrowser(), InternetExplorer);
  IECommand("C:\\PROGRA~1\\Other\\other.exe -nohome");
  EXPECT_EQ(ChooseBrowser(), NoBrowser) << "a class whose command lacks IEXPLORE";
  IECommand("C:\\other.exe /with=iexplore");
  EXPECT_EQ(ChooseBrowser(), InternetExplorer) << "IEXPLORE anywhere, arguments included";

  HtmClass("NetscapeMarkup");
  NetscapeCommand(std::string("\"") + kNetscape + "\" IEXPLORE");
  EXPECT_FALSE(IsIEDefaultBrowser()) << "the Netscape tests decide for NetscapeMarkup";
  EXPECT_EQ(ChooseBrowser(), NetscapeLate) << "4.0 exactly is the later generation";
  Program(kNetscape, "3.4.0.0");
  EXPECT_EQ(ChooseBrowser(), NetscapeEarly);
  EXPECT_FALSE(cNetscapeEarlyBrowser().IsSupported());
  kst::test::FreshMachine::WriteHostFile(machine_.Host(kNetscape) + ".version", "");
  DeleteFileA((std::string(kNetscape) + ".version").c_str());
  EXPECT_EQ(ChooseBrowser(), NoBrowser) << "a program without version information";
}

TEST_F(BrowserTest, InternetExplorerVersionsMapThroughTheTable) {
  HtmClass("htmlfile");
  IECommand(std::string("\"") + kIE + "\" -nohome");
  const struct {
    const char* product;
    int major;
    bool supported;
  } cases[] = {
      {"4.40.308.0", 2, false}, {"4.70.1155.0", 3, false}, {"4.71.1712.0", 0, false},
      {"4.72.3110.0", 4, true}, {"5.0.2920.0", 5, true},   {"5.50.4134.0", 5, true},
      {"6.0.2600.0", 0, false}, {"3.0.0.0", 0, false},
  };
  cIEBrowser browser;
  for (const auto& c : cases) {
    Program(kIE, c.product);
    EXPECT_EQ(browser.GetVersion(), std::make_pair(c.major, 0)) << c.product;
    EXPECT_EQ(browser.IsSupported(), c.supported) << c.product;
  }
}

TEST_F(BrowserTest, ProgramPathsOfBothFamiliesOnEveryPath) {
  cIEBrowser ie;
  cNetscapeLateBrowser netscape;
  char buffer[300];
  std::memset(buffer, 'x', sizeof buffer);
  EXPECT_FALSE(ie.GetExePath(buffer, 255));
  EXPECT_STREQ(buffer, "") << "missing key";
  std::memset(buffer, 'x', sizeof buffer);
  EXPECT_FALSE(netscape.GetExePath(buffer, 255));
  EXPECT_STREQ(buffer, "");
  EXPECT_EQ(ie.GetVersion(), std::make_pair(0, 0));
  EXPECT_FALSE(ie.IsSupported());

  IECommand(" C:\\x.exe");
  NetscapeCommand(" C:\\x.exe");
  EXPECT_FALSE(ie.GetExePath(buffer, 255)) << "an empty path";
  EXPECT_STREQ(buffer, "");
  EXPECT_TRUE(netscape.GetExePath(buffer, 255)) << "the Netscape family answers true for an empty path";
  EXPECT_STREQ(buffer, "");

  IECommand(std::string("\"") + kIE + "\" -nohome");
  NetscapeCommand("C:\\NETSCAPE\\netscape.exe");
  EXPECT_TRUE(ie.GetExePath(buffer, 255));
  EXPECT_STREQ(buffer, kIE);
  EXPECT_TRUE(netscape.GetExePath(buffer, 255)) << "no quote, no blank: the whole command";
  EXPECT_STREQ(buffer, "C:\\NETSCAPE\\netscape.exe");
  NetscapeCommand(std::string("\"") + kNetscape + "\" -h \"%1\"");

  int length = 0;
  EXPECT_EQ(launcher_test::HandedOut([&](char* b, int n) { return ie.GetExePath(b, n) ? 1 : 0; }, 11, length),
            std::string(kIE).substr(0, 10));
  EXPECT_EQ(length, 1) << "cut, and still true";
  EXPECT_EQ(
      launcher_test::HandedOut([&](char* b, int n) { return netscape.GetExePath(b, n) ? 1 : 0; }, 11, length),
      std::string(kNetscape).substr(0, 10));
  EXPECT_EQ(length, 0) << "cut gives false";
}

TEST_F(BrowserTest, ProxySettingsOfTheRegistry) {
  cIEBrowser ie;
  cNetscapeEarlyBrowser early;
  EXPECT_FALSE(ie.UsesProxy());
  EXPECT_FALSE(early.UsesProxy());
  const std::string settings = "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
  const std::string proxy = "Software\\Netscape\\Netscape Navigator\\Proxy Information";
  SetNumber(HKEY_CURRENT_USER, settings, "ProxyEnable", 0);
  SetNumber(HKEY_CURRENT_USER, proxy, "Proxy Type", 0);
  EXPECT_FALSE(ie.UsesProxy());
  EXPECT_FALSE(early.UsesProxy());
  SetNumber(HKEY_CURRENT_USER, settings, "ProxyEnable", 1);
  SetNumber(HKEY_CURRENT_USER, proxy, "Proxy Type", 2);
  EXPECT_TRUE(ie.UsesProxy());
  EXPECT_TRUE(early.UsesProxy());
  SetNumber(HKEY_CURRENT_USER, proxy, "Proxy Type", 0xFFFFFFFF);
  EXPECT_FALSE(early.UsesProxy()) << "a signed comparison";
  SetValue(HKEY_CURRENT_USER, proxy, "Proxy Type", "3");
  EXPECT_TRUE(early.UsesProxy()) << "a text value is read as a number";
}

TEST_F(BrowserTest, TheProfileFileOfNetscape4) {
  cNetscapeLateBrowser netscape;
  EXPECT_EQ(netscape.GetPrefsFilePath(), "");
  NetscapeCommand(std::string("\"") + kNetscape + "\" -h \"%1\"");
  EXPECT_EQ(netscape.GetPrefsFilePath(), "") << "no current user";
  const std::string biff = "Software\\Netscape\\Netscape Navigator\\biff";
  SetValue(HKEY_CURRENT_USER, biff, "CurrentUser", "");
  EXPECT_EQ(netscape.GetPrefsFilePath(), "");
  SetValue(HKEY_CURRENT_USER, biff, "CurrentUser", "default");
  EXPECT_EQ(netscape.GetPrefsFilePath(), "C:\\PROGRAM FILES\\NETSCAPE\\Users\\default\\prefs.js");
  NetscapeCommand("C:\\NAVIGATOR\\NETSCAPE.EXE");
  EXPECT_EQ(netscape.GetPrefsFilePath(), "C:\\NAVIGATOR\\NETSCAPE.EXEUsers\\default\\prefs.js")
      << "without COMM the path is kept whole";
  SetValue(HKEY_CURRENT_USER, biff, "CurrentUser", std::string(250, 'u'));
  EXPECT_EQ(netscape.GetPrefsFilePath(), "") << "a path longer than MAX_PATH";
}

TEST_F(BrowserTest, TheProxyLineOfPrefsJs) {
  NetscapeCommand("C:\\Netscape\\Communicator\\netscape.exe");
  SetValue(HKEY_CURRENT_USER, "Software\\Netscape\\Netscape Navigator\\biff", "CurrentUser", "kunde");
  cNetscapeLateBrowser netscape;
  EXPECT_FALSE(netscape.UsesProxy()) << "no prefs.js";
  CreateDirectoryA("C:\\NETSCAPE", nullptr);
  CreateDirectoryA("C:\\NETSCAPE\\Users", nullptr);
  CreateDirectoryA("C:\\NETSCAPE\\Users\\kunde", nullptr);
  const std::string prefs = "C:\\NETSCAPE\\Users\\kunde\\prefs.js";
  const std::string head = "// Netscape User Preferences\nuser_pref(\"browser.startup.page\", 1);\n";
  const struct {
    std::string lines;
    bool proxy;
  } cases[] = {
      {head, false},
      {head + "user_pref(\"network.proxy.type\", 0);\n", false},
      {head + "user_pref(\"network.proxy.type\", 1);\n", true},
      {head + "user_pref(\"network.proxy.type\", 2);\n", true},
      {head + "user_pref(\"network.proxy.type\", 0);\nuser_pref(\"network.proxy.type\", 3);\n", true},
      {head + "user_pref(\"network.proxy.http\", \"proxy\");\n", false},
      // A long line comes in pieces of 255 characters; the name's piece decides.
      {"user_pref(\"x\", \"" + std::string(300, 'a') + "\");\nuser_pref(\"network.proxy.type\", 1);\n", true},
      // The piece ends right after the name: nothing beyond it is read, and nothing is decided.
      {std::string(235, ' ') + "\"network.proxy.type\", 1);\n", false},
  };
  for (const auto& c : cases) {
    kst::test::FreshMachine::WriteHostFile(machine_.Host(prefs), c.lines);
    EXPECT_EQ(netscape.UsesProxy(), c.proxy) << c.lines;
  }
}

}  // namespace
