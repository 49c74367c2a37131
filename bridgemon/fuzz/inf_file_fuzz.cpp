// libFuzzer target for the bridge monitor's INF reader. The input is the bridge INF in the Windows
// folder's Inf\Other, read as the monitor reads it: CInfFile's load and look-ups, the lookup of the
// monitor's identity, and the same bytes as the WinInit.ini that the uninstaller adds its entry to.
// The section names come from what Save writes (one "[name]" line each, CR LF lines, an empty line
// after each section); every name and entry held must be found again under itself.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "bridge_identity.h"
#include "fuzz_machine.h"
#include "inf_file.h"
#include "text_helpers.h"
#include "wininit_rename.h"

namespace {

constexpr const char kInf[] = "C:\\WINDOWS\\INF\\OTHER\\TENMARKLPUSBH02.INF";
constexpr const char kSaved[] = "C:\\WINDOWS\\TEMP\\SAVED.INF";
constexpr const char kWinInit[] = "C:\\WINDOWS\\WININIT.INI";
constexpr const char kWinInitEntry[] = "C:\\WINDOWS\\SYSTEM\\LPMONH02.EXE";

void Check(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "inf_file_fuzz: %s\n", what);
  std::abort();
}

void PutFile(const char* path, std::string_view bytes) {
  HANDLE file = CreateFileA(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
  Check(file != INVALID_HANDLE_VALUE, "cannot write the input file");
  DWORD written = 0;
  Check(WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, NULL) &&
            written == bytes.size(),
        "short write");
  CloseHandle(file);
}

std::string GetFile(const char* path) {
  HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
  Check(file != INVALID_HANDLE_VALUE, "cannot read a saved file");
  std::string bytes(GetFileSize(file, NULL), '\0');
  DWORD read = 0;
  Check(bytes.empty() || (ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &read, NULL) &&
                          read == bytes.size()),
        "short read");
  CloseHandle(file);
  return bytes;
}

// Makes path's file size bytes long (the added bytes are zero), without writing them.
void Resize(const char* path, DWORD size) {
  HANDLE file = CreateFileA(path, GENERIC_WRITE, 0, NULL, OPEN_EXISTING, 0, NULL);
  Check(file != INVALID_HANDLE_VALUE, "cannot open the input file");
  Check(SetFilePointer(file, static_cast<LONG>(size), NULL, FILE_BEGIN) == size && SetEndOfFile(file),
        "cannot resize the input file");
  CloseHandle(file);
}

std::string S(const CString& text) {
  return static_cast<LPCTSTR>(text);
}

std::string Upper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

struct Entry {
  std::string key;
  std::string value;
};
struct Section {
  std::string name;
  std::vector<Entry> entries;
};

// What file holds, as Save writes it; checks the written form on the way.
std::vector<Section> Saved(CInfFile& file) {
  Check(file.Save(kSaved), "Save failed");
  const std::string text = GetFile(kSaved);
  std::vector<Section> sections;
  bool in_section = false;
  for (size_t at = 0; at < text.size();) {
    const size_t end = text.find("\r\n", at);
    Check(end != std::string::npos, "a saved line without its CR LF");
    const std::string line = text.substr(at, end - at);
    at = end + 2;
    if (!in_section) {
      Check(line.size() >= 3 && line.front() == '[' && line.back() == ']',
            "a saved section without its name");
      sections.push_back({line.substr(1, line.size() - 2), {}});
      in_section = true;
    } else if (line.empty()) {
      in_section = false;
    } else {
      const size_t equals = line.find('=');
      Check(equals != std::string::npos, "a saved entry without its '='");
      sections.back().entries.push_back({line.substr(0, equals), line.substr(equals + 1)});
    }
  }
  Check(!in_section, "the last saved section is not closed");
  return sections;
}

// Every section and entry held is found again under its own name, in any letter case.
void CheckLookups(CInfFile& file, const std::vector<Section>& sections) {
  const int count = file.GetSectionCount();
  Check(static_cast<size_t>(count) == sections.size(), "the saved sections are not those held");
  for (int s = 0; s < count; ++s) {
    const Section& section = sections[static_cast<size_t>(s)];
    Check(!section.name.empty(), "a section without a name");
    Check(file.FindSection(section.name.c_str()) == s, "a section is not found under its name");
    Check(file.FindSection(Upper(section.name).c_str()) == s, "a section is not found in upper case");
    Check(file.SelectSection(section.name.c_str()) == s, "selecting a section held added one");
    CString key;
    CString value;
    for (size_t e = 0; e < section.entries.size(); ++e) {
      const int index = static_cast<int>(e);
      const Entry& entry = section.entries[e];
      Check(file.GetEntry(index, key, value) && S(key) == entry.key && S(value) == entry.value,
            "an entry differs from what was saved");
      Check(file.FindEntry(entry.key.c_str(), entry.value.c_str()) == index, "an entry is not found");
      Check(file.FindEntry(Upper(entry.key).c_str(), Upper(entry.value).c_str()) == index,
            "an entry is not found in upper case");
      Check(file.FindKey(entry.key.c_str(), index) == index, "a key is not found at its entry");
      const int first = file.FindKey(entry.key.c_str(), 0);
      Check(first >= 0 && first <= index, "a key is not found from the start");
      Check(file.GetValue(entry.key.c_str(), value) && S(value) == section.entries[first].value,
            "a key's value is not its first entry's");
    }
    Check(!file.GetEntry(static_cast<int>(section.entries.size()), key, value), "an entry past the last");
    Check(file.GetSectionCount() == count, "a look-up added a section");
  }
}

// The names the monitor takes from the INF stay usable as key and file names, and the model it
// compares device texts with is never empty.
void CheckIdentity(BOOL found, const BridgeIdentity& identity) {
  Check(!identity.strModel.IsEmpty(), "the model is empty");
  CString upper = identity.strModel;
  upper.MakeUpper();
  Check(upper == identity.strModel, "the model is not upper-cased");
  Check(identity.strClass.IsEmpty() || IsPlainName(identity.strClass), "the class is no plain name");
  Check(identity.strProvider.IsEmpty() || IsPlainName(identity.strProvider), "the provider is no plain name");
  if (!identity.strVidPid.IsEmpty()) {
    Check(identity.strVidPid.GetLength() == 17 && IsPlainName(identity.strVidPid), "a malformed VID/PID");
    Check(identity.strRootName == CString("*") + identity.strVidPid, "the root name is not the VID/PID's");
  }
  if (found) Check(S(identity.strInfPath) == kInf, "found in another file");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  kst::fuzz::UseFreshMachine("inf-file-fuzz");
  CreateDirectoryA("C:\\WINDOWS\\INF", NULL);
  CreateDirectoryA("C:\\WINDOWS\\INF\\OTHER", NULL);
  CreateDirectoryA("C:\\WINDOWS\\TEMP", NULL);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (size > CInfFile::kMaxFileSize) return -1;
  PutFile(kInf, bytes);

  CInfFile file;
  Check(file.Load(kInf), "a file within the size limit did not load");
  const std::vector<Section> held = Saved(file);
  CheckLookups(file, held);

  // What was saved loads again with the same sections; with no bare CR and no zero byte in the
  // input (each would be cut from a key or value on the way), with the same entries too.
  {
    CInfFile again;
    Check(again.Load(kSaved), "the saved file did not load");
    const std::vector<Section> reloaded = Saved(again);
    Check(reloaded.size() == held.size(), "the saved file loads other sections");
    for (size_t s = 0; s < held.size(); ++s)
      Check(reloaded[s].name == held[s].name, "the saved file loads other section names");
    bool plain_lines = bytes.find('\0') == std::string_view::npos;
    for (size_t at = bytes.find('\r'); plain_lines && at != std::string_view::npos;
         at = bytes.find('\r', at + 1))
      plain_lines = at + 1 < bytes.size() && bytes[at + 1] == '\n';
    if (plain_lines) {
      for (size_t s = 0; s < held.size(); ++s) {
        Check(reloaded[s].entries.size() == held[s].entries.size(), "the saved file loads other entries");
        for (size_t e = 0; e < held[s].entries.size(); ++e) {
          Check(reloaded[s].entries[e].key == held[s].entries[e].key &&
                    reloaded[s].entries[e].value == held[s].entries[e].value,
                "the saved file loads another entry");
        }
      }
    }
  }

  // The monitor's lookup of its identity in the same file.
  {
    BridgeIdentity identity;
    const BOOL found = FindBridgeInf("LPMONH02.EXE", "H02", identity);
    CheckIdentity(found, identity);
  }

  // The same bytes as WinInit.ini: the uninstaller's entry joins them and every section stays.
  PutFile(kWinInit, bytes);
  Check(ScheduleDeleteOnReboot("NUL", kWinInitEntry), "the WinInit.ini entry was not added");
  {
    CInfFile wininit;
    Check(wininit.Load(kWinInit), "the new WinInit.ini did not load");
    for (const Section& section : held)
      Check(wininit.FindSection(section.name.c_str()) >= 0, "WinInit.ini lost a section");
    Check(wininit.SelectSection("Rename") >= 0 && wininit.FindEntry("NUL", kWinInitEntry) >= 0,
          "WinInit.ini lacks the new entry");
  }

  // A file one byte above the limit is skipped whole: nothing of it joins what is held.
  Resize(kInf, CInfFile::kMaxFileSize + 1);
  Check(!file.Load(kInf), "a file above the size limit loaded");
  const std::vector<Section> after = Saved(file);
  Check(after.size() == held.size(), "a refused file added sections");
  for (size_t s = 0; s < held.size(); ++s)
    Check(after[s].entries.size() == held[s].entries.size(), "a refused file added entries");
  return 0;
}
