// The application object: AfxWinMain's sequence, the run loop with its idle time, the end of the
// loop by PostQuitMessage or by the main window's end, and the routing of commands from a dialog
// to the application.
#include <afxwin.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <functional>
#include <string>
#include <vector>

#include "machine/paths.h"
#include "process/process_internal.h"
#include "test_ids.h"
#include "test_machine.h"

namespace {

std::vector<std::string> g_events;
constexpr UINT WM_START = WM_USER + 1;
constexpr UINT WM_CLOSE_MAIN = WM_USER + 2;
constexpr UINT ID_APP_COMMAND = 0x8001;  // a command id, which a dialog routes on
constexpr UINT ID_DIALOG_ONLY = 1234;    // a control id, which stays with the dialog
constexpr UINT_PTR kTimer = 5;

class CTestApp : public CWinApp {
public:
  std::function<BOOL(CTestApp&)> init;
  std::function<void()> first_idle;  // once the queue is empty for the first time
  int idles = 0;

  BOOL InitInstance() override {
    Enable3dControls();
    return init ? init(*this) : FALSE;
  }
  int ExitInstance() override {
    g_events.push_back("exit");
    return CWinApp::ExitInstance();
  }
  BOOL OnIdle(LONG count) override {
    if (idles++ == 0 && first_idle) first_idle();
    return CWinApp::OnIdle(count);
  }
  afx_msg void OnAppCommand() { g_events.push_back("app-command"); }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CTestApp, CWinApp)
ON_COMMAND(ID_HELP, CWinApp::OnHelp)
ON_COMMAND(ID_APP_COMMAND, OnAppCommand)
END_MESSAGE_MAP()

CTestApp theApp;

// The status dialog as a main window: WM_START shows a status text; the timer's first tick quits
// with 7; WM_CLOSE_MAIN destroys the dialog.
class CStatusDlg : public CDialog {
public:
  CStatusDlg() : CDialog(IDD_STATUS) {}
  BOOL destroyed = FALSE;

protected:
  afx_msg LRESULT OnStart(WPARAM wparam, LPARAM) {
    g_events.push_back("start:" + std::to_string(wparam));
    SetDlgItemText(IDC_STATUS_TEXT, "l\xe4uft");
    return 0;
  }
  afx_msg void OnTimer(UINT_PTR id) {
    g_events.push_back("timer:" + std::to_string(id));
    KillTimer(id);
    AfxPostQuitMessage(7);
  }
  afx_msg LRESULT OnCloseMain(WPARAM, LPARAM) {
    g_events.push_back("close-main");
    DestroyWindow();
    return 0;
  }
  afx_msg void OnDialogOnly() { g_events.push_back("dialog-only"); }
  void PostNcDestroy() override { destroyed = TRUE; }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CStatusDlg, CDialog)
ON_MESSAGE(WM_START, OnStart)
ON_MESSAGE(WM_CLOSE_MAIN, OnCloseMain)
ON_WM_TIMER()
END_MESSAGE_MAP()

class AppTest : public ::testing::Test {
protected:
  void SetUp() override {
    g_events.clear();
    theApp.init = nullptr;
    theApp.first_idle = nullptr;
    theApp.idles = 0;
    theApp.m_pMainWnd = nullptr;
    // What an earlier test's main window left behind (its WM_QUIT) does not carry over.
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    }
  }
  static int RunProgram(const char* arguments) {
    static char line[64];
    std::snprintf(line, sizeof line, "%s", arguments);
    return AfxWinMain(GetModuleHandleA(nullptr), nullptr, line, SW_SHOWNORMAL);
  }
  kst::test::FreshMachine machine_;
  kst::test::NobodyAnswers nobody_;
};

TEST_F(AppTest, InitInstanceFalseEndsAtOnceThroughExitInstance) {
  EXPECT_EQ(RunProgram("/UNINST /SILENT"), 0);
  EXPECT_EQ(g_events, std::vector<std::string>{"exit"});
  EXPECT_EQ(theApp.idles, 0);  // the run loop never ran
  EXPECT_EQ(AfxGetApp(), &theApp);
  EXPECT_STREQ(theApp.m_lpCmdLine, "/UNINST /SILENT");
  EXPECT_EQ(theApp.m_hInstance, GetModuleHandleA(nullptr));
  EXPECT_EQ(theApp.m_nCmdShow, SW_SHOWNORMAL);
  EXPECT_STREQ(AfxGetAppName(), "kstmfc_app_test");  // the program's file name
  EXPECT_STREQ(theApp.m_pszExeName, "kstmfc_app_test");
}

TEST_F(AppTest, RunLoopDispatchesPostedMessagesAndTimersUntilQuit) {
  CStatusDlg dialog;
  theApp.init = [&](CTestApp& app) {
    if (!dialog.Create(IDD_STATUS)) return FALSE;
    app.m_pMainWnd = &dialog;
    dialog.PostMessage(WM_START, 3);
    return TRUE;
  };
  theApp.first_idle = [&] {
    g_events.push_back("idle");
    dialog.SetTimer(kTimer, 20, nullptr);
  };
  EXPECT_EQ(RunProgram(""), 7);  // ExitInstance answers the quit code
  EXPECT_EQ(g_events, (std::vector<std::string>{"start:3", "idle", "timer:5", "exit"}));
  CString text;
  dialog.GetDlgItemText(IDC_STATUS_TEXT, text);
  EXPECT_STREQ(text, "l\xe4uft");
  EXPECT_EQ(theApp.m_pMainWnd, &dialog);
  dialog.DestroyWindow();
  EXPECT_TRUE(dialog.destroyed);
  EXPECT_EQ(theApp.m_pMainWnd, nullptr);
}

TEST_F(AppTest, TheMainWindowsEndEndsTheLoop) {
  CStatusDlg dialog;
  theApp.init = [&](CTestApp& app) {
    if (!dialog.Create(IDD_STATUS)) return FALSE;
    app.m_pMainWnd = &dialog;
    dialog.PostMessage(WM_CLOSE_MAIN);
    return TRUE;
  };
  EXPECT_EQ(RunProgram(""), 0);
  EXPECT_EQ(g_events, (std::vector<std::string>{"close-main", "exit"}));
  EXPECT_TRUE(dialog.destroyed);
  EXPECT_EQ(dialog.m_hWnd, nullptr);
  EXPECT_EQ(theApp.m_pMainWnd, nullptr);
}

TEST_F(AppTest, ModalMainDialogThatEndedLeavesNoMainWindow) {
  // The shape of a dialog program: InitInstance runs its dialog and answers FALSE.
  INT_PTR result = 0;
  theApp.init = [&](CTestApp& app) {
    CStatusDlg dialog;
    app.m_pMainWnd = &dialog;
    result = dialog.DoModal();  // nobody presses the default button: OK
    return FALSE;
  };
  EXPECT_EQ(RunProgram(""), 0);
  EXPECT_EQ(result, IDOK);
  EXPECT_EQ(theApp.m_pMainWnd, nullptr);
}

TEST_F(AppTest, DialogsRouteCommandsTheyDoNotHandleToTheApplication) {
  CStatusDlg dialog;
  ASSERT_TRUE(dialog.Create(IDD_STATUS));
  dialog.SendMessage(WM_COMMAND, MAKEWPARAM(ID_APP_COMMAND, 0));
  EXPECT_EQ(g_events, std::vector<std::string>{"app-command"});
  g_events.clear();
  // A control's id is no command: it stays with the dialog, which has no handler for it.
  EXPECT_FALSE(dialog.OnCmdMsg(ID_DIALOG_ONLY, CN_COMMAND, nullptr, nullptr));
  EXPECT_TRUE(dialog.OnCmdMsg(ID_HELP, CN_COMMAND, nullptr, nullptr));  // CWinApp::OnHelp
  EXPECT_TRUE(g_events.empty());
  dialog.DestroyWindow();
}

TEST_F(AppTest, AnotherProcessEndsAProgramsModalDialogByMessage) {
  // The user leaves the status dialog alone; the program ends when told to.
  machine_.WriteScript("dialog id=102 : wait 120000\n");
  const std::string program = kst::test::ProgramBeside("kstmfc_child_dialog");
  std::string line = kst::QuoteWindowsArgument(program) + " /SILENT";
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  ASSERT_TRUE(
      CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &started));
  HWND child = nullptr;
  for (int waited = 0; waited < 6000 && !child; ++waited) {  // up to a minute, emulated
    child = FindWindowA(nullptr, "KstMfcChild");
    if (!child) Sleep(10);
  }
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(SendMessageA(child, WM_DEVICECHANGE, 7, 0), TRUE);
  EXPECT_EQ(SendMessageA(child, WM_DEVICECHANGE, 7, 0), TRUE);
  EXPECT_EQ(SendMessageA(child, WM_USER + 20, 0, 0), 1);
  ASSERT_EQ(WaitForSingleObject(started.hProcess, 60000), static_cast<DWORD>(WAIT_OBJECT_0));
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeProcess(started.hProcess, &code));
  EXPECT_EQ(code, 42u);  // the dialog's result, through ExitInstance
  CloseHandle(started.hThread);
  CloseHandle(started.hProcess);
  EXPECT_FALSE(IsWindow(child));
}

}  // namespace
