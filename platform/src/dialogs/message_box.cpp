// Message boxes to the machine's user, and icons (handles that stand for them; drawing is only
// journalled).
#include <cstdint>
#include <cstdio>
#include <thread>

#include "host/exception_guard.h"
#include "kstwin/dialogs.h"
#include "kstwin/resource.h"
#include "machine/journal.h"
#include "machine/machine.h"
#include "person/person.h"

namespace {

using kst::person::Action;
using kst::person::ActionKind;
using kst::person::Prompt;
using kst::person::Who;

bool ButtonsOf(UINT type, std::vector<int>& ids) {
  switch (type & MB_TYPEMASK) {
    case MB_OK:
      ids = {IDOK};
      return true;
    case MB_OKCANCEL:
      ids = {IDOK, IDCANCEL};
      return true;
    case MB_ABORTRETRYIGNORE:
      ids = {IDABORT, IDRETRY, IDIGNORE};
      return true;
    case MB_YESNOCANCEL:
      ids = {IDYES, IDNO, IDCANCEL};
      return true;
    case MB_YESNO:
      ids = {IDYES, IDNO};
      return true;
    case MB_RETRYCANCEL:
      ids = {IDRETRY, IDCANCEL};
      return true;
    default:
      return false;
  }
}

const char* IconOf(UINT type) {
  switch (type & MB_ICONMASK) {
    case MB_ICONHAND:
      return "error";
    case MB_ICONQUESTION:
      return "question";
    case MB_ICONEXCLAMATION:
      return "warning";
    case MB_ICONASTERISK:
      return "information";
    default:
      return "";
  }
}

bool Offers(const Prompt& prompt, int id) {
  for (const auto& b : prompt.buttons)
    if (b.id == id) return true;
  return false;
}

// The answer as the journal gives it: the button's id and the text the box shows on it.
std::string AnswerOf(const Prompt& prompt, int id) {
  for (const auto& b : prompt.buttons)
    if (b.id == id) return kst::person::PressedAnswer(id, b.text);
  return std::to_string(id);
}

int Box(LPCSTR text, LPCSTR caption, UINT type, WORD language) {
  std::vector<int> ids;
  if (!ButtonsOf(type, ids)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  Prompt prompt;
  prompt.kind = kst::person::PromptKind::Box;
  prompt.language = language ? language : kst::Machine::Current().Config().language;
  const bool german = (prompt.language & 0x3ff) == LANG_GERMAN;
  prompt.caption = caption ? caption : (german ? "Fehler" : "Error");
  prompt.text = text ? text : "";
  prompt.icon = IconOf(type);
  for (int id : ids)
    prompt.buttons.push_back({id, kst::person::ButtonText(id, prompt.language), kst::person::ButtonName(id)});
  const size_t default_index = (type & MB_DEFMASK) >> 8;
  prompt.default_button = ids[default_index < ids.size() ? default_index : 0];
  kst::person::JournalPrompt(prompt);

  kst::person::Plan plan = kst::person::PlanFor(prompt);
  std::optional<int> answer;
  if (plan.who == Who::Script) {
    for (const Action& action : plan.actions) {
      if (action.kind == ActionKind::Wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(action.milliseconds));
      if (action.kind != ActionKind::Press) continue;
      auto id = kst::person::PressedId(prompt, action.button);
      if (id && Offers(prompt, *id)) {
        answer = *id;
        break;
      }
      kst::person::JournalRefused(prompt, plan.who, "the box has no button " + action.button);
    }
  } else if (plan.who == Who::Terminal) {
    for (bool again = false; !answer; again = true) {
      auto action = kst::person::AskTerminal(prompt, again);
      if (!action) {
        plan.who = Who::Nobody;
        break;
      }
      if (action->kind != ActionKind::Press) {
        kst::person::JournalRefused(prompt, plan.who, "a box has only its buttons to press");
        continue;
      }
      if (auto id = kst::person::PressedId(prompt, action->button); id && Offers(prompt, *id))
        answer = *id;
      else
        kst::person::JournalRefused(prompt, plan.who, "the box has no button " + action->button);
    }
  }
  const bool unanswered = !answer;
  if (!answer && plan.who == Who::Nobody && plan.give_up) {
    answer = kst::person::CancelLikeButton(prompt);
    kst::person::JournalGaveUp(prompt, AnswerOf(prompt, *answer));
  }
  const int result = answer.value_or(prompt.default_button);
  kst::person::JournalAnswer(prompt, plan.who, AnswerOf(prompt, result), unanswered, plan.rule_line);
  return result;
}

}  // namespace

extern "C" {

KSTWIN_API int WINAPI MessageBoxExA(HWND, LPCSTR text, LPCSTR caption, UINT type, WORD language) {
  return kst::host::GuardedCall(0, [&] { return Box(text, caption, type, language); });
}

KSTWIN_API int WINAPI MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
  return kst::host::GuardedCall(0, [&] { return MessageBoxExA(owner, text, caption, type, 0); });
}

KSTWIN_API BOOL WINAPI MessageBeep(UINT type) {
  return kst::host::GuardedCall(FALSE, [&] {
    kst::Journal("beep", "\"type\":" + std::to_string(type));
    return TRUE;
  });
}

KSTWIN_API HICON WINAPI LoadIconA(HINSTANCE module, LPCSTR name) {
  return kst::host::GuardedCall(static_cast<HICON>(nullptr), [&]() -> HICON {
    const uintptr_t value = reinterpret_cast<uintptr_t>(name);
    if (!module && IS_INTRESOURCE(name) && value >= 32512 && value <= 32517)
      return reinterpret_cast<HICON>(value);  // a system icon stands for itself
    HRSRC found = FindResourceA(module, name, RT_GROUP_ICON);
    return reinterpret_cast<HICON>(found);
  });
}

KSTWIN_API BOOL WINAPI DrawIcon(HDC, int x, int y, HICON icon) {
  return kst::host::GuardedCall(FALSE, [&]() -> BOOL {
    if (!icon) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    char details[80];
    std::snprintf(details, sizeof details, "\"icon\":%lu,\"x\":%d,\"y\":%d",
                  static_cast<unsigned long>(reinterpret_cast<uintptr_t>(icon)), x, y);
    kst::Journal("draw-icon", details);
    return TRUE;
  });
}

KSTWIN_API BOOL WINAPI DestroyIcon(HICON) {
  return kst::host::GuardedCall(FALSE, [&] { return TRUE; });
}

}  // extern "C"
