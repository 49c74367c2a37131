// suitewipe's worker thread: the confirmation, the three removal programs, the leftovers and the
// restart dialog.
#include <string.h>

#include "suitewipe.h"

namespace {

// The text of a message-table entry in the message language (from the program, then the
// system), set with setter; a text that is not found leaves the control as it is.
void SetMessageText(HWND dialog, int control, DWORD id) {
  LPSTR text = NULL;
  const DWORD length =
      FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_HMODULE |
                         FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     ProgramInstance, id, GetMessageLanguage(), reinterpret_cast<LPSTR>(&text), 0, NULL);
  if (length == 0 || text == NULL) return;
  if (control == 0)
    SetWindowTextA(dialog, text);
  else
    SetDlgItemTextA(dialog, control, text);
  LocalFree(text);
}

// Appends part to out (size characters with the terminator); FALSE when it does not fit.
BOOL Append(LPSTR out, size_t size, LPCSTR part) {
  const size_t have = strlen(out);
  const size_t more = strlen(part);
  if (have + more + 1 > size) return FALSE;
  memcpy(out + have, part, more + 1);
  return TRUE;
}

// Joins the parts into command (KST_COMMAND_SIZE characters); FALSE, with command empty, when
// they do not fit: a cut command would start another program or name another file.
BOOL Compose(LPSTR command, LPCSTR const* parts, int count) {
  command[0] = '\0';
  for (int i = 0; i < count; ++i) {
    if (!Append(command, KST_COMMAND_SIZE, parts[i])) {
      command[0] = '\0';
      return FALSE;
    }
  }
  return TRUE;
}

void ShowSystemError(DWORD error) {
  LPSTR text = NULL;
  FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                 NULL, error, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<LPSTR>(&text), 0,
                 NULL);
  MessageBoxA(NULL, text ? text : "", KST_UNINSTALLER_CAPTION, MB_OK);
  if (text) LocalFree(text);
}

BOOL FileInWindowsFolder(LPCSTR name) {
  char path[MAX_PATH];
  const UINT length = GetWindowsDirectoryA(path, sizeof path);
  if (length == 0 || length >= sizeof path) return FALSE;
  if (!Append(path, sizeof path, "\\") || !Append(path, sizeof path, name)) return FALSE;
  OFSTRUCT found;
  return OpenFile(path, &found, OF_EXIST) != HFILE_ERROR;
}

void DeleteValueOf(HKEY root, LPCSTR path, LPCSTR value) {
  HKEY key = NULL;
  if (RegOpenKeyExA(root, path, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) return;
  RegDeleteValueA(key, value);
  RegCloseKey(key);
}

// Whether folder is a full path: a drive letter with ":\", or "\\" and a server name.
BOOL IsAbsoluteFolder(LPCSTR folder) {
  const char drive = folder[0];
  if (((drive >= 'A' && drive <= 'Z') || (drive >= 'a' && drive <= 'z')) && folder[1] == ':')
    return folder[2] == '\\' || folder[2] == '/';
  return folder[0] == '\\' && folder[1] == '\\' && folder[2] != '\0' && folder[2] != '\\';
}

}  // namespace

LANGID GetMessageLanguage(void) {
  const int primary = GetSystemDefaultLangID() & 0x3FF;
  if (primary == 7) MessageLanguage = 0x0407;
  if (primary == 9) MessageLanguage = 0x0809;
  if (primary == 12) MessageLanguage = 0x040C;
  return MessageLanguage;
}

BOOL ReadInstallRoot(void) {
  InstallRoot[0] = '\0';
  HKEY key = NULL;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, KST_ENV_KEY, 0, KEY_READ, &key) != ERROR_SUCCESS) return FALSE;
  DWORD size = sizeof InstallRoot;
  const LONG read =
      RegQueryValueExA(key, KST_ROOT_VALUE, NULL, NULL, reinterpret_cast<LPBYTE>(InstallRoot), &size);
  RegCloseKey(key);
  // The value may be stored without its terminator (its type is not examined): it ends at the
  // size read, and a folder that leaves no room for the terminator does not fit.
  DWORD length = read == ERROR_SUCCESS && size <= sizeof InstallRoot ? size : sizeof InstallRoot;
  while (length > 0 && InstallRoot[length - 1] == '\0') --length;
  if (read != ERROR_SUCCESS || length >= sizeof InstallRoot) {
    InstallRoot[0] = '\0';
    return FALSE;
  }
  InstallRoot[length] = '\0';
  // A folder in double quotes (or with one) would break the quoted command lines, and a relative
  // one would run programs from wherever the current folder happens to be.
  if (length == 0 || strchr(InstallRoot, '"') != NULL || !IsAbsoluteFolder(InstallRoot)) {
    InstallRoot[0] = '\0';
    return FALSE;
  }
  return TRUE;
}

BOOL BuildRemovalCommand(LPSTR command) {
  LPCSTR parts[] = {"\"", InstallRoot, "\\", "drvremove.exe", "\""};
  return Compose(command, parts, 5);
}

BOOL BuildMonitorCommand(LPSTR command) {
  LPCSTR parts[] = {"\"", InstallRoot, "\\", "lpmonh02.exe", "\"", " /UNINST /SILENT"};
  return Compose(command, parts, 6);
}

BOOL BuildSetupEngineCommand(LPSTR command) {
  LPCSTR uninstaller = "ISUNINST.EXE";
  // NOTE: without the localised uninstaller the language-neutral one removes the installation.
  const LANGID language = GetMessageLanguage();
  if (language == 0x040C && FileInWindowsFolder("ISUN040c.EXE")) uninstaller = "ISUN040c.EXE";
  if (language == 0x0407 && FileInWindowsFolder("ISUN0407.EXE")) uninstaller = "ISUN0407.EXE";
  LPCSTR parts[] = {uninstaller, " -y -f", "\"", InstallRoot, "\\kstuninst.isu",
                    "\"",        " -c",    "\"", InstallRoot, "\\register\\uninst32.dll",
                    "\""};
  return Compose(command, parts, 11);
}

BOOL RunAndWait(LPSTR command, LPSTARTUPINFOA startup, LPCSTR wait_failed_text) {
  if (command[0] == '\0') {
    ShowSystemError(ERROR_FILENAME_EXCED_RANGE);
    return FALSE;
  }
  PROCESS_INFORMATION process = {};
  if (!CreateProcessA(NULL, command, NULL, NULL, TRUE, 0, NULL, NULL, startup, &process)) {
    ShowSystemError(GetLastError());
    return FALSE;
  }
  const DWORD waited = WaitForSingleObject(process.hProcess, INFINITE);
  if (waited == WAIT_FAILED && wait_failed_text) MessageBoxA(NULL, wait_failed_text, "", MB_OK);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return TRUE;
}

void RemoveLeftovers(void) {
  RegDeleteKeyA(HKEY_LOCAL_MACHINE, "Enum\\Root\\*VID_1F0B&PID_2A01");
  RegDeleteKeyA(HKEY_CLASSES_ROOT,
                "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" KST_SUITE_NAME);
  RegDeleteKeyA(HKEY_CURRENT_USER,
                "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\MenuOrder\\Start "
                "Menu\\&Programs\\" KST_SUITE_NAME);
  RegDeleteKeyA(
      HKEY_LOCAL_MACHINE,
      "Software\\CLASSES\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" KST_SUITE_NAME);
  RegDeleteKeyA(HKEY_USERS,
                ".DEFAULT\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\MenuOrder\\Start "
                "Menu\\&Programs\\" KST_SUITE_NAME);
  DeleteValueOf(HKEY_CURRENT_USER, "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Printers",
                "KESTRA T4500X Series");
  DeleteValueOf(HKEY_USERS, ".DEFAULT\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Printers",
                "KESTRA T4500X Series");
  char windows[512];
  const UINT length = GetWindowsDirectoryA(windows, sizeof windows);
  if (length == 0 || length >= sizeof windows) return;
  const char* const names[] = {"\\KSTJWC02.ini", "\\KSTCSS02.ini", "\\QVC.ini"};
  for (const char* name : names) {
    char path[512 + 16];
    path[0] = '\0';
    if (Append(path, sizeof path, windows) && Append(path, sizeof path, name)) DeleteFileA(path);
  }
}

void RunUninstallSteps(void) {
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  GetStartupInfoA(&startup);
  if (!ReadInstallRoot()) {
    EndDialog(BackdropDialog, 2);
    return;
  }
  char command[KST_COMMAND_SIZE];
  BuildRemovalCommand(command);
  RunAndWait(command, &startup, "Wait for invoking Printer Uninstallation failed");
  BuildMonitorCommand(command);
  RunAndWait(command, &startup, NULL);
  BuildSetupEngineCommand(command);
  if (RunAndWait(command, &startup, NULL)) {
    // The restart waits for the clean-up that follows (see FinishAfterBackdrop).
    CleanupRunning = TRUE;
    RestartNeeded = TRUE;
  }
  RemoveLeftovers();
  CleanupRunning = FALSE;
  if (RestartNeeded)
    DialogBoxParamA(ProgramInstance, MAKEINTRESOURCEA(IDD_RESTART), MainWindow, RestartDlgProc, 0);
}

DWORD WINAPI UninstallThread(LPVOID parameter) {
  Sleep(1000);
  if (DialogBoxParamA(ProgramInstance, MAKEINTRESOURCEA(IDD_CONFIRM), MainWindow, ConfirmDlgProc, 0) < 1)
    return 0;
  RunUninstallSteps();
  return 0;
}

// Cancel in the confirmation: the program ends without removing anything or restarting.
static void CancelUninstall(HWND confirmation) {
  EndDialog(BackdropDialog, 1);
  EndDialog(confirmation, 0);
  RestartNeeded = FALSE;
}

BOOL CALLBACK ConfirmDlgProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  GetMessageLanguage();
  switch (message) {
    case WM_INITDIALOG:
      SetMessageText(dialog, 0, MSG_TITLE);
      SetMessageText(dialog, IDC_READY_TEXT, MSG_READY);
      SetMessageText(dialog, IDC_HINT_TEXT, MSG_CLICK_HINT);
      SetMessageText(dialog, 1, MSG_UNINSTALL);
      SetMessageText(dialog, 2, MSG_CANCEL);
      return TRUE;
    case WM_COMMAND:
      if (wparam == 1) {
        EndDialog(dialog, 1);
      } else if (wparam == 2) {
        CancelUninstall(dialog);
      }
      return TRUE;
    case WM_CLOSE:
      // NOTE: left to DefWindowProcA, the close box would destroy the dialog, which then ends with 0
      // while the backdrop stays with nothing asked; it is the Cancel button.
      CancelUninstall(dialog);
      return TRUE;
  }
  return static_cast<BOOL>(DefWindowProcA(dialog, message, wparam, lparam));
}

BOOL CALLBACK RestartDlgProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_INITDIALOG:
      SetMessageText(dialog, 0, MSG_RESTART_TITLE);
      SetMessageText(dialog, IDC_RESTART_TEXT, MSG_RESTART_TEXT);
      SetMessageText(dialog, 1, MSG_RESTART);
      return TRUE;
    case WM_COMMAND:
      if (wparam == 1) {
        EndDialog(BackdropDialog, 1);
        EndDialog(dialog, 1);
      }
      return TRUE;
  }
  return static_cast<BOOL>(DefWindowProcA(dialog, message, wparam, lparam));
}
