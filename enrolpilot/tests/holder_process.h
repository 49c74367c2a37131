// A local process that holds connections to a server: it keeps a number of connections to
// 127.0.0.1:port open and, whenever the server ends one, connects again at once. It talks to the
// host's sockets directly, so that the system's socket layer in the test's own process is only
// the server's.
#pragma once

#include <sys/types.h>

namespace launcher_test {

class HolderProcess {
public:
  HolderProcess(int connections, unsigned short port);
  ~HolderProcess();  // ends the process
  HolderProcess(const HolderProcess&) = delete;
  HolderProcess& operator=(const HolderProcess&) = delete;

  bool Started() const { return pid_ > 0; }

private:
  pid_t pid_ = -1;
};

}  // namespace launcher_test
