// The bindings of the dialog, bitmap and language libraries: each library loaded by its plain
// name from the launcher's folder, its functions called through the wrappers and shown to the
// machine's user, a missing library thrown as cDLLEntryException, and the wrappers' answers when
// the library lacks a function. The libraries are copied into the current folder per test; this
// program's own folder holds none, so only the copies are found.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <windows.h>

#include "dlg_lib.h"
#include "gfxlb_entry.h"
#include "langcodes_entry.h"
#include "launcher_folder.h"

namespace {

namespace fs = std::filesystem;
using launcher_test::LauncherFolder;

constexpr char kUnableToLoad[] = "Unable to load DLL";

class BindingsTest : public LauncherFolder {
protected:
  // Puts a build of a library into the launcher's folder under its Windows name.
  void Install(const char* built, const char* windows_name) {
    fs::copy_file(built, machine_.Host(PathOf(windows_name)), fs::copy_options::overwrite_existing);
  }
  void Script(const std::string& text) { machine_.WriteScript(text); }
  std::vector<std::string> Journal(const std::string& kind) const { return machine_.JournalLines(kind); }
  // The journal line of kind that holds every one of parts; "" when there is none.
  std::string JournalWith(const std::string& kind, std::initializer_list<std::string> parts) const {
    for (const std::string& line : Journal(kind)) {
      bool all = true;
      for (const std::string& part : parts) all = all && line.find(part) != std::string::npos;
      if (all) return line;
    }
    return "";
  }
};

template <typename Binding>
std::string ConstructionFailure() {
  try {
    Binding binding;
  } catch (const cZK_ObjectException& failure) {
    return failure.what();
  }
  return "";
}

TEST_F(BindingsTest, AMissingLibraryThrowsAtConstruction) {
  EXPECT_EQ(ConstructionFailure<cDlgLib>(), kUnableToLoad);
  EXPECT_EQ(ConstructionFailure<cGfxlbEntry>(), kUnableToLoad);
  EXPECT_EQ(ConstructionFailure<cLangcodesEntry>(), kUnableToLoad);
  // Each library is found under its own name only.
  Install(KST_LIB_LANGCODES, "ZkwDlg.dll.bak");
  EXPECT_EQ(ConstructionFailure<cDlgLib>(), kUnableToLoad);
  Install(KST_LIB_ZKWDLG, "ZkwDlg.dll");
  Install(KST_LIB_GFXLB32, "gfxlb32.dll");
  Install(KST_LIB_LANGCODES, "langcodes.dll");
  EXPECT_EQ(ConstructionFailure<cDlgLib>(), "");
  EXPECT_EQ(ConstructionFailure<cGfxlbEntry>(), "");
  EXPECT_EQ(ConstructionFailure<cLangcodesEntry>(), "");
}

TEST(DLLEntryExceptionTest, TextsByCode) {
  EXPECT_STREQ(cDLLEntryException(1).what(), kUnableToLoad);
  EXPECT_STREQ(cDLLEntryException(0).what(), "General Error");
  EXPECT_STREQ(cDLLEntryException(2).what(), "General Error");
  const cDLLEntryException copy(cDLLEntryException{1});
  EXPECT_STREQ(static_cast<const cZK_ObjectException&>(copy).what(), kUnableToLoad);
}

TEST_F(BindingsTest, LanguageCodes) {
  Install(KST_LIB_LANGCODES, "langcodes.dll");
  cLangcodesEntry langcodes;
  EXPECT_EQ(langcodes.GetLangID("GER"), 0x0407);
  EXPECT_EQ(langcodes.GetLangID("fre"), 0x040C);
  EXPECT_EQ(langcodes.GetLangID(""), 0x0400);
}

TEST_F(BindingsTest, LanguageCodesWithoutTheirFunctionGiveEnglish) {
  Install(KST_LIB_LANGCODES_WITHOUT_LANGID, "langcodes.dll");
  cLangcodesEntry langcodes;
  EXPECT_EQ(langcodes.GetLangID("GER"), 0x0409);
  EXPECT_EQ(langcodes.GetLangID(""), 0x0409);
}

// A Windows bitmap file of width x height pixels (24 bits, rows padded to four bytes).
std::string BitmapFile(int width, int height) {
  const int row = (width * 3 + 3) / 4 * 4;
  const int size = 54 + row * height;
  auto put = [](std::string& out, unsigned long value, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xff);
  };
  std::string file = "BM";
  put(file, size, 4);
  put(file, 0, 4);
  put(file, 54, 4);
  put(file, 40, 4);
  put(file, width, 4);
  put(file, height, 4);
  put(file, 1, 2);
  put(file, 24, 2);
  put(file, 0, 4);
  put(file, row * height, 4);
  put(file, 2835, 4);
  put(file, 2835, 4);
  put(file, 0, 4);
  put(file, 0, 4);
  file += std::string(row * height, '\x7f');
  return file;
}

TEST_F(BindingsTest, BitmapFiles) {
  Install(KST_LIB_GFXLB32, "gfxlb32.dll");
  WriteFile("logo.bmp", BitmapFile(3, 2));
  WriteFile("notes.txt", "not a picture at all, but long enough for a header");
  cGfxlbEntry gfxlb;
  HANDLE logo = gfxlb.LoadBitmapFile("logo.bmp", 0);
  EXPECT_NE(logo, nullptr);
  EXPECT_NE(gfxlb.LoadBitmapFile(PathOf("logo.bmp").c_str(), 0), nullptr);
  EXPECT_EQ(gfxlb.LoadBitmapFile("missing.bmp", 0), nullptr);
  EXPECT_EQ(gfxlb.LoadBitmapFile("notes.txt", 0), nullptr);
  EXPECT_NE(
      JournalWith("bitmap-library", {"\"file\":\"logo.bmp\"", "\"width\":3", "\"height\":2",
                                     "\"bitmap\":" + std::to_string(reinterpret_cast<unsigned long>(logo))}),
      "");
}

TEST_F(BindingsTest, BitmapsWithoutTheFunctionAreZero) {
  Install(KST_LIB_GFXLB32_WITHOUT_LOAD, "gfxlb32.dll");
  WriteFile("logo.bmp", BitmapFile(3, 2));
  cGfxlbEntry gfxlb;
  EXPECT_EQ(gfxlb.LoadBitmapFile("logo.bmp", 0), nullptr);
  EXPECT_TRUE(Journal("bitmap-library").empty());
}

// The welcome dialog as the launcher shows it: bitmaps from the bitmap library, the texts, and the
// language given with SetLangID.
TEST_F(BindingsTest, WelcomeDialogShowsTextsAndBitmaps) {
  Install(KST_LIB_ZKWDLG, "ZkwDlg.dll");
  Install(KST_LIB_GFXLB32, "gfxlb32.dll");
  WriteFile("first.bmp", BitmapFile(4, 4));
  Script("dialog id=SPLASH : press OK\n");
  cDlgLib dialogs;
  cGfxlbEntry gfxlb;
  HANDLE first = gfxlb.LoadBitmapFile("first.bmp", 0);
  ASSERT_NE(first, nullptr);
  dialogs.SetLangID(0x0407);
  EXPECT_EQ(dialogs.OK_SplashEx(first, nullptr, "Willkommen", "Registrieren Sie Ihren Drucker."), IDOK);
  const std::string bitmaps =
      "\"bitmaps\":[" + std::to_string(reinterpret_cast<unsigned long>(first)) + ",0]";
  EXPECT_NE(JournalWith("dialog-library", {"\"call\":\"OK_SplashEx\"", "\"title\":\"Willkommen\"", bitmaps,
                                           "\"language\":1031"}),
            "");
  EXPECT_NE(JournalWith("dialog", {"Willkommen", "Registrieren Sie Ihren Drucker."}), "");
  const auto answers = Journal("answer");
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].find("\"unanswered\":true"), std::string::npos) << answers[0];
}

// Without FlowPathLoadBitmap the welcome dialog still comes, with both bitmap handles 0.
TEST_F(BindingsTest, WelcomeDialogWithoutBitmapFunction) {
  Install(KST_LIB_ZKWDLG, "ZkwDlg.dll");
  Install(KST_LIB_GFXLB32_WITHOUT_LOAD, "gfxlb32.dll");
  WriteFile("first.bmp", BitmapFile(4, 4));
  Script("dialog id=SPLASH : press OK\n");
  cDlgLib dialogs;
  cGfxlbEntry gfxlb;
  dialogs.OK_SplashEx(gfxlb.LoadBitmapFile("first.bmp", 0), gfxlb.LoadBitmapFile("first.bmp", 0),
                      "Willkommen", "Text");
  EXPECT_NE(
      JournalWith("dialog-library", {"\"call\":\"OK_SplashEx\"", "\"bitmaps\":[0,0]", "\"language\":1033"}),
      "");
}

TEST_F(BindingsTest, StatusDialogIsModelessUntilDestroyed) {
  Install(KST_LIB_ZKWDLG, "ZkwDlg.dll");
  cDlgLib dialogs;
  HWND status = dialogs.CreateStatusDlgEx("Verbindung", "Verbindung wird hergestellt ...");
  ASSERT_NE(status, nullptr);
  EXPECT_TRUE(IsWindow(status));
  EXPECT_TRUE(IsWindowVisible(status));
  char caption[64];
  GetWindowTextA(status, caption, sizeof caption);
  EXPECT_STREQ(caption, "Verbindung");
  // The launcher's loop offers every message to the dialog first.
  PostMessageA(status, WM_NULL, 0, 0);
  MSG message;
  ASSERT_TRUE(PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE));
  EXPECT_TRUE(IsDialogMessageA(status, &message));
  EXPECT_NE(JournalWith("dialog", {"Verbindung wird hergestellt ..."}), "");
  EXPECT_EQ(dialogs.DestroyStatusDlg(status), 1);
  EXPECT_FALSE(IsWindow(status));
}

TEST_F(BindingsTest, SelectionGivesTheChosenNameOrNone) {
  Install(KST_LIB_ZKWDLG, "ZkwDlg.dll");
  const char* names[] = {"Firma", "Zuhause", "Mobil", nullptr};
  struct Case {
    int number;
    const char* script;
    int retry;
    const char* chosen;  // one of names, or null
  } const cases[] = {
      {1, "dialog id=SELECTION : check 1102 ; press OK\n", 0, names[1]},
      {2, "dialog id=SELECTION : press OK\n", 1, names[0]},  // the first name is checked at first
      {3, "dialog id=SELECTION : check 1103 ; press Cancel\n", 1, nullptr},
  };
  cDlgLib dialogs;
  dialogs.SetLangID(0x0407);
  for (const Case& c : cases) {
    Script(c.script);
    EXPECT_EQ(dialogs.SelectionDialogEx("Verbindung", c.retry ? "Noch einmal:" : "Bitte wählen:", names,
                                        "Eins", "Zwei", c.retry),
              c.chosen)
        << "case " << c.number;
    EXPECT_NE(JournalWith("dialog-library",
                          {"\"call\":\"SelectionDialogEx\"", "\"retry\":" + std::to_string(c.retry),
                           "\"names\":[\"Firma\",\"Zuhause\",\"Mobil\"]", "\"further\":[\"Eins\",\"Zwei\"]",
                           "\"language\":1031",
                           c.chosen ? "\"chosen\":\"" + std::string(c.chosen) + "\""
                                    : std::string("\"chosen\":null")}),
              "")
        << "case " << c.number;
  }
  EXPECT_NE(JournalWith("dialog", {"Abbrechen", "Zuhause"}), "");
}

// A library that lacks a function: its wrapper answers 0 and nothing is shown.
TEST_F(BindingsTest, MissingDialogFunctionsAnswerZero) {
  const char* names[] = {"Firma", "Zuhause", nullptr};
  Script("* : press OK\n");
  {
    Install(KST_LIB_ZKWDLG_WITHOUT_SELECTION, "ZkwDlg.dll");
    cDlgLib dialogs;
    EXPECT_EQ(dialogs.SelectionDialogEx("Verbindung", "Bitte wählen:", names, "", "", 0), nullptr);
    // The other functions are there.
    HWND status = dialogs.CreateStatusDlgEx("Verbindung", "...");
    EXPECT_NE(status, nullptr);
    EXPECT_EQ(dialogs.DestroyStatusDlg(status), 1);
  }
  {
    Install(KST_LIB_ZKWDLG_WITHOUT_STATUS, "ZkwDlg.dll");
    cDlgLib dialogs;
    EXPECT_EQ(dialogs.CreateStatusDlgEx("Verbindung", "..."), nullptr);
  }
  {
    Install(KST_LIB_ZKWDLG_WITHOUT_SPLASH, "ZkwDlg.dll");
    cDlgLib dialogs;
    EXPECT_EQ(dialogs.OK_SplashEx(nullptr, nullptr, "Willkommen", "Text"), 0);
  }
  EXPECT_TRUE(JournalWith("dialog-library", {"SelectionDialogEx"}).empty());
  EXPECT_TRUE(JournalWith("dialog-library", {"OK_SplashEx"}).empty());
  EXPECT_EQ(Journal("answer").size(), 0u);
}

}  // namespace
