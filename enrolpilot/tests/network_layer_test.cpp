// The connection manager over the machine's remote access and a registered online-service
// client, and the process watcher over a helper program.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <windows.h>

#include "launcher_folder.h"
#include "network_layer.h"
#include "process_snooper.h"
#include "ras/phonebook.h"
#include "remote_access.h"

namespace {

namespace fs = std::filesystem;
using kst::ras::PhonebookEntry;
using launcher_test::LauncherFolder;

constexpr char kChild[] = "C:\\Launcher\\child.exe";

class NetworkLayerTest : public LauncherFolder {
protected:
  void SetUp() override {
    LauncherFolder::SetUp();
    fs::create_symlink(KST_CHILD_PROGRAM, machine_.Host(kChild));
  }
  void InstallRemoteAccess(const std::vector<PhonebookEntry>& entries) {
    launcher_test::InstallRemoteAccess(machine_, entries);
  }
  static PhonebookEntry Entry(const std::string& name, DWORD result, const std::string& password) {
    PhonebookEntry entry;
    entry.name = name;
    entry.phone_number = "0301234567";
    entry.user_name = "kunde";
    entry.password = password;
    entry.dial_result = result;
    return entry;
  }
  void RegisterAOL(const std::string& command) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, "aol\\shell\\open\\command", 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegSetValueExA(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(command.c_str()),
                   static_cast<DWORD>(command.size() + 1));
    RegCloseKey(key);
  }
  std::string Journal() const { return machine_.Journal(); }
  int Count(const std::string& text, const std::string& part) const {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
  }
  // Waits (generously, for an emulated run) until the helper has written its marker file.
  bool Started(const std::string& marker) {
    for (int i = 0; i < 600; ++i) {
      if (ReadFile(marker) == "started\n") return true;
      Sleep(50);
    }
    return false;
  }
  static std::vector<std::string> Names(char** names) {
    std::vector<std::string> all;
    for (; names != nullptr && *names != nullptr; ++names) all.push_back(*names);
    return all;
  }
};

TEST_F(NetworkLayerTest, WithoutRemoteAccessOrClientOnlyThePresentConnectionIsThere) {
  cNetworkLayer layer;
  EXPECT_EQ(layer.ConnectionCount(), 1);
  EXPECT_EQ(layer.IsConnected(), 1);
  char** names = layer.GetSelectableNames();
  ASSERT_NE(names, nullptr);
  EXPECT_EQ(names[0], nullptr);
  EXPECT_EQ(layer.ConnectByName(".Live"), 1);
  EXPECT_EQ(layer.ConnectByName(nullptr), 0);
  EXPECT_EQ(layer.IsConnected(), 0) << "no current connection after a failed ConnectByName";
  EXPECT_EQ(layer.ConnectByName(".live"), 0) << "names compare exactly";
}

TEST_F(NetworkLayerTest, DialUpEntriesAreOfferedInOrderAndTheFirstOfANameThatComesUpIsCurrent) {
  // Remote access dials an entry by its name, so both entries of one name dial alike.
  InstallRemoteAccess({Entry("Zuhause", 0, "geheim-eins"), Entry(".Live", 0, ""),
                       Entry("Zuhause", 0, "geheim-zwei"), Entry("Büro", 678, "geheim-drei")});
  cNetworkLayer layer;
  EXPECT_EQ(layer.ConnectionCount(), 5);
  EXPECT_EQ(Names(layer.GetSelectableNames()), (std::vector<std::string>{"Zuhause", "Zuhause", "Büro"}))
      << "an entry named .Live is never offered; two of one name both are";
  EXPECT_EQ(layer.IsConnected(), 1) << "the present connection stays current";

  EXPECT_EQ(layer.ConnectByName("Büro"), 0) << "no answer";
  EXPECT_EQ(layer.IsConnected(), 0);
  EXPECT_EQ(layer.ConnectByName("Zuhause"), 1);
  EXPECT_EQ(layer.IsConnected(), 1);
  // Asking for the same name again hangs up (with its pause) and dials anew.
  const DWORD before = GetTickCount();
  EXPECT_EQ(layer.ConnectByName("Zuhause"), 1);
  EXPECT_GE(GetTickCount() - before, cDialupNetworkConnection::kHangUpPause - 100);
  EXPECT_EQ(layer.ConnectByName(".Live"), 1);

  const std::string journal = Journal();
  EXPECT_EQ(journal.find("geheim"), std::string::npos) << "a dial-up password is never journalled";
}

TEST_F(NetworkLayerTest, APhoneBookOfMoreThanFiftyEntriesListsNoDialUp) {
  std::vector<PhonebookEntry> entries;
  for (int i = 0; i < 51; ++i) entries.push_back(Entry("Anbieter " + std::to_string(i), 0, ""));
  InstallRemoteAccess(entries);
  RASENTRYNAMEA* table = reinterpret_cast<RASENTRYNAMEA*>(1);
  EXPECT_EQ(EnumPhonebookEntries(&table), 0);
  EXPECT_EQ(table, nullptr);
  cNetworkLayer layer;
  EXPECT_EQ(layer.ConnectionCount(), 1);

  entries.pop_back();
  InstallRemoteAccess(entries);
  EXPECT_EQ(EnumPhonebookEntries(&table), 50);
  ASSERT_NE(table, nullptr);
  EXPECT_STREQ(table[49].szEntryName, "Anbieter 49");
}

TEST(AOLCommandTest, QuotedPathsLoseTheirArgumentsAndUnquotedCommandsKeepThem) {
  const struct {
    const char* value;
    const char* command;
  } cases[] = {
      {"\"C:\\Program Files\\AOL\\aol.exe\" -u %1", "\"C:\\Program Files\\AOL\\aol.exe\""},
      {"  \t\"C:\\AOL\\aol.exe\" x", "\"C:\\AOL\\aol.exe\""},
      {"C:\\AOL\\aol.exe -u %1", "C:\\AOL\\aol.exe -u %1"},
      {"\r\n C:\\AOL\\aol.exe", "C:\\AOL\\aol.exe"},
      {"\"C:\\AOL Neu\\aol.exe -u", "\"C:\\AOL Neu\\aol.exe -u\""},
      {"C:\\AOL\\aol.exe \"x\"", "C:\\AOL\\aol.exe "},
      {"", ""},
  };
  for (const auto& c : cases) {
    char command[300];
    MakeAOLCommand(c.value, command, sizeof command);
    EXPECT_STREQ(command, c.command) << c.value;
  }
  char small[6];
  MakeAOLCommand("\"C:\\AOL\\aol.exe\"", small, sizeof small);
  EXPECT_STREQ(small, "\"C:\\A") << "cut, and terminated";
}

TEST_F(NetworkLayerTest, TheClientIsStartedWithItsBoxAndEndedWithTheOtherWhenTheManagerGoes) {
  WriteFile("lraol.frm",
            "[Misc]\nTitle=Online-Dienst\n[Field Profile]\nField1=Bitte anmelden\n"
            "Field2=Verbindung wird getrennt\n");
  RegisterAOL(std::string("  ") + kChild + " C:\\Launcher\\aol-started.txt");
  EXPECT_EQ(IsAOLRegistered(), 1);
  {
    cNetworkLayer layer;
    EXPECT_EQ(Names(layer.GetSelectableNames()), (std::vector<std::string>{"AOL"}));
    EXPECT_EQ(layer.ConnectByName("AOL"), 1);
    EXPECT_TRUE(Started("aol-started.txt"));
    EXPECT_EQ(layer.IsConnected(), 1);
    const std::string journal = Journal();
    EXPECT_EQ(Count(journal, "Bitte anmelden"), 1);
    EXPECT_NE(journal.find("Online-Dienst"), std::string::npos);
    EXPECT_EQ(journal.find("Verbindung wird getrennt"), std::string::npos);
  }
  EXPECT_EQ(Count(Journal(), "Verbindung wird getrennt"), 1) << "the closing box once, as the manager goes";
}

TEST_F(NetworkLayerTest, AListedButUnusedClientShowsNothingAndAClientThatCannotStartFails) {
  WriteFile("lraol.frm", "[Field Profile]\nField1=Bitte anmelden\nField2=Verbindung wird getrennt\n");
  RegisterAOL("C:\\Launcher\\missing.exe");
  {
    cNetworkLayer layer;
    EXPECT_EQ(layer.ConnectByName("AOL"), 0);
    EXPECT_EQ(layer.IsConnected(), 0);
  }
  const std::string journal = Journal();
  EXPECT_EQ(journal.find("Bitte anmelden"), std::string::npos);
  EXPECT_EQ(journal.find("Verbindung wird getrennt"), std::string::npos);
}

TEST_F(NetworkLayerTest, TheWatcherFollowsItsProgramAndReleasesItOnce) {
  std::string missing = "C:\\Launcher\\missing.exe";
  cProcessSnooper failed(missing.data());
  EXPECT_EQ(failed.IsRunning(10), 0);
  EXPECT_EQ(failed.Kill(), 0);

  std::string long_running = std::string(kChild) + " C:\\Launcher\\long.txt";
  cProcessSnooper running(long_running.data());
  ASSERT_TRUE(Started("long.txt"));
  EXPECT_EQ(running.IsRunning(10), 1);
  EXPECT_EQ(running.Kill(), 1);
  EXPECT_EQ(running.IsRunning(10), 0);
  EXPECT_EQ(running.Kill(), 0);

  std::string short_running = std::string(kChild) + " C:\\Launcher\\short.txt 100";
  cProcessSnooper ending;
  ASSERT_NE(ending.Start(short_running.data()), 0);
  int polls = 0;
  while (ending.IsRunning(100) && polls < 600) ++polls;
  EXPECT_LT(polls, 600) << "the program ends on its own";
  EXPECT_EQ(ending.IsRunning(10), 0);
  EXPECT_EQ(ending.Kill(), 0);
}

TEST_F(NetworkLayerTest, IsRunningReturnsEarlyForWindowInput) {
  std::string line = std::string(kChild) + " C:\\Launcher\\input.txt";
  cProcessSnooper watcher(line.data());
  ASSERT_TRUE(Started("input.txt"));
  MSG message;
  PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE);  // this thread's queue exists
  const DWORD thread = GetCurrentThreadId();
  std::thread poster([thread] {
    Sleep(500);
    PostThreadMessageA(thread, WM_USER + 9, 0, 0);
  });
  const DWORD before = GetTickCount();
  EXPECT_EQ(watcher.IsRunning(120000), 1);
  EXPECT_LT(GetTickCount() - before, 60000u) << "woken by the posted message, not the wait's end";
  poster.join();
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
  }
  EXPECT_EQ(watcher.Kill(), 1);
}

}  // namespace
