// WinSock 1.1: start-up, the socket table and the socket calls.
#include <cctype>
#include <cstdio>
#include <cstring>

#include "host/exception_guard.h"
#include "kstwin/errors.h"
#include "winsock/host_net.h"
#include "winsock/winsock_internal.h"

namespace kst::winsock {

namespace {

struct Table {
  std::map<SOCKET, std::shared_ptr<SocketEntry>> sockets;
  SOCKET next = 0x100;
  int startups = 0;
};

Table& Sockets() {
  static auto* table = new Table;  // never destroyed: sockets may be used while the process ends
  return *table;
}

// Answers failure with error as the last error.
template <class Result>
Result Fail(Result failure, int error) {
  SetLastError(static_cast<DWORD>(error));
  return failure;
}

bool Started() {
  std::lock_guard guard(SocketsLock());
  return Sockets().startups > 0;
}

// The open socket of s; sets the last error when there is none (or WinSock was not started).
std::shared_ptr<SocketEntry> Open(SOCKET s) {
  std::lock_guard guard(SocketsLock());
  if (Sockets().startups == 0) {
    SetLastError(WSANOTINITIALISED);
    return nullptr;
  }
  auto found = Sockets().sockets.find(s);
  if (found == Sockets().sockets.end()) {
    SetLastError(WSAENOTSOCK);
    return nullptr;
  }
  return found->second;
}

SOCKET Enter(std::shared_ptr<SocketEntry> entry) {
  std::lock_guard guard(SocketsLock());
  entry->handle = Sockets().next;
  Sockets().next += 4;  // handles are never reused, as Windows hands out fresh ones
  Sockets().sockets[entry->handle] = entry;
  return entry->handle;
}

// Reads a WinSock IPv4 address of length bytes; false for none or one too short.
bool ReadAddress(const struct sockaddr* address, int length, HostAddress& out) {
  if (!address || length < static_cast<int>(sizeof(sockaddr_in))) return false;
  sockaddr_in in;
  std::memcpy(&in, address, sizeof in);
  out = HostAddress{static_cast<uint16_t>(in.sin_family), in.sin_port,
                    static_cast<uint32_t>(in.sin_addr.s_addr)};
  return true;
}

int WriteAddress(const HostAddress& from, struct sockaddr* address, int* length) {
  if (!address || !length) return 0;
  if (*length < static_cast<int>(sizeof(sockaddr_in))) return Fail(SOCKET_ERROR, WSAEFAULT);
  sockaddr_in in{};
  in.sin_family = static_cast<short>(from.family);
  in.sin_port = from.port;
  in.sin_addr.s_addr = from.address;
  std::memcpy(address, &in, sizeof in);
  *length = sizeof in;
  return 0;
}

// The result of a host call: its value, or SOCKET_ERROR with the last error.
int Answer(int result) {
  return result < 0 ? Fail(SOCKET_ERROR, -result) : result;
}

void CloseAllLocked() {
  for (auto& [handle, entry] : Sockets().sockets) {
    entry->events = 0;  // nothing is posted for them any more
    entry->window = nullptr;
    HostWakeWaiters(entry->fd.get());
  }
  Sockets().sockets.clear();
}

// One part of a dotted address: decimal, octal (leading 0) or hexadecimal (0x); false when it
// is no number or exceeds limit.
bool ParsePart(const char*& text, unsigned long limit, unsigned long& value) {
  unsigned base = 10;
  if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text += 2;
    if (!std::isxdigit(static_cast<unsigned char>(*text))) return false;
  } else if (text[0] == '0') {
    base = 8;
  }
  if (!std::isxdigit(static_cast<unsigned char>(*text))) return false;
  unsigned long long total = 0;
  for (;; ++text) {
    const unsigned char c = static_cast<unsigned char>(*text);
    unsigned digit;
    if (c >= '0' && c <= '9')
      digit = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f')
      digit = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F')
      digit = c - 'A' + 10;
    else
      break;
    if (digit >= base) return false;
    total = total * base + digit;
    if (total > limit) return false;
  }
  value = static_cast<unsigned long>(total);
  return true;
}

}  // namespace

std::mutex& SocketsLock() {
  static auto* lock = new std::mutex;
  return *lock;
}

std::shared_ptr<SocketEntry> FindSocket(SOCKET handle) {
  std::lock_guard guard(SocketsLock());
  auto found = Sockets().sockets.find(handle);
  return found == Sockets().sockets.end() ? nullptr : found->second;
}

}  // namespace kst::winsock

using namespace kst::winsock;
using kst::host::GuardedCall;

extern "C" {

KSTWIN_API int WINAPI WSAStartup(WORD version_requested, LPWSADATA data) {
  return GuardedCall(static_cast<int>(WSASYSNOTREADY), [&]() -> int {
    const int major = LOBYTE(version_requested), minor = HIBYTE(version_requested);
    if (!data) return WSAEFAULT;
    std::memset(data, 0, sizeof *data);
    data->wHighVersion = MAKEWORD(1, 1);
    if (major < 1) {
      data->wVersion = MAKEWORD(1, 1);
      return WSAVERNOTSUPPORTED;
    }
    data->wVersion = (major > 1 || minor >= 1) ? MAKEWORD(1, 1) : MAKEWORD(1, 0);
    std::snprintf(data->szDescription, sizeof data->szDescription, "WinSock 1.1 over host sockets");
    std::snprintf(data->szSystemStatus, sizeof data->szSystemStatus, "Running");
    data->iMaxSockets = 256;
    data->iMaxUdpDg = 65467;
    std::lock_guard guard(SocketsLock());
    ++Sockets().startups;
    return 0;
  });
}

KSTWIN_API int WINAPI WSACleanup(void) {
  return GuardedCall(SOCKET_ERROR, [&]() -> int {
    std::lock_guard guard(SocketsLock());
    if (Sockets().startups == 0) return Fail(SOCKET_ERROR, WSANOTINITIALISED);
    // The last clean-up closes whatever is still open, as Windows does.
    if (--Sockets().startups == 0) CloseAllLocked();
    return 0;
  });
}

KSTWIN_API int WINAPI WSAGetLastError(void) {
  return static_cast<int>(GetLastError());
}

KSTWIN_API void WINAPI WSASetLastError(int error) {
  SetLastError(static_cast<DWORD>(error));
}

KSTWIN_API SOCKET WINAPI socket(int family, int type, int protocol) {
  return GuardedCall(
      INVALID_SOCKET,
      [&]() -> SOCKET {
        if (!Started()) return Fail(INVALID_SOCKET, WSANOTINITIALISED);
        if (family != AF_INET) return Fail(INVALID_SOCKET, WSAEAFNOSUPPORT);
        if (type != SOCK_STREAM && type != SOCK_DGRAM) return Fail(INVALID_SOCKET, WSAESOCKTNOSUPPORT);
        auto entry = std::make_shared<SocketEntry>();
        const int fd = HostSocket(family, type, protocol);
        if (fd < 0) return Fail(INVALID_SOCKET, -fd);
        entry->fd = kst::host::UniqueFd(fd);
        entry->type = type;
        return Enter(std::move(entry));
      },
      WSAENOBUFS);
}

KSTWIN_API int WINAPI bind(SOCKET s, const struct sockaddr* address, int length) {
  return GuardedCall(SOCKET_ERROR, [&]() -> int {
    auto entry = Open(s);
    if (!entry) return SOCKET_ERROR;
    HostAddress host;
    if (!ReadAddress(address, length, host)) return Fail(SOCKET_ERROR, WSAEFAULT);
    return Answer(HostBind(entry->fd.get(), host));
  });
}

KSTWIN_API int WINAPI listen(SOCKET s, int backlog) {
  return GuardedCall(SOCKET_ERROR, [&]() -> int {
    auto entry = Open(s);
    if (!entry) return SOCKET_ERROR;
    if (entry->type != SOCK_STREAM) return Fail(SOCKET_ERROR, WSAEOPNOTSUPP);
    const int result = HostListen(entry->fd.get(), backlog < 1 ? 1 : backlog);
    if (result < 0) return Answer(result);
    std::lock_guard guard(SocketsLock());
    entry->listening = true;
    entry->accept_enabled = true;
    ReenableLocked(*entry, FD_ACCEPT);
    return 0;
  });
}

KSTWIN_API SOCKET WINAPI accept(SOCKET s, struct sockaddr* address, int* length) {
  return GuardedCall(
      INVALID_SOCKET,
      [&]() -> SOCKET {
        auto entry = Open(s);
        if (!entry) return INVALID_SOCKET;
        if (address && (!length || *length < static_cast<int>(sizeof(sockaddr_in))))
          return Fail(INVALID_SOCKET, WSAEFAULT);
        if (!entry->listening) return Fail(INVALID_SOCKET, WSAEINVAL);
        auto made = std::make_shared<SocketEntry>();  // before the connection is taken
        HostAddress peer;
        const int fd = HostAccept(entry->fd.get(), &peer);
        {
          std::lock_guard guard(SocketsLock());
          ReenableLocked(*entry, FD_ACCEPT);  // accept re-enables FD_ACCEPT, whether it succeeds or not
        }
        if (fd < 0) return Fail(INVALID_SOCKET, -fd);
        made->fd = kst::host::UniqueFd(fd);
        made->connected = true;
        {
          // The new socket has the listener's properties, its selection among them.
          std::lock_guard guard(SocketsLock());
          made->non_blocking = entry->non_blocking;
          made->window = entry->window;
          made->thread = entry->thread;
          made->message = entry->message;
          made->events = entry->events;
        }
        if (made->non_blocking) (void)HostSetNonBlocking(fd, true);
        (void)WriteAddress(peer, address, length);
        const SOCKET handle = Enter(made);
        std::lock_guard guard(SocketsLock());
        made->read_enabled = made->write_enabled = made->close_enabled = true;
        SelectionChangedLocked(made);
        return handle;
      },
      WSAENOBUFS);
}

KSTWIN_API int WINAPI connect(SOCKET s, const struct sockaddr* address, int length) {
  return GuardedCall(SOCKET_ERROR, [&]() -> int {
    auto entry = Open(s);
    if (!entry) return SOCKET_ERROR;
    HostAddress host;
    if (!ReadAddress(address, length, host)) return Fail(SOCKET_ERROR, WSAEFAULT);
    const int result = HostConnect(entry->fd.get(), host);
    std::lock_guard guard(SocketsLock());
    if (!entry->non_blocking) {
      if (result == 0) entry->connected = true;
      return Answer(result);
    }
    // Non-blocking: the outcome, also one the host knew at once, comes with FD_CONNECT.
    const int error = -result;
    if (result == 0 || error == WSAEWOULDBLOCK || error == WSAECONNREFUSED || error == WSAENETUNREACH ||
        error == WSAEHOSTUNREACH || error == WSAETIMEDOUT) {
      entry->connecting = true;
      entry->connect_enabled = true;
      entry->connect_error = result == 0 || error == WSAEWOULDBLOCK ? -1 : error;
      ReenableLocked(*entry, FD_CONNECT);
      return Fail(SOCKET_ERROR, WSAEWOULDBLOCK);
    }
    return Answer(result);
  });
}

KSTWIN_API int WINAPI recv(SOCKET s, char* buffer, int length, int flags) {
  return GuardedCall(SOCKET_ERROR, [&]() -> int {
    auto entry = Open(s);
    if (!entry) return SOCKET_ERROR;
    if (length < 0 || (!buffer && length > 0)) return Fail(SOCKET_ERROR, WSAEFAULT);
    int result = HostRecv(entry->fd.get(), buffer, length, flags);
    std::lock_guard guard(SocketsLock());
    // The host reports a reset once; WinSock goes on reporting it.
    if (result == -WSAECONNRESET) entry->reset = true;
    if (entry->reset && result >= 0) result = -WSAECONNRESET;
    if ((result == 0 && length > 0) || entry->reset) entry->input_ended = true;
    ReenableLocked(*entry, FD_READ);
    return Answer(result);
  });
}

KSTWIN_API int WINAPI send(SOCKET s, const char* buffer, int length, int flags) {
  return GuardedCall(SOCKET_ERROR, [&]() -> int {
    auto entry = Open(s);
    if (!entry) return SOCKET_ERROR;
    if (length < 0 || (!buffer && length > 0)) return Fail(SOCKET_ERROR, WSAEFAULT);
    int result = HostSend(entry->fd.get(), buffer, length, flags);
    std::lock_guard guard(SocketsLock());
    // The host tells a broken connection and our own shutdown apart only by what we did.
    if (result == -WSAESHUTDOWN && !entry->shut_send) result = -WSAECONNRESET;
    if (result == -WSAECONNRESET) entry->reset = true;
    if (result == -WSAEWOULDBLOCK) ReenableLocked(*entry, FD_WRITE);
    return Answer(result);
  });
}

KSTWIN_API int WINAPI shutdown(SOCKET s, int how) {
  return GuardedCall(SOCKET_ERROR, [&]() -> int {
    auto entry = Open(s);
    if (!entry) return SOCKET_ERROR;
    if (how < SD_RECEIVE || how > SD_BOTH) return Fail(SOCKET_ERROR, WSAEINVAL);
    const int result = HostShutdown(entry->fd.get(), how);
    if (result < 0) return Answer(result);
    std::lock_guard guard(SocketsLock());
    if (how != SD_RECEIVE) entry->shut_send = true;
    return 0;
  });
}

KSTWIN_API int WINAPI closesocket(SOCKET s) {
  return GuardedCall(SOCKET_ERROR, [&]() -> int {
    std::shared_ptr<SocketEntry> entry;
    {
      std::lock_guard guard(SocketsLock());
      if (Sockets().startups == 0) return Fail(SOCKET_ERROR, WSANOTINITIALISED);
      auto found = Sockets().sockets.find(s);
      if (found == Sockets().sockets.end()) return Fail(SOCKET_ERROR, WSAENOTSOCK);
      entry = found->second;
      Sockets().sockets.erase(found);
      entry->events = 0;  // nothing is posted after closesocket
      entry->window = nullptr;
    }
    // A call of another thread still blocked on it returns; the descriptor goes with the last user.
    if (entry.use_count() > 1) HostWakeWaiters(entry->fd.get());
    return 0;
  });
}

KSTWIN_API int WINAPI getsockname(SOCKET s, struct sockaddr* address, int* length) {
  return GuardedCall(SOCKET_ERROR, [&]() -> int {
    auto entry = Open(s);
    if (!entry) return SOCKET_ERROR;
    if (!address || !length) return Fail(SOCKET_ERROR, WSAEFAULT);
    HostAddress host;
    const int result = HostAddressOf(entry->fd.get(), AddressOf::Self, host);
    if (result < 0) return Answer(result);
    return WriteAddress(host, address, length);
  });
}

KSTWIN_API int WINAPI getpeername(SOCKET s, struct sockaddr* address, int* length) {
  return GuardedCall(SOCKET_ERROR, [&]() -> int {
    auto entry = Open(s);
    if (!entry) return SOCKET_ERROR;
    if (!address || !length) return Fail(SOCKET_ERROR, WSAEFAULT);
    HostAddress host;
    const int result = HostAddressOf(entry->fd.get(), AddressOf::Peer, host);
    if (result < 0) return Answer(result);
    return WriteAddress(host, address, length);
  });
}

KSTWIN_API int WINAPI setsockopt(SOCKET s, int level, int option, const char* value, int length) {
  return GuardedCall(SOCKET_ERROR, [&]() -> int {
    auto entry = Open(s);
    if (!entry) return SOCKET_ERROR;
    if (!value) return Fail(SOCKET_ERROR, WSAEFAULT);
    if (level == SOL_SOCKET && option == SO_LINGER) {
      if (length < static_cast<int>(sizeof(struct linger))) return Fail(SOCKET_ERROR, WSAEFAULT);
      struct linger wanted;
      std::memcpy(&wanted, value, sizeof wanted);
      return Answer(HostSetOption(entry->fd.get(), HostOption::Linger, wanted.l_onoff != 0, wanted.l_linger));
    }
    HostOption host;
    if (level == SOL_SOCKET && option == SO_REUSEADDR)
      host = HostOption::ReuseAddress;
    else if (level == SOL_SOCKET && option == SO_KEEPALIVE)
      host = HostOption::KeepAlive;
    else if (level == IPPROTO_TCP && option == TCP_NODELAY)
      host = HostOption::NoDelay;
    else
      return Fail(SOCKET_ERROR, WSAENOPROTOOPT);
    if (length < static_cast<int>(sizeof(BOOL))) return Fail(SOCKET_ERROR, WSAEFAULT);
    BOOL flag;
    std::memcpy(&flag, value, sizeof flag);
    return Answer(HostSetOption(entry->fd.get(), host, flag != 0, 0));
  });
}

KSTWIN_API int WINAPI ioctlsocket(SOCKET s, long command, u_long* argument) {
  return GuardedCall(SOCKET_ERROR, [&]() -> int {
    auto entry = Open(s);
    if (!entry) return SOCKET_ERROR;
    if (!argument) return Fail(SOCKET_ERROR, WSAEFAULT);
    if (command == FIONREAD) {
      const int waiting = HostBytesWaiting(entry->fd.get());
      if (waiting < 0) return Answer(waiting);
      *argument = static_cast<u_long>(waiting);
      return 0;
    }
    if (command != static_cast<long>(FIONBIO)) return Fail(SOCKET_ERROR, WSAEINVAL);
    std::lock_guard guard(SocketsLock());
    // A socket with a selection stays non-blocking until the selection ends.
    if (*argument == 0 && entry->events != 0) return Fail(SOCKET_ERROR, WSAEINVAL);
    const int result = HostSetNonBlocking(entry->fd.get(), *argument != 0);
    if (result < 0) return Answer(result);
    entry->non_blocking = *argument != 0;
    return 0;
  });
}

KSTWIN_API unsigned long WINAPI inet_addr(const char* text) {
  return GuardedCall(static_cast<unsigned long>(INADDR_NONE), [&]() -> unsigned long {
    if (!text || !*text) return INADDR_NONE;
    unsigned long parts[4] = {};
    int count = 0;
    const char* at = text;
    for (;;) {
      if (count == 4) return INADDR_NONE;
      if (!ParsePart(at, 0xffffffffUL, parts[count])) return INADDR_NONE;
      ++count;
      if (*at != '.') break;
      ++at;
    }
    // The text ends at the address, or at a blank after it.
    if (*at != '\0' && *at != ' ') return INADDR_NONE;
    // a: 32 bits; a.b: 8.24; a.b.c: 8.8.16; a.b.c.d: 8 bits each.
    static const unsigned long kLastLimit[] = {0xffffffffUL, 0xffffffUL, 0xffffUL, 0xffUL};
    unsigned long value = 0;
    for (int i = 0; i < count - 1; ++i) {
      if (parts[i] > 0xff) return INADDR_NONE;
      value |= parts[i] << (24 - 8 * i);
    }
    if (parts[count - 1] > kLastLimit[count - 1]) return INADDR_NONE;
    value |= parts[count - 1];
    return htonl(value);
  });
}

KSTWIN_API char* WINAPI inet_ntoa(struct in_addr address) {
  thread_local char text[16];
  const u_long value = ntohl(address.s_addr);
  std::snprintf(text, sizeof text, "%lu.%lu.%lu.%lu", (value >> 24) & 0xff, (value >> 16) & 0xff,
                (value >> 8) & 0xff, value & 0xff);
  return text;
}

KSTWIN_API u_short WINAPI htons(u_short value) {
  return static_cast<u_short>((value << 8) | (value >> 8));
}

KSTWIN_API u_short WINAPI ntohs(u_short value) {
  return htons(value);
}

KSTWIN_API u_long WINAPI htonl(u_long value) {
  return ((value & 0xff) << 24) | ((value & 0xff00) << 8) | ((value >> 8) & 0xff00) | ((value >> 24) & 0xff);
}

KSTWIN_API u_long WINAPI ntohl(u_long value) {
  return htonl(value);
}

}  // extern "C"
