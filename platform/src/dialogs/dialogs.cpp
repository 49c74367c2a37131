// Dialogs from templates: reading a template, making the dialog and its controls, the dialog
// manager's default behaviour, and the modal loop in which the machine's user acts.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dialogs/common_controls_internal.h"
#include "dialogs/dialogs_internal.h"
#include "host/exception_guard.h"
#include "kstwin/kernel.h"
#include "kstwin/resource.h"
#include "machine/journal.h"
#include "machine/machine.h"
#include "machine/names.h"
#include "process/program_threads.h"
#include "windows/window_shared.h"

namespace kst::dialogs {

using windows::FindLocal;
using windows::WindowsLock;

namespace {

// Reads the template's little-endian fields, refusing to read past its end.
class Reader {
public:
  Reader(const void* data, size_t size) : base_(static_cast<const unsigned char*>(data)), size_(size) {}
  bool ok() const { return ok_; }
  WORD Word() {
    WORD value = 0;
    Copy(&value, 2);
    return value;
  }
  DWORD Dword() {
    DWORD value = 0;
    Copy(&value, 4);
    return value;
  }
  short Short() { return static_cast<short>(Word()); }
  void AlignDword() { at_ = (at_ + 3) & ~static_cast<size_t>(3); }
  void Skip(size_t bytes) {
    if (size_ - at_ < bytes)
      ok_ = false;
    else
      at_ += bytes;
  }
  std::u16string String() {
    std::u16string text;
    for (;;) {
      const WORD c = Word();
      if (!ok_ || c == 0) return text;
      text += static_cast<char16_t>(c);
    }
  }
  // A name or an ordinal (0xFFFF then its number): the text, or "#n" with ordinal set.
  std::string NameOrOrdinal(std::optional<WORD>* ordinal = nullptr) {
    const WORD first = Word();
    if (first == 0) return "";
    if (first == 0xFFFF) {
      const WORD number = Word();
      if (ordinal) *ordinal = number;
      return "#" + std::to_string(number);
    }
    std::u16string text(1, static_cast<char16_t>(first));
    text += String();
    return windows::Narrow(text);
  }

private:
  void Copy(void* out, size_t bytes) {
    if (!ok_ || size_ - at_ < bytes) {
      ok_ = false;
      return;
    }
    std::memcpy(out, base_ + at_, bytes);
    at_ += bytes;
  }
  const unsigned char* base_;
  size_t size_;
  size_t at_ = 0;
  bool ok_ = true;
};

std::string AtomClass(WORD atom) {
  switch (atom) {
    case 0x80:
      return "BUTTON";
    case 0x81:
      return "EDIT";
    case 0x82:
      return "STATIC";
    case 0x83:
      return "LISTBOX";
    case 0x84:
      return "SCROLLBAR";
    case 0x85:
      return "COMBOBOX";
    default:
      return "#" + std::to_string(atom);
  }
}

std::function<void(HWND)>& Observer() {
  static auto* observer = new std::function<void(HWND)>;
  return *observer;
}

windows::DialogState* StateOf(const std::shared_ptr<windows::Window>& window) {
  return window ? window->dialog.get() : nullptr;
}

HWND Child(HWND dialog, LONG id) {
  for (HWND child : windows::ChildrenOf(dialog))
    if (auto view = windows::ViewWindow(child); view && view->id == id) return child;
  return nullptr;
}

// Says on standard error why a dialog could not be made (DialogBox answers -1 for it, a person
// at the terminal sees nothing of it otherwise); keeps the last error.
void SayNotMade(const DialogTemplate& t, const std::string& name) {
  const DWORD error = GetLastError();
  const std::string why =
      !windows::LastTableFailure().empty() ? windows::LastTableFailure() : "error " + std::to_string(error);
  std::fprintf(stderr, "%s: the dialog %s \"%s\" cannot be made: %s\n", program_invocation_short_name,
               name.empty() ? "(a template in memory)" : name.c_str(), t.caption.c_str(), why.c_str());
  // On a full disk the journal may not take it either; it is tried.
  Journal("dialog-not-made", "\"template\":" + JsonString(name) + ",\"caption\":" + JsonString(t.caption) +
                                 ",\"reason\":" + JsonString(why));
  SetLastError(error);
}

// Makes the dialog and its controls and sends WM_INITDIALOG. NULL with the last error set.
HWND MakeDialog(HINSTANCE module, const DialogTemplate& t, const std::string& name, HWND owner,
                DLGPROC procedure, LPARAM parameter, bool modal) {
  if (owner && !IsWindow(owner)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  const DWORD style = t.style & ~static_cast<DWORD>(WS_VISIBLE);
  const char* class_name = t.class_name.empty() ? "#32770" : t.class_name.c_str();
  HWND parent = (style & WS_CHILD) ? owner : (owner && FindLocal(owner) ? owner : nullptr);
  // A top-level dialog is owned, not a child: it stays out of its owner's children.
  HWND dialog = CreateWindowExA(t.ex_style, class_name, t.caption.c_str(), style, t.x, t.y, t.cx, t.cy,
                                (style & WS_CHILD) ? parent : nullptr, nullptr, module, nullptr);
  if (!dialog) {
    SayNotMade(t, name);
    return nullptr;
  }
  {
    auto window = FindLocal(dialog);
    std::lock_guard guard(WindowsLock());
    if (!window->dialog) window->dialog = std::make_unique<windows::DialogState>();
    window->dialog->procedure = reinterpret_cast<LONG>(procedure);
    window->dialog->modal = modal;
    window->dialog->template_name = name;
  }
  HWND first = nullptr;
  for (const ItemTemplate& item : t.items) {
    HWND control = CreateWindowExA(item.ex_style, item.class_name.c_str(), item.text.c_str(),
                                   item.style | WS_CHILD, item.x, item.y, item.cx, item.cy, dialog,
                                   reinterpret_cast<HMENU>(static_cast<uintptr_t>(item.id)), module, nullptr);
    if (!control) {
      SayNotMade(t, name);
      const DWORD error = GetLastError();
      DestroyWindow(dialog);
      SetLastError(error);
      return nullptr;
    }
    if (!first) first = control;
  }
  if (SendMessageA(dialog, WM_INITDIALOG, reinterpret_cast<WPARAM>(first), parameter) && first)
    SetFocus(first);
  if (t.style & WS_VISIBLE) ShowWindow(dialog, SW_SHOW);
  return dialog;
}

std::optional<DialogTemplate> LoadTemplate(HINSTANCE module, LPCSTR name, std::string& display_name) {
  HRSRC found = FindResourceA(module, name, RT_DIALOG);
  if (!found) return std::nullopt;
  const void* data = LockResource(LoadResource(module, found));
  const DWORD size = SizeofResource(module, found);
  auto parsed = data ? ParseTemplate(data, size) : std::nullopt;
  if (!parsed) SetLastError(ERROR_INVALID_PARAMETER);
  display_name =
      IS_INTRESOURCE(name) ? "#" + std::to_string(reinterpret_cast<uintptr_t>(name)) : std::string(name);
  return parsed;
}

bool Ended(HWND dialog) {
  auto window = FindLocal(dialog);
  std::lock_guard guard(WindowsLock());
  auto* state = StateOf(window);
  return !state || state->ended;
}

bool QuitRequested() {
  auto queue = windows::CurrentQueue();
  std::lock_guard guard(queue->lock);
  return queue->quit;
}

// Runs the thread's messages until the dialog ends, deadline passes, or (without a deadline)
// nothing is left to do now. Answers whether the dialog ended.
bool RunUntil(HWND dialog, std::optional<windows::Clock::time_point> deadline) {
  for (;;) {
    if (Ended(dialog) || QuitRequested()) return true;
    if (windows::PumpOne()) continue;
    if (!deadline || windows::Clock::now() >= *deadline) return Ended(dialog);
    auto next = *deadline;
    if (auto timer = windows::NextTimer(); timer && *timer < next) next = *timer;
    windows::CurrentQueue()->Wait(next);
  }
}

// The user's act as the journal names it: a press by the pressed control's id and text (or the
// command's name when no control has the id), escape, close, or the action's words.
std::string ActName(HWND dialog, const person::Action& action) {
  switch (action.kind) {
    case person::ActionKind::Press: {
      const auto id = person::PressedId(Describe(dialog), action.button);
      if (!id) return "";
      if (HWND control = Child(dialog, *id))
        if (auto view = windows::ViewWindow(control)) return person::PressedAnswer(*id, view->text);
      const std::string name = person::ButtonName(*id);
      return std::to_string(*id) + (name != std::to_string(*id) ? " (" + name + ")" : "");
    }
    case person::ActionKind::Escape:
      return "escape";
    case person::ActionKind::Close:
      return "close";
    case person::ActionKind::Check:
    case person::ActionKind::Uncheck:
    case person::ActionKind::Click:
      return std::string(action.kind == person::ActionKind::Click   ? "click "
                         : action.kind == person::ActionKind::Check ? "check "
                                                                    : "uncheck ") +
             std::to_string(action.control) + (action.item.empty() ? "" : " " + action.item);
    default:
      return "type " + std::to_string(action.control);
  }
}

// Whether the program can still end a dialog that gives who nothing to answer: another of its
// threads is at work, or (for a person at the terminal, who waits as long as it takes) the dialog's
// thread has timers. Nobody waits for timers only after pressing the default, and for a while.
bool ProgramAtWork(person::Who who) {
  return StartedThreadsRunning() || (who == person::Who::Terminal && windows::NextTimer().has_value());
}

INT_PTR RunModal(HINSTANCE module, const DialogTemplate& t, const std::string& name, HWND owner,
                 DLGPROC procedure, LPARAM parameter) {
  const bool disable_owner = owner && FindLocal(owner) && IsWindowEnabled(owner);
  if (disable_owner) EnableWindow(owner, FALSE);
  HWND dialog = MakeDialog(module, t, name, owner, procedure, parameter, true);
  auto restore = [&] {
    if (disable_owner && IsWindow(owner)) EnableWindow(owner, TRUE);
  };
  if (!dialog) {
    restore();
    return -1;
  }
  if (!Ended(dialog)) ShowWindow(dialog, SW_SHOW);
  // The user is asked once the dialog is there to be seen: a program's hidden main dialog (it hides
  // itself when it is shown) is never a prompt; only its own messages move it.
  bool prompted = false;
  person::Prompt prompt;
  person::Plan plan;
  size_t next = 0;
  bool asked = false;  // the terminal was asked in this showing
  bool defaulted = false;
  bool abandoned = false;
  bool gave_up = false;
  std::string ended_by;  // the user's act that ended the dialog, as the journal names it
  // Does what the user does; a refusal is journalled (and told at the terminal).
  auto act = [&](const person::Action& action) {
    std::string reason;
    const std::string what = ActName(dialog, action);
    if (!ActOnDialog(dialog, action, reason)) {
      person::JournalRefused(prompt, plan.who, reason);
      return;
    }
    if (Ended(dialog)) ended_by = what;
  };
  constexpr auto kPatience = std::chrono::seconds(60);  // how long the user waits for a busy dialog
  constexpr auto kLookAgain = std::chrono::milliseconds(200);
  for (;;) {
    if (RunUntil(dialog, std::nullopt)) break;
    if (Observer()) Observer()(dialog);
    if (Ended(dialog)) break;
    if (!prompted && !IsWindowVisible(dialog)) {
      if (RunUntil(dialog, windows::Clock::now() + kLookAgain)) break;
      continue;
    }
    if (!prompted) {
      prompted = true;
      prompt = Describe(dialog);
      person::JournalPrompt(prompt);
      plan = person::PlanFor(prompt);
    }
    std::optional<person::Action> action;
    if (plan.who == person::Who::Script && next < plan.actions.size()) {
      action = plan.actions[next++];
    } else if (plan.who != person::Who::Script && !person::Answerable(Describe(dialog)) &&
               ProgramAtWork(plan.who)) {
      // Nothing to answer (a backdrop) while the program is at work: no prompt; the program ends it.
      if (RunUntil(dialog, windows::Clock::now() + kLookAgain)) break;
      continue;
    } else if (plan.who == person::Who::Terminal) {
      action = person::AskTerminal(Describe(dialog), asked);
      asked = true;
      if (!action) plan.who = person::Who::Nobody;
    }
    if (action) {
      if (action->kind == person::ActionKind::Wait)
        RunUntil(dialog, windows::Clock::now() + std::chrono::milliseconds(action->milliseconds));
      else
        act(*action);
      continue;
    }
    if (plan.who == person::Who::Nobody && plan.give_up) {
      // Nobody gives the dialog up as Esc would; a dialog that its Cancel does not end is ended.
      if (!gave_up) {
        gave_up = true;
        person::JournalGaveUp(prompt, "escape");
        act(person::Action{person::ActionKind::Escape, "", 0, "", 0, ""});
        continue;
      }
      abandoned = true;
      EndDialog(dialog, IDCANCEL);
      break;
    }
    if (!defaulted) {
      defaulted = true;
      const LRESULT defid = SendMessageA(dialog, DM_GETDEFID, 0, 0);
      const int id = HIWORD(defid) == DC_HASDEFID ? LOWORD(defid) : IDOK;
      act(person::Action{person::ActionKind::Press, std::to_string(id), 0, "", 0, ""});
      continue;
    }
    // The program may still be at work (its timers): wait for it, for a while.
    if (windows::NextTimer() && RunUntil(dialog, windows::Clock::now() + kPatience)) break;
    abandoned = true;
    EndDialog(dialog, IDCANCEL);
    break;
  }
  INT_PTR result = 0;
  {
    auto window = FindLocal(dialog);
    std::lock_guard guard(WindowsLock());
    if (auto* state = StateOf(window)) result = state->ended ? state->result : 0;
  }
  if (prompted) {
    const bool unanswered = plan.who == person::Who::Nobody || defaulted || abandoned || gave_up;
    const std::string answer = abandoned ? "abandoned" : ended_by.empty() ? "ended by the program" : ended_by;
    person::JournalAnswer(prompt, plan.who, answer, unanswered, plan.rule_line, static_cast<long>(result));
  }
  DestroyWindow(dialog);
  restore();
  return result;
}

}  // namespace

std::optional<DialogTemplate> ParseTemplate(const void* data, size_t size) {
  if (!data) return std::nullopt;
  Reader in(data, size);
  DialogTemplate t;
  const WORD version = in.Word();
  const WORD signature = in.Word();
  t.extended = version == 1 && signature == 0xFFFF;
  WORD count = 0;
  if (t.extended) {
    in.Dword();  // help id
    t.ex_style = in.Dword();
    t.style = in.Dword();
  } else {
    t.style = static_cast<DWORD>(version) | (static_cast<DWORD>(signature) << 16);
    t.ex_style = in.Dword();
  }
  count = in.Word();
  t.x = in.Short();
  t.y = in.Short();
  t.cx = in.Short();
  t.cy = in.Short();
  in.NameOrOrdinal();  // menu
  t.class_name = in.NameOrOrdinal();
  t.caption = windows::Narrow(in.String());
  if (t.style & DS_SETFONT) {
    in.Word();  // point size
    if (t.extended) {
      in.Word();   // weight
      in.Skip(2);  // italic, character set
    }
    in.String();  // typeface
  }
  for (WORD i = 0; i < count && in.ok(); ++i) {
    in.AlignDword();
    ItemTemplate item;
    if (t.extended) {
      in.Dword();  // help id
      item.ex_style = in.Dword();
      item.style = in.Dword();
    } else {
      item.style = in.Dword();
      item.ex_style = in.Dword();
    }
    item.x = in.Short();
    item.y = in.Short();
    item.cx = in.Short();
    item.cy = in.Short();
    item.id = t.extended ? static_cast<LONG>(in.Dword()) : static_cast<LONG>(static_cast<short>(in.Word()));
    std::optional<WORD> atom;
    item.class_name = in.NameOrOrdinal(&atom);
    if (atom) item.class_name = AtomClass(*atom);
    item.text = in.NameOrOrdinal();
    const WORD extra = in.Word();
    in.Skip(extra);
    t.items.push_back(item);
  }
  if (!in.ok()) return std::nullopt;
  return t;
}

namespace {

// Whether the program of an edit field of this thread drops the keys sent to it (a procedure in
// front of the field that passes no key on): a key-up of Shift, which changes no field, is sent
// and the field's own procedure tells whether it got there.
bool DropsKeys(HWND field) {
  constexpr WPARAM kShiftKey = 0x10;        // its virtual-key code
  constexpr LPARAM kReleased = 0xC0000001;  // once, the key was down and is now up
  if (GetWindowThreadProcessId(field, nullptr) != GetCurrentThreadId()) return false;
  const unsigned long before = EditKeyUpsSeen();
  SendMessageA(field, WM_KEYUP, kShiftKey, kReleased);
  return EditKeyUpsSeen() == before;
}

}  // namespace

person::Prompt Describe(HWND dialog) {
  person::Prompt prompt;
  prompt.kind = person::PromptKind::Dialog;
  prompt.language = Machine::Current().Config().language;
  if (auto window = FindLocal(dialog)) {
    std::lock_guard guard(WindowsLock());
    prompt.caption = window->text;
    if (window->dialog) prompt.id = window->dialog->template_name;
  }
  for (HWND child : windows::ChildrenOf(dialog)) {
    auto view = windows::ViewWindow(child);
    if (!view) continue;
    person::Control control;
    control.id = view->id;
    control.class_name = view->class_name;
    control.text = view->text;
    control.style = view->style;
    control.check = view->check;
    control.enabled = view->enabled;
    control.visible = view->visible;
    control.position = view->position;
    control.picture = DescribePicture(child);
    if (EqualNoCase(view->class_name, "EDIT") && view->enabled && !(view->style & ES_READONLY))
      control.drops_keys = DropsKeys(child);
    if (auto list = ViewList(child)) {
      control.list = true;
      control.columns = list->columns;
      for (const ListItemView& item : list->items)
        control.rows.push_back(person::ListRow{item.texts, item.check, item.selected});
    }
    prompt.controls.push_back(std::move(control));
  }
  prompt.close_box = windows::HasCloseBox(dialog);
  const LRESULT defid = SendMessageA(dialog, DM_GETDEFID, 0, 0);
  prompt.default_button = HIWORD(defid) == DC_HASDEFID ? LOWORD(defid) : IDOK;
  return prompt;
}

namespace {

// The index of the list item an action names: its position counted from 1, or a text it shows.
std::optional<int> ListItemIndex(HWND list, const std::string& item, std::string& reason) {
  const auto view = ViewList(list);
  if (!view) {
    reason = "control " + std::to_string(GetDlgCtrlID(list)) + " is no list view";
    return std::nullopt;
  }
  char* end = nullptr;
  const long position = std::strtol(item.c_str(), &end, 10);
  if (!item.empty() && end && *end == '\0') {
    if (position >= 1 && static_cast<size_t>(position) <= view->items.size())
      return static_cast<int>(position - 1);
  } else {
    for (size_t i = 0; i < view->items.size(); ++i)
      for (const std::string& text : view->items[i].texts)
        if (!text.empty() && EqualNoCase(text, item)) return static_cast<int>(i);
  }
  reason = "the list has no item \"" + item + "\"";
  return std::nullopt;
}

// Typing that replaces a field's text, as a person does it: the whole text selected, then each
// character sent as the keyboard sends it (WM_CHAR; a line break as Enter), so the field (or a
// procedure that stands in front of it and drops keys) decides what it takes. False, with the
// reason, when the field kept its text.
bool TypeText(HWND field, const std::string& text, std::string& reason) {
  const auto before = windows::ViewWindow(field);
  SendMessageA(field, EM_SETSEL, 0, -1);
  if (text.empty()) SendMessageA(field, WM_CHAR, '\b', 1);
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' && i > 0 && text[i - 1] == '\r') continue;
    SendMessageA(field, WM_CHAR,
                 static_cast<WPARAM>(static_cast<unsigned char>(text[i] == '\n' ? '\r' : text[i])), 1);
  }
  const auto after = windows::ViewWindow(field);
  if (before && after && before->text == after->text && before->text != text) {
    reason = "control " + std::to_string(GetDlgCtrlID(field)) + " takes no typing";
    return false;
  }
  return true;
}

}  // namespace

bool ActOnDialog(HWND dialog, const person::Action& action, std::string& reason) {
  const person::Prompt prompt = Describe(dialog);
  auto usable = [&](LONG id) -> HWND {
    HWND control = Child(dialog, id);
    if (!control) {
      reason = "the dialog has no control " + std::to_string(id);
      return nullptr;
    }
    if (!IsWindowEnabled(control)) {
      reason = "control " + std::to_string(id) + " is disabled";
      return nullptr;
    }
    return control;
  };
  switch (action.kind) {
    case person::ActionKind::Press: {
      const auto id = person::PressedId(prompt, action.button);
      if (!id) {
        reason = "no button \"" + action.button + "\"";
        return false;
      }
      if (HWND control = Child(dialog, *id)) {
        if (!usable(*id)) return false;
        SendMessageA(control, BM_CLICK, 0, 0);
      } else {
        // Enter, Escape or the close box: the dialog gets the command without a control.
        SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(*id, BN_CLICKED), 0);
      }
      return true;
    }
    case person::ActionKind::Escape:
      // The dialog manager's answer to Esc: the Cancel command, whether or not a button has id 2.
      SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                   reinterpret_cast<LPARAM>(Child(dialog, IDCANCEL)));
      return true;
    case person::ActionKind::Close:
      if (!windows::HasCloseBox(dialog)) {
        reason = "the dialog has no close box";
        return false;
      }
      SendMessageA(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
      return true;
    case person::ActionKind::Click: {
      HWND list = usable(action.control);
      if (!list) return false;
      const auto index = ListItemIndex(list, action.item, reason);
      return index && ClickListItem(list, *index, ListClick::Row, reason);
    }
    case person::ActionKind::Check:
    case person::ActionKind::Uncheck: {
      HWND control = usable(action.control);
      if (!control) return false;
      if (!action.item.empty()) {
        const auto index = ListItemIndex(control, action.item, reason);
        if (!index) return false;
        const int wanted = action.kind == person::ActionKind::Check ? 1 : 0;
        const auto view = ViewList(control);
        if (view->items[static_cast<size_t>(*index)].check == wanted) return true;
        return ClickListItem(control, *index, ListClick::CheckBox, reason);
      }
      // Only a check box or radio button has a check to click: a push button would be pressed.
      const auto view = windows::ViewWindow(control);
      const DWORD kind = view ? view->style & BS_TYPEMASK : 0;
      if (!view || !EqualNoCase(view->class_name, "BUTTON") ||
          (kind != BS_CHECKBOX && kind != BS_AUTOCHECKBOX && kind != BS_3STATE && kind != BS_AUTO3STATE &&
           kind != BS_RADIOBUTTON && kind != BS_AUTORADIOBUTTON)) {
        reason = "control " + std::to_string(action.control) + " is no check box or radio button";
        return false;
      }
      const int wanted = action.kind == person::ActionKind::Check ? BST_CHECKED : BST_UNCHECKED;
      if (static_cast<int>(SendMessageA(control, BM_GETCHECK, 0, 0)) != wanted)
        SendMessageA(control, BM_CLICK, 0, 0);
      return true;
    }
    case person::ActionKind::Type:
    case person::ActionKind::Pick: {
      HWND control = nullptr;
      if (action.kind == person::ActionKind::Type) {
        control = usable(action.control);
      } else {
        for (const person::Control& c : prompt.controls)
          if (person::TakesTyping(c)) {
            control = Child(dialog, c.id);
            break;
          }
        if (!control) reason = "the dialog has no field to take a file";
      }
      if (!control) return false;
      return TypeText(control, action.text, reason);
    }
    case person::ActionKind::Wait:
      return true;
  }
  return false;
}

void SetModalObserver(std::function<void(HWND dialog)> observer) {
  Observer() = std::move(observer);
}

}  // namespace kst::dialogs

using namespace kst::dialogs;
using kst::host::GuardedCall;

extern "C" {

KSTWIN_API INT_PTR WINAPI DialogBoxParamA(HINSTANCE module, LPCSTR template_name, HWND owner,
                                          DLGPROC procedure, LPARAM parameter) {
  return GuardedCall(static_cast<INT_PTR>(-1), [&]() -> INT_PTR {
    std::string name;
    auto t = LoadTemplate(module, template_name, name);
    if (!t) return -1;
    return RunModal(module, *t, name, owner, procedure, parameter);
  });
}

KSTWIN_API INT_PTR WINAPI DialogBoxIndirectParamA(HINSTANCE module, LPCDLGTEMPLATEA dialog_template,
                                                  HWND owner, DLGPROC procedure, LPARAM parameter) {
  return GuardedCall(static_cast<INT_PTR>(-1), [&]() -> INT_PTR {
    auto t = ParseTemplate(dialog_template, SIZE_MAX);
    if (!t) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return -1;
    }
    return RunModal(module, *t, "", owner, procedure, parameter);
  });
}

KSTWIN_API HWND WINAPI CreateDialogParamA(HINSTANCE module, LPCSTR template_name, HWND owner,
                                          DLGPROC procedure, LPARAM parameter) {
  return GuardedCall(static_cast<HWND>(nullptr), [&]() -> HWND {
    std::string name;
    auto t = LoadTemplate(module, template_name, name);
    if (!t) return nullptr;
    HWND dialog = MakeDialog(module, *t, name, owner, procedure, parameter, false);
    if (dialog) kst::person::JournalPrompt(Describe(dialog));
    return dialog;
  });
}

KSTWIN_API HWND WINAPI CreateDialogIndirectParamA(HINSTANCE module, LPCDLGTEMPLATEA dialog_template,
                                                  HWND owner, DLGPROC procedure, LPARAM parameter) {
  return GuardedCall(static_cast<HWND>(nullptr), [&]() -> HWND {
    auto t = ParseTemplate(dialog_template, SIZE_MAX);
    if (!t) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    HWND dialog = MakeDialog(module, *t, "", owner, procedure, parameter, false);
    if (dialog) kst::person::JournalPrompt(Describe(dialog));
    return dialog;
  });
}

KSTWIN_API BOOL WINAPI EndDialog(HWND dialog, INT_PTR result) {
  return GuardedCall(FALSE, [&]() -> BOOL {
    auto window = FindLocal(dialog);
    {
      std::lock_guard guard(WindowsLock());
      if (!window || !window->dialog) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
      }
      window->dialog->ended = true;
      window->dialog->result = result;
    }
    ShowWindow(dialog, SW_HIDE);
    window->queue->Wake();
    return TRUE;
  });
}

KSTWIN_API BOOL WINAPI IsDialogMessageA(HWND dialog, LPMSG message) {
  return GuardedCall(FALSE, [&]() -> BOOL {
    if (!message || !message->hwnd || !FindLocal(dialog)) return FALSE;
    HWND at = message->hwnd;
    while (at && at != dialog) at = GetParent(at);
    if (at != dialog) return FALSE;
    DispatchMessageA(message);
    return TRUE;
  });
}

KSTWIN_API LRESULT WINAPI DefDlgProcA(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  return GuardedCall(0L, [&]() -> LRESULT {
    auto window = FindLocal(dialog);
    DLGPROC procedure = nullptr;
    {
      std::lock_guard guard(WindowsLock());
      if (auto* state = StateOf(window)) procedure = reinterpret_cast<DLGPROC>(state->procedure);
    }
    if (procedure) {
      const BOOL handled = procedure(dialog, message, wparam, lparam);
      if (handled) {
        if (message == WM_INITDIALOG || message == WM_QUERYDRAGICON) return handled;
        std::lock_guard guard(WindowsLock());
        auto* state = StateOf(window);
        return state ? state->message_result : handled;
      }
    }
    switch (message) {
      case WM_INITDIALOG:
        return TRUE;
      case WM_CLOSE:
        SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDCANCEL)));
        return 0;
      case DM_GETDEFID:
        for (HWND child : kst::windows::ChildrenOf(dialog))
          if (auto view = kst::windows::ViewWindow(child); view &&
                                                           kst::EqualNoCase(view->class_name, "BUTTON") &&
                                                           (view->style & BS_TYPEMASK) == BS_DEFPUSHBUTTON)
            return MAKELRESULT(view->id, DC_HASDEFID);
        return MAKELRESULT(IDOK, DC_HASDEFID);
      default:
        return DefWindowProcA(dialog, message, wparam, lparam);
    }
  });
}

KSTWIN_API HWND WINAPI GetDlgItem(HWND dialog, int id) {
  return GuardedCall(static_cast<HWND>(nullptr), [&]() -> HWND {
    if (!FindLocal(dialog)) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return nullptr;
    }
    HWND control = Child(dialog, id);
    if (!control) SetLastError(ERROR_CONTROL_ID_NOT_FOUND);
    return control;
  });
}

KSTWIN_API int WINAPI GetDlgCtrlID(HWND control) {
  return GuardedCall(0, [&]() -> int {
    auto view = kst::windows::ViewWindow(control);
    if (!view) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return 0;
    }
    return static_cast<int>(view->id);
  });
}

KSTWIN_API BOOL WINAPI SetDlgItemTextA(HWND dialog, int id, LPCSTR text) {
  HWND control = GetDlgItem(dialog, id);
  return control ? SetWindowTextA(control, text) : FALSE;
}

KSTWIN_API UINT WINAPI GetDlgItemTextA(HWND dialog, int id, LPSTR buffer, int size) {
  HWND control = GetDlgItem(dialog, id);
  if (!control) {
    if (buffer && size > 0) buffer[0] = '\0';
    return 0;
  }
  return static_cast<UINT>(GetWindowTextA(control, buffer, size));
}

KSTWIN_API BOOL WINAPI SetDlgItemInt(HWND dialog, int id, UINT value, BOOL is_signed) {
  char text[16];
  if (is_signed)
    std::snprintf(text, sizeof text, "%d", static_cast<int>(value));
  else
    std::snprintf(text, sizeof text, "%u", value);
  return SetDlgItemTextA(dialog, id, text);
}

KSTWIN_API UINT WINAPI GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL is_signed) {
  char text[32];
  if (translated) *translated = FALSE;
  if (!GetDlgItem(dialog, id)) return 0;
  GetDlgItemTextA(dialog, id, text, sizeof text);
  char* end = nullptr;
  const long long value =
      is_signed ? std::strtoll(text, &end, 10) : static_cast<long long>(std::strtoull(text, &end, 10));
  if (!text[0] || !end || *end != '\0' || (!is_signed && text[0] == '-')) return 0;
  if (translated) *translated = TRUE;
  return static_cast<UINT>(value);
}

KSTWIN_API BOOL WINAPI CheckDlgButton(HWND dialog, int id, UINT check) {
  HWND control = GetDlgItem(dialog, id);
  if (!control) return FALSE;
  SendMessageA(control, BM_SETCHECK, check, 0);
  return TRUE;
}

KSTWIN_API UINT WINAPI IsDlgButtonChecked(HWND dialog, int id) {
  HWND control = GetDlgItem(dialog, id);
  return control ? static_cast<UINT>(SendMessageA(control, BM_GETCHECK, 0, 0)) : 0;
}

KSTWIN_API BOOL WINAPI CheckRadioButton(HWND dialog, int first_id, int last_id, int check_id) {
  return GuardedCall(FALSE, [&]() -> BOOL {
    if (!FindLocal(dialog)) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    for (int id = first_id; id <= last_id; ++id)
      if (HWND control = Child(dialog, id))
        SendMessageA(control, BM_SETCHECK, id == check_id ? BST_CHECKED : 0, 0);
    return TRUE;
  });
}

KSTWIN_API LRESULT WINAPI SendDlgItemMessageA(HWND dialog, int id, UINT message, WPARAM wparam,
                                              LPARAM lparam) {
  HWND control = GetDlgItem(dialog, id);
  return control ? SendMessageA(control, message, wparam, lparam) : 0;
}

}  // extern "C"
