// The library's binary interface: its dynamic symbol table holds exactly the symbols of the
// exports*.txt lists of this folder (plain names for the C functions, type-encoded names for the
// rest), and a module that binds the way the halftoning library does needs exactly its ten imports.
#include <cxxabi.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// --- Reading the dynamic symbols of a 32-bit ELF file ------------------------------------------

struct DynamicSymbols {
  std::set<std::string> defined;    // global or weak, default or protected visibility, defined
  std::set<std::string> undefined;  // global or weak references to other modules
  std::string error;                // empty when the file was read
};

template <class Value>
Value Read(const std::vector<unsigned char>& bytes, std::size_t at) {
  Value value{};
  if (at + sizeof value <= bytes.size()) std::memcpy(&value, bytes.data() + at, sizeof value);
  return value;
}

DynamicSymbols ReadDynamicSymbols(const std::string& path) {
  DynamicSymbols result;
  std::ifstream file(path, std::ios::binary);
  std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (bytes.size() < 52 ||
      std::memcmp(bytes.data(),
                  "\x7F"
                  "ELF",
                  4) != 0 ||
      bytes[4] != 1) {
    result.error = path + ": not a 32-bit ELF file";
    return result;
  }
  const std::uint32_t section_table = Read<std::uint32_t>(bytes, 32);
  const std::uint16_t section_entry_size = Read<std::uint16_t>(bytes, 46);
  const std::uint16_t section_count = Read<std::uint16_t>(bytes, 48);
  constexpr std::uint32_t kDynamicSymbolSection = 11;  // SHT_DYNSYM
  for (std::uint16_t section = 0; section < section_count; ++section) {
    const std::size_t header = section_table + std::size_t{section} * section_entry_size;
    if (Read<std::uint32_t>(bytes, header + 4) != kDynamicSymbolSection) continue;
    const std::uint32_t symbols = Read<std::uint32_t>(bytes, header + 16);
    const std::uint32_t symbols_size = Read<std::uint32_t>(bytes, header + 20);
    const std::uint32_t strings_section = Read<std::uint32_t>(bytes, header + 24);
    const std::size_t strings_header = section_table + std::size_t{strings_section} * section_entry_size;
    const std::uint32_t strings = Read<std::uint32_t>(bytes, strings_header + 16);
    const std::uint32_t strings_size = Read<std::uint32_t>(bytes, strings_header + 20);
    for (std::uint32_t entry = 16; entry + 16 <= symbols_size; entry += 16) {  // entry 0 is the null symbol
      const std::uint32_t name = Read<std::uint32_t>(bytes, symbols + entry);
      const unsigned char info = Read<unsigned char>(bytes, symbols + entry + 12);
      const unsigned char other = Read<unsigned char>(bytes, symbols + entry + 13);
      const std::uint16_t section_index = Read<std::uint16_t>(bytes, symbols + entry + 14);
      const int binding = info >> 4;     // 1 global, 2 weak
      const int visibility = other & 3;  // 0 default, 3 protected
      if (name >= strings_size || (binding != 1 && binding != 2)) continue;
      std::string symbol(reinterpret_cast<const char*>(bytes.data() + strings + name));
      if (section_index == 0) {
        result.undefined.insert(symbol);
      } else if (visibility == 0 || visibility == 3) {
        result.defined.insert(symbol);
      }
    }
    return result;
  }
  result.error = path + ": no dynamic symbol table";
  return result;
}

// --- The expected lists ------------------------------------------------------------------------

struct ExpectedSymbol {
  std::string file;
  int line = 0;
  std::string comment;  // the text after '#', trimmed
};

std::string Trim(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

bool IsMangled(const std::string& symbol) {
  return symbol.rfind("_Z", 0) == 0;
}

std::string Demangled(const std::string& symbol) {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> text(abi::__cxa_demangle(symbol.c_str(), nullptr, nullptr, &status),
                                              std::free);
  return status == 0 && text ? std::string(text.get()) : std::string();
}

std::string Describe(const std::string& symbol) {
  return IsMangled(symbol) ? symbol + " (mangled: " + Demangled(symbol) + ")" : symbol + " (plain)";
}

// Every exports*.txt of the folder: one symbol a line, "#" starting a comment.
std::map<std::string, ExpectedSymbol> ReadExpectedExports(std::vector<std::string>& problems) {
  std::map<std::string, ExpectedSymbol> expected;
  std::vector<std::filesystem::path> lists;
  for (const auto& entry : std::filesystem::directory_iterator(KST_EXPORT_LISTS_DIR)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("exports", 0) == 0 && entry.path().extension() == ".txt") lists.push_back(entry.path());
  }
  if (lists.empty()) problems.push_back("no exports*.txt in " KST_EXPORT_LISTS_DIR);
  for (const auto& list : lists) {
    std::ifstream file(list);
    std::string text;
    int line = 0;
    while (std::getline(file, text)) {
      ++line;
      const auto hash = text.find('#');
      const std::string symbol = Trim(text.substr(0, hash));
      if (symbol.empty()) continue;
      const std::string comment = hash == std::string::npos ? "" : Trim(text.substr(hash + 1));
      ExpectedSymbol where{list.filename().string(), line, comment};
      auto [previous, added] = expected.emplace(symbol, where);
      if (!added) {
        problems.push_back(symbol + " is listed twice: " + previous->second.file + ":" +
                           std::to_string(previous->second.line) + " and " + where.file + ":" +
                           std::to_string(line));
      }
    }
  }
  return expected;
}

// Symbols the linker itself defines in every shared object, and the markers AddressSanitizer adds
// beside exported variables; they are not the library's interface.
bool IsLinkerSymbol(const std::string& symbol) {
  static const std::set<std::string> linker = {"_init", "_fini", "_edata", "_end", "__bss_start"};
  return linker.count(symbol) != 0 || symbol.rfind("__odr_asan.", 0) == 0;
}

TEST(LibraryExports, DynamicSymbolTableHoldsExactlyTheListedSymbols) {
  std::vector<std::string> problems;
  const auto expected = ReadExpectedExports(problems);
  const DynamicSymbols library = ReadDynamicSymbols(KST_LIBRARY_FILE);
  ASSERT_EQ(library.error, "");

  for (const auto& [symbol, where] : expected) {
    if (library.defined.count(symbol) == 0) {
      problems.push_back("missing: " + Describe(symbol) + ", listed in " + where.file + ":" +
                         std::to_string(where.line));
    }
  }
  for (const std::string& symbol : library.defined) {
    if (IsLinkerSymbol(symbol) || expected.count(symbol) != 0) continue;
    problems.push_back("not listed: " + Describe(symbol));
  }
  std::string report;
  for (const std::string& problem : problems) report += "\n  " + problem;
  EXPECT_TRUE(problems.empty()) << problems.size() << " differences between " KST_LIBRARY_FILE
                                << " and the lists:" << report;
}

// A type-encoded name followed by a comment must carry its demangled declaration there, so the
// lists say in plain words which argument types each binding has.
TEST(LibraryExports, ListedTypeEncodedNamesMatchTheirDeclarations) {
  std::vector<std::string> problems;
  const auto expected = ReadExpectedExports(problems);
  for (const auto& [symbol, where] : expected) {
    if (!IsMangled(symbol)) continue;
    const std::string declaration = Demangled(symbol);
    const std::string place = where.file + ":" + std::to_string(where.line) + ": " + symbol;
    if (declaration.empty()) {
      problems.push_back(place + " does not demangle");
    } else if (!where.comment.empty() && where.comment != declaration) {
      problems.push_back(place + " is " + declaration + ", the comment says " + where.comment);
    }
  }
  std::string report;
  for (const std::string& problem : problems) report += "\n  " + problem;
  EXPECT_TRUE(problems.empty()) << report;
}

// The memory object's one kind stays internal: nothing of it is bound from outside.
TEST(LibraryExports, HeapMemoryObjectIsNotExported) {
  const DynamicSymbols library = ReadDynamicSymbols(KST_LIBRARY_FILE);
  ASSERT_EQ(library.error, "");
  for (const std::string& symbol : library.defined) {
    EXPECT_EQ(symbol.find("CSHeapMemObject"), std::string::npos) << Describe(symbol);
    EXPECT_EQ(symbol.find("cslive"), std::string::npos) << Describe(symbol);
  }
}

// The ten imports of the halftoning library, by the names it binds.
struct Import {
  int number;
  const char* symbol;
  const char* declaration;  // "" for a plain C name
};

const Import kHalftoningImports[] = {
    {1, "_Z13CSAllocMemorym12CSMemOSAlignPP11CSMemObjectPv",
     "CSAllocMemory(unsigned long, CSMemOSAlign, CSMemObject**, void*)"},
    {2, "_Z12CSLockMemoryP11CSMemObjectPPh", "CSLockMemory(CSMemObject*, unsigned char**)"},
    {3, "_Z14CSUnlockMemoryP11CSMemObject", "CSUnlockMemory(CSMemObject*)"},
    {4, "_Z15CSDisposeMemoryP11CSMemObject", "CSDisposeMemory(CSMemObject*)"},
    {5, "_Z13CSValidMemoryP11CSMemObject", "CSValidMemory(CSMemObject*)"},
    {6, "_Z12CSZeroMemoryPvm", "CSZeroMemory(void*, unsigned long)"},
    {7, "_Z12CSCopyMemoryPKvPvm", "CSCopyMemory(void const*, void*, unsigned long)"},
    {8, "_Z14CSGetOSVersionv", "CSGetOSVersion()"},
    {9, "CSSprintf", ""},
    {10, "CSChar2iChar", ""},
};

TEST(LibraryImports, HalftoningModuleNeedsExactlyItsTenImports) {
  const DynamicSymbols library = ReadDynamicSymbols(KST_LIBRARY_FILE);
  const DynamicSymbols probe = ReadDynamicSymbols(KST_IMPORT_PROBE_FILE);
  ASSERT_EQ(library.error, "");
  ASSERT_EQ(probe.error, "");

  std::set<std::string> expected;
  for (const Import& import : kHalftoningImports) {
    expected.insert(import.symbol);
    EXPECT_EQ(Demangled(import.symbol), import.declaration) << "import " << import.number;
    EXPECT_EQ(library.defined.count(import.symbol), 1u)
        << "import " << import.number << ": the library lacks " << Describe(import.symbol);
  }
  std::set<std::string> bound;  // the probe's references that the library answers
  for (const std::string& symbol : probe.undefined) {
    if (library.defined.count(symbol)) bound.insert(symbol);
  }
  for (const std::string& symbol : bound) {
    EXPECT_EQ(expected.count(symbol), 1u) << "bound beyond the ten: " << Describe(symbol);
  }
  for (const std::string& symbol : expected) {
    EXPECT_EQ(bound.count(symbol), 1u) << "not bound: " << Describe(symbol);
  }
}

}  // namespace
