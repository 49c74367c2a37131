// Process start.
#include "cssystem.h"

#include <windows.h>

#include <string>

namespace {

// Closes a kernel handle when it goes out of scope.
class ScopedHandle {
public:
  explicit ScopedHandle(HANDLE handle) : handle_(handle) {}
  ~ScopedHandle() {
    if (handle_ != nullptr) CloseHandle(handle_);
  }
  ScopedHandle(const ScopedHandle&) = delete;
  ScopedHandle& operator=(const ScopedHandle&) = delete;
  HANDLE Get() const { return handle_; }

private:
  HANDLE handle_;
};

}  // namespace

// Starts the program of command_line (in; the first word names it, no shell is involved) with
// show_command for its first window. wait_milliseconds 0 returns as soon as the process exists;
// otherwise waits that long (CSSys_WaitForever: no limit) for it to become idle for input.
// The process and thread handles are closed before returning; the caller receives none.
// Returns 0, CSSys_ErrProcessNotStarted (no command line, not started, or the wait failed) or
// CSSys_ErrProcessNotIdle (not idle in time).
long CSCreateProcess(const char* command_line, short show_command, unsigned long wait_milliseconds) {
  if (command_line == nullptr) return CSSys_ErrProcessNotStarted;

  // CreateProcessA may write into its command line, so it gets a copy of the caller's.
  std::string writable_command_line(command_line);

  STARTUPINFOA startup = {};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = static_cast<WORD>(show_command);
  PROCESS_INFORMATION started = {};
  const DWORD creation_flags = CREATE_DEFAULT_ERROR_MODE | NORMAL_PRIORITY_CLASS;
  if (!CreateProcessA(nullptr, writable_command_line.data(), nullptr, nullptr, FALSE, creation_flags, nullptr,
                      nullptr, &startup, &started)) {
    return CSSys_ErrProcessNotStarted;
  }
  ScopedHandle process(started.hProcess);
  ScopedHandle thread(started.hThread);

  if (wait_milliseconds == 0) return 0;
  DWORD waited = WaitForInputIdle(process.Get(), wait_milliseconds);
  if (waited == 0) return 0;
  return waited == WAIT_TIMEOUT ? CSSys_ErrProcessNotIdle : CSSys_ErrProcessNotStarted;
}
