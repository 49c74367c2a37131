// Window classes and windows of this process: creation, destruction, window data, texts,
// visibility, and finding windows of the machine.
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>

#include "gdi/gdi_shared.h"
#include "host/atomic_file.h"
#include "host/exception_guard.h"
#include "host/host_error.h"
#include "host/thread_identity.h"
#include "kstwin/kernel.h"
#include "machine/machine.h"
#include "machine/names.h"
#include "windows/wait_source.h"
#include "windows/window_frame_internal.h"
#include "windows/window_internal.h"

namespace kst::dialogs {
// The built-in control and dialog classes (dialogs area): their procedure and model, or nullptr.
WNDPROC SystemClassProcedure(std::string_view class_name, windows::ControlKind& kind, std::string& name);
}  // namespace kst::dialogs

namespace kst::windows {

// --- Queues -----------------------------------------------------------------------------------

Queue::Queue(pid_t thread) : thread_(thread), wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
Queue::~Queue() = default;

void Queue::Wake() const {
  const uint64_t one = 1;
  (void)!::write(wake_.get(), &one, sizeof one);
}

void Queue::Wait(std::optional<Clock::time_point> deadline) const {
  int timeout = -1;
  if (deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now()).count();
    timeout = static_cast<int>(std::max<long long>(0, left + 1));
  }
  // The queue's own wake-up first, then what other areas watch for this thread (sockets).
  std::vector<pollfd> wanted{pollfd{wake_.get(), POLLIN, 0}};
  CollectWaitSource(thread_, wanted);
  if (::poll(wanted.data(), wanted.size(), timeout) > 0) ReportWaitSource(thread_, wanted, 1);
  uint64_t count = 0;
  (void)!::read(wake_.get(), &count, sizeof count);
}

namespace {

std::mutex g_queues_lock;
std::map<pid_t, std::weak_ptr<Queue>>& Queues() {
  static auto* queues = new std::map<pid_t, std::weak_ptr<Queue>>;
  return *queues;
}

// Holds a thread's queue; when the thread ends, the queue is no one's any more.
struct QueueHolder {
  std::shared_ptr<Queue> queue;
  ~QueueHolder() {
    if (!queue) return;
    {
      std::lock_guard guard(queue->lock);
      queue->alive = false;
    }
    std::lock_guard guard(g_queues_lock);
    Queues().erase(queue->Thread());
  }
};
thread_local QueueHolder t_queue;

}  // namespace

std::shared_ptr<Queue> CurrentQueue() {
  if (!t_queue.queue) {
    auto queue = std::make_shared<Queue>(sync::CurrentThreadId());
    std::lock_guard guard(g_queues_lock);
    Queues()[queue->Thread()] = queue;
    t_queue.queue = queue;
  }
  return t_queue.queue;
}

std::shared_ptr<Queue> QueueOfThread(pid_t thread) {
  std::lock_guard guard(g_queues_lock);
  auto found = Queues().find(thread);
  return found == Queues().end() ? nullptr : found->second.lock();
}

// --- Windows of this process --------------------------------------------------------------------

namespace {

std::map<uintptr_t, std::shared_ptr<Window>>& Windows() {
  static auto* windows = new std::map<uintptr_t, std::shared_ptr<Window>>;
  return *windows;
}

struct ClassInfo {
  std::string name;
  WNDPROC procedure = nullptr;
  UINT style = 0;
  int window_extra = 0;
  HINSTANCE instance = nullptr;
  ATOM atom = 0;
};

std::map<std::string, ClassInfo>& Classes() {
  static auto* classes = new std::map<std::string, ClassInfo>;
  return *classes;
}
ATOM g_next_atom = 0xC000;

uint32_t HandleValue(HWND window) {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(window));
}
HWND ToHandle(uint32_t value) {
  return reinterpret_cast<HWND>(static_cast<uintptr_t>(value));
}

TableFailure Publish(const Window& window) {
  const auto& self = sync::CurrentProcessIdentity();
  return PublishEntry(TableEntry{HandleValue(window.handle), self.pid, self.start_time,
                                 window.queue->Thread(), HandleValue(window.parent), window.class_name,
                                 window.text});
}

thread_local std::string g_table_failure;  // LastTableFailure()

// A window of this process that the calling thread owns, or nullptr with the last error set.
std::shared_ptr<Window> OwnWindow(HWND handle) {
  auto window = FindLocal(handle);
  if (!window) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  return window;
}

}  // namespace

std::mutex& WindowsLock() {
  static auto* lock = new std::mutex;
  return *lock;
}

std::shared_ptr<Window> FindLocalLocked(HWND window) {
  auto found = Windows().find(reinterpret_cast<uintptr_t>(window));
  return found == Windows().end() ? nullptr : found->second;
}

std::shared_ptr<Window> FindLocal(HWND window) {
  std::lock_guard guard(WindowsLock());
  return FindLocalLocked(window);
}

// The drawing functions take a window's device context for the window's picture.
[[maybe_unused]] const bool g_drawing_knows_windows =
    (gdi::SetLocalWindowTest([](HWND window) { return FindLocal(window) != nullptr; }), true);

std::vector<std::shared_ptr<Window>> LocalWindows() {
  std::lock_guard guard(WindowsLock());
  std::vector<std::shared_ptr<Window>> all;
  for (auto& [handle, window] : Windows()) all.push_back(window);
  return all;
}

std::optional<WindowView> ViewWindow(HWND handle) {
  std::lock_guard guard(WindowsLock());
  auto window = FindLocalLocked(handle);
  if (!window) return std::nullopt;
  return WindowView{window->class_name, window->text,     window->visible,   window->enabled,
                    window->check,      window->position, window->range_min, window->range_max,
                    window->id,         window->style,    window->parent};
}

std::vector<HWND> ChildrenOf(HWND handle) {
  std::lock_guard guard(WindowsLock());
  auto window = FindLocalLocked(handle);
  return window ? window->children : std::vector<HWND>{};
}

LRESULT CallProcedure(HWND handle, UINT message, WPARAM wparam, LPARAM lparam) {
  WNDPROC procedure = nullptr;
  {
    std::lock_guard guard(WindowsLock());
    if (auto window = FindLocalLocked(handle)) procedure = window->procedure;
  }
  return procedure ? procedure(handle, message, wparam, lparam) : 0;
}

namespace {

// Sets the window's text and keeps the machine's table in step, for controls too (another
// process reads a control's text as Windows lets it).
void StoreText(HWND handle, std::string text) {
  std::lock_guard guard(WindowsLock());
  auto window = FindLocalLocked(handle);
  if (!window) return;
  const bool changed = window->text != text;
  window->text = std::move(text);
  // NOTE: a text the table cannot take (a full disk) stays this process's own.
  if (!window->destroyed && (!window->parent || changed)) (void)Publish(*window);
}

ATOM RegisterClassWorker(UINT style, WNDPROC procedure, int window_extra, HINSTANCE instance, LPCSTR name) {
  if (!procedure || !name || IS_INTRESOURCE(name) || !*name || window_extra < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::lock_guard guard(WindowsLock());
  const std::string key = FoldName(name);
  std::string system_name;
  ControlKind kind = ControlKind::None;
  if (Classes().count(key) || dialogs::SystemClassProcedure(name, kind, system_name)) {
    SetLastError(ERROR_CLASS_ALREADY_EXISTS);
    return 0;
  }
  ClassInfo info{name, procedure, style, window_extra, instance, g_next_atom++};
  Classes().emplace(key, info);
  return info.atom;
}

}  // namespace

const std::string& LastTableFailure() {
  return g_table_failure;
}

}  // namespace kst::windows

using namespace kst::windows;
using kst::host::GuardedCall;

extern "C" {

KSTWIN_API ATOM WINAPI RegisterClassA(const WNDCLASSA* c) {
  return GuardedCall(static_cast<ATOM>(0), [&]() -> ATOM {
    if (!c) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
    return RegisterClassWorker(c->style, c->lpfnWndProc, c->cbWndExtra, c->hInstance, c->lpszClassName);
  });
}

KSTWIN_API ATOM WINAPI RegisterClassExA(const WNDCLASSEXA* c) {
  return GuardedCall(static_cast<ATOM>(0), [&]() -> ATOM {
    if (!c || c->cbSize != sizeof(WNDCLASSEXA)) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
    return RegisterClassWorker(c->style, c->lpfnWndProc, c->cbWndExtra, c->hInstance, c->lpszClassName);
  });
}

KSTWIN_API BOOL WINAPI UnregisterClassA(LPCSTR name, HINSTANCE) {
  return GuardedCall(FALSE, [&]() -> BOOL {
    if (!name || IS_INTRESOURCE(name)) {
      SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
      return FALSE;
    }
    std::lock_guard guard(WindowsLock());
    auto found = Classes().find(kst::FoldName(name));
    if (found == Classes().end()) {
      SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
      return FALSE;
    }
    for (auto& [handle, window] : Windows())
      if (kst::EqualNoCase(window->class_name, found->second.name)) {
        SetLastError(ERROR_CLASS_HAS_WINDOWS);
        return FALSE;
      }
    Classes().erase(found);
    return TRUE;
  });
}

KSTWIN_API int WINAPI GetClassNameA(HWND handle, LPSTR buffer, int size) {
  return GuardedCall(0, [&]() -> int {
    std::string name;
    if (auto window = FindLocal(handle)) {
      name = window->class_name;
    } else if (auto entry = LookUpEntry(HandleValue(handle))) {
      name = entry->class_name;
    } else {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return 0;
    }
    if (!buffer || size <= 0) return 0;
    const size_t copied = std::min(name.size(), static_cast<size_t>(size - 1));
    std::memcpy(buffer, name.data(), copied);
    buffer[copied] = '\0';
    return static_cast<int>(copied);
  });
}

KSTWIN_API HWND WINAPI CreateWindowExA(DWORD ex_style, LPCSTR class_name, LPCSTR window_name, DWORD style,
                                       int x, int y, int width, int height, HWND parent, HMENU menu,
                                       HINSTANCE instance, LPVOID parameter) {
  return GuardedCall(static_cast<HWND>(nullptr), [&]() -> HWND {
    if (!class_name || IS_INTRESOURCE(class_name)) {
      SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
      return nullptr;
    }
    if ((style & WS_CHILD) && !parent) {
      SetLastError(ERROR_TLW_WITH_WSCHILD);
      return nullptr;
    }
    auto window = std::make_shared<Window>();
    {
      std::lock_guard guard(WindowsLock());
      if (auto found = Classes().find(kst::FoldName(class_name)); found != Classes().end()) {
        window->class_name = found->second.name;
        window->procedure = found->second.procedure;
        window->extra.assign(static_cast<size_t>(found->second.window_extra), 0);
      } else if (WNDPROC system =
                     kst::dialogs::SystemClassProcedure(class_name, window->control, window->class_name)) {
        window->procedure = system;
      } else {
        SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
        return nullptr;
      }
      if (parent && (!FindLocalLocked(parent) || FindLocalLocked(parent)->destroyed)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
      }
    }
    if (window->control == ControlKind::Dialog) window->dialog = std::make_unique<DialogState>();
    window->text = window_name ? window_name : "";
    window->style = style & ~static_cast<DWORD>(WS_VISIBLE);
    window->ex_style = ex_style;
    window->parent = parent;
    window->id = (style & WS_CHILD) ? static_cast<LONG>(reinterpret_cast<uintptr_t>(menu)) : 0;
    window->instance = instance;
    window->queue = CurrentQueue();
    window->enabled = !(style & WS_DISABLED);
    {
      const auto given = [](int value) { return value == CW_USEDEFAULT ? 0 : value; };
      window->place = RECT{given(x), given(y), given(x) + given(width), given(y) + given(height)};
    }
    SweepEndedWindows();
    // A window the machine's table cannot take (a full disk) is not made: no other process
    // could find it, and its handle could be given again.
    g_table_failure.clear();
    uint32_t handle_value = 0;
    TableFailure failure = NewHandle(&handle_value);
    if (!failure) {
      window->handle = ToHandle(handle_value);
      StartListener();
      std::lock_guard guard(WindowsLock());
      failure = Publish(*window);
      if (!failure) {
        Windows()[reinterpret_cast<uintptr_t>(window->handle)] = window;
        if (parent) FindLocalLocked(parent)->children.push_back(window->handle);
      }
    }
    if (failure) {
      g_table_failure = failure.Text();
      SetLastError(kst::ErrorFromErrno(failure.error));
      return nullptr;
    }
    const HWND handle = window->handle;
    RecordFrame(handle);
    CREATESTRUCTA create{
        parameter,   instance,   menu,    parent, height, width, y, x, static_cast<LONG>(style),
        window_name, class_name, ex_style};
    if (!CallProcedure(handle, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&create)) ||
        CallProcedure(handle, WM_CREATE, 0, reinterpret_cast<LPARAM>(&create)) == -1) {
      DestroyWindow(handle);
      return nullptr;
    }
    if (style & WS_VISIBLE) ShowWindow(handle, SW_SHOW);
    return handle;
  });
}

KSTWIN_API BOOL WINAPI DestroyWindow(HWND handle) {
  return GuardedCall(FALSE, [&]() -> BOOL {
    auto window = OwnWindow(handle);
    if (!window) return FALSE;
    {
      std::lock_guard guard(WindowsLock());
      if (window->queue != CurrentQueue()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
      }
      if (window->destroyed) return TRUE;
      window->destroyed = true;
      window->visible = false;
    }
    CallProcedure(handle, WM_DESTROY, 0, 0);
    for (HWND child : ChildrenOf(handle)) DestroyWindow(child);
    CallProcedure(handle, WM_NCDESTROY, 0, 0);
    {
      std::lock_guard guard(WindowsLock());
      if (window->parent)
        if (auto parent = FindLocalLocked(window->parent)) std::erase(parent->children, handle);
      Windows().erase(reinterpret_cast<uintptr_t>(handle));
    }
    {
      std::lock_guard guard(window->queue->lock);
      std::erase_if(window->queue->timers, [&](const Timer& t) { return t.window == handle; });
      std::erase_if(window->queue->posted, [&](const MSG& m) { return m.hwnd == handle; });
    }
    RemoveEntry(HandleValue(handle));
    ForgetFrame(handle);
    return TRUE;
  });
}

KSTWIN_API BOOL WINAPI IsWindow(HWND handle) {
  return GuardedCall(FALSE, [&]() -> BOOL {
    if (FindLocal(handle)) return TRUE;
    return LookUpEntry(HandleValue(handle)) ? TRUE : FALSE;
  });
}

KSTWIN_API BOOL WINAPI ShowWindow(HWND handle, int command) {
  return GuardedCall(FALSE, [&]() -> BOOL {
    auto window = OwnWindow(handle);
    if (!window) return FALSE;
    const bool show = command != SW_HIDE;
    bool was = false;
    {
      std::lock_guard guard(WindowsLock());
      was = window->visible;
      window->visible = show;
      if (show && !was) window->invalid = true;
    }
    if (was != show) CallProcedure(handle, WM_SHOWWINDOW, show ? TRUE : FALSE, 0);
    if (show) window->queue->Wake();
    return was ? TRUE : FALSE;
  });
}

KSTWIN_API BOOL WINAPI IsWindowVisible(HWND handle) {
  return kst::host::GuardedCall(FALSE, [&]() -> BOOL {
    auto window = FindLocal(handle);
    if (!window) return FALSE;
    std::lock_guard guard(WindowsLock());
    return window->visible ? TRUE : FALSE;
  });
}

KSTWIN_API BOOL WINAPI UpdateWindow(HWND handle) {
  return GuardedCall(FALSE, [&]() -> BOOL {
    auto window = OwnWindow(handle);
    if (!window) return FALSE;
    bool paint = false;
    {
      std::lock_guard guard(WindowsLock());
      paint = window->visible && window->invalid;
    }
    if (paint) CallProcedure(handle, WM_PAINT, 0, 0);
    return TRUE;
  });
}

KSTWIN_API BOOL WINAPI InvalidateRect(HWND handle, const RECT*, BOOL) {
  return kst::host::GuardedCall(FALSE, [&]() -> BOOL {
    auto window = OwnWindow(handle);
    if (!window) return FALSE;
    {
      std::lock_guard guard(WindowsLock());
      window->invalid = true;
    }
    window->queue->Wake();
    return TRUE;
  });
}

KSTWIN_API BOOL WINAPI ValidateRect(HWND handle, const RECT*) {
  return kst::host::GuardedCall(FALSE, [&]() -> BOOL {
    auto window = OwnWindow(handle);
    if (!window) return FALSE;
    std::lock_guard guard(WindowsLock());
    window->invalid = false;
    return TRUE;
  });
}

KSTWIN_API DWORD WINAPI GetWindowThreadProcessId(HWND handle, LPDWORD process_id) {
  return GuardedCall(static_cast<DWORD>(0), [&]() -> DWORD {
    if (auto window = FindLocal(handle)) {
      if (process_id) *process_id = GetCurrentProcessId();
      return static_cast<DWORD>(window->queue->Thread());
    }
    if (auto entry = LookUpEntry(HandleValue(handle))) {
      if (process_id) *process_id = static_cast<DWORD>(entry->pid);
      return static_cast<DWORD>(entry->thread);
    }
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  });
}

KSTWIN_API HWND WINAPI GetParent(HWND handle) {
  return kst::host::GuardedCall(static_cast<HWND>(nullptr), [&]() -> HWND {
    auto window = FindLocal(handle);
    if (!window) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return nullptr;
    }
    std::lock_guard guard(WindowsLock());
    return window->parent;
  });
}

}  // extern "C"

namespace {

// The place of a window's data for index, under the windows lock; nullptr with the last error set.
LONG* WindowData(Window& window, int index, std::optional<LONG>& procedure_value) {
  if (window.dialog && index >= 0 && index <= 8 && index % 4 == 0) {
    DialogState& d = *window.dialog;
    return index == 0 ? &d.message_result : index == 4 ? &d.procedure : &d.user;
  }
  if (index >= 0) {
    if (static_cast<size_t>(index) + sizeof(LONG) > window.extra.size()) {
      SetLastError(ERROR_INVALID_INDEX);
      return nullptr;
    }
    return reinterpret_cast<LONG*>(window.extra.data() + index);
  }
  switch (index) {
    case GWL_USERDATA:
      return &window.user_data;
    case GWL_ID:
      return &window.id;
    case GWL_STYLE:
      procedure_value = static_cast<LONG>(window.style | (window.visible ? WS_VISIBLE : 0));
      break;
    case GWL_EXSTYLE:
      procedure_value = static_cast<LONG>(window.ex_style);
      break;
    case GWL_WNDPROC:
      procedure_value = reinterpret_cast<LONG>(window.procedure);
      break;
    case GWL_HINSTANCE:
      procedure_value = reinterpret_cast<LONG>(window.instance);
      break;
    case GWL_HWNDPARENT:
      procedure_value = reinterpret_cast<LONG>(window.parent);
      break;
    default:
      SetLastError(ERROR_INVALID_INDEX);
      return nullptr;
  }
  return nullptr;
}

std::shared_ptr<Window> WindowForData(HWND handle) {
  if (auto window = FindLocal(handle)) return window;
  SetLastError(LookUpEntry(HandleValue(handle)) ? ERROR_ACCESS_DENIED : ERROR_INVALID_WINDOW_HANDLE);
  return nullptr;
}

}  // namespace

extern "C" {

KSTWIN_API LONG WINAPI GetWindowLongA(HWND handle, int index) {
  return GuardedCall(0L, [&]() -> LONG {
    auto window = WindowForData(handle);
    if (!window) return 0;
    std::lock_guard guard(WindowsLock());
    std::optional<LONG> value;
    LONG* place = WindowData(*window, index, value);
    return place ? *place : value.value_or(0);
  });
}

KSTWIN_API LONG WINAPI SetWindowLongA(HWND handle, int index, LONG value) {
  return GuardedCall(0L, [&]() -> LONG {
    auto window = WindowForData(handle);
    if (!window) return 0;
    std::lock_guard guard(WindowsLock());
    std::optional<LONG> fixed;
    if (LONG* place = WindowData(*window, index, fixed)) {
      const LONG previous = *place;
      *place = value;
      return previous;
    }
    if (!fixed) return 0;
    switch (index) {
      case GWL_WNDPROC:
        window->procedure = reinterpret_cast<WNDPROC>(value);
        break;
      case GWL_STYLE:
        window->style = static_cast<DWORD>(value) & ~static_cast<DWORD>(WS_VISIBLE);
        window->visible = (value & WS_VISIBLE) != 0;
        break;
      case GWL_EXSTYLE:
        window->ex_style = static_cast<DWORD>(value);
        break;
      case GWL_HINSTANCE:
        window->instance = reinterpret_cast<HINSTANCE>(value);
        break;
      default:
        SetLastError(ERROR_INVALID_INDEX);
        return 0;
    }
    return *fixed;
  });
}

KSTWIN_API BOOL WINAPI SetWindowTextA(HWND handle, LPCSTR text) {
  return GuardedCall(FALSE, [&]() -> BOOL {
    if (!FindLocal(handle)) {
      SetLastError(LookUpEntry(HandleValue(handle)) ? ERROR_ACCESS_DENIED : ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    return SendMessageA(handle, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text ? text : "")) ? TRUE : FALSE;
  });
}

KSTWIN_API int WINAPI GetWindowTextA(HWND handle, LPSTR buffer, int size) {
  return GuardedCall(0, [&]() -> int {
    if (!buffer || size <= 0) return 0;
    if (FindLocal(handle))
      return static_cast<int>(
          SendMessageA(handle, WM_GETTEXT, static_cast<WPARAM>(size), reinterpret_cast<LPARAM>(buffer)));
    auto entry = LookUpEntry(HandleValue(handle));
    if (!entry) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      buffer[0] = '\0';
      return 0;
    }
    const size_t copied = std::min(entry->title.size(), static_cast<size_t>(size - 1));
    std::memcpy(buffer, entry->title.data(), copied);
    buffer[copied] = '\0';
    return static_cast<int>(copied);
  });
}

KSTWIN_API int WINAPI GetWindowTextLengthA(HWND handle) {
  return GuardedCall(0, [&]() -> int {
    if (FindLocal(handle)) return static_cast<int>(SendMessageA(handle, WM_GETTEXTLENGTH, 0, 0));
    auto entry = LookUpEntry(HandleValue(handle));
    if (!entry) SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return entry ? static_cast<int>(entry->title.size()) : 0;
  });
}

KSTWIN_API HWND WINAPI FindWindowA(LPCSTR class_name, LPCSTR window_name) {
  return GuardedCall(static_cast<HWND>(nullptr), [&]() -> HWND {
    for (const TableEntry& entry : TopLevelEntries()) {
      if (class_name && !IS_INTRESOURCE(class_name) && !kst::EqualNoCase(entry.class_name, class_name))
        continue;
      if (window_name && !kst::EqualNoCase(entry.title, window_name)) continue;
      return ToHandle(entry.handle);
    }
    return nullptr;
  });
}

KSTWIN_API BOOL WINAPI EnableWindow(HWND handle, BOOL enable) {
  return GuardedCall(FALSE, [&]() -> BOOL {
    auto window = OwnWindow(handle);
    if (!window) return FALSE;
    bool was_enabled = true;
    {
      std::lock_guard guard(WindowsLock());
      was_enabled = window->enabled;
      window->enabled = enable != FALSE;
    }
    if (was_enabled != (enable != FALSE)) CallProcedure(handle, WM_ENABLE, enable ? TRUE : FALSE, 0);
    return was_enabled ? FALSE : TRUE;
  });
}

KSTWIN_API BOOL WINAPI IsWindowEnabled(HWND handle) {
  return kst::host::GuardedCall(FALSE, [&]() -> BOOL {
    auto window = FindLocal(handle);
    if (!window) return FALSE;
    std::lock_guard guard(WindowsLock());
    return window->enabled ? TRUE : FALSE;
  });
}

}  // extern "C"

namespace {
thread_local HWND t_focus = nullptr;
}

extern "C" {

KSTWIN_API HWND WINAPI SetFocus(HWND handle) {
  return kst::host::GuardedCall(static_cast<HWND>(nullptr), [&]() -> HWND {
    const HWND previous = t_focus;
    if (handle && !FindLocal(handle)) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return nullptr;
    }
    t_focus = handle;
    return previous;
  });
}

KSTWIN_API HWND WINAPI GetFocus(void) {
  return kst::host::GuardedCall(static_cast<HWND>(nullptr),
                                [&]() -> HWND { return FindLocal(t_focus) ? t_focus : nullptr; });
}

KSTWIN_API BOOL WINAPI SetForegroundWindow(HWND handle) {
  return kst::host::GuardedCall(FALSE, [&]() -> BOOL { return IsWindow(handle); });
}

KSTWIN_API LRESULT WINAPI DefWindowProcA(HWND handle, UINT message, WPARAM wparam, LPARAM lparam) {
  return GuardedCall(0L, [&]() -> LRESULT {
    switch (message) {
      case WM_NCCREATE: {
        const auto* create = reinterpret_cast<const CREATESTRUCTA*>(lparam);
        if (create && create->lpszName) StoreText(handle, create->lpszName);
        return TRUE;
      }
      case WM_SETTEXT:
        StoreText(handle, lparam ? reinterpret_cast<const char*>(lparam) : "");
        return TRUE;
      case WM_GETTEXT: {
        auto window = FindLocal(handle);
        char* buffer = reinterpret_cast<char*>(lparam);
        if (!window || !buffer || wparam == 0) return 0;
        std::lock_guard guard(WindowsLock());
        const size_t copied = std::min(window->text.size(), static_cast<size_t>(wparam - 1));
        std::memcpy(buffer, window->text.data(), copied);
        buffer[copied] = '\0';
        return static_cast<LRESULT>(copied);
      }
      case WM_GETTEXTLENGTH: {
        auto window = FindLocal(handle);
        if (!window) return 0;
        std::lock_guard guard(WindowsLock());
        return static_cast<LRESULT>(window->text.size());
      }
      case WM_CLOSE:
        DestroyWindow(handle);
        return 0;
      case WM_PAINT:
        ValidateRect(handle, nullptr);
        return 0;
      case WM_QUERYENDSESSION:
        return TRUE;
      case WM_SETICON:
        return reinterpret_cast<LRESULT>(SetWindowIcon(handle, wparam, reinterpret_cast<HICON>(lparam)));
      case WM_GETICON:
        return reinterpret_cast<LRESULT>(GetWindowIcon(handle, wparam));
      case WM_SYSCOMMAND:
        if ((wparam & 0xFFF0) == SC_CLOSE) SendMessageA(handle, WM_CLOSE, 0, 0);
        return 0;
      default:
        return 0;
    }
  });
}

KSTWIN_API LRESULT WINAPI CallWindowProcA(WNDPROC procedure, HWND handle, UINT message, WPARAM wparam,
                                          LPARAM lparam) {
  return kst::host::GuardedCall(
      LRESULT{0}, [&]() -> LRESULT { return procedure ? procedure(handle, message, wparam, lparam) : 0; });
}

KSTWIN_API UINT WINAPI RegisterWindowMessageA(LPCSTR name) {
  return GuardedCall(0u, [&]() -> UINT {
    if (!name || !*name) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
    const std::string folder = kst::Machine::Current().RunFolder() + "/windows";
    kst::host::FileLock lock(folder + "/.lock", kst::host::LockMode::Exclusive);
    const std::string path = folder + "/.messages";
    std::vector<std::string> names;
    {
      std::ifstream in(path);
      for (std::string line; std::getline(in, line);) names.push_back(line);
    }
    for (size_t i = 0; i < names.size(); ++i)
      if (kst::EqualNoCase(names[i], name)) return static_cast<UINT>(0xC000 + i);
    if (names.size() >= 0x4000) return 0;
    std::string content;
    for (const auto& n : names) content += n + "\n";
    content += std::string(name) + "\n";
    if (kst::host::ReplaceFileContents(path, content) != 0) return 0;
    return static_cast<UINT>(0xC000 + names.size());
  });
}

}  // extern "C"
