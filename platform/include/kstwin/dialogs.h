// Dialogs from resource templates, message boxes, icons, and the standard controls (static,
// button, edit, progress bar).
//
// There is no screen: every dialog and message box goes to the machine's user, who is a script
// (the machine's user.script), the terminal (a program run interactively) or nobody (the default
// button). The user acts on a dialog as a person would: a click on a button reaches the dialog
// procedure as the WM_COMMAND the button sends. Each prompt and its answer is journalled.
#pragma once

#include "kstwin/errors.h"
#include "kstwin/types.h"
#include "kstwin/windows_messages.h"

typedef BOOL(CALLBACK* DLGPROC)(HWND, UINT, WPARAM, LPARAM);

#pragma pack(push, 2)
// The layout of a dialog template resource (DLGTEMPLATE, then menu, class, title and font; the
// items follow, each DWORD-aligned). DLGTEMPLATEEX starts with the version 1 and 0xFFFF.
typedef struct {
  DWORD style;
  DWORD dwExtendedStyle;
  WORD cdit;
  short x;
  short y;
  short cx;
  short cy;
} DLGTEMPLATE, *LPDLGTEMPLATEA;
typedef const DLGTEMPLATE* LPCDLGTEMPLATEA;
typedef LPCDLGTEMPLATEA LPCDLGTEMPLATE;

typedef struct {
  DWORD style;
  DWORD dwExtendedStyle;
  short x;
  short y;
  short cx;
  short cy;
  WORD id;
} DLGITEMTEMPLATE;
#pragma pack(pop)

// Dialog styles.
#define DS_ABSALIGN 0x01L
#define DS_SYSMODAL 0x02L
#define DS_LOCALEDIT 0x20L
#define DS_SETFONT 0x40L
#define DS_MODALFRAME 0x80L
#define DS_NOIDLEMSG 0x100L
#define DS_SETFOREGROUND 0x200L
#define DS_3DLOOK 0x0004L
#define DS_FIXEDSYS 0x0008L
#define DS_CENTER 0x0800L
#define DS_CONTROL 0x0400L
#define DS_SHELLFONT (DS_SETFONT | DS_FIXEDSYS)

// Dialog window data (GetWindowLongA of a dialog).
#define DWL_MSGRESULT 0
#define DWL_DLGPROC 4
#define DWL_USER 8
#define DLGWINDOWEXTRA 30

// Dialog box command ids.
#define IDOK 1
#define IDCANCEL 2
#define IDABORT 3
#define IDRETRY 4
#define IDIGNORE 5
#define IDYES 6
#define IDNO 7
#define IDCLOSE 8
#define IDHELP 9
#define IDC_STATIC (-1)

#define DM_GETDEFID (WM_USER + 0)
#define DM_SETDEFID (WM_USER + 1)
#define DC_HASDEFID 0x534B

// Button styles, messages, notifications and states.
#define BS_PUSHBUTTON 0x00000000L
#define BS_DEFPUSHBUTTON 0x00000001L
#define BS_CHECKBOX 0x00000002L
#define BS_AUTOCHECKBOX 0x00000003L
#define BS_RADIOBUTTON 0x00000004L
#define BS_3STATE 0x00000005L
#define BS_AUTO3STATE 0x00000006L
#define BS_GROUPBOX 0x00000007L
#define BS_USERBUTTON 0x00000008L
#define BS_AUTORADIOBUTTON 0x00000009L
#define BS_OWNERDRAW 0x0000000BL
#define BS_TYPEMASK 0x0000000FL
#define BM_GETCHECK 0x00F0
#define BM_SETCHECK 0x00F1
#define BM_GETSTATE 0x00F2
#define BM_SETSTATE 0x00F3
#define BM_SETSTYLE 0x00F4
#define BM_CLICK 0x00F5
#define BN_CLICKED 0
#define BST_UNCHECKED 0x0000
#define BST_CHECKED 0x0001
#define BST_INDETERMINATE 0x0002

// Static and edit styles and notifications.
#define SS_LEFT 0x00000000L
#define SS_CENTER 0x00000001L
#define SS_RIGHT 0x00000002L
#define SS_ICON 0x00000003L
#define SS_BITMAP 0x0000000EL
#define SS_NOPREFIX 0x00000080L
#define ES_LEFT 0x0000L
#define ES_MULTILINE 0x0004L
#define ES_PASSWORD 0x0020L
#define ES_AUTOHSCROLL 0x0080L
#define ES_READONLY 0x0800L
#define ES_NUMBER 0x2000L
#define EN_SETFOCUS 0x0100
#define EN_KILLFOCUS 0x0200
#define EN_CHANGE 0x0300
#define EN_UPDATE 0x0400
#define EM_GETSEL 0x00B0
#define EM_SETSEL 0x00B1
#define EM_SETLIMITTEXT 0x00C5
#define EM_LIMITTEXT EM_SETLIMITTEXT

// Progress bar (class PROGRESS_CLASS) messages.
#define PROGRESS_CLASSA "msctls_progress32"
#define PROGRESS_CLASS PROGRESS_CLASSA
#define PBM_SETRANGE (WM_USER + 1)
#define PBM_SETPOS (WM_USER + 2)
#define PBM_DELTAPOS (WM_USER + 3)
#define PBM_SETSTEP (WM_USER + 4)
#define PBM_STEPIT (WM_USER + 5)
#define PBM_SETRANGE32 (WM_USER + 6)
#define PBM_GETRANGE (WM_USER + 7)
#define PBM_GETPOS (WM_USER + 8)

// Message box types (MB_*) and the system icons.
#define MB_OK 0x00000000L
#define MB_OKCANCEL 0x00000001L
#define MB_ABORTRETRYIGNORE 0x00000002L
#define MB_YESNOCANCEL 0x00000003L
#define MB_YESNO 0x00000004L
#define MB_RETRYCANCEL 0x00000005L
#define MB_ICONHAND 0x00000010L
#define MB_ICONQUESTION 0x00000020L
#define MB_ICONEXCLAMATION 0x00000030L
#define MB_ICONASTERISK 0x00000040L
#define MB_ICONWARNING MB_ICONEXCLAMATION
#define MB_ICONERROR MB_ICONHAND
#define MB_ICONINFORMATION MB_ICONASTERISK
#define MB_ICONSTOP MB_ICONHAND
#define MB_DEFBUTTON1 0x00000000L
#define MB_DEFBUTTON2 0x00000100L
#define MB_DEFBUTTON3 0x00000200L
#define MB_DEFBUTTON4 0x00000300L
#define MB_APPLMODAL 0x00000000L
#define MB_SYSTEMMODAL 0x00001000L
#define MB_TASKMODAL 0x00002000L
#define MB_HELP 0x00004000L
#define MB_SETFOREGROUND 0x00010000L
#define MB_DEFAULT_DESKTOP_ONLY 0x00020000L
#define MB_TOPMOST 0x00040000L
#define MB_RIGHT 0x00080000L
#define MB_SERVICE_NOTIFICATION 0x00200000L
#define MB_TYPEMASK 0x0000000FL
#define MB_ICONMASK 0x000000F0L
#define MB_DEFMASK 0x00000F00L

#define IDI_APPLICATION MAKEINTRESOURCEA(32512)
#define IDI_HAND MAKEINTRESOURCEA(32513)
#define IDI_QUESTION MAKEINTRESOURCEA(32514)
#define IDI_EXCLAMATION MAKEINTRESOURCEA(32515)
#define IDI_ASTERISK MAKEINTRESOURCEA(32516)
#define IDI_WINLOGO MAKEINTRESOURCEA(32517)

extern "C" {

// Runs a modal dialog made from the template resource name (RT_DIALOG) of module: the dialog
// procedure gets WM_INITDIALOG (lParam: parameter), then the user acts on it until the procedure
// calls EndDialog. Answers EndDialog's result, or -1 with ERROR_RESOURCE_NAME_NOT_FOUND (and the
// other FindResourceA errors), ERROR_INVALID_WINDOW_HANDLE (a bad owner), or
// ERROR_INVALID_PARAMETER (a template that cannot be read).
KSTWIN_API INT_PTR WINAPI DialogBoxParamA(HINSTANCE module, LPCSTR template_name, HWND owner,
                                          DLGPROC procedure, LPARAM parameter);
#define DialogBoxA(m, t, o, p) DialogBoxParamA(m, t, o, p, 0)
// The same from a template in memory.
KSTWIN_API INT_PTR WINAPI DialogBoxIndirectParamA(HINSTANCE module, LPCDLGTEMPLATEA dialog_template,
                                                  HWND owner, DLGPROC procedure, LPARAM parameter);
// A modeless dialog: made, WM_INITDIALOG sent, shown when WS_VISIBLE; its messages come through
// the caller's loop (IsDialogMessageA). NULL with the errors of DialogBoxParamA.
KSTWIN_API HWND WINAPI CreateDialogParamA(HINSTANCE module, LPCSTR template_name, HWND owner,
                                          DLGPROC procedure, LPARAM parameter);
#define CreateDialogA(m, t, o, p) CreateDialogParamA(m, t, o, p, 0)
KSTWIN_API HWND WINAPI CreateDialogIndirectParamA(HINSTANCE module, LPCDLGTEMPLATEA dialog_template,
                                                  HWND owner, DLGPROC procedure, LPARAM parameter);
// Ends a dialog with result: a modal one returns from DialogBoxParamA once its procedure returns,
// a modeless one is only hidden (the program destroys it). FALSE with
// ERROR_INVALID_WINDOW_HANDLE when dialog is no dialog.
KSTWIN_API BOOL WINAPI EndDialog(HWND dialog, INT_PTR result);
// Dispatches message when it is for dialog or one of its controls: TRUE; else FALSE.
KSTWIN_API BOOL WINAPI IsDialogMessageA(HWND dialog, LPMSG message);
#define IsDialogMessage IsDialogMessageA
KSTWIN_API LRESULT WINAPI DefDlgProcA(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);
// The control of dialog with id; NULL with ERROR_CONTROL_ID_NOT_FOUND.
KSTWIN_API HWND WINAPI GetDlgItem(HWND dialog, int id);
KSTWIN_API int WINAPI GetDlgCtrlID(HWND control);
KSTWIN_API BOOL WINAPI SetDlgItemTextA(HWND dialog, int id, LPCSTR text);
KSTWIN_API UINT WINAPI GetDlgItemTextA(HWND dialog, int id, LPSTR buffer, int size);
KSTWIN_API BOOL WINAPI SetDlgItemInt(HWND dialog, int id, UINT value, BOOL is_signed);
KSTWIN_API UINT WINAPI GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL is_signed);
KSTWIN_API BOOL WINAPI CheckDlgButton(HWND dialog, int id, UINT check);
KSTWIN_API UINT WINAPI IsDlgButtonChecked(HWND dialog, int id);
KSTWIN_API BOOL WINAPI CheckRadioButton(HWND dialog, int first_id, int last_id, int check_id);
KSTWIN_API LRESULT WINAPI SendDlgItemMessageA(HWND dialog, int id, UINT message, WPARAM wparam,
                                              LPARAM lparam);

// A message box to the machine's user (owner may be NULL). Answers the button pressed (IDOK,
// IDCANCEL, IDYES, ...), or 0 with ERROR_INVALID_PARAMETER for an unknown box type.
KSTWIN_API int WINAPI MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);
// The same with the language of the buttons' texts (0: the machine's language).
KSTWIN_API int WINAPI MessageBoxExA(HWND owner, LPCSTR text, LPCSTR caption, UINT type, WORD language);
KSTWIN_API BOOL WINAPI MessageBeep(UINT type);

// Icons: a handle standing for a system icon or an icon resource of module (NULL with
// ERROR_RESOURCE_NAME_NOT_FOUND when the module has no such icon group). Drawing is journalled.
KSTWIN_API HICON WINAPI LoadIconA(HINSTANCE module, LPCSTR name);
KSTWIN_API BOOL WINAPI DrawIcon(HDC dc, int x, int y, HICON icon);
KSTWIN_API BOOL WINAPI DestroyIcon(HICON icon);

}  // extern "C"

#define ERROR_CONTROL_ID_NOT_FOUND 1421L
