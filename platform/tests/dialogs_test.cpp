// Dialogs and controls: templates, the messages a scripted user's actions send, the default
// answer of nobody, control models, modeless dialogs, and message boxes with their journal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "dialog_template.h"
#include "dialogs/dialogs_internal.h"
#include "kstwin/dialogs.h"
#include "kstwin/handles.h"
#include "kstwin/kernel.h"
#include "kstwin/sync.h"
#include "kstwin/threads.h"
#include "person/person.h"
#include "sync_test_support.h"
#include "test_machine.h"
#include "windows/window_internal.h"

namespace {

using kst::test::DialogTemplateBuilder;
using kst::test::kSentinel;

struct Received {
  UINT message;
  WPARAM wparam;
  bool operator==(const Received&) const = default;
};
std::vector<Received> g_received;
std::function<void(HWND, UINT, WPARAM)> g_on_command;

// Records WM_INITDIALOG and WM_COMMAND; IDOK and IDCANCEL end the dialog unless g_on_command is set.
BOOL CALLBACK Recording(HWND dialog, UINT message, WPARAM wparam, LPARAM) {
  if (message == WM_INITDIALOG) {
    g_received.push_back({message, 0});
    return TRUE;
  }
  if (message != WM_COMMAND) return FALSE;
  g_received.push_back({message, wparam});
  if (g_on_command) {
    g_on_command(dialog, message, wparam);
  } else if (LOWORD(wparam) == IDOK || LOWORD(wparam) == IDCANCEL || LOWORD(wparam) == 1001) {
    EndDialog(dialog, LOWORD(wparam));
  }
  return TRUE;
}

class DialogsTest : public ::testing::Test {
protected:
  void SetUp() override {
    g_received.clear();
    g_on_command = nullptr;
  }
  void TearDown() override {
    kst::dialogs::SetModalObserver(nullptr);
    g_on_command = nullptr;
  }
  void Script(const std::string& text) const { machine_.WriteScript(text); }
  // Journal lines of a kind.
  std::vector<std::string> Journal(const std::string& kind) const { return machine_.JournalLines(kind); }
  static DialogTemplateBuilder SetupDialog() {
    DialogTemplateBuilder t(DS_MODALFRAME | DS_SETFONT | WS_POPUP | WS_CAPTION, "Druckereinrichtung");
    t.Item(DialogTemplateBuilder::Static, 0xFFFF, "Bitte w\xe4hlen Sie:", SS_LEFT)
        .Item(DialogTemplateBuilder::Button, 1002, "Als Standard", BS_AUTOCHECKBOX)
        .Item(DialogTemplateBuilder::Edit, 1003, "C:\\", ES_LEFT)
        .Item(DialogTemplateBuilder::Button, IDOK, "OK", BS_DEFPUSHBUTTON)
        .Item(DialogTemplateBuilder::Button, IDCANCEL, "Abbrechen", BS_PUSHBUTTON);
    return t;
  }

  kst::test::FreshMachine machine_;
  kst::test::NobodyAnswers nobody_;
};

// --- A modal dialog and its user -----------------------------------------------------------------

TEST_F(DialogsTest, AScriptedUserSendsWhatClicksAndTypingSend) {
  Script(
      "# the set-up dialog\n"
      "dialog caption=Druckereinrichtung : check 1002 ; type 1003 \"C:\\Programme\\Kestra\" ; press OK\n");
  std::string typed;
  UINT checked = 99;
  g_on_command = [&](HWND dialog, UINT, WPARAM wparam) {
    if (LOWORD(wparam) != IDOK) return;
    char buffer[64];
    GetDlgItemTextA(dialog, 1003, buffer, sizeof buffer);
    typed = buffer;
    checked = IsDlgButtonChecked(dialog, 1002);
    EndDialog(dialog, 17);
  };
  const auto t = SetupDialog();
  EXPECT_EQ(DialogBoxIndirectParamA(nullptr, t.Get(), nullptr, reinterpret_cast<DLGPROC>(Recording), 0), 17);
  // Typing sends the field's EN_CHANGE for each key.
  std::vector<Received> expected = {{WM_INITDIALOG, 0}, {WM_COMMAND, MAKEWPARAM(1002, BN_CLICKED)}};
  expected.insert(expected.end(), std::string("C:\\Programme\\Kestra").size(),
                  Received{WM_COMMAND, MAKEWPARAM(1003, EN_CHANGE)});
  expected.push_back({WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED)});
  EXPECT_EQ(g_received, expected);
  EXPECT_EQ(typed, "C:\\Programme\\Kestra");
  EXPECT_EQ(checked, static_cast<UINT>(BST_CHECKED));
  const auto dialogs = Journal("dialog");
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_NE(dialogs[0].find("\"caption\":\"Druckereinrichtung\""), std::string::npos) << dialogs[0];
  EXPECT_NE(dialogs[0].find("\"text\":\"Bitte w\xc3\xa4hlen Sie:\""), std::string::npos) << dialogs[0];
  EXPECT_NE(dialogs[0].find("\"language\":\"0x0407\""), std::string::npos) << dialogs[0];
  const auto answers = Journal("answer");
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_NE(answers[0].find("\"by\":\"script\""), std::string::npos) << answers[0];
  EXPECT_NE(answers[0].find("\"unanswered\":false"), std::string::npos) << answers[0];
  EXPECT_NE(answers[0].find("\"rule\":2"), std::string::npos) << answers[0];
  // The answer is the button pressed, by its id and text; the dialog's result stands beside it.
  EXPECT_NE(answers[0].find("\"answer\":\"1 (OK)\""), std::string::npos) << answers[0];
  EXPECT_NE(answers[0].find("\"result\":17"), std::string::npos) << answers[0];
}

TEST_F(DialogsTest, NobodyPressesTheDefaultButtonAndIsJournalledAsUnanswered) {
  DialogTemplateBuilder t(WS_POPUP | WS_CAPTION, "Frage");
  t.Item(DialogTemplateBuilder::Button, IDOK, "OK", BS_PUSHBUTTON)
      .Item(DialogTemplateBuilder::Button, 1001, "Weiter", BS_DEFPUSHBUTTON);
  EXPECT_EQ(DialogBoxIndirectParamA(nullptr, t.Get(), nullptr, reinterpret_cast<DLGPROC>(Recording), 0),
            1001);
  EXPECT_EQ(g_received.back(), (Received{WM_COMMAND, MAKEWPARAM(1001, BN_CLICKED)}));
  const auto answers = Journal("answer");
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_NE(answers[0].find("\"by\":\"nobody\""), std::string::npos) << answers[0];
  EXPECT_NE(answers[0].find("\"unanswered\":true"), std::string::npos) << answers[0];
}

// A person running a program by hand learns from its standard error which prompts nobody
// answered; what the script answered says nothing there.
TEST_F(DialogsTest, EveryPromptNobodyAnsweredIsSaidOnStandardError) {
  Script("box caption=Scripted : press Cancel\n");
  DialogTemplateBuilder t(WS_POPUP | WS_CAPTION, "Frage");
  t.Item(DialogTemplateBuilder::Button, IDOK, "OK", BS_PUSHBUTTON)
      .Item(DialogTemplateBuilder::Button, 1001, "&Weiter", BS_DEFPUSHBUTTON);
  testing::internal::CaptureStderr();
  EXPECT_EQ(MessageBoxA(nullptr, "Answered by the script", "Scripted", MB_OKCANCEL), IDCANCEL);
  EXPECT_EQ(MessageBoxA(nullptr, "Nobody answers", "Drucker", MB_YESNO | MB_DEFBUTTON2), IDNO);
  EXPECT_EQ(DialogBoxIndirectParamA(nullptr, t.Get(), nullptr, reinterpret_cast<DLGPROC>(Recording), 0),
            1001);
  const std::string said = testing::internal::GetCapturedStderr();
  const std::string program = program_invocation_short_name;
  // Each names the button pressed, by its id and the text it shows.
  EXPECT_EQ(said, program + ": nobody answered the box \"Drucker\": 7 (Nein)\n" + program +
                      ": nobody answered the dialog \"Frage\": 1001 (Weiter)\n");
}

// A program's hidden main dialog: it hides itself once shown and ends on its own messages.
BOOL CALLBACK HiddenMain(HWND dialog, UINT message, WPARAM, LPARAM) {
  switch (message) {
    case WM_INITDIALOG:
      PostMessageA(dialog, WM_USER + 5, 0, 0);
      return TRUE;
    case WM_USER + 5:
      ShowWindow(dialog, SW_HIDE);
      SetTimer(dialog, 1, 300, nullptr);
      return TRUE;
    case WM_TIMER:
      EndDialog(dialog, 42);
      return TRUE;
    default:
      return FALSE;
  }
}

TEST_F(DialogsTest, AHiddenDialogIsNoPromptAndRunsUntilItEnds) {
  Script("* : press Cancel\n");
  DialogTemplateBuilder t(WS_POPUP | WS_CAPTION, "Versteckt");
  t.Item(DialogTemplateBuilder::Button, IDCANCEL, "Abbrechen", BS_DEFPUSHBUTTON);
  EXPECT_EQ(DialogBoxIndirectParamA(nullptr, t.Get(), nullptr, reinterpret_cast<DLGPROC>(HiddenMain), 0), 42);
  EXPECT_TRUE(Journal("dialog").empty());
  EXPECT_TRUE(Journal("answer").empty());
}

TEST_F(DialogsTest, ADialogThatWillNotEndIsAbandonedWithCancel) {
  g_on_command = [](HWND, UINT, WPARAM) {};  // ignores every button
  DialogTemplateBuilder t(WS_POPUP, "Stur");
  t.Item(DialogTemplateBuilder::Button, IDOK, "OK", BS_DEFPUSHBUTTON);
  EXPECT_EQ(DialogBoxIndirectParamA(nullptr, t.Get(), nullptr, reinterpret_cast<DLGPROC>(Recording), 0),
            IDCANCEL);
  const auto answers = Journal("answer");
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_NE(answers[0].find("abandoned"), std::string::npos) << answers[0];
}

// A backdrop: a dialog with nothing to answer, behind the question that another thread of its
// program asks after a while; that thread then ends the backdrop.
HWND g_backdrop = nullptr;
HANDLE g_worker = nullptr;
int g_worker_answer = 0;
DWORD WINAPI BackdropWorker(LPVOID) {
  Sleep(300);
  g_worker_answer = MessageBoxA(nullptr, "Jetzt entfernen?", "Arbeit", MB_YESNO);
  EndDialog(g_backdrop, 1);
  return 0;
}
BOOL CALLBACK Backdrop(HWND dialog, UINT message, WPARAM, LPARAM) {
  if (message == WM_INITDIALOG) {
    g_backdrop = dialog;
    g_worker = CreateThread(nullptr, 0, BackdropWorker, nullptr, 0, nullptr);
  }
  return FALSE;
}

TEST_F(DialogsTest, NobodyLeavesABackdropRunningWhileAnotherThreadWorks) {
  g_worker_answer = 0;
  DialogTemplateBuilder t(WS_POPUP, "");
  const INT_PTR result =
      DialogBoxIndirectParamA(nullptr, t.Get(), nullptr, reinterpret_cast<DLGPROC>(Backdrop), 0);
  ASSERT_NE(g_worker, nullptr);
  EXPECT_EQ(WaitForSingleObject(g_worker, 60000), WAIT_OBJECT_0);
  CloseHandle(g_worker);
  EXPECT_EQ(result, 1) << "ended by its program, not abandoned";
  EXPECT_EQ(g_worker_answer, IDYES) << "nobody met the question";
  const auto answers = Journal("answer");
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_NE(answers[0].find("\"answer\":\"6 (Ja)\""), std::string::npos) << answers[0];
  EXPECT_NE(answers[1].find("\"answer\":\"ended by the program\",\"unanswered\":true,\"result\":1"),
            std::string::npos)
      << answers[1];
}

TEST_F(DialogsTest, ScriptedActionsOnMissingOrDisabledControlsAreRefused) {
  // Control 1 is the OK button: a check would press it.
  Script("dialog caption~einricht : press 1002 ; check 4711 ; check 1 ; uncheck 1 ; press Cancel\n");
  g_on_command = [](HWND dialog, UINT, WPARAM wparam) {
    if (LOWORD(wparam) == IDCANCEL) EndDialog(dialog, IDCANCEL);
  };
  struct Init {
    static BOOL CALLBACK Procedure(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
      if (message == WM_INITDIALOG) EnableWindow(GetDlgItem(dialog, 1002), FALSE);
      return Recording(dialog, message, wparam, lparam);
    }
  };
  const auto t = SetupDialog();
  EXPECT_EQ(DialogBoxIndirectParamA(nullptr, t.Get(), nullptr, reinterpret_cast<DLGPROC>(Init::Procedure), 0),
            IDCANCEL);
  EXPECT_EQ(g_received.size(), 2u) << "only WM_INITDIALOG and the Cancel click";
  const auto refused = Journal("user-refused");
  ASSERT_EQ(refused.size(), 4u);
  EXPECT_NE(refused[2].find("control 1 is no check box or radio button"), std::string::npos) << refused[2];
}

TEST_F(DialogsTest, AScriptWaitsWhileTheProgramWorksOnItsTimer) {
  Script("dialog caption=Suche : wait 60000\n");
  struct Busy {
    static BOOL CALLBACK Procedure(HWND dialog, UINT message, WPARAM, LPARAM) {
      if (message == WM_INITDIALOG) {
        SendDlgItemMessageA(dialog, 1005, PBM_SETRANGE, 0, MAKELPARAM(0, 3));
        SendDlgItemMessageA(dialog, 1005, PBM_SETSTEP, 1, 0);
        SetTimer(dialog, 1, 500, nullptr);  // long enough for the user to look first, emulated too
        return TRUE;
      }
      if (message == WM_TIMER) {
        SendDlgItemMessageA(dialog, 1005, PBM_STEPIT, 0, 0);
        if (SendDlgItemMessageA(dialog, 1005, PBM_GETPOS, 0, 0) == 3) {
          KillTimer(dialog, 1);
          EndDialog(dialog, 55);
        }
        return TRUE;
      }
      return FALSE;
    }
  };
  int observed_position = -1;
  kst::dialogs::SetModalObserver([&](HWND dialog) {
    if (observed_position < 0)
      observed_position = kst::windows::ViewWindow(GetDlgItem(dialog, 1005))->position;
  });
  DialogTemplateBuilder t(WS_POPUP, "Suche");
  // The progress bar is not one of the atoms: a class given by name.
  auto& words = t.Words();
  if (words.size() % 2) words.push_back(0);
  for (WORD w : {WORD(WS_CHILD & 0xffff), WORD(WS_CHILD >> 16), WORD(0), WORD(0), WORD(0), WORD(0), WORD(100),
                 WORD(10), WORD(1005)})
    words.push_back(w);
  for (char c : std::string("msctls_progress32")) words.push_back(static_cast<WORD>(c));
  words.push_back(0);
  words.push_back(0);  // no title
  words.push_back(0);  // no creation data
  words[4] = 1;
  EXPECT_EQ(DialogBoxIndirectParamA(nullptr, t.Get(), nullptr, reinterpret_cast<DLGPROC>(Busy::Procedure), 0),
            55);
  EXPECT_EQ(observed_position, 0) << "the user saw the bar before the work";
}

// A procedure in front of an edit field that drops the keyboard's messages, as a program makes
// a field read-only that is not.
WNDPROC g_field_procedure = nullptr;
LRESULT CALLBACK DropKeys(HWND field, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_KEYDOWN || message == WM_KEYUP || message == WM_CHAR) return 0;
  return CallWindowProcA(g_field_procedure, field, message, wparam, lparam);
}

TEST_F(DialogsTest, TypingReachesAFieldAsKeysAndAFieldThatDropsThemKeepsItsText) {
  struct Case {
    int number;
    DWORD style;      // of field 1003, whose text is "C:\"
    bool drops_keys;  // a procedure in front of it drops key messages
    const char* typed;
    const char* text;  // the field's text when OK is pressed
    size_t refused;
  } const cases[] = {
      {1, ES_LEFT, false, "D:\\Kestra", "D:\\Kestra", 0},
      {2, ES_LEFT | ES_MULTILINE, false, "D:\\x", "D:\\x", 0},
      {3, ES_LEFT, false, "", "", 0},
      {4, ES_LEFT | ES_READONLY, false, "D:\\Kestra", "C:\\", 1},
      {5, ES_LEFT | ES_MULTILINE, true, "D:\\Kestra", "C:\\", 1},
      {6, ES_LEFT, false, "C:\\", "C:\\", 0},  // the same text again is no refusal
  };
  static bool drops_keys = false;
  struct Field {
    static BOOL CALLBACK Procedure(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
      if (message == WM_INITDIALOG && drops_keys)
        g_field_procedure = reinterpret_cast<WNDPROC>(
            SetWindowLongA(GetDlgItem(dialog, 1003), GWL_WNDPROC, reinterpret_cast<LONG>(DropKeys)));
      return Recording(dialog, message, wparam, lparam);
    }
  };
  for (const Case& c : cases) {
    kst::test::FreshMachine::WriteHostFile(machine_.Root() + "/journal.jsonl", "");
    Script("dialog : type 1003 \"" + std::string(c.typed) + "\" ; press OK\n");
    drops_keys = c.drops_keys;
    std::string text = "?";
    g_on_command = [&](HWND dialog, UINT, WPARAM wparam) {
      if (LOWORD(wparam) != IDOK) return;
      char buffer[64] = "";
      GetDlgItemTextA(dialog, 1003, buffer, sizeof buffer);
      text = buffer;
      EndDialog(dialog, IDOK);
    };
    DialogTemplateBuilder t(WS_POPUP | WS_CAPTION, "Feld");
    t.Item(DialogTemplateBuilder::Edit, 1003, "C:\\", c.style)
        .Item(DialogTemplateBuilder::Button, IDOK, "OK", BS_DEFPUSHBUTTON);
    EXPECT_EQ(
        DialogBoxIndirectParamA(nullptr, t.Get(), nullptr, reinterpret_cast<DLGPROC>(Field::Procedure), 0),
        IDOK)
        << "case " << c.number;
    EXPECT_EQ(text, c.text) << "case " << c.number;
    EXPECT_EQ(Journal("user-refused").size(), c.refused) << "case " << c.number;
  }
  drops_keys = false;
}

// The test's standard input and output on a pseudo-terminal while it lives, so that the person is
// the terminal; the lines typed are there to be read from the start.
class PseudoTerminal {
public:
  explicit PseudoTerminal(const std::string& typed) {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
    const int slave = open(ptsname(master_), O_RDWR | O_NOCTTY);
    if (slave < 0) return;
    termios mode = {};
    tcgetattr(slave, &mode);
    mode.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    mode.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    tcsetattr(slave, TCSANOW, &mode);
    std::cout.flush();
    saved_in_ = dup(STDIN_FILENO);
    saved_out_ = dup(STDOUT_FILENO);
    dup2(slave, STDIN_FILENO);
    dup2(slave, STDOUT_FILENO);
    close(slave);
    reader_ = std::thread([this] {
      char buffer[4096];
      for (ssize_t got; (got = read(master_, buffer, sizeof buffer)) > 0;)
        shown_.append(buffer, static_cast<size_t>(got));
    });
    // NOTE: an end of input after the lines, read only when a prompt asks for more than was typed.
    const std::string input = typed + "\x04";
    ok_ = write(master_, input.data(), input.size()) == static_cast<ssize_t>(input.size());
  }
  ~PseudoTerminal() { (void)Shown(); }
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;
  bool ok() const { return ok_; }
  // Puts standard input and output back and answers all that the terminal showed.
  const std::string& Shown() {
    if (saved_out_ >= 0) {
      std::cout.flush();
      dup2(saved_in_, STDIN_FILENO);
      dup2(saved_out_, STDOUT_FILENO);
      close(saved_in_);
      close(saved_out_);
      saved_in_ = saved_out_ = -1;
      clearerr(stdin);
      std::cin.clear();
    }
    if (reader_.joinable()) reader_.join();  // the terminal's last end closed: the reader ends
    if (master_ >= 0) close(master_);
    master_ = -1;
    return shown_;
  }

private:
  int master_ = -1;
  int saved_in_ = -1, saved_out_ = -1;
  bool ok_ = false;
  std::thread reader_;
  std::string shown_;
};

// At the terminal: a refused action says why and the prompt is not drawn again; a field whose
// program drops its keys is not offered typing; a backdrop that nothing will end is drawn, so that
// Esc can end it.
TEST_F(DialogsTest, TheTerminalSaysWhyAnActionIsRefused) {
  unsetenv("KST_USER");
  static bool drop_keys = false;
  struct Procedure {
    static BOOL CALLBACK Run(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
      if (message == WM_INITDIALOG && drop_keys && GetDlgItem(dialog, 1003))
        g_field_procedure = reinterpret_cast<WNDPROC>(
            SetWindowLongA(GetDlgItem(dialog, 1003), GWL_WNDPROC, reinterpret_cast<LONG>(DropKeys)));
      return Recording(dialog, message, wparam, lparam);
    }
  };
  g_on_command = [](HWND dialog, UINT, WPARAM wparam) {
    if (LOWORD(wparam) == IDOK) EndDialog(dialog, IDOK);
    if (LOWORD(wparam) == IDCANCEL && !GetDlgItem(dialog, IDOK)) EndDialog(dialog, 7);  // the backdrop
  };
  DialogTemplateBuilder restart(WS_POPUP | WS_CAPTION, "Neustart");
  restart.Item(DialogTemplateBuilder::Button, IDOK, "&Neu starten", BS_DEFPUSHBUTTON)
      .Item(DialogTemplateBuilder::Static, 0xFFFF, "Sie m\xfcssen den Computer neu starten.", SS_LEFT);
  DialogTemplateBuilder licence(WS_POPUP | WS_CAPTION, "Lizenz");
  licence.Item(DialogTemplateBuilder::Edit, 1003, "Lizenztext", ES_MULTILINE)
      .Item(DialogTemplateBuilder::Button, IDOK, "Accept >", BS_DEFPUSHBUTTON);
  DialogTemplateBuilder backdrop(WS_POPUP, "");
  INT_PTR results[4] = {};
  std::string shown;
  {
    PseudoTerminal terminal("close\nescape\n1\ntype 1003 abc\n1\nescape\nescape\npress Vielleicht\n2\n");
    ASSERT_TRUE(terminal.ok());
    auto run = [&](const DialogTemplateBuilder& t) {
      return DialogBoxIndirectParamA(nullptr, t.Get(), nullptr, reinterpret_cast<DLGPROC>(Procedure::Run), 0);
    };
    results[0] = run(restart);
    drop_keys = true;
    results[1] = run(licence);
    drop_keys = false;
    results[2] = run(backdrop);
    results[3] = MessageBoxA(nullptr, "Weiter?", "Frage", MB_YESNO);
    shown = terminal.Shown();
  }
  EXPECT_EQ(results[0], IDOK);
  EXPECT_EQ(results[1], IDOK);
  EXPECT_EQ(results[2], 7);
  EXPECT_EQ(results[3], IDNO);
  for (const char* caption : {"+-- Neustart", "+-- Frage"})
    EXPECT_EQ(shown.find(caption, shown.find(caption) + 1), std::string::npos) << "drawn once\n" << shown;
  for (const char* part :
       {"\n> refused: the dialog has no close box\n> > ", "| [Lizenztext] (read-only)\n",
        "\n> refused: control 1003 takes no typing\n> ", "| (escape: the Esc key)\n",
        "\n> refused: a box has only its buttons to press\n> refused: the box has no button Vielleicht\n> "})
    EXPECT_NE(shown.find(part), std::string::npos) << part << "\n" << shown;
  EXPECT_EQ(shown.find("(type 1003"), std::string::npos) << shown;
  const auto answers = Journal("answer");
  ASSERT_EQ(answers.size(), 4u);
  EXPECT_NE(answers[0].find("\"by\":\"terminal\",\"answer\":\"1 (Neu starten)\",\"unanswered\":false"),
            std::string::npos)
      << answers[0];
}

TEST_F(DialogsTest, TypingReplacesTheSelectionAndBackspaceTakesALineBreakWhole) {
  DialogTemplateBuilder t(WS_POPUP, "Tippen");
  t.Item(DialogTemplateBuilder::Edit, 1003, "", ES_LEFT | ES_MULTILINE);
  HWND dialog =
      CreateDialogIndirectParamA(nullptr, t.Get(), nullptr, reinterpret_cast<DLGPROC>(Recording), 0);
  ASSERT_NE(dialog, nullptr);
  HWND field = GetDlgItem(dialog, 1003);
  struct Step {
    int number;
    const char* set;  // a new text first (nullptr: none)
    int select_from, select_to;
    const char* keys;
    const char* text;
  } const steps[] = {
      {1, "abcdef", 1, 3, "X", "aXdef"},
      {2, nullptr, -1, 0, "Y", "aXYdef"},  // typing goes on after what was typed
      {3, "eins\r\n", -1, 0, "\b", "eins"},
      {4, "abc", 0, -1, "\b", ""},
      {5, "abc", 5, 1, "Z", "aZ"},  // out of range: clamped, the ends in either order
      {6, "", -1, 0, "\b", ""},
  };
  for (const Step& step : steps) {
    if (step.set) SetWindowTextA(field, step.set);
    if (step.select_from != -1) SendMessageA(field, EM_SETSEL, step.select_from, step.select_to);
    for (const char* key = step.keys; *key; ++key)
      SendMessageA(field, WM_CHAR, static_cast<unsigned char>(*key), 1);
    char buffer[32] = "";
    GetWindowTextA(field, buffer, sizeof buffer);
    EXPECT_STREQ(buffer, step.text) << "step " << step.number;
  }
  DWORD first = 99, last = 99;
  SetWindowTextA(field, "abc");
  SendMessageA(field, EM_SETSEL, 0, -1);
  EXPECT_EQ(SendMessageA(field, EM_GETSEL, reinterpret_cast<WPARAM>(&first), reinterpret_cast<LPARAM>(&last)),
            MAKELRESULT(0, 3));
  EXPECT_EQ(first, 0u);
  EXPECT_EQ(last, 3u);
  DestroyWindow(dialog);
}

// --- Nobody and a prompt that comes back ----------------------------------------------------------

TEST_F(DialogsTest, NobodyGivesUpABoxThatComesBackUnchanged) {
  struct Case {
    int number;
    UINT type;
    int given_up_with;
  } const cases[] = {
      {1, MB_RETRYCANCEL | MB_ICONEXCLAMATION, IDCANCEL},
      {2, MB_YESNO, IDNO},
      {3, MB_ABORTRETRYIGNORE, IDABORT},
      {4, MB_YESNOCANCEL, IDCANCEL},
      {5, MB_OK, IDOK},
  };
  for (const Case& c : cases) {
    std::vector<int> answers;
    for (int showing = 1; showing <= kst::person::kNobodyGivesUpAt; ++showing)
      answers.push_back(MessageBoxA(nullptr, "Ziehen Sie das Kabel heraus.", "Deinstallation", c.type));
    const int default_answer = answers.front();
    for (int showing = 1; showing < kst::person::kNobodyGivesUpAt; ++showing)
      EXPECT_EQ(answers[showing - 1], default_answer) << "case " << c.number << ", showing " << showing;
    EXPECT_EQ(answers.back(), c.given_up_with) << "case " << c.number;
    // Counting starts again.
    EXPECT_EQ(MessageBoxA(nullptr, "Ziehen Sie das Kabel heraus.", "Deinstallation", c.type), default_answer)
        << "case " << c.number;
  }
  const auto gave_up = Journal("user-gave-up");
  ASSERT_EQ(gave_up.size(), std::size(cases));
  EXPECT_NE(gave_up[0].find("\"caption\":\"Deinstallation\",\"times\":20,\"answer\":\"2 (Abbrechen)\""),
            std::string::npos)
      << gave_up[0];
}

TEST_F(DialogsTest, APromptThatChangesOrIsAnsweredBetweenIsNotGivenUp) {
  Script("box caption=Skript : press OK\n");
  const struct {
    int number;
    const char* between_caption;  // a box shown after each repeat but the last
    const char* between_text;
  } cases[] = {
      {1, "Anders", "Ziehen Sie das Kabel heraus."},
      {2, "Deinstallation", "Ein anderer Text."},
      {3, "Skript", "Ziehen Sie das Kabel heraus."},  // answered by the script
  };
  for (const auto& c : cases) {
    int last = 0;
    for (int showing = 1; showing <= 2 * kst::person::kNobodyGivesUpAt; ++showing) {
      last = MessageBoxA(nullptr, "Ziehen Sie das Kabel heraus.", "Deinstallation", MB_RETRYCANCEL);
      EXPECT_EQ(last, IDRETRY) << "case " << c.number << ", showing " << showing;
      MessageBoxA(nullptr, c.between_text, c.between_caption, MB_RETRYCANCEL);
    }
  }
  EXPECT_TRUE(Journal("user-gave-up").empty());
}

TEST_F(DialogsTest, NobodyGivesUpADialogThatComesBackWithEscThenEndsIt) {
  struct Case {
    int number;
    bool cancel_ends;  // the dialog's procedure ends it on IDCANCEL
    INT_PTR last_result;
    const char* answer;
  } const cases[] = {
      {1, true, IDCANCEL, "escape"},
      {2, false, IDCANCEL, "abandoned"},
  };
  for (const Case& c : cases) {
    kst::test::FreshMachine::WriteHostFile(machine_.Root() + "/journal.jsonl", "");
    g_on_command = [&](HWND dialog, UINT, WPARAM wparam) {
      if (LOWORD(wparam) == IDRETRY || (c.cancel_ends && LOWORD(wparam) == IDCANCEL))
        EndDialog(dialog, LOWORD(wparam));
    };
    DialogTemplateBuilder t(WS_POPUP | WS_CAPTION, "Kabel");
    t.Item(DialogTemplateBuilder::Static, 0xFFFF, "Ziehen Sie das Kabel heraus.", SS_LEFT)
        .Item(DialogTemplateBuilder::Button, IDRETRY, "&Wiederholen", BS_DEFPUSHBUTTON)
        .Item(DialogTemplateBuilder::Button, IDCANCEL, "Abbrechen", BS_PUSHBUTTON);
    int showings = 0;
    INT_PTR result = IDRETRY;
    while (result == IDRETRY && showings < 2 * kst::person::kNobodyGivesUpAt) {
      ++showings;
      result = DialogBoxIndirectParamA(nullptr, t.Get(), nullptr, reinterpret_cast<DLGPROC>(Recording), 0);
    }
    EXPECT_EQ(showings, kst::person::kNobodyGivesUpAt) << "case " << c.number;
    EXPECT_EQ(result, c.last_result) << "case " << c.number;
    ASSERT_EQ(Journal("user-gave-up").size(), 1u) << "case " << c.number;
    const auto answers = Journal("answer");
    ASSERT_FALSE(answers.empty());
    EXPECT_NE(
        answers.back().find("\"answer\":\"" + std::string(c.answer) + "\",\"unanswered\":true,\"result\":2"),
        std::string::npos)
        << "case " << c.number << ": " << answers.back();
  }
}

// --- Controls -------------------------------------------------------------------------------------

TEST_F(DialogsTest, ControlsKeepTheirStateAsModels) {
  DialogTemplateBuilder t(WS_POPUP, "Modelle");
  t.Item(DialogTemplateBuilder::Button, 10, "Eins", BS_AUTORADIOBUTTON | WS_GROUP)
      .Item(DialogTemplateBuilder::Button, 11, "Zwei", BS_AUTORADIOBUTTON)
      .Item(DialogTemplateBuilder::Button, 12, "Drei", BS_AUTORADIOBUTTON)
      .Item(DialogTemplateBuilder::Button, 20, "Andere Gruppe", BS_AUTORADIOBUTTON | WS_GROUP)
      .Item(DialogTemplateBuilder::Button, 30, "Knopf", BS_PUSHBUTTON);
  HWND dialog =
      CreateDialogIndirectParamA(nullptr, t.Get(), nullptr, reinterpret_cast<DLGPROC>(Recording), 0);
  ASSERT_NE(dialog, nullptr);
  EXPECT_FALSE(IsWindowVisible(dialog)) << "no WS_VISIBLE in the template";
  CheckDlgButton(dialog, 20, BST_CHECKED);
  SendDlgItemMessageA(dialog, 10, BM_CLICK, 0, 0);
  SendDlgItemMessageA(dialog, 12, BM_CLICK, 0, 0);
  EXPECT_EQ(IsDlgButtonChecked(dialog, 10), 0u);
  EXPECT_EQ(IsDlgButtonChecked(dialog, 12), static_cast<UINT>(BST_CHECKED));
  EXPECT_EQ(IsDlgButtonChecked(dialog, 20), static_cast<UINT>(BST_CHECKED))
      << "another group keeps its state";
  ASSERT_TRUE(CheckRadioButton(dialog, 10, 12, 11));
  EXPECT_EQ(IsDlgButtonChecked(dialog, 11), static_cast<UINT>(BST_CHECKED));
  EXPECT_EQ(IsDlgButtonChecked(dialog, 12), 0u);

  SetLastError(kSentinel);
  EXPECT_EQ(GetDlgItem(dialog, 99), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CONTROL_ID_NOT_FOUND));
  EXPECT_TRUE(SetDlgItemInt(dialog, 30, static_cast<UINT>(-12), TRUE));
  BOOL translated = FALSE;
  EXPECT_EQ(static_cast<int>(GetDlgItemInt(dialog, 30, &translated, TRUE)), -12);
  EXPECT_TRUE(translated);
  EXPECT_EQ(GetDlgItemInt(dialog, 30, &translated, FALSE), 0u);
  EXPECT_FALSE(translated);

  EnableWindow(GetDlgItem(dialog, 30), FALSE);
  g_received.clear();
  SendDlgItemMessageA(dialog, 30, BM_CLICK, 0, 0);
  EXPECT_TRUE(g_received.empty()) << "a disabled button does not click";
  EXPECT_FALSE(kst::windows::ViewWindow(GetDlgItem(dialog, 30))->enabled);

  // Modeless: its messages come through the program's loop.
  PostMessageA(GetDlgItem(dialog, 10), WM_USER, 0, 0);
  MSG m;
  ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_TRUE(IsDialogMessageA(dialog, &m));
  EXPECT_TRUE(EndDialog(dialog, 1));
  EXPECT_TRUE(IsWindow(dialog)) << "a modeless dialog is only hidden";
  EXPECT_TRUE(DestroyWindow(dialog));
  EXPECT_EQ(Journal("dialog").size(), 1u);
}

TEST_F(DialogsTest, AProgressBarClampsAndWraps) {
  HWND bar = CreateWindowExA(0, PROGRESS_CLASS, "", 0, 0, 0, 100, 10, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(bar, nullptr);
  struct Case {
    int number;
    UINT message;
    WPARAM wparam;
    LPARAM lparam;
    LRESULT answer;
    int position;
  } const cases[] = {
      {1, PBM_GETPOS, 0, 0, 0, 0},
      {2, PBM_SETRANGE, 0, MAKELPARAM(0, 50), MAKELRESULT(0, 100), 0},
      {3, PBM_SETPOS, 20, 0, 0, 20},
      {4, PBM_SETPOS, 80, 0, 20, 50},
      {5, PBM_DELTAPOS, static_cast<WPARAM>(-45), 0, 50, 5},
      {6, PBM_SETSTEP, 20, 0, 10, 5},
      {7, PBM_STEPIT, 0, 0, 5, 25},
      {8, PBM_STEPIT, 0, 0, 25, 45},
      {9, PBM_STEPIT, 0, 0, 45, 15},  // past the end: starts again from the beginning
      {10, PBM_SETRANGE32, 10, 20, MAKELRESULT(0, 50), 15},
      {11, PBM_GETRANGE, TRUE, 0, 10, 15},
      {12, PBM_GETRANGE, FALSE, 0, 20, 15},
      {13, PBM_SETPOS, 3, 0, 15, 10},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SendMessageA(bar, c.message, c.wparam, c.lparam), c.answer) << "case " << c.number;
    EXPECT_EQ(kst::windows::ViewWindow(bar)->position, c.position) << "case " << c.number;
  }
  DestroyWindow(bar);
}

TEST_F(DialogsTest, TemplatesThatAreCutShortAreRefused) {
  auto t = SetupDialog();
  const auto parsed = kst::dialogs::ParseTemplate(t.Get(), t.Bytes());
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->caption, "Druckereinrichtung");
  ASSERT_EQ(parsed->items.size(), 5u);
  EXPECT_EQ(parsed->items[1].class_name, "BUTTON");
  EXPECT_EQ(parsed->items[1].id, 1002);
  EXPECT_EQ(parsed->items[0].id, -1) << "IDC_STATIC";
  EXPECT_EQ(parsed->items[0].text, "Bitte w\xe4hlen Sie:");
  for (size_t cut : {size_t(0), size_t(10), t.Bytes() / 2, t.Bytes() - 2})
    EXPECT_FALSE(kst::dialogs::ParseTemplate(t.Get(), cut)) << "cut at " << cut;
}

// --- Message boxes -------------------------------------------------------------------------------

TEST_F(DialogsTest, MessageBoxesGoToTheUser) {
  Script(
      "box text~\"nicht gefunden\" : press Nein\n"
      "box caption=English : press Retry\n"
      "box caption=Wrong : press Yes\n"
      "box caption=Once once : press Cancel\n");
  struct Case {
    int number;
    const char* text;
    const char* caption;
    UINT type;
    WORD language;
    int answer;
    DWORD last_error;
    const char* journal;  // in the box's journal line
  } const cases[] = {
      {1, "Der Drucker wurde nicht gefunden.", "Kestra", MB_YESNO | MB_ICONQUESTION, 0, IDNO, kSentinel,
       "\"buttons\":[\"Ja\",\"Nein\"]"},
      {2, "Try again?", "English", MB_RETRYCANCEL, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), IDRETRY,
       kSentinel, "\"buttons\":[\"Retry\",\"Cancel\"],\"default\":4,\"language\":\"0x0409\""},
      {3, "No rule", "Kestra", MB_YESNOCANCEL | MB_DEFBUTTON2, 0, IDNO, kSentinel, "\"default\":7"},
      {4, "Rule names a button the box has not", "Wrong", MB_OKCANCEL, 0, IDOK, kSentinel, "\"icon\":\"\""},
      {5, "Default caption", nullptr, MB_OK | MB_ICONHAND, 0, IDOK, kSentinel, "\"caption\":\"Fehler\""},
      {6, "Bad type", "Kestra", 7, 0, 0, ERROR_INVALID_PARAMETER, nullptr},
      {7, "First time", "Once", MB_OKCANCEL, 0, IDCANCEL, kSentinel, nullptr},
      {8, "Second time", "Once", MB_OKCANCEL, 0, IDOK, kSentinel, nullptr},
  };
  for (const Case& c : cases) {
    SetLastError(kSentinel);
    EXPECT_EQ(MessageBoxExA(nullptr, c.text, c.caption, c.type, c.language), c.answer) << "case " << c.number;
    EXPECT_EQ(GetLastError(), c.last_error) << "case " << c.number;
    if (!c.journal) continue;
    const auto boxes = Journal("box");
    ASSERT_FALSE(boxes.empty());
    EXPECT_NE(boxes.back().find(c.journal), std::string::npos) << "case " << c.number << ": " << boxes.back();
  }
  const auto answers = Journal("answer");
  ASSERT_EQ(answers.size(), 7u);
  const bool unanswered[] = {false, false, true, true, true, false, true};
  for (size_t i = 0; i < answers.size(); ++i)
    EXPECT_EQ(
        answers[i].find(unanswered[i] ? "\"unanswered\":true" : "\"unanswered\":false") != std::string::npos,
        true)
        << answers[i];
  EXPECT_EQ(Journal("user-refused").size(), 1u) << "case 4: the box has no Yes";
}

TEST_F(DialogsTest, IconsAreHandlesAndDrawingIsJournalled) {
  HICON icon = LoadIconA(nullptr, IDI_EXCLAMATION);
  ASSERT_NE(icon, nullptr);
  EXPECT_TRUE(DrawIcon(nullptr, 3, 4, icon));
  ASSERT_EQ(Journal("draw-icon").size(), 1u);
  EXPECT_NE(Journal("draw-icon")[0].find("\"x\":3,\"y\":4"), std::string::npos);
  SetLastError(kSentinel);
  EXPECT_EQ(LoadIconA(nullptr, MAKEINTRESOURCEA(4711)), nullptr);
  EXPECT_NE(GetLastError(), kSentinel);
}

}  // namespace

namespace {

// --- Templates from the program's resources -----------------------------------------------------

TEST_F(DialogsTest, ADialogResourceOfTheProgramRunsWithItsControls) {
  Script("dialog id=101 : check 1002 ; type 1003 LPT1: ; press OK\n");
  std::string typed;
  UINT checked = 99;
  int range_max = 0;
  g_on_command = [&](HWND dialog, UINT, WPARAM wparam) {
    if (LOWORD(wparam) != IDOK) return;
    char buffer[64];
    GetDlgItemTextA(dialog, 1003, buffer, sizeof buffer);
    typed = buffer;
    checked = IsDlgButtonChecked(dialog, 1002);
    range_max = kst::windows::ViewWindow(GetDlgItem(dialog, 1005))->range_max;
    EndDialog(dialog, IDOK);
  };
  EXPECT_EQ(DialogBoxParamA(nullptr, MAKEINTRESOURCEA(101), nullptr, reinterpret_cast<DLGPROC>(Recording), 0),
            IDOK);
  EXPECT_EQ(typed, "LPT1:");
  EXPECT_EQ(checked, static_cast<UINT>(BST_CHECKED));
  EXPECT_EQ(range_max, 100) << "a progress bar from the template";
  const auto dialogs = Journal("dialog");
  ASSERT_EQ(dialogs.size(), 1u);
  for (const char* part :
       {"\"id\":\"#101\"", "\"caption\":\"Drucker einrichten\"",
        "{\"id\":-1,\"class\":\"STATIC\",\"text\":\"Bitte w\xc3\xa4hlen Sie den Anschluss:\"",
        "{\"id\":1003,\"class\":\"EDIT\",\"text\":\"\"",
        "{\"id\":2,\"class\":\"BUTTON\",\"text\":\"Abbrechen\""})
    EXPECT_NE(dialogs[0].find(part), std::string::npos) << part << "\n" << dialogs[0];
}

TEST_F(DialogsTest, AnExtendedDialogResourceByName) {
  HWND dialog = CreateDialogParamA(nullptr, "setupex", nullptr, reinterpret_cast<DLGPROC>(Recording), 0);
  ASSERT_NE(dialog, nullptr) << GetLastError();
  char caption[32];
  GetWindowTextA(dialog, caption, sizeof caption);
  EXPECT_STREQ(caption, "Erweitert");
  const DWORD style = static_cast<DWORD>(GetWindowLongA(dialog, GWL_STYLE));
  EXPECT_EQ(style & WS_SYSMENU, 0u) << "NOT takes the bits away";
  EXPECT_NE(style & WS_CAPTION, 0u);
  char text[32];
  GetDlgItemTextA(dialog, IDCANCEL, text, sizeof text);
  EXPECT_STREQ(text,
               "Schlie\xdf"
               "en")
      << "code page 1252 for the A functions";
  SendDlgItemMessageA(dialog, 2002, BM_CLICK, 0, 0);
  SendDlgItemMessageA(dialog, 2001, BM_CLICK, 0, 0);
  EXPECT_EQ(IsDlgButtonChecked(dialog, 2001), static_cast<UINT>(BST_CHECKED));
  EXPECT_EQ(IsDlgButtonChecked(dialog, 2002), 0u);
  DestroyWindow(dialog);

  SetLastError(kSentinel);
  EXPECT_EQ(
      DialogBoxParamA(nullptr, MAKEINTRESOURCEA(4711), nullptr, reinterpret_cast<DLGPROC>(Recording), 0), -1);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
}

// Standard error while run runs, read through a pipe: a full disk does not stop it as it would
// a capture file.
std::string StandardErrorOf(const std::function<void()>& run) {
  int ends[2];
  if (pipe(ends) != 0) return "no pipe";
  std::fflush(stderr);
  const int saved = dup(2);
  dup2(ends[1], 2);
  close(ends[1]);
  run();
  std::fflush(stderr);
  dup2(saved, 2);
  close(saved);
  std::string said;
  char buffer[4096];
  for (ssize_t got; (got = read(ends[0], buffer, sizeof buffer)) > 0;) said.append(buffer, got);
  close(ends[0]);
  return said;
}

// On a full disk the machine's window table cannot take a new window: the dialog is not made,
// DialogBox answers -1 as Windows does for a dialog it cannot make, and says why.
TEST_F(DialogsTest, ADialogTheWindowTableCannotTakeAnswersMinusOneAndSaysWhy) {
  DialogTemplateBuilder t(WS_POPUP | WS_CAPTION, "Voll");
  t.Item(DialogTemplateBuilder::Button, IDOK, "OK", BS_DEFPUSHBUTTON);
  INT_PTR answer = 0;
  const std::string said = StandardErrorOf([&] {
    kst::test::FileSizeLimit full(0);
    answer = DialogBoxIndirectParamA(nullptr, t.Get(), nullptr, reinterpret_cast<DLGPROC>(Recording), 0);
  });
  EXPECT_EQ(answer, -1);
  EXPECT_TRUE(g_received.empty()) << "no WM_INITDIALOG for a dialog that is not there";
  EXPECT_NE(said.find("the dialog (a template in memory) \"Voll\" cannot be made: cannot write "),
            std::string::npos)
      << said;
  EXPECT_NE(said.find("/run/windows/"), std::string::npos) << said;
  EXPECT_TRUE(Journal("dialog").empty());
  // With room again the same dialog is made, and nobody answers it.
  EXPECT_EQ(DialogBoxIndirectParamA(nullptr, t.Get(), nullptr, reinterpret_cast<DLGPROC>(Recording), 0),
            IDOK);
}

}  // namespace
