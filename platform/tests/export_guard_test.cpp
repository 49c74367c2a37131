// No C++ exception leaves the layer: every function the layer's library exports runs its body
// through one of the exception guards (host/exception_guard.h), or is named below as one that
// throws nothing, with why. The exports are the library's own dynamic symbols (its C names), so a
// new export cannot slip past the check; each is found in the layer's sources, and its body, with
// comments and literals blanked, must end in one guard call, with nothing before it that may throw
// (declarations and argument checks that set the error and return).
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "library/library_internal.h"

namespace {

// Exports whose bodies run no guard because nothing in them can throw.
struct Unguarded {
  const char* name;
  const char* why;
};

constexpr const char* kConstant = "answers a constant or works on its arguments only";
constexpr const char* kCLibrary = "calls the C library and the host's system calls only";
constexpr const char* kThreadVariable = "reads or sets a variable of the calling thread";
constexpr const char* kGuardedCalls = "calls exports that run through a guard, and nothing that throws";
constexpr const char* kHeap =
    "the heap catches its own allocation failures: NULL and no error code, as Windows answers";

const Unguarded kUnguarded[] = {
    {"GetStockObject", kConstant},
    {"GetCurrentProcess", kConstant},
    {"GetCurrentThread", kConstant},
    {"GetACP", kConstant},
    {"IsValidLocale", kConstant},
    {"SetThreadLocale", kThreadVariable},
    {"LockResource", kConstant},
    {"FreeResource", kConstant},
    {"TranslateMessage", kConstant},
    {"EndPaint", kConstant},
    {"ReleaseDC", kConstant},
    {"AdjustWindowRectEx", kConstant},
    {"InitCommonControls", kConstant},
    {"InitCommonControlsEx", kConstant},
    {"QueryPerformanceFrequency", kConstant},
    {"htons", kConstant},
    {"ntohs", kConstant},
    {"htonl", kConstant},
    {"ntohl", kConstant},
    {"GetLastError", kThreadVariable},
    {"SetLastError", kThreadVariable},
    {"WSAGetLastError", kThreadVariable},
    {"WSASetLastError", kThreadVariable},
    {"inet_ntoa", kCLibrary},
    {"lstrlenA", kCLibrary},
    {"lstrlenW", kCLibrary},
    {"lstrcpyA", kCLibrary},
    {"lstrcpyW", kCLibrary},
    {"lstrcpynA", kCLibrary},
    {"lstrcatA", kCLibrary},
    {"lstrcmpA", kCLibrary},
    {"lstrcmpiA", kCLibrary},
    {"CharUpperA", kCLibrary},
    {"CharLowerA", kCLibrary},
    {"CharUpperBuffA", kCLibrary},
    {"CharLowerBuffA", kCLibrary},
    {"wvsprintfA", kCLibrary},
    {"wsprintfA", kCLibrary},
    {"wvsprintfW", kCLibrary},
    {"wsprintfW", kCLibrary},
    {"GetCurrentProcessId", kCLibrary},
    {"GetCurrentThreadId", kCLibrary},
    {"QueryPerformanceCounter", kCLibrary},
    {"GetTickCount", kCLibrary},
    {"Sleep", kCLibrary},
    {"ExitProcess", "ends the process"},
    {"KstCallGuarded", "runs the caller's body, which keeps its own exceptions (see its header)"},
    {"GetUserDefaultLangID", kGuardedCalls},
    {"GetSystemDefaultLCID", kGuardedCalls},
    {"GetUserDefaultLCID", kGuardedCalls},
    {"LoadLibraryA", kGuardedCalls},
    {"FindResourceA", kGuardedCalls},
    {"SetDlgItemTextA", kGuardedCalls},
    {"GetDlgItemTextA", kGuardedCalls},
    {"SetDlgItemInt", kGuardedCalls},
    {"GetDlgItemInt", kGuardedCalls},
    {"CheckDlgButton", kGuardedCalls},
    {"IsDlgButtonChecked", kGuardedCalls},
    {"SendDlgItemMessageA", kGuardedCalls},
    {"HeapCreate", kHeap},
    {"HeapAlloc", kHeap},
    {"HeapReAlloc", kHeap},
    {"HeapFree", kHeap},
    {"HeapSize", kHeap},
    {"HeapValidate", kHeap},
};

// --- Reading the sources ------------------------------------------------------------------------

// text with every comment, string and character literal blanked (line breaks kept), so that no
// name inside them counts.
std::string BlankCommentsAndLiterals(const std::string& text) {
  std::string out = text;
  size_t at = 0;
  const auto blank = [&](size_t from, size_t to) {
    for (size_t i = from; i < to && i < out.size(); ++i)
      if (out[i] != '\n') out[i] = ' ';
  };
  while (at < text.size()) {
    if (text.compare(at, 2, "//") == 0) {
      const size_t end = std::min(text.find('\n', at), text.size());
      blank(at, end);
      at = end;
    } else if (text.compare(at, 2, "/*") == 0) {
      const size_t end = std::min(text.find("*/", at + 2), text.size() - 2) + 2;
      blank(at, end);
      at = end;
    } else if (text[at] == 'R' && at + 1 < text.size() && text[at + 1] == '"' &&
               (at == 0 ||
                !(std::isalnum(static_cast<unsigned char>(text[at - 1])) || text[at - 1] == '_'))) {
      const size_t open = text.find('(', at);
      const std::string closing = ")" + text.substr(at + 2, open - at - 2) + "\"";
      const size_t end = std::min(text.find(closing, open), text.size() - closing.size()) + closing.size();
      blank(at + 2, end - 1);
      at = end;
    } else if (text[at] == '"' || text[at] == '\'') {
      const char quote = text[at];
      size_t end = at + 1;
      while (end < text.size() && text[end] != quote) end += text[end] == '\\' ? 2 : 1;
      blank(at + 1, end);
      at = end + 1;
    } else {
      ++at;
    }
  }
  return out;
}

// Index of the bracket that closes the one at open (text[open] is '(' or '{'); npos when none.
size_t Closing(const std::string& text, size_t open) {
  const char opening = text[open];
  const char closing = opening == '(' ? ')' : '}';
  int depth = 0;
  for (size_t at = open; at < text.size(); ++at) {
    if (text[at] == opening) ++depth;
    if (text[at] == closing && --depth == 0) return at;
  }
  return std::string::npos;
}

bool IsIdentifierCharacter(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

std::string Trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// Whether a statement (blanked) is one guard call and nothing else:
// "return [kst::][host::]GuardedCall(...);", the same with GuardedCode (or either in a
// static_cast), or "[kst::][host::]GuardedVoidCall(...);".
bool IsOneGuardCall(const std::string& blanked_statement) {
  std::string body = Trimmed(blanked_statement);
  bool returns = false;
  if (body.rfind("return", 0) == 0 && body.size() > 6 && !IsIdentifierCharacter(body[6])) {
    returns = true;
    body = Trimmed(body.substr(6));
    if (body.rfind("static_cast", 0) == 0) {
      const size_t open = body.find('(');
      if (open == std::string::npos) return false;
      const size_t close = Closing(body, open);
      if (close == std::string::npos || Trimmed(body.substr(close + 1)) != ";") return false;
      body = body.substr(open + 1, close - open - 1) + ";";
    }
  }
  for (const char* prefix : {"::", "kst::", "host::"}) {
    if (body.rfind(prefix, 0) == 0) body = body.substr(std::strlen(prefix));
  }
  std::string guard;
  for (const char* name : {"GuardedCall", "GuardedCode", "GuardedVoidCall"}) {
    if (body.rfind(name, 0) == 0 && body.size() > std::strlen(name) &&
        !IsIdentifierCharacter(body[std::strlen(name)]))
      guard = name;
  }
  if (guard.empty() || (guard == "GuardedVoidCall") == returns) return false;
  const size_t open = body.find_first_not_of(" \t\r\n", guard.size());
  if (open == std::string::npos || body[open] != '(') return false;
  const size_t close = Closing(body, open);
  return close != std::string::npos && Trimmed(body.substr(close + 1)) == ";";
}

// What may run before the guard: argument checks that set the error and return, declarations.
// Any other call there (a name followed by an opening bracket) may throw.
bool CallsOnlyWhatCannotThrow(const std::string& blanked) {
  static const std::set<std::string> kHarmless = {
      "if",         "return",       "sizeof", "static_cast", "reinterpret_cast",
      "const_cast", "SetLastError", "Fail",   "FailWith"};
  for (size_t at = 0; at < blanked.size(); ++at) {
    if (blanked[at] != '(') continue;
    size_t end = at;
    while (end > 0 && std::isspace(static_cast<unsigned char>(blanked[end - 1]))) --end;
    size_t begin = end;
    while (begin > 0 && IsIdentifierCharacter(blanked[begin - 1])) --begin;
    if (begin < end && !kHarmless.count(blanked.substr(begin, end - begin))) return false;
  }
  return true;
}

// Whether a body (blanked, without its braces) ends in one guard call, and what comes before it
// calls nothing that may throw.
bool IsGuardedBody(const std::string& blanked_body) {
  // The statements at the body's own level end at a ';' or '}' outside every bracket.
  std::vector<size_t> ends;
  int depth = 0;
  for (size_t at = 0; at < blanked_body.size(); ++at) {
    const char c = blanked_body[at];
    if (c == '(' || c == '{' || c == '[') ++depth;
    if (c == ')' || c == '}' || c == ']') --depth;
    if (depth == 0 && (c == ';' || c == '}')) ends.push_back(at);
  }
  if (ends.empty() || !Trimmed(blanked_body.substr(ends.back() + 1)).empty()) return false;
  const size_t last_start = ends.size() >= 2 ? ends[ends.size() - 2] + 1 : 0;
  return IsOneGuardCall(blanked_body.substr(last_start)) &&
         CallsOnlyWhatCannotThrow(blanked_body.substr(0, last_start));
}

struct Definition {
  std::string file;
  bool guarded = false;
};

// Every definition of an exported function (KSTWIN_API ... name(...) { body }) in source, by name.
void FindDefinitions(const std::string& source, const std::string& file,
                     std::multimap<std::string, Definition>& definitions) {
  const std::string text = BlankCommentsAndLiterals(source);
  for (size_t at = text.find("KSTWIN_API"); at != std::string::npos; at = text.find("KSTWIN_API", at + 1)) {
    if (at > 0 && IsIdentifierCharacter(text[at - 1])) continue;
    const size_t open = text.find('(', at);
    if (open == std::string::npos) break;
    size_t name_end = open;
    while (name_end > at && std::isspace(static_cast<unsigned char>(text[name_end - 1]))) --name_end;
    size_t name_start = name_end;
    while (name_start > at && IsIdentifierCharacter(text[name_start - 1])) --name_start;
    const size_t close = Closing(text, open);
    if (close == std::string::npos) break;
    const size_t next = text.find_first_not_of(" \t\r\n", close + 1);
    if (next == std::string::npos || text[next] != '{') continue;  // a declaration
    const size_t body_end = Closing(text, next);
    if (body_end == std::string::npos) break;
    definitions.emplace(text.substr(name_start, name_end - name_start),
                        Definition{file, IsGuardedBody(text.substr(next + 1, body_end - next - 1))});
  }
}

// --- Reading the library ------------------------------------------------------------------------

// The C names of the functions the library defines and exports (global or weak, defined), as the
// sources name them.
std::set<std::string> ExportedFunctions(const std::string& library, std::string& error) {
  std::vector<unsigned char> symbols;
  std::vector<unsigned char> names;
  DWORD code = 0;
  if (!kst::ReadElfSection(library, ".dynsym", symbols, &code) ||
      !kst::ReadElfSection(library, ".dynstr", names, &code) || symbols.empty() || names.empty()) {
    error = library + ": no dynamic symbols (error " + std::to_string(code) + ")";
    return {};
  }
  constexpr size_t kSymbolSize = 16;  // an ELF32 symbol: name, value, size, info, other, section
  std::set<std::string> exported;
  for (size_t at = kSymbolSize; at + kSymbolSize <= symbols.size(); at += kSymbolSize) {
    uint32_t name = 0;
    uint16_t section = 0;
    std::memcpy(&name, &symbols[at], 4);
    const unsigned char info = symbols[at + 12];
    std::memcpy(&section, &symbols[at + 14], 2);
    const int binding = info >> 4;
    const int type = info & 0xf;
    if (type != 2 || (binding != 1 && binding != 2) || section == 0 || name >= names.size()) continue;
    const std::string text(reinterpret_cast<const char*>(&names[name]));
    if (text.rfind("_Z", 0) == 0 || text.rfind("_", 0) == 0) continue;  // C++ names: the internal interface
    // The socket functions carry a prefix of their own in the library (KSTWIN_WINSOCK_SYMBOL).
    constexpr std::string_view kSocketPrefix = "kstwin_winsock_";
    exported.insert(text.rfind(kSocketPrefix, 0) == 0 ? text.substr(kSocketPrefix.size()) : text);
  }
  return exported;
}

TEST(ExportGuardTest, TheCheckerTellsAGuardedBodyFromOthers) {
  struct Case {
    int number;
    const char* body;
    bool guarded;
  };
  const Case cases[] = {
      {1, "return kst::host::GuardedCall(FALSE, [&] { return Work(); });", true},
      {2, "return GuardedCall(FALSE, [&]() -> BOOL {\n if (!a) return FALSE;\n return Work(a); });", true},
      {3, "kst::host::GuardedVoidCall([&] { Work(); });", true},
      {4, "return kst::host::GuardedCode(ERROR_GEN_FAILURE, [&]() -> LONG { return Work(); });", true},
      {5, "return Work();", false},
      {6, "// return kst::host::GuardedCall(FALSE, [&] { return Work(); });\n return Work();", false},
      {7, "Prepare();\n return kst::host::GuardedCall(FALSE, [&] { return Work(); });", false},
      {8, "return kst::host::GuardedCall(FALSE, [&] { return Work(); }) && More();", false},
      {9, "const char* s = \"GuardedCall(\"; return Work(s);", false},
      {10, "return kst::host::GuardedCall(FALSE, [&] { return Work(); });\n Later();", false},
      {11, "return MyGuardedCall(FALSE, [&] { return Work(); });", false},
      {12, "kst::host::GuardedCall(FALSE, [&] { return Work(); });", false},  // the answer is lost
      {13,
       "if (!a) {\n SetLastError(ERROR_INVALID_PARAMETER);\n return FALSE;\n }\n"
       "return kst::host::GuardedCall(FALSE, [&] { return Work(a); });",
       true},
      {14, "static char empty[1] = \"\";\n return GuardedCall(empty, [] { return Line(); });", true},
      {15, "const std::string name(a);\n return kst::host::GuardedCall(FALSE, [&] { return Work(name); });",
       false},
      {16, "return static_cast<DWORD>(kst::host::GuardedCode(1, [&] { return Work(); }));", true},
      {17, "if (Check(a)) return FALSE;\n return kst::host::GuardedCall(FALSE, [&] { return Work(); });",
       false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsGuardedBody(BlankCommentsAndLiterals(c.body)), c.guarded) << "case " << c.number;
  }
}

TEST(ExportGuardTest, EveryExportRunsThroughAGuardOrThrowsNothing) {
  std::string error;
  const std::set<std::string> exported = ExportedFunctions(KST_LAYER_LIBRARY, error);
  ASSERT_TRUE(error.empty()) << error;
  ASSERT_GT(exported.size(), 200u) << "the layer exports its whole interface";

  std::multimap<std::string, Definition> definitions;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(KST_LAYER_SOURCES)) {
    if (entry.path().extension() != ".cpp") continue;
    std::ifstream file(entry.path());
    std::stringstream source;
    source << file.rdbuf();
    FindDefinitions(source.str(), entry.path().lexically_relative(KST_LAYER_SOURCES).string(), definitions);
  }
  std::map<std::string, const char*> unguarded;
  for (const Unguarded& u : kUnguarded) unguarded[u.name] = u.why;

  for (const std::string& name : exported) {
    const auto [first, last] = definitions.equal_range(name);
    const auto count = std::distance(first, last);
    if (count != 1) {
      ADD_FAILURE() << name << ": " << count << " definitions found (KSTWIN_API ... " << name
                    << "(...) { ... }); the check reads each export's one definition";
      continue;
    }
    const Definition& definition = first->second;
    const bool listed = unguarded.count(name) != 0;
    if (definition.guarded && listed)
      ADD_FAILURE() << name << " (" << definition.file << ") runs through a guard: take it off the list";
    if (!definition.guarded && !listed)
      ADD_FAILURE() << name << " (" << definition.file
                    << ") does not run its body through a guard: make the body one "
                       "kst::host::GuardedCall (GuardedVoidCall, GuardedCode), or list it here with why "
                       "nothing in it can throw";
  }
  for (const Unguarded& u : kUnguarded) {
    EXPECT_TRUE(exported.count(u.name)) << u.name << " is listed but not exported";
  }
}

}  // namespace
