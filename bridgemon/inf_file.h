// CInfFile: an INF or INI text file held in memory as sections of key=value entries, in file
// order, duplicates kept.
#pragma once

#include <afxwin.h>

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class CInfFile {
public:
  CInfFile();
  ~CInfFile();
  CInfFile(const CInfFile&) = delete;
  CInfFile& operator=(const CInfFile&) = delete;

  // The largest file Load reads: far above any real INF or INI file, so that a huge file
  // cannot hold the monitor up at every retry of its lookup.
  static const DWORD kMaxFileSize = 1024 * 1024;

  // Adds the file's sections and entries to those held. FALSE when it cannot be opened or is
  // larger than kMaxFileSize (nothing is added then).
  BOOL Load(LPCTSTR path);
  // Writes all sections and entries to a new file (CR LF lines, an empty line after each
  // section). FALSE at the first line that cannot be written (the file stays partly written).
  BOOL Save(LPCTSTR path);

  // Makes the section current, adding it when absent; -1 for an empty name.
  int SelectSection(LPCTSTR name);
  // Index of the section (last one first, without regard to case), or -1.
  int FindSection(LPCTSTR name) const;
  // The value of the current section's first entry with key.
  BOOL GetValue(LPCTSTR key, CString& value) const;
  BOOL GetEntry(int index, CString& key, CString& value) const;
  // Adds key=value to the current section unless it is there (any letter case); the index.
  int SetValue(LPCTSTR key, LPCTSTR value);
  int FindKey(LPCTSTR key, int start) const;
  int FindEntry(LPCTSTR key, LPCTSTR value) const;

  // "%name%" becomes the quoted value of name in [Strings]; other texts stay (trimmed).
  BOOL ResolveStringRef(CString& text);
  BOOL GetClass(CString& text);
  BOOL GetProvider(CString& text);
  // The first model of the first manufacturer: its description and hardware id, the id cut after
  // its vendor/product part.
  BOOL GetFirstModel(CString& description, CString& hardwareId);

  int ReadLine(CString& line);
  BOOL WriteLine(LPCTSTR text);
  BOOL OpenForRead(LPCTSTR path);
  BOOL OpenForWrite(LPCTSTR path);
  void CloseFile();
  void Clear();

  int GetSectionCount() const { return static_cast<int>(m_sections.GetSize()); }

private:
  // Entries in file order, with two indexes over them under the keys and values folded to one
  // letter case (as CompareNoCase compares them), so that lookups and loads stay linear.
  struct Section {
    CStringArray keys;
    CStringArray values;
    std::unordered_map<std::string, std::vector<int>> byKey;  // folded key -> entries, ascending
    std::unordered_map<std::string, int> byPair;              // folded key, NUL, value -> first entry
  };
  Section* m_CurrentSection() const;
  BOOL m_ReadByte(char& c);

  HANDLE m_hFile;
  CStringArray m_sections;                              // names, in order of first appearance
  std::vector<std::unique_ptr<Section>> m_entries;      // one per name
  std::unordered_map<std::string, int> m_sectionIndex;  // folded name -> index
  int m_nCurrent;
  // What the last read brought in and has not been handed out yet.
  char m_readBuffer[4096];
  DWORD m_readPos;
  DWORD m_readEnd;
};
