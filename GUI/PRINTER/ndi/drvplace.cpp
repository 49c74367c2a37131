// drvplace's steps: command line, system class, spooler registrations, colour profile, trace hook.
#include "drvplace.h"

#include "drvplace_text.h"

void ReportError(DWORD error, LPCSTR step) {
  char text[160];
  FormatText(text, sizeof text, "drvplace: %.64s failed, error %lu\n", step, error);
  OutputDebugStringA(text);
}

namespace {

BOOL IsBlank(char c) {
  return c == ' ' || c == '\t';
}

}  // namespace

void ParsePort(LPCSTR command_line, LPSTR port) {
  char line[KST_COMMAND_LINE_SIZE];
  lstrcpynA(line, command_line ? command_line : "", sizeof line);
  port[0] = '\0';

  const char* option = FindText(line, "/W");
  if (!option) option = FindText(line, "/w");
  if (option) {
    const char* at = option + 2;
    while (IsBlank(*at)) ++at;
    const BOOL quoted = *at == '"';
    if (quoted) ++at;
    int length = 0;
    while (at[length] != '\0' && at[length] != '/' && at[length] != ':' && !(quoted && at[length] == '"') &&
           length < KST_PORT_SIZE - 1) {
      ++length;
    }
    lstrcpynA(port, at, length + 1);
    while (length > 0 && IsBlank(port[length - 1])) port[--length] = '\0';
  }
  if (port[0] == '\0') lstrcpynA(port, KST_DEFAULT_PORT, KST_PORT_SIZE);
}

BOOL IsUsablePort(LPCSTR port) {
  const int length = lstrlenA(port);
  // A blank at its start would be lost where the port begins an INI section name.
  if (length == 0 || IsBlank(port[0])) return FALSE;
  for (int i = 0; i < length; ++i) {
    const unsigned char c = static_cast<unsigned char>(port[i]);
    // A control character breaks an INI line, "]" ends a section name, and a comma splits the
    // spooler's port lists and win.ini's device lines.
    if (c < 0x20 || c == 0x7f || c == ']' || c == ',') return FALSE;
  }
  return TRUE;
}

DWORD AddMonitorAndDriver(LPSTR server, LPSTR driver_name, DWORD version, LPSTR environment,
                          LPSTR driver_path, LPSTR data_file, LPSTR config_file) {
  char monitor_name[] = KST_MONITOR_NAME;
  char monitor_environment[] = KST_ENVIRONMENT;
  char monitor_dll[] = KST_MONITOR_DLL;
  MONITOR_INFO_2A monitor = {};
  monitor.pName = monitor_name;
  monitor.pEnvironment = monitor_environment;
  monitor.pDLLName = monitor_dll;

  char help_file[] = "";
  char data_type[] = KST_DATA_TYPE;
  DRIVER_INFO_3A driver = {};
  driver.cVersion = version;
  driver.pName = driver_name;
  driver.pEnvironment = environment;
  driver.pDriverPath = driver_path;
  driver.pDataFile = data_file;
  driver.pConfigFile = config_file;
  driver.pHelpFile = help_file;
  driver.pDependentFiles = const_cast<LPSTR>(kDependentFiles);
  driver.pMonitorName = monitor_name;
  driver.pDefaultDataType = data_type;

  if (!AddMonitorA(server, 2, reinterpret_cast<LPBYTE>(&monitor))) {
    const DWORD error = GetLastError();
    ReportError(error, "AddMonitor");
    // A monitor that is there already serves the driver; without one the driver goes on alone.
    if (error != ERROR_ALREADY_EXISTS) driver.pMonitorName = NULL;
  }
  if (!AddPrinterDriverA(server, 3, reinterpret_cast<LPBYTE>(&driver))) return GetLastError();
  return 0;
}

DWORD AddPrinterWithModelName(LPSTR server, LPSTR printer_name, LPSTR port, LPSTR driver_name,
                              LPSTR print_processor, LPSTR data_type) {
  PRINTER_INFO_2A info = {};
  info.pPrinterName = printer_name;
  info.pPortName = port;
  info.pDriverName = driver_name;
  info.pPrintProcessor = print_processor;
  info.pDatatype = data_type;
  info.Attributes = PRINTER_ATTRIBUTE_DEFAULT;
  info.Priority = 1;
  HANDLE printer = AddPrinterA(server, 2, reinterpret_cast<LPBYTE>(&info));
  if (printer == NULL) return GetLastError();
  char value_name[] = "Printer Model Name";
  char model[] = KST_MODEL_NAME;
  SetPrinterDataA(printer, value_name, REG_SZ, reinterpret_cast<LPBYTE>(model), sizeof model);  // 21 bytes
  ClosePrinter(printer);
  return 0;
}

typedef BOOL(WINAPI* GetColorDirectoryProc)(LPCSTR, LPSTR, LPDWORD);
typedef BOOL(WINAPI* InstallColorProfileProc)(LPCSTR, LPCSTR);
typedef BOOL(WINAPI* AssociateColorProfileProc)(LPCSTR, LPCSTR, LPCSTR);

// An export of library as the function type it has (through the generic function type, which
// every function pointer converts to and back).
template <class Proc>
Proc ProcAddressAs(HMODULE library, LPCSTR name) {
  return reinterpret_cast<Proc>(reinterpret_cast<void (*)(void)>(GetProcAddress(library, name)));
}

void InstallColourProfile(void) {
  HMODULE library = LoadLibraryA("mscms.dll");
  if (library == NULL) return;
  GetColorDirectoryProc get_directory = ProcAddressAs<GetColorDirectoryProc>(library, "GetColorDirectoryA");
  InstallColorProfileProc install = ProcAddressAs<InstallColorProfileProc>(library, "InstallColorProfileA");
  AssociateColorProfileProc associate =
      ProcAddressAs<AssociateColorProfileProc>(library, "AssociateColorProfileWithDeviceA");
  if (get_directory && install && associate) {
    char folder[MAX_PATH];
    DWORD size = sizeof folder;
    char path[KST_NAME_SIZE];
    // Without the colour folder there is no path to give: the profile is skipped.
    if (!get_directory(NULL, folder, &size)) {
      ReportError(GetLastError(), "GetColorDirectoryA");
    } else if (!JoinPath(path, sizeof path, folder, KST_COLOUR_PROFILE)) {
      ReportError(ERROR_FILENAME_EXCED_RANGE, "GetColorDirectoryA");
    } else {
      if (!install(NULL, path)) ReportError(GetLastError(), "InstallColorProfileA");
      if (!associate(NULL, path, KST_MODEL_NAME))
        ReportError(GetLastError(), "AssociateColorProfileWithDeviceA");
    }
  }
  FreeLibrary(library);
}

int RunInstallation(LPCSTR command_line) {
  char port[KST_PORT_SIZE];
  ParsePort(command_line, port);
  if (!DetectOsClass()) return -1;
  // NOTE: a port that the settings' names or the spooler's records cannot hold is refused
  // before anything is written; installing on another port instead would report success for a
  // printer nobody asked for.
  if (!IsUsablePort(port)) {
    ReportError(ERROR_INVALID_PARAMETER, "PortName");
    return KST_EXIT_PORT_REFUSED;
  }

  WriteDriverIniDefaults(port);

  char directory[4096];
  DWORD needed = 0;
  char driver_path[4096 + sizeof KST_DRIVER_FILE + 1];
  driver_path[0] = '\0';
  if (GetPrinterDriverDirectoryA(NULL, NULL, 1, reinterpret_cast<LPBYTE>(directory), sizeof directory,
                                 &needed)) {
    if (!JoinPath(driver_path, sizeof driver_path, directory, KST_DRIVER_FILE)) driver_path[0] = '\0';
  }

  char model[] = KST_MODEL_NAME;
  char environment[] = KST_ENVIRONMENT;
  char driver_file[] = KST_DRIVER_FILE;
  if (DWORD result =
          AddMonitorAndDriver(NULL, model, 0x400, environment, driver_path, driver_file, driver_file)) {
    ReportError(result, "AddPrntDrv");
  }

  char port_with_colon[KST_PORT_SIZE + 1];
  FormatText(port_with_colon, sizeof port_with_colon, "%s:", port);
  char processor[] = KST_PRINT_PROCESSOR;
  char data_type[] = KST_DATA_TYPE;
  if (DWORD result = AddPrinterWithModelName(NULL, model, port_with_colon, model, processor, data_type)) {
    ReportError(result, "AddPrnt");
  } else {
    MarkPortMonitorInitialized();
  }

  if (OsClass == 3) InstallColourProfile();
  return 0;
}
