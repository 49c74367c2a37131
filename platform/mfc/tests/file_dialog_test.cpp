// CFileDialog and the file prompt behind it (GetOpenFileNameA): answered by a script, by nobody,
// and refused where the name cannot be taken.
#include <afxdlgs.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "test_machine.h"

namespace {

class FileDialogTest : public ::testing::Test {
protected:
  void SetUp() override {
    CreateDirectoryA("C:\\Kestra", nullptr);
    HANDLE file = CreateFileA("C:\\Kestra\\Setup.exe", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    CloseHandle(file);
  }
  void Script(const std::string& text) const { machine_.WriteScript(text); }
  std::vector<std::string> Journal(const std::string& kind) const { return machine_.JournalLines(kind); }
  kst::test::FreshMachine machine_;
  kst::test::NobodyAnswers nobody_;
};

TEST_F(FileDialogTest, ScriptPicksAFile) {
  Script("dialog id=file-open : pick \"C:\\Kestra\\Setup.exe\"\n");
  CFileDialog dialog(TRUE, nullptr, "Setup.exe", OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT,
                     "Setup Files (Setup.exe)|Setup.exe||");
  ASSERT_EQ(dialog.DoModal(), IDOK);
  EXPECT_STREQ(dialog.GetPathName(), "C:\\Kestra\\Setup.exe");
  EXPECT_STREQ(dialog.GetFileName(), "Setup.exe");
  EXPECT_STREQ(dialog.GetFileExt(), "exe");
  EXPECT_STREQ(dialog.GetFileTitle(), "Setup");
  EXPECT_STREQ(dialog.GetFolderPath(), "C:\\Kestra");
  const auto prompts = Journal("dialog");
  ASSERT_EQ(prompts.size(), 1u);
  // What the user saw: the initial name and the filter's name.
  EXPECT_NE(prompts[0].find("\"id\":\"file-open\""), std::string::npos) << prompts[0];
  EXPECT_NE(prompts[0].find("Setup Files (Setup.exe)"), std::string::npos) << prompts[0];
  EXPECT_NE(prompts[0].find("\"text\":\"Setup.exe\""), std::string::npos) << prompts[0];
  const auto answers = Journal("answer");
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_NE(answers[0].find("\"by\":\"script\""), std::string::npos) << answers[0];
  EXPECT_NE(answers[0].find("\"unanswered\":false"), std::string::npos) << answers[0];
}

TEST_F(FileDialogTest, NobodyCancels) {
  CFileDialog dialog(TRUE, nullptr, "Setup.exe", OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT,
                     "Setup Files (Setup.exe)|Setup.exe||");
  EXPECT_EQ(dialog.DoModal(), IDCANCEL);
  EXPECT_EQ(CommDlgExtendedError(), 0u);  // cancelled, not failed
  const auto answers = Journal("answer");
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_NE(answers[0].find("\"by\":\"nobody\""), std::string::npos) << answers[0];
  EXPECT_NE(answers[0].find("\"answer\":\"cancel\""), std::string::npos) << answers[0];
  EXPECT_NE(answers[0].find("\"unanswered\":true"), std::string::npos) << answers[0];
}

TEST_F(FileDialogTest, ScriptAnswersCaseByCase) {
  enum class Kind { Open, Save };
  struct Case {
    int number;
    Kind kind;
    const char* default_extension;
    DWORD flags;
    const char* initial_folder;
    const char* script;
    INT_PTR result;
    const char* path;  // when chosen
    size_t refusals;   // user-refused lines: names the dialog would not take
  };
  const DWORD kSetupFlags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT;
  const DWORD kMustExist = OFN_HIDEREADONLY | OFN_FILEMUSTEXIST;
  const Case cases[] = {
      {1, Kind::Open, nullptr, kSetupFlags, nullptr, "pick \"C:\\Kestra\\Setup.exe\" ; press Cancel",
       IDCANCEL, nullptr, 0},
      {2, Kind::Open, nullptr, kSetupFlags, nullptr, "type 1152 \"c:\\kestra\\setup.exe\" ; press OK", IDOK,
       "C:\\kestra\\setup.exe", 0},  // as typed
      {3, Kind::Open, nullptr, kSetupFlags, "C:\\Kestra", "pick Setup.exe", IDOK, "C:\\Kestra\\Setup.exe", 0},
      {4, Kind::Open, nullptr, kMustExist, nullptr, "pick \"C:\\Kestra\\Fehlt.exe\"", IDCANCEL, nullptr, 1},
      {5, Kind::Open, nullptr, kMustExist, nullptr,
       "pick \"C:\\Kestra\\Fehlt.exe\" ; press OK ; pick \"C:\\Kestra\\Setup.exe\" ; press OK", IDOK,
       "C:\\Kestra\\Setup.exe", 1},
      {6, Kind::Open, nullptr, kSetupFlags, nullptr, "pick \"C:\\Kestra\\Neu.exe\"", IDOK,
       "C:\\Kestra\\Neu.exe", 0},  // without OFN_FILEMUSTEXIST the program checks the file itself
      {7, Kind::Save, "txt", OFN_OVERWRITEPROMPT, nullptr, "pick \"C:\\Kestra\\notiz\"", IDOK,
       "C:\\Kestra\\notiz.txt", 0},
      {8, Kind::Save, "txt", OFN_OVERWRITEPROMPT, nullptr, "pick \"C:\\Kestra\\liste.csv\"", IDOK,
       "C:\\Kestra\\liste.csv", 0},
      {9, Kind::Open, nullptr, kSetupFlags, nullptr, "pick \"C:\\Kestra\"", IDCANCEL, nullptr,
       1},  // a folder
      {10, Kind::Open, nullptr, kSetupFlags, nullptr, "pick \"C:\\Kestra\\a*b.exe\"", IDCANCEL, nullptr, 1},
      {11, Kind::Open, nullptr, OFN_PATHMUSTEXIST, nullptr, "pick \"C:\\Fehlt\\Setup.exe\"", IDCANCEL,
       nullptr, 1},
      {12, Kind::Open, nullptr, kSetupFlags, nullptr, "press Yes", IDCANCEL, nullptr, 1},
      {13, Kind::Open, nullptr, kSetupFlags, nullptr, "check 1002 ; press OK", IDOK, "C:\\Kestra\\Setup.exe",
       1},  // OK takes the initial name, found in the current folder
  };
  for (const Case& c : cases) {
    Script(std::string("dialog caption~ffnen : ") + c.script + "\ndialog caption~Speichern : " + c.script +
           "\n");
    const size_t refusals_before = Journal("user-refused").size();
    CFileDialog dialog(c.kind == Kind::Open, c.default_extension, "Setup.exe", c.flags);
    dialog.m_ofn.lpstrInitialDir = c.initial_folder;
    SetCurrentDirectoryA("C:\\Kestra");
    EXPECT_EQ(dialog.DoModal(), c.result) << "case " << c.number;
    if (c.path) {
      EXPECT_STREQ(dialog.GetPathName(), c.path) << "case " << c.number;
    }
    EXPECT_EQ(Journal("user-refused").size() - refusals_before, c.refusals) << "case " << c.number;
  }
}

TEST_F(FileDialogTest, CallErrorsAndTheBufferTheCallerGives) {
  Script("dialog id=file-open : pick \"C:\\Kestra\\Setup.exe\"\n");
  char file[MAX_PATH] = "";
  char title[MAX_PATH] = "";
  OPENFILENAMEA request = {};
  request.lStructSize = sizeof request;
  request.lpstrFile = file;
  request.nMaxFile = sizeof file;
  request.lpstrFileTitle = title;
  request.nMaxFileTitle = sizeof title;
  ASSERT_TRUE(GetOpenFileNameA(&request));
  EXPECT_STREQ(file, "C:\\Kestra\\Setup.exe");
  EXPECT_STREQ(title, "Setup.exe");
  EXPECT_EQ(request.nFileOffset, 10);
  EXPECT_EQ(request.nFileExtension, 16);

  // The path needs 20 bytes; the size needed comes back in the buffer's first two bytes.
  char small[12];
  std::memset(small, 'x', sizeof small);
  request.lpstrFile = small;
  request.nMaxFile = sizeof small;
  EXPECT_FALSE(GetOpenFileNameA(&request));
  EXPECT_EQ(CommDlgExtendedError(), static_cast<DWORD>(FNERR_BUFFERTOOSMALL));
  WORD needed = 0;
  std::memcpy(&needed, small, sizeof needed);
  EXPECT_EQ(needed, 20);
  EXPECT_EQ(small[2], 'x');

  request.lpstrFile = nullptr;
  EXPECT_FALSE(GetOpenFileNameA(&request));
  EXPECT_EQ(CommDlgExtendedError(), static_cast<DWORD>(CDERR_INITIALIZATION));
  request.lpstrFile = file;
  request.lStructSize = 12;
  EXPECT_FALSE(GetOpenFileNameA(&request));
  EXPECT_EQ(CommDlgExtendedError(), static_cast<DWORD>(CDERR_STRUCTSIZE));
  EXPECT_FALSE(GetOpenFileNameA(nullptr));
  EXPECT_EQ(Journal("dialog").size(), 2u);  // the refused calls asked nobody
}

TEST_F(FileDialogTest, FileTitle) {
  char buffer[16];
  EXPECT_EQ(GetFileTitleA("C:\\Kestra\\Setup.exe", buffer, sizeof buffer), 0);
  EXPECT_STREQ(buffer, "Setup.exe");
  EXPECT_EQ(GetFileTitleA("C:\\Kestra\\Setup.exe", buffer, 5), 10);  // the size needed
  EXPECT_EQ(GetFileTitleA("C:\\Kestra\\", buffer, sizeof buffer), -1);
}

}  // namespace
