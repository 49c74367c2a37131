// Windows of this process, their threads' message queues and what can be seen of them: what the
// other areas of the layer build on (dialogs, sockets). The rest of the windows area,
// the machine's window table among it, is in window_internal.h and window_frame_internal.h.
//
// For the areas that build on it:
//  - a background thread (socket notifications, device arrival) hands a message to a window's
//    thread with PostMessageA, which wakes that thread's wait (GetMessageA, MsgWaitForMultiple-
//    Objects, a modal dialog's loop);
//  - a message for every top-level window of the machine (WM_DEVICECHANGE, WM_QUERYENDSESSION):
//    PostMessageA or SendMessageTimeoutA with HWND_BROADCAST;
//  - what a test may read of a window: ViewWindow() (text, check state, progress, visibility).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/unique_fd.h"
#include "kstwin/windows_messages.h"

namespace kst::windows {

using Clock = std::chrono::steady_clock;

// The answer a sender waits for. Completed once, by the thread that processed the message.
struct Reply {
  std::mutex lock;
  bool done = false;
  LRESULT result = 0;
  int remote_fd = -1;          // a sender in another process: the answer goes back on this connection
  std::function<void()> wake;  // wakes the waiting sender
};

struct SentMessage {
  HWND window;
  UINT message;
  WPARAM wparam;
  LPARAM lparam;
  std::shared_ptr<Reply> reply;
};

struct Timer {
  HWND window;
  UINT_PTR id;
  UINT elapse;
  TIMERPROC callback;
  Clock::time_point due;
};

// One thread's message queue. Everything but wake_fd is guarded by lock.
class Queue {
public:
  explicit Queue(pid_t thread);
  ~Queue();
  Queue(const Queue&) = delete;
  Queue& operator=(const Queue&) = delete;

  pid_t Thread() const { return thread_; }
  // Wakes a thread waiting for this queue (from any thread).
  void Wake() const;
  // Waits until woken or until deadline; consumes the wake-ups.
  void Wait(std::optional<Clock::time_point> deadline) const;
  int WakeDescriptor() const { return wake_.get(); }

  std::mutex lock;
  std::deque<SentMessage> sent;
  std::deque<MSG> posted;
  std::vector<Timer> timers;
  bool quit = false;
  int quit_code = 0;
  bool alive = true;  // false once its thread has ended

private:
  pid_t thread_;
  host::UniqueFd wake_;
};

// The calling thread's queue, made on first use.
std::shared_ptr<Queue> CurrentQueue();

enum class ControlKind { None, Button, Static, Edit, Progress, Dialog };

// State of a modal or modeless dialog (a "#32770" window).
struct DialogState {
  LONG procedure = 0;  // DLGPROC
  LONG message_result = 0;
  LONG user = 0;
  bool modal = false;
  bool ended = false;
  INT_PTR result = 0;
  std::string template_name;  // "#101" or the template's name, for the journal and the user
};

struct Window {
  HWND handle = nullptr;
  std::string class_name;
  WNDPROC procedure = nullptr;
  std::string text;
  DWORD style = 0;
  DWORD ex_style = 0;
  HWND parent = nullptr;
  LONG id = 0;
  HINSTANCE instance = nullptr;
  LONG user_data = 0;
  std::vector<unsigned char> extra;
  std::shared_ptr<Queue> queue;
  std::vector<HWND> children;
  bool visible = false;
  bool enabled = true;
  bool invalid = false;
  bool destroyed = false;
  RECT place = {0, 0, 0, 0};  // as made or placed (a default place or size: 0)

  ControlKind control = ControlKind::None;
  int check = 0;  // BST_*
  int range_min = 0, range_max = 100, position = 0, step = 10;
  // An edit field's selection [first, last) that typing replaces; none: the caret at the end.
  std::optional<std::pair<size_t, size_t>> selection;
  std::unique_ptr<DialogState> dialog;
};

// Windows of this process. The lock guards every field of every window; it is never held while a
// window procedure runs.
std::mutex& WindowsLock();
std::shared_ptr<Window> FindLocal(HWND window);  // nullptr for none (takes the lock)

// What a test (or the user) can see of a window of this process.
struct WindowView {
  std::string class_name;
  std::string text;
  bool visible = false;
  bool enabled = true;
  int check = 0;
  int position = 0, range_min = 0, range_max = 100;
  LONG id = 0;
  DWORD style = 0;
  HWND parent = nullptr;
};
std::optional<WindowView> ViewWindow(HWND window);
std::vector<HWND> ChildrenOf(HWND window);

// Runs one message of the calling thread's queue if there is one (sent messages first, then the
// rest as GetMessageA would take them) and dispatches it; false when the queue had nothing.
// WM_QUIT is left in place (the flag stays set).
bool PumpOne();
// The earliest timer of the calling thread, if any.
std::optional<Clock::time_point> NextTimer();

// Posts or sends to a window that may live in another process.
BOOL PostTo(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

// Why the calling thread's last CreateWindowExA failed when the window table could not be
// written; empty when it did not fail so.
const std::string& LastTableFailure();

// Whether the window shows a close box: WS_SYSMENU, and SC_CLOSE still in its system menu.
bool HasCloseBox(HWND window);

// Text conversions of resource templates (UTF-16 to the Windows-1252 code page).
std::string Narrow(const std::u16string& text);

}  // namespace kst::windows
