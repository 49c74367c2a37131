// CInfFile: reading, looking up and writing INF and INI text files.
#include "inf_file.h"

#include <algorithm>

#include "text_helpers.h"

namespace {

// text in the one letter case of CString::CompareNoCase (ASCII letters folded, up to its end).
std::string Folded(LPCTSTR text) {
  std::string folded = text != NULL ? text : "";
  for (char& c : folded)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return folded;
}

std::string FoldedPair(LPCTSTR key, LPCTSTR value) {
  return Folded(key) + '\0' + Folded(value);
}

}  // namespace

CInfFile::CInfFile()
    : m_hFile(INVALID_HANDLE_VALUE), m_nCurrent(-1), m_readBuffer(), m_readPos(0), m_readEnd(0) {}

CInfFile::~CInfFile() {
  CloseFile();
  Clear();
}

void CInfFile::Clear() {
  while (!m_entries.empty()) m_entries.pop_back();  // last section first
  m_sections.RemoveAll();
  m_sectionIndex.clear();
  m_nCurrent = -1;
}

BOOL CInfFile::OpenForRead(LPCTSTR path) {
  CloseFile();
  // Others may read the file meanwhile (the bridge installer, another lookup).
  m_hFile =
      CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, NULL);
  return m_hFile != INVALID_HANDLE_VALUE;
}

BOOL CInfFile::OpenForWrite(LPCTSTR path) {
  CloseFile();
  m_hFile = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_FLAG_SEQUENTIAL_SCAN,
                        NULL);
  return m_hFile != INVALID_HANDLE_VALUE;
}

void CInfFile::CloseFile() {
  if (m_hFile != INVALID_HANDLE_VALUE) CloseHandle(m_hFile);
  m_hFile = INVALID_HANDLE_VALUE;
  m_readPos = m_readEnd = 0;
}

// The next byte of the open file, read a buffer at a time.
BOOL CInfFile::m_ReadByte(char& c) {
  if (m_readPos == m_readEnd) {
    DWORD got = 0;
    if (!ReadFile(m_hFile, m_readBuffer, sizeof m_readBuffer, &got, NULL) || got == 0) return FALSE;
    m_readPos = 0;
    m_readEnd = got;
  }
  c = m_readBuffer[m_readPos++];
  return TRUE;
}

int CInfFile::ReadLine(CString& line) {
  line.Empty();
  BOOL read_any = FALSE;
  for (;;) {
    char c = 0;
    if (!m_ReadByte(c)) break;
    read_any = TRUE;
    line += c;
    if (c == '\n') break;
  }
  if (!read_any) return -1;
  int length = line.GetLength();
  while (length > 0 && (line[length - 1] == '\r' || line[length - 1] == '\n')) --length;
  line = line.Left(length);
  return length;
}

BOOL CInfFile::WriteLine(LPCTSTR text) {
  const DWORD length = static_cast<DWORD>(lstrlenA(text));
  DWORD written = 0;
  if (!WriteFile(m_hFile, text, length, &written, NULL) || written != length) return FALSE;
  if (!WriteFile(m_hFile, "\r\n", 2, &written, NULL) || written != 2) return FALSE;
  return TRUE;
}

BOOL CInfFile::Load(LPCTSTR path) {
  if (!OpenForRead(path)) return FALSE;
  DWORD high = 0;
  const DWORD size = GetFileSize(m_hFile, &high);
  if (size == INVALID_FILE_SIZE || high != 0 || size > kMaxFileSize) {
    CloseFile();
    return FALSE;
  }
  CString line;
  while (ReadLine(line) >= 0) {
    CString key;
    CString value;
    if (SplitKeyValue(line, key, value, '=')) {
      if (m_nCurrent >= 0) SetValue(key, value);  // entries before the first section are ignored
    } else if (StripEnclosing(line, '[', ']')) {
      SelectSection(line);
    }
  }
  CloseFile();
  return TRUE;
}

BOOL CInfFile::Save(LPCTSTR path) {
  if (!OpenForWrite(path)) return FALSE;
  BOOL written = TRUE;
  for (int s = 0; written && s < m_sections.GetSize(); ++s) {
    written = WriteLine(CString("[") + m_sections[s] + "]");
    const Section& section = *m_entries[static_cast<size_t>(s)];
    for (int e = 0; written && e < section.keys.GetSize(); ++e)
      written = WriteLine(section.keys[e] + "=" + section.values[e]);
    if (written) written = WriteLine("");
  }
  CloseFile();
  return written;
}

int CInfFile::FindSection(LPCTSTR name) const {
  // Names are held once in any letter case, so the one found is also the last one.
  if (name == NULL) return -1;
  const auto found = m_sectionIndex.find(Folded(name));
  return found != m_sectionIndex.end() ? found->second : -1;
}

int CInfFile::SelectSection(LPCTSTR name) {
  if (name == NULL || *name == '\0') return -1;
  int index = FindSection(name);
  if (index < 0) {
    m_sections.Add(name);
    m_entries.push_back(std::make_unique<Section>());
    index = static_cast<int>(m_sections.GetSize()) - 1;
    m_sectionIndex.emplace(Folded(name), index);
  }
  m_nCurrent = index;
  return index;
}

CInfFile::Section* CInfFile::m_CurrentSection() const {
  if (m_nCurrent < 0 || m_nCurrent >= static_cast<int>(m_entries.size())) return NULL;
  return m_entries[static_cast<size_t>(m_nCurrent)].get();
}

int CInfFile::FindKey(LPCTSTR key, int start) const {
  const Section* section = m_CurrentSection();
  if (section == NULL || key == NULL) return -1;
  const auto found = section->byKey.find(Folded(key));
  if (found == section->byKey.end()) return -1;
  const std::vector<int>& entries = found->second;
  const auto at = std::lower_bound(entries.begin(), entries.end(), start > 0 ? start : 0);
  return at != entries.end() ? *at : -1;
}

int CInfFile::FindEntry(LPCTSTR key, LPCTSTR value) const {
  const Section* section = m_CurrentSection();
  if (section == NULL || key == NULL || value == NULL) return -1;
  const auto found = section->byPair.find(FoldedPair(key, value));
  return found != section->byPair.end() ? found->second : -1;
}

int CInfFile::SetValue(LPCTSTR key, LPCTSTR value) {
  Section* section = m_CurrentSection();
  if (section == NULL || key == NULL || value == NULL) return -1;
  const int existing = FindEntry(key, value);
  if (existing >= 0) return existing;
  section->keys.Add(key);
  section->values.Add(value);
  const int index = static_cast<int>(section->keys.GetSize()) - 1;
  section->byKey[Folded(key)].push_back(index);
  section->byPair.emplace(FoldedPair(key, value), index);
  return index;
}

BOOL CInfFile::GetValue(LPCTSTR key, CString& value) const {
  const int index = FindKey(key, 0);
  if (index < 0) return FALSE;
  value = m_CurrentSection()->values[index];
  return TRUE;
}

BOOL CInfFile::GetEntry(int index, CString& key, CString& value) const {
  const Section* section = m_CurrentSection();
  if (section == NULL || index < 0 || index >= section->keys.GetSize()) return FALSE;
  key = section->keys[index];
  value = section->values[index];
  return TRUE;
}

BOOL CInfFile::ResolveStringRef(CString& text) {
  if (!StripEnclosing(text, '%', '%')) return TRUE;  // no reference
  const int previous = m_nCurrent;
  SelectSection("Strings");
  CString value;
  BOOL resolved = GetValue(text, value) && StripEnclosing(value, '"', '"');
  if (resolved) text = value;
  m_nCurrent = previous;
  return resolved;
}

BOOL CInfFile::GetClass(CString& text) {
  const int previous = m_nCurrent;
  SelectSection("Version");
  const BOOL found = GetValue("Class", text);
  m_nCurrent = previous;
  return found;
}

BOOL CInfFile::GetProvider(CString& text) {
  const int previous = m_nCurrent;
  SelectSection("Version");
  BOOL found = GetValue("Provider", text);
  m_nCurrent = previous;
  return found && ResolveStringRef(text);
}

BOOL CInfFile::GetFirstModel(CString& description, CString& hardwareId) {
  const int previous = m_nCurrent;
  CString manufacturer;
  CString models;
  CString install;
  CString install_section;
  BOOL found = SelectSection("Manufacturer") >= 0 && GetEntry(0, manufacturer, models) &&
               SelectSection(models) >= 0 && GetEntry(0, description, install) &&
               ResolveStringRef(description) && SplitKeyValue(install, install_section, hardwareId, ',');
  const int vid = hardwareId.Find("VID_");
  const int keep = vid >= 0 ? vid + 17 : 16;
  if (hardwareId.GetLength() > keep) hardwareId = hardwareId.Left(keep);
  m_nCurrent = previous;
  return found;
}
