// The local HTTP responder on 127.0.0.1 with real clients: curl, and raw sockets that send the
// site's requests whole, split, malformed, oversized, not at all, or reset the connection. Checked:
// the reply bytes, that the client receives them before the end, what flowpath.ini then holds,
// and that every connection is closed and freed.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "holder_process.h"
#include "host_program.h"
#include "socket_fixture.h"

namespace {

using namespace launcher_test;

constexpr char kOk[] = "HTTP/1.0 200 OK\n\n\n";

std::string Redirect(const std::string& target) {
  return "HTTP/1.0 302 Found\r\nLocation: " + target + "\r\n\r\n";
}

class ResponderTest : public SocketFixture {
protected:
  void SetUp() override {
    SocketFixture::SetUp();
    WriteFile("flowpath.ini",
              "[Linkrunner]\r\nPingHost=127.0.0.1\r\n[Register]\r\nIdentity=0\r\nCancel=1\r\n");
    WriteFile("preload.ini", "[Language]\r\nSetLanguage=ENG\r\n");
    config_ = std::make_unique<cFlowpathInfo>();
    listener_ = std::make_unique<cZKSocket>(main_, kNotify, kFailure);
    ASSERT_EQ(listener_->Listen("127.0.0.1", port_), 0);
    ASSERT_NE(port_, 0);
    responder_ = std::make_unique<cLocalResponder>(config_.get());
    g_responder = responder_.get();
  }
  void TearDown() override {
    g_responder = nullptr;
    responder_.reset();
    listener_.reset();
    config_.reset();
    SocketFixture::TearDown();
  }

  // Plays client until it is done and the responder has freed its connection.
  void Play(RawClient& client) {
    std::thread thread = RunRawClient(client, port_);
    const bool finished = RunUntil([&] { return client.done.load() && responder_->ConnectionCount() == 0; });
    if (!client.done && client.s != INVALID_SOCKET) closesocket(client.s);  // unblocks the thread
    if (thread.joinable()) thread.join();
    EXPECT_TRUE(finished) << "the client ended and its connection was freed";
  }
  std::string Register() {
    const std::string text = ReadFile("flowpath.ini");
    const auto at = text.find("[Register]");
    return at == std::string::npos ? text : text.substr(at);
  }

  std::unique_ptr<cFlowpathInfo> config_;
  std::unique_ptr<cZKSocket> listener_;
  std::unique_ptr<cLocalResponder> responder_;
  unsigned short port_ = 0;
};

constexpr char kUntouched[] = "[Register]\r\nIdentity=0\r\nCancel=1\r\n";
constexpr char kSubmitted[] = "[Register]\r\nIdentity=1\r\nCancel=0\r\n";

TEST_F(ResponderTest, AnswersEachRequestOfTheSiteOverRawSockets) {
  struct Case {
    int number;
    std::vector<std::string> segments;
    bool half_close;
    std::string reply;
    bool submitted;
    const char* why;
  };
  const std::string pad(6000, 'p');
  const Case cases[] = {
      {1, {"GET /?submit=true HTTP/1.0\r\n\r\n"}, false, kOk, true, "submit=true records the registration"},
      {2,
       {"GET /done?next='http://site.test/thanks' HTTP/1.0\r\n\r\n"},
       false,
       Redirect("http://site.test/thanks"),
       false,
       "next='...' redirects to exactly the target"},
      {3,
       {"GET /?next='http://site.test/open HTTP/1.0\r\nHost: x\r\n\r\n"},
       false,
       Redirect("http://site.test/open"),
       false,
       "without the closing quote the target ends at the blank"},
      {4,
       {"GET /index.html HTTP/1.0\r\n\r\n"},
       false,
       kOk,
       false,
       "no \"?\": the plain reply, nothing recorded"},
      {5,
       {"GET /?submit=true&next='http://site.test/a' HTTP/1.0\r\n\r\n"},
       false,
       Redirect("http://site.test/a"),
       true,
       "one request both records and redirects"},
      {6,
       {"GET /?next=%27http://site.test/p?q=1%27 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"},
       false,
       Redirect("http://site.test/p?q=1"),
       false,
       "today's browsers send the apostrophe as %27"},
      {7,
       {"GET /?next='http://site.test/%27x' HTTP/1.0\r\n\r\n"},
       false,
       Redirect("http://site.test/%27x"),
       false,
       "a target opened by ' ends at ', not at an encoded apostrophe inside it"},
      {15,
       {"GET /?next=%27http://site.test/it's%27 HTTP/1.0\r\n\r\n"},
       false,
       Redirect("http://site.test/it's"),
       false,
       "a target opened by %27 ends at %27, not at a plain apostrophe inside it"},
      {8,
       {"GET /?a HTTP/1.0\r\nX-Next: next='http://site.test/\r\nSet-Cookie:\tk=1'\r\n\r\n"},
       false,
       Redirect("http://site.test/"),
       false,
       "the target ends at a control character: no header is injected"},
      {9,
       {"GET /?next='' HTTP/1.0\r\n\r\n"},
       false,
       kOk,
       false,
       "an empty target: the plain reply, no redirect loop"},
      {10,
       {"GET /?a=1", " HTTP/1.0\r\nReferer: x\r\n", "X-Late: submit=true\r\n", "\r\n"},
       false,
       kOk,
       true,
       "a request split over four sends is read to its end: submit=true in a later segment counts"},
      {11,
       {"GET /?next='http://site.test/big' HTTP/1.0\r\nX-Pad: " + pad + "\r\n\r\n"},
       false,
       Redirect("http://site.test/big"),
       false,
       "an oversized request: its first 4095 bytes, the reply arrives whole"},
      {12,
       {"GET /?x HTTP/1.0\r\nX-Pad: " + pad + "submit=true\r\n\r\n"},
       false,
       kOk,
       false,
       "what lies past the first 4095 bytes is not looked at"},
      {13,
       {std::string("\x01\x02?next='\x7f\0\xff", 8)},
       true,
       kOk,
       false,
       "malformed bytes ended by the client's shutdown: answered as they stand"},
      {14,
       {"POST /?submit=true HTTP/1.0\r\nContent-Length: 5\r\n\r\nhello"},
       false,
       kOk,
       true,
       "a body after the header is read and dropped before the connection closes"},
  };
  for (const Case& c : cases) {
    WriteFile("flowpath.ini", "[Linkrunner]\r\n[Register]\r\nIdentity=0\r\nCancel=1\r\n");
    RawClient client;
    client.segments = c.segments;
    client.half_close = c.half_close;
    Play(client);
    EXPECT_EQ(client.reply, c.reply) << "case " << c.number << " (" << c.why << ")";
    EXPECT_EQ(client.end, 0) << "case " << c.number
                             << ": the reply ends with the server's close, not a reset";
    EXPECT_EQ(Register(), c.submitted ? kSubmitted : kUntouched)
        << "case " << c.number << " (" << c.why << ")";
  }
}

TEST_F(ResponderTest, IdleClosingAndResettingClientsAreFreed) {
  // Connects and sends nothing: closed after the time-out, without a reply.
  RawClient idle;
  Play(idle);
  EXPECT_EQ(idle.reply, "");
  EXPECT_EQ(idle.end, 0);

  // Sends a header that never ends, then waits: after the time-out it is answered as it stands.
  RawClient stalled;
  stalled.segments = {"GET /?submit=true HTTP/1.0\r\nHost: x\r\n"};
  Play(stalled);
  EXPECT_EQ(stalled.reply, kOk);
  EXPECT_EQ(Register(), kSubmitted);

  // Closes at once, and resets in the middle of its request: freed; the process lives on.
  RawClient closing;
  closing.half_close = true;
  Play(closing);
  EXPECT_EQ(closing.reply, "");
  RawClient resetting;
  resetting.segments = {"GET /?next='http://site.test/"};
  resetting.reset = true;
  Play(resetting);

  // Answering goes on.
  RawClient after;
  after.segments = {"GET / HTTP/1.0\r\n\r\n"};
  Play(after);
  EXPECT_EQ(after.reply, kOk);
  EXPECT_EQ(after.end, 0);
}

TEST_F(ResponderTest, AFullTableClosesTheConnectionIdleLongestForANewOne) {
  // As many idle clients as the responder keeps open, let in one by one, then one with a request.
  constexpr int kIdle = cLocalResponder::kMaxConnections;
  std::vector<std::unique_ptr<RawClient>> clients;
  std::vector<std::thread> threads;
  for (int i = 0; i < kIdle + 1; ++i) {
    clients.push_back(std::make_unique<RawClient>());
    if (i == kIdle) clients.back()->segments = {"GET /?next='http://site.test/last' HTTP/1.0\r\n\r\n"};
    threads.push_back(RunRawClient(*clients.back(), port_));
    if (i < kIdle && !RunUntil([&] { return responder_->ConnectionCount() == i + 1; })) {
      ADD_FAILURE() << "client " << i << " was not let in";
      break;
    }
  }
  int most = 0;
  const bool answered = RunUntil([&] {
    most = std::max(most, responder_->ConnectionCount());
    return clients.back()->done.load();
  });
  EXPECT_TRUE(answered);
  EXPECT_EQ(clients.back()->reply, Redirect("http://site.test/last"));
  EXPECT_TRUE(clients.front()->done) << "the first idle client made room";
  EXPECT_EQ(clients.front()->reply, "");
  int closed = 0;
  for (int i = 0; i < kIdle; ++i) closed += clients[i]->done.load();
  EXPECT_EQ(closed, 1) << "only the connection idle longest was closed for the newcomer";
  EXPECT_EQ(most, cLocalResponder::kMaxConnections) << "the bound was reached, never passed";

  const bool finished = RunUntil([&] {
    for (const auto& client : clients)
      if (!client->done) return false;
    return responder_->ConnectionCount() == 0;
  });
  for (size_t i = 0; i < threads.size(); ++i) {
    if (!clients[i]->done && clients[i]->s != INVALID_SOCKET) closesocket(clients[i]->s);
    if (threads[i].joinable()) threads[i].join();
  }
  EXPECT_TRUE(finished) << "the rest are closed at the idle limit";
}

// A local process that keeps reconnecting cannot hold the browser's redirect back until the idle
// limit frees a place.
TEST_F(ResponderTest, HoldersThatReconnectAtOnceDoNotDelayARequest) {
  HolderProcess holders(200, port_);
  ASSERT_TRUE(holders.Started());
  EXPECT_TRUE(RunUntil([&] { return responder_->ConnectionCount() == cLocalResponder::kMaxConnections; }))
      << "the holders fill the table: " << responder_->ConnectionCount();

  RawClient client;
  client.segments = {"GET /?submit=true&next='http://site.test/go' HTTP/1.0\r\n\r\n"};
  const DWORD started = GetTickCount();
  std::thread thread = RunRawClient(client, port_);
  const bool answered = RunUntil([&] { return client.done.load(); });
  const DWORD took = GetTickCount() - started;
  if (!client.done && client.s != INVALID_SOCKET) closesocket(client.s);
  thread.join();
  EXPECT_TRUE(answered);
  EXPECT_EQ(client.reply, Redirect("http://site.test/go"));
  EXPECT_EQ(Register(), kSubmitted);
  // Without room made, the first place frees at the idle limit, cLocalResponder::kRequestTimeout
  // after the first holder came in, moments before the table was full. With it, the request waits
  // only for the host to retry its connect while the holders keep the backlog full (1 s, then 2 s
  // more): a second under the limit is room enough for that, emulated with sanitizers too.
  EXPECT_LT(took, cLocalResponder::kRequestTimeout - 1000) << "ms until the request was answered";
}

// accept itself enables the next FD_ACCEPT: while it fails for want of descriptors, the
// responder must stop announcements for a while instead of looping on them.
TEST_F(ResponderTest, AFailingAcceptDoesNotSpin) {
  RawClient client;
  client.segments = {"GET /?submit=true HTTP/1.0\r\n\r\n"};
  // The client connects before the loop runs: its connection waits in the listener's backlog.
  std::thread thread = RunRawClient(client, port_);
  size_t accepts = 0;
  {
    kst::test::NoFreeDescriptors exhausted;
    ASSERT_TRUE(exhausted.Active());
    RunFor(std::chrono::milliseconds(3000));
    for (const SocketMessage& m : g_messages) accepts += m.code == ZKSOCKET_ACCEPT;
    EXPECT_EQ(responder_->ConnectionCount(), 0);
  }
  EXPECT_GE(accepts, 1u) << "client end " << client.end << ", done " << client.done.load();
  EXPECT_LE(accepts, 10u) << "about one attempt a second, not a loop on FD_ACCEPT";
  const bool finished = RunUntil([&] { return client.done.load() && responder_->ConnectionCount() == 0; });
  if (!client.done && client.s != INVALID_SOCKET) closesocket(client.s);
  thread.join();
  EXPECT_TRUE(finished);
  EXPECT_EQ(client.reply, kOk) << "accepted and answered once descriptors are free again";
  EXPECT_EQ(Register(), kSubmitted);
}

TEST_F(ResponderTest, NotificationsForSocketsThatAreNotItsOwnAreLeftAlone) {
  // A connection already answered and deleted, or a socket the responder never had: not touched.
  auto* stale = reinterpret_cast<cZKSocket*>(static_cast<uintptr_t>(0x10));
  for (int code : {ZKSOCKET_ERROR, ZKSOCKET_READ, ZKSOCKET_CONNECTED, ZKSOCKET_CLOSED})
    EXPECT_EQ(responder_->OnSocketEvent(code, stale), 0) << "code " << code;
  EXPECT_EQ(responder_->OnSocketEvent(ZKSOCKET_CONNECTED, listener_.get()), 0)
      << "the probe's events are not its";
}

// curl as the browser: the replies it reads and what the file then holds.
TEST_F(ResponderTest, AnswersCurl) {
  struct Case {
    int number;
    std::string path;
    std::string headers;  // what curl -D writes
    bool submitted;
  };
  const Case cases[] = {
      {1, "/?submit=true", "HTTP/1.0 200 OK\n\n", true},
      {2, "/?next='http://site.test/x'", "HTTP/1.0 302 Found\r\nLocation: http://site.test/x\r\n\r\n", false},
      {3, "/?login=a&next=%27http://site.test/y%27&submit=true",
       "HTTP/1.0 302 Found\r\nLocation: http://site.test/y\r\n\r\n", true},
      {4, "/plain", "HTTP/1.0 200 OK\n\n", false},
  };
  for (const Case& c : cases) {
    WriteFile("flowpath.ini", "[Linkrunner]\r\n[Register]\r\nIdentity=0\r\nCancel=1\r\n");
    const std::string headers = machine_.Host(PathOf("headers.txt"));
    const std::string body = machine_.Host(PathOf("body.txt"));
    kst::test::HostProgram curl({"curl", "-s", "-g", "--max-time", "60", "-D", headers, "-o", body,
                                 "http://127.0.0.1:" + std::to_string(port_) + c.path});
    ASSERT_TRUE(curl.Started()) << "curl is installed by tools/bootstrap.sh";
    int code = -1;
    EXPECT_TRUE(RunUntil([&] { return curl.Ended(code) && responder_->ConnectionCount() == 0; }))
        << "case " << c.number;
    EXPECT_EQ(code, 0) << "case " << c.number << ": curl read the whole reply";
    EXPECT_EQ(kst::test::FreshMachine::ReadHostFile(headers), c.headers) << "case " << c.number;
    EXPECT_EQ(Register(), c.submitted ? kSubmitted : kUntouched) << "case " << c.number;
  }
}

}  // namespace
