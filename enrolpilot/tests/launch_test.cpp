// The launcher from start to end: the program enrolpilot installed beside its libraries on a fresh
// machine, the browser stand-in registered as the default browser, the registration site and the
// ping host on loopback inside a network namespace of the test's own (so that the listeners on
// port 80 stay inside). The built-in engine of the browser stand-in runs every flow; one test runs
// the whole registration in real headless Chromium.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <windows.h>

#include "launcher.h"
#include "launcher_folder.h"
#include "ras/phonebook.h"
#include "remote_access.h"
#include "site_support.h"

namespace {

namespace fs = std::filesystem;
using kst::ras::PhonebookEntry;
using launcher_test::LauncherFolder;

constexpr char kBrowser[] = "C:\\Program Files\\Internet Explorer\\IEXPLORE.EXE";
// Field1 of lrfallbk.frm. ExpectGaveUp counts the boxes that show it.
constexpr char kFallbackText[] = "Die Online-Registrierung ist zur Zeit nicht moeglich.";
// Field1 of lrpermis.frm. The scripts match the permission box by the start of this text.
constexpr char kPermitText[] = "Darf eine Verbindung zum Internet hergestellt werden?";
// After this wait RunLauncher records a failure and ends the launcher with code 98.
constexpr DWORD kLauncherWait = 240000;  // ms: a few probe time-outs, emulated and sanitized

TEST(BrowserCommandLineTest, EveryPieceInOrderAndLongTextsGrowTheLine) {
  char* line =
      BuildBrowserCommandLine("C:\\Program Files\\IE\\IEXPLORE.EXE", "http://site/register?", "0123", 4711);
  ASSERT_NE(line, nullptr);
  EXPECT_STREQ(line,
               "\"C:\\Program Files\\IE\\IEXPLORE.EXE\" http://site/register?login=0123"
               "&redirect=127.0.0.1:4711");
  std::free(line);
  // With these lengths the line is 1+254+2+255+6+255+20+1 = 794 characters. The whole of every
  // text must appear in it, with nothing cut.
  const std::string site(255, 's');
  const std::string login(255, 'l');
  const std::string path(254, 'p');
  line = BuildBrowserCommandLine(path.c_str(), site.c_str(), login.c_str(), 0);
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(std::string(line), "\"" + path + "\" " + site + "login=" + login + "&redirect=127.0.0.1:0")
      << "a failed listen leaves port 0";
  std::free(line);
}

// Each test gets a fresh machine with the launcher folder laid out. The registration site is
// started only by the tests that need it, and what the launcher did is read back from the
// machine's journal, flowpath.ini and the site's log.
class LaunchTest : public LauncherFolder {
protected:
  void SetUp() override {
    LauncherFolder::SetUp();
    // The variable is cleared so that every flow uses the built-in engine. The Chromium test sets
    // it after SetUp.
    unsetenv("KST_BROWSER_ENGINE");
    Link(KST_ENROLPILOT, "C:\\Launcher\\enrolpilot.exe");
    Install(KST_LIB_ZKWDLG, "ZkwDlg.dll");
    Install(KST_LIB_GFXLB32, "gfxlb32.dll");
    Install(KST_LIB_LANGCODES, "langcodes.dll");
    // The folders are made before Link because std::filesystem::create_symlink does not create
    // missing parent directories.
    CreateDirectoryA("C:\\Program Files", nullptr);
    CreateDirectoryA("C:\\Program Files\\Internet Explorer", nullptr);
    Link(KST_WEBBROWSER, kBrowser);
    // The registration tests run with this version. The first case of the unusable-browser test
    // shows that 6.0.2600.0 makes the launcher give up.
    BrowserVersion("5.0.2920.0");
    SetValue(HKEY_CLASSES_ROOT, ".htm", nullptr, "htmlfile");
    SetValue(HKEY_CLASSES_ROOT, "htmlfile\\shell\\open\\command", nullptr,
             std::string("\"") + kBrowser + "\" -nohome");
    // Each form is an INI text whose [Field Profile] values are the texts the launcher shows. The
    // tests find these texts again in the "box" and "dialog-library" journal lines.
    WriteFile("lrfallbk.frm", std::string("[Misc]\r\nTitle=Registrierung\r\n[Field Profile]\r\nField1=") +
                                  kFallbackText + "\r\n");
    WriteFile("lrpermis.frm",
              std::string("[Misc]\r\nTitle=Verbindung\r\n[Field Profile]\r\nField1=") + kPermitText + "\r\n");
    WriteFile("lrconect.frm", "[Misc]\r\nTitle=Verbindung\r\n[Field Profile]\r\nField1=Verbinde...\r\n");
    WriteFile("lrselect.frm",
              "[Misc]\r\nTitle=Auswahl\r\n[Field Profile]\r\nField1=Weiter\r\nField2=Abbrechen\r\n"
              "Field3=Bitte waehlen Sie eine Verbindung.\r\nField4=Noch einmal waehlen.\r\n");
    WriteFile("lraol.frm",
              "[Misc]\r\nTitle=Online-Dienst\r\n[Field Profile]\r\nField1=Bitte anmelden\r\n"
              "Field2=Verbindung wird getrennt\r\n");
    WriteFile("preload.ini", "[Language]\r\nSetLanguage=GER\r\n");
    Flowpath("");
  }
  void TearDown() override {
    // The site is stopped before the folder is left, so its listener on port 80 or 8080 never
    // outlives the test.
    site_.reset();
    LauncherFolder::TearDown();
  }

  // Enters the test's own network, or says why the machine cannot.
  bool PrivateNetwork() {
    // An empty answer means the namespace was entered. Any other text is the reason, which the
    // caller hands to GTEST_SKIP.
    const std::string why = kst::site::EnterPrivateNetwork();
    if (why.empty()) return true;
    skip_reason_ = "the launcher's flow needs a network namespace of its own: " + why;
    return false;
  }
  void StartSite(unsigned short port) {
    // The site writes its requests to site.log under the machine's root, where SiteLog reads them.
    // Any error text fails the test at once.
    site_ = std::make_unique<kst::site::RunningSite>(KST_REGSITE, "127.0.0.1", port,
                                                     machine_.Root() + "/site.log");
    ASSERT_EQ(site_->Error(), "");
  }
  void Flowpath(const std::string& extra, unsigned short site_port = 80) {
    // The extra keys go after Login inside [Linkrunner]. The site_port argument changes only
    // LaunchSite, while PingHost stays 127.0.0.1.
    WriteFile("flowpath.ini", "[Linkrunner]\r\nPingHost=127.0.0.1\r\nLaunchSite=http://127.0.0.1:" +
                                  std::to_string(site_port) + "/register?\r\nLogin=KST-0815\r\n" + extra);
  }
  void Link(const char* built, const std::string& windows_path) {
    // The host path of the Windows path becomes a symlink to the built program, so the launcher
    // finds the real binary at that path.
    fs::create_symlink(built, machine_.Host(windows_path));
  }
  void Install(const char* built, const char* name) {
    fs::copy_file(built, machine_.Host(PathOf(name)), fs::copy_options::overwrite_existing);
  }
  void BrowserVersion(const std::string& version) {
    // The browser's version is read from a file beside it named "<path>.version", which holds
    // FileVersion and ProductVersion lines.
    kst::test::FreshMachine::WriteHostFile(machine_.Host(kBrowser) + ".version",
                                           "FileVersion=" + version + "\nProductVersion=" + version + "\n");
  }
  void Script(const std::string& text) { machine_.WriteScript(text); }
  void InstallRemoteAccess(const std::vector<PhonebookEntry>& entries) {
    launcher_test::InstallRemoteAccess(machine_, entries);
  }
  // Every password starts with "geheim-", which is how the dial-up test can search the whole
  // journal for it. A dial_result of 0 dials in; the busy-line test uses 676 for an entry that
  // fails.
  static PhonebookEntry Entry(const std::string& name, DWORD result, const std::string& network) {
    PhonebookEntry entry;
    entry.name = name;
    entry.phone_number = "0301234567";
    entry.user_name = "kunde";
    entry.password = "geheim-" + name;
    entry.dial_result = result;
    entry.network = network;
    return entry;
  }

  // Runs the launcher to its end; its exit code.
  DWORD RunLauncher() {
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started = {};
    // CreateProcessA may write into its command-line buffer, so it gets the writable data of a
    // string and not a literal.
    std::string line = "C:\\Launcher\\enrolpilot.exe";
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, "C:\\Launcher", &startup,
                        &started)) {
      ADD_FAILURE() << "the launcher does not start: " << GetLastError();
      return 99;
    }
    DWORD code = 99;
    if (WaitForSingleObject(started.hProcess, kLauncherWait) != WAIT_OBJECT_0) {
      ADD_FAILURE() << "the launcher does not end";
      TerminateProcess(started.hProcess, 98);
      // The second wait makes sure the process has ended before its exit code is read.
      WaitForSingleObject(started.hProcess, INFINITE);
    }
    GetExitCodeProcess(started.hProcess, &code);
    CloseHandle(started.hThread);
    CloseHandle(started.hProcess);
    return code;
  }

  std::vector<std::string> Journal(const std::string& kind) const { return machine_.JournalLines(kind); }
  int CountWith(const std::string& kind, const std::string& part) const {
    int n = 0;
    // Each line counts at most once, however often the part occurs in it.
    for (const std::string& line : Journal(kind)) n += line.find(part) != std::string::npos;
    return n;
  }
  // Cancel and Identity come from [Register] in flowpath.ini, and a missing key reads as "-". A
  // finished registration gives "Cancel=0 Identity=1", and a launcher that gave up leaves
  // "Cancel=- Identity=-".
  std::string Register() {
    char cancel[16];
    char identity[16];
    GetPrivateProfileStringA("Register", "Cancel", "-", cancel, sizeof cancel, "C:\\Launcher\\flowpath.ini");
    GetPrivateProfileStringA("Register", "Identity", "-", identity, sizeof identity,
                             "C:\\Launcher\\flowpath.ini");
    return std::string("Cancel=") + cancel + " Identity=" + identity;
  }
  std::string SiteLog() const { return kst::test::FreshMachine::ReadHostFile(machine_.Root() + "/site.log"); }

  // What a completed registration leaves.
  void ExpectRegistered(const std::string& engine) {
    const auto opened = Journal("browser");
    ASSERT_FALSE(opened.empty()) << "no browser was started";
    // The journal line is JSON, so the raw strings below carry its escaped quotes and backslashes.
    // The redirect port is left unchecked because the launcher's listener picks it.
    EXPECT_NE(opened[0].find("\"engine\":\"" + engine + "\""), std::string::npos) << opened[0];
    EXPECT_NE(opened[0].find(R"(\"C:\\Program Files\\Internet Explorer\\IEXPLORE.EXE\" )"
                             R"(http://127.0.0.1:80/register?login=KST-0815&redirect=127.0.0.1:)"),
              std::string::npos)
        << opened[0];
    EXPECT_EQ(CountWith("browser", "Registrierung abgeschlossen"), 1) << "the browser reached the final page";
    EXPECT_EQ(Register(), "Cancel=0 Identity=1");
    const std::string log = SiteLog();
    EXPECT_NE(log.find("GET /register?login=KST-0815&redirect=127.0.0.1:"), std::string::npos) << log;
    EXPECT_NE(log.find("GET /done"), std::string::npos) << log;
  }
  void ExpectGaveUp() {
    // Giving up means the fallback text is shown once, no browser is started and [Register] is
    // never written.
    EXPECT_EQ(CountWith("box", kFallbackText), 1) << "the fallback message, once";
    EXPECT_TRUE(Journal("browser").empty()) << "no browser";
    EXPECT_EQ(Register(), "Cancel=- Identity=-");
  }

  std::unique_ptr<kst::site::RunningSite> site_;
  std::string skip_reason_;
  kst::test::NobodyAnswers nobody_;
};

TEST_F(LaunchTest, WithoutItsLibrariesTheLauncherEndsSilently) {
  // With gfxlb32.dll gone the launcher still exits with 0, and it shows no box and opens no
  // browser.
  DeleteFileA("C:\\Launcher\\gfxlb32.dll");
  EXPECT_EQ(RunLauncher(), 0u);
  EXPECT_TRUE(Journal("box").empty());
  EXPECT_TRUE(Journal("browser").empty());
}

TEST_F(LaunchTest, ABrowserThatCannotBeUsedGivesUpWithTheFallbackMessage) {
  const struct {
    const char* name;
    const char* version;
    bool proxy;
    const char* flowpath;
  } cases[] = {
      {"an unsupported version", "6.0.2600.0", false, ""},
      {"a proxy configured", "5.0.2920.0", true, ""},
      {"the launch disabled", "5.0.2920.0", false, "Disable=1\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BrowserVersion(c.version);
    // ProxyEnable is written in every case, with 0 outside the proxy case, so a 1 does not carry
    // over into the next case.
    DWORD enable = c.proxy ? 1 : 0;
    HKEY key = nullptr;
    RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings", 0,
                    nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
    RegSetValueExA(key, "ProxyEnable", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&enable), sizeof enable);
    RegCloseKey(key);
    Flowpath(c.flowpath);
    // The journal is emptied so that ExpectGaveUp counts only this run.
    kst::test::FreshMachine::WriteHostFile(machine_.Root() + "/journal.jsonl", "");
    EXPECT_EQ(RunLauncher(), 0u);
    ExpectGaveUp();
  }
  // The launch is disabled here as well, but with ShowFallbackDialog=0 not even the fallback box
  // appears.
  Flowpath("Disable=1\r\nShowFallbackDialog=0\r\n");
  kst::test::FreshMachine::WriteHostFile(machine_.Root() + "/journal.jsonl", "");
  EXPECT_EQ(RunLauncher(), 0u);
  EXPECT_TRUE(Journal("box").empty()) << "without the fallback dialog the launcher ends silently";
}

TEST_F(LaunchTest, ARegistrationOverTheLocalNetwork) {
  if (!PrivateNetwork()) GTEST_SKIP() << skip_reason_;
  StartSite(80);
  // ShowWelcomeDialog=1 is what produces the one OK_SplashEx call counted below.
  Flowpath("ShowWelcomeDialog=1\r\n");
  EXPECT_EQ(RunLauncher(), 0u);
  ExpectRegistered("built-in");
  EXPECT_TRUE(Journal("box").empty()) << "no question asked over a working network";
  EXPECT_EQ(CountWith("dialog-library", "OK_SplashEx"), 1) << "the welcome dialog";
  EXPECT_EQ(CountWith("dialog-library", "CreateStatusDlgEx"), 1) << "the status dialog";
  EXPECT_EQ(CountWith("dialog-library", "DestroyStatusDlg"), 1);
}

TEST_F(LaunchTest, ARegistrationInHeadlessChromium) {
  const char* configured = std::getenv("KST_CHROMIUM");
  // An empty KST_CHROMIUM counts as unset.
  const std::string chromium =
      configured != nullptr && *configured != '\0' ? configured : "/usr/bin/chromium";
  if (!fs::exists(chromium)) {
    GTEST_SKIP() << "Chromium is not installed at " << chromium << " (tools/bootstrap.sh installs it)";
  }
  if (!PrivateNetwork()) GTEST_SKIP() << skip_reason_;
  setenv("KST_BROWSER_ENGINE", "chromium", 1);
  StartSite(80);
  EXPECT_EQ(RunLauncher(), 0u);
  // Chromium sends the apostrophes of next='...' percent-encoded; the final page is reached only
  // when the responder reads them.
  ExpectRegistered("chromium");
}

TEST_F(LaunchTest, AProbeThatFailsWithNothingElseToTryGivesUp) {
  if (!PrivateNetwork()) GTEST_SKIP() << skip_reason_;
  const struct {
    const char* name;
    const char* ping_host;
  } cases[] = {
      {"refused", "127.0.0.1"},
      {"timed out (no route)", "10.213.7.1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    kst::test::FreshMachine::WriteHostFile(machine_.Root() + "/journal.jsonl", "");
    WriteFile("flowpath.ini", std::string("[Linkrunner]\r\nShowAllow=none\r\nPingHost=") + c.ping_host +
                                  "\r\nLaunchSite=http://127.0.0.1/register?\r\n");
    EXPECT_EQ(RunLauncher(), 0u);
    ExpectGaveUp();
  }
}

TEST_F(LaunchTest, DecliningPermissionGivesUp) {
  // This test does not enter a network namespace. The No answer ends the flow before the status
  // dialog is created.
  Flowpath("ShowAllow=BeforeLiveConnection\r\n");
  Script("box text~\"Darf eine Verbindung\" : press No\n");
  EXPECT_EQ(RunLauncher(), 0u);
  EXPECT_EQ(CountWith("box", kPermitText), 1);
  EXPECT_EQ(CountWith("dialog-library", "CreateStatusDlgEx"), 0) << "declined before the status dialog";
  ExpectGaveUp();
}

TEST_F(LaunchTest, OneDialUpEntryIsDialledAfterTheFailingFirstProbe) {
  if (!PrivateNetwork()) GTEST_SKIP() << skip_reason_;
  // The site serves on 8080; port 80 of the ping host exists only while the entry is dialled in.
  StartSite(8080);
  // Dialling this entry succeeds and brings up port 80 of the ping host, so the probe after the
  // dial succeeds.
  InstallRemoteAccess({Entry("Anbieter", 0, "127.0.0.1:80")});
  Flowpath("ShowAllow=BeforeDialup\r\n", 8080);
  Script("box text~\"Darf eine Verbindung\" : press Yes\n");
  EXPECT_EQ(RunLauncher(), 0u);
  EXPECT_EQ(CountWith("box", kPermitText), 1) << "asked once, after the failed first probe";
  EXPECT_EQ(CountWith("dialog-library", "SelectionDialogEx"), 0) << "one entry is dialled directly";
  EXPECT_EQ(CountWith("browser", "Registrierung abgeschlossen"), 1);
  EXPECT_EQ(Register(), "Cancel=0 Identity=1");
  // Every password starts with "geheim", so searching the whole journal for it covers every entry.
  const std::string all = machine_.Journal();
  EXPECT_EQ(all.find("geheim"), std::string::npos) << "the dial-up password is never journalled";
}

TEST_F(LaunchTest, SeveralEntriesAreOfferedAgainWithTheRetryPromptWhenTheChosenOneFails) {
  if (!PrivateNetwork()) GTEST_SKIP() << skip_reason_;
  StartSite(8080);
  // The first entry fails to dial and the second succeeds. That makes the launcher show the
  // selection dialog a second time, now with the retry prompt of Field4.
  InstallRemoteAccess({Entry("Besetzt", 676, ""), Entry("Anbieter", 0, "127.0.0.1:80")});
  Flowpath("ShowAllow=none\r\n", 8080);
  // The first rule answers only the first selection dialog; the second rule answers every later
  // one.
  Script("dialog id=SELECTION once : check 1101 ; press OK\ndialog id=SELECTION : check 1102 ; press OK\n");
  EXPECT_EQ(RunLauncher(), 0u);
  EXPECT_EQ(CountWith("dialog-library", "Bitte waehlen Sie eine Verbindung."), 1);
  EXPECT_EQ(CountWith("dialog-library", "Noch einmal waehlen."), 1) << "the retry prompt after the busy line";
  EXPECT_EQ(Register(), "Cancel=0 Identity=1");
}

TEST_F(LaunchTest, TheOnlineServiceRouteAndTheBoundOnSilentRounds) {
  if (!PrivateNetwork()) GTEST_SKIP() << skip_reason_;
  Link(KST_AOLCLIENT, "C:\\Launcher\\aol.exe");
  SetValue(HKEY_CLASSES_ROOT, "aol\\shell\\open\\command", nullptr, "\"C:\\Launcher\\aol.exe\" -u %1");
  // The client is registered under the aol class but never brings a listener up, so every round
  // fails.
  Flowpath("ShowAllow=none\r\n");  // nothing listens on port 80: every probe fails
  EXPECT_EQ(RunLauncher(), 0u);
  const int starts = static_cast<int>(Journal("online-service").size());
  EXPECT_EQ(starts, kMaxSilentRounds) << "the client is tried a bounded number of rounds";
  // Field1 and Field2 of lraol.frm are shown once in each round.
  EXPECT_EQ(CountWith("box", "Bitte anmelden"), kMaxSilentRounds);
  EXPECT_EQ(CountWith("box", "Verbindung wird getrennt"), kMaxSilentRounds);
  // The pattern ends with the JSON string's closing quote. So the "-u %1" part of the registered
  // command is not on the client's command line.
  EXPECT_EQ(CountWith("online-service", "\"command_line\":\"\\\"C:\\\\Launcher\\\\aol.exe\\\"\""), starts)
      << "the quoted path alone";
  ExpectGaveUp();
}

}  // namespace
