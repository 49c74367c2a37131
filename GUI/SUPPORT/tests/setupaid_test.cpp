// setupaid through the scripted user: its exports by name and ordinal, each dialog's texts,
// buttons, close box and Esc, the bonus list from thrdparty.ini, and the missing templates.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <windows.h>

#include "dialogs/dialogs_internal.h"
#include "test_machine.h"

namespace fs = std::filesystem;

namespace {

using kst::test::FreshMachine;
using Export = int (*)(HWND, int*, LPARAM);

constexpr int kUntouched = 4711;

struct NamedExport {
  const char* name;
  WORD ordinal;
};
constexpr NamedExport kExports[] = {{"ScriptExitSetup", 1},         {"ScriptInstallSetup", 2},
                                    {"ScriptLaunchBonusDialog", 3}, {"ScriptLaunchConfigWizard", 4},
                                    {"ScriptLicense", 5},           {"ScriptWarning", 6}};

// What a test saw of the dialog each time the user was about to act.
struct Seen {
  std::string caption;
  std::string description;  // control 1024 of the bonus dialog
  HICON big_icon = nullptr;
  std::vector<UINT> system_menu;
  std::vector<int> column_widths;
  int client_width = 0;
};

class SetupAidTest : public ::testing::Test {
protected:
  void SetUp() override {
    previous_folder_ = fs::current_path();
    module_ = LoadLibraryA("setupaid.dll");
    ASSERT_NE(module_, nullptr) << GetLastError();
    fs::create_directories(machine_.Host("C:\\MEDIUM") + "/enu/win98");
    ASSERT_TRUE(SetCurrentDirectoryA("C:\\MEDIUM"));
    kst::dialogs::SetModalObserver([this](HWND dialog) { seen_.push_back(Look(dialog)); });
  }
  void TearDown() override {
    kst::dialogs::SetModalObserver(nullptr);
    fs::current_path(previous_folder_);
    if (module_) FreeLibrary(module_);
  }

  static Seen Look(HWND dialog) {
    Seen seen;
    char text[512];
    GetWindowTextA(dialog, text, sizeof text);
    seen.caption = text;
    if (GetDlgItemTextA(dialog, 1024, text, sizeof text) || GetDlgItem(dialog, 1024)) seen.description = text;
    seen.big_icon = reinterpret_cast<HICON>(SendMessageA(dialog, WM_GETICON, ICON_BIG, 0));
    HMENU menu = GetSystemMenu(dialog, FALSE);
    for (int i = 0; i < GetMenuItemCount(menu); ++i) seen.system_menu.push_back(GetMenuItemID(menu, i));
    if (HWND list = GetDlgItem(dialog, 1029)) {
      RECT client;
      GetClientRect(list, &client);
      seen.client_width = client.right;
      for (int c = 0; c < 3; ++c) seen.column_widths.push_back(ListView_GetColumnWidth(list, c));
    }
    return seen;
  }

  Export Function(const char* name) const {
    return reinterpret_cast<Export>(reinterpret_cast<void*>(GetProcAddress(module_, name)));
  }
  void Script(const std::string& text) const { machine_.WriteScript(text); }
  void BonusList(const std::string& text) const {
    FreshMachine::WriteHostFile(machine_.Host("C:\\MEDIUM") + "/enu/win98/thrdparty.ini", text);
  }
  // A list of count programs named P1, P2, ... with titles "Programm n" and descriptions "Text n".
  void BonusPrograms(int count) const {
    std::string text = "[Product]\ncount=" + std::to_string(count) + "\n";
    for (int n = 1; n <= count; ++n) text += std::to_string(n) + "=P" + std::to_string(n) + "\n";
    for (int n = 1; n <= count; ++n)
      text += "[P" + std::to_string(n) + "]\nTitle=Programm " + std::to_string(n) +
              "\nSize=" + std::to_string(n * 3) + "\nPath=bonus\\p" + std::to_string(n) +
              "\nStatusText=Text " + std::to_string(n) + "\n";
    BonusList(text);
  }
  // Calls an export with the result preset; answers (returned, stored).
  std::pair<int, int> Call(const char* name) {
    int result = kUntouched;
    const int returned = Function(name)(nullptr, &result, 77);
    return {returned, result};
  }
  std::vector<std::string> Journal(const std::string& kind) const { return machine_.JournalLines(kind); }

  FreshMachine machine_;
  kst::test::NobodyAnswers nobody_;
  HMODULE module_ = nullptr;
  fs::path previous_folder_;
  std::vector<Seen> seen_;
};

TEST_F(SetupAidTest, ExportsArePlainNamesWithTheirOrdinals) {
  for (const NamedExport& e : kExports) {
    FARPROC by_name = GetProcAddress(module_, e.name);
    EXPECT_NE(by_name, nullptr) << e.name;
    EXPECT_EQ(GetProcAddress(module_, MAKEINTRESOURCEA(e.ordinal)), by_name) << e.name;
  }
}

// Each button, Esc and the close box of the three confirmation dialogs (Part's results table).
TEST_F(SetupAidTest, ConfirmationDialogsAnswerEachWayOfClosingThem) {
  struct Case {
    int number;
    const char* function;
    const char* actions;
    int expected;
  };
  const Case cases[] = {
      {1, "ScriptLicense", "press 1", 1},   {2, "ScriptLicense", "press Nein", 2},
      {3, "ScriptLicense", "escape", 2},    {4, "ScriptLicense", "close", 0},
      {5, "ScriptWarning", "press 1", 1},   {6, "ScriptWarning", "press 2", 2},
      {7, "ScriptWarning", "escape", 2},    {8, "ScriptWarning", "close", 0},
      {9, "ScriptExitSetup", "press 1", 1}, {10, "ScriptExitSetup", "press 2", 0},
      {11, "ScriptExitSetup", "escape", 0}, {12, "ScriptExitSetup", "close", 0},
  };
  for (const Case& c : cases) {
    Script(std::string("dialog : ") + c.actions + "\n");
    const auto [returned, stored] = Call(c.function);
    EXPECT_EQ(returned, c.expected) << "case " << c.number << " " << c.function << " " << c.actions;
    EXPECT_EQ(stored, c.expected) << "case " << c.number;
  }
  EXPECT_TRUE(Journal("user-refused").empty());
  for (const std::string& answer : Journal("answer"))
    EXPECT_NE(answer.find("\"by\":\"script\""), std::string::npos);
}

TEST_F(SetupAidTest, NobodyGetsTheDefaultButton) {
  EXPECT_EQ(Call("ScriptLicense").first, 2) << "\"&Nein\" is the default";
  EXPECT_EQ(Call("ScriptWarning").first, 1);
  EXPECT_EQ(Call("ScriptExitSetup").first, 1);
}

TEST_F(SetupAidTest, DialogsShowTheirTextsIconAndTrimmedSystemMenu) {
  Script("dialog : press 1\n");
  Call("ScriptLicense");
  Call("ScriptWarning");
  Call("ScriptExitSetup");
  ASSERT_EQ(seen_.size(), 3u);
  const std::vector<UINT> trimmed = {SC_RESTORE, SC_MOVE, SC_MINIMIZE, 0, SC_CLOSE};
  EXPECT_EQ(seen_[0].big_icon, LoadIconA(module_, MAKEINTRESOURCEA(113)));
  EXPECT_NE(seen_[0].big_icon, nullptr);
  EXPECT_EQ(seen_[1].big_icon, LoadIconA(nullptr, IDI_EXCLAMATION));
  EXPECT_EQ(seen_[2].big_icon, LoadIconA(nullptr, IDI_EXCLAMATION));
  for (const Seen& s : seen_) EXPECT_EQ(s.system_menu, trimmed) << s.caption;

  const auto dialogs = Journal("dialog");
  ASSERT_EQ(dialogs.size(), 3u);
  const std::vector<std::vector<std::string>> expected = {
      {"\"id\":\"#119\"", "\"caption\":\"KESTRA T-4500X Series\"", "\"text\":\"&Ja\"", "\"text\":\"&Nein\"",
       "\"text\":\"Sie können die Software nur dann installieren, wenn Sie die Bedingungen der "
       "Lizenzvereinbarung akzeptieren. Der KESTRA T-4500X Series-Drucker kann ohne Installation der "
       "Druckersoftware nicht ordnungsgemäß arbeiten.\"",
       "\"text\":\"Sind Sie sicher, daß Sie die Bedingungen des Lizenzabkommens ablehnen und die "
       "Installation abbrechen möchten?\"",
       "\"picture\":\"bitmap 129\"", "\"picture\":\"icon 128\""},
      {"\"id\":\"#125\"", "\"caption\":\"Warnung!\"", "\"text\":\"&Einrichtung beenden\"",
       "\"text\":\"&Fortfahren\"",
       "\"text\":\"Damit der KESTRA T-4500X Series-Drucker funktionieren kann, muß der USB-Treiber "
       "installiert sein. Wir empfehlen, daß Sie auf 'Einrichtung beenden' klicken und die entsprechenden "
       "Anweisungen auf dem Druckereinrichtungsposter lesen.\"",
       "\"text\":\"Klicken Sie auf 'Fortfahren', wenn der USB-Treiber bereits korrekt installiert ist.\"",
       "\"picture\":\"bitmap 129\"", "\"picture\":\"icon 128\""},
      {"\"id\":\"#130\"", "\"caption\":\"Einrichtung beenden\"", "\"text\":\"&Wiederaufnehmen\"",
       "\"text\":\"Einrichtung beenden\"",
       "\"text\":\"Die Einrichtung wurde noch nicht vollständig durchgeführt. Wenn Sie die Einrichtung "
       "jetzt abbrechen, wird das\\n Programm nicht installiert.\"",
       "\"text\":\"Sie können das Einrichtungsprogramm jederzeit erneut ausführen.\\n\"",
       "\"text\":\"Klicken sie auf 'Fortfahren', um mit der Programminstallation fortzufahren. Klicken sie "
       "auf 'Einrichtung beenden', \\n um das Einrichtungsprogramm zu beenden.\""}};
  for (size_t d = 0; d < expected.size(); ++d)
    for (const std::string& part : expected[d])
      EXPECT_NE(dialogs[d].find(part), std::string::npos) << "dialog " << d << " lacks " << part << "\n"
                                                          << dialogs[d];
  EXPECT_EQ(dialogs[2].find("\"picture\""), std::string::npos);
}

TEST_F(SetupAidTest, MissingTemplatesAnswerMinusOneWithoutADialog) {
  EXPECT_EQ(Call("ScriptInstallSetup"), std::make_pair(-1, -1));
  EXPECT_EQ(Call("ScriptLaunchConfigWizard"), std::make_pair(-1, kUntouched));
  EXPECT_TRUE(Journal("dialog").empty());
}

TEST_F(SetupAidTest, BonusListWithChecksCleared) {
  BonusPrograms(3);
  Script("dialog id=168 : uncheck 1029 2 ; press Installieren\n");
  EXPECT_EQ(Call("ScriptLaunchBonusDialog"), std::make_pair(13, 13));
  ASSERT_FALSE(seen_.empty());
  EXPECT_EQ(seen_.front().description, "Text 1") << "the first program is described at the start";
  EXPECT_EQ(seen_.front().caption, "KESTRA T-4500X Installation: Bonus-Software");
  EXPECT_EQ(seen_.front().big_icon, LoadIconA(module_, MAKEINTRESOURCEA(113)));
  const int w = seen_.front().client_width;
  EXPECT_GT(w, 0);
  EXPECT_EQ(seen_.front().column_widths, (std::vector<int>{w / 16, w * 11 / 16, w * 4 / 16}));
  EXPECT_EQ(seen_.back().description, "Text 2") << "a click on the check box selects its program";

  const auto dialogs = Journal("dialog");
  ASSERT_EQ(dialogs.size(), 1u);
  for (const char* part : {"\"columns\":[\" \",\"Application\",\"Size(MB)\"]",
                           "{\"texts\":[\"\",\"Programm 1\",\"3\"],\"check\":1",
                           "{\"texts\":[\"\",\"Programm 3\",\"9\"],\"check\":1", "\"text\":\"Beschreibung\"",
                           "\"text\":\"Gratulation! Die Druckersoftware wurde erfolgreich installiert.\"",
                           "\"picture\":\"bitmap 171\"", "\"picture\":\"bitmap 129\"",
                           "\"id\":1030,\"class\":\"BUTTON\","
                           "\"text\":\"Zurück\",\"check\":0,"
                           "\"enabled\":false"})
    EXPECT_NE(dialogs[0].find(part), std::string::npos) << part << "\n" << dialogs[0];
}

TEST_F(SetupAidTest, BonusListResults) {
  struct Case {
    int number;
    int programs;
    const char* actions;
    int expected;
  };
  const Case cases[] = {
      {1, 3, "press 1", 123},
      {2, 3, "uncheck 1029 1 ; uncheck 1029 3 ; press 1", 2},
      {3, 3, "uncheck 1029 \"Programm 2\" ; check 1029 2 ; press 1", 123},
      {4, 3, "press Abbrechen", 0},
      {5, 3, "escape", 0},
      {6, 3, "close", 0},
      // Ten programs: the tenth multiplies by ten and adds 10 (the encoding the script relies on).
      {7, 10, "press 1", 1234567900},
      {8, 10,
       "uncheck 1029 1 ; uncheck 1029 3 ; uncheck 1029 4 ; uncheck 1029 5 ; uncheck 1029 6 ; "
       "uncheck 1029 7 ; uncheck 1029 8 ; uncheck 1029 9 ; press 1",
       30},
      // More than ten: the first ten are shown.
      {9, 12, "press 1", 1234567900},
      {10, 0, "press 1", 0},
      {11, 3, "press 1030 ; press 1", 123},
  };
  for (const Case& c : cases) {
    BonusPrograms(c.programs);
    Script(std::string("dialog id=168 : ") + c.actions + "\n");
    EXPECT_EQ(Call("ScriptLaunchBonusDialog"), std::make_pair(c.expected, c.expected)) << "case " << c.number;
  }
  EXPECT_EQ(Journal("user-refused").size(), 1u) << "the hidden, disabled \"Zurück\" cannot be pressed";
  const auto dialogs = Journal("dialog");
  ASSERT_EQ(dialogs.size(), std::size(cases));
  EXPECT_NE(dialogs[8].find("Programm 10"), std::string::npos);
  EXPECT_EQ(dialogs[8].find("Programm 11"), std::string::npos);
}

TEST_F(SetupAidTest, ClickingAProgramShowsItsDescription) {
  BonusPrograms(3);
  Script("dialog id=168 : click 1029 3 ; wait 0 ; click 1029 \"Programm 2\" ; press Abbrechen\n");
  EXPECT_EQ(Call("ScriptLaunchBonusDialog").first, 0);
  std::vector<std::string> descriptions;
  for (const Seen& s : seen_) descriptions.push_back(s.description);
  EXPECT_EQ(descriptions, (std::vector<std::string>{"Text 1", "Text 3", "Text 3", "Text 2"}));
}

TEST_F(SetupAidTest, AMissingBonusListGivesAnEmptyListAndZero) {
  Script("dialog id=168 : press 1\n");
  EXPECT_EQ(Call("ScriptLaunchBonusDialog"), std::make_pair(0, 0));
  ASSERT_FALSE(seen_.empty());
  EXPECT_EQ(seen_.front().description, "");
}

}  // namespace
