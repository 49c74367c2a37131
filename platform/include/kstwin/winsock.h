// WinSock 1.1: stream and datagram sockets over the host's sockets, asynchronous selection
// (notifications posted to a window) and asynchronous host look-up.
//
// SOCKET values are handles of this process, never reused while the process runs, so a
// notification still queued for a closed socket cannot be taken for a newer one. Sockets are not
// inherited by child processes. A peer that resets the connection makes send and recv fail with
// WSAECONNRESET; it never ends the process.
//
// WSAAsyncSelect follows the rules of Windows: the socket becomes non-blocking; each selected
// event is posted once and then waits for its re-enabling call (FD_READ: recv; FD_ACCEPT:
// accept; FD_WRITE: a send that failed with WSAEWOULDBLOCK); FD_CONNECT is posted once per
// connect and FD_CLOSE once, after the data has been read (at once for a reset connection); a
// condition already true when an event is selected is posted at once; nothing is posted after
// closesocket; a socket made by accept keeps the listener's selection until it is selected
// again. The notification carries the socket in wParam and WSAMAKESELECTREPLY(event, error) in
// lParam. The window's thread watches the sockets while it waits for messages.
//
// NOTE: the functions keep their WinSock names in C++; their symbols carry a prefix of the layer,
// so they never take the place of the host's socket functions of the same name.
#pragma once

#include "kstwin/types.h"
#include "kstwin/windows_messages.h"

#define KSTWIN_WINSOCK_SYMBOL(name) __asm__("kstwin_winsock_" #name)

typedef unsigned char u_char;
typedef unsigned short u_short;
typedef unsigned int u_int;
typedef unsigned long u_long;
typedef UINT_PTR SOCKET;

#define INVALID_SOCKET ((SOCKET)(~0))
#define SOCKET_ERROR (-1)

#define AF_UNSPEC 0
#define AF_INET 2
#define PF_INET AF_INET
#define SOCK_STREAM 1
#define SOCK_DGRAM 2
#define IPPROTO_IP 0
#define IPPROTO_TCP 6
#define IPPROTO_UDP 17

#define INADDR_ANY ((u_long)0x00000000)
#define INADDR_LOOPBACK 0x7f000001
#define INADDR_NONE 0xffffffff

#define SOMAXCONN 5  // WinSock 1.1

#define SD_RECEIVE 0x00
#define SD_SEND 0x01
#define SD_BOTH 0x02

#define SOL_SOCKET 0xffff
#define SO_REUSEADDR 0x0004
#define SO_KEEPALIVE 0x0008
#define SO_LINGER 0x0080
#define TCP_NODELAY 0x0001

#define MSG_OOB 0x1
#define MSG_PEEK 0x2

#define FIONREAD 0x4004667FL
#define FIONBIO 0x8004667EL

// Events of WSAAsyncSelect.
#define FD_READ 0x01
#define FD_WRITE 0x02
#define FD_OOB 0x04
#define FD_ACCEPT 0x08
#define FD_CONNECT 0x10
#define FD_CLOSE 0x20

#define WSAMAKESELECTREPLY(event, error) ((LPARAM)(DWORD)MAKELONG(event, error))
#define WSAGETSELECTEVENT(lparam) LOWORD(lparam)
#define WSAGETSELECTERROR(lparam) HIWORD(lparam)
#define WSAMAKEASYNCREPLY(length, error) ((LPARAM)(DWORD)MAKELONG(length, error))
#define WSAGETASYNCBUFLEN(lparam) LOWORD(lparam)
#define WSAGETASYNCERROR(lparam) HIWORD(lparam)

#define MAXGETHOSTSTRUCT 1024
#define WSADESCRIPTION_LEN 256
#define WSASYS_STATUS_LEN 128

// Error codes (WSAGetLastError), as publicly documented.
#define WSABASEERR 10000
#define WSAEINTR 10004L
#define WSAEBADF 10009L
#define WSAEACCES 10013L
#define WSAEFAULT 10014L
#define WSAEINVAL 10022L
#define WSAEMFILE 10024L
#define WSAEWOULDBLOCK 10035L
#define WSAEINPROGRESS 10036L
#define WSAEALREADY 10037L
#define WSAENOTSOCK 10038L
#define WSAEDESTADDRREQ 10039L
#define WSAEMSGSIZE 10040L
#define WSAEPROTOTYPE 10041L
#define WSAENOPROTOOPT 10042L
#define WSAEPROTONOSUPPORT 10043L
#define WSAESOCKTNOSUPPORT 10044L
#define WSAEOPNOTSUPP 10045L
#define WSAEPFNOSUPPORT 10046L
#define WSAEAFNOSUPPORT 10047L
#define WSAEADDRINUSE 10048L
#define WSAEADDRNOTAVAIL 10049L
#define WSAENETDOWN 10050L
#define WSAENETUNREACH 10051L
#define WSAENETRESET 10052L
#define WSAECONNABORTED 10053L
#define WSAECONNRESET 10054L
#define WSAENOBUFS 10055L
#define WSAEISCONN 10056L
#define WSAENOTCONN 10057L
#define WSAESHUTDOWN 10058L
#define WSAETIMEDOUT 10060L
#define WSAECONNREFUSED 10061L
#define WSAEHOSTDOWN 10064L
#define WSAEHOSTUNREACH 10065L
#define WSASYSNOTREADY 10091L
#define WSAVERNOTSUPPORTED 10092L
#define WSANOTINITIALISED 10093L
#define WSAHOST_NOT_FOUND 11001L
#define WSATRY_AGAIN 11002L
#define WSANO_RECOVERY 11003L
#define WSANO_DATA 11004L

typedef struct in_addr {
  union {
    struct {
      u_char s_b1, s_b2, s_b3, s_b4;
    } S_un_b;
    struct {
      u_short s_w1, s_w2;
    } S_un_w;
    u_long S_addr;
  } S_un;
} IN_ADDR, *PIN_ADDR, *LPIN_ADDR;
#define s_addr S_un.S_addr

struct sockaddr {
  u_short sa_family;
  char sa_data[14];
};
typedef struct sockaddr SOCKADDR, *PSOCKADDR, *LPSOCKADDR;

struct sockaddr_in {
  short sin_family;
  u_short sin_port;
  struct in_addr sin_addr;
  char sin_zero[8];
};
typedef struct sockaddr_in SOCKADDR_IN, *PSOCKADDR_IN, *LPSOCKADDR_IN;

struct linger {
  u_short l_onoff;
  u_short l_linger;
};

struct hostent {
  char* h_name;
  char** h_aliases;
  short h_addrtype;
  short h_length;
  char** h_addr_list;
};
#define h_addr h_addr_list[0]
typedef struct hostent HOSTENT, *PHOSTENT, *LPHOSTENT;

typedef struct WSAData {
  WORD wVersion;
  WORD wHighVersion;
  char szDescription[WSADESCRIPTION_LEN + 1];
  char szSystemStatus[WSASYS_STATUS_LEN + 1];
  unsigned short iMaxSockets;
  unsigned short iMaxUdpDg;
  char* lpVendorInfo;
} WSADATA, *LPWSADATA;

extern "C" {

// --- Start-up ---------------------------------------------------------------------------------

// Starts WinSock for this process (counted: each successful call wants its WSACleanup).
// in version_requested: the version wanted (low byte major, high byte minor), granted up to 1.1 (a
// request above 1.1 is granted 1.1; below 1.0: WSAVERNOTSUPPORTED).
// out *data: zeroed, then the version granted (1.1 at most; 1.1 also for a request below 1.0, which
// is refused), the highest one, the description and the limits. Answers 0, or the error code itself
// (WSAEFAULT for a null data pointer, WSAVERNOTSUPPORTED); the last error stays.
KSTWIN_API int WINAPI WSAStartup(WORD version_requested, LPWSADATA data) KSTWIN_WINSOCK_SYMBOL(WSAStartup);

// Ends one start-up; the last one closes every socket still open (nothing more is posted for them,
// and calls blocked on them return). Answers 0, or SOCKET_ERROR with WSANOTINITIALISED as the last
// error when there is no start-up to end.
KSTWIN_API int WINAPI WSACleanup(void) KSTWIN_WINSOCK_SYMBOL(WSACleanup);

// The calling thread's last error (the same value as GetLastError).
KSTWIN_API int WINAPI WSAGetLastError(void) KSTWIN_WINSOCK_SYMBOL(WSAGetLastError);

// Sets the calling thread's last error to error.
KSTWIN_API void WINAPI WSASetLastError(int error) KSTWIN_WINSOCK_SYMBOL(WSASetLastError);

// --- Sockets ----------------------------------------------------------------------------------
// Every call below answers SOCKET_ERROR (INVALID_SOCKET for socket and accept) with the reason in
// WSAGetLastError: WSANOTINITIALISED before WSAStartup, WSAENOTSOCK for a value that is no open
// socket, WSAEFAULT for a missing or too short address, else the host's reason in WinSock terms.

// A new socket. in: family (AF_INET only), type (SOCK_STREAM or SOCK_DGRAM) and protocol (passed to
// the host). Answers its handle, never one used before, or INVALID_SOCKET (WSAEAFNOSUPPORT,
// WSAESOCKTNOSUPPORT; WSAENOBUFS when memory runs out).
KSTWIN_API SOCKET WINAPI socket(int family, int type, int protocol) KSTWIN_WINSOCK_SYMBOL(socket);

// Gives s its local address. in: an IPv4 address of length bytes. Answers 0, or SOCKET_ERROR
// (WSAEFAULT for no address or one too short).
KSTWIN_API int WINAPI bind(SOCKET s, const struct sockaddr* address, int length) KSTWIN_WINSOCK_SYMBOL(bind);

// Makes the stream socket s wait for connections (a backlog below 1 counts as 1) and enables
// FD_ACCEPT. Answers 0, or SOCKET_ERROR (WSAEOPNOTSUPP for a datagram socket).
KSTWIN_API int WINAPI listen(SOCKET s, int backlog) KSTWIN_WINSOCK_SYMBOL(listen);

// Takes the waiting connection of the listening socket s as a new socket, which gets the listener's
// blocking mode and selection; re-enables FD_ACCEPT whether the host call succeeds or not. out: the
// peer's address in *address and its size in *length, when address is given (both may be null).
// Answers the new handle, or INVALID_SOCKET (WSAEFAULT for an address without length or room,
// WSAEINVAL when s does not listen, WSAEWOULDBLOCK on a non-blocking socket with no connection
// waiting; WSAENOBUFS when memory runs out).
KSTWIN_API SOCKET WINAPI accept(SOCKET s, struct sockaddr* address, int* length)
    KSTWIN_WINSOCK_SYMBOL(accept);

// Connects s to an IPv4 address of length bytes. A blocking socket answers the outcome; a
// non-blocking one answers SOCKET_ERROR with WSAEWOULDBLOCK, also when the host knew at once that
// the connection was refused or could not be reached, and reports the outcome with FD_CONNECT.
// Answers 0, or SOCKET_ERROR (WSAEFAULT for no address or one too short).
KSTWIN_API int WINAPI connect(SOCKET s, const struct sockaddr* address, int length)
    KSTWIN_WINSOCK_SYMBOL(connect);

// Reads up to length bytes of s (flags: MSG_PEEK, MSG_OOB) and re-enables FD_READ. out: the bytes
// in buffer. Answers how many (0: the peer has closed), or SOCKET_ERROR (WSAEWOULDBLOCK: nothing
// yet on a non-blocking socket; WSAEFAULT for a negative length or no buffer; WSAECONNRESET from
// the peer's reset on).
KSTWIN_API int WINAPI recv(SOCKET s, char* buffer, int length, int flags) KSTWIN_WINSOCK_SYMBOL(recv);

// Writes up to length bytes of buffer to s (flags: MSG_OOB); a send that fails with WSAEWOULDBLOCK
// re-enables FD_WRITE. Answers how many bytes went, or SOCKET_ERROR (WSAEFAULT for a negative
// length or no buffer, WSAESHUTDOWN after our own shutdown, WSAECONNRESET when the connection
// broke).
KSTWIN_API int WINAPI send(SOCKET s, const char* buffer, int length, int flags) KSTWIN_WINSOCK_SYMBOL(send);

// Ends receiving, sending or both on s (how: SD_RECEIVE, SD_SEND or SD_BOTH). Answers 0, or
// SOCKET_ERROR (WSAEINVAL for another how).
KSTWIN_API int WINAPI shutdown(SOCKET s, int how) KSTWIN_WINSOCK_SYMBOL(shutdown);

// Closes s: nothing more is posted for it, a call of another thread blocked on it returns, and the
// descriptor goes with its last user. Answers 0, or SOCKET_ERROR (WSANOTINITIALISED, WSAENOTSOCK).
KSTWIN_API int WINAPI closesocket(SOCKET s) KSTWIN_WINSOCK_SYMBOL(closesocket);

// The local address of s. out: the address in *address and its size in *length (which holds the
// room on entry). Answers 0, or SOCKET_ERROR (WSAEFAULT for no address, no length or too little
// room).
KSTWIN_API int WINAPI getsockname(SOCKET s, struct sockaddr* address, int* length)
    KSTWIN_WINSOCK_SYMBOL(getsockname);

// The address of the peer of s, as getsockname answers its own. Answers 0, or SOCKET_ERROR
// (WSAEFAULT for no address, no length or too little room; WSAENOTCONN).
KSTWIN_API int WINAPI getpeername(SOCKET s, struct sockaddr* address, int* length)
    KSTWIN_WINSOCK_SYMBOL(getpeername);

// Sets an option of s. in: level and option (SOL_SOCKET: SO_LINGER, a struct linger, whose l_onoff
// with l_linger 0 makes closesocket reset the connection; SO_REUSEADDR and SO_KEEPALIVE, BOOL
// values; IPPROTO_TCP: TCP_NODELAY, a BOOL) and the value of length bytes. Answers 0, or
// SOCKET_ERROR (WSAEFAULT for no value or one too short, WSAENOPROTOOPT for any other option).
KSTWIN_API int WINAPI setsockopt(SOCKET s, int level, int option, const char* value, int length)
    KSTWIN_WINSOCK_SYMBOL(setsockopt);

// FIONBIO makes s non-blocking (*argument nonzero) or blocking; FIONREAD answers the bytes waiting.
// in/out: *argument. Answers 0, or SOCKET_ERROR (WSAEFAULT without argument, WSAEINVAL for another
// command or for blocking while WSAAsyncSelect has events selected).
KSTWIN_API int WINAPI ioctlsocket(SOCKET s, long command, u_long* argument)
    KSTWIN_WINSOCK_SYMBOL(ioctlsocket);

// --- Addresses --------------------------------------------------------------------------------

// The address a dotted text stands for ("a.b.c.d", or the shorter forms a.b.c, a.b and a; each part
// decimal, octal with a leading 0 or hexadecimal with 0x); a blank may end the address before the
// text ends. Answers it in network byte order, or INADDR_NONE for no text or one that is no
// address; the last error stays.
KSTWIN_API unsigned long WINAPI inet_addr(const char* text) KSTWIN_WINSOCK_SYMBOL(inet_addr);

// The dotted text of an address, in a buffer of the calling thread, valid until its next call.
KSTWIN_API char* WINAPI inet_ntoa(struct in_addr address) KSTWIN_WINSOCK_SYMBOL(inet_ntoa);

// The byte order of value from host order (little-endian here) to network order (htons, htonl), or
// back (ntohs, ntohl: the same swap).
KSTWIN_API u_short WINAPI htons(u_short value) KSTWIN_WINSOCK_SYMBOL(htons);
KSTWIN_API u_short WINAPI ntohs(u_short value) KSTWIN_WINSOCK_SYMBOL(ntohs);
KSTWIN_API u_long WINAPI htonl(u_long value) KSTWIN_WINSOCK_SYMBOL(htonl);
KSTWIN_API u_long WINAPI ntohl(u_long value) KSTWIN_WINSOCK_SYMBOL(ntohl);

// --- Asynchronous notification and look-up ------------------------------------------------------

// Selects events (FD_*) of s to be posted to window as message, by the rules at the top of this
// header, and makes s non-blocking; events 0 ends the selection (s stays non-blocking). Every
// selected event may be posted again at once. Answers 0, or SOCKET_ERROR with the last error set
// (WSAENOTSOCK, WSAEINVAL for an unknown event or, with events, a window that is not this
// process's, else the host's reason).
KSTWIN_API int WINAPI WSAAsyncSelect(SOCKET s, HWND window, UINT message, long events)
    KSTWIN_WINSOCK_SYMBOL(WSAAsyncSelect);

// Looks name up (a host name, or a dotted address) on a thread of its own. When it is done, the
// wait of window's thread writes a hostent and its data into buffer (of length bytes;
// MAXGETHOSTSTRUCT is always enough) and posts message to window with the task handle in wParam and
// WSAMAKEASYNCREPLY(bytes, error) in lParam: error 0, WSAHOST_NOT_FOUND, WSANO_DATA, or WSAENOBUFS
// (the length then is the size needed). Nothing is written or posted once the task was cancelled or
// the window is gone. Answers the task handle, or NULL with the last error set (WSAEINVAL for a
// window that is not this process's, WSAEFAULT for no name, no buffer or no length, WSAENOBUFS when
// memory or threads run out).
KSTWIN_API HANDLE WINAPI WSAAsyncGetHostByName(HWND window, UINT message, const char* name, char* buffer,
                                               int length) KSTWIN_WINSOCK_SYMBOL(WSAAsyncGetHostByName);

// Cancels the look-up task stands for, also one that has finished but not been delivered, so that
// its message is never posted. Answers 0, or SOCKET_ERROR with the last error set (WSAEALREADY for
// one already delivered, WSAEINVAL for a handle that never was a look-up).
KSTWIN_API int WINAPI WSACancelAsyncRequest(HANDLE task) KSTWIN_WINSOCK_SYMBOL(WSACancelAsyncRequest);

}  // extern "C"
