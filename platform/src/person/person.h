// The machine's person: who answers message boxes and dialogs, and the journal of each prompt and
// answer. Internal to the layer (dialogs and message boxes here; file pickers and other prompts
// later). The person is, in this order of choice:
//   1. a script: the first rule of the machine's user.script that matches the prompt (README.md);
//   2. the terminal, when the program runs interactively (standard input and output are
//      terminals) and KST_USER is not "nobody";
//   3. nobody: the default button, journalled as unanswered.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kstwin/types.h"

namespace kst::person {

enum class PromptKind { Box, Dialog };

// A row of a list view as the user sees it.
struct ListRow {
  std::vector<std::string> texts;  // the item's text and its sub-items'
  int check = -1;                  // 1 checked, 0 unchecked, -1 no check box
  bool selected = false;
};

// A control of a dialog as the user sees it.
struct Control {
  long id = 0;
  std::string class_name;  // "BUTTON", "STATIC", "EDIT", "msctls_progress32", ...
  std::string text;
  unsigned long style = 0;
  int check = 0;  // BST_*
  bool enabled = true;
  bool visible = true;
  int position = 0;                    // progress bars
  std::string picture{};               // picture controls: "bitmap 129", "icon 128"
  std::vector<std::string> columns{};  // list views: the column headings
  std::vector<ListRow> rows{};         // list views: the items
  bool list = false;                   // the control is a list view
  bool drops_keys = false;             // an edit field whose program drops the keys it is sent
};

// One button a message box offers.
struct Button {
  int id = 0;        // IDOK, IDCANCEL, ...
  std::string text;  // as shown in the box's language ("Abbrechen")
  std::string name;  // the script's name of it ("Cancel")
};

struct Prompt {
  PromptKind kind = PromptKind::Box;
  std::string id;  // a dialog's template ("#101" or its name); empty for a box
  std::string caption;
  std::string text;             // a box's text
  std::string icon;             // a box's icon ("error", "question", "warning", "information", "")
  std::vector<Button> buttons;  // a box's buttons
  int default_button = 0;       // the id Enter would press
  LANGID language = 0;
  std::vector<Control> controls;  // a dialog's controls
  bool close_box = false;         // a dialog's caption shows a close box
};

enum class Who { Script, Terminal, Nobody };
const char* NameOf(Who who);

// Escape: the Esc key; Close: the close box; Click: a list item (item).
enum class ActionKind { Press, Check, Uncheck, Type, Pick, Wait, Escape, Close, Click };

struct Action {
  ActionKind kind = ActionKind::Press;
  std::string button;    // Press: a button name ("OK", "Yes", a shown text) or a control id
  long control = 0;      // Check, Uncheck, Type: the control's id
  std::string text;      // Type, Pick
  int milliseconds = 0;  // Wait
  std::string item{};    // Check, Uncheck, Click of a list view: an item's position (from 1) or text
};

// The user who answers a prompt, with a script rule's actions (empty for the others).
struct Plan {
  Who who = Who::Nobody;
  std::vector<Action> actions;
  int rule_line = 0;  // the script line of the rule, 0 for none
  // Nobody gives the prompt up: it came back unchanged and unanswered kNobodyGivesUpAt times in a
  // row. The prompt is then answered as Cancel would answer it (CancelLikeButton, or the Esc key in
  // a dialog) instead of with its default button.
  bool give_up = false;
};

// The showing of one unchanged prompt, answered by nobody every time before, at which nobody
// gives it up (a program that asks again at once would otherwise ask for ever).
inline constexpr int kNobodyGivesUpAt = 20;

// Chooses the user for prompt. A rule marked once is used up by this (for the whole machine).
// Counts, for the process, how often in a row nobody was left with this same prompt.
Plan PlanFor(const Prompt& prompt);

// The button of a box that gives it up as Cancel would: Cancel, else Abort, else No, else the
// box's only other choice (OK).
int CancelLikeButton(const Prompt& prompt);

// Journals that nobody gave prompt up ("user-gave-up"), with the answer given.
void JournalGaveUp(const Prompt& prompt, std::string_view answer);

// Whether a person has anything to answer in prompt: a box always; a dialog when it has a visible,
// enabled button, check box, list or field that takes typing, or a close box. A dialog with nothing
// to answer (a backdrop) is no prompt at the terminal: its program runs until it ends it.
bool Answerable(const Prompt& prompt);

// Whether an edit field takes typing (enabled, not read-only, and its program takes the keys).
bool TakesTyping(const Control& control);

// The terminal: draws the prompt (its current state) and reads one action in the script's action
// form, or a button's number; nullopt at the end of input (later prompts then go to nobody). One
// prompt of the process at a time draws and reads: other threads' prompts wait for it. Texts are
// drawn, and typed lines read, in the terminal's encoding (TerminalEncoding), wrapped to the
// terminal's width; a long text is cut, and "show" draws the prompt whole. again: the prompt was
// asked before in this showing; it is then drawn only when it changed or another prompt drew
// meanwhile, else the person is only asked again. An empty line draws it again.
std::optional<Action> AskTerminal(const Prompt& prompt, bool again = false);

// The terminal's width in columns: the terminal's own, else COLUMNS, else 80.
size_t TerminalWidth();

// A line of text broken at blanks into lines of at most width characters (a longer word is cut).
std::vector<std::string> Wrapped(std::string_view line, size_t width);

// Journals that the user's action on prompt was refused ("user-refused"); at the terminal the
// person is told why, in one line.
void JournalRefused(const Prompt& prompt, Who who, std::string_view reason);

// An answer as the journal gives it: the pressed button's id and the text it shows, without its
// mnemonic marks ("2 (Nein)"); only the id when it shows no text.
std::string PressedAnswer(long id, std::string_view text);

// The terminal's character encoding: the codeset of the locale that LC_ALL, LC_CTYPE or LANG
// names (the first one set), UTF-8 when none names one or it is the plain C locale.
std::string TerminalEncoding();

// Windows-1252 text as the terminal shows it, and a line typed at the terminal as Windows-1252.
std::string ToTerminal(std::string_view ansi);
std::string FromTerminal(std::string_view typed);

// A text as the terminal shows it in a frame: mnemonic marks taken out ("&Ja" is "Ja", "&&" is
// "&") when mnemonics is set, and one line for each of its lines.
std::vector<std::string> ShownLines(std::string_view text, bool mnemonics);

// The id a press names: a button name, a shown text of one of prompt's buttons, or a number.
std::optional<int> PressedId(const Prompt& prompt, const std::string& button);

// A button's text in a language (German for German, English for the others) and its script name.
std::string ButtonText(int id, LANGID language);
std::string ButtonName(int id);

// Journal lines: "box" or "dialog" with what a person would see; "answer" with who answered, the
// answer, whether nobody did, and (for a dialog) the result the dialog ended with. An unanswered
// prompt is also said in one line on standard error.
void JournalPrompt(const Prompt& prompt);
void JournalAnswer(const Prompt& prompt, Who who, std::string_view answer, bool unanswered, int rule_line,
                   std::optional<long> result = std::nullopt);

// --- The script --------------------------------------------------------------------------------
enum class Field { Id, Caption, Text };
enum class Comparison { Equal, Contains };

struct Matcher {
  Field field = Field::Caption;
  Comparison comparison = Comparison::Equal;
  std::string value;
};

struct Rule {
  int line = 0;
  std::optional<PromptKind> kind;  // nullopt: any ("*")
  std::vector<Matcher> matchers;   // all must match
  bool once = false;
  std::vector<Action> actions;
};

struct Script {
  std::vector<Rule> rules;
  std::vector<std::string> errors;  // "user.script:3: ..." for lines that could not be read
};

// Reads the rules of a script given as Windows-1252 text (the machine's user.script is UTF-8, like
// the journal: PlanFor converts it first).
Script ParseScript(std::string_view text);
bool Matches(const Rule& rule, const Prompt& prompt);
// Reads one action ("press OK", "type 1003 \"C:\\X\""); an error text in error when it fails.
std::optional<Action> ParseAction(std::string_view text, std::string& error);

}  // namespace kst::person
