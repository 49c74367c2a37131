// The licence inquiry: the hidden window's procedure, the licence dialog and its read-only text.
#include <cstring>

#include "qvfinst.h"
#include "qvfinsta.h"
#include "qvfinsta_resource.h"

namespace {

HINSTANCE g_instance = nullptr;
char g_script_path[QVF_PATH_SIZE] = "";
WNDPROC g_edit_procedure = nullptr;

// The line that ends a licence text cut at QVF_LICENSE_LIMIT, so that the reader knows the rest
// was not shown.
const char kLicenseCutNote[] =
    "\r\n\r\n[The license text is longer than 1 MB and was cut here; the rest is not shown.]";

// Shows the licence file's text (at most QVF_LICENSE_LIMIT bytes of it) in the text box; a text
// that was cut ends with kLicenseCutNote.
void ShowLicenseText(HWND dialog, LPCSTR path) {
  HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD size = FileSize(file);
  if (size == INVALID_FILE_SIZE) size = 0;
  const BOOL cut = size > QVF_LICENSE_LIMIT;
  if (cut) size = QVF_LICENSE_LIMIT;
  // Room for the note and the terminator after what is read, zeroed: the text ends there.
  HGLOBAL block = GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, size + sizeof kLicenseCutNote);
  if (block) {
    char* text = static_cast<char*>(GlobalLock(block));
    DWORD read = 0;
    if (text && ReadFile(file, text, size, &read, nullptr)) {
      text[read] = '\0';
      if (cut) std::memcpy(text + read, kLicenseCutNote, sizeof kLicenseCutNote);
      SetDlgItemTextA(dialog, IDC_LICENSE_TEXT, text);
    }
    GlobalUnlock(block);
    GlobalFree(block);
  }
  CloseHandle(file);
}

void InitLicenseDialog(HWND dialog) {
  char caption[QVF_PATH_SIZE];
  GetWindowTextA(dialog, caption, sizeof caption);
  char expanded[QVF_PATH_SIZE] = "";
  ProcessExpandString(g_script_path, caption, expanded, sizeof expanded);
  SetWindowTextA(dialog, expanded);

  char name[QVF_PATH_SIZE] = "";
  GetProcessString(g_script_path, "license_file", name, sizeof name);
  if (name[0] == '\0') std::strcpy(name, "license.txt");
  char path[QVF_PATH_SIZE];
  ModuleSiblingPath(name, path, sizeof path);
  if (FileIsPresent(path)) ShowLicenseText(dialog, path);

  HWND edit = GetDlgItem(dialog, IDC_LICENSE_TEXT);
  g_edit_procedure =
      reinterpret_cast<WNDPROC>(SetWindowLongA(edit, GWL_WNDPROC, reinterpret_cast<LONG>(ReadOnlyEditProc)));
}

}  // namespace

void SetLicenseContext(HINSTANCE instance, LPCSTR script_path) {
  g_instance = instance;
  g_script_path[0] = '\0';
  AppendBounded(g_script_path, sizeof g_script_path, script_path, QVF_PATH_SIZE);
}

LRESULT CALLBACK LicenseWndProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message != LicenseRequestMessage) return DefWindowProcA(window, message, wparam, lparam);
  const INT_PTR choice =
      DialogBoxParamA(g_instance, MAKEINTRESOURCEA(IDD_LICENSE), window, LicenseDlgProc, 0);
  // Only "Accept >" accepts; "Reject" and a dialog that could not be shown reject.
  const BOOL accepted = choice == 1;
  SetProcessString("license", accepted ? "accepted" : "rejected");
  return accepted ? LICENSE_ACCEPTED : LICENSE_REJECTED;
}

BOOL CALLBACK LicenseDlgProc(HWND dialog, UINT message, WPARAM wparam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG:
      InitLicenseDialog(dialog);
      return TRUE;
    case WM_COMMAND:
      // Esc (IDCANCEL) and the rest do nothing: only the two buttons end the dialog.
      if (LOWORD(wparam) == IDC_ACCEPT) {
        EndDialog(dialog, 1);
        return TRUE;
      }
      if (LOWORD(wparam) == IDC_REJECT) {
        EndDialog(dialog, 2);
        return TRUE;
      }
      return FALSE;
    default:
      return FALSE;
  }
}

LRESULT CALLBACK ReadOnlyEditProc(HWND edit, UINT message, WPARAM wparam, LPARAM lparam) {
  // Keys and the left and right mouse buttons: no typing and no caret; the scroll bar still works.
  if (message == WM_KEYDOWN || message == WM_KEYUP || message == WM_CHAR) return 0;
  if (message >= WM_LBUTTONDOWN && message <= WM_RBUTTONDBLCLK) return 0;
  return CallWindowProcA(g_edit_procedure, edit, message, wparam, lparam);
}
