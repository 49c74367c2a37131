// WinSock 1.1 over real sockets on 127.0.0.1: start-up, addresses, blocking connections, the
// notifications of WSAAsyncSelect with their re-enabling rules, asynchronous host look-up, a
// resetting peer, and sockets that child processes do not inherit.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "kstwin/kernel.h"
#include "kstwin/process.h"
#include "kstwin/windows_messages.h"
#include "kstwin/winsock.h"
#include "test_machine.h"

namespace {

constexpr DWORD kSentinel = 0xdeadbeef;
constexpr UINT kSelectMessage = WM_USER + 11;
constexpr UINT kOtherMessage = WM_USER + 12;
constexpr UINT kLookupMessage = WM_USER + 13;
// Waits that are generous for an emulated run; the quiet time shows that nothing more comes.
constexpr auto kPatience = std::chrono::seconds(20);
constexpr auto kQuiet = std::chrono::milliseconds(600);

struct Note {
  UINT message;
  WPARAM wparam;
  WORD event;
  WORD error;
  bool operator==(const Note&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Note& n) {
  return out << "{msg " << n.message << ", socket " << n.wparam << ", event " << n.event << ", error "
             << n.error << "}";
}
std::vector<Note> g_notes;

LRESULT CALLBACK Recording(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message >= kSelectMessage && message <= kLookupMessage)
    g_notes.push_back({message, wparam, LOWORD(lparam), HIWORD(lparam)});
  return DefWindowProcA(window, message, wparam, lparam);
}

sockaddr_in Loopback(u_short port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = inet_addr("127.0.0.1");
  return address;
}

class WinSockTest : public ::testing::Test {
protected:
  kst::test::FreshMachine machine_;
  HWND window_ = nullptr;
  std::vector<SOCKET> open_;

  void SetUp() override {
    g_notes.clear();
    WSADATA data;
    ASSERT_EQ(WSAStartup(MAKEWORD(1, 1), &data), 0);
    WNDCLASSA window_class{};
    window_class.lpfnWndProc = Recording;
    window_class.lpszClassName = "WinSockTest";
    RegisterClassA(&window_class);
    window_ = CreateWindowExA(0, "WinSockTest", "", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window_, nullptr);
  }
  void TearDown() override {
    for (SOCKET s : open_) closesocket(s);
    DestroyWindow(window_);
    UnregisterClassA("WinSockTest", nullptr);
    WSACleanup();
  }

  SOCKET Make() {
    const SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    EXPECT_NE(s, INVALID_SOCKET) << WSAGetLastError();
    open_.push_back(s);
    return s;
  }
  void Forget(SOCKET s) { std::erase(open_, s); }
  SOCKET Close(SOCKET s) {
    EXPECT_EQ(closesocket(s), 0);
    Forget(s);
    return s;
  }

  // A listener on 127.0.0.1 at a port the system picks.
  SOCKET Listener(u_short& port) {
    const SOCKET s = Make();
    const sockaddr_in address = Loopback(0);
    EXPECT_EQ(bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(listen(s, SOMAXCONN), 0);
    sockaddr_in bound{};
    int length = sizeof bound;
    EXPECT_EQ(getsockname(s, reinterpret_cast<sockaddr*>(&bound), &length), 0);
    port = ntohs(bound.sin_port);
    EXPECT_NE(port, 0);
    return s;
  }
  // A blocking client connected to port.
  SOCKET Client(u_short port) {
    const SOCKET s = Make();
    const sockaddr_in address = Loopback(port);
    EXPECT_EQ(connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0)
        << WSAGetLastError();
    return s;
  }
  static void SendAll(SOCKET s, const std::string& text) {
    EXPECT_EQ(send(s, text.data(), static_cast<int>(text.size()), 0), static_cast<int>(text.size()));
  }

  // Runs the message loop until count notifications have arrived (or the patience runs out),
  // then on for the quiet time, so that one too many shows.
  void Pump(size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    auto stop = deadline;
    for (;;) {
      const auto now = std::chrono::steady_clock::now();
      if (g_notes.size() >= count && stop == deadline) stop = now + kQuiet;
      if (now >= stop) return;
      MSG message;
      if (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        DispatchMessageA(&message);
        continue;
      }
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
    }
  }
  std::vector<Note> Take() {
    auto taken = g_notes;
    g_notes.clear();
    return taken;
  }
};

TEST_F(WinSockTest, StartUpGrantsVersionsUpToOneOne) {
  struct Case {
    int number;
    WORD requested;
    int result;
    WORD granted;
    const char* source;
  };
  const Case cases[] = {
      {1, MAKEWORD(1, 1), 0, MAKEWORD(1, 1), "WSAStartup: the version asked for"},
      {2, MAKEWORD(2, 2), 0, MAKEWORD(1, 1), "WSAStartup: a higher request gets the highest supported"},
      {3, MAKEWORD(1, 0), 0, MAKEWORD(1, 0), "WSAStartup: 1.0 is granted as asked"},
      {4, MAKEWORD(0, 9), WSAVERNOTSUPPORTED, MAKEWORD(1, 1), "WSAStartup: below 1.0, WSAVERNOTSUPPORTED"},
  };
  for (const Case& c : cases) {
    WSADATA data;
    std::memset(&data, 0x55, sizeof data);
    EXPECT_EQ(WSAStartup(c.requested, &data), c.result) << "case " << c.number << " (" << c.source << ")";
    EXPECT_EQ(data.wVersion, c.granted) << "case " << c.number;
    EXPECT_EQ(data.wHighVersion, MAKEWORD(1, 1)) << "case " << c.number;
    if (c.result == 0) {
      EXPECT_EQ(WSACleanup(), 0) << "case " << c.number;
    }
  }
  EXPECT_EQ(WSAStartup(MAKEWORD(1, 1), nullptr), WSAEFAULT);

  // The last clean-up closes every socket; afterwards nothing works until the next start-up.
  const SOCKET s = Make();
  Forget(s);
  ASSERT_EQ(WSACleanup(), 0);
  SetLastError(kSentinel);
  EXPECT_EQ(socket(AF_INET, SOCK_STREAM, 0), INVALID_SOCKET);
  EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
  EXPECT_EQ(WSACleanup(), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
  WSADATA data;
  ASSERT_EQ(WSAStartup(MAKEWORD(1, 1), &data), 0);
  EXPECT_EQ(closesocket(s), SOCKET_ERROR) << "the socket went with the last WSACleanup";
  EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
}

TEST_F(WinSockTest, DottedAddressesAreReadAsInetAddrReadsThem) {
  struct Case {
    int number;
    const char* text;
    unsigned long expected;  // host byte order
  };
  const Case cases[] = {
      {1, "127.0.0.1", 0x7f000001},
      {2, "10.1.2.3", 0x0a010203},
      {3, "0x7f.1", 0x7f000001},
      {4, "127.1", 0x7f000001},
      {5, "10.0x10.0377.7", 0x0a10ff07},
      {6, "1.2.65535", 0x0102ffff},
      {7, "3232235777", 0xc0a80101},
      {8, "1.2.3.4 trailing", 0x01020304},
      {9, "", INADDR_NONE},
      {10, "localhost", INADDR_NONE},
      {11, "1.2.3.256", INADDR_NONE},
      {12, "1.2.3.4.5", INADDR_NONE},
      {13, "1..2", INADDR_NONE},
      {14, "09.1.1.1", INADDR_NONE},
      {15, "1.2.3.4x", INADDR_NONE},
      {16, "255.255.255.255", INADDR_NONE},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ntohl(inet_addr(c.text)), c.expected) << "case " << c.number << " \"" << c.text << "\"";
  EXPECT_EQ(inet_addr(nullptr), INADDR_NONE);
  in_addr address;
  address.s_addr = inet_addr("192.168.10.200");
  EXPECT_STREQ(inet_ntoa(address), "192.168.10.200");
  EXPECT_EQ(htons(0x1234), 0x3412);
}

TEST_F(WinSockTest, BlockingConnectionCarriesBytesBothWaysAndEnds) {
  u_short port = 0;
  const SOCKET listener = Listener(port);
  const SOCKET client = Client(port);
  sockaddr_in peer{};
  int length = sizeof peer;
  const SOCKET server = accept(listener, reinterpret_cast<sockaddr*>(&peer), &length);
  ASSERT_NE(server, INVALID_SOCKET);
  open_.push_back(server);
  EXPECT_EQ(length, static_cast<int>(sizeof peer));
  EXPECT_EQ(peer.sin_addr.s_addr, inet_addr("127.0.0.1"));
  EXPECT_NE(server, client);

  SendAll(client, "hello");
  char buffer[16] = {};
  EXPECT_EQ(recv(server, buffer, sizeof buffer, 0), 5);
  EXPECT_STREQ(buffer, "hello");
  SendAll(server, "back");
  EXPECT_EQ(recv(client, buffer, sizeof buffer, 0), 4);
  EXPECT_EQ(shutdown(client, SD_SEND), 0);
  EXPECT_EQ(recv(server, buffer, sizeof buffer, 0), 0) << "the peer's shutdown reads as the end";
  EXPECT_EQ(send(client, "x", 1, 0), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAESHUTDOWN) << "send after our own shutdown";

  // Errors: a closed handle is no socket, and its value is not handed out again.
  const SOCKET gone = Close(client);
  SetLastError(kSentinel);
  EXPECT_EQ(send(gone, "x", 1, 0), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
  EXPECT_NE(Make(), gone) << "socket handles are not reused";
  EXPECT_EQ(bind(listener, nullptr, 0), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEFAULT);
  EXPECT_EQ(shutdown(server, 7), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEINVAL);
  const SOCKET second = Make();
  const sockaddr_in same = Loopback(port);
  EXPECT_EQ(bind(second, reinterpret_cast<const sockaddr*>(&same), sizeof same), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEADDRINUSE);
}

// FD_ACCEPT once per accept; the accepted socket keeps the listener's selection until it is
// selected itself; FD_READ once per recv; data already waiting is posted at once; FD_CLOSE once,
// after the data; nothing after closesocket.
TEST_F(WinSockTest, AsyncSelectPostsEachEventByTheReEnablingRules) {
  u_short port = 0;
  const SOCKET listener = Listener(port);
  ASSERT_EQ(WSAAsyncSelect(listener, window_, kSelectMessage, FD_ACCEPT | FD_CLOSE), 0);
  const SOCKET first = Client(port);
  const SOCKET second = Client(port);
  Pump(1);
  EXPECT_EQ(Take(), (std::vector<Note>{{kSelectMessage, listener, FD_ACCEPT, 0}}))
      << "two waiting connections, one FD_ACCEPT until accept is called";

  const SOCKET accepted = accept(listener, nullptr, nullptr);
  ASSERT_NE(accepted, INVALID_SOCKET);
  open_.push_back(accepted);
  Pump(1);
  EXPECT_EQ(Take(), (std::vector<Note>{{kSelectMessage, listener, FD_ACCEPT, 0}}))
      << "accept re-enables FD_ACCEPT: the second connection is announced";
  char byte = 0;
  EXPECT_EQ(recv(accepted, &byte, 1, 0), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK) << "the accepted socket is non-blocking like its listener";

  // The first client closes: the accepted socket still has the listener's selection.
  Close(first);
  Pump(1);
  EXPECT_EQ(Take(), (std::vector<Note>{{kSelectMessage, accepted, FD_CLOSE, 0}}))
      << "the listener's window and message, with the accepted socket in wParam";

  const SOCKET later = accept(listener, nullptr, nullptr);
  ASSERT_NE(later, INVALID_SOCKET);
  open_.push_back(later);
  Pump(0);
  EXPECT_TRUE(Take().empty()) << "nothing is waiting any more";
  SendAll(second, "abcdef");
  Pump(0);
  EXPECT_TRUE(Take().empty()) << "FD_READ is not in the listener's selection";
  ASSERT_EQ(WSAAsyncSelect(later, window_, kOtherMessage, FD_READ | FD_CLOSE), 0);
  Pump(1);
  EXPECT_EQ(Take(), (std::vector<Note>{{kOtherMessage, later, FD_READ, 0}}))
      << "data already waiting is posted at once, and once until recv";
  char buffer[8] = {};
  EXPECT_EQ(recv(later, buffer, 2, 0), 2);
  Pump(1);
  EXPECT_EQ(Take(), (std::vector<Note>{{kOtherMessage, later, FD_READ, 0}}))
      << "recv left data: FD_READ again";
  Close(second);
  Pump(0);
  EXPECT_TRUE(Take().empty()) << "FD_CLOSE waits until the data has been read";
  EXPECT_EQ(recv(later, buffer, sizeof buffer, 0), 4);
  Pump(1);
  EXPECT_EQ(Take(), (std::vector<Note>{{kOtherMessage, later, FD_CLOSE, 0}})) << "then FD_CLOSE, once";
  EXPECT_EQ(recv(later, buffer, sizeof buffer, 0), 0);
  Pump(0);
  EXPECT_TRUE(Take().empty()) << "FD_CLOSE is posted once";

  // Nothing after closesocket, even with a condition pending.
  const SOCKET third = Client(port);
  Close(listener);
  Pump(0);
  EXPECT_TRUE(Take().empty()) << "no FD_ACCEPT for a closed listener";
  Close(third);
  SetLastError(kSentinel);
  EXPECT_EQ(WSAAsyncSelect(listener, window_, kSelectMessage, FD_READ), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
  EXPECT_EQ(WSAAsyncSelect(later, reinterpret_cast<HWND>(0x7777), kSelectMessage, FD_READ), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEINVAL) << "no such window";
}

TEST_F(WinSockTest, NonBlockingConnectReportsItsOutcomeOnce) {
  u_short port = 0;
  const SOCKET listener = Listener(port);
  const SOCKET client = Make();
  ASSERT_EQ(WSAAsyncSelect(client, window_, kSelectMessage, FD_READ | FD_WRITE | FD_CONNECT | FD_CLOSE), 0);
  const sockaddr_in address = Loopback(port);
  SetLastError(kSentinel);
  EXPECT_EQ(connect(client, reinterpret_cast<const sockaddr*>(&address), sizeof address), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
  Pump(2);
  EXPECT_EQ(Take(), (std::vector<Note>{{kSelectMessage, client, FD_CONNECT, 0},
                                       {kSelectMessage, client, FD_WRITE, 0}}));
  (void)listener;

  // A port where nobody listens: FD_CONNECT with the refusal, and nothing else.
  u_short closed_port = 0;
  Close(Listener(closed_port));
  const SOCKET refused = Make();
  ASSERT_EQ(WSAAsyncSelect(refused, window_, kSelectMessage, FD_READ | FD_CONNECT | FD_CLOSE), 0);
  const sockaddr_in nowhere = Loopback(closed_port);
  EXPECT_EQ(connect(refused, reinterpret_cast<const sockaddr*>(&nowhere), sizeof nowhere), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
  Pump(1);
  EXPECT_EQ(Take(), (std::vector<Note>{{kSelectMessage, refused, FD_CONNECT, WSAECONNREFUSED}}));
}

// GetMessageA sleeps in one wait for its queue, its timers and its selected sockets: a connection
// made by another thread wakes it with FD_ACCEPT before the timer that guards the test.
TEST_F(WinSockTest, GetMessageWakesForASocketNotification) {
  u_short port = 0;
  const SOCKET listener = Listener(port);
  ASSERT_EQ(WSAAsyncSelect(listener, window_, kSelectMessage, FD_ACCEPT), 0);
  const SOCKET client = Make();
  std::thread connecting([&] {
    Sleep(300);
    const sockaddr_in address = Loopback(port);
    connect(client, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  });
  SetTimer(window_, 1, 30000, nullptr);
  MSG message;
  ASSERT_TRUE(GetMessageA(&message, nullptr, 0, 0));
  connecting.join();
  KillTimer(window_, 1);
  EXPECT_EQ(message.message, kSelectMessage) << "not the guard timer";
  EXPECT_EQ(message.wParam, listener);
  EXPECT_EQ(WSAGETSELECTEVENT(message.lParam), FD_ACCEPT);
}

// A peer that resets: FD_CLOSE with WSAECONNRESET, recv and send fail with it, the process lives.
TEST_F(WinSockTest, ResettingPeerIsReportedAndNeverEndsTheProcess) {
  u_short port = 0;
  const SOCKET listener = Listener(port);
  const SOCKET client = Client(port);
  const SOCKET server = accept(listener, nullptr, nullptr);
  ASSERT_NE(server, INVALID_SOCKET);
  open_.push_back(server);
  ASSERT_EQ(WSAAsyncSelect(server, window_, kSelectMessage, FD_READ | FD_CLOSE), 0);
  SendAll(server, "unread by the client");
  Pump(0);
  Take();
  Close(client);  // closing with unread input resets the connection
  Pump(1);
  EXPECT_EQ(Take(), (std::vector<Note>{{kSelectMessage, server, FD_CLOSE, WSAECONNRESET}}));
  const std::string block(4096, 'x');
  int result = 0;
  for (int i = 0; i < 50 && result != SOCKET_ERROR; ++i) result = send(server, block.data(), 4096, 0);
  EXPECT_EQ(result, SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAECONNRESET) << "send to a reset peer fails; no signal ends the process";
  char buffer[8];
  EXPECT_EQ(recv(server, buffer, sizeof buffer, 0), SOCKET_ERROR);
}

TEST_F(WinSockTest, HostLookUpPostsItsAnswerOrCanBeCancelled) {
  struct Case {
    int number;
    const char* name;
    int buffer_length;
    bool found;
    const char* source;
  };
  const Case cases[] = {
      {1, "localhost", MAXGETHOSTSTRUCT, true, "/etc/hosts names 127.0.0.1"},
      {2, "127.0.0.1", MAXGETHOSTSTRUCT, true, "a dotted address answers itself"},
      {3, "no-such-host.invalid", MAXGETHOSTSTRUCT, false, "the .invalid domain never resolves (RFC 6761)"},
      {4, "localhost", 8, false, "WSAAsyncGetHostByName: too small a buffer, WSAENOBUFS and the size needed"},
  };
  for (const Case& c : cases) {
    std::vector<char> buffer(MAXGETHOSTSTRUCT, '\x5a');
    const HANDLE task =
        WSAAsyncGetHostByName(window_, kLookupMessage, c.name, buffer.data(), c.buffer_length);
    ASSERT_NE(task, nullptr) << "case " << c.number;
    Pump(1);
    const auto notes = Take();
    ASSERT_EQ(notes.size(), 1u) << "case " << c.number << " (" << c.source << ")";
    EXPECT_EQ(notes[0].wparam, reinterpret_cast<WPARAM>(task)) << "case " << c.number;
    if (c.found) {
      EXPECT_EQ(notes[0].error, 0) << "case " << c.number;
      const auto* entry = reinterpret_cast<const hostent*>(buffer.data());
      ASSERT_NE(entry->h_addr_list, nullptr);
      ASSERT_NE(entry->h_addr_list[0], nullptr);
      in_addr first;
      std::memcpy(&first, entry->h_addr_list[0], 4);
      EXPECT_STREQ(inet_ntoa(first), "127.0.0.1") << "case " << c.number;
      EXPECT_EQ(entry->h_addrtype, AF_INET);
      EXPECT_EQ(entry->h_length, 4);
      EXPECT_LE(notes[0].event, MAXGETHOSTSTRUCT) << "the bytes used";
    } else if (c.buffer_length < MAXGETHOSTSTRUCT) {
      EXPECT_EQ(notes[0].error, WSAENOBUFS) << "case " << c.number;
      EXPECT_GT(notes[0].event, c.buffer_length) << "case " << c.number << ": the size needed";
      EXPECT_EQ(buffer[0], '\x5a') << "case " << c.number << ": the buffer is not written";
    } else {
      EXPECT_TRUE(notes[0].error == WSAHOST_NOT_FOUND || notes[0].error == WSANO_DATA ||
                  notes[0].error == WSATRY_AGAIN)
          << "case " << c.number << ": error " << notes[0].error;
    }
    EXPECT_EQ(WSACancelAsyncRequest(task), SOCKET_ERROR) << "case " << c.number;
    EXPECT_EQ(WSAGetLastError(), WSAEALREADY) << "case " << c.number << ": the task has posted its answer";
  }

  // A cancelled task posts nothing and leaves its buffer alone.
  std::vector<char> buffer(MAXGETHOSTSTRUCT, '\x5a');
  const HANDLE task =
      WSAAsyncGetHostByName(window_, kLookupMessage, "localhost", buffer.data(), MAXGETHOSTSTRUCT);
  ASSERT_NE(task, nullptr);
  EXPECT_EQ(WSACancelAsyncRequest(task), 0);
  Pump(0);
  EXPECT_TRUE(Take().empty());
  EXPECT_EQ(buffer, std::vector<char>(MAXGETHOSTSTRUCT, '\x5a'));
  EXPECT_EQ(WSACancelAsyncRequest(task), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEINVAL) << "a cancelled task is no task any more";
  EXPECT_EQ(WSAAsyncGetHostByName(reinterpret_cast<HWND>(0x7777), kLookupMessage, "localhost", buffer.data(),
                                  MAXGETHOSTSTRUCT),
            nullptr);
  EXPECT_EQ(WSAGetLastError(), WSAEINVAL);
}

// A child process started while a listener is open does not keep the listener alive.
TEST_F(WinSockTest, ChildProcessesDoNotInheritSockets) {
  u_short port = 0;
  const SOCKET listener = Listener(port);
  const std::string report = machine_.Root() + "/report.txt";
  setenv("KST_TEST_REPORT", report.c_str(), 1);
  const std::string helper = kst::test::ProgramBeside("kstwin_child_process");
  std::string line = "\"" + helper + "\" wait";
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  ASSERT_TRUE(
      CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &started));
  Close(listener);
  const SOCKET client = Make();
  const sockaddr_in address = Loopback(port);
  EXPECT_EQ(connect(client, reinterpret_cast<const sockaddr*>(&address), sizeof address), SOCKET_ERROR)
      << "the listener is gone although the child still runs";
  EXPECT_EQ(WSAGetLastError(), WSAECONNREFUSED);
  EXPECT_EQ(WaitForSingleObject(started.hProcess, 0), static_cast<DWORD>(WAIT_TIMEOUT))
      << "the child still ran";
  TerminateProcess(started.hProcess, 0);
  WaitForSingleObject(started.hProcess, 30000);
  CloseHandle(started.hProcess);
  CloseHandle(started.hThread);
  unsetenv("KST_TEST_REPORT");
}

}  // namespace
