// The file-open and file-save dialogs: a prompt to the machine's user, who names a file.
//
// The prompt is journalled as a dialog with the id "file-open" or "file-save", an edit field 1152
// holding the file name and the buttons OK and Cancel. A script answers it with `pick PATH` (or
// `type 1152 PATH`), then the default OK, or with `press Cancel`; the terminal the same way.
// Nobody cancels: a file nobody chose is never taken.
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

#include "host/exception_guard.h"
#include "machine/machine.h"
#include "machine/names.h"
#include "person/person.h"

namespace kst::commdlg {
namespace {

constexpr long kFileNameField = 1152;  // the file name's edit field, as in the system's dialog
constexpr long kFilterText = 1089;     // the "files of type" label

DWORD& LastError() {
  thread_local DWORD error = 0;
  return error;
}

enum class Purpose { Open, Save };

std::string FirstFilterName(const char* filter) {
  return (filter && *filter) ? std::string(filter) : std::string();
}

person::Prompt PromptFor(const OPENFILENAMEA& dialog, Purpose purpose, const std::string& name) {
  const LANGID language = Machine::Current().Config().language;
  const bool german = (language & 0x3ff) == LANG_GERMAN;
  person::Prompt prompt;
  prompt.kind = person::PromptKind::Dialog;
  prompt.id = purpose == Purpose::Open ? "file-open" : "file-save";
  prompt.language = language;
  if (dialog.lpstrTitle && *dialog.lpstrTitle)
    prompt.caption = dialog.lpstrTitle;
  else
    prompt.caption = purpose == Purpose::Open ? (german ? "\xD6"
                                                          "ffnen"
                                                        : "Open")
                                              : (german ? "Speichern unter" : "Save As");
  prompt.controls.push_back(person::Control{kFileNameField, "EDIT", name, ES_AUTOHSCROLL, 0, true, true, 0});
  if (const std::string filter = FirstFilterName(dialog.lpstrFilter); !filter.empty())
    prompt.controls.push_back(person::Control{kFilterText, "STATIC", filter, SS_LEFT, 0, true, true, 0});
  const std::string ok = purpose == Purpose::Open ? (german ? "\xD6"
                                                              "ffnen"
                                                            : "Open")
                                                  : (german ? "Speichern" : "Save");
  prompt.controls.push_back(person::Control{IDOK, "BUTTON", ok, BS_DEFPUSHBUTTON, 0, true, true, 0});
  prompt.controls.push_back(
      person::Control{IDCANCEL, "BUTTON", german ? "Abbrechen" : "Cancel", BS_PUSHBUTTON, 0, true, true, 0});
  prompt.default_button = IDOK;
  return prompt;
}

bool IsRelative(const std::string& path) {
  if (path.size() >= 2 && path[1] == ':') return false;
  return path.empty() || (path[0] != '\\' && path[0] != '/');
}

size_t NameStart(const std::string& path) {
  const size_t slash = path.find_last_of("\\/:");
  return slash == std::string::npos ? 0 : slash + 1;
}

// The full path the user means by name, or the reason it is refused (as the dialog would say).
std::optional<std::string> Resolve(const OPENFILENAMEA& dialog, Purpose purpose, std::string name,
                                   std::string& reason) {
  if (name.empty()) {
    reason = "no file name";
    return std::nullopt;
  }
  if (name.find_first_of("<>|\"*?") != std::string::npos) {
    reason = "not a valid file name: " + name;
    return std::nullopt;
  }
  if (dialog.lpstrDefExt && *dialog.lpstrDefExt && name.find('.', NameStart(name)) == std::string::npos)
    name += std::string(".") + dialog.lpstrDefExt;
  if (IsRelative(name) && dialog.lpstrInitialDir && *dialog.lpstrInitialDir) {
    std::string folder = dialog.lpstrInitialDir;
    if (folder.back() != '\\' && folder.back() != '/') folder += '\\';
    name = folder + name;
  }
  char full[MAX_PATH];
  const DWORD length = GetFullPathNameA(name.c_str(), sizeof full, full, nullptr);
  if (length == 0 || length >= sizeof full) {
    reason = "not a valid file name: " + name;
    return std::nullopt;
  }
  const std::string path(full, length);
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    reason = "a folder, not a file: " + path;
    return std::nullopt;
  }
  if (attributes == INVALID_FILE_ATTRIBUTES && purpose == Purpose::Open &&
      (dialog.Flags & OFN_FILEMUSTEXIST)) {
    reason = "file not found: " + path;
    return std::nullopt;
  }
  if (dialog.Flags & (OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST)) {
    const std::string folder = path.substr(0, NameStart(path));
    const DWORD folder_attributes = GetFileAttributesA(folder.c_str());
    if (folder_attributes == INVALID_FILE_ATTRIBUTES || !(folder_attributes & FILE_ATTRIBUTE_DIRECTORY)) {
      reason = "folder not found: " + folder;
      return std::nullopt;
    }
  }
  return path;
}

// Hands the chosen path to the caller: FALSE with FNERR_BUFFERTOOSMALL when it does not fit.
BOOL Deliver(OPENFILENAMEA& dialog, const std::string& path) {
  if (path.size() + 1 > dialog.nMaxFile) {
    LastError() = FNERR_BUFFERTOOSMALL;
    // The size the buffer needs, in its first two bytes, as the documentation says.
    if (dialog.nMaxFile >= 2) {
      const WORD needed = static_cast<WORD>(std::min<size_t>(path.size() + 1, 0xFFFF));
      std::memcpy(dialog.lpstrFile, &needed, sizeof needed);
    }
    return FALSE;
  }
  std::memcpy(dialog.lpstrFile, path.c_str(), path.size() + 1);
  const size_t start = NameStart(path);
  const size_t dot = path.find_last_of('.');
  dialog.nFileOffset = static_cast<WORD>(start);
  dialog.nFileExtension =
      static_cast<WORD>((dot == std::string::npos || dot < start) ? path.size() : dot + 1);
  if (dialog.lpstrFileTitle && dialog.nMaxFileTitle > 0) {
    const std::string title = path.substr(start);
    const size_t copied = std::min<size_t>(title.size(), dialog.nMaxFileTitle - 1);
    std::memcpy(dialog.lpstrFileTitle, title.c_str(), copied);
    dialog.lpstrFileTitle[copied] = '\0';
  }
  return TRUE;
}

BOOL AskForFile(LPOPENFILENAMEA dialog, Purpose purpose) {
  LastError() = 0;
  if (!dialog || dialog->lStructSize != sizeof(OPENFILENAMEA)) {
    LastError() = CDERR_STRUCTSIZE;
    return FALSE;
  }
  if (!dialog->lpstrFile || dialog->nMaxFile == 0) {
    LastError() = CDERR_INITIALIZATION;
    return FALSE;
  }
  std::string name(dialog->lpstrFile, strnlen(dialog->lpstrFile, dialog->nMaxFile));
  person::Prompt prompt = PromptFor(*dialog, purpose, name);
  person::JournalPrompt(prompt);
  person::Plan plan = person::PlanFor(prompt);

  std::optional<std::string> chosen;
  bool cancelled = false;
  bool named = false;  // the user gave a name (pick or type)
  auto refuse = [&](const std::string& reason) { person::JournalRefused(prompt, plan.who, reason); };
  auto confirm = [&] {
    std::string reason;
    if (auto path = Resolve(*dialog, purpose, name, reason))
      chosen = std::move(path);
    else
      refuse(reason);
  };
  auto act = [&](const person::Action& action) {
    switch (action.kind) {
      case person::ActionKind::Pick:
        name = action.text;
        named = true;
        return;
      case person::ActionKind::Type:
        if (action.control != kFileNameField) {
          refuse("the file prompt has no field " + std::to_string(action.control));
          return;
        }
        name = action.text;
        named = true;
        return;
      case person::ActionKind::Press: {
        // A button by its shown text ("\xD6ffnen"), its name ("OK", "Cancel") or its id.
        std::optional<int> id;
        for (const person::Control& control : prompt.controls)
          if (control.class_name == "BUTTON" && EqualNoCase(control.text, action.button))
            id = static_cast<int>(control.id);
        if (!id) id = person::PressedId(prompt, action.button);
        if (id == IDOK)
          confirm();
        else if (id == IDCANCEL)
          cancelled = true;
        else
          refuse("no button \"" + action.button + "\"");
        return;
      }
      case person::ActionKind::Check:
      case person::ActionKind::Uncheck:
        refuse("the file prompt has no check box " + std::to_string(action.control));
        return;
      case person::ActionKind::Escape:
      case person::ActionKind::Close:  // the file dialog has its close box
        cancelled = true;
        return;
      case person::ActionKind::Click:
        refuse("the file prompt has no list " + std::to_string(action.control));
        return;
      case person::ActionKind::Wait:
        return;
    }
  };

  bool defaulted = false;
  if (plan.who == person::Who::Script) {
    for (size_t next = 0; next < plan.actions.size() && !chosen && !cancelled; ++next)
      act(plan.actions[next]);
    // Actions used up: the default button takes a name the user gave; without one, nothing
    // was chosen.
    if (!chosen && !cancelled) {
      defaulted = true;
      if (named) confirm();
    }
  } else if (plan.who == person::Who::Terminal) {
    for (bool again = false; !chosen && !cancelled; again = true) {
      prompt.controls[0].text = name;
      const auto action = person::AskTerminal(prompt, again);
      if (!action) {
        defaulted = true;
        break;
      }
      act(*action);
    }
  }
  const bool unanswered = plan.who == person::Who::Nobody || (defaulted && !chosen);
  person::JournalAnswer(prompt, plan.who, chosen ? *chosen : std::string("cancel"), unanswered,
                        plan.rule_line);
  if (!chosen) return FALSE;
  return Deliver(*dialog, *chosen);
}

}  // namespace
}  // namespace kst::commdlg

using kst::host::GuardedCall;

extern "C" {

KSTWIN_API BOOL WINAPI GetOpenFileNameA(LPOPENFILENAMEA dialog) {
  return GuardedCall(FALSE, [&] { return kst::commdlg::AskForFile(dialog, kst::commdlg::Purpose::Open); });
}

KSTWIN_API BOOL WINAPI GetSaveFileNameA(LPOPENFILENAMEA dialog) {
  return GuardedCall(FALSE, [&] { return kst::commdlg::AskForFile(dialog, kst::commdlg::Purpose::Save); });
}

KSTWIN_API DWORD WINAPI CommDlgExtendedError(void) {
  return kst::host::GuardedCall(DWORD{0}, [&] { return kst::commdlg::LastError(); });
}

KSTWIN_API short WINAPI GetFileTitleA(LPCSTR path, LPSTR buffer, WORD size) {
  return kst::host::GuardedCall(static_cast<short>(-1), [&]() -> short {
    if (!path) return -1;
    const std::string text(path);
    const std::string title = text.substr(kst::commdlg::NameStart(text));
    if (title.empty() || title.find_first_of("<>|\"*?") != std::string::npos) return -1;
    if (!buffer || size < title.size() + 1)
      return static_cast<short>(std::min<size_t>(title.size() + 1, 0x7FFF));
    std::memcpy(buffer, title.c_str(), title.size() + 1);
    return 0;
  });
}

}  // extern "C"
