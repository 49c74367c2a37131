// A fresh machine in a temporary folder for one test; KST_MACHINE points at it while it lives.
#pragma once

#include <string>
#include <vector>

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

  // The whole journal (journal.jsonl), empty when nothing was journalled.
  std::string Journal() const;
  // The journal's lines of one kind ("process-start"), in the order they were written.
  std::vector<std::string> JournalLines(const std::string& kind) const;
  // Writes the person's script (user.script): the rules by which prompts are answered.
  void WriteScript(const std::string& text) const;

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

// While it lives, nobody sits at the terminal (KST_USER=nobody): a prompt the script does not answer
// takes its default button, never the terminal of whoever runs the tests. The previous KST_USER
// comes back at its end.
class NobodyAnswers {
public:
  NobodyAnswers();
  ~NobodyAnswers();
  NobodyAnswers(const NobodyAnswers&) = delete;
  NobodyAnswers& operator=(const NobodyAnswers&) = delete;

private:
  std::string previous_user_;
  bool had_previous_ = false;
};

// Folder of the running test program (where the child helper programs are built).
std::string ProgramFolder();
// The Windows path of a program built beside the running test program.
std::string ProgramBeside(const std::string& name);
// The command line of that program with arguments, each quoted where it needs to be.
std::string CommandLineBeside(const std::string& name, const std::vector<std::string>& arguments);

// Starts command_line as a process of the current machine and waits up to wait_ms for it to end;
// answers its exit code, or 0xFFFFFFFF (with a test failure) when it could not be started.
DWORD RunMachineProgram(std::string command_line, DWORD wait_ms);

// Starts command_line as a process of the current machine without waiting, for a program that runs
// beside the test or is ended mid-way; answers its process handle, or NULL (with a test failure)
// when it could not be started.
HANDLE StartMachineProgram(std::string command_line);

// Waits up to wait_ms for a started program's end (a test failure when it does not end), closes its
// handle and answers its exit code; 0xFFFFFFFF when there is no handle.
DWORD FinishMachineProgram(HANDLE process, DWORD wait_ms);

}  // namespace kst::test
