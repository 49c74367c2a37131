// The machine's languages and code page.
#include "host/exception_guard.h"
#include "kstwin/errors.h"
#include "kstwin/kernel.h"
#include "machine/codepage.h"
#include "machine/machine.h"

namespace {

thread_local LCID t_thread_locale = 0;  // 0: the user's

// The languages whose ANSI code page is 1252, by country, as Windows 95/98 and NT 4 list them
// (learn.microsoft.com, "Language Identifier Constants and Strings" and [MS-LCID]): the languages
// this layer's one code page can serve.
constexpr LANGID kLatin1Languages[] = {
    0x0403,                                                  // Catalan
    0x0406,                                                  // Danish
    0x0407, 0x0807, 0x0C07, 0x1007, 0x1407,                  // German: Germany, Switzerland, ...
    0x0409, 0x0809, 0x0C09, 0x1009, 0x1409, 0x1809, 0x1C09,  // English: United States, Britain, ...
    0x2009, 0x2409, 0x2809, 0x2C09,                          //
    0x040A, 0x080A, 0x0C0A, 0x100A, 0x140A, 0x180A, 0x1C0A,  // Spanish: traditional sort, Mexico, ...
    0x200A, 0x240A, 0x280A, 0x2C0A, 0x300A, 0x340A, 0x380A,  //
    0x3C0A, 0x400A, 0x440A, 0x480A, 0x4C0A, 0x500A,          //
    0x040B,                                                  // Finnish
    0x040C, 0x080C, 0x0C0C, 0x100C, 0x140C,                  // French: France, Belgium, Canada, ...
    0x040F,                                                  // Icelandic
    0x0410, 0x0810,                                          // Italian: Italy, Switzerland
    0x0413, 0x0813,                                          // Dutch: Netherlands, Belgium
    0x0414, 0x0814,                                          // Norwegian: Bokmal, Nynorsk
    0x0416, 0x0816,                                          // Portuguese: Brazil, Portugal
    0x041D,                                                  // Swedish
    0x042D,                                                  // Basque
    0x0436,                                                  // Afrikaans
    0x0438,                                                  // Faeroese
};

}  // namespace

extern "C" {

KSTWIN_API LANGID WINAPI GetSystemDefaultLangID(void) {
  return kst::host::GuardedCall(LANGID{0}, [&] { return kst::Machine::Current().Config().language; });
}

KSTWIN_API LANGID WINAPI GetUserDefaultLangID(void) {
  return GetSystemDefaultLangID();
}

KSTWIN_API LCID WINAPI GetSystemDefaultLCID(void) {
  return MAKELCID(GetSystemDefaultLangID(), SORT_DEFAULT);
}

KSTWIN_API LCID WINAPI GetUserDefaultLCID(void) {
  return MAKELCID(GetUserDefaultLangID(), SORT_DEFAULT);
}

KSTWIN_API LCID WINAPI GetThreadLocale(void) {
  return kst::host::GuardedCall(
      LCID{0}, [&]() -> LCID { return t_thread_locale ? t_thread_locale : GetUserDefaultLCID(); });
}

KSTWIN_API BOOL WINAPI SetThreadLocale(LCID locale) {
  if (PRIMARYLANGID(LANGIDFROMLCID(locale)) == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  t_thread_locale = locale;
  return TRUE;
}

KSTWIN_API BOOL WINAPI IsValidLocale(LCID locale, DWORD flags) {
  if (flags != LCID_INSTALLED && flags != LCID_SUPPORTED) return FALSE;
  if ((locale >> 16) != SORT_DEFAULT) return FALSE;  // another sort order, or bits above it
  for (LANGID language : kLatin1Languages)
    if (language == LANGIDFROMLCID(locale)) return TRUE;
  return FALSE;
}

// NOTE: 1252 whatever the language: the layer's text functions (case, sorting, name comparison,
// the wide forms of wsprintf) know Windows-1252 only (machine/codepage.h), and the system's
// languages (German, English, French) use it.
KSTWIN_API UINT WINAPI GetACP(void) {
  return kst::codepage::kAnsiCodePage;
}

}  // extern "C"
