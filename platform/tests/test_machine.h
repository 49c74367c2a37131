// A fresh machine in a temporary folder for one test; KST_MACHINE points at it while it lives.
#pragma once

#include <string>

#include "kstwin/types.h"
#include "machine/journal.h"
#include "machine/machine.h"
#include "machine/names.h"
#include "machine/paths.h"

namespace kst::test {

class FreshMachine {
public:
  explicit FreshMachine(const MachineConfig& config = {});
  ~FreshMachine();
  FreshMachine(const FreshMachine&) = delete;
  FreshMachine& operator=(const FreshMachine&) = delete;

  const std::string& Root() const { return root_; }
  // Host path of a Windows path on this machine ("C:\WINDOWS\WIN.INI").
  std::string Host(const std::string& windows_path) const;
  // Whole content of a host file, empty when missing.
  static std::string ReadHostFile(const std::string& host_path);
  static void WriteHostFile(const std::string& host_path, const std::string& content);

private:
  std::string root_;
  std::string previous_machine_;
  bool had_previous_ = false;
};

// While it lives, the host lets this process write no file past limit bytes (RLIMIT_FSIZE, with
// SIGXFSZ ignored): a full disk without a file system of the test's own. A write across the limit
// is cut at it, one beyond it fails (EFBIG).
class FileSizeLimit {
public:
  explicit FileSizeLimit(long limit);
  ~FileSizeLimit();
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
  unsigned long long previous_limit_ = 0;
  void (*previous_handler_)(int) = nullptr;
};

// Folder of the running test program (where the child helper programs are built).
std::string ProgramFolder();

// Starts command_line as a process of the current machine and waits up to wait_ms for it to end;
// answers its exit code, or 0xFFFFFFFF (with a test failure) when it could not be started.
DWORD RunMachineProgram(std::string command_line, DWORD wait_ms);

}  // namespace kst::test
