// The local HTTP responder: answers the browser's requests to 127.0.0.1 once each with a fixed
// HTTP/1.0 reply, and records a submitted registration in flowpath.ini.
//
// The main window hands it every notification of its sockets (the notify message of the socket
// layer); it accepts on the listener, reads each connection's request until the header has ended
// (or 4095 bytes, the peer's close, or a short time-out), answers, ends the sending direction and
// closes the connection once the peer has closed or a short wait is over. Connections that send
// nothing or stay idle are closed; at most kMaxConnections are open: a new one is always taken,
// and when the table is full the connection idle longest is closed for it.
#pragma once

#include <windows.h>

#include "flowpath_info.h"
#include "local_request.h"
#include "zk_object.h"
#include "zk_socket.h"

class cLocalResponder : public cZK_Object {
public:
  static constexpr int kMaxConnections = 16;
  static constexpr DWORD kRequestTimeout = 5000;  // ms from the accept to the whole header
  static constexpr DWORD kCloseTimeout = 2000;    // ms after the reply for the peer to close
  static constexpr DWORD kAcceptRetry = 1000;     // ms before accepting again after a failed accept

  // pConfig (in, not owned): where a submitted registration is written. A listener handed to
  // OnSocketEvent must outlive the responder.
  explicit cLocalResponder(cFlowpathInfo* pConfig);
  ~cLocalResponder() override;  // closes the connections still open

  // One notification of the socket layer (nCode, pSocket as in the notify message). Returns 1
  // when it was the responder's: an accept on a listener or any event of one of its connections;
  // 0 for the rest (the probe's events), which pSocket is not even looked at for.
  int OnSocketEvent(int nCode, cZKSocket* pSocket);
  // Connections open now.
  int ConnectionCount() const;

private:
  struct Connection {
    cZKSocket* pSocket = nullptr;
    cLocalRequest request;
    DWORD nDeadline = 0;
    DWORD nLastActive = 0;  // the accept, the last bytes received or the reply
    int bAnswered = 0;
    int nDrained = 0;
  };

  friend LRESULT CALLBACK LocalResponderWndProc(HWND hWnd, UINT nMessage, WPARAM wParam, LPARAM lParam);

  int m_Find(const cZKSocket* pSocket) const;
  void m_Accept(cZKSocket* pListener);
  void m_PauseAccepting(cZKSocket* pListener);
  int m_IdleLongest() const;  // of a full table
  void m_Read(int nSlot);
  void m_Respond(int nSlot);
  void m_Close(int nSlot);
  void m_Tick();
  void m_StartTicking();

  cFlowpathInfo* m_pConfig;
  HWND m_hWnd = 0;
  int m_bTicking = 0;
  Connection* m_aConnections[kMaxConnections] = {};
  cZKSocket* m_pPausedListener = nullptr;  // its accept failed; selected again at m_nResumeAt
  DWORD m_nResumeAt = 0;
};
