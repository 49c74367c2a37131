// CWnd: the thread's window maps, the framework's window procedure and dispatch, and the
// wrappers of the window calls.
#include <map>
#include <memory>

#include "mfc_internal.h"

namespace kst::mfc {
namespace {

// The framework's objects live on their windows' thread, as do the maps (one per thread).
struct ThreadMaps {
  std::map<HWND, CWnd*> permanent;
  std::map<HWND, CWnd*> temporary;  // owned; detached before they are deleted
  ~ThreadMaps() {
    for (auto& [window, object] : temporary) {
      object->m_hWnd = nullptr;
      delete object;
    }
  }
};

ThreadMaps& Maps() {
  thread_local ThreadMaps maps;
  return maps;
}

}  // namespace

CWnd*& WindowBeingCreated() {
  thread_local CWnd* being_created = nullptr;
  return being_created;
}

void DeleteTemporaries(Sweep which) {
  auto& temporary = Maps().temporary;
  for (auto at = temporary.begin(); at != temporary.end();) {
    if (which == Sweep::All || !IsWindow(at->first)) {
      at->second->m_hWnd = nullptr;
      delete at->second;
      at = temporary.erase(at);
    } else {
      ++at;
    }
  }
}

LRESULT CallWindowObject(CWnd* object, HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  MSG current = {window, message, wparam, lparam, 0, {0, 0}};
  const MSG*& slot = AfxWindowAccess::CurrentMessage(*object);
  const MSG* previous = slot;
  slot = &current;
  const LRESULT result = object->WindowProc(message, wparam, lparam);
  slot = previous;
  if (message == WM_NCDESTROY && object->m_hWnd == window) {
    // The window is gone: the main window's end ends the thread's loop, the object lets go.
    if (CWinThread* thread = AfxGetThread(); thread && thread->m_pMainWnd == object) {
      thread->m_pMainWnd = nullptr;
      AfxPostQuitMessage(0);
    }
    AfxWindowAccess::Super(*object) = nullptr;
    object->Detach();
    object->PostNcDestroy();
  }
  return result;
}

LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  CWnd* object = CWnd::FromHandlePermanent(window);
  // The window being made gets its CWnd at its first message.
  if (!object && message == WM_NCCREATE && WindowBeingCreated()) {
    object = WindowBeingCreated();
    WindowBeingCreated() = nullptr;
    object->Attach(window);
  }
  if (!object) return DefWindowProcA(window, message, wparam, lparam);
  return CallWindowObject(object, window, message, wparam, lparam);
}

}  // namespace kst::mfc

using kst::mfc::Maps;

CWnd::~CWnd() {
  if (CWinThread* thread = AfxGetThread(); thread && thread->m_pMainWnd == this) thread->m_pMainWnd = nullptr;
  if (m_hWnd && FromHandlePermanent(m_hWnd) == this) DestroyWindow();
  if (m_hWnd) Detach();
}

CWnd* CWnd::FromHandlePermanent(HWND window) {
  auto& permanent = Maps().permanent;
  const auto found = permanent.find(window);
  return found == permanent.end() ? nullptr : found->second;
}

CWnd* CWnd::FromHandle(HWND window) {
  if (!window) return nullptr;
  if (CWnd* object = FromHandlePermanent(window)) return object;
  auto& temporary = Maps().temporary;
  if (const auto found = temporary.find(window); found != temporary.end()) return found->second;
  auto object = std::make_unique<CWnd>();
  object->m_hWnd = window;
  return temporary[window] = object.release();
}

BOOL CWnd::Attach(HWND window) {
  if (!window || m_hWnd || FromHandlePermanent(window)) return FALSE;
  auto& temporary = Maps().temporary;
  if (const auto found = temporary.find(window); found != temporary.end()) {
    found->second->m_hWnd = nullptr;
    delete found->second;
    temporary.erase(found);
  }
  Maps().permanent[window] = this;
  m_hWnd = window;
  return TRUE;
}

HWND CWnd::Detach() {
  HWND window = m_hWnd;
  if (window) {
    auto& permanent = Maps().permanent;
    if (const auto found = permanent.find(window); found != permanent.end() && found->second == this)
      permanent.erase(found);
  }
  m_hWnd = nullptr;
  return window;
}

BOOL CWnd::SubclassWindow(HWND window) {
  if (!Attach(window)) return FALSE;
  const LONG previous =
      SetWindowLongA(window, GWL_WNDPROC, reinterpret_cast<LONG>(&kst::mfc::WindowProcedure));
  if (!previous) {
    Detach();
    return FALSE;
  }
  if (reinterpret_cast<WNDPROC>(previous) != &kst::mfc::WindowProcedure)
    m_pfnSuper = reinterpret_cast<WNDPROC>(previous);
  return TRUE;
}

BOOL CWnd::SubclassDlgItem(UINT id, CWnd* parent) {
  HWND control = parent ? ::GetDlgItem(parent->m_hWnd, static_cast<int>(id)) : nullptr;
  return control ? SubclassWindow(control) : FALSE;
}

HWND CWnd::UnsubclassWindow() {
  if (!m_hWnd) return nullptr;
  if (m_pfnSuper) SetWindowLongA(m_hWnd, GWL_WNDPROC, reinterpret_cast<LONG>(m_pfnSuper));
  m_pfnSuper = nullptr;
  return Detach();
}

BOOL CWnd::Create(LPCTSTR class_name, LPCTSTR window_name, DWORD style, const RECT& rect, CWnd* parent,
                  UINT id, CCreateContext*) {
  return CreateEx(0, class_name, window_name, style | WS_CHILD, rect.left, rect.top, rect.right - rect.left,
                  rect.bottom - rect.top, parent ? parent->m_hWnd : nullptr,
                  reinterpret_cast<HMENU>(static_cast<uintptr_t>(id)));
}

BOOL CWnd::CreateEx(DWORD ex_style, LPCTSTR class_name, LPCTSTR window_name, DWORD style, int x, int y,
                    int width, int height, HWND parent, HMENU menu_or_id, LPVOID parameter) {
  if (m_hWnd) return FALSE;
  static const bool registered = [] {
    WNDCLASSA window_class = {};
    window_class.lpfnWndProc = &kst::mfc::WindowProcedure;
    window_class.hInstance = AfxGetInstanceHandle();
    window_class.lpszClassName = "AfxWnd";
    return RegisterClassA(&window_class) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
  }();
  if (!class_name) {
    if (!registered) return FALSE;
    class_name = "AfxWnd";
  }
  CREATESTRUCT create = {parameter, AfxGetInstanceHandle(),   menu_or_id,  parent,     height,  width, y,
                         x,         static_cast<LONG>(style), window_name, class_name, ex_style};
  if (!PreCreateWindow(create)) return FALSE;
  kst::mfc::WindowBeingCreated() = this;
  HWND window = CreateWindowExA(create.dwExStyle, create.lpszClass, create.lpszName,
                                static_cast<DWORD>(create.style), create.x, create.y, create.cx, create.cy,
                                create.hwndParent, create.hMenu, create.hInstance, create.lpCreateParams);
  kst::mfc::WindowBeingCreated() = nullptr;
  if (!window) {
    if (m_hWnd) Detach();
    return FALSE;
  }
  // A window of another class (a control) gets the framework's procedure afterwards.
  if (!m_hWnd) SubclassWindow(window);
  return m_hWnd != nullptr;
}

BOOL CWnd::DestroyWindow() {
  if (!m_hWnd) return FALSE;
  HWND window = m_hWnd;
  const BOOL destroyed = ::DestroyWindow(window);
  // A window without the framework's procedure sends its WM_NCDESTROY elsewhere.
  if (m_hWnd == window && !::IsWindow(window)) Detach();
  return destroyed;
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wparam, LPARAM lparam) {
  LRESULT result = 0;
  if (!OnWndMsg(message, wparam, lparam, &result)) result = DefWindowProc(message, wparam, lparam);
  return result;
}

BOOL CWnd::OnWndMsg(UINT message, WPARAM wparam, LPARAM lparam, LRESULT* result) {
  LRESULT ignored = 0;
  if (!result) result = &ignored;
  if (message == WM_COMMAND) {
    if (!OnCommand(wparam, lparam)) return FALSE;
    *result = 1;
    return TRUE;
  }
  const AFX_MSGMAP_ENTRY* entry = FindMessageEntry(message, 0, 0);
  if (!entry) return FALSE;
  *result = 0;
  return entry->pfnHandler(this, message, wparam, lparam, result);
}

BOOL CWnd::OnCommand(WPARAM wparam, LPARAM) {
  return OnCmdMsg(LOWORD(wparam), HIWORD(wparam), nullptr, nullptr);
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wparam, LPARAM lparam) {
  if (m_pfnSuper) return CallWindowProcA(m_pfnSuper, m_hWnd, message, wparam, lparam);
  return DefWindowProcA(m_hWnd, message, wparam, lparam);
}

LRESULT CWnd::Default() {
  if (!current_message_) return 0;
  return DefWindowProc(current_message_->message, current_message_->wParam, current_message_->lParam);
}

BOOL CWnd::PreTranslateMessage(MSG*) {
  return FALSE;
}

BOOL CWnd::ShowWindow(int command) {
  return ::ShowWindow(m_hWnd, command);
}
BOOL CWnd::IsWindowVisible() const {
  return ::IsWindowVisible(m_hWnd);
}
void CWnd::UpdateWindow() {
  ::UpdateWindow(m_hWnd);
}
void CWnd::Invalidate(BOOL erase) {
  ::InvalidateRect(m_hWnd, nullptr, erase);
}
void CWnd::InvalidateRect(LPCRECT rect, BOOL erase) {
  ::InvalidateRect(m_hWnd, rect, erase);
}
void CWnd::ValidateRect(LPCRECT rect) {
  ::ValidateRect(m_hWnd, rect);
}
BOOL CWnd::IsIconic() const {
  return ::IsIconic(m_hWnd);
}

void CWnd::GetClientRect(LPRECT rect) const {
  if (!::GetClientRect(m_hWnd, rect) && rect) *rect = RECT{0, 0, 0, 0};
}

void CWnd::GetWindowRect(LPRECT rect) const {
  if (!::GetWindowRect(m_hWnd, rect) && rect) *rect = RECT{0, 0, 0, 0};
}

BOOL CWnd::EnableWindow(BOOL enable) {
  return ::EnableWindow(m_hWnd, enable);
}
BOOL CWnd::IsWindowEnabled() const {
  return ::IsWindowEnabled(m_hWnd);
}
CWnd* CWnd::SetFocus() {
  return FromHandle(::SetFocus(m_hWnd));
}
CWnd* CWnd::GetFocus() {
  return FromHandle(::GetFocus());
}
BOOL CWnd::SetForegroundWindow() {
  return ::SetForegroundWindow(m_hWnd);
}
CWnd* CWnd::GetParent() const {
  return FromHandle(::GetParent(m_hWnd));
}
DWORD CWnd::GetStyle() const {
  return static_cast<DWORD>(GetWindowLongA(m_hWnd, GWL_STYLE));
}
DWORD CWnd::GetExStyle() const {
  return static_cast<DWORD>(GetWindowLongA(m_hWnd, GWL_EXSTYLE));
}
int CWnd::GetDlgCtrlID() const {
  return ::GetDlgCtrlID(m_hWnd);
}

BOOL CWnd::ModifyStyle(DWORD remove, DWORD add, UINT) {
  const DWORD style = GetStyle();
  const DWORD changed = (style & ~remove) | add;
  if (changed == style) return FALSE;
  SetWindowLongA(m_hWnd, GWL_STYLE, static_cast<LONG>(changed));
  return TRUE;
}

void CWnd::SetWindowText(LPCTSTR text) {
  ::SetWindowTextA(m_hWnd, text);
}
int CWnd::GetWindowText(LPTSTR buffer, int size) const {
  return ::GetWindowTextA(m_hWnd, buffer, size);
}
int CWnd::GetWindowTextLength() const {
  return ::GetWindowTextLengthA(m_hWnd);
}

void CWnd::GetWindowText(CString& text) const {
  const int length = GetWindowTextLength();
  ::GetWindowTextA(m_hWnd, text.GetBuffer(length), length + 1);
  text.ReleaseBuffer();
}

CWnd* CWnd::GetDlgItem(int id) const {
  return FromHandle(::GetDlgItem(m_hWnd, id));
}
void CWnd::GetDlgItem(int id, HWND* control) const {
  *control = ::GetDlgItem(m_hWnd, id);
}
void CWnd::SetDlgItemText(int id, LPCTSTR text) {
  ::SetDlgItemTextA(m_hWnd, id, text);
}

int CWnd::GetDlgItemText(int id, LPTSTR buffer, int size) const {
  return static_cast<int>(::GetDlgItemTextA(m_hWnd, id, buffer, size));
}

int CWnd::GetDlgItemText(int id, CString& text) const {
  text.Empty();
  HWND control = ::GetDlgItem(m_hWnd, id);
  if (control) FromHandle(control)->GetWindowText(text);
  return text.GetLength();
}

void CWnd::SetDlgItemInt(int id, UINT value, BOOL is_signed) {
  ::SetDlgItemInt(m_hWnd, id, value, is_signed);
}

UINT CWnd::GetDlgItemInt(int id, BOOL* translated, BOOL is_signed) const {
  return ::GetDlgItemInt(m_hWnd, id, translated, is_signed);
}

void CWnd::CheckDlgButton(int id, UINT check) {
  ::CheckDlgButton(m_hWnd, id, check);
}
UINT CWnd::IsDlgButtonChecked(int id) const {
  return ::IsDlgButtonChecked(m_hWnd, id);
}

LRESULT CWnd::SendDlgItemMessage(int id, UINT message, WPARAM wparam, LPARAM lparam) {
  return ::SendDlgItemMessageA(m_hWnd, id, message, wparam, lparam);
}

LRESULT CWnd::SendMessage(UINT message, WPARAM wparam, LPARAM lparam) {
  return ::SendMessageA(m_hWnd, message, wparam, lparam);
}

BOOL CWnd::PostMessage(UINT message, WPARAM wparam, LPARAM lparam) {
  return ::PostMessageA(m_hWnd, message, wparam, lparam);
}

UINT_PTR CWnd::SetTimer(UINT_PTR id, UINT elapse, TIMERPROC callback) {
  return ::SetTimer(m_hWnd, id, elapse, callback);
}

BOOL CWnd::KillTimer(UINT_PTR id) {
  return ::KillTimer(m_hWnd, id);
}

HICON CWnd::SetIcon(HICON icon, BOOL big_icon) {
  return reinterpret_cast<HICON>(SendMessage(WM_SETICON, big_icon ? 1 : 0, reinterpret_cast<LPARAM>(icon)));
}

HICON CWnd::GetIcon(BOOL big_icon) const {
  return reinterpret_cast<HICON>(::SendMessageA(m_hWnd, WM_GETICON, big_icon ? 1 : 0, 0));
}

int CWnd::MessageBox(LPCTSTR text, LPCTSTR caption, UINT type) {
  return ::MessageBoxA(m_hWnd, text, caption ? caption : AfxGetAppName(), type);
}

BOOL CWnd::UpdateData(BOOL save_and_validate) {
  if (!m_hWnd) return FALSE;
  CDataExchange exchange(this, save_and_validate);
  DoDataExchange(&exchange);
  return TRUE;
}

// The default handlers: each does the default processing of its message.
int CWnd::OnCreate(LPCREATESTRUCT) {
  return static_cast<int>(Default());
}
void CWnd::OnDestroy() {
  Default();
}
void CWnd::OnNcDestroy() {
  Default();
}
void CWnd::OnClose() {
  Default();
}
void CWnd::OnPaint() {
  Default();
}
void CWnd::OnTimer(UINT_PTR) {
  Default();
}
HCURSOR CWnd::OnQueryDragIcon() {
  return reinterpret_cast<HCURSOR>(Default());
}
BOOL CWnd::OnDeviceChange(UINT, DWORD_PTR) {
  return static_cast<BOOL>(Default());
}
void CWnd::OnSysCommand(UINT, LPARAM) {
  Default();
}
void CWnd::OnShowWindow(BOOL, UINT) {
  Default();
}
void CWnd::OnSize(UINT, int, int) {
  Default();
}
BOOL CWnd::OnQueryEndSession() {
  return static_cast<BOOL>(Default());
}
void CWnd::OnEndSession(BOOL) {
  Default();
}
void CWnd::OnDevModeChange(LPTSTR) {
  Default();
}
void CWnd::OnSetFocus(CWnd*) {
  Default();
}
void CWnd::OnKillFocus(CWnd*) {
  Default();
}

BEGIN_MESSAGE_MAP(CWnd, CCmdTarget)
END_MESSAGE_MAP()
