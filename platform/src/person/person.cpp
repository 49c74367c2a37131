// The machine's person: script rules, the terminal, nobody; and the journal of prompts and answers.
#include "person/person.h"

#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <mutex>
#include <set>
#include <sstream>

#include "host/atomic_file.h"
#include "host/text_lines.h"
#include "host/unique_fd.h"
#include "kstwin/dialogs.h"
#include "machine/codepage.h"
#include "machine/journal.h"
#include "machine/machine.h"
#include "machine/names.h"

namespace kst::person {

namespace {

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool ContainsNoCase(std::string_view haystack, std::string_view needle) {
  return Lower(haystack).find(Lower(needle)) != std::string::npos;
}

// Splits a line into words; "..." is one word (\" and \\ stand for " and \, other backslashes
// stay as they are, so Windows paths can be written plainly).
bool SplitWords(std::string_view line, std::vector<std::string>& words, std::string& error) {
  size_t i = 0;
  while (i < line.size()) {
    if (std::isspace(static_cast<unsigned char>(line[i]))) {
      ++i;
      continue;
    }
    std::string word;
    bool quoted_any = false;
    while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i]))) {
      if (line[i] == '"') {
        quoted_any = true;
        ++i;
        bool closed = false;
        while (i < line.size()) {
          if (line[i] == '\\' && i + 1 < line.size() && (line[i + 1] == '"' || line[i + 1] == '\\')) {
            word += line[i + 1];
            i += 2;
          } else if (line[i] == '"') {
            closed = true;
            ++i;
            break;
          } else {
            word += line[i++];
          }
        }
        if (!closed) {
          error = "a quoted text is not closed";
          return false;
        }
      } else if (line[i] == ';' && !quoted_any && word.empty()) {
        word = ";";
        ++i;
        break;
      } else if (line[i] == ';') {
        break;
      } else {
        word += line[i++];
      }
    }
    words.push_back(word);
  }
  return true;
}

std::optional<Action> ActionOf(const std::vector<std::string>& words, std::string& error) {
  if (words.empty()) {
    error = "an action is missing";
    return std::nullopt;
  }
  const std::string verb = Lower(words[0]);
  auto number = [&](size_t index, long& out) {
    if (index >= words.size()) return false;
    char* end = nullptr;
    out = std::strtol(words[index].c_str(), &end, 0);
    return end && *end == '\0' && !words[index].empty();
  };
  Action action;
  if (verb == "press" && words.size() == 2) {
    action.kind = ActionKind::Press;
    action.button = words[1];
    return action;
  }
  if ((verb == "check" || verb == "uncheck") && (words.size() == 2 || words.size() == 3) &&
      number(1, action.control)) {
    action.kind = verb == "check" ? ActionKind::Check : ActionKind::Uncheck;
    if (words.size() == 3) action.item = words[2];
    return action;
  }
  if (verb == "click" && words.size() == 3 && number(1, action.control)) {
    action.kind = ActionKind::Click;
    action.item = words[2];
    return action;
  }
  if ((verb == "escape" || verb == "close") && words.size() == 1) {
    action.kind = verb == "escape" ? ActionKind::Escape : ActionKind::Close;
    return action;
  }
  if (verb == "type" && words.size() == 3 && number(1, action.control)) {
    action.kind = ActionKind::Type;
    action.text = words[2];
    return action;
  }
  if (verb == "pick" && words.size() == 2) {
    action.kind = ActionKind::Pick;
    action.text = words[1];
    return action;
  }
  long ms = 0;
  if (verb == "wait" && words.size() == 2 && number(1, ms) && ms >= 0) {
    action.kind = ActionKind::Wait;
    action.milliseconds = static_cast<int>(ms);
    return action;
  }
  error = "not an action: \"" + words[0] +
          "\" (press B, check ID [ITEM], uncheck ID [ITEM], click ID ITEM, type ID TEXT, pick PATH, wait MS, "
          "escape, close)";
  return std::nullopt;
}

struct KnownButton {
  int id;
  const char* name;
  const char* english;
  const char* german;
};
constexpr KnownButton kButtons[] = {
    {1, "OK", "OK", "OK"},
    {2, "Cancel", "Cancel", "Abbrechen"},
    {3, "Abort", "Abort", "Abbrechen"},
    {4, "Retry", "Retry", "Wiederholen"},
    {5, "Ignore", "Ignore", "Ignorieren"},
    {6, "Yes", "Yes", "Ja"},
    {7, "No", "No", "Nein"},
    {8, "Close", "Close",
     "Schlie\xdf"
     "en"},
    {9, "Help", "Help", "Hilfe"},
};

std::string UsedPath() {
  return Machine::Current().RunFolder() + "/user.used";
}

// Marks a once-rule used; false when it was used already (by any process of the machine).
bool UseOnce(int line) {
  host::FileLock lock(Machine::Current().RunFolder() + "/user.lock", host::LockMode::Exclusive);
  std::set<int> used;
  std::string content;
  {
    std::ifstream in(UsedPath());
    for (int n; in >> n;) used.insert(n);
  }
  if (used.count(line)) return false;
  used.insert(line);
  for (int n : used) content += std::to_string(n) + "\n";
  (void)host::ReplaceFileContents(UsedPath(), content);
  return true;
}

std::string ControlsJson(const Prompt& prompt) {
  std::string out = "[";
  for (size_t i = 0; i < prompt.controls.size(); ++i) {
    const Control& c = prompt.controls[i];
    if (i) out += ",";
    out += "{\"id\":" + std::to_string(c.id) + ",\"class\":" + JsonString(c.class_name) +
           ",\"text\":" + JsonString(c.text) + ",\"check\":" + std::to_string(c.check) +
           ",\"enabled\":" + (c.enabled ? "true" : "false");
    if (!c.picture.empty()) out += ",\"picture\":" + JsonString(c.picture);
    if (c.list) {
      out += ",\"columns\":[";
      for (size_t k = 0; k < c.columns.size(); ++k) out += (k ? "," : "") + JsonString(c.columns[k]);
      out += "],\"items\":[";
      for (size_t r = 0; r < c.rows.size(); ++r) {
        const ListRow& row = c.rows[r];
        out += std::string(r ? "," : "") + "{\"texts\":[";
        for (size_t k = 0; k < row.texts.size(); ++k) out += (k ? "," : "") + JsonString(row.texts[k]);
        out += "],\"check\":" + std::to_string(row.check) +
               ",\"selected\":" + (row.selected ? "true" : "false") + "}";
      }
      out += "]";
    }
    out += "}";
  }
  return out + "]";
}

std::string ButtonsJson(const Prompt& prompt) {
  std::string out = "[";
  for (size_t i = 0; i < prompt.buttons.size(); ++i)
    out += (i ? "," : "") + JsonString(prompt.buttons[i].text);
  return out + "]";
}

// One terminal for every prompt of the process: a prompt draws and reads while it holds this.
std::mutex& TerminalLock() {
  static std::mutex lock;
  return lock;
}

// What the process remembers of its prompts: whether the terminal's input has ended, and the
// prompt nobody was last left with and how many times in a row.
struct PromptMemory {
  std::mutex lock;
  bool terminal_ended = false;
  std::string nobody_prompt;
  int nobody_times = 0;
};

PromptMemory& Memory() {
  static PromptMemory memory;
  return memory;
}

// All that a person sees of a prompt, as one text: two showings with the same fingerprint are the
// same prompt unchanged.
std::string Fingerprint(const Prompt& prompt) {
  std::string out = (prompt.kind == PromptKind::Box ? "box\n" : "dialog\n") + prompt.id + "\n" +
                    prompt.caption + "\n" + prompt.text + "\n" + prompt.icon + "\n";
  for (const Button& b : prompt.buttons) out += "button " + std::to_string(b.id) + " " + b.text + "\n";
  for (const Control& c : prompt.controls) {
    out += "control " + std::to_string(c.id) + " " + c.class_name + " " + std::to_string(c.check) +
           (c.enabled ? " on " : " off ") + (c.visible ? "shown " : "hidden ") + std::to_string(c.position) +
           " " + c.picture + " " + c.text + "\n";
    for (const ListRow& row : c.rows) {
      out += "row " + std::to_string(row.check) + (row.selected ? " >" : " ");
      for (const std::string& text : row.texts) out += " " + text;
      out += "\n";
    }
  }
  return out;
}

// Counts the prompts nobody is left with: true when prompt is the one nobody had the times before,
// for the kNobodyGivesUpAt-th time in a row (and the count starts again).
bool NobodyGivesUp(const Prompt& prompt, Who who) {
  PromptMemory& memory = Memory();
  std::lock_guard guard(memory.lock);
  if (who != Who::Nobody) {
    memory.nobody_prompt.clear();
    memory.nobody_times = 0;
    return false;
  }
  std::string fingerprint = Fingerprint(prompt);
  if (fingerprint == memory.nobody_prompt) {
    ++memory.nobody_times;
  } else {
    memory.nobody_prompt = std::move(fingerprint);
    memory.nobody_times = 1;
  }
  if (memory.nobody_times < kNobodyGivesUpAt) return false;
  memory.nobody_times = 0;
  return true;
}

// Converts text between two encodings of the C library; nullopt when it has no converter for them.
std::optional<std::string> Recode(std::string_view text, const std::string& from, const std::string& to) {
  iconv_t converter = iconv_open(to.c_str(), from.c_str());
  if (converter == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::string out;
  std::string input(text);
  char* in = input.data();
  size_t in_left = input.size();
  char buffer[256];
  while (in_left > 0) {
    char* next = buffer;
    size_t out_left = sizeof buffer;
    const size_t done = iconv(converter, &in, &in_left, &next, &out_left);
    out.append(buffer, static_cast<size_t>(next - buffer));
    if (done == static_cast<size_t>(-1) && errno != E2BIG) {
      // A character the other encoding has not: a question mark for it, then on.
      out += '?';
      ++in;
      --in_left;
      while (in_left > 0 && (static_cast<unsigned char>(*in) & 0xC0) == 0x80 && from == "UTF-8") {
        ++in;
        --in_left;
      }
    }
  }
  char* next = buffer;
  size_t out_left = sizeof buffer;
  iconv(converter, nullptr, nullptr, &next, &out_left);
  out.append(buffer, static_cast<size_t>(next - buffer));
  iconv_close(converter);
  return out;
}

bool IsUtf8(const std::string& encoding) {
  return EqualNoCase(encoding, "UTF-8") || EqualNoCase(encoding, "UTF8");
}

}  // namespace

const char* NameOf(Who who) {
  switch (who) {
    case Who::Script:
      return "script";
    case Who::Terminal:
      return "terminal";
    case Who::Nobody:
      return "nobody";
  }
  return "nobody";
}

std::optional<Action> ParseAction(std::string_view text, std::string& error) {
  std::vector<std::string> words;
  if (!SplitWords(text, words, error)) return std::nullopt;
  return ActionOf(words, error);
}

Script ParseScript(std::string_view text) {
  Script script;
  for (host::TextLines lines(text, host::CarriageReturn::Dropped); lines.Next();) {
    const int number = static_cast<int>(lines.number());
    const std::string_view line = lines.text();
    // Blank is what the words are split at: a line of form feeds or of carriage returns left by
    // a twice converted line end is as blank as one of blanks.
    size_t first = 0;
    while (first < line.size() && std::isspace(static_cast<unsigned char>(line[first]))) ++first;
    if (first == line.size() || line[first] == '#') continue;
    std::vector<std::string> words;
    std::string error;
    auto fail = [&](const std::string& why) {
      script.errors.push_back("user.script:" + std::to_string(number) + ": " + why);
    };
    if (!SplitWords(line, words, error)) {
      fail(error);
      continue;
    }
    Rule rule;
    rule.line = number;
    const std::string kind = Lower(words[0]);
    if (kind == "box")
      rule.kind = PromptKind::Box;
    else if (kind == "dialog")
      rule.kind = PromptKind::Dialog;
    else if (kind != "*") {
      fail("a rule starts with box, dialog or *");
      continue;
    }
    size_t i = 1;
    bool bad = false;
    for (; i < words.size() && words[i] != ":"; ++i) {
      if (Lower(words[i]) == "once") {
        rule.once = true;
        continue;
      }
      const size_t op = words[i].find_first_of("=~");
      const std::string field = Lower(words[i].substr(0, op));
      if (op == std::string::npos || (field != "id" && field != "caption" && field != "text")) {
        fail("not a match: \"" + words[i] + "\" (id=, caption=, caption~, text=, text~, once)");
        bad = true;
        break;
      }
      Matcher matcher;
      matcher.field = field == "id" ? Field::Id : field == "caption" ? Field::Caption : Field::Text;
      matcher.comparison = words[i][op] == '=' ? Comparison::Equal : Comparison::Contains;
      matcher.value = words[i].substr(op + 1);
      rule.matchers.push_back(matcher);
    }
    if (bad) continue;
    if (i >= words.size()) {
      fail("the rule has no \":\" before its actions");
      continue;
    }
    std::vector<std::string> action_words;
    for (++i; i <= words.size(); ++i) {
      if (i == words.size() || words[i] == ";") {
        auto action = ActionOf(action_words, error);
        if (!action) {
          fail(error);
          bad = true;
          break;
        }
        rule.actions.push_back(*action);
        action_words.clear();
      } else {
        action_words.push_back(words[i]);
      }
    }
    if (!bad) script.rules.push_back(rule);
  }
  return script;
}

bool Matches(const Rule& rule, const Prompt& prompt) {
  if (rule.kind && *rule.kind != prompt.kind) return false;
  for (const Matcher& m : rule.matchers) {
    std::vector<std::string> candidates;
    switch (m.field) {
      case Field::Id: {
        candidates.push_back(prompt.id);
        if (!prompt.id.empty() && prompt.id[0] == '#') candidates.push_back(prompt.id.substr(1));
        break;
      }
      case Field::Caption:
        candidates.push_back(prompt.caption);
        break;
      case Field::Text:
        candidates.push_back(prompt.text);
        for (const Control& c : prompt.controls) {
          candidates.push_back(c.text);
          for (const ListRow& row : c.rows)
            candidates.insert(candidates.end(), row.texts.begin(), row.texts.end());
        }
        break;
    }
    bool any = false;
    for (const std::string& candidate : candidates)
      if (m.comparison == Comparison::Equal ? EqualNoCase(candidate, m.value)
                                            : ContainsNoCase(candidate, m.value))
        any = true;
    if (!any) return false;
  }
  return true;
}

namespace {

Plan ChooseUser(const Prompt& prompt) {
  const std::string path = Machine::Current().Root() + "/user.script";
  std::ifstream in(path, std::ios::binary);
  if (in) {
    std::stringstream content;
    content << in.rdbuf();
    // The script is UTF-8, like the journal; the prompts' texts are Windows-1252.
    const Script script = ParseScript(codepage::FromUtf8(content.str()));
    for (const std::string& error : script.errors)
      Journal("user-script-error", "\"error\":" + JsonString(error));
    for (const Rule& rule : script.rules) {
      if (!Matches(rule, prompt)) continue;
      if (rule.once && !UseOnce(rule.line)) continue;
      return Plan{Who::Script, rule.actions, rule.line};
    }
  }
  const char* forced = std::getenv("KST_USER");
  const bool nobody = forced && std::string_view(forced) == "nobody";
  bool ended = false;
  {
    std::lock_guard guard(Memory().lock);
    ended = Memory().terminal_ended;
  }
  if (!nobody && !ended && isatty(STDIN_FILENO) && isatty(STDOUT_FILENO)) return Plan{Who::Terminal, {}, 0};
  return Plan{Who::Nobody, {}, 0};
}

}  // namespace

Plan PlanFor(const Prompt& prompt) {
  Plan plan = ChooseUser(prompt);
  plan.give_up = NobodyGivesUp(prompt, plan.who);
  return plan;
}

int CancelLikeButton(const Prompt& prompt) {
  for (int id : {IDCANCEL, IDABORT, IDNO})
    for (const Button& b : prompt.buttons)
      if (b.id == id) return id;
  for (const Button& b : prompt.buttons)
    if (b.id != IDRETRY && b.id != IDYES) return b.id;
  return prompt.default_button;
}

void JournalGaveUp(const Prompt& prompt, std::string_view answer) {
  Journal("user-gave-up", std::string("\"prompt\":\"") + (prompt.kind == PromptKind::Box ? "box" : "dialog") +
                              "\",\"caption\":" + JsonString(prompt.caption) + ",\"times\":" +
                              std::to_string(kNobodyGivesUpAt) + ",\"answer\":" + JsonString(answer));
}

bool TakesTyping(const Control& control) {
  return EqualNoCase(control.class_name, "EDIT") && control.enabled && !(control.style & ES_READONLY) &&
         !control.drops_keys;
}

bool Answerable(const Prompt& prompt) {
  if (prompt.kind == PromptKind::Box || prompt.close_box) return true;
  for (const Control& c : prompt.controls) {
    if (!c.visible || !c.enabled) continue;
    const bool button = EqualNoCase(c.class_name, "BUTTON") && (c.style & 0xF) != BS_GROUPBOX;
    if (button || c.list || TakesTyping(c)) return true;
  }
  return false;
}

std::string TerminalEncoding() {
  std::string name;
  for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value && *value) {
      name = value;
      break;
    }
  }
  if (name.empty() || name == "C" || name == "POSIX") return "UTF-8";
  // The C library knows the codeset of an installed locale ("de_DE" is ISO-8859-1); of others the
  // name tells it ("de_DE.UTF-8@euro").
  std::string encoding;
  if (locale_t locale = newlocale(LC_CTYPE_MASK, name.c_str(), static_cast<locale_t>(0))) {
    encoding = nl_langinfo_l(CODESET, locale);
    freelocale(locale);
  } else if (const size_t dot = name.find('.'); dot != std::string::npos) {
    encoding = name.substr(dot + 1, name.find('@', dot) - dot - 1);
  }
  if (encoding.empty() || encoding == "ANSI_X3.4-1968") return "UTF-8";
  return IsUtf8(encoding) ? "UTF-8" : encoding;
}

std::string ToTerminal(std::string_view ansi) {
  const std::string encoding = TerminalEncoding();
  std::string utf8 = codepage::ToUtf8(ansi);
  if (IsUtf8(encoding)) return utf8;
  return Recode(utf8, "UTF-8", encoding).value_or(utf8);
}

std::string FromTerminal(std::string_view typed) {
  const std::string encoding = TerminalEncoding();
  if (IsUtf8(encoding)) return codepage::FromUtf8(typed);
  if (auto utf8 = Recode(typed, encoding, "UTF-8")) return codepage::FromUtf8(*utf8);
  return std::string(typed);
}

std::vector<std::string> ShownLines(std::string_view text, bool mnemonics) {
  std::string shown;
  for (size_t i = 0; i < text.size(); ++i) {
    if (mnemonics && text[i] == '&') {
      if (i + 1 < text.size() && text[i + 1] == '&') shown += text[++i];
      continue;
    }
    if (text[i] == '\t') {
      shown += ' ';
      continue;
    }
    shown += text[i];
  }
  std::vector<std::string> lines;
  for (host::TextLines reader(shown, host::CarriageReturn::Dropped); reader.Next();)
    lines.emplace_back(reader.text());
  // A shown text always has a line, and its last "\n" starts an empty one, as a window shows it.
  if (shown.empty() || shown.back() == '\n') lines.emplace_back();
  return lines;
}

std::optional<int> PressedId(const Prompt& prompt, const std::string& button) {
  for (const Button& b : prompt.buttons)
    if (EqualNoCase(b.name, button) || EqualNoCase(b.text, button)) return b.id;
  // A dialog's push button by the text it shows, with or without its mnemonic's "&".
  for (const Control& c : prompt.controls) {
    if (!EqualNoCase(c.class_name, "BUTTON") || (c.style & 0xF) > 1) continue;
    std::string shown;
    for (char ch : c.text)
      if (ch != '&') shown += ch;
    if (EqualNoCase(c.text, button) || EqualNoCase(shown, button)) return static_cast<int>(c.id);
  }
  for (const KnownButton& b : kButtons)
    if (EqualNoCase(b.name, button) || EqualNoCase(b.german, button)) return b.id;
  if (EqualNoCase(button, "default")) return prompt.default_button;
  char* end = nullptr;
  const long id = std::strtol(button.c_str(), &end, 0);
  if (!button.empty() && end && *end == '\0') return static_cast<int>(id);
  return std::nullopt;
}

size_t TerminalWidth() {
  if (const char* columns = std::getenv("COLUMNS"); columns && *columns) {
    char* end = nullptr;
    const long value = std::strtol(columns, &end, 10);
    if (end && *end == '\0' && value > 0) return static_cast<size_t>(value);
  }
  winsize size = {};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

std::vector<std::string> Wrapped(std::string_view line, size_t width) {
  std::vector<std::string> lines;
  width = std::max<size_t>(width, 1);
  while (line.size() > width) {
    // The last blank that leaves a line no wider than width; blanks at the break go.
    size_t cut = line.find_last_of(' ', width);
    size_t rest = cut;
    if (cut == std::string_view::npos || line.find_first_not_of(' ') >= cut) {
      cut = rest = width;
    } else {
      while (cut > 0 && line[cut - 1] == ' ') --cut;
    }
    while (rest < line.size() && line[rest] == ' ') ++rest;
    lines.emplace_back(line.substr(0, cut));
    line.remove_prefix(rest);
  }
  if (!line.empty() || lines.empty()) lines.emplace_back(line);
  return lines;
}

namespace {

// A text of more lines than this is cut to its first kShownOfLongText lines at the terminal.
constexpr size_t kLongText = 15;
constexpr size_t kShownOfLongText = 10;

bool IsPushButton(const Control& c) {
  const unsigned long kind = c.style & 0xF;
  return EqualNoCase(c.class_name, "BUTTON") && kind != BS_CHECKBOX && kind != BS_AUTOCHECKBOX &&
         kind != BS_3STATE && kind != BS_AUTO3STATE && kind != BS_RADIOBUTTON && kind != BS_AUTORADIOBUTTON &&
         kind != BS_GROUPBOX;
}

// The prompt as the terminal draws it, width columns wide: the question (texts, fields, lists,
// check boxes) first, then the buttons, numbered. whole: long texts are not cut. numbered gets the
// ids of the numbered buttons.
std::string Drawing(const Prompt& prompt, size_t width, bool whole, std::vector<int>& numbered) {
  std::ostringstream out;
  const size_t frame = std::clamp<size_t>(width, 21, 101) - 1;
  // Each line of a text in the frame, wrapped; later lines stand under the first one's text.
  auto framed = [&](const std::string& lead, std::string_view text, bool mnemonics,
                    const std::string& tail = std::string()) {
    const size_t room = frame - 2 - std::min(lead.size(), frame - 12);
    std::vector<std::string> lines;
    for (const std::string& line : ShownLines(text, mnemonics))
      for (std::string& part : Wrapped(line, room)) lines.push_back(std::move(part));
    const std::string indent(lead.size(), ' ');
    const size_t shown = !whole && lines.size() > kLongText ? kShownOfLongText : lines.size();
    for (size_t i = 0; i < shown; ++i)
      out << "| " << (i ? indent : lead) << lines[i] << (i + 1 < shown ? "\n" : "");
    if (shown < lines.size())
      out << "\n| " << indent << "... " << lines.size() - shown << " more lines (show: the whole prompt)";
    if (!tail.empty() && (shown < lines.size() || lines[shown - 1].size() + tail.size() > room))
      out << "\n| " << indent << tail.substr(tail.find_first_not_of(' '));
    else
      out << tail;
    out << "\n";
  };
  std::string caption;
  for (const std::string& line : ShownLines(prompt.caption, false))
    caption += (caption.empty() ? "" : " ") + line;
  if (caption.size() > frame - 8) caption = caption.substr(0, frame - 11) + "...";
  out << "\n+-- " << caption << " " << std::string(frame - 5 - caption.size(), '-') << "\n";
  if (!prompt.text.empty()) framed("", prompt.text, false);
  for (const Control& c : prompt.controls) {
    if (!c.visible || IsPushButton(c)) continue;
    const std::string cls = Lower(c.class_name);
    const unsigned long kind = c.style & 0xF;
    const std::string disabled = c.enabled ? "" : " (disabled)";
    if (cls == "button" &&
        (kind == BS_CHECKBOX || kind == BS_AUTOCHECKBOX || kind == BS_3STATE || kind == BS_AUTO3STATE)) {
      framed(std::string("[") + (c.check ? 'x' : ' ') + "] ", c.text, true,
             disabled + "   (check/uncheck " + std::to_string(c.id) + ")");
    } else if (cls == "button" && (kind == BS_RADIOBUTTON || kind == BS_AUTORADIOBUTTON)) {
      framed(std::string("(") + (c.check ? '*' : ' ') + ") ", c.text, true,
             disabled + "   (check " + std::to_string(c.id) + ")");
    } else if (cls == "button") {
      if (!c.text.empty()) framed("-- ", c.text, true);
    } else if (cls == "edit") {
      framed("[", c.text, false,
             "]" + (TakesTyping(c) ? "   (type " + std::to_string(c.id) + " TEXT)"
                                   : std::string(" (read-only)")));
    } else if (cls == "msctls_progress32") {
      out << "| progress " << c.position << "\n";
    } else if (c.list) {
      out << "| list " << c.id << ":";
      for (const std::string& heading : c.columns) out << " | " << heading;
      out << "\n";
      for (size_t r = 0; r < c.rows.size(); ++r) {
        const ListRow& row = c.rows[r];
        std::string line;
        for (const std::string& text : row.texts)
          if (!text.empty()) line += " " + text;
        framed(std::string(" ") + (row.selected ? '>' : ' ') + std::to_string(r + 1) + " " +
                   (row.check >= 0 ? std::string("[") + (row.check ? 'x' : ' ') + "]" : std::string()),
               line, false);
      }
      out << "|  (click " << c.id << " N, check/uncheck " << c.id << " N)\n";
    } else if (!c.picture.empty()) {
      out << "| [" << c.picture << "]\n";
    } else if (!c.text.empty()) {
      framed("", c.text, cls == "static" && !(c.style & SS_NOPREFIX));
    }
  }
  for (const Control& c : prompt.controls) {
    if (!c.visible || !IsPushButton(c)) continue;
    numbered.push_back(static_cast<int>(c.id));
    framed("<" + std::to_string(numbered.size()) + "> ", c.text, true,
           (c.enabled ? "" : " (disabled)") +
               std::string(c.id == prompt.default_button && c.enabled ? " (default)" : ""));
  }
  for (const Button& b : prompt.buttons) {
    numbered.push_back(b.id);
    framed("<" + std::to_string(numbered.size()) + "> ", b.text, false,
           b.id == prompt.default_button ? " (default)" : "");
  }
  if (prompt.kind == PromptKind::Dialog)
    out << "| (escape: the Esc key" << (prompt.close_box ? "; close: the close box" : "") << ")\n";
  out << "+" << std::string(frame - 1, '-') << "\n> ";
  return out.str();
}

// What the terminal drew last: the fingerprint of the prompt, empty before the first drawing.
// Held under TerminalLock.
std::string& LastDrawn() {
  static std::string drawn;
  return drawn;
}

}  // namespace

std::optional<Action> AskTerminal(const Prompt& prompt, bool again) {
  std::vector<int> numbered;
  const size_t width = TerminalWidth();
  const std::string drawing = Drawing(prompt, width, false, numbered);
  const std::string fingerprint = Fingerprint(prompt);
  // NOTE: one prompt at a time: two threads' prompts reading the terminal at once would each get
  // parts of the other's lines.
  std::lock_guard terminal(TerminalLock());
  std::cout << ToTerminal(again && LastDrawn() == fingerprint ? std::string("> ") : drawing) << std::flush;
  LastDrawn() = fingerprint;
  for (std::string typed; std::getline(std::cin, typed);) {
    const std::string line = FromTerminal(typed);
    const size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos) {
      std::cout << ToTerminal(drawing) << std::flush;
      continue;
    }
    if (EqualNoCase(line.substr(first, line.find_last_not_of(" \t") + 1 - first), "show")) {
      std::vector<int> ignored;
      std::cout << ToTerminal(Drawing(prompt, width, true, ignored)) << std::flush;
      continue;
    }
    char* end = nullptr;
    const long index = std::strtol(line.c_str(), &end, 10);
    if (end && *end == '\0' && index >= 1 && static_cast<size_t>(index) <= numbered.size())
      return Action{
          ActionKind::Press, std::to_string(numbered[static_cast<size_t>(index) - 1]), 0, "", 0, ""};
    std::string error;
    if (auto action = ParseAction(line, error)) return action;
    std::cout << ToTerminal(error) << "\n> " << std::flush;
  }
  std::lock_guard guard(Memory().lock);
  Memory().terminal_ended = true;
  return std::nullopt;
}

void JournalRefused(const Prompt& prompt, Who who, std::string_view reason) {
  Journal("user-refused", "\"caption\":" + JsonString(prompt.caption) + ",\"reason\":" + JsonString(reason));
  if (who != Who::Terminal) return;
  std::lock_guard terminal(TerminalLock());
  std::cout << ToTerminal("refused: " + std::string(reason)) << "\n" << std::flush;
}

std::string PressedAnswer(long id, std::string_view text) {
  std::string shown;
  for (const std::string& line : ShownLines(text, true))
    if (line.find_first_not_of(' ') != std::string::npos)
      shown += (shown.empty() ? "" : " ") + line.substr(line.find_first_not_of(' '));
  return std::to_string(id) + (shown.empty() ? "" : " (" + shown + ")");
}

void JournalPrompt(const Prompt& prompt) {
  char language[8];
  std::snprintf(language, sizeof language, "0x%04x", prompt.language);
  if (prompt.kind == PromptKind::Box) {
    Journal("box", "\"caption\":" + JsonString(prompt.caption) + ",\"text\":" + JsonString(prompt.text) +
                       ",\"icon\":" + JsonString(prompt.icon) + ",\"buttons\":" + ButtonsJson(prompt) +
                       ",\"default\":" + std::to_string(prompt.default_button) + ",\"language\":\"" +
                       language + "\"");
  } else {
    Journal("dialog", "\"id\":" + JsonString(prompt.id) + ",\"caption\":" + JsonString(prompt.caption) +
                          ",\"language\":\"" + language + "\",\"controls\":" + ControlsJson(prompt));
  }
}

void JournalAnswer(const Prompt& prompt, Who who, std::string_view answer, bool unanswered, int rule_line,
                   std::optional<long> result) {
  // A person running a program by hand sees on standard error that a prompt was left to its
  // default; the journal keeps the full record.
  if (unanswered) {
    const std::string line = std::string(program_invocation_short_name) + ": nobody answered the " +
                             (prompt.kind == PromptKind::Box ? "box" : "dialog") + " \"" +
                             ToTerminal(prompt.caption) + "\": " + std::string(answer) + "\n";
    std::fputs(line.c_str(), stderr);
  }
  Journal("answer", std::string("\"prompt\":\"") + (prompt.kind == PromptKind::Box ? "box" : "dialog") +
                        "\",\"caption\":" + JsonString(prompt.caption) + ",\"by\":\"" + NameOf(who) +
                        "\",\"answer\":" + JsonString(answer) +
                        ",\"unanswered\":" + (unanswered ? "true" : "false") +
                        (rule_line ? ",\"rule\":" + std::to_string(rule_line) : std::string()) +
                        (result ? ",\"result\":" + std::to_string(*result) : std::string()));
}

// Button texts of a language (German for German, English for the rest).
std::string ButtonText(int id, LANGID language) {
  for (const KnownButton& b : kButtons)
    if (b.id == id) return (language & 0x3ff) == 0x07 ? b.german : b.english;
  return std::to_string(id);
}

std::string ButtonName(int id) {
  for (const KnownButton& b : kButtons)
    if (b.id == id) return b.name;
  return std::to_string(id);
}

}  // namespace kst::person
