#include "local_responder.h"

#include <cstring>
#include <new>

namespace {

constexpr char kClassName[] = "cLocalResponder";
constexpr UINT_PTR kTickTimer = 1;
constexpr UINT kTickInterval = 250;
constexpr int kMaxDrained = 65536;  // bytes read and dropped after the reply before giving up

int g_bClassRegistered = 0;

// Whether the tick count now has reached deadline (the count wraps after 49 days).
int Reached(DWORD nNow, DWORD nDeadline) {
  return static_cast<LONG>(nNow - nDeadline) >= 0;
}

}  // namespace

LRESULT CALLBACK LocalResponderWndProc(HWND hWnd, UINT nMessage, WPARAM wParam, LPARAM lParam) {
  if (nMessage == WM_TIMER && wParam == kTickTimer) {
    auto* pResponder = reinterpret_cast<cLocalResponder*>(GetWindowLongA(hWnd, GWL_USERDATA));
    if (pResponder) pResponder->m_Tick();
    return 0;
  }
  return DefWindowProcA(hWnd, nMessage, wParam, lParam);
}

cLocalResponder::cLocalResponder(cFlowpathInfo* pConfig) : m_pConfig(pConfig) {
  const HINSTANCE hInstance = GetModuleHandleA(nullptr);
  if (!g_bClassRegistered) {
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = LocalResponderWndProc;
    windowClass.hInstance = hInstance;
    windowClass.hIcon = LoadIconA(nullptr, IDI_APPLICATION);
    windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    windowClass.lpszClassName = kClassName;
    if (RegisterClassA(&windowClass)) g_bClassRegistered = 1;
  }
  m_hWnd = CreateWindowExA(0, kClassName, kClassName, 0, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                           CW_USEDEFAULT, nullptr, nullptr, hInstance, nullptr);
  // Without its window the responder still answers; only its time-outs do not run.
  if (m_hWnd) SetWindowLongA(m_hWnd, GWL_USERDATA, reinterpret_cast<LONG>(this));
}

cLocalResponder::~cLocalResponder() {
  for (int i = 0; i < kMaxConnections; ++i)
    if (m_aConnections[i]) {
      delete m_aConnections[i]->pSocket;
      delete m_aConnections[i];
    }
  if (m_hWnd) DestroyWindow(m_hWnd);
}

int cLocalResponder::ConnectionCount() const {
  int n = 0;
  for (const Connection* pConnection : m_aConnections) n += pConnection != nullptr;
  return n;
}

int cLocalResponder::m_Find(const cZKSocket* pSocket) const {
  for (int i = 0; i < kMaxConnections; ++i)
    if (m_aConnections[i] && m_aConnections[i]->pSocket == pSocket) return i;
  return -1;
}

int cLocalResponder::OnSocketEvent(int nCode, cZKSocket* pSocket) {
  // NOTE: pSocket is compared before it is used: a notification may still be queued for a
  // connection that was answered and deleted.
  const int nSlot = m_Find(pSocket);
  if (nSlot < 0) {
    if (nCode != ZKSOCKET_ACCEPT || !pSocket) return 0;
    m_Accept(pSocket);
    return 1;
  }
  switch (nCode) {
    case ZKSOCKET_READ:
      m_Read(nSlot);
      break;
    case ZKSOCKET_CLOSED: {
      // The peer closed after its last bytes (or reset): answer what arrived, then let it go.
      Connection& connection = *m_aConnections[nSlot];
      if (!connection.bAnswered && connection.request.Length() > 0) {
        connection.request.Finish();
        m_Respond(nSlot);
      }
      m_Close(nSlot);
      break;
    }
    case ZKSOCKET_ERROR:
      m_Close(nSlot);
      break;
    default:
      break;
  }
  return 1;
}

void cLocalResponder::m_Accept(cZKSocket* pListener) {
  if (pListener == m_pPausedListener) return;  // selected again once the retry time is reached
  int nSlot = -1;
  for (int i = 0; i < kMaxConnections && nSlot < 0; ++i)
    if (!m_aConnections[i]) nSlot = i;
  Connection* pConnection = new (std::nothrow) Connection;
  if (!pConnection) return m_PauseAccepting(pListener);
  pConnection->pSocket = pListener->Accept();
  if (!pConnection->pSocket) {
    const int nError = WSAGetLastError();
    delete pConnection;
    // accept itself enables the next FD_ACCEPT; while it cannot succeed (no descriptors
    // left), the listener stops announcing connections for a while instead of spinning.
    if (nError != WSAEWOULDBLOCK) m_PauseAccepting(pListener);
    return;
  }
  if (nSlot < 0) {
    // A full table does not hold the newcomer back: local clients that connect and wait could
    // otherwise keep the browser's request out for as long as they like. The connection idle
    // longest makes room.
    nSlot = m_IdleLongest();
    m_Close(nSlot);
  }
  const DWORD nNow = GetTickCount();
  pConnection->nDeadline = nNow + kRequestTimeout;
  pConnection->nLastActive = nNow;
  m_aConnections[nSlot] = pConnection;
  m_StartTicking();
}

void cLocalResponder::m_PauseAccepting(cZKSocket* pListener) {
  pListener->Select(FD_CLOSE);
  m_pPausedListener = pListener;
  m_nResumeAt = GetTickCount() + kAcceptRetry;
  m_StartTicking();
}

int cLocalResponder::m_IdleLongest() const {
  const DWORD nNow = GetTickCount();
  int nOldest = 0;
  for (int i = 1; i < kMaxConnections; ++i)
    if (nNow - m_aConnections[i]->nLastActive > nNow - m_aConnections[nOldest]->nLastActive) nOldest = i;
  return nOldest;
}

void cLocalResponder::m_Read(int nSlot) {
  Connection& connection = *m_aConnections[nSlot];
  char buffer[cLocalRequest::kMaxRequest + 1];
  if (connection.bAnswered) {
    // After the reply: what the client still sends is read and dropped, so that closing does
    // not reset the connection under the reply.
    const int nGot = connection.pSocket->Recv(buffer, sizeof buffer);
    if (nGot > 0) connection.nDrained += nGot;
    if (nGot == 0 || (nGot < 0 && WSAGetLastError() != WSAEWOULDBLOCK) || connection.nDrained > kMaxDrained)
      m_Close(nSlot);
    return;
  }
  const int nRoom = cLocalRequest::kMaxRequest - connection.request.Length();
  const int nGot = connection.pSocket->Recv(buffer, nRoom > 0 ? nRoom : 1);
  if (nGot > 0) {
    connection.nLastActive = GetTickCount();
    connection.request.Append(buffer, nGot);
  } else if (nGot == 0) {
    connection.request.Finish();
    if (connection.request.Length() == 0) {
      m_Close(nSlot);  // closed without a request: nothing to answer
      return;
    }
  } else {
    if (WSAGetLastError() != WSAEWOULDBLOCK) m_Close(nSlot);  // the peer has gone
    return;
  }
  if (connection.request.IsComplete()) m_Respond(nSlot);
}

void cLocalResponder::m_Respond(int nSlot) {
  Connection& connection = *m_aConnections[nSlot];
  cLocalAnswer* pAnswer = new (std::nothrow) cLocalAnswer;
  if (!pAnswer) {
    m_Close(nSlot);
    return;
  }
  connection.request.Answer(*pAnswer);
  if (pAnswer->bSubmitted && m_pConfig) {
    m_pConfig->SetCancel(0);
    m_pConfig->SetIdentity(1);
  }
  const char* pNext = pAnswer->szReply;
  int nLeft = static_cast<int>(std::strlen(pAnswer->szReply));
  while (nLeft > 0) {
    const int nSent = connection.pSocket->Send(pNext, nLeft);
    if (nSent <= 0) break;
    pNext += nSent;
    nLeft -= nSent;
  }
  delete pAnswer;
  // The end follows the reply, so the client reads all of it before the connection closes.
  connection.pSocket->ShutdownSend();
  connection.bAnswered = 1;
  connection.nLastActive = GetTickCount();
  connection.nDeadline = connection.nLastActive + kCloseTimeout;
}

void cLocalResponder::m_Close(int nSlot) {
  delete m_aConnections[nSlot]->pSocket;
  delete m_aConnections[nSlot];
  m_aConnections[nSlot] = nullptr;
}

void cLocalResponder::m_Tick() {
  const DWORD nNow = GetTickCount();
  for (int i = 0; i < kMaxConnections; ++i) {
    Connection* pConnection = m_aConnections[i];
    if (!pConnection || !Reached(nNow, pConnection->nDeadline)) continue;
    if (!pConnection->bAnswered && pConnection->request.Length() > 0) {
      pConnection->request.Finish();  // a request that stopped short: answered as it stands
      m_Respond(i);
    } else {
      m_Close(i);
    }
  }
  if (m_pPausedListener && Reached(nNow, m_nResumeAt)) {
    cZKSocket* pListener = m_pPausedListener;
    m_pPausedListener = nullptr;
    pListener->Select(FD_ACCEPT | FD_CLOSE);  // a connection still waiting is announced at once
  }
  if (m_bTicking && !m_pPausedListener && ConnectionCount() == 0) {
    KillTimer(m_hWnd, kTickTimer);
    m_bTicking = 0;
  }
}

void cLocalResponder::m_StartTicking() {
  if (m_bTicking || !m_hWnd) return;
  if (SetTimer(m_hWnd, kTickTimer, kTickInterval, nullptr)) m_bTicking = 1;
}
