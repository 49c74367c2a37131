// The renames and deletions that Windows carries out at its next start, from WinInit.ini: the
// uninstaller's way out for files in use.
#pragma once

#include <afxwin.h>

// Adds "key=value" to the [Rename] section of the Windows folder's WinInit.ini, keeping every
// other line of it. The file is rewritten whole through a temporary file, so a failure leaves the
// old file as it was. FALSE when the file exists but cannot be read, or cannot be replaced.
BOOL ScheduleDeleteOnReboot(const CString& key, const CString& value);
