// The machine's languages and code page.
#include "kstwin/errors.h"
#include "kstwin/kernel.h"
#include "machine/codepage.h"
#include "machine/machine.h"

namespace {

thread_local LCID t_thread_locale = 0;  // 0: the user's

}  // namespace

extern "C" {

// The machine's system language (Language= of machine.ini).
KSTWIN_API LANGID WINAPI GetSystemDefaultLangID(void) {
  return kst::Machine::Current().Config().language;
}

// The machine has one user, who speaks the system's language.
KSTWIN_API LANGID WINAPI GetUserDefaultLangID(void) {
  return GetSystemDefaultLangID();
}

// A locale is the language with the default sort order.
KSTWIN_API LCID WINAPI GetSystemDefaultLCID(void) {
  return MAKELCID(GetSystemDefaultLangID(), SORT_DEFAULT);
}

KSTWIN_API LCID WINAPI GetUserDefaultLCID(void) {
  return MAKELCID(GetUserDefaultLangID(), SORT_DEFAULT);
}

KSTWIN_API LCID WINAPI GetThreadLocale(void) {
  return t_thread_locale ? t_thread_locale : GetUserDefaultLCID();
}

KSTWIN_API BOOL WINAPI SetThreadLocale(LCID locale) {
  if (PRIMARYLANGID(LANGIDFROMLCID(locale)) == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  t_thread_locale = locale;
  return TRUE;
}

// NOTE: 1252 whatever the language: the layer's text functions (case, sorting, name comparison,
// the wide forms of wsprintf) know Windows-1252 only (machine/codepage.h), and the system's
// languages (German, English, French) use it.
KSTWIN_API UINT WINAPI GetACP(void) {
  return kst::codepage::kAnsiCodePage;
}

}  // extern "C"
