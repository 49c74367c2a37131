// Text, path and file helpers of the bridge monitor.
#include "text_helpers.h"

namespace {

BOOL IsBlank(TCHAR c) {
  return c == ' ' || c == '\t';
}

}  // namespace

int TrimBlanks(CString& s) {
  int first = 0;
  int last = s.GetLength();
  while (first < last && IsBlank(s[first])) ++first;
  while (last > first && IsBlank(s[last - 1])) --last;
  if (first > 0 || last < s.GetLength()) s = s.Mid(first, last - first);
  return s.GetLength();
}

BOOL StripEnclosing(CString& s, TCHAR open, TCHAR close) {
  const int length = TrimBlanks(s);
  if (length < 2 || s[0] != open || s[length - 1] != close) return FALSE;
  s = s.Mid(1, length - 2);
  return TRUE;
}

BOOL SplitKeyValue(const CString& line, CString& key, CString& value, TCHAR separator) {
  const int at = line.Find(separator);
  if (at < 0) {
    key = line;
    TrimBlanks(key);
    value.Empty();
    return FALSE;
  }
  key = line.Left(at);
  value = line.Mid(at + 1);
  TrimBlanks(key);
  TrimBlanks(value);
  return TRUE;
}

BOOL AppendPath(CString& path, const CString& name) {
  if (!path.IsEmpty() && path[path.GetLength() - 1] != '\\') path += "\\";
  if (!name.IsEmpty()) path += name[0] == '\\' ? name.Mid(1) : name;
  return TRUE;
}

BOOL PrependFolder(const CString& folder, CString& path) {
  if (!path.IsEmpty() && path[0] != '\\') path = CString("\\") + path;
  if (folder.IsEmpty()) return TRUE;
  if (folder[folder.GetLength() - 1] == '\\')
    path = folder + path.Mid(path.IsEmpty() ? 0 : 1);
  else
    path = folder + path;
  return TRUE;
}

BOOL IsAbsolutePath(const CString& path) {
  if (path.GetLength() >= 3 && path[1] == ':' && (path[2] == '\\' || path[2] == '/')) {
    const TCHAR drive = path[0];
    return (drive >= 'A' && drive <= 'Z') || (drive >= 'a' && drive <= 'z');
  }
  return path.GetLength() >= 3 && path[0] == '\\' && path[1] == '\\';
}

CString GetSystemDir() {
  char folder[MAX_PATH];
  const UINT length = GetSystemDirectoryA(folder, sizeof folder);
  return length > 0 && length < sizeof folder ? CString(folder) : CString();
}

CString GetWindowsDir() {
  char folder[MAX_PATH];
  const UINT length = GetWindowsDirectoryA(folder, sizeof folder);
  return length > 0 && length < sizeof folder ? CString(folder) : CString();
}

BOOL FileExists(const CString& path) {
  WIN32_FIND_DATAA found;
  HANDLE find = FindFirstFileA(path, &found);
  if (find == INVALID_HANDLE_VALUE) return FALSE;
  FindClose(find);
  return TRUE;
}

BOOL IsExistingFile(const CString& path) {
  const DWORD attributes = GetFileAttributesA(path);
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

int FindFiles(CStringArray& files, const CString& pattern) {
  files.RemoveAll();
  const int slash = pattern.ReverseFind('\\');
  const CString folder = slash >= 0 ? pattern.Left(slash + 1) : CString();
  WIN32_FIND_DATAA found;
  HANDLE find = FindFirstFileA(pattern, &found);
  if (find == INVALID_HANDLE_VALUE) return 0;
  do {
    const CString name = found.cFileName;
    if (name == "." || name == "..") continue;
    files.Add(folder + name);
  } while (FindNextFileA(find, &found));
  FindClose(find);
  return static_cast<int>(files.GetSize());
}

int FindFilesContaining(CStringArray& files, const CString& path) {
  files.RemoveAll();
  const int slash = path.ReverseFind('\\');
  const CString folder = slash >= 0 ? path.Left(slash) : CString();
  CString name = slash >= 0 ? path.Mid(slash + 1) : path;
  name.MakeUpper();
  const int dot = name.ReverseFind('.');
  CString pattern = folder + "\\*";
  if (dot >= 0) pattern += name.Mid(dot);
  CStringArray matches;
  FindFiles(matches, pattern);
  for (int i = 0; i < matches.GetSize(); ++i) {
    CString candidate = matches[i];
    candidate.MakeUpper();
    if (candidate.Find(name) >= 0) files.Add(candidate);
  }
  return static_cast<int>(files.GetSize());
}

BOOL ForceDeleteFile(const CString& path) {
  const DWORD attributes = GetFileAttributesA(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) return FALSE;
  // A name built from an empty part ends at a folder: folders are never deleted here.
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (attributes != FILE_ATTRIBUTE_ARCHIVE) SetFileAttributesA(path, FILE_ATTRIBUTE_ARCHIVE);
  return DeleteFileA(path);
}

BOOL IsPlainName(const CString& text) {
  if (text.IsEmpty() || text == "." || text == "..") return FALSE;
  for (int i = 0; i < text.GetLength(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == '\\' || c == '/' || c == ':' || c == '*' || c == '?' || c == '"' || c == '<' ||
        c == '>' || c == '|')
      return FALSE;
  }
  return text.Find("..") < 0;
}
