// drvremove's steps: the colour profile, the printer, the driver, the monitor and their keys.
#include "drvremove.h"

#include "drvplace_text.h"

void ReportError(DWORD error, LPCSTR step) {
  char text[160];
  FormatText(text, sizeof text, "drvremove: %.64s failed, error %lu\n", step, error);
  OutputDebugStringA(text);
}

namespace {

typedef BOOL(WINAPI* GetColorDirectoryProc)(LPCSTR, LPSTR, LPDWORD);
typedef BOOL(WINAPI* DisassociateColorProfileProc)(LPCSTR, LPCSTR, LPCSTR);

// An export of library as the function type it has (through the generic function type, which
// every function pointer converts to and back).
template <class Proc>
Proc ProcAddressAs(HMODULE library, LPCSTR name) {
  return reinterpret_cast<Proc>(reinterpret_cast<void (*)(void)>(GetProcAddress(library, name)));
}

}  // namespace

void DisassociateColourProfile(void) {
  HMODULE library = LoadLibraryA("mscms.dll");
  if (library == NULL) return;
  GetColorDirectoryProc get_directory = ProcAddressAs<GetColorDirectoryProc>(library, "GetColorDirectoryA");
  DisassociateColorProfileProc disassociate =
      ProcAddressAs<DisassociateColorProfileProc>(library, "DisassociateColorProfileFromDeviceA");
  if (get_directory && disassociate) {
    char folder[MAX_PATH];
    DWORD size = sizeof folder;
    char path[MAX_PATH + sizeof "\\" KST_COLOUR_PROFILE];
    // The folder is cut at the size returned, which counts the terminator, and only inside the
    // buffer; without a folder there is no profile path to give.
    if (get_directory(NULL, folder, &size) && size > 0 && size <= sizeof folder) {
      folder[size - 1] = '\0';
      if (JoinPath(path, sizeof path, folder, KST_COLOUR_PROFILE)) disassociate(NULL, path, KST_MODEL_NAME);
    }
  }
  FreeLibrary(library);
}

void DeleteSpoolerKey(LPCSTR key_path, LPCSTR subkey) {
  HKEY key = NULL;
  const LONG opened = RegOpenKeyExA(HKEY_LOCAL_MACHINE, key_path, 0, KEY_ALL_ACCESS, &key);
  if (opened != ERROR_SUCCESS) {
    ReportError(static_cast<DWORD>(opened), "RegOpenKeyEx");
    return;
  }
  RegDeleteKeyA(key, subkey);
  RegCloseKey(key);
}

int RunRemoval(void) {
  // Without the version OsClass stays -1 and the profile is left alone.
  if (DetectOsClass() && OsClass == 3) DisassociateColourProfile();

  char model[] = KST_MODEL_NAME;
  char environment[] = KST_ENVIRONMENT;
  char monitor[] = KST_MONITOR_NAME;
  HANDLE printer = NULL;
  if (!OpenPrinterA(model, &printer, NULL)) {
    ReportError(GetLastError(), "OpenPrinter");
    return -1;
  }
  DeletePrinter(printer);
  ClosePrinter(printer);

  // NOTE: a driver that another printer still uses (a copy the bridge monitor added) keeps its
  // key, or the spooler would be left with a printer whose driver no longer exists.
  bool driver_in_use = false;
  if (!DeletePrinterDriverA(NULL, environment, model)) {
    const DWORD error = GetLastError();
    ReportError(error, "DeletePrinterDriver");
    driver_in_use = error == ERROR_PRINTER_DRIVER_IN_USE;
  }

  if (DeleteMonitorA(NULL, environment, monitor)) {
    DeleteSpoolerKey(KST_MONITORS_KEY, KST_MONITOR_NAME);
  } else {
    // A monitor still in use keeps its key.
    ReportError(GetLastError(), "DeleteMonitor");
  }

  char drivers_key[MAX_PATH];
  FormatText(drivers_key, sizeof drivers_key, KST_DRIVERS_KEY_FORMAT, KST_ENVIRONMENT);
  if (!driver_in_use) DeleteSpoolerKey(drivers_key, KST_MODEL_NAME);
  DeleteSpoolerKey(KST_PRINTERS_KEY, KST_MODEL_NAME);
  return 0;
}
