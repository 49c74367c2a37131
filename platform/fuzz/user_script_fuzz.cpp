// libFuzzer target for the person's script (user.script): its rules and actions as the person
// reads them, each rule matched against a box and a dialog, and the terminal's wrapping of a
// text. The input is a script's bytes (UTF-8, or older Windows-1252). Nothing of a machine is
// needed: each input costs what reading it costs.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "kstwin/dialogs.h"
#include "machine/codepage.h"
#include "person/person.h"

namespace {

using kst::person::Prompt;

void Check(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "user_script_fuzz: %s\n", what);
  std::abort();
}

// A box and a dialog as programs show them, for the rules to be matched against.
const Prompt& Box() {
  static const Prompt box = [] {
    Prompt p;
    p.caption = "KESTRA T-4500X Series Uninstaller";
    p.text = "Das System kann die angegebene Datei nicht finden.";
    p.buttons = {{IDOK, "OK", "OK"}};
    p.default_button = IDOK;
    return p;
  }();
  return box;
}
const Prompt& Dialog() {
  static const Prompt dialog = [] {
    Prompt p;
    p.kind = kst::person::PromptKind::Dialog;
    p.id = "#102";
    p.caption = "Warnung!";
    p.controls = {{1, "BUTTON", "&Einrichtung beenden", BS_DEFPUSHBUTTON, 0, true, true, 0},
                  {2, "BUTTON", "&Fortfahren", BS_PUSHBUTTON, 0, true, true, 0},
                  {-1, "STATIC", "Klicken Sie auf 'Fortfahren'.", SS_LEFT, 0, true, true, 0}};
    p.default_button = 1;
    return p;
  }();
  return dialog;
}

// The text without its blanks: what wrapping must keep, in order.
std::string Unblanked(std::string_view text) {
  std::string out;
  for (char c : text)
    if (c != ' ') out += c;
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text =
      kst::codepage::FromUtf8(std::string_view(reinterpret_cast<const char*>(data), size));
  const kst::person::Script script = kst::person::ParseScript(text);
  int last_line = 0;
  for (const kst::person::Rule& rule : script.rules) {
    Check(rule.line > last_line, "rules out of their lines' order");
    last_line = rule.line;
    Check(!rule.actions.empty(), "a rule without actions");
    (void)kst::person::Matches(rule, Box());
    (void)kst::person::Matches(rule, Dialog());
    for (const kst::person::Action& action : rule.actions)
      if (action.kind == kst::person::ActionKind::Press)
        (void)kst::person::PressedId(Dialog(), action.button);
  }
  for (const std::string& error : script.errors)
    Check(error.rfind("user.script:", 0) == 0, "an error that names no line");

  // The first line as the terminal reads a typed action, and wrapped as the terminal draws it.
  const std::string_view first = std::string_view(text).substr(0, text.find('\n'));
  std::string error;
  if (!kst::person::ParseAction(first, error)) Check(!error.empty(), "an action refused without a reason");
  const size_t width = 1 + size % 37;
  std::string kept;
  for (const std::string& line : kst::person::Wrapped(first, width)) {
    Check(line.size() <= width, "a wrapped line wider than the terminal");
    kept += Unblanked(line);
  }
  Check(kept == Unblanked(first), "wrapping lost or moved a character");
  return 0;
}
