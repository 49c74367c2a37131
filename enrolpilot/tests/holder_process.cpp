#include "holder_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <vector>

namespace launcher_test {

namespace {

// A non-blocking connect to 127.0.0.1:port, or -1.
int Connect(unsigned short port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  (void)::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  return fd;
}

long long Milliseconds() {
  timespec now = {};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000LL + now.tv_nsec / 1000000;
}

// One held connection: while connecting it waits for POLLOUT; a connect the server's full
// backlog leaves unanswered is started again after kRetry ms rather than after the host's
// back-off of seconds, so that the pressure on the server stays.
struct Held {
  bool connecting = true;
  long long since = 0;
};
constexpr long long kRetry = 100;

[[noreturn]] void Hold(int connections, unsigned short port) {
  std::vector<pollfd> fds(static_cast<size_t>(connections));
  std::vector<Held> held(fds.size());
  const auto start = [&](size_t i) {
    if (fds[i].fd >= 0) ::close(fds[i].fd);
    fds[i] = {Connect(port), POLLOUT, 0};
    held[i] = {true, Milliseconds()};
  };
  for (size_t i = 0; i < fds.size(); ++i) {
    fds[i].fd = -1;
    start(i);
  }
  for (;;) {
    (void)::poll(fds.data(), fds.size(), 20);
    const long long now = Milliseconds();
    for (size_t i = 0; i < fds.size(); ++i) {
      const short events = fds[i].revents;
      fds[i].revents = 0;
      if (fds[i].fd < 0 || (events & (POLLERR | POLLHUP | POLLNVAL))) {
        start(i);  // refused, reset or ended by the server: at once again
      } else if (held[i].connecting) {
        if (events & POLLOUT) {
          held[i].connecting = false;
          fds[i].events = POLLIN;
        } else if (now - held[i].since > kRetry) {
          start(i);
        }
      } else if (events & POLLIN) {
        char buffer[256];
        if (::recv(fds[i].fd, buffer, sizeof buffer, 0) <= 0) start(i);
      }
    }
  }
}

}  // namespace

HolderProcess::HolderProcess(int connections, unsigned short port) {
  pid_ = ::fork();
  if (pid_ == 0) Hold(connections, port);
}

HolderProcess::~HolderProcess() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  int status = 0;
  ::waitpid(pid_, &status, 0);
}

}  // namespace launcher_test
