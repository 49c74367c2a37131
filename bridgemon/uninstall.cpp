// The uninstall mode of CBridgeMonitorApp: ends the running monitor, moves printers off the
// bridge's ports and removes the bridge driver's registry entries and files.
#include <vector>

#include "bridge_monitor_app.h"
#include "bridge_scan.h"
#include "reg_key.h"
#include "text_helpers.h"
#include "uninstall_progress_dlg.h"
#include "wininit_rename.h"

namespace {

const char kRegistrationRoot[] = "Software\\Tenmark";
const char kRunKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
const char kKnown16Dlls[] = "System\\CurrentControlSet\\Control\\SessionManager\\Known16DLLs";
const char kClassRoot[] = "System\\CurrentControlSet\\Services\\Class";

int Box(LPCTSTR text, UINT type) {
  return MessageBoxA(NULL, text, UNINSTALL_CAPTION, type | MB_ICONWARNING | MB_TOPMOST);
}

// Deletes, walking from the last subkey to the first, every subkey of key whose MatchingDeviceId
// equals id (without regard to case).
void DeleteMatchingSubKeys(CRegKeyWrapper& key, const CString& id) {
  CStringArray names;
  key.EnumSubKeys(names);
  for (int i = static_cast<int>(names.GetSize()) - 1; i >= 0; --i) {
    CString matching;
    if (key.QueryStringAt(names[i], "MatchingDeviceId", matching) && matching.CompareNoCase(id) == 0)
      key.DeleteSubKeyTree(names[i]);
  }
}

// Whether port is one of the names in ports ("LPT2:LPT3:"), whole and without regard to case:
// "PT2:" is none of them.
BOOL IsBridgePort(const CString& ports, LPCTSTR port) {
  for (int start = 0; start < ports.GetLength();) {
    const int end = ports.Mid(start).Find(':');
    if (end < 0) break;
    if (ports.Mid(start, end + 1).CompareNoCase(port) == 0) return TRUE;
    start += end + 1;
  }
  return FALSE;
}

}  // namespace

void CBridgeMonitorApp::m_RunUninstall(HANDLE mutex) {
  if (!ConfirmUninstall()) {
    ReleaseMutex(mutex);
    return;
  }
  CUninstallProgressDlg* dialog = new CUninstallProgressDlg;
  dialog->Create(CUninstallProgressDlg::IDD, NULL);
  m_pProgressDlg = dialog;
  m_pProgressCtrl = dialog->GetDlgItem(IDC_UNINSTALL_PROGRESS);
  if (m_pProgressCtrl != NULL) m_pProgressCtrl->SendMessage(PBM_SETRANGE, 0, MAKELPARAM(0, 100));
  SetProgress(0, 20,
              "Registrierung wird \xfc"
              "berpr\xfc"
              "ft...");
  dialog->SetWindowText(UNINSTALL_CAPTION);
  dialog->ShowWindow(SW_SHOW);

  if (m_bInfIdentified) CollectBridgePorts();
  SetProgress(20, 70, "Druckeranschlu\xdf wird neu zugewiesen...");
  if (m_bInfIdentified) ReassignPrinterPorts();
  StepProgress(10);

  CStringArray others;
  CString pattern;
  pattern.Format("%s\\inf\\Other\\*LpUsb*.inf", static_cast<LPCTSTR>(GetWindowsDir()));
  int count = FindFiles(others, pattern);
  CString own;
  own.Format("%s\\inf\\Other\\%sLpUsb%s.inf", static_cast<LPCTSTR>(GetWindowsDir()),
             static_cast<LPCTSTR>(m_strProvider), static_cast<LPCTSTR>(m_strSuffix));
  if (count > 0 && !m_strSuffix.IsEmpty() && IsExistingFile(own)) --count;
  m_bNoOtherBridgeInf = count == 0;

  RemoveRegistration();
  SetProgress(70, 100, "Registrierung wird ge\xe4ndert...");
  if (m_bInfIdentified) RemoveDeviceRegistry();
  DeleteDriverFiles();
  SetProgress(100, -1, NULL);
  Sleep(150);
  m_pProgressCtrl = NULL;
  m_pProgressDlg = NULL;
  dialog->DestroyWindow();
  delete dialog;
  ReleaseMutex(mutex);

  if (m_bSilent) return;
  if (m_strBridgePorts.IsEmpty()) {
    Box("Deinstallation abgeschlossen.", MB_OK);
  } else if (Box("Sie m\xfcssen den Computer neu starten, um die Deinstallation abzuschlie\xdf"
                 "en.\nSoll der Computer jetzt neu gestartet werden?",
                 MB_OKCANCEL) == IDOK) {
    ExitWindowsEx(EWX_REBOOT, 0);
  } else {
    Box("Starten Sie den Computer zu einem sp\xe4teren Zeitpunkt neu, um die Deinstallation "
        "abzuschlie\xdf"
        "en.",
        MB_OK);
  }
}

BOOL CBridgeMonitorApp::ConfirmUninstall() {
  if (!m_bInfIdentified) return TRUE;
  if (!m_bSilent && Box("Wollen Sie den Treiber f\xfcr den USB-Anschlu\xdf tats\xe4"
                        "chlich deinstallieren?",
                        MB_YESNO) == IDNO)
    return FALSE;
  for (int passes = 0; passes < 3;) {
    if (!IsBridgeConnected()) {
      Sleep(300);
      ++passes;
      continue;
    }
    if (Box("Das Deinstallationsprogramm hat festgestellt, da\xdf der KESTRA T4500X Series USB-Anschlu\xdf"
            "\" mit dem Computer verbunden ist.\nZiehen Sie bitte das USB-Kabel heraus, bevor Sie die "
            "Deinstallation durchf\xfchren.",
            MB_RETRYCANCEL) == IDCANCEL)
      return FALSE;
    // NOTE: the pause after Retry also keeps an answer that comes back at once (a script, a
    // user who is not there) from asking again without end at full speed.
    Sleep(300);
    passes = 0;
  }
  return TRUE;
}

BOOL CBridgeMonitorApp::IsBridgeConnected() {
  for (int number = 0; number <= 4; ++number) {
    CString name;
    name.Format("\\\\.\\LpUsb%d", number);
    HANDLE device = CreateFileA(name, 0, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (device == INVALID_HANDLE_VALUE) continue;
    BYTE descriptor[18] = {};
    DWORD returned = 0;
    const BOOL read = DeviceIoControl(device, IOCTL_LPUSB_GET_DEVICE_DESCRIPTOR, NULL, 0, descriptor,
                                      sizeof descriptor, &returned, NULL);
    CloseHandle(device);
    if (!read || returned < sizeof descriptor) continue;
    CString vid_pid;
    vid_pid.Format("VID_%04X&PID_%04X", descriptor[8] | (descriptor[9] << 8),
                   descriptor[10] | (descriptor[11] << 8));
    if (vid_pid.CompareNoCase(m_strVidPid) == 0) return TRUE;
  }
  return FALSE;
}

int CBridgeMonitorApp::CollectBridgePorts() {
  if (m_strRootName.IsEmpty()) return 0;
  CRegKeyWrapper root;
  if (!root.AttachAndOpen(HKEY_LOCAL_MACHINE, CString("Enum\\Root\\") + m_strRootName, KEY_ALL_ACCESS))
    return 0;
  CStringArray instances;
  root.EnumSubKeys(instances);
  int added = 0;
  for (int i = static_cast<int>(instances.GetSize()) - 1; i >= 0; --i) {
    CString port;
    if (!root.QueryStringAt(instances[i], "PORTNAME", port) || port.IsEmpty()) continue;
    if (m_strBridgePorts.Find(port + ":") >= 0) continue;
    m_strBridgePorts += port + ":";
    ++added;
  }
  return added;
}

int CBridgeMonitorApp::ReassignPrinterPorts() {
  const char* target = m_strBridgePorts.Find("LPT1:") >= 0 ? "FILE:" : "LPT1:";
  std::vector<BYTE> buffer;
  const DWORD printers = EnumLocalPrinters(5, buffer);
  const PRINTER_INFO_5A* info = reinterpret_cast<const PRINTER_INFO_5A*>(buffer.data());
  const int step = 40 / static_cast<int>(printers > 0 ? printers : 1) + 1;
  int moved = 0;
  for (DWORD i = 0; i < printers; ++i) {
    StepProgress(step);
    if (info[i].pPortName == NULL || info[i].pPrinterName == NULL) continue;
    if (!IsBridgePort(m_strBridgePorts, info[i].pPortName)) continue;
    HANDLE printer = NULL;
    if (!OpenPrinterA(info[i].pPrinterName, &printer, NULL)) continue;
    DWORD needed = 0;
    GetPrinterA(printer, 2, NULL, 0, &needed);
    if (needed > 0) {
      std::vector<BYTE> details(needed);
      if (GetPrinterA(printer, 2, details.data(), needed, &needed)) {
        PRINTER_INFO_2A* record = reinterpret_cast<PRINTER_INFO_2A*>(details.data());
        char new_port[8];
        lstrcpyA(new_port, target);
        record->pPortName = new_port;
        if (SetPrinterA(printer, 2, details.data(), 0)) {
          ++moved;
          SendMessageTimeoutA(HWND_BROADCAST, WM_DEVMODECHANGE, 0,
                              reinterpret_cast<LPARAM>(info[i].pPrinterName), SMTO_ABORTIFHUNG, 1000, NULL);
        }
      }
    }
    ClosePrinter(printer);
  }
  return moved;
}

HWND CBridgeMonitorApp::m_FindRunningMonitor() {
  CRegKeyWrapper key;
  key.Attach(HKEY_LOCAL_MACHINE);
  DWORD value = 0;
  if (m_strModuleName.IsEmpty() || !key.OpenSubKey(kRegistrationRoot, KEY_ALL_ACCESS) ||
      !key.QueryDwordAt(m_strClass, m_strModuleName, value))
    return NULL;
  HWND window = reinterpret_cast<HWND>(static_cast<UINT_PTR>(value));
  if (!IsWindow(window)) return NULL;
  // The stored handle may be stale and name another program's window by now: only the monitor's
  // dialog, of another process, is told to end.
  char class_name[16] = "";
  char caption[32] = "";
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  GetClassNameA(window, class_name, sizeof class_name);
  GetWindowTextA(window, caption, sizeof caption);
  if (process == GetCurrentProcessId() || lstrcmpA(class_name, "#32770") != 0 ||
      lstrcmpA(caption, BRIDGE_MONITOR_CAPTION) != 0)
    return NULL;
  return window;
}

void CBridgeMonitorApp::RemoveRegistration() {
  if (HWND monitor = m_FindRunningMonitor()) {
    DWORD_PTR result = 0;
    SendMessageTimeoutA(monitor, WM_BRIDGE_SHUTDOWN, 0, 0, SMTO_ABORTIFHUNG, BRIDGE_SHUTDOWN_TIMEOUT,
                        &result);
    Sleep(100);
  }

  CRegKeyWrapper tenmark;
  if (tenmark.AttachAndOpen(HKEY_LOCAL_MACHINE, kRegistrationRoot, KEY_ALL_ACCESS)) {
    if (!m_strModuleName.IsEmpty()) tenmark.DeleteValueAt(m_strClass, m_strModuleName);
    if (!m_strSuffix.IsEmpty()) tenmark.DeleteValueAt(m_strClass, CString("DrvSrc") + m_strSuffix);
  }
  if (!m_strClass.IsEmpty()) DeleteRegKeyIfEmpty(HKEY_LOCAL_MACHINE, kRegistrationRoot, m_strClass);
  DeleteRegKeyIfEmpty(HKEY_LOCAL_MACHINE, "Software", "Tenmark");

  CRegKeyWrapper run;
  if (!m_strModuleName.IsEmpty() && run.AttachAndOpen(HKEY_LOCAL_MACHINE, kRunKey, KEY_ALL_ACCESS))
    run.DeleteValue(m_strModuleName);
  CRegKeyWrapper known;
  if (known.AttachAndOpen(HKEY_LOCAL_MACHINE, kKnown16Dlls, KEY_ALL_ACCESS)) {
    if (!m_strDllName.IsEmpty()) known.DeleteValue(m_strDllName);
    if (!m_strModuleName.IsEmpty()) known.DeleteValue(m_strModuleName);
  }

  const CString system = GetSystemDir();
  CString path;
  if (!m_strDllName.IsEmpty()) {
    path.Format("%s\\%s", static_cast<LPCTSTR>(system), static_cast<LPCTSTR>(m_strDllName));
    ForceDeleteFile(path);
  }
  if (!m_strModuleName.IsEmpty()) {
    path.Format("%s\\%s", static_cast<LPCTSTR>(system), static_cast<LPCTSTR>(m_strModuleName));
    if (!ForceDeleteFile(path) && GetLastError() == ERROR_ACCESS_DENIED) ScheduleDeleteOnReboot("NUL", path);
  }
}

void CBridgeMonitorApp::RemoveDeviceRegistry() {
  // A subtree is deleted only by an id that was read and is not empty.
  CRegKeyWrapper device_class;
  if (!m_strClass.IsEmpty() && !m_strHardwareId.IsEmpty() &&
      device_class.AttachAndOpen(HKEY_LOCAL_MACHINE, kClassRoot, KEY_ALL_ACCESS) &&
      device_class.OpenSubKey(m_strClass, KEY_ALL_ACCESS)) {
    DeleteMatchingSubKeys(device_class, m_strHardwareId);
    device_class.Close();
    DeleteRegKeyIfEmpty(HKEY_LOCAL_MACHINE, kClassRoot, m_strClass);
  }
  StepProgress(7);

  CRegKeyWrapper usb;
  if (!m_strVidPid.IsEmpty() && usb.AttachAndOpen(HKEY_LOCAL_MACHINE, "Enum\\USB", KEY_ALL_ACCESS))
    usb.DeleteSubKeyTree(m_strVidPid);
  usb.Close();
  DeleteRegKeyIfEmpty(HKEY_LOCAL_MACHINE, "Enum", "USB");
  StepProgress(3);

  CRegKeyWrapper ports;
  if (!m_strRootName.IsEmpty() && ports.AttachAndOpen(HKEY_LOCAL_MACHINE, kClassRoot, KEY_ALL_ACCESS) &&
      ports.OpenSubKey("Ports", KEY_ALL_ACCESS)) {
    DeleteMatchingSubKeys(ports, m_strRootName);
    ports.Close();
    DeleteRegKeyIfEmpty(HKEY_LOCAL_MACHINE, kClassRoot, "Ports");
  }
  StepProgress(3);

  if (!m_strRootName.IsEmpty()) DeleteRegKeyTree(HKEY_LOCAL_MACHINE, "Enum\\Root", m_strRootName);
  StepProgress(2);
}

void CBridgeMonitorApp::DeleteDriverFiles() {
  const CString windows = GetWindowsDir();
  const CString system = GetSystemDir();
  CString path;
  // Names built from an empty provider or suffix would name another product's files.
  if (!m_strSuffix.IsEmpty()) {
    path.Format("%s\\Inf\\Other\\%sLpUsb%s.inf", static_cast<LPCTSTR>(windows),
                static_cast<LPCTSTR>(m_strProvider), static_cast<LPCTSTR>(m_strSuffix));
    if (!m_strProvider.IsEmpty()) ForceDeleteFile(path);
  }
  StepProgress(4);
  if (!m_strSuffix.IsEmpty()) {
    path.Format("%s\\Inf\\Halvn%s.inf", static_cast<LPCTSTR>(windows), static_cast<LPCTSTR>(m_strSuffix));
    ForceDeleteFile(path);
    path.Format("%s\\Inf\\Halvn%s.pnf", static_cast<LPCTSTR>(windows), static_cast<LPCTSTR>(m_strSuffix));
    ForceDeleteFile(path);
  }
  StepProgress(4);
  if (m_bNoOtherBridgeInf) {
    path.Format("%s\\LpUsb.sys", static_cast<LPCTSTR>(system));
    ForceDeleteFile(path);
    StepProgress(3);
    path.Format("%s\\Halvane.vxd", static_cast<LPCTSTR>(system));
    ForceDeleteFile(path);
    StepProgress(3);
  }
  StepProgress(6);
}

void CBridgeMonitorApp::SetProgress(int position, int ceiling, LPCTSTR text) {
  m_nProgressPos = position;
  if (ceiling != -1) m_nProgressCeiling = ceiling;
  if (m_nProgressPos > m_nProgressCeiling) m_nProgressPos = m_nProgressCeiling;
  if (m_pProgressCtrl != NULL) {
    m_pProgressCtrl->SendMessage(PBM_SETPOS, static_cast<WPARAM>(m_nProgressPos), 0);
    if (text != NULL && m_pProgressDlg != NULL) m_pProgressDlg->SetDlgItemText(IDC_UNINSTALL_PHASE, text);
  }
  Sleep(10);
}

void CBridgeMonitorApp::StepProgress(int amount) {
  SetProgress(m_nProgressPos + amount, -1, NULL);
}
