// Text, path and file helpers of the bridge monitor, shared by both of its modes.
#pragma once

#include <afxwin.h>

// Removes blanks and tabs at both ends of s, in place; returns the new length.
int TrimBlanks(CString& s);
// Trims s; when it is at least two characters long and starts with open and ends with close,
// removes them (the inside is not trimmed again) and returns TRUE.
BOOL StripEnclosing(CString& s, TCHAR open, TCHAR close);
// Splits line at the first separator into trimmed key and value. Without one: key = the trimmed
// line, value empty, FALSE.
BOOL SplitKeyValue(const CString& line, CString& key, CString& value, TCHAR separator);

// Appends name to path with one "\" between them.
BOOL AppendPath(CString& path, const CString& name);
// Puts folder in front of path with one "\" between them (an empty folder only adds the "\").
BOOL PrependFolder(const CString& folder, CString& path);
// Whether path is a full path: a drive letter with ":\", or "\\" for a network path.
BOOL IsAbsolutePath(const CString& path);

CString GetSystemDir();
CString GetWindowsDir();

// Whether a find-first on path (wildcards allowed) finds something.
BOOL FileExists(const CString& path);
// Whether path names an existing file (not a folder).
BOOL IsExistingFile(const CString& path);
// Fills files with the full path of every match of pattern (folders too); returns the count.
int FindFiles(CStringArray& files, const CString& pattern);
// Fills files with the upper-cased full path of every file in path's folder, with path's
// extension, whose upper-cased full path contains path's upper-cased file name; returns the count.
int FindFilesContaining(CStringArray& files, const CString& path);

// Deletes a file, read-only or hidden ones too. FALSE for a folder (ERROR_ACCESS_DENIED) or a
// missing file; otherwise DeleteFileA's result, its error readable through GetLastError.
BOOL ForceDeleteFile(const CString& path);
// Whether text may stand as one name inside a folder or registry key: not empty, no "\", "/", ":",
// wildcard or control character, and not "." or "..".
BOOL IsPlainName(const CString& text);
