#include "zk_socket.h"

#include <cstring>
#include <map>
#include <new>

#include "zk_object_exception.h"

namespace {

constexpr char kClassName[] = "cZKSocket";
constexpr UINT_PTR kConnectTimer = 1;
constexpr long kConnectEvents = FD_READ | FD_CONNECT | FD_CLOSE;
constexpr long kListenEvents = FD_ACCEPT | FD_CLOSE;
constexpr long kConnectionEvents = FD_READ | FD_CLOSE;

// Hidden window to object, ordered by handle; touched only on the launcher's one thread.
std::map<HWND, cZKSocket*>& Sockets() {
  static std::map<HWND, cZKSocket*> sockets;
  return sockets;
}
int g_bClassRegistered = 0;

cZKSocket* FindSocket(HWND hWnd) {
  auto found = Sockets().find(hWnd);
  return found == Sockets().end() ? nullptr : found->second;
}

}  // namespace

LRESULT CALLBACK ZKSocketWndProc(HWND hWnd, UINT nMessage, WPARAM wParam, LPARAM lParam) {
  cZKSocket* pSocket = FindSocket(hWnd);
  if (pSocket) {
    switch (nMessage) {
      case WM_SOCKET_SELECT:
        return pSocket->m_OnSelect(wParam, lParam);
      case WM_SOCKET_RESOLVED:
        return pSocket->m_OnResolved(wParam);
      case WM_TIMER:
        if (wParam == kConnectTimer) return pSocket->m_OnTimer();
        break;
      default:
        break;
    }
  }
  return DefWindowProcA(hWnd, nMessage, wParam, lParam);
}

cZKSocket::cZKSocket(HWND hOwner, UINT nNotifyMessage, UINT nFailureMessage)
    : m_hOwner(hOwner), m_nNotifyMessage(nNotifyMessage), m_nFailureMessage(nFailureMessage) {
  m_Open();
  if (m_hWnd) m_hSocket = socket(AF_INET, SOCK_STREAM, 0);
}

cZKSocket::cZKSocket(SOCKET hSocket, HWND hOwner, UINT nNotifyMessage, UINT nFailureMessage)
    : m_hOwner(hOwner), m_nNotifyMessage(nNotifyMessage), m_nFailureMessage(nFailureMessage) {
  try {
    m_Open();
  } catch (const cZK_ObjectException&) {
    closesocket(hSocket);
    throw;
  }
  if (!m_hWnd) {
    closesocket(hSocket);  // an inert object cannot serve the connection
    return;
  }
  m_hSocket = hSocket;
  WSAAsyncSelect(m_hSocket, m_hWnd, WM_SOCKET_SELECT, kConnectionEvents);
}

void cZKSocket::m_Open() {
  const HINSTANCE hInstance = GetModuleHandleA(nullptr);
  if (!g_bClassRegistered) {
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = ZKSocketWndProc;
    windowClass.hInstance = hInstance;
    windowClass.hIcon = LoadIconA(nullptr, IDI_APPLICATION);
    windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    windowClass.lpszClassName = kClassName;
    if (RegisterClassA(&windowClass)) g_bClassRegistered = 1;
  }
  if (!g_bClassRegistered) return;
  m_hWnd = CreateWindowExA(0, kClassName, kClassName, 0, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                           CW_USEDEFAULT, nullptr, nullptr, hInstance, nullptr);
  if (!m_hWnd) return;
  try {
    Sockets()[m_hWnd] = this;
  } catch (const std::bad_alloc&) {
    // Without its entry the window's notifications would reach no object.
    DestroyWindow(m_hWnd);
    m_hWnd = 0;
    throw cZK_ObjectException(1);
  }
  if (WSAStartup(MAKEWORD(1, 1), &m_wsaData) == 0) {
    if (m_wsaData.wVersion == MAKEWORD(1, 1))
      m_bStarted = 1;
    else
      WSACleanup();
  }
}

cZKSocket::~cZKSocket() {
  if (m_hWnd) KillTimer(m_hWnd, kConnectTimer);
  // A look-up still running must not write into this object once it is gone.
  if (m_hLookup) WSACancelAsyncRequest(m_hLookup);
  if (m_hSocket != INVALID_SOCKET) closesocket(m_hSocket);
  if (m_bStarted) WSACleanup();
  if (m_hWnd) {
    Sockets().erase(m_hWnd);
    DestroyWindow(m_hWnd);
  }
}

int cZKSocket::Connect(const char* pszHost, unsigned short nPort, unsigned int nTimeout) {
  if (!pszHost) {
    WSASetLastError(WSAENOTSOCK);
    return -1;
  }
  if (!m_hWnd) {
    WSASetLastError(WSAENOTSOCK);
    return -1;
  }
  WSAAsyncSelect(m_hSocket, m_hWnd, WM_SOCKET_SELECT, kConnectEvents);
  const unsigned long nAddress = inet_addr(pszHost);
  SetTimer(m_hWnd, kConnectTimer, nTimeout, nullptr);
  if (nAddress != INADDR_NONE) {
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(nPort);
    address.sin_addr.s_addr = nAddress;
    connect(m_hSocket, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  } else {
    ResolveAsync(pszHost, nPort);  // a refused look-up ends in the time-out
  }
  WSASetLastError(WSAEWOULDBLOCK);
  return 0;
}

int cZKSocket::ResolveAsync(const char* pszHost, unsigned short nPort) {
  if (!m_hWnd) return -1;
  std::memset(m_szHostBuffer, 0, sizeof m_szHostBuffer);
  m_pHostEntry = reinterpret_cast<hostent*>(m_szHostBuffer);
  m_nPort = nPort;
  m_bLookupStarted = 1;
  m_hLookup =
      WSAAsyncGetHostByName(m_hWnd, WM_SOCKET_RESOLVED, pszHost, m_szHostBuffer, sizeof m_szHostBuffer);
  return m_hLookup ? 0 : -1;
}

int cZKSocket::Listen(const char* pszAddress, unsigned short& nPort) {
  if (!m_hWnd || !pszAddress) return -1;
  const unsigned long nAddress = inet_addr(pszAddress);
  if (nAddress == INADDR_NONE) return -1;
  WSAAsyncSelect(m_hSocket, m_hWnd, WM_SOCKET_SELECT, kListenEvents);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_port = htons(nPort);
  address.sin_addr.s_addr = nAddress;
  if (bind(m_hSocket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return -1;
  if (nPort == 0) {
    sockaddr_in bound = {};
    int nLength = sizeof bound;
    if (getsockname(m_hSocket, reinterpret_cast<sockaddr*>(&bound), &nLength) == 0)
      nPort = ntohs(bound.sin_port);
  }
  return listen(m_hSocket, 5) == 0 ? 0 : -1;
}

cZKSocket* cZKSocket::Accept() {
  if (!m_hWnd) return nullptr;
  const SOCKET hAccepted = accept(m_hSocket, nullptr, nullptr);
  if (hAccepted == INVALID_SOCKET) return nullptr;
  cZKSocket* pAccepted = nullptr;
  try {
    pAccepted = new (std::nothrow) cZKSocket(hAccepted, m_hOwner, m_nNotifyMessage, m_nFailureMessage);
  } catch (const cZK_ObjectException&) {
    WSASetLastError(WSAENOBUFS);  // the constructor has closed the connection
    return nullptr;
  }
  if (!pAccepted) {
    closesocket(hAccepted);  // nobody could answer it: the client learns at once
    WSASetLastError(WSAENOBUFS);
    return nullptr;
  }
  if (!pAccepted->IsUsable()) {
    delete pAccepted;
    WSASetLastError(WSAENOBUFS);
    return nullptr;
  }
  return pAccepted;
}

int cZKSocket::Send(const char* pBytes, int nLength) {
  return send(m_hSocket, pBytes, nLength, 0);
}

int cZKSocket::SendText(const char* pszText) {
  return Send(pszText, static_cast<int>(std::strlen(pszText)));
}

int cZKSocket::Recv(char* pBuffer, int nSize) {
  return recv(m_hSocket, pBuffer, nSize, 0);
}

int cZKSocket::ShutdownSend() {
  return shutdown(m_hSocket, SD_SEND) == 0 ? 0 : -1;
}

int cZKSocket::Select(long lEvents) {
  if (!m_hWnd) return -1;
  return WSAAsyncSelect(m_hSocket, m_hWnd, WM_SOCKET_SELECT, lEvents) == 0 ? 0 : -1;
}

int cZKSocket::Reset() {
  if (!m_hWnd) return -1;
  if (m_hSocket != INVALID_SOCKET) closesocket(m_hSocket);
  m_hSocket = socket(AF_INET, SOCK_STREAM, 0);
  if (m_hSocket == INVALID_SOCKET) return -1;
  WSAAsyncSelect(m_hSocket, m_hWnd, WM_SOCKET_SELECT, kConnectEvents);
  return 0;
}

void cZKSocket::m_StopTimer() {
  KillTimer(m_hWnd, kConnectTimer);
  MSG message;
  while (PeekMessageA(&message, m_hWnd, WM_TIMER, WM_TIMER, PM_REMOVE)) {
  }
}

void cZKSocket::m_Notify(int nCode) {
  PostMessageA(m_hOwner, m_nNotifyMessage, static_cast<WPARAM>(nCode), reinterpret_cast<LPARAM>(this));
}

void cZKSocket::m_Fail() {
  PostMessageA(m_hOwner, m_nFailureMessage, 0, reinterpret_cast<LPARAM>(this));
}

LRESULT cZKSocket::m_OnSelect(WPARAM wParam, LPARAM lParam) {
  // NOTE: a notification still queued for a socket this object no longer has (closed by Reset,
  // or an accepted one still carrying the listener's selection) is not ours to report.
  if (static_cast<SOCKET>(wParam) != m_hSocket || m_hSocket == INVALID_SOCKET) return 0;
  const int nError = WSAGETSELECTERROR(lParam);
  if (nError != 0) {
    m_Notify(nError == WSAECONNRESET ? ZKSOCKET_CLOSED : ZKSOCKET_ERROR);
    return 0;
  }
  switch (WSAGETSELECTEVENT(lParam)) {
    case FD_READ:
      m_Notify(ZKSOCKET_READ);
      break;
    case FD_ACCEPT:
      m_Notify(ZKSOCKET_ACCEPT);
      break;
    case FD_CONNECT:
      m_StopTimer();
      m_Notify(ZKSOCKET_CONNECTED);
      break;
    case FD_CLOSE:
      m_Notify(ZKSOCKET_CLOSED);
      break;
    default:
      break;
  }
  return 0;
}

LRESULT cZKSocket::m_OnResolved(WPARAM wParam) {
  // Only the answer of the look-up now waited for: one that finished before a time-out's Reset
  // must not connect the fresh socket.
  if (!m_hLookup || reinterpret_cast<HANDLE>(wParam) != m_hLookup) return 0;
  m_hLookup = 0;
  if (m_pHostEntry && m_pHostEntry->h_addr_list && m_pHostEntry->h_addr_list[0]) {
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(m_nPort);
    std::memcpy(&address.sin_addr, m_pHostEntry->h_addr_list[0], sizeof address.sin_addr);
    connect(m_hSocket, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    return 0;
  }
  m_Fail();
  m_StopTimer();
  return 0;
}

LRESULT cZKSocket::m_OnTimer() {
  if (m_bLookupStarted && m_hLookup) WSACancelAsyncRequest(m_hLookup);
  m_hLookup = 0;
  Reset();
  m_Fail();
  m_StopTimer();
  return 0;
}
