#include "launcher.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "browser.h"
#include "dlg_lib.h"
#include "flowpath_info.h"
#include "gfxlb_entry.h"
#include "langcodes_entry.h"
#include "local_responder.h"
#include "lr_connct_form_info.h"
#include "lr_fallbk_form_info.h"
#include "lr_permit_form_info.h"
#include "lr_select_form_info.h"
#include "lr_splash_form_info.h"
#include "network_layer.h"
#include "process_snooper.h"
#include "zk_object_exception.h"
#include "zk_socket.h"

const char kLauncherClass[] = "Linkrunner 2";

namespace {

constexpr UINT_PTR kBrowserTimer = 1;

// The program's state, owned by the main window.
cDlgLib* g_pDlgLib = nullptr;
cGfxlbEntry* g_pGfxlb = nullptr;
cLangcodesEntry* g_pLangcodes = nullptr;
cFlowpathInfo* g_pConfig = nullptr;
cBrowser* g_pBrowser = nullptr;
cNetworkLayer* g_pNetwork = nullptr;
cProcessSnooper* g_pBrowserProcess = nullptr;
cLocalResponder* g_pResponder = nullptr;
cZKSocket* g_pProbe = nullptr;  // the socket of the probe under way, then the listener
HWND g_hStatusDlg = 0;
LANGID g_wLangID = 0x0409;
int g_bFirstPass = 1;
int g_bFirstSelection = 1;
int g_nSilentRounds = 0;  // rounds of connecting in a row that asked the user nothing
int g_bLaunched = 0;
int g_bBrowserDone = 0;
HINSTANCE g_hInstance = 0;
HWND g_hMainWnd = 0;

void GiveUp(HWND hWnd) {
  PostMessageA(hWnd, WM_LAUNCH_GIVE_UP, 0, 0);
}

LANGID ConfiguredLanguage() {
  char szCode[4] = {};
  g_pConfig->GetLanguage(szCode, sizeof szCode);
  return g_pLangcodes->GetLangID(szCode);
}

// Asks the user's permission with lrpermis.frm. Only Yes goes on: No, and a box that could not be
// shown, give up.
bool AskPermission(HWND hWnd) {
  cLRPermitFormInfo* pForm = new (std::nothrow) cLRPermitFormInfo;
  if (pForm == nullptr) return false;
  char szText[256];
  char szTitle[256];
  pForm->GetField1(szText, sizeof szText);
  pForm->GetTitle(szTitle, sizeof szTitle);
  const int nAnswer = MessageBoxExA(hWnd, szText, szTitle, MB_YESNO, g_wLangID);
  delete pForm;
  return nAnswer != IDNO && nAnswer != 0;
}

template <class T>
void DeleteGlobal(T*& pGlobal) {
  T* pObject = pGlobal;
  pGlobal = nullptr;
  delete pObject;
}

LRESULT OnCreate(HWND hWnd) {
  try {
    g_pDlgLib = new cDlgLib;
    g_pGfxlb = new cGfxlbEntry;
    g_pLangcodes = new cLangcodesEntry;
    g_pConfig = new cFlowpathInfo;
  } catch (const cZK_ObjectException&) {
    // Objects already made are left as they are, with their libraries loaded.
    g_pDlgLib = nullptr;
    g_pGfxlb = nullptr;
    g_pLangcodes = nullptr;
    g_pConfig = nullptr;
    return -1;
  } catch (const std::bad_alloc&) {
    g_pDlgLib = nullptr;
    g_pGfxlb = nullptr;
    g_pLangcodes = nullptr;
    g_pConfig = nullptr;
    return -1;
  }
  g_wLangID = ConfiguredLanguage();
  SetThreadLocale(MAKELCID(g_wLangID, SORT_DEFAULT));
  PostMessageA(hWnd, WM_LAUNCH_START, 0, 0);
  return 0;
}

void OnStart(HWND hWnd) {
  int nDisable = 0;
  g_pConfig->GetDisable(nDisable);
  if (nDisable != 0) return GiveUp(hWnd);

  switch (ChooseBrowser()) {
    case NetscapeEarly:
      g_pBrowser = new (std::nothrow) cNetscapeEarlyBrowser;
      break;
    case NetscapeLate:
      g_pBrowser = new (std::nothrow) cNetscapeLateBrowser;
      break;
    case InternetExplorer:
      g_pBrowser = new (std::nothrow) cIEBrowser;
      break;
    default:
      break;
  }
  if (g_pBrowser == nullptr) return GiveUp(hWnd);
  if (!g_pBrowser->IsSupported()) return GiveUp(hWnd);
  if (g_pBrowser->UsesProxy()) return GiveUp(hWnd);

  g_pDlgLib->SetLangID(ConfiguredLanguage());

  int nWelcome = 0;
  g_pConfig->GetShowWelcomeDialog(nWelcome);
  if (nWelcome != 0) {
    if (cLRSplashFormInfo* pForm = new (std::nothrow) cLRSplashFormInfo) {
      char szFile[256];
      HANDLE hFirst = 0;
      HANDLE hSecond = 0;
      if (pForm->GetField3(szFile, sizeof szFile) > 0) hFirst = g_pGfxlb->LoadBitmapFile(szFile, 0);
      if (pForm->GetField2(szFile, sizeof szFile) > 0) hSecond = g_pGfxlb->LoadBitmapFile(szFile, 0);
      char szTitle[256];
      char szText[256];
      pForm->GetTitle(szTitle, sizeof szTitle);
      pForm->GetField1(szText, sizeof szText);
      g_pDlgLib->OK_SplashEx(hFirst, hSecond, szTitle, szText);
      delete pForm;
    }
  }

  char szShowAllow[256];
  g_pConfig->GetShowAllow(szShowAllow, sizeof szShowAllow);
  if (std::strcmp(szShowAllow, "BeforeLiveConnection") == 0 && !AskPermission(hWnd)) return GiveUp(hWnd);

  if (cLRConnctFormInfo* pForm = new (std::nothrow) cLRConnctFormInfo) {
    char szText[256];
    char szTitle[256];
    pForm->GetField1(szText, sizeof szText);
    pForm->GetTitle(szTitle, sizeof szTitle);
    g_hStatusDlg = g_pDlgLib->CreateStatusDlgEx(szTitle, szText);
    delete pForm;
  }
  PostMessageA(hWnd, WM_LAUNCH_CONNECT, 0, 0);
}

void OnGiveUp(HWND hWnd) {
  if (g_hStatusDlg != 0) {
    const HWND hStatus = g_hStatusDlg;
    g_hStatusDlg = 0;  // the message loop no longer offers messages to a destroyed dialog
    g_pDlgLib->DestroyStatusDlg(hStatus);
  }
  int nFallback = 0;
  g_pConfig->GetShowFallbackDialog(nFallback);
  if (nFallback != 0) {
    if (cLRFallbkFormInfo* pForm = new (std::nothrow) cLRFallbkFormInfo) {
      char szTitle[128];
      char szText[256];
      pForm->GetTitle(szTitle, sizeof szTitle);
      pForm->GetField1(szText, sizeof szText);
      MessageBoxExA(hWnd, szText, szTitle, MB_OK, g_wLangID);
      delete pForm;
    }
  }
  DestroyWindow(hWnd);
}

void StartProbe(HWND hWnd) {
  g_bFirstPass = 0;
  char szPingHost[256];
  g_pConfig->GetPingHost(szPingHost, sizeof szPingHost);
  if (szPingHost[0] == '\0') return GiveUp(hWnd);
  // A new socket for each probe: a late answer to an earlier one cannot be taken for this one.
  DeleteGlobal(g_pProbe);
  try {
    g_pProbe = new (std::nothrow) cZKSocket(hWnd, WM_LAUNCH_SOCKET, WM_LAUNCH_SOCKET_FAILED);
  } catch (const cZK_ObjectException&) {
    return GiveUp(hWnd);
  }
  // A socket without its window or its socket would never report the probe's outcome.
  if (g_pProbe == nullptr || !g_pProbe->IsUsable()) return GiveUp(hWnd);
  g_pProbe->Connect(szPingHost, 80, 10000);
}

void OnConnect(HWND hWnd) {
  if (g_pNetwork == nullptr) {
    g_pNetwork = new (std::nothrow) cNetworkLayer;
    if (g_pNetwork == nullptr) return GiveUp(hWnd);
  }
  if (g_bFirstPass && g_pNetwork->IsConnected()) return StartProbe(hWnd);

  int bAsked = 0;
  char szShowAllow[256];
  g_pConfig->GetShowAllow(szShowAllow, sizeof szShowAllow);
  if (std::strcmp(szShowAllow, "BeforeDialup") == 0) {
    if (!AskPermission(hWnd)) return GiveUp(hWnd);
    bAsked = 1;
  }

  char** apszNames = g_pNetwork->GetSelectableNames();
  int nNames = 0;
  while (apszNames != nullptr && apszNames[nNames] != nullptr) ++nNames;
  if (nNames >= 2) {
    cLRSelectFormInfo* pForm = new (std::nothrow) cLRSelectFormInfo;
    if (pForm == nullptr) return GiveUp(hWnd);
    char szTitle[256];
    char szField1[256];
    char szField2[256];
    char szPrompt[256];
    pForm->GetTitle(szTitle, sizeof szTitle);
    pForm->GetField1(szField1, sizeof szField1);
    pForm->GetField2(szField2, sizeof szField2);
    if (g_bFirstSelection)
      pForm->GetField3(szPrompt, sizeof szPrompt);
    else
      pForm->GetField4(szPrompt, sizeof szPrompt);
    const char* pszChosen = g_pDlgLib->SelectionDialogEx(szTitle, szPrompt, apszNames, szField1, szField2,
                                                         g_bFirstSelection ? 0 : 1);
    delete pForm;
    if (pszChosen == nullptr) return GiveUp(hWnd);
    g_nSilentRounds = 0;
    const int bConnected = g_pNetwork->ConnectByName(pszChosen);
    g_bFirstSelection = 0;
    if (!bConnected) {
      PostMessageA(hWnd, WM_LAUNCH_CONNECT, 0, 0);
      return;
    }
    return StartProbe(hWnd);
  }
  if (nNames == 1) {
    // With one connection and nothing asked, a probe that keeps failing would redial forever.
    g_nSilentRounds = bAsked ? 0 : g_nSilentRounds + 1;
    if (g_nSilentRounds > kMaxSilentRounds) return GiveUp(hWnd);
    if (!g_pNetwork->ConnectByName(apszNames[0])) return GiveUp(hWnd);
    return StartProbe(hWnd);
  }
  GiveUp(hWnd);
}

void Launch(HWND hWnd) {
  unsigned short nPort = 0;
  g_pProbe->Reset();
  g_pProbe->Listen("127.0.0.1", nPort);

  char szExePath[260] = {};
  g_pBrowser->GetExePath(szExePath, 255);
  char szSite[256];
  char szLogin[256];
  g_pConfig->GetLaunchSite(szSite, sizeof szSite);
  g_pConfig->GetLogin(szLogin, sizeof szLogin);
  char* pszCommandLine = BuildBrowserCommandLine(szExePath, szSite, szLogin, nPort);
  if (pszCommandLine == nullptr) return GiveUp(hWnd);

  if (g_hStatusDlg != 0) {
    const HWND hStatus = g_hStatusDlg;
    g_hStatusDlg = 0;
    g_pDlgLib->DestroyStatusDlg(hStatus);
  }
  g_pResponder = new (std::nothrow) cLocalResponder(g_pConfig);
  g_pBrowserProcess = new (std::nothrow) cProcessSnooper(pszCommandLine);
  std::free(pszCommandLine);  // CreateProcessA has copied it
  if (g_pBrowserProcess == nullptr) return GiveUp(hWnd);
  g_bLaunched = 1;
  g_pConfig->SetCancel(1);
  SetTimer(hWnd, kBrowserTimer, 1000, nullptr);
}

void OnSocket(HWND hWnd, WPARAM wParam, LPARAM lParam) {
  cZKSocket* pSocket = reinterpret_cast<cZKSocket*>(lParam);
  switch (static_cast<int>(wParam)) {
    case ZKSOCKET_READ:
    case ZKSOCKET_ACCEPT:
    case ZKSOCKET_CLOSED:
    case ZKSOCKET_ERROR:
      // Connections are accepted on the listener alone; the responder knows its connections.
      if (wParam == ZKSOCKET_ACCEPT && pSocket != g_pProbe) break;
      if (g_pResponder != nullptr && g_bLaunched)
        g_pResponder->OnSocketEvent(static_cast<int>(wParam), pSocket);
      break;
    case ZKSOCKET_CONNECTED:
      // Only the probe under way launches, and only once.
      if (pSocket == g_pProbe && !g_bLaunched) Launch(hWnd);
      break;
    default:
      break;
  }
}

void OnSocketFailed(HWND hWnd, LPARAM lParam) {
  // A failure of anything but the probe under way (or after the launch) starts no new round.
  if (reinterpret_cast<cZKSocket*>(lParam) != g_pProbe || g_bLaunched) return;
  DeleteGlobal(g_pProbe);
  PostMessageA(hWnd, WM_LAUNCH_CONNECT, 0, 0);
}

void OnDestroy() {
  DeleteGlobal(g_pBrowserProcess);
  DeleteGlobal(g_pNetwork);
  DeleteGlobal(g_pResponder);
  DeleteGlobal(g_pProbe);
  DeleteGlobal(g_pLangcodes);
  DeleteGlobal(g_pConfig);
  DeleteGlobal(g_pGfxlb);
  DeleteGlobal(g_pBrowser);
  DeleteGlobal(g_pDlgLib);
  PostQuitMessage(0);
}

// Appends piece to the text, growing the buffer in steps of 256 bytes. false when memory runs out
// (the buffer is then freed).
bool Append(char*& pszText, size_t& nCapacity, const char* pszPiece) {
  const size_t nLength = std::strlen(pszText);
  const size_t nPiece = std::strlen(pszPiece);
  while (nLength + nPiece + 1 > nCapacity) {
    char* pszGrown = static_cast<char*>(std::realloc(pszText, nCapacity + 256));
    if (pszGrown == nullptr) {
      std::free(pszText);
      pszText = nullptr;
      return false;
    }
    pszText = pszGrown;
    nCapacity += 256;
  }
  std::memcpy(pszText + nLength, pszPiece, nPiece + 1);
  return true;
}

}  // namespace

char* BuildBrowserCommandLine(const char* pszExePath, const char* pszLaunchSite, const char* pszLogin,
                              unsigned int nPort) {
  size_t nCapacity = 256;
  char* pszText = static_cast<char*>(std::malloc(nCapacity));
  if (pszText == nullptr) return nullptr;
  pszText[0] = '\0';
  char szRedirect[40];
  std::snprintf(szRedirect, sizeof szRedirect, "&redirect=127.0.0.1:%u", nPort);
  const char* apszPieces[] = {"\"", pszExePath, "\"", " ", pszLaunchSite, "login=", pszLogin, szRedirect};
  for (const char* pszPiece : apszPieces) {
    if (!Append(pszText, nCapacity, pszPiece)) return nullptr;
  }
  return pszText;
}

// The handling of each message of the main window.
static LRESULT Dispatch(HWND hWnd, UINT nMessage, WPARAM wParam, LPARAM lParam) {
  switch (nMessage) {
    case WM_CREATE:
      return OnCreate(hWnd);
    case WM_DESTROY:
      OnDestroy();
      return 0;
    case WM_TIMER:
      if (wParam == kBrowserTimer && g_pBrowserProcess != nullptr && !g_bBrowserDone &&
          !g_pBrowserProcess->IsRunning(10)) {
        g_bBrowserDone = 1;
        PostMessageA(hWnd, WM_LAUNCH_BROWSER_DONE, 0, 0);
      }
      return 0;
    case WM_LAUNCH_START:
      OnStart(hWnd);
      return 0;
    case WM_LAUNCH_GIVE_UP:
      OnGiveUp(hWnd);
      return 0;
    case WM_LAUNCH_CONNECT:
      OnConnect(hWnd);
      return 0;
    case WM_LAUNCH_SOCKET:
      OnSocket(hWnd, wParam, lParam);
      return 0;
    case WM_LAUNCH_SOCKET_FAILED:
      OnSocketFailed(hWnd, lParam);
      return 0;
    case WM_LAUNCH_BROWSER_DONE:
      DestroyWindow(hWnd);
      return 0;
    default:
      return DefWindowProcA(hWnd, nMessage, wParam, lParam);
  }
}

LRESULT CALLBACK LauncherWndProc(HWND hWnd, UINT nMessage, WPARAM wParam, LPARAM lParam) {
  try {
    return Dispatch(hWnd, nMessage, wParam, lParam);
  } catch (...) {
    // NOTE: no exception may leave the window procedure. A step that failed this way (memory
    // running out where nothing else caught it) ends like any failed step.
    switch (nMessage) {
      case WM_CREATE:
        return -1;
      case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
      case WM_LAUNCH_GIVE_UP:
        DestroyWindow(hWnd);
        return 0;
      default:
        // Once the browser runs, the launch waits for it whatever a request could not get.
        if (!g_bLaunched) GiveUp(hWnd);
        return 0;
    }
  }
}

int RunLauncher(HINSTANCE hInstance, HINSTANCE hPrevInstance) {
  if (hPrevInstance == nullptr) {
    WNDCLASSA wc = {};
    wc.lpfnWndProc = LauncherWndProc;
    wc.hInstance = hInstance;
    wc.hIcon = LoadIconA(nullptr, IDI_APPLICATION);
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    wc.lpszClassName = kLauncherClass;
    if (!RegisterClassA(&wc)) return 0;
  }
  g_hInstance = hInstance;
  g_hMainWnd = CreateWindowExA(0, kLauncherClass, kLauncherClass, 0, CW_USEDEFAULT, CW_USEDEFAULT,
                               CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, hInstance, nullptr);
  if (g_hMainWnd == nullptr) return 0;
  ShowWindow(g_hMainWnd, SW_HIDE);
  MSG message;
  while (GetMessageA(&message, nullptr, 0, 0) > 0) {
    if (g_hStatusDlg != 0 && IsDialogMessageA(g_hStatusDlg, &message)) continue;
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  return static_cast<int>(message.wParam);
}
