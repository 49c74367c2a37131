// FormatMessageA: messages of the program's table by language and in Windows' order of languages,
// the system's error texts, escapes, inserts, line widths and the buffers it fills or allocates.
// Expected values: the public documentation of FormatMessage and of message tables.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "kstwin/kernel.h"
#include "kstwin/messages.h"
#include "test_machine.h"

namespace {

using kst::test::FreshMachine;

constexpr DWORD kFromModule = FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_IGNORE_INSERTS;
constexpr DWORD kSentinel = 0xdeadbeef;

kst::MachineConfig MachineIn(LANGID language) {
  kst::MachineConfig config;
  config.language = language;
  return config;
}

struct Result {
  DWORD length = 0;
  DWORD error = 0;
  std::string text;
};

Result Format(DWORD flags, LPCVOID source, DWORD id, DWORD language, va_list* arguments = nullptr) {
  char buffer[512];
  std::memset(buffer, 'x', sizeof buffer);
  SetLastError(kSentinel);
  Result result;
  result.length = FormatMessageA(flags, source, id, language, buffer, sizeof buffer, arguments);
  result.error = GetLastError();
  if (result.length) {
    result.text.assign(buffer, result.length);
    EXPECT_EQ(buffer[result.length], '\0');
  }
  return result;
}

TEST(MessagesTable, ChoosesTheLanguageAsWindowsDoes) {
  const struct {
    int number;
    LANGID machine;  // the system's and the user's language
    DWORD language;  // asked for
    DWORD id;
    const char* text;  // nullptr: fails
    DWORD error;
  } cases[] = {
      // An explicit language must be in the table (FormatMessage: ERROR_RESOURCE_LANG_NOT_FOUND).
      {1, 0x0409, 0x0407, 0xC0020001, "Titel", kSentinel},
      {2, 0x0407, 0x0809, 0xC0020001, "Title", kSentinel},
      {3, 0x0407, 0x040C, 0xC0020001, "Titre", kSentinel},
      {4, 0x0407, 0x0409, 0xC0020001, nullptr, ERROR_RESOURCE_LANG_NOT_FOUND},
      {5, 0x0407, 0x0807, 0xC0020001, nullptr, ERROR_RESOURCE_LANG_NOT_FOUND},  // Swiss German
      {6, 0x0407, 0x0407, 0xC0020099, nullptr, ERROR_MR_MID_NOT_FOUND},
      // Language 0: neutral, the thread's, the user's, the system's, US English, then any.
      {7, 0x0407, 0, 0xC0020001, "Titel", kSentinel},
      {8, 0x0809, 0, 0xC0020001, "Title", kSentinel},
      {9, 0x040C, 0, 0xC0020001, "Titre", kSentinel},
      {10, 0x0410, 0, 0xC0020001, "Titel", kSentinel},  // Italian: any, the table's first (German)
      {11, 0x0409, 0, 0xC0020001, "Titel", kSentinel},  // US English is not in the table either
      {12, 0x0809, 0, 0xC0020002, "Ready to remove. \r\n", kSentinel},  // stored line end kept
      // The French table lacks it, and "any" is the system's language again.
      {13, 0x040C, 0, 0xC0020002, nullptr, ERROR_MR_MID_NOT_FOUND},
      {14, 0x0407, 0, 0xC0020099, nullptr, ERROR_MR_MID_NOT_FOUND},
  };
  for (const auto& c : cases) {
    FreshMachine machine(MachineIn(c.machine));
    const Result result = Format(kFromModule, nullptr, c.id, c.language);
    if (c.text) {
      EXPECT_EQ(result.text, c.text) << "case " << c.number;
      EXPECT_EQ(result.length, std::strlen(c.text)) << "case " << c.number;
    } else {
      EXPECT_EQ(result.length, 0u) << "case " << c.number << ": " << result.text;
    }
    EXPECT_EQ(result.error, c.error) << "case " << c.number;
  }
}

TEST(MessagesSystem, ErrorTextsInTheUsersLanguageThenEnglish) {
  const struct {
    int number;
    LANGID machine;
    DWORD flags;
    DWORD id;
    DWORD language;
    const char* text;
    DWORD error;
  } cases[] = {
      {1, 0x0407, FORMAT_MESSAGE_FROM_SYSTEM, 2, 0, "Das System kann die angegebene Datei nicht finden.\r\n",
       kSentinel},
      {2, 0x040C, FORMAT_MESSAGE_FROM_SYSTEM, 2, 0, "Le fichier sp\xe9\x63ifi\xe9 est introuvable.\r\n",
       kSentinel},
      {3, 0x0410, FORMAT_MESSAGE_FROM_SYSTEM, 2, 0, "The system cannot find the file specified.\r\n",
       kSentinel},
      {4, 0x0407, FORMAT_MESSAGE_FROM_SYSTEM, 2, 0x0409, "The system cannot find the file specified.\r\n",
       kSentinel},
      {5, 0x0407, FORMAT_MESSAGE_FROM_SYSTEM, 122, 0,
       "The data area passed to a system call is too small.\r\n", kSentinel},
      {6, 0x0809, FORMAT_MESSAGE_FROM_SYSTEM, 122, 0x0407, nullptr, ERROR_RESOURCE_LANG_NOT_FOUND},
      // The user's default language (LANG_USER_DEFAULT), and the machine's own language where
      // the layer has no text in it.
      {12, 0x0407, FORMAT_MESSAGE_FROM_SYSTEM, 2, 0x0400,
       "Das System kann die angegebene Datei nicht finden.\r\n", kSentinel},
      {13, 0x0410, FORMAT_MESSAGE_FROM_SYSTEM, 2, 0x0400, "The system cannot find the file specified.\r\n",
       kSentinel},
      {14, 0x0407, FORMAT_MESSAGE_FROM_SYSTEM, 122, 0x0407,
       "The data area passed to a system call is too small.\r\n", kSentinel},
      {15, 0x0809, FORMAT_MESSAGE_FROM_HMODULE, 0xC0020001, 0x0400, "Title", kSentinel},
      {7, 0x0407, FORMAT_MESSAGE_FROM_SYSTEM, 99999, 0, nullptr, ERROR_MR_MID_NOT_FOUND},
      // The module first, then the system.
      {8, 0x0407, FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_FROM_SYSTEM, 0xC0020001, 0, "Titel",
       kSentinel},
      {9, 0x0809, FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_FROM_SYSTEM, 5, 0, "Access is denied.\r\n",
       kSentinel},
      // Inserts stay as written.
      {10, 0x0809, FORMAT_MESSAGE_FROM_SYSTEM, 193, 0, "%1 is not a valid Win32 application.\r\n", kSentinel},
      {11, 0x0407, 0, 2, 0, nullptr, ERROR_INVALID_PARAMETER},  // no source named
      // A name too long, in the three languages of the suite's boxes.
      {16, 0x0407, FORMAT_MESSAGE_FROM_SYSTEM, 206, 0, "Der Dateiname oder die Erweiterung ist zu lang.\r\n",
       kSentinel},
      {17, 0x040C, FORMAT_MESSAGE_FROM_SYSTEM, 206, 0,
       "Le nom du fichier ou son extension est trop long.\r\n", kSentinel},
      {18, 0x0409, FORMAT_MESSAGE_FROM_SYSTEM, 206, 0, "The filename or extension is too long.\r\n",
       kSentinel},
  };
  for (const auto& c : cases) {
    FreshMachine machine(MachineIn(c.machine));
    const Result result = Format(c.flags | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, c.id, c.language);
    EXPECT_EQ(result.text, c.text ? c.text : "") << "case " << c.number;
    EXPECT_EQ(result.error, c.error) << "case " << c.number;
  }
}

TEST(MessagesFormat, EscapesInsertsAndLineWidths) {
  FreshMachine machine;
  const DWORD_PTR arguments[] = {reinterpret_cast<DWORD_PTR>("a.ini"), 3};
  auto* array = reinterpret_cast<va_list*>(const_cast<DWORD_PTR*>(arguments));
  const struct {
    int number;
    DWORD flags;
    const char* source;  // FROM_STRING, or the table's message 0x10 / 0x11 when nullptr
    DWORD id;
    const char* text;
  } cases[] = {
      {1, FORMAT_MESSAGE_ARGUMENT_ARRAY, nullptr, 0x10, "Datei a.ini fehlt.\r\nNoch einmal: a.ini, 3 Mal."},
      {2, FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, 0x10, "Datei %1 fehlt.\r\nNoch einmal: %1!s!, %2!d! Mal."},
      {3, FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_IGNORE_INSERTS, "100%% %. %! %t%r%0 never", 0,
       "100% . ! \t\r"},
      {4, FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, 0x11,
       "Erste Zeile\r\nzweite Zeile, die etwas l\xe4nger ist."},
      // The mask drops the text's own line ends; %n stays.
      {5, FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_MAX_WIDTH_MASK, nullptr, 0x11,
       "Erste Zeile zweite Zeile, die etwas l\xe4nger ist."},
      {6, FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_MAX_WIDTH_MASK,
       "eins\r\nzwei%ndrei", 0, "eins zwei\r\ndrei"},
      // A width wraps at the last blank before it.
      {7, FORMAT_MESSAGE_IGNORE_INSERTS | 20, nullptr, 0x11,
       "Erste Zeile zweite\r\nZeile, die etwas\r\nl\xe4nger ist."},
  };
  for (const auto& c : cases) {
    const DWORD flags = c.flags | (c.source ? 0 : FORMAT_MESSAGE_FROM_HMODULE);
    const Result result = Format(flags, c.source, c.id, 0x0407, array);
    EXPECT_EQ(result.text, c.text) << "case " << c.number;
  }
  // An insert without arguments.
  const Result missing = Format(FORMAT_MESSAGE_FROM_HMODULE, nullptr, 0x10, 0x0407, nullptr);
  EXPECT_EQ(missing.length, 0u);
  EXPECT_EQ(missing.error, static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(MessagesFormat, FillsTheBufferOnlyWhenTheTextFitsOrAllocatesIt) {
  FreshMachine machine;
  char buffer[8];
  // "Title" and its terminator: 6 characters fit exactly; 5 are one short.
  std::memset(buffer, 'x', sizeof buffer);
  EXPECT_EQ(FormatMessageA(kFromModule, nullptr, 0xC0020001, 0x0809, buffer, 6, nullptr), 5u);
  EXPECT_STREQ(buffer, "Title");
  EXPECT_EQ(buffer[6], 'x');
  SetLastError(kSentinel);
  EXPECT_EQ(FormatMessageA(kFromModule, nullptr, 0xC0020001, 0x0809, buffer, 5, nullptr), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));

  LPSTR allocated = nullptr;
  ASSERT_EQ(FormatMessageA(kFromModule | FORMAT_MESSAGE_ALLOCATE_BUFFER, nullptr, 0xC0020002, 0x0407,
                           reinterpret_cast<LPSTR>(&allocated), 0, nullptr),
            23u);
  ASSERT_NE(allocated, nullptr);
  EXPECT_STREQ(allocated, "Bereit zum Entfernen.\r\n");
  EXPECT_EQ(LocalFree(allocated), nullptr);
}

}  // namespace
