// The registration site's stand-in:
//   regsite --address 127.0.0.1 --port 80 [--log FILE] [--ready FILE]
// GET /register?...&redirect=HOST:PORT  -> 302 to
// http://HOST:PORT/?submit=true&next='http://ADDRESS:PORT/done' GET /done                             -> 200,
// the page "Registrierung abgeschlossen" anything else                         -> 404 Each request line is
// appended to the log; the ready file is written once the server listens. Connections that send nothing (a
// reachability probe) are closed after a while. Runs until ended.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

namespace {

std::mutex g_log_lock;
std::string g_log;
std::string g_self;  // "ADDRESS:PORT" of this site

void Log(const std::string& line) {
  if (g_log.empty()) return;
  std::lock_guard<std::mutex> hold(g_log_lock);
  std::ofstream(g_log, std::ios::app) << line << "\n";
}

std::string QueryValue(const std::string& target, const std::string& name) {
  const size_t query = target.find('?');
  if (query == std::string::npos) return "";
  for (size_t at = query + 1; at < target.size();) {
    const size_t end = std::min(target.find('&', at), target.size());
    const std::string pair = target.substr(at, end - at);
    if (pair.compare(0, name.size() + 1, name + "=") == 0) return pair.substr(name.size() + 1);
    at = end + 1;
  }
  return "";
}

std::string Reply(const std::string& target) {
  const std::string path = target.substr(0, target.find('?'));
  if (path == "/register") {
    const std::string redirect = QueryValue(target, "redirect");
    if (redirect.empty()) return "HTTP/1.0 400 Bad Request\r\nContent-Type: text/plain\r\n\r\nno redirect\n";
    const std::string next = "http://" + redirect + "/?submit=true&next='http://" + g_self + "/done'";
    return "HTTP/1.0 302 Found\r\nLocation: " + next +
           "\r\nContent-Type: text/html\r\n\r\n<html><head><title>Weiterleitung</title></head><body><a "
           "href=\"" +
           next + "\">Weiter</a></body></html>\n";
  }
  if (path == "/done") {
    return "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n<html><head><title>Registrierung abgeschlossen"
           "</title></head><body>Vielen Dank.</body></html>\n";
  }
  return "HTTP/1.0 404 Not Found\r\nContent-Type: text/plain\r\n\r\nnot found\n";
}

void Serve(int fd) {
  timeval wait{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  std::string request;
  char chunk[2048];
  while (request.find("\r\n\r\n") == std::string::npos && request.find("\n\n") == std::string::npos &&
         request.size() < 16384) {
    const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
    if (got <= 0) break;
    request.append(chunk, static_cast<size_t>(got));
  }
  if (!request.empty()) {
    const std::string line = request.substr(0, request.find_first_of("\r\n"));
    Log(line);
    const size_t first = line.find(' ');
    const size_t second = line.find(' ', first + 1);
    const std::string target = first == std::string::npos ? "" : line.substr(first + 1, second - first - 1);
    const std::string reply = Reply(target);
    ::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
    ::shutdown(fd, SHUT_WR);
    while (::recv(fd, chunk, sizeof chunk, 0) > 0) {
    }
  } else {
    Log("(connection without request)");
  }
  ::close(fd);
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(
          "usage: regsite [--address 127.0.0.1] [--port 80] [--log FILE] [--ready FILE]\n"
          "The registration site's stand-in: an HTTP server that answers the launch URL with a\n"
          "redirect to the launcher's local address. Each request line is appended to FILE\n"
          "(--log); the ready file gets ADDRESS:PORT once it listens. Runs until ended.\n",
          stdout);
      return 0;
    }
  }
  std::string address = "127.0.0.1";
  int port = 80;
  std::string ready;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--address")
      address = argv[i + 1];
    else if (option == "--port")
      port = std::atoi(argv[i + 1]);
    else if (option == "--log")
      g_log = argv[i + 1];
    else if (option == "--ready")
      ready = argv[i + 1];
  }
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int yes = 1;
  ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_port = htons(static_cast<unsigned short>(port));
  if (::inet_pton(AF_INET, address.c_str(), &at.sin_addr) != 1 ||
      ::bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 || ::listen(listener, 16) != 0) {
    std::fprintf(stderr, "regsite: cannot listen on %s:%d: %s\n", address.c_str(), port,
                 std::strerror(errno));
    return 1;
  }
  socklen_t size = sizeof at;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&at), &size);
  g_self = address + ":" + std::to_string(ntohs(at.sin_port));
  if (!ready.empty()) {
    const std::string temporary = ready + ".tmp";
    std::ofstream(temporary) << g_self << "\n";
    std::rename(temporary.c_str(), ready.c_str());
  }
  for (;;) {
    const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      ::usleep(100000);
      continue;
    }
    std::thread(Serve, fd).detach();
  }
}
