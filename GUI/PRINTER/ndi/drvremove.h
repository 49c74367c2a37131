// drvremove: takes the printer, its driver and its port monitor out of the spooler again, with
// the spooler's registry keys of the three and the colour profile's association. The steps of
// the program, shared with its tests.
#pragma once

#include <windows.h>

#include "os_class.h"
#include "printer_names.h"

// The spooler's keys under HKEY_LOCAL_MACHINE.
#define KST_MONITORS_KEY "System\\CurrentControlSet\\control\\Print\\Monitors"
#define KST_DRIVERS_KEY_FORMAT "System\\CurrentControlSet\\control\\Print\\Environments\\%s\\Drivers"
#define KST_PRINTERS_KEY "System\\CurrentControlSet\\control\\Print\\Printers"

// Hands a failed step's error code and tag to the trace hook; it changes nothing the program
// does (the text goes to the debugger's output).
void ReportError(DWORD error, LPCSTR step);

// Takes the colour profile's association with the printer away (Windows 98-class systems). A
// colour folder that cannot be read, or whose profile path does not fit, skips it.
void DisassociateColourProfile(void);

// Opens key_path under HKEY_LOCAL_MACHINE and deletes its subkey; a failed open is reported.
void DeleteSpoolerKey(LPCSTR key_path, LPCSTR subkey);

// The whole program: returns its exit code (-1 when the printer cannot be opened, else 0). A
// driver still in use by another printer keeps its key.
int RunRemoval(void);
