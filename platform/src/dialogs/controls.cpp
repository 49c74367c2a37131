// The built-in control classes as models: static texts, buttons (push buttons, check boxes, radio
// buttons), edit fields and progress bars keep their state in the window, where a test and the
// user can read it.
#include <algorithm>
#include <string_view>

#include "dialogs/common_controls_internal.h"
#include "dialogs/dialogs_internal.h"
#include "kstwin/dialogs.h"
#include "machine/names.h"
#include "windows/window_shared.h"

namespace kst::dialogs {

using windows::ControlKind;
using windows::FindLocal;
using windows::WindowsLock;

namespace {

DWORD ButtonType(DWORD style) {
  return style & BS_TYPEMASK;
}

// Radio buttons of the group of button (from the sibling with WS_GROUP at or before it up to the
// next one).
std::vector<HWND> RadioGroup(HWND button) {
  auto self = FindLocal(button);
  if (!self || !self->parent) return {button};
  std::vector<HWND> group;
  for (HWND sibling : windows::ChildrenOf(self->parent)) {
    auto window = FindLocal(sibling);
    if (!window) continue;
    if (window->style & WS_GROUP) {
      if (std::find(group.begin(), group.end(), button) != group.end()) break;
      group.clear();
    }
    group.push_back(sibling);
  }
  return group;
}

LRESULT CALLBACK ButtonProcedure(HWND handle, UINT message, WPARAM wparam, LPARAM lparam) {
  auto window = FindLocal(handle);
  if (!window) return 0;
  switch (message) {
    case BM_GETCHECK: {
      std::lock_guard guard(WindowsLock());
      return window->check;
    }
    case BM_SETCHECK: {
      std::lock_guard guard(WindowsLock());
      window->check = static_cast<int>(wparam) & 3;
      return 0;
    }
    case BM_GETSTATE: {
      std::lock_guard guard(WindowsLock());
      return window->check;
    }
    case BM_CLICK: {
      HWND parent = nullptr;
      LONG id = 0;
      DWORD type = 0;
      {
        std::lock_guard guard(WindowsLock());
        if (!window->enabled) return 0;
        parent = window->parent;
        id = window->id;
        type = ButtonType(window->style);
        if (type == BS_AUTOCHECKBOX) window->check = window->check ? BST_UNCHECKED : BST_CHECKED;
        if (type == BS_AUTO3STATE) window->check = (window->check + 1) % 3;
      }
      if (type == BS_AUTORADIOBUTTON) {
        for (HWND member : RadioGroup(handle)) {
          auto other = FindLocal(member);
          std::lock_guard guard(WindowsLock());
          if (other && windows::ControlKind::Button == other->control &&
              ButtonType(other->style) == BS_AUTORADIOBUTTON)
            other->check = member == handle ? BST_CHECKED : BST_UNCHECKED;
        }
      }
      if (parent)
        SendMessageA(parent, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(handle));
      return 0;
    }
    default:
      return DefWindowProcA(handle, message, wparam, lparam);
  }
}

LRESULT CALLBACK StaticProcedure(HWND handle, UINT message, WPARAM wparam, LPARAM lparam) {
  if (auto view = windows::ViewWindow(handle); view && IsPictureStyle(view->style))
    return PictureProcedure(handle, message, wparam, lparam);
  return DefWindowProcA(handle, message, wparam, lparam);
}

// A character typed into an edit field: it takes the place of the selection, or is appended
// (backspace takes the selection or the last character away; a line break is one character),
// unless the field is read-only; the parent hears EN_CHANGE.
LRESULT TypeInto(HWND handle, char character) {
  HWND parent = nullptr;
  LONG id = 0;
  {
    auto window = FindLocal(handle);
    if (!window) return 0;
    std::lock_guard guard(WindowsLock());
    if ((window->style & ES_READONLY) || !window->enabled) return 0;
    std::string& text = window->text;
    const bool printable =
        static_cast<unsigned char>(character) >= 0x20 || character == '\r' || character == '\t';
    if (character != '\b' && !printable) return 0;
    size_t first = text.size(), last = text.size();
    if (window->selection) {
      last = std::min(window->selection->second, text.size());
      first = std::min(window->selection->first, last);
      window->selection.reset();
    }
    const std::string typed = character == '\b'   ? std::string()
                              : character == '\r' ? std::string("\r\n")
                                                  : std::string(1, character);
    if (character == '\b' && first == last) {
      if (first == 0) return 0;
      first -= first >= 2 && text.compare(first - 2, 2, "\r\n") == 0 ? 2 : 1;
    }
    text.replace(first, last - first, typed);
    if (first + typed.size() < text.size())
      window->selection.emplace(first + typed.size(), first + typed.size());
    parent = window->parent;
    id = window->id;
  }
  if (parent) SendMessageA(parent, WM_COMMAND, MAKEWPARAM(id, EN_CHANGE), reinterpret_cast<LPARAM>(handle));
  return 0;
}

// EM_SETSEL: from start to end (-1: the end of the text); a start of -1 takes the selection away.
LRESULT SelectIn(HWND handle, WPARAM start, LPARAM end) {
  auto window = FindLocal(handle);
  if (!window) return 0;
  std::lock_guard guard(WindowsLock());
  const size_t size = window->text.size();
  if (static_cast<int>(start) == -1) {
    window->selection.reset();
    return 0;
  }
  size_t first = std::min<size_t>(static_cast<size_t>(static_cast<int>(start) < 0 ? 0 : start), size);
  size_t last = static_cast<int>(end) < 0 ? size : std::min<size_t>(static_cast<size_t>(end), size);
  if (first > last) std::swap(first, last);
  window->selection.emplace(first, last);
  return 0;
}

// EM_GETSEL: the selection's start and end, in the result and through the two pointers.
LRESULT SelectionOf(HWND handle, WPARAM start_out, LPARAM end_out) {
  auto window = FindLocal(handle);
  if (!window) return 0;
  size_t first = 0, last = 0;
  {
    std::lock_guard guard(WindowsLock());
    first = last = window->text.size();
    if (window->selection) {
      last = std::min(window->selection->second, window->text.size());
      first = std::min(window->selection->first, last);
    }
  }
  if (start_out) *reinterpret_cast<DWORD*>(start_out) = static_cast<DWORD>(first);
  if (end_out) *reinterpret_cast<DWORD*>(end_out) = static_cast<DWORD>(last);
  return MAKELRESULT(std::min<size_t>(first, 0xFFFF), std::min<size_t>(last, 0xFFFF));
}

thread_local unsigned long t_edit_key_ups = 0;

LRESULT CALLBACK EditProcedure(HWND handle, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_KEYUP:
      ++t_edit_key_ups;
      return DefWindowProcA(handle, message, wparam, lparam);
    case EM_SETLIMITTEXT:
      return 0;
    case WM_CHAR:
      return TypeInto(handle, static_cast<char>(wparam));
    case EM_SETSEL:
      return SelectIn(handle, wparam, lparam);
    case EM_GETSEL:
      return SelectionOf(handle, wparam, lparam);
    case WM_SETTEXT:
      // A new text puts the caret at its end.
      if (auto window = FindLocal(handle)) {
        std::lock_guard guard(WindowsLock());
        window->selection.reset();
      }
      return DefWindowProcA(handle, message, wparam, lparam);
    default:
      return DefWindowProcA(handle, message, wparam, lparam);
  }
}

LRESULT CALLBACK ProgressProcedure(HWND handle, UINT message, WPARAM wparam, LPARAM lparam) {
  auto window = FindLocal(handle);
  if (!window) return 0;
  std::unique_lock guard(WindowsLock());
  auto clamp = [&](int value) {
    return std::clamp(value, window->range_min, std::max(window->range_min, window->range_max));
  };
  const int previous = window->position;
  switch (message) {
    case PBM_SETRANGE: {
      const LRESULT old = MAKELRESULT(window->range_min, window->range_max);
      window->range_min = LOWORD(lparam);
      window->range_max = HIWORD(lparam);
      window->position = clamp(window->position);
      return old;
    }
    case PBM_SETRANGE32: {
      const LRESULT old = MAKELRESULT(window->range_min, window->range_max);
      window->range_min = static_cast<int>(wparam);
      window->range_max = static_cast<int>(lparam);
      window->position = clamp(window->position);
      return old;
    }
    case PBM_GETRANGE:
      return wparam ? window->range_min : window->range_max;
    case PBM_SETPOS:
      window->position = clamp(static_cast<int>(wparam));
      return previous;
    case PBM_DELTAPOS:
      window->position = clamp(window->position + static_cast<int>(wparam));
      return previous;
    case PBM_SETSTEP: {
      const int old = window->step;
      window->step = static_cast<int>(wparam);
      return old;
    }
    case PBM_STEPIT:
      // Past the end the bar starts again from the beginning.
      window->position += window->step;
      if (window->position > window->range_max)
        window->position = window->range_min + (window->position - window->range_max);
      window->position = clamp(window->position);
      return previous;
    case PBM_GETPOS:
      return window->position;
    default:
      guard.unlock();
      return DefWindowProcA(handle, message, wparam, lparam);
  }
}

LRESULT CALLBACK PlainProcedure(HWND handle, UINT message, WPARAM wparam, LPARAM lparam) {
  return DefWindowProcA(handle, message, wparam, lparam);
}

LRESULT CALLBACK DialogProcedure(HWND handle, UINT message, WPARAM wparam, LPARAM lparam) {
  return DefDlgProcA(handle, message, wparam, lparam);
}

struct SystemClass {
  const char* name;
  WNDPROC procedure;
  ControlKind kind;
};

const SystemClass kSystemClasses[] = {
    {"BUTTON", ButtonProcedure, ControlKind::Button},
    {"STATIC", StaticProcedure, ControlKind::Static},
    {"EDIT", EditProcedure, ControlKind::Edit},
    {"msctls_progress32", ProgressProcedure, ControlKind::Progress},
    {"#32770", DialogProcedure, ControlKind::Dialog},
    {"LISTBOX", PlainProcedure, ControlKind::None},
    {"COMBOBOX", PlainProcedure, ControlKind::None},
    {"SCROLLBAR", PlainProcedure, ControlKind::None},
};

}  // namespace

unsigned long EditKeyUpsSeen() {
  return t_edit_key_ups;
}

WNDPROC SystemClassProcedure(std::string_view class_name, ControlKind& kind, std::string& name) {
  if (WNDPROC list = ListViewClassProcedure(class_name, kind, name)) return list;
  for (const SystemClass& c : kSystemClasses)
    if (EqualNoCase(class_name, c.name)) {
      kind = c.kind;
      name = c.name;
      return c.procedure;
    }
  return nullptr;
}

}  // namespace kst::dialogs
