// Message maps: window messages, ON_MESSAGE user messages, registered messages and commands
// reach the handlers of the class's map or of its base classes' maps; the rest gets the default
// processing.
#include <afxwin.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "test_machine.h"

namespace {

std::vector<std::string> g_calls;

constexpr UINT WM_BASE_ONLY = WM_USER + 1;
constexpr UINT WM_OVERRIDDEN = WM_USER + 2;
constexpr UINT ID_BASE_COMMAND = 100;
constexpr UINT ID_RANGE_FIRST = 200;
constexpr UINT ID_RANGE_LAST = 210;
constexpr UINT IDC_CHILD_BUTTON = 300;
UINT g_registered_message = 0;

class CBaseWnd : public CWnd {
protected:
  afx_msg int OnCreate(LPCREATESTRUCT create) {
    g_calls.push_back(std::string("create:") + create->lpszName);
    return CWnd::OnCreate(create);
  }
  afx_msg void OnTimer(UINT_PTR id) { g_calls.push_back("timer:" + std::to_string(id)); }
  afx_msg BOOL OnDeviceChange(UINT event_type, DWORD_PTR data) {
    g_calls.push_back("device:" + std::to_string(event_type) + "," + std::to_string(data));
    return TRUE;
  }
  afx_msg LRESULT OnBaseOnly(WPARAM wparam, LPARAM lparam) {
    g_calls.push_back("base-only:" + std::to_string(wparam) + "," + std::to_string(lparam));
    return 41;
  }
  afx_msg LRESULT OnOverridden(WPARAM, LPARAM) {
    g_calls.push_back("base-overridden");
    return 1;
  }
  afx_msg void OnBaseCommand() { g_calls.push_back("base-command"); }
  afx_msg void OnDestroy() {
    g_calls.push_back("destroy");
    CWnd::OnDestroy();
  }
  void PostNcDestroy() override { g_calls.push_back("post-nc-destroy"); }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CBaseWnd, CWnd)
ON_WM_CREATE()
ON_WM_TIMER()
ON_WM_DEVICECHANGE()
ON_WM_DESTROY()
ON_MESSAGE(WM_BASE_ONLY, OnBaseOnly)
ON_MESSAGE(WM_OVERRIDDEN, OnOverridden)
ON_COMMAND(ID_BASE_COMMAND, OnBaseCommand)
END_MESSAGE_MAP()

class CDerivedWnd : public CBaseWnd {
protected:
  afx_msg LRESULT OnOverridden(WPARAM, LPARAM) {
    g_calls.push_back("derived-overridden");
    return 2;
  }
  afx_msg void OnRange(UINT id) { g_calls.push_back("range:" + std::to_string(id)); }
  afx_msg void OnChildClicked() { g_calls.push_back("child-clicked"); }
  afx_msg LRESULT OnRegistered(WPARAM wparam, LPARAM) {
    g_calls.push_back("registered:" + std::to_string(wparam));
    return 7;
  }
  afx_msg void OnTimer(UINT_PTR id) {
    g_calls.push_back("derived-timer:" + std::to_string(id));
    CBaseWnd::OnTimer(id);  // the base class's handler, called as a plain function
  }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CDerivedWnd, CBaseWnd)
ON_MESSAGE(WM_OVERRIDDEN, OnOverridden)
ON_COMMAND_RANGE(ID_RANGE_FIRST, ID_RANGE_LAST, OnRange)
ON_BN_CLICKED(IDC_CHILD_BUTTON, OnChildClicked)
ON_REGISTERED_MESSAGE(g_registered_message, OnRegistered)
ON_WM_TIMER()
END_MESSAGE_MAP()

// A window whose creation is refused by its OnCreate.
class CRefusingWnd : public CWnd {
protected:
  afx_msg int OnCreate(LPCREATESTRUCT) { return -1; }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CRefusingWnd, CWnd)
ON_WM_CREATE()
END_MESSAGE_MAP()

// A push button made by the framework: its clicks still reach the button's own procedure.
class CCountingButton : public CWnd {
public:
  int clicks = 0;

protected:
  afx_msg LRESULT OnClick(WPARAM, LPARAM) {
    ++clicks;
    return Default();
  }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CCountingButton, CWnd)
ON_MESSAGE(BM_CLICK, OnClick)
END_MESSAGE_MAP()

class MessageMapTest : public ::testing::Test {
protected:
  void SetUp() override {
    g_calls.clear();
    g_registered_message = RegisterWindowMessageA("KstMfcTestMessage");
  }
  // Dispatches what waits in the thread's queue.
  static void Pump() {
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
  }
  kst::test::FreshMachine machine_;
  kst::test::NobodyAnswers nobody_;
};

TEST_F(MessageMapTest, MessagesReachTheFirstMatchingEntryOfTheClassOrItsBases) {
  CDerivedWnd window;
  ASSERT_TRUE(window.CreateEx(0, nullptr, "Probe", WS_OVERLAPPEDWINDOW, 0, 0, 100, 50, nullptr, nullptr));
  ASSERT_NE(window.m_hWnd, nullptr);
  EXPECT_EQ(CWnd::FromHandlePermanent(window.m_hWnd), &window);
  g_calls.push_back("made");

  struct Case {
    int number;
    UINT message;
    WPARAM wparam;
    LPARAM lparam;
    LRESULT result;
    const char* call;  // nullptr: no handler (default processing)
  };
  const Case cases[] = {
      {1, WM_BASE_ONLY, 5, 6, 41, "base-only:5,6"},       // the base class's entry
      {2, WM_OVERRIDDEN, 0, 0, 2, "derived-overridden"},  // the derived entry comes first
      {3, WM_COMMAND, MAKEWPARAM(ID_BASE_COMMAND, 0), 0, 1, "base-command"},
      {4, WM_COMMAND, MAKEWPARAM(205, 0), 0, 1, "range:205"},
      {5, WM_COMMAND, MAKEWPARAM(211, 0), 0, 0, nullptr},                      // outside the range
      {6, WM_COMMAND, MAKEWPARAM(ID_BASE_COMMAND, EN_CHANGE), 0, 0, nullptr},  // another code
      {7, g_registered_message, 9, 0, 7, "registered:9"},
      {8, WM_DEVICECHANGE, 7, 0, TRUE, "device:7,0"},
      {9, WM_USER + 99, 0, 0, 0, nullptr},
  };
  for (const Case& c : cases) {
    g_calls.clear();
    EXPECT_EQ(window.SendMessage(c.message, c.wparam, c.lparam), c.result) << "case " << c.number;
    if (c.call)
      EXPECT_EQ(g_calls, std::vector<std::string>{c.call}) << "case " << c.number;
    else
      EXPECT_TRUE(g_calls.empty()) << "case " << c.number;
  }

  // Without a handler the default processing runs: the window keeps its text.
  window.SetWindowText("Neuer Titel");
  CString title;
  window.GetWindowText(title);
  EXPECT_STREQ(title, "Neuer Titel");

  g_calls.clear();
  window.DestroyWindow();
  EXPECT_EQ(g_calls, (std::vector<std::string>{"destroy", "post-nc-destroy"}));
  EXPECT_EQ(window.m_hWnd, nullptr);
}

TEST_F(MessageMapTest, PostedMessagesAndTimersComeThroughTheQueue) {
  CDerivedWnd window;
  ASSERT_TRUE(window.CreateEx(0, nullptr, "Queue", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr));
  g_calls.clear();
  EXPECT_TRUE(window.PostMessage(WM_BASE_ONLY, 1, 2));
  EXPECT_EQ(window.SetTimer(17, 1, nullptr), 17u);
  // Posted messages first, then the timer once it is due.
  for (int wait = 0; wait < 3000 && g_calls.size() < 3; ++wait) {  // up to 30 s, emulated
    Pump();
    Sleep(10);
  }
  window.KillTimer(17);
  ASSERT_GE(g_calls.size(), 3u);
  EXPECT_EQ(g_calls[0], "base-only:1,2");
  EXPECT_EQ(g_calls[1], "derived-timer:17");
  EXPECT_EQ(g_calls[2], "timer:17");
}

TEST_F(MessageMapTest, CreationMessagesReachTheMapAndOnCreateMayRefuse) {
  CBaseWnd window;
  ASSERT_TRUE(window.CreateEx(0, nullptr, "Erster", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr));
  EXPECT_EQ(g_calls, std::vector<std::string>{"create:Erster"});
  EXPECT_FALSE(window.CreateEx(0, nullptr, "Zweiter", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr));

  CRefusingWnd refusing;
  EXPECT_FALSE(refusing.CreateEx(0, nullptr, "Nein", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr));
  EXPECT_EQ(refusing.m_hWnd, nullptr);
}

TEST_F(MessageMapTest, ControlNotificationsReachTheParentAndControlsKeepTheirOwnProcedure) {
  CDerivedWnd parent;
  ASSERT_TRUE(parent.CreateEx(0, nullptr, "Eltern", WS_OVERLAPPED, 0, 0, 100, 100, nullptr, nullptr));
  CCountingButton button;
  ASSERT_TRUE(button.Create("BUTTON", "Los", WS_VISIBLE | BS_PUSHBUTTON, CRect(5, 5, 50, 20), &parent,
                            IDC_CHILD_BUTTON));
  EXPECT_EQ(button.GetDlgCtrlID(), static_cast<int>(IDC_CHILD_BUTTON));
  EXPECT_EQ(parent.GetDlgItem(IDC_CHILD_BUTTON), &button);
  g_calls.clear();
  button.SendMessage(BM_CLICK);
  EXPECT_EQ(button.clicks, 1);
  // The button's own procedure (the default processing) sent the click to the parent.
  EXPECT_EQ(g_calls, std::vector<std::string>{"child-clicked"});
  button.DestroyWindow();
  EXPECT_EQ(button.m_hWnd, nullptr);
}

TEST_F(MessageMapTest, WindowsWithoutAnObjectGetTemporaryOnes) {
  HWND plain =
      CreateWindowExA(0, "STATIC", "frei", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(plain, nullptr);
  CWnd* temporary = CWnd::FromHandle(plain);
  ASSERT_NE(temporary, nullptr);
  EXPECT_EQ(CWnd::FromHandle(plain), temporary);  // one temporary object per window
  EXPECT_EQ(CWnd::FromHandlePermanent(plain), nullptr);
  EXPECT_EQ(CWnd::FromHandle(nullptr), nullptr);
  CString text;
  temporary->GetWindowText(text);
  EXPECT_STREQ(text, "frei");

  CWnd attached;
  EXPECT_TRUE(attached.Attach(plain));
  EXPECT_EQ(CWnd::FromHandle(plain), &attached);
  CWnd second;
  EXPECT_FALSE(second.Attach(plain));  // a window has one permanent object
  EXPECT_EQ(attached.Detach(), plain);
  EXPECT_EQ(CWnd::FromHandlePermanent(plain), nullptr);
  DestroyWindow(plain);
}

TEST_F(MessageMapTest, DestroyingTheObjectDestroysItsWindow) {
  HWND handle = nullptr;
  {
    CBaseWnd window;
    ASSERT_TRUE(window.CreateEx(0, nullptr, "Kurz", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr));
    handle = window.m_hWnd;
    g_calls.clear();
  }
  EXPECT_FALSE(IsWindow(handle));
  // By then the derived part of the object is gone: its handlers are not called (as documented
  // for CWnd's destructor), and nothing refers to the object any more.
  EXPECT_TRUE(g_calls.empty());
  EXPECT_EQ(CWnd::FromHandlePermanent(handle), nullptr);
}

}  // namespace
