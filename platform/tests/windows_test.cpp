// Windows, classes and messages: registration, creation and destruction, window data, the order
// in which a queue hands out its messages, timers, sending between threads, and windows of two
// processes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "gdi/gdi_shared.h"
#include "kstwin/kernel.h"
#include "kstwin/process.h"
#include "kstwin/windows_messages.h"
#include "machine/paths.h"
#include "process/process_internal.h"
#include "sync_test_support.h"
#include "test_machine.h"
#include "windows/window_internal.h"

namespace {

using kst::test::kSentinel;

constexpr DWORD kUnchanged = kSentinel;

// The messages a window received, as (message, wParam, lParam).
struct Received {
  UINT message;
  WPARAM wparam;
  LPARAM lparam;
  bool operator==(const Received&) const = default;
};
std::vector<Received> g_received;
std::vector<UINT> g_interesting;

bool Interesting(UINT message) {
  return std::find(g_interesting.begin(), g_interesting.end(), message) != g_interesting.end();
}

LRESULT CALLBACK Recording(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (Interesting(message)) g_received.push_back({message, wparam, lparam});
  if (message == WM_USER + 1) return static_cast<LRESULT>(wparam) * 2;
  if (message == WM_USER + 9) return -1;
  return DefWindowProcA(window, message, wparam, lparam);
}

LRESULT CALLBACK FailingCreate(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_CREATE) return -1;
  if (Interesting(message)) g_received.push_back({message, wparam, lparam});
  return DefWindowProcA(window, message, wparam, lparam);
}

class WindowsTest : public ::testing::Test {
protected:
  void SetUp() override {
    g_received.clear();
    g_interesting = {WM_NCCREATE, WM_CREATE, WM_SHOWWINDOW, WM_DESTROY,  WM_NCDESTROY, WM_PAINT,
                     WM_TIMER,    WM_USER,   WM_USER + 1,   WM_USER + 2, WM_USER + 3};
    WNDCLASSA c{};
    c.lpfnWndProc = Recording;
    c.cbWndExtra = 8;
    c.lpszClassName = "KstRecording";
    ASSERT_NE(RegisterClassA(&c), 0);
  }
  void TearDown() override {
    for (HWND window : made_) DestroyWindow(window);
    UnregisterClassA("KstRecording", nullptr);
  }
  HWND Make(const char* title = "Recorder", DWORD style = WS_OVERLAPPEDWINDOW) {
    HWND window =
        CreateWindowExA(0, "KstRecording", title, style, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
    EXPECT_NE(window, nullptr) << GetLastError();
    made_.push_back(window);
    return window;
  }
  // Takes and dispatches every message there is now.
  static void Drain() {
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
  }

  kst::test::FreshMachine machine_;
  std::vector<HWND> made_;
};

// --- Classes ----------------------------------------------------------------------------------

LRESULT CALLBACK Plain(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  return DefWindowProcA(w, m, wp, lp);
}

TEST_F(WindowsTest, ClassRegistrationFollowsWindows) {
  WNDCLASSA plain{};
  plain.lpfnWndProc = Plain;
  plain.lpszClassName = "KstPlain";
  WNDCLASSEXA extended{};
  extended.cbSize = sizeof extended;
  extended.lpfnWndProc = Plain;
  extended.lpszClassName = "KstExtended";
  WNDCLASSEXA bad_size = extended;
  bad_size.cbSize = sizeof(WNDCLASSA);
  bad_size.lpszClassName = "KstBadSize";
  WNDCLASSA no_procedure = plain;
  no_procedure.lpfnWndProc = nullptr;
  no_procedure.lpszClassName = "KstNoProcedure";
  WNDCLASSA same_other_case = plain;
  same_other_case.lpszClassName = "kstplain";
  WNDCLASSA system = plain;
  system.lpszClassName = "Button";
  struct Case {
    int number;
    const char* call;
    std::function<BOOL()> run;
    bool succeeds;
    DWORD last_error;
  } const cases[] = {
      {1, "RegisterClassA new", [&] { return RegisterClassA(&plain) != 0; }, true, kUnchanged},
      {2, "RegisterClassA again", [&] { return RegisterClassA(&plain) != 0; }, false,
       ERROR_CLASS_ALREADY_EXISTS},
      {3, "RegisterClassA same name in other case", [&] { return RegisterClassA(&same_other_case) != 0; },
       false, ERROR_CLASS_ALREADY_EXISTS},
      {4, "RegisterClassA a built-in class name", [&] { return RegisterClassA(&system) != 0; }, false,
       ERROR_CLASS_ALREADY_EXISTS},
      {5, "RegisterClassA without procedure", [&] { return RegisterClassA(&no_procedure) != 0; }, false,
       ERROR_INVALID_PARAMETER},
      {6, "RegisterClassExA new", [&] { return RegisterClassExA(&extended) != 0; }, true, kUnchanged},
      {7, "RegisterClassExA wrong cbSize", [&] { return RegisterClassExA(&bad_size) != 0; }, false,
       ERROR_INVALID_PARAMETER},
      {8, "UnregisterClassA other case", [] { return UnregisterClassA("KSTPLAIN", nullptr); }, true,
       kUnchanged},
      {9, "UnregisterClassA gone", [] { return UnregisterClassA("KstPlain", nullptr); }, false,
       ERROR_CLASS_DOES_NOT_EXIST},
      {10, "UnregisterClassA with a live window",
       [&] {
         Make();
         return UnregisterClassA("KstRecording", nullptr);
       },
       false, ERROR_CLASS_HAS_WINDOWS},
      {11, "CreateWindowExA unknown class",
       [] {
         return CreateWindowExA(0, "KstNoSuch", "", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr) !=
                nullptr;
       },
       false, ERROR_CANNOT_FIND_WND_CLASS},
      {12, "CreateWindowExA child without parent",
       [] {
         return CreateWindowExA(0, "KstRecording", "", WS_CHILD, 0, 0, 1, 1, nullptr, nullptr, nullptr,
                                nullptr) != nullptr;
       },
       false, ERROR_TLW_WITH_WSCHILD},
  };
  for (const Case& c : cases) {
    SetLastError(kSentinel);
    EXPECT_EQ(c.run() != FALSE, c.succeeds) << "case " << c.number << ": " << c.call;
    EXPECT_EQ(GetLastError(), c.last_error) << "case " << c.number << ": " << c.call;
  }
  UnregisterClassA("KstExtended", nullptr);
}

// --- Creating and destroying --------------------------------------------------------------------

TEST_F(WindowsTest, CreationAndDestructionSendTheirMessagesInOrder) {
  HWND parent = Make("Parent", WS_OVERLAPPEDWINDOW | WS_VISIBLE);
  HWND child = CreateWindowExA(0, "KstRecording", "Child", WS_CHILD, 0, 0, 10, 10, parent,
                               reinterpret_cast<HMENU>(42), nullptr, nullptr);
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(GetWindowLongA(child, GWL_ID), 42);
  EXPECT_EQ(GetParent(child), parent);
  g_interesting = {WM_DESTROY, WM_NCDESTROY};
  g_received.clear();
  ASSERT_TRUE(DestroyWindow(parent));
  made_.clear();
  const std::vector<Received> expected = {
      {WM_DESTROY, 0, 0}, {WM_DESTROY, 0, 0}, {WM_NCDESTROY, 0, 0}, {WM_NCDESTROY, 0, 0}};
  EXPECT_EQ(g_received, expected) << "parent's WM_DESTROY, child's, child's WM_NCDESTROY, parent's";
  EXPECT_FALSE(IsWindow(parent));
  EXPECT_FALSE(IsWindow(child));
  SetLastError(kSentinel);
  EXPECT_FALSE(DestroyWindow(parent));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

TEST_F(WindowsTest, CreateMessagesComeBeforeTheWindowIsShown) {
  HWND window = Make("Shown", WS_OVERLAPPEDWINDOW | WS_VISIBLE);
  ASSERT_EQ(g_received.size(), 3u);
  EXPECT_EQ(g_received[0].message, static_cast<UINT>(WM_NCCREATE));
  EXPECT_EQ(g_received[1].message, static_cast<UINT>(WM_CREATE));
  EXPECT_EQ(g_received[2], (Received{WM_SHOWWINDOW, TRUE, 0}));
  EXPECT_TRUE(IsWindowVisible(window));
  EXPECT_NE(GetWindowLongA(window, GWL_STYLE) & WS_VISIBLE, 0);
}

TEST_F(WindowsTest, AWindowWhoseCreateFailsIsNoWindow) {
  WNDCLASSA c{};
  c.lpfnWndProc = FailingCreate;
  c.lpszClassName = "KstFailing";
  ASSERT_NE(RegisterClassA(&c), 0);
  g_received.clear();
  EXPECT_EQ(CreateWindowExA(0, "KstFailing", "", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr), nullptr);
  const std::vector<Received> expected = {{WM_NCCREATE, 0, g_received.empty() ? 0 : g_received[0].lparam},
                                          {WM_DESTROY, 0, 0},
                                          {WM_NCDESTROY, 0, 0}};
  EXPECT_EQ(g_received, expected);
  EXPECT_TRUE(UnregisterClassA("KstFailing", nullptr)) << "no window of the class is left";
}

// --- Window data --------------------------------------------------------------------------------

LRESULT CALLBACK Subclass(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_USER + 1) return 1000 + static_cast<LRESULT>(wparam);
  const auto previous = reinterpret_cast<WNDPROC>(GetWindowLongA(window, GWL_USERDATA));
  return CallWindowProcA(previous, window, message, wparam, lparam);
}

TEST_F(WindowsTest, WindowDataAndSubclassing) {
  HWND window = Make();
  struct Case {
    int number;
    int index;
    LONG set;
    LONG previous;  // what SetWindowLongA answers
    DWORD last_error;
  } const cases[] = {
      {1, GWL_USERDATA, 77, 0, kUnchanged},
      {2, GWL_USERDATA, 78, 77, kUnchanged},
      {3, 0, 5, 0, kUnchanged},
      {4, 4, 6, 0, kUnchanged},
      {5, 5, 1, 0, ERROR_INVALID_INDEX},
      {6, 8, 1, 0, ERROR_INVALID_INDEX},
      {7, -99, 1, 0, ERROR_INVALID_INDEX},
  };
  for (const Case& c : cases) {
    SetLastError(kSentinel);
    EXPECT_EQ(SetWindowLongA(window, c.index, c.set), c.previous) << "case " << c.number;
    EXPECT_EQ(GetLastError(), c.last_error) << "case " << c.number;
    if (c.last_error == kUnchanged) {
      EXPECT_EQ(GetWindowLongA(window, c.index), c.set) << "case " << c.number;
    }
  }
  const LONG original = GetWindowLongA(window, GWL_WNDPROC);
  EXPECT_EQ(original, reinterpret_cast<LONG>(&Recording));
  SetWindowLongA(window, GWL_USERDATA, original);
  EXPECT_EQ(SetWindowLongA(window, GWL_WNDPROC, reinterpret_cast<LONG>(&Subclass)), original);
  EXPECT_EQ(SendMessageA(window, WM_USER + 1, 5, 0), 1005) << "the subclass answers";
  g_received.clear();
  EXPECT_EQ(SendMessageA(window, WM_USER + 2, 3, 4), 0);
  EXPECT_EQ(g_received, (std::vector<Received>{{WM_USER + 2, 3, 4}})) << "the rest reach the original";
}

TEST_F(WindowsTest, TextsClassNamesAndFinding) {
  HWND window = Make("Erster Titel");
  char buffer[64];
  EXPECT_EQ(GetWindowTextA(window, buffer, sizeof buffer), 12);
  EXPECT_STREQ(buffer, "Erster Titel");
  EXPECT_EQ(GetWindowTextA(window, buffer, 4), 3) << "cut to the buffer, terminated";
  EXPECT_STREQ(buffer, "Ers");
  ASSERT_TRUE(SetWindowTextA(window, "Zweiter"));
  EXPECT_EQ(GetWindowTextLengthA(window), 7);
  EXPECT_EQ(GetClassNameA(window, buffer, sizeof buffer), 12);
  EXPECT_STREQ(buffer, "KstRecording");
  EXPECT_EQ(FindWindowA("kstrecording", nullptr), window);
  EXPECT_EQ(FindWindowA(nullptr, "ZWEITER"), window) << "the new title is in the machine's table";
  EXPECT_EQ(FindWindowA("KstRecording", "Erster Titel"), nullptr);
  DWORD process = 0;
  EXPECT_EQ(GetWindowThreadProcessId(window, &process), GetCurrentThreadId());
  EXPECT_EQ(process, GetCurrentProcessId());
  SetLastError(kSentinel);
  EXPECT_EQ(GetWindowThreadProcessId(reinterpret_cast<HWND>(0x1234), &process), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

TEST_F(WindowsTest, AControlsTextIsInTheMachinesTableForOtherProcesses) {
  HWND window = Make("Monitor");
  HWND status = CreateWindowExA(0, "STATIC", "", WS_CHILD, 0, 0, 10, 10, window,
                                reinterpret_cast<HMENU>(1000), nullptr, nullptr);
  ASSERT_NE(status, nullptr);
  ASSERT_TRUE(SetWindowTextA(status, "LPT2:  device removed"));
  const auto children =
      kst::windows::EntriesWithParent(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(window)));
  ASSERT_EQ(children.size(), 1u);
  EXPECT_EQ(children[0].title, "LPT2:  device removed");
  EXPECT_EQ(children[0].class_name, "STATIC");
}

// --- The order of a queue -----------------------------------------------------------------------

TEST_F(WindowsTest, PostedMessagesComeBeforePaintAndTimers) {
  HWND window = Make("Order", WS_OVERLAPPEDWINDOW | WS_VISIBLE);
  // Long enough that the timer does not fall due again while the queue is drained (emulated runs).
  ASSERT_NE(SetTimer(window, 5, 1000, nullptr), 0u);
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  ASSERT_TRUE(PostMessageA(window, WM_USER, 1, 0));
  ASSERT_TRUE(PostMessageA(window, WM_USER, 2, 0));
  g_received.clear();
  Drain();
  const std::vector<Received> expected = {
      {WM_USER, 1, 0}, {WM_USER, 2, 0}, {WM_PAINT, 0, 0}, {WM_TIMER, 5, 0}};
  EXPECT_EQ(g_received, expected)
      << "posted in order, then WM_PAINT, then one WM_TIMER however long it waited";
  KillTimer(window, 5);
}

TEST_F(WindowsTest, SentMessagesComeFirstAndQuitWhenNothingIsPosted) {
  HWND window = Make();
  ASSERT_TRUE(PostMessageA(window, WM_USER, 1, 0));
  std::atomic<LRESULT> answer{0};
  std::thread sender([&] { answer = SendMessageA(window, WM_USER + 1, 21, 0); });
  // The sender waits until this thread takes messages; let it queue its message first.
  for (int i = 0; i < 12000; ++i) {
    auto queue = kst::windows::CurrentQueue();
    {
      std::lock_guard guard(queue->lock);
      if (!queue->sent.empty()) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  PostQuitMessage(3);
  ASSERT_TRUE(PostMessageA(window, WM_USER, 2, 0));
  g_received.clear();
  MSG m;
  std::vector<UINT> taken;
  BOOL got;
  while ((got = GetMessageA(&m, nullptr, 0, 0)) > 0) {
    taken.push_back(m.message);
    DispatchMessageA(&m);
  }
  sender.join();
  EXPECT_EQ(got, FALSE);
  EXPECT_EQ(m.message, static_cast<UINT>(WM_QUIT));
  EXPECT_EQ(m.wParam, 3u);
  EXPECT_EQ(answer.load(), 42);
  const std::vector<Received> expected = {{WM_USER + 1, 21, 0}, {WM_USER, 1, 0}, {WM_USER, 2, 0}};
  EXPECT_EQ(g_received, expected) << "the sent message first, then the posted ones, WM_QUIT last";
}

TEST_F(WindowsTest, FiltersPickMessagesOutOfOrder) {
  HWND window = Make();
  PostMessageA(window, WM_USER, 1, 0);
  PostMessageA(window, WM_USER + 2, 2, 0);
  PostMessageA(nullptr, WM_USER + 3, 3, 0);
  MSG m;
  ASSERT_TRUE(PeekMessageA(&m, nullptr, WM_USER + 2, WM_USER + 3, PM_NOREMOVE));
  EXPECT_EQ(m.message, static_cast<UINT>(WM_USER + 2));
  ASSERT_TRUE(PeekMessageA(&m, reinterpret_cast<HWND>(-1), 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, static_cast<UINT>(WM_USER + 3)) << "(HWND)-1 takes thread messages only";
  EXPECT_EQ(m.hwnd, nullptr);
  ASSERT_TRUE(PeekMessageA(&m, window, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, static_cast<UINT>(WM_USER));
  ASSERT_TRUE(PeekMessageA(&m, window, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, static_cast<UINT>(WM_USER + 2));
  EXPECT_FALSE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
  SetLastError(kSentinel);
  EXPECT_EQ(GetMessageA(&m, reinterpret_cast<HWND>(0x4321), 0, 0), -1);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

// --- Timers -------------------------------------------------------------------------------------

std::vector<UINT_PTR> g_callbacks;
void CALLBACK TimerCallback(HWND, UINT message, UINT_PTR id, DWORD) {
  if (message == WM_TIMER) g_callbacks.push_back(id);
}

TEST_F(WindowsTest, TimersRepeatCallBackAndStop) {
  g_callbacks.clear();
  const UINT_PTR thread_timer = SetTimer(nullptr, 0, 10, TimerCallback);
  ASSERT_NE(thread_timer, 0u);
  HWND window = Make();
  ASSERT_EQ(SetTimer(window, 9, 10, nullptr), 9u);
  int window_timers = 0;
  MSG m;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while ((window_timers < 3 || g_callbacks.size() < 3) && std::chrono::steady_clock::now() < end) {
    ASSERT_GT(GetMessageA(&m, nullptr, 0, 0), 0);
    if (m.message == WM_TIMER && m.hwnd == window) ++window_timers;
    DispatchMessageA(&m);
  }
  EXPECT_GE(window_timers, 3);
  ASSERT_GE(g_callbacks.size(), 3u);
  EXPECT_EQ(g_callbacks[0], thread_timer) << "a timer's callback gets its id";
  EXPECT_TRUE(KillTimer(window, 9));
  EXPECT_TRUE(KillTimer(nullptr, thread_timer));
  EXPECT_FALSE(KillTimer(window, 9)) << "killed already";
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(PeekMessageA(&m, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE)) << "no WM_TIMER after KillTimer";
}

// --- Between threads ----------------------------------------------------------------------------

TEST_F(WindowsTest, SendsBetweenThreadsWaitAndTimeOut) {
  HWND window = Make();
  std::atomic<DWORD> thread_id{0};
  std::atomic<bool> stop{false};
  std::atomic<int> thread_messages{0};
  std::thread other([&] {
    MSG m;
    PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE);  // makes the queue
    thread_id = GetCurrentThreadId();
    while (!stop) {
      if (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE) && m.message == WM_USER + 3) ++thread_messages;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  while (!thread_id) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  SetLastError(kSentinel);
  EXPECT_TRUE(PostThreadMessageA(thread_id, WM_USER + 3, 0, 0));
  EXPECT_FALSE(PostThreadMessageA(0x7ffffff0, WM_USER + 3, 0, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_THREAD_ID));

  // This thread does not take messages while the other one sends: the send times out.
  std::atomic<LRESULT> timed_out{1};
  std::atomic<DWORD> timed_out_error{0};
  std::thread sender([&] {
    DWORD_PTR result = 0;
    SetLastError(kSentinel);
    timed_out = SendMessageTimeoutA(window, WM_USER + 1, 1, 0, SMTO_NORMAL, 100, &result);
    timed_out_error = GetLastError();
  });
  sender.join();
  EXPECT_EQ(timed_out.load(), 0);
  EXPECT_EQ(timed_out_error.load(), static_cast<DWORD>(ERROR_TIMEOUT));
  Drain();  // the late message is still processed

  std::atomic<LRESULT> answered{0};
  std::thread waiting([&] {
    DWORD_PTR result = 0;
    if (SendMessageTimeoutA(window, WM_USER + 1, 50, 0, SMTO_NORMAL, 60000, &result)) answered = result;
  });
  while (!answered) {
    MSG m;
    if (!PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE))
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  waiting.join();
  EXPECT_EQ(answered.load(), 100);
  stop = true;
  other.join();
  EXPECT_EQ(thread_messages.load(), 1);
}

TEST_F(WindowsTest, MsgWaitForMultipleObjectsWakesForInput) {
  EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT), static_cast<DWORD>(WAIT_TIMEOUT));
  HWND window = Make();
  PostMessageA(window, WM_USER, 0, 0);
  EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, 60000, QS_ALLINPUT),
            static_cast<DWORD>(WAIT_OBJECT_0));
  Drain();
}

// --- Two processes ------------------------------------------------------------------------------

TEST_F(WindowsTest, AWindowOfAnotherProcessTakesMessagesUntilItsProcessEnds) {
  const std::string folder = machine_.Root() + "/run";
  const std::string program = kst::test::ProgramBeside("kstwin_child_window");
  std::string line = kst::QuoteWindowsArgument(program) + " serve " + kst::QuoteWindowsArgument(folder);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  ASSERT_TRUE(
      CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &started));
  ASSERT_TRUE(kst::test::AwaitFile(folder + "/handle"));
  uintptr_t value = 0;
  std::ifstream(folder + "/handle") >> value;
  const HWND child = reinterpret_cast<HWND>(value);
  HWND own = Make("Parent's own");

  EXPECT_TRUE(IsWindow(child));
  EXPECT_EQ(FindWindowA("KstChildWindow", "child"), child);
  char buffer[32];
  EXPECT_EQ(GetClassNameA(child, buffer, sizeof buffer), 14);
  EXPECT_STREQ(buffer, "KstChildWindow");
  EXPECT_EQ(GetWindowTextA(child, buffer, sizeof buffer), 5);
  DWORD process = 0;
  EXPECT_NE(GetWindowThreadProcessId(child, &process), 0u);
  EXPECT_EQ(process, started.dwProcessId);
  SetLastError(kSentinel);
  EXPECT_EQ(GetWindowLongA(child, GWL_USERDATA), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));

  EXPECT_EQ(SendMessageA(child, WM_USER + 1, 40, 2), 42) << "the child's procedure answers";
  DWORD_PTR result = 0;
  EXPECT_EQ(SendMessageTimeoutA(child, WM_USER + 1, 1000, -1, SMTO_NORMAL, 60000, &result), 1);
  EXPECT_EQ(result, 999u);
  EXPECT_TRUE(PostMessageA(child, WM_USER + 3, 1, 0));
  EXPECT_TRUE(kst::test::AwaitFile(folder + "/posted-1"));
  g_received.clear();
  EXPECT_TRUE(PostMessageA(HWND_BROADCAST, WM_USER + 3, 2, 0));
  EXPECT_TRUE(kst::test::AwaitFile(folder + "/posted-2")) << "a broadcast reaches the other process";
  Drain();
  EXPECT_EQ(g_received, (std::vector<Received>{{WM_USER + 3, 2, 0}})) << "and this process's window";
  (void)own;

  EXPECT_EQ(SendMessageA(child, WM_USER + 2, 0, 0), 1);
  EXPECT_EQ(kst::test::FinishChild(started), 0u);
  EXPECT_FALSE(IsWindow(child)) << "its process has ended";
  SetLastError(kSentinel);
  EXPECT_FALSE(PostMessageA(child, WM_USER, 0, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
  EXPECT_EQ(FindWindowA("KstChildWindow", nullptr), nullptr);
}

// The records and pictures of windows of processes that have ended go when the next program of
// the machine makes its first window; every reading of the table drops the records of ended
// processes it meets, children too. An ended process is one whose start time is not its id's.
TEST_F(WindowsTest, RecordsAndPicturesOfEndedProcessesGo) {
  namespace fs = std::filesystem;
  const kst::sync::ThreadIdentity ended{getpid(), getpid(), 1};
  const kst::sync::ThreadIdentity& alive = kst::sync::CurrentProcessIdentity();
  const std::string table = machine_.Root() + "/run/windows/";
  fs::create_directories(table);
  fs::create_directories(machine_.Root() + "/pictures");
  const auto name = [](uint32_t handle) {
    char text[16];
    std::snprintf(text, sizeof text, "%08x", handle);
    return std::string(text);
  };
  const auto record = [&](uint32_t handle, const kst::sync::ThreadIdentity& owner, uint32_t parent) {
    char first[96];
    std::snprintf(first, sizeof first, "%08x %d %llu %d %08x\n", handle, owner.pid,
                  static_cast<unsigned long long>(owner.start_time), owner.pid, parent);
    kst::test::FreshMachine::WriteHostFile(table + name(handle), std::string(first) + "Button\nOK\n");
  };
  const auto picture = [&](uint32_t handle, const kst::sync::ThreadIdentity* owner) {
    const kst::gdi::Surface surface(2, 1);
    kst::test::FreshMachine::WriteHostFile(kst::gdi::PictureFile(machine_.Root(), handle),
                                           kst::gdi::EncodePortablePixmap(surface, "Bild", owner));
  };
  const struct {
    int number;
    uint32_t handle;
    const kst::sync::ThreadIdentity* record_owner;  // nullptr: no record
    uint32_t parent;
    const kst::sync::ThreadIdentity* picture_owner;  // nullptr: a picture that names none
    bool stays;
  } cases[] = {
      {1, 0x00090000, &ended, 0, &ended, false},           // an ended process's window
      {2, 0x00090002, &ended, 0x00090000, &ended, false},  // and its child
      {3, 0x00090004, nullptr, 0, &ended, false},          // destroyed before its process ended
      {4, 0x00090006, nullptr, 0, nullptr, false},         // a picture of no window
      {5, 0x00090008, &alive, 0, nullptr, true},           // a live window's picture
      {6, 0x0009000a, nullptr, 0, &alive, true},           // destroyed; its process still runs
  };
  for (const auto& c : cases) {
    if (c.record_owner) record(c.handle, *c.record_owner, c.parent);
    picture(c.handle, c.picture_owner);
  }
  Make();
  for (const auto& c : cases) {
    EXPECT_EQ(fs::exists(kst::gdi::PictureFile(machine_.Root(), c.handle)), c.stays) << "case " << c.number;
    if (c.record_owner) {
      EXPECT_EQ(fs::exists(table + name(c.handle)), c.stays) << "case " << c.number;
    }
  }
  // Later, a child window of an ended process goes with the next look at the table.
  record(0x0009000c, ended, 0x00090008);
  EXPECT_EQ(kst::windows::TopLevelEntries().size(), 2u);  // case 5's and this test's own
  EXPECT_FALSE(fs::exists(table + "0009000c"));
}

}  // namespace
