// drvplace: registers the printer's port monitor, driver and printer with the spooler and writes
// the driver's default settings. The steps of the program, shared with its tests.
#pragma once

#include <windows.h>

#include "os_class.h"
#include "printer_names.h"

// Sizes of the program's fixed buffers.
#define KST_COMMAND_LINE_SIZE 1024
#define KST_PORT_SIZE 260
#define KST_NAME_SIZE 320  // a section name or file path built from the port or the Windows folder

// The exit code for a port that cannot be installed (nothing is written).
#define KST_EXIT_PORT_REFUSED 1

// Hands a failed step's error code and tag to the trace hook. It changes nothing the program does:
// the text goes to the debugger's output, which nobody sees unless a debugger listens.
void ReportError(DWORD error, LPCSTR step);

// The port of the command line's "/W" option (out port, KST_PORT_SIZE characters); "LPT1" without
// one. in command_line: at most KST_COMMAND_LINE_SIZE - 1 characters are read.
void ParsePort(LPCSTR command_line, LPSTR port);

// TRUE when the INI section names built from port and the spooler's records can hold it: not
// empty, no blank at its start, no control character, "]" or comma. Network ports
// ("\\server\printer") and ports of up to KST_PORT_SIZE - 1 characters are usable.
BOOL IsUsablePort(LPCSTR port);

// The default settings: win.ini's port sections, the store's data file, the model index and the
// store's map file, in that order. in port: the port without colon.
void WriteDriverIniDefaults(LPCSTR port);
void WriteEcpPortSettings(LPCSTR port);
void WriteDriverSettingsIni(LPCSTR port);
void WriteModelIndexIni(void);
void WriteSettingsMapIni(LPCSTR port);

// Registers the port monitor, then the driver. Returns 0 or the driver registration's error.
DWORD AddMonitorAndDriver(LPSTR server, LPSTR driver_name, DWORD version, LPSTR environment,
                          LPSTR driver_path, LPSTR data_file, LPSTR config_file);

// Adds the printer and stores its model name as printer data. Returns 0 or the error of AddPrinterA.
DWORD AddPrinterWithModelName(LPSTR server, LPSTR printer_name, LPSTR port, LPSTR driver_name,
                              LPSTR print_processor, LPSTR data_type);

// Marks the port monitor as initialised in its file in the system folder.
void MarkPortMonitorInitialized(void);

// Installs the colour profile and associates it with the printer (Windows 98-class systems).
void InstallColourProfile(void);

// The whole program: returns its exit code (-1 when the version cannot be read,
// KST_EXIT_PORT_REFUSED for a port that IsUsablePort refuses, else 0).
int RunInstallation(LPCSTR command_line);
