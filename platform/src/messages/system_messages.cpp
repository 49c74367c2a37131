// The system's error texts, as FormatMessageA gives them with FORMAT_MESSAGE_FROM_SYSTEM: English
// for every code the layer reports, German and French for the common ones (the texts as the
// localised systems show them).
#include <cstring>

#include "kstwin/kernel.h"
#include "kstwin/messages.h"
#include "messages/messages_internal.h"

namespace kst::messages {

namespace {

struct SystemText {
  DWORD code;
  WORD primary_language;
  const char* text;
};

// Texts are stored as the system's message table stores them, each line ended by CR LF.
const SystemText kTexts[] = {
    {0, LANG_ENGLISH, "The operation completed successfully.\r\n"},
    {1, LANG_ENGLISH, "Incorrect function.\r\n"},
    {2, LANG_ENGLISH, "The system cannot find the file specified.\r\n"},
    {3, LANG_ENGLISH, "The system cannot find the path specified.\r\n"},
    {4, LANG_ENGLISH, "The system cannot open the file.\r\n"},
    {5, LANG_ENGLISH, "Access is denied.\r\n"},
    {6, LANG_ENGLISH, "The handle is invalid.\r\n"},
    {8, LANG_ENGLISH, "Not enough storage is available to process this command.\r\n"},
    {32, LANG_ENGLISH, "The process cannot access the file because it is being used by another process.\r\n"},
    {87, LANG_ENGLISH, "The parameter is incorrect.\r\n"},
    {122, LANG_ENGLISH, "The data area passed to a system call is too small.\r\n"},
    {126, LANG_ENGLISH, "The specified module could not be found.\r\n"},
    {183, LANG_ENGLISH, "Cannot create a file when that file already exists.\r\n"},
    {193, LANG_ENGLISH, "%1 is not a valid Win32 application.\r\n"},
    {206, LANG_ENGLISH, "The filename or extension is too long.\r\n"},
    {317, LANG_ENGLISH,
     "The system cannot find message text for message number 0x%1 in the message file for %2.\r\n"},
    {1801, LANG_ENGLISH, "The printer name is invalid.\r\n"},
    {1812, LANG_ENGLISH, "The specified image file did not contain a resource section.\r\n"},
    {1813, LANG_ENGLISH, "The specified resource type cannot be found in the image file.\r\n"},
    {1814, LANG_ENGLISH, "The specified resource name cannot be found in the image file.\r\n"},
    {1815, LANG_ENGLISH, "The specified resource language ID cannot be found in the image file.\r\n"},

    {0, LANG_GERMAN, "Der Vorgang wurde erfolgreich beendet.\r\n"},
    {2, LANG_GERMAN, "Das System kann die angegebene Datei nicht finden.\r\n"},
    {3, LANG_GERMAN, "Das System kann den angegebenen Pfad nicht finden.\r\n"},
    {5, LANG_GERMAN, "Zugriff verweigert\r\n"},
    {8, LANG_GERMAN,
     "Nicht gen\xfcgend Speicher verf\xfc"
     "gbar, um diesen Befehl zu verarbeiten.\r\n"},
    {87, LANG_GERMAN, "Falscher Parameter.\r\n"},
    {193, LANG_GERMAN, "%1 ist keine zul\xe4ssige Win32-Anwendung.\r\n"},
    {206, LANG_GERMAN, "Der Dateiname oder die Erweiterung ist zu lang.\r\n"},

    {0, LANG_FRENCH, "L'op\xe9ration a r\xe9ussi.\r\n"},
    {2, LANG_FRENCH, "Le fichier sp\xe9\x63ifi\xe9 est introuvable.\r\n"},
    {3, LANG_FRENCH, "Le chemin d'acc\xe8s sp\xe9\x63ifi\xe9 est introuvable.\r\n"},
    {5, LANG_FRENCH, "Acc\xe8s refus\xe9.\r\n"},
    {87, LANG_FRENCH, "Param\xe8tre incorrect.\r\n"},
    {193, LANG_FRENCH, "%1 n'est pas une application Win32 valide.\r\n"},
    {206, LANG_FRENCH, "Le nom du fichier ou son extension est trop long.\r\n"},
};

std::optional<std::string> Find(DWORD code, WORD primary) {
  for (const SystemText& entry : kTexts)
    if (entry.code == code && entry.primary_language == primary) return std::string(entry.text);
  return std::nullopt;
}

}  // namespace

std::optional<std::string> SystemMessage(DWORD code, LANGID language) {
  const LANGID user = GetUserDefaultLangID();
  if (language == 0) {
    if (auto text = Find(code, PRIMARYLANGID(user))) return text;
    return Find(code, LANG_ENGLISH);
  }
  if (auto text = Find(code, PRIMARYLANGID(language))) return text;
  // NOTE: a localised system has every text in its own language; the layer carries the common
  // ones only, so the machine's own language falls back to English.
  if (language == user || language == GetSystemDefaultLangID()) return Find(code, LANG_ENGLISH);
  return std::nullopt;
}

}  // namespace kst::messages
