// The machine's person: reading user.script, matching rules to prompts, once-rules, button names,
// and the terminal's drawing and reading.
#include <gtest/gtest.h>

#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "kstwin/dialogs.h"
#include "machine/codepage.h"
#include "person/person.h"
#include "test_machine.h"

namespace {

using kst::person::ActionKind;
using kst::person::ParseScript;
using kst::person::Prompt;
using kst::person::PromptKind;

// ParseScript counts every line of the text, comments and blank lines too, so each rule and each
// error carries the line it came from. Here only the lines of a box rule, a dialog rule and a *
// rule become rules; each later line shows one kind of error and is skipped: an unknown kind word,
// no colon, an unknown action word, an unknown match word, a type without id and text, and an
// unclosed quote.
TEST(UserScriptTest, LinesBecomeRulesOrErrorsWithTheirLineNumbers) {
  const auto script = ParseScript(
      "# comment\n"
      "\n"
      "box text~\"nicht gefunden\" : press Nein\r\n"
      "dialog id=101 caption=Setup once : check 1002 ; type 1003 \"C:\\Pfad mit \\\"x\\\"\" ; press OK\n"
      "* : wait 250;press default\n"
      "window caption=x : press OK\n"
      "box caption=x\n"
      "box caption=x : push OK\n"
      "box colour=red : press OK\n"
      "dialog : type 12\n"
      "box caption=\"open : press OK\n");
  // Only the three good lines become rules; the six bad ones add errors and no rules.
  ASSERT_EQ(script.rules.size(), 3u);
  const auto& box = script.rules[0];
  // The rule is the third line although it ends in \r\n; the \r does not count as part of the
  // action's button name.
  EXPECT_EQ(box.line, 3);
  EXPECT_EQ(box.kind, PromptKind::Box);
  ASSERT_EQ(box.matchers.size(), 1u);
  EXPECT_EQ(box.matchers[0].field, kst::person::Field::Text);
  EXPECT_EQ(box.matchers[0].comparison, kst::person::Comparison::Contains);
  EXPECT_EQ(box.matchers[0].value, "nicht gefunden");
  ASSERT_EQ(box.actions.size(), 1u);
  EXPECT_EQ(box.actions[0].button, "Nein");

  const auto& dialog = script.rules[1];
  EXPECT_TRUE(dialog.once);
  // The id match and the caption match are kept; once is a flag on the rule, not a matcher.
  EXPECT_EQ(dialog.matchers.size(), 2u);
  ASSERT_EQ(dialog.actions.size(), 3u);
  EXPECT_EQ(dialog.actions[0].kind, ActionKind::Check);
  EXPECT_EQ(dialog.actions[0].control, 1002);
  EXPECT_EQ(dialog.actions[1].kind, ActionKind::Type);
  EXPECT_EQ(dialog.actions[1].text, "C:\\Pfad mit \"x\"") << "\\\" is a quote; other backslashes stay";
  EXPECT_EQ(dialog.actions[2].button, "OK");

  const auto& any = script.rules[2];
  EXPECT_FALSE(any.kind.has_value());
  ASSERT_EQ(any.actions.size(), 2u) << "a semicolon may touch its words";
  EXPECT_EQ(any.actions[0].milliseconds, 250);

  // Each error names the file and the script line, and the action and match errors list the words
  // that are accepted.
  const std::vector<std::string> errors = {
      "user.script:6: a rule starts with box, dialog or *",
      "user.script:7: the rule has no \":\" before its actions",
      "user.script:8: not an action: \"push\" (press B, check ID [ITEM], uncheck ID [ITEM], "
      "click ID ITEM, type ID TEXT, pick PATH, wait MS, escape, close)",
      "user.script:9: not a match: \"colour=red\" (id=, caption=, caption~, text=, text~, once)",
      "user.script:10: not an action: \"type\" (press B, check ID [ITEM], uncheck ID [ITEM], "
      "click ID ITEM, type ID TEXT, pick PATH, wait MS, escape, close)",
      "user.script:11: a quoted text is not closed",
  };
  EXPECT_EQ(script.errors, errors);
}

TEST(UserScriptTest, LinesOfOnlyBlankCharactersAreBlank) {
  // Form feeds, vertical tabs, and the carriage returns of a line end converted twice.
  const auto script = ParseScript("\f\n\v\n \f\t\n\r\r\n\r\n\t#\f\nbox : press OK\n");
  EXPECT_TRUE(script.errors.empty()) << script.errors.front();
  ASSERT_EQ(script.rules.size(), 1u);
  EXPECT_EQ(script.rules[0].line, 7);
}

// One dialog and one box face each rule; a rule matches only when its kind fits and all its
// matchers hold. id= matches with or without the #; caption= needs the whole caption without
// regard to case, so caption=drucker fails while caption~DRUCKER finds it inside; text~ also finds
// the text of a dialog's control, and two matchers on one rule must both hold.
TEST(UserScriptTest, RulesMatchByKindIdCaptionAndText) {
  Prompt dialog;
  dialog.kind = PromptKind::Dialog;
  dialog.id = "#101";
  dialog.caption = "Druckereinrichtung";
  dialog.controls.push_back({1002, "BUTTON", "Als Standard verwenden", 0, 0, true, true, 0});
  Prompt box;
  box.kind = PromptKind::Box;
  box.caption = "Kestra";
  box.text = "Der Drucker wurde nicht gefunden.";
  struct Case {
    int number;
    const char* rule;
    bool dialog_matches;
    bool box_matches;
  } const cases[] = {
      {1, "dialog id=101 : press OK", true, false},
      {2, "dialog id=#101 : press OK", true, false},
      {3, "* id=102 : press OK", false, false},
      {4, "* caption=druckereinrichtung : press OK", true, false},
      {5, "* caption=drucker : press OK", false, false},
      {6, "* caption~DRUCKER : press OK", true, false},
      {7, "* text~standard : press OK", true, false},
      {8, "* text~\"nicht gefunden\" : press OK", false, true},
      {9, "box : press OK", false, true},
      {10, "* : press OK", true, true},
      {11, "box caption=Kestra text~Drucker : press OK", false, true},
      {12, "box caption=Kestra text~Scanner : press OK", false, false},
  };
  for (const Case& c : cases) {
    const auto script = ParseScript(c.rule);
    ASSERT_EQ(script.rules.size(), 1u) << "case " << c.number;
    EXPECT_EQ(kst::person::Matches(script.rules[0], dialog), c.dialog_matches) << "case " << c.number;
    EXPECT_EQ(kst::person::Matches(script.rules[0], box), c.box_matches) << "case " << c.number;
  }
}

// A button is found by its English name or its shown name without regard to case, by a name from
// outside this box such as Abbrechen, by default for default_button, or by a decimal or hex number
// taken as the id itself; an unknown name gives no id.
TEST(UserScriptTest, ButtonsAreNamedInEnglishOrAsShown) {
  Prompt box;
  box.buttons = {{IDYES, "Ja", "Yes"}, {IDNO, "Nein", "No"}};
  box.default_button = IDNO;
  struct Case {
    const char* press;
    std::optional<int> id;
  } const cases[] = {
      {"Yes", IDYES}, {"nein", IDNO}, {"Abbrechen", IDCANCEL},     {"Retry", IDRETRY}, {"default", IDNO},
      {"1001", 1001}, {"0x10", 16},   {"Vielleicht", std::nullopt}};
  for (const Case& c : cases) EXPECT_EQ(kst::person::PressedId(box, c.press), c.id) << c.press;
}

TEST(UserPlanTest, OnceRulesAreUsedUpForTheWholeMachine) {
  kst::test::FreshMachine machine;
  machine.WriteScript("box once : press Yes\nbox caption=Kestra : press No\n");
  kst::test::NobodyAnswers nobody;
  Prompt box;
  box.caption = "Kestra";
  const auto first = kst::person::PlanFor(box);
  const auto second = kst::person::PlanFor(box);
  box.caption = "Other";
  const auto third = kst::person::PlanFor(box);
  EXPECT_EQ(first.who, kst::person::Who::Script);
  EXPECT_EQ(first.rule_line, 1);
  EXPECT_EQ(second.rule_line, 2);
  EXPECT_EQ(third.who, kst::person::Who::Nobody);
  EXPECT_TRUE(third.actions.empty());
}

// The first line is not an action, so its error is drawn and the same AskTerminal reads the next
// line, where 2 is kept as the button text; the third AskTerminal meets the end of input and
// returns nothing.
TEST(UserTerminalTest, ThePromptIsDrawnAndAnswersAreRead) {
  kst::test::FreshMachine machine;
  Prompt dialog;
  dialog.kind = PromptKind::Dialog;
  dialog.caption = "Einrichtung";
  dialog.controls = {{1002, "BUTTON", "Als Standard", BS_AUTOCHECKBOX, BST_CHECKED, true, true, 0},
                     {1003, "EDIT", "C:\\", 0, 0, true, true, 0},
                     {IDOK, "BUTTON", "OK", BS_DEFPUSHBUTTON, 0, true, true, 0},
                     {IDCANCEL, "BUTTON", "Abbrechen", BS_PUSHBUTTON, 0, false, true, 0}};
  std::istringstream input("something else\n2\ntype 1003 \"D:\\x\"\n");
  std::ostringstream output;
  // std::cin and std::cout are redirected around the asks and restored before any ASSERT, so a
  // failed assertion cannot leave them pointing at these local streams.
  auto* old_in = std::cin.rdbuf(input.rdbuf());
  auto* old_out = std::cout.rdbuf(output.rdbuf());
  const auto first = kst::person::AskTerminal(dialog);
  const auto second = kst::person::AskTerminal(dialog);
  const auto end = kst::person::AskTerminal(dialog);
  std::cin.rdbuf(old_in);
  std::cout.rdbuf(old_out);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->kind, ActionKind::Press);
  EXPECT_EQ(first->button, "2") << "the second numbered button is Cancel";
  ASSERT_TRUE(second);
  EXPECT_EQ(second->kind, ActionKind::Type);
  EXPECT_EQ(second->text, "D:\\x");
  EXPECT_FALSE(end) << "end of input";
  const std::string drawn = output.str();
  // Each expected part shows one drawing rule: the frame header, a checked box as [x], an edit
  // field with its type hint, numbered buttons, a disabled mark, and the refusal of the first
  // line.
  for (const char* part : {"+-- Einrichtung", "| [x] Als Standard", "| [C:\\]   (type 1003 TEXT)", "| <1> OK",
                           "| <2> Abbrechen (disabled)", "not an action: \"something\""})
    EXPECT_NE(drawn.find(part), std::string::npos) << part << "\n" << drawn;
}

// Sets the locale variables for a test and puts them back.
class LocaleVariables {
public:
  // A null value unsets the variable; the old value of each one, or its absence, is saved first so
  // that the destructor can put it back.
  LocaleVariables(const char* all, const char* ctype, const char* lang) {
    for (int i = 0; i < 3; ++i) {
      const char* old = std::getenv(kNames[i]);
      saved_[i] = old ? std::optional<std::string>(old) : std::nullopt;
      const char* value = i == 0 ? all : i == 1 ? ctype : lang;
      if (value)
        setenv(kNames[i], value, 1);
      else
        unsetenv(kNames[i]);
    }
  }
  // The saved state is put back, unsetting the variables that were unset before.
  ~LocaleVariables() {
    for (int i = 0; i < 3; ++i)
      if (saved_[i])
        setenv(kNames[i], saved_[i]->c_str(), 1);
      else
        unsetenv(kNames[i]);
  }
  // Copying is deleted because each copy would restore the variables again on its own destruction.
  LocaleVariables(const LocaleVariables&) = delete;
  LocaleVariables& operator=(const LocaleVariables&) = delete;

private:
  // LC_ALL, LC_CTYPE and LANG in this order; the constructor's all, ctype and lang arguments
  // follow it by index.
  static constexpr const char* kNames[3] = {"LC_ALL", "LC_CTYPE", "LANG"};
  std::optional<std::string> saved_[3];
};

// Answers of the terminal for a prompt, with std::cin and std::cout on strings meanwhile.
struct TerminalRun {
  std::vector<std::optional<kst::person::Action>> actions;
  std::string drawn;
};
// Every ask reads its answers from typed and draws into the returned text; input and output stay
// alive until after the streams are restored.
TerminalRun AskTerminalWith(const Prompt& prompt, const std::string& typed, int asks) {
  std::istringstream input(typed);
  std::ostringstream output;
  auto* old_in = std::cin.rdbuf(input.rdbuf());
  auto* old_out = std::cout.rdbuf(output.rdbuf());
  TerminalRun run;
  for (int i = 0; i < asks; ++i) run.actions.push_back(kst::person::AskTerminal(prompt));
  std::cin.rdbuf(old_in);
  std::cout.rdbuf(old_out);
  run.drawn = output.str();
  return run;
}

// Text converts from UTF-8 to Windows-1252, and only the first three cases must come back
// unchanged. Bytes that are not valid UTF-8 pass through as they are, while a valid character the
// code page lacks becomes a question mark, so neither converts back to the same text.
TEST(UserCodePageTest, TextGoesToUtf8AndBack) {
  struct Case {
    int number;
    std::string utf8;
    std::string ansi;  // FromUtf8(utf8)
    bool round_trip;   // ToUtf8(ansi) gives utf8 again
  } const cases[] = {
      {1, "k\xc3\xb6nnen", "k\xf6nnen", true},
      {2, "\xe2\x82\xac 5, \xe2\x80\x9eGru\xc3\x9f\xe2\x80\x9c", "\x80 5, \x84Gru\xdf\x93", true},
      {3, "plain", "plain", true},
      {4, "\xe4\xf6\xfc", "\xe4\xf6\xfc", false},  // already Windows-1252: bytes as they are
      {5, "\xe2\x9c\x93 ok", "? ok", false},       // a character the code page has not
      {6, "\xc0\xaf", "\xc0\xaf", false},          // an overlong form is no character
      {7, "\xf0\x9f\x98\x80!", "?!", false},       // four bytes
      {8, "cut \xc3", "cut \xc3", false},          // a sequence cut short
  };
  for (const Case& c : cases) {
    EXPECT_EQ(kst::codepage::FromUtf8(c.utf8), c.ansi) << "case " << c.number;
    if (c.round_trip) {
      EXPECT_EQ(kst::codepage::ToUtf8(c.ansi), c.utf8) << "case " << c.number;
    }
  }
}

// The expected encoding comes from LC_ALL, else LC_CTYPE, else LANG; an empty value counts as
// unset, as in case 7. With none set, or only C, it is UTF-8; the spelling utf8 becomes UTF-8, and
// an @ modifier is dropped.
TEST(UserTerminalTest, TheTerminalsEncodingComesFromTheLocaleVariables) {
  struct Case {
    int number;
    const char* all;
    const char* ctype;
    const char* lang;
    const char* encoding;
  } const cases[] = {
      {1, nullptr, nullptr, nullptr, "UTF-8"},
      {2, nullptr, nullptr, "C", "UTF-8"},
      {3, nullptr, nullptr, "de_DE.UTF-8", "UTF-8"},
      {4, nullptr, nullptr, "xx_YY.utf8", "UTF-8"},
      {5, "xx_YY.ISO-8859-15@euro", nullptr, "de_DE.UTF-8", "ISO-8859-15"},
      {6, nullptr, "xx_YY.ISO-8859-1", "de_DE.UTF-8", "ISO-8859-1"},
      {7, "", "", "xx_YY.CP850", "CP850"},
  };
  for (const Case& c : cases) {
    // The object lives for one pass of the loop, so each case starts from its own variables and
    // the old ones come back afterwards.
    LocaleVariables locale(c.all, c.ctype, c.lang);
    EXPECT_EQ(kst::person::TerminalEncoding(), c.encoding) << "case " << c.number;
  }
}

// In a UTF-8 locale the box's Windows-1252 text is drawn as UTF-8 and typed UTF-8 is converted
// back; under ISO-8859-1 the bytes go out and come in unchanged. Both cases must hand the dialog
// the same text.
TEST(UserTerminalTest, TextsAreDrawnAndReadInTheTerminalsEncoding) {
  kst::test::FreshMachine machine;
  Prompt box;
  box.caption = "Best\xe4tigung";
  box.text = "Sie k\xf6nnen fortfahren.";
  box.buttons = {{IDOK, "OK", "OK"}};
  box.default_button = IDOK;
  Prompt dialog;
  dialog.kind = PromptKind::Dialog;
  dialog.controls = {{1003, "EDIT", "", 0, 0, true, true, 0}};
  struct Case {
    int number;
    const char* locale;
    std::string drawn;  // part of what the box draws
    std::string typed;  // a line typed at the terminal for the dialog
    std::string text;   // the typed text as the dialog gets it
  } const cases[] = {
      {1, "de_DE.UTF-8", "| Sie k\xc3\xb6nnen fortfahren.",
       "type 1003 \"Gr\xc3\xbc\xc3\x9f"
       "e\"",
       "Gr\xfc\xdf"
       "e"},
      {2, "xx_YY.ISO-8859-1", "| Sie k\xf6nnen fortfahren.",
       "type 1003 \"Gr\xfc\xdf"
       "e\"",
       "Gr\xfc\xdf"
       "e"},
  };
  for (const Case& c : cases) {
    LocaleVariables locale(c.locale, nullptr, nullptr);
    // The typed 1 presses the box's only button so the ask returns after drawing.
    const TerminalRun shown = AskTerminalWith(box, "1\n", 1);
    EXPECT_NE(shown.drawn.find(c.drawn), std::string::npos) << "case " << c.number << "\n" << shown.drawn;
    const TerminalRun typed = AskTerminalWith(dialog, c.typed + "\n", 1);
    ASSERT_TRUE(typed.actions[0]) << "case " << c.number;
    EXPECT_EQ(typed.actions[0]->text, c.text) << "case " << c.number;
  }
}

// These rules are checked: a single & marks a mnemonic and is dropped, && shows as one &, and
// SS_NOPREFIX keeps both as written. Continuation lines of a text are drawn under their first
// line, only the default button is marked, and a read-only or disabled edit field shows
// (read-only) and offers no typing.
TEST(UserTerminalTest, DefaultsMnemonicsLineBreaksAndFieldsThatTakeNoTyping) {
  kst::test::FreshMachine machine;
  LocaleVariables locale("C.UTF-8", nullptr, nullptr);
  Prompt dialog;
  dialog.kind = PromptKind::Dialog;
  dialog.caption = "Einrichtung beenden";
  dialog.default_button = 1;
  dialog.controls = {
      {1, "BUTTON", "&Wiederaufnehmen", BS_DEFPUSHBUTTON, 0, true, true, 0},
      {2, "BUTTON", "Einrichtung beenden", BS_PUSHBUTTON, 0, true, true, 0},
      {-1, "STATIC", "Wenn Sie jetzt abbrechen, wird das\n Programm nicht installiert.", SS_LEFT, 0, true,
       true, 0},
      {-1, "STATIC", "Tom && Jerry", SS_LEFT, 0, true, true, 0},
      {-1, "STATIC", "A&&B &C", SS_LEFT | SS_NOPREFIX, 0, true, true, 0},
      {1002, "BUTTON", "&Zwei\r\nZeilen", BS_AUTOCHECKBOX, BST_CHECKED, true, true, 0},
      {1003, "EDIT", "Lizenz\r\nZeile 2", ES_MULTILINE | ES_READONLY, 0, true, true, 0},
      {1004, "EDIT", "", 0, 0, false, true, 0},
  };
  // With empty input the ask draws the prompt once and returns at the end of input.
  const std::string drawn = AskTerminalWith(dialog, "", 1).drawn;
  const char* const present[] = {
      "| <1> Wiederaufnehmen (default)\n",
      "| <2> Einrichtung beenden\n",
      "| Wenn Sie jetzt abbrechen, wird das\n|  Programm nicht installiert.\n",
      "| Tom & Jerry\n",
      "| A&&B &C\n",
      "| [x] Zwei\n|     Zeilen   (check/uncheck 1002)\n",
      "| [Lizenz\n|  Zeile 2] (read-only)\n",
      "| [] (read-only)\n",
  };
  for (const char* part : present) EXPECT_NE(drawn.find(part), std::string::npos) << part << "\n" << drawn;
  for (const char* absent : {"&W", "(type 1003", "(type 1004", "beenden (default)"})
    EXPECT_EQ(drawn.find(absent), std::string::npos) << absent << "\n" << drawn;
  // The question first, then the buttons, whatever their order in the dialog.
  EXPECT_LT(drawn.find("Programm nicht installiert"), drawn.find("<1> Wiederaufnehmen")) << drawn;
  EXPECT_LT(drawn.find("(read-only)"), drawn.find("<1> Wiederaufnehmen")) << drawn;
}

// Sets COLUMNS for a test and puts it back.
class Columns {
public:
  // COLUMNS is set for the test; its old value, if any, is saved so that the destructor restores
  // it or unsets it again.
  explicit Columns(const char* value) {
    if (const char* old = std::getenv("COLUMNS")) saved_ = old;
    setenv("COLUMNS", value, 1);
  }
  ~Columns() {
    if (saved_)
      setenv("COLUMNS", saved_->c_str(), 1);
    else
      unsetenv("COLUMNS");
  }
  Columns(const Columns&) = delete;
  Columns& operator=(const Columns&) = delete;

private:
  std::optional<std::string> saved_;
};

// Splits on newlines and drops them; a last line without a newline is still kept.
std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// With COLUMNS at 40 every drawn line must stay at most 39 characters, counted after FromUtf8 so
// that each character counts once.
TEST(UserTerminalTest, TextsAreWrappedToTheTerminalsWidth) {
  kst::test::FreshMachine machine;
  LocaleVariables locale("C.UTF-8", nullptr, nullptr);
  Columns columns("40");
  Prompt box;
  box.caption = "Warnung!";
  box.text =
      "Damit der KESTRA T-4500X Series-Drucker funktionieren kann, mu\xdf der USB-Treiber installiert "
      "sein.\nEin_Wort_das_l\xe4nger_ist_als_jede_Zeile_des_Terminals_und_geteilt_wird";
  box.buttons = {{IDOK, "OK", "OK"}};
  box.default_button = IDOK;
  const std::string drawn = AskTerminalWith(box, "1\n", 1).drawn;
  std::string words;
  for (const std::string& line : LinesOf(drawn)) {
    EXPECT_LE(kst::codepage::FromUtf8(line).size(), 39u) << line << "\n" << drawn;
    // The text lines of the box are joined with blanks, leaving out the button line, so that the
    // expected string shows where the breaks fell.
    if (line.rfind("| ", 0) == 0 && line.find("<1>") == std::string::npos) words += line.substr(2) + " ";
  }
  // Broken at blanks; the word longer than a line is cut.
  EXPECT_EQ(
      words,
      "Damit der KESTRA T-4500X Series-Drucker funktionieren kann, mu\xc3\x9f der USB-Treiber "
      "installiert sein. Ein_Wort_das_l\xc3\xa4nger_ist_als_jede_Zeil e_des_Terminals_und_geteilt_wird ");
  // Wrapped breaks at blanks and drops the blanks at a break, keeps leading blanks, gives one
  // empty line for an empty text, and cuts a word longer than the width into pieces of the width,
  // such as abcdefghij at width 4 into abcd, efgh and ij.
  struct Case {
    const char* line;
    size_t width;
    std::vector<std::string> wrapped;
  } const cases[] = {
      {"", 10, {""}},
      {"kurz", 10, {"kurz"}},
      {"eins zwei drei", 9, {"eins zwei", "drei"}},
      {"eins   zwei", 6, {"eins", "zwei"}},
      {"  eingeruckt weiter", 12, {"  eingeruckt", "weiter"}},
      {"abcdefghij", 4, {"abcd", "efgh", "ij"}},
      {"     ", 2, {"  "}},  // blanks at a break go
  };
  for (const Case& c : cases) EXPECT_EQ(kst::person::Wrapped(c.line, c.width), c.wrapped) << c.line;
}

// The licence has 1000 lines, each ending in \r\n, so the edit field holds 1001 lines with an
// empty one last. The first drawing shows 10 of them and says 991 more; typing show draws the
// whole prompt, and then 1 presses the only numbered button, whose id 5502 comes back as its text.
TEST(UserTerminalTest, ALongTextIsCutAndShownWholeOnAsking) {
  kst::test::FreshMachine machine;
  LocaleVariables locale("C.UTF-8", nullptr, nullptr);
  std::string licence;
  for (int i = 1; i <= 1000; ++i) licence += "Zeile " + std::to_string(i) + "\r\n";
  Prompt dialog;
  dialog.kind = PromptKind::Dialog;
  dialog.caption = "Lizenz";
  dialog.default_button = 5502;
  dialog.controls = {{1005, "EDIT", licence, ES_MULTILINE, 0, true, true, 0},
                     {5502, "BUTTON", "Accept >", BS_DEFPUSHBUTTON, 0, true, true, 0}};
  // drops_keys is set on the licence field so that, as the last expectation checks, no type hint
  // is drawn for it.
  dialog.controls[0].drops_keys = true;
  const TerminalRun run = AskTerminalWith(dialog, "show\n1\n", 1);
  ASSERT_TRUE(run.actions[0]);
  EXPECT_EQ(run.actions[0]->button, "5502");
  const size_t cut =
      run.drawn.find("Zeile 10\n|  ... 991 more lines (show: the whole prompt)\n|  ] (read-only)\n");
  ASSERT_NE(cut, std::string::npos) << run.drawn.substr(0, 2000);
  // The first Zeile 11 must come after the cut, so the short drawing ends at Zeile 10.
  EXPECT_EQ(run.drawn.find("Zeile 11\n"), run.drawn.find("Zeile 11\n", cut)) << "cut at first";
  EXPECT_NE(run.drawn.find("|  Zeile 1000\n|  ] (read-only)\n", cut), std::string::npos) << "shown whole";
  EXPECT_EQ(run.drawn.find("(type 1005"), std::string::npos) << "a field that drops its keys takes no typing";
}

// The first ask draws the frame and reads close; after the refusal is journalled the unchanged
// dialog is asked again and is not redrawn until the empty line asks for it, then escape answers.
// The changed check state makes the third ask draw at once, so the frame counts are 1, 2 and 3.
TEST(UserTerminalTest, APromptAskedAgainIsDrawnOnlyWhenItChanged) {
  kst::test::FreshMachine machine;
  LocaleVariables locale("C.UTF-8", nullptr, nullptr);
  Prompt dialog;
  dialog.kind = PromptKind::Dialog;
  dialog.caption = "Nochmal";
  dialog.controls = {{1002, "BUTTON", "Standard", BS_AUTOCHECKBOX, 0, true, true, 0},
                     {IDOK, "BUTTON", "OK", BS_DEFPUSHBUTTON, 0, true, true, 0}};
  // Counts the frame headers of the dialog in the drawn text, one for each drawing.
  auto frames = [](const std::string& drawn) {
    size_t count = 0;
    for (size_t at = drawn.find("+-- Nochmal"); at != std::string::npos;
         at = drawn.find("+-- Nochmal", at + 1))
      ++count;
    return count;
  };
  std::istringstream input("close\n\nescape\ncheck 1002\n");
  std::ostringstream output;
  auto* old_in = std::cin.rdbuf(input.rdbuf());
  auto* old_out = std::cout.rdbuf(output.rdbuf());
  std::vector<size_t> drawn;
  (void)kst::person::AskTerminal(dialog);
  drawn.push_back(frames(output.str()));
  kst::person::JournalRefused(dialog, kst::person::Who::Terminal, "the dialog has no close box");
  (void)kst::person::AskTerminal(dialog, true);  // unchanged: asked again; the empty line draws it
  drawn.push_back(frames(output.str()));
  dialog.controls[0].check = BST_CHECKED;
  (void)kst::person::AskTerminal(dialog, true);  // changed
  drawn.push_back(frames(output.str()));
  std::cin.rdbuf(old_in);
  std::cout.rdbuf(old_out);
  EXPECT_EQ(drawn, (std::vector<size_t>{1, 2, 3})) << output.str();
  EXPECT_NE(output.str().find("\n> refused: the dialog has no close box\n> "), std::string::npos)
      << output.str();
}

// A stream that hands out one character at a time and lets other threads run between them, so
// that two readers without a common lock would take each other's characters.
class TrickleBuffer : public std::streambuf {
public:
  explicit TrickleBuffer(std::string text) : text_(std::move(text)) {}

protected:
  int_type underflow() override {
    std::lock_guard guard(lock_);
    return next_ < text_.size() ? traits_type::to_int_type(text_[next_]) : traits_type::eof();
  }
  int_type uflow() override {
    std::this_thread::yield();
    std::lock_guard guard(lock_);
    if (next_ >= text_.size()) return traits_type::eof();
    return traits_type::to_int_type(text_[next_++]);
  }

private:
  std::mutex lock_;
  std::string text_;
  size_t next_ = 0;
};

// Two threads share one std::cin, each asking the box 20 times, and the 40 typed lines are enough
// for exactly those asks. Unless each ask reads a whole line in turn, the letters of two lines
// would mix and be drawn as not an action, and an ask would return nothing.
TEST(UserTerminalTest, TwoPromptsOfOneProcessReadWholeLinesInTurn) {
  kst::test::FreshMachine machine;
  LocaleVariables locale("C.UTF-8", nullptr, nullptr);
  Prompt box;
  box.caption = "Hintergrund";
  box.buttons = {{IDOK, "OK", "OK"}, {IDCANCEL, "Abbrechen", "Cancel"}};
  constexpr int kLinesEach = 20;
  std::string typed;
  for (int i = 0; i < kLinesEach; ++i) typed += "press Abbrechen\npress OK\n";
  TrickleBuffer input(typed);
  std::ostringstream output;
  auto* old_in = std::cin.rdbuf(&input);
  auto* old_out = std::cout.rdbuf(output.rdbuf());
  std::vector<std::optional<kst::person::Action>> answers[2];
  {
    std::vector<std::thread> prompts;
    for (auto& answered : answers)
      prompts.emplace_back([&answered, &box] {
        for (int i = 0; i < kLinesEach; ++i) answered.push_back(kst::person::AskTerminal(box));
      });
    for (std::thread& prompt : prompts) prompt.join();
  }
  std::cin.rdbuf(old_in);
  std::cout.rdbuf(old_out);
  for (const auto& answered : answers)
    for (const auto& action : answered) {
      ASSERT_TRUE(action) << output.str();
      EXPECT_TRUE(action->button == "OK" || action->button == "Abbrechen") << action->button;
    }
  EXPECT_EQ(output.str().find("not an action"), std::string::npos) << output.str();
}

// A dialog can be answered only when it has a close box or some control that can take an action:
// an enabled push button, an editable field or a check box. A backdrop, a static text, a group
// box, a read-only field and the two buttons that are each built with one of their flags false do
// not count, while a default Prompt, a box, always can be answered.
TEST(UserPromptTest, WhatAPersonCanAnswer) {
  using kst::person::Control;
  struct Case {
    int number;
    std::vector<Control> controls;
    bool close_box;
    bool answerable;
  } const cases[] = {
      {1, {}, false, false},  // a backdrop
      {2, {{-1, "STATIC", "Bitte warten", SS_LEFT, 0, true, true, 0}}, false, false},
      {3, {{1, "BUTTON", "OK", BS_PUSHBUTTON, 0, false, true, 0}}, false, false},
      {4, {{1, "BUTTON", "OK", BS_PUSHBUTTON, 0, true, false, 0}}, false, false},
      {5, {{1, "BUTTON", "Gruppe", BS_GROUPBOX, 0, true, true, 0}}, false, false},
      {6, {{1003, "EDIT", "", ES_READONLY, 0, true, true, 0}}, false, false},
      {7, {}, true, true},
      {8, {{1, "BUTTON", "OK", BS_PUSHBUTTON, 0, true, true, 0}}, false, true},
      {9, {{1003, "EDIT", "", 0, 0, true, true, 0}}, false, true},
      {10, {{1002, "BUTTON", "Standard", BS_AUTOCHECKBOX, 0, true, true, 0}}, false, true},
  };
  for (const Case& c : cases) {
    Prompt dialog;
    dialog.kind = PromptKind::Dialog;
    dialog.controls = c.controls;
    dialog.close_box = c.close_box;
    EXPECT_EQ(kst::person::Answerable(dialog), c.answerable) << "case " << c.number;
  }
  EXPECT_TRUE(kst::person::Answerable(Prompt{})) << "a box";
}

// The script file is UTF-8, and its first rule still matches the box's Windows-1252 text; the
// second rule's bytes are no valid UTF-8, are kept as they are, and still match the caption.
TEST(UserPlanTest, TheScriptIsReadAsUtf8AndMatchesTheProgramsText) {
  kst::test::FreshMachine machine;
  machine.WriteScript(
      "box text~\"k\xc3\xb6nnen\" : press Nein\n"
      "box caption~\"Schl\xfc\" : press OK\n");
  kst::test::NobodyAnswers nobody;
  Prompt box;
  box.text = "Sie k\xf6nnen fortfahren.";
  const auto utf8_rule = kst::person::PlanFor(box);
  box.text.clear();
  box.caption = "Schl\xfcssel";
  const auto ansi_rule = kst::person::PlanFor(box);
  EXPECT_EQ(utf8_rule.rule_line, 1);
  EXPECT_EQ(ansi_rule.rule_line, 2) << "a rule already in Windows-1252 still matches";
}

}  // namespace
