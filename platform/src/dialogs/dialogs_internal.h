// Dialog templates, and how the user acts on a dialog. Internal to the layer.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "kstwin/dialogs.h"
#include "person/person.h"

namespace kst::dialogs {

struct ItemTemplate {
  DWORD style = 0;
  DWORD ex_style = 0;
  short x = 0, y = 0, cx = 0, cy = 0;
  LONG id = 0;
  std::string class_name;  // "BUTTON", "EDIT", "STATIC", ... (atoms 0x80..0x85 named)
  std::string text;        // an ordinal title (an icon) reads "#n"
};

struct DialogTemplate {
  bool extended = false;
  DWORD style = 0;
  DWORD ex_style = 0;
  short x = 0, y = 0, cx = 0, cy = 0;
  std::string class_name;  // empty: the dialog class
  std::string caption;
  std::vector<ItemTemplate> items;
};

// Reads a DLGTEMPLATE or DLGTEMPLATEEX of size bytes (SIZE_MAX: not known); nullopt when it is cut
// short or malformed.
std::optional<DialogTemplate> ParseTemplate(const void* data, size_t size);

// What the user sees of dialog now (its caption and controls).
person::Prompt Describe(HWND dialog);

// Does what a person doing action would (a click sends the control's notifications). Answers
// false when the action cannot be done (no such control, a disabled one), with a reason.
bool ActOnDialog(HWND dialog, const person::Action& action, std::string& reason);

// How many key-ups the edit fields of the calling thread have received themselves, behind any
// procedure a program put in front of them: a probe tells from it whether a field gets keys.
unsigned long EditKeyUpsSeen();

// Called each time a modal dialog waits for its user, before the user acts (tests read the
// dialog's state here). Empty: none.
void SetModalObserver(std::function<void(HWND dialog)> observer);

}  // namespace kst::dialogs
