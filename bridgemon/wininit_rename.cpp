// The WinInit.ini transaction: one entry added, the file replaced whole or not at all.
#include "wininit_rename.h"

#include "inf_file.h"
#include "text_helpers.h"

BOOL ScheduleDeleteOnReboot(const CString& key, const CString& value) {
  if (key.IsEmpty() || value.IsEmpty()) return FALSE;
  CString path = "WinInit.ini";
  PrependFolder(GetWindowsDir(), path);
  CInfFile file;
  // NOTE: a file that is there but cannot be read is not taken for an empty one: rewriting it
  // would lose the renames other programs wait for.
  if (!file.Load(path) && GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES) return FALSE;
  if (file.SelectSection("Rename") < 0 || file.SetValue(key, value) < 0) return FALSE;

  const CString temporary = path.Left(path.GetLength() - 3) + "$$$";
  const CString previous = path.Left(path.GetLength() - 3) + "BAK";
  if (!file.Save(temporary)) {
    DeleteFileA(temporary);
    return FALSE;
  }
  // Windows 9x has no replacing rename: the old file steps aside until the new one is in place.
  const BOOL had_file = GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES;
  if (had_file) {
    DeleteFileA(previous);
    if (!MoveFileA(path, previous)) {
      DeleteFileA(temporary);
      return FALSE;
    }
  }
  if (!MoveFileA(temporary, path)) {
    if (had_file) MoveFileA(previous, path);
    DeleteFileA(temporary);
    return FALSE;
  }
  if (had_file) DeleteFileA(previous);
  return TRUE;
}
