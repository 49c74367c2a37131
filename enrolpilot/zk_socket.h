// One WinSock stream socket whose asynchronous events reach an owner window as messages. Each
// object has a hidden window of its own that receives WinSock's notifications and the host
// look-up; it posts the owner the notify message (wParam the event code below, lParam the
// object) and, when a connect times out or its host is not found, the failure message (wParam
// 0, lParam the object).
#pragma once

#include <windows.h>
#include <winsock.h>

#include "zk_object.h"

// Messages of the hidden window.
#define WM_SOCKET_SELECT (WM_USER + 1)
#define WM_SOCKET_RESOLVED (WM_USER + 2)

// Event codes of the notify message.
#define ZKSOCKET_ERROR 0
#define ZKSOCKET_READ 1
#define ZKSOCKET_ACCEPT 2
#define ZKSOCKET_CONNECTED 3
#define ZKSOCKET_CLOSED 4

LRESULT CALLBACK ZKSocketWndProc(HWND hWnd, UINT nMessage, WPARAM wParam, LPARAM lParam);

class cZKSocket : public cZK_Object {
public:
  // A fresh TCP socket reporting to owner (a window). Without a hidden window the object is
  // inert: no socket, and every operation fails. Throws cZK_ObjectException 1 when memory runs
  // out for its entry in the table of hidden windows (nothing is left open).
  cZKSocket(HWND hOwner, UINT nNotifyMessage, UINT nFailureMessage);
  ~cZKSocket() override;

  // Starts a non-blocking connect to host (a name or a dotted address) and port; the outcome
  // comes as ZKSOCKET_CONNECTED or, after timeout ms or a host not found, the failure message.
  // Returns 0 with WSAEWOULDBLOCK as the last error; -1 with WSAENOTSOCK for a null host.
  int Connect(const char* pszHost, unsigned short nPort, unsigned int nTimeout);
  // Starts the look-up of host for a connect to port: 0, or -1 when WinSock refuses it.
  int ResolveAsync(const char* pszHost, unsigned short nPort);
  // Listens on a dotted address and port (in/out: 0 asks the system for one, which is then
  // stored). 0, or -1.
  int Listen(const char* pszAddress, unsigned short& nPort);
  // The waiting connection as a new object reporting to the same owner, or null (the reason in
  // WSAGetLastError).
  cZKSocket* Accept();
  int Send(const char* pBytes, int nLength);
  int SendText(const char* pszText);  // without its terminator
  int Recv(char* pBuffer, int nSize);
  // Ends the sending direction, so that the peer reads the end after the last byte sent. 0, or -1.
  int ShutdownSend();
  // Changes the events selected (FD_*): a listener pauses and resumes accepting with it. 0, or -1.
  int Select(long lEvents);
  // Closes the socket and opens a fresh one: 0, or -1 when none could be made.
  int Reset();

  // Whether the object has a hidden window and a socket.
  int IsUsable() const { return m_hWnd != 0 && m_hSocket != INVALID_SOCKET; }

private:
  // An accepted connection: takes socket and selects it for FD_READ and FD_CLOSE.
  cZKSocket(SOCKET hSocket, HWND hOwner, UINT nNotifyMessage, UINT nFailureMessage);
  void m_Open();
  void m_StopTimer();
  void m_Notify(int nCode);
  void m_Fail();
  LRESULT m_OnSelect(WPARAM wParam, LPARAM lParam);
  LRESULT m_OnResolved(WPARAM wParam);
  LRESULT m_OnTimer();

  friend LRESULT CALLBACK ZKSocketWndProc(HWND hWnd, UINT nMessage, WPARAM wParam, LPARAM lParam);

  HWND m_hWnd = 0;
  HWND m_hOwner = 0;
  UINT m_nNotifyMessage = 0;
  UINT m_nFailureMessage = 0;
  WSADATA m_wsaData = {};
  int m_bStarted = 0;
  SOCKET m_hSocket = INVALID_SOCKET;
  HANDLE m_hLookup = 0;
  int m_bLookupStarted = 0;
  hostent* m_pHostEntry = nullptr;
  char m_szHostBuffer[MAXGETHOSTSTRUCT] = {};
  unsigned short m_nPort = 0;
};
