#include "test_machine.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <csignal>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "kstwin/handles.h"
#include "kstwin/process.h"
#include "kstwin/sync.h"
#include "process/process_internal.h"

namespace kst::test {

FreshMachine::FreshMachine(const MachineConfig& config) {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/kst-machine-XXXXXX";
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  root_ = pattern;
  const std::string error = Machine::Create(root_, config);
  if (!error.empty()) throw std::runtime_error("machine: " + error);
  if (const char* previous = std::getenv("KST_MACHINE")) {
    had_previous_ = true;
    previous_machine_ = previous;
  }
  setenv("KST_MACHINE", root_.c_str(), 1);
}

FreshMachine::~FreshMachine() {
  if (had_previous_) {
    setenv("KST_MACHINE", previous_machine_.c_str(), 1);
  } else {
    unsetenv("KST_MACHINE");
  }
  // A test may have moved into the machine; leave before it goes.
  char cwd[PATH_MAX];
  if (getcwd(cwd, sizeof cwd) && std::string(cwd).rfind(root_, 0) == 0) {
    if (chdir("/") != 0) {
    }
  }
  std::error_code ignored;
  std::filesystem::remove_all(root_, ignored);
}

FileSizeLimit::FileSizeLimit(long limit) {
  previous_handler_ = std::signal(SIGXFSZ, SIG_IGN);
  rlimit size{};
  getrlimit(RLIMIT_FSIZE, &size);
  previous_limit_ = size.rlim_cur;
  size.rlim_cur = static_cast<rlim_t>(limit);
  EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &size), 0);
}

FileSizeLimit::~FileSizeLimit() {
  rlimit size{};
  getrlimit(RLIMIT_FSIZE, &size);
  size.rlim_cur = static_cast<rlim_t>(previous_limit_);
  setrlimit(RLIMIT_FSIZE, &size);
  std::signal(SIGXFSZ, previous_handler_);
}

std::string FreshMachine::Host(const std::string& windows_path) const {
  // Resolve against this machine even when another one is current.
  const char* current = std::getenv("KST_MACHINE");
  const std::string saved = current ? current : "";
  setenv("KST_MACHINE", root_.c_str(), 1);
  std::string host = ToHostPath(windows_path).host;
  if (current) {
    setenv("KST_MACHINE", saved.c_str(), 1);
  } else {
    unsetenv("KST_MACHINE");
  }
  return host;
}

std::string FreshMachine::ReadHostFile(const std::string& host_path) {
  std::ifstream in(host_path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

void FreshMachine::WriteHostFile(const std::string& host_path, const std::string& content) {
  std::ofstream out(host_path, std::ios::binary | std::ios::trunc);
  out << content;
}

std::string FreshMachine::Journal() const {
  return ReadHostFile(root_ + "/journal.jsonl");
}

std::vector<std::string> FreshMachine::JournalLines(const std::string& kind) const {
  const std::string field = "\"kind\":\"" + kind + "\"";
  std::vector<std::string> lines;
  std::istringstream all(Journal());
  for (std::string line; std::getline(all, line);)
    if (line.find(field) != std::string::npos) lines.push_back(line);
  return lines;
}

void FreshMachine::WriteScript(const std::string& text) const {
  WriteHostFile(root_ + "/user.script", text);
}

NobodyAnswers::NobodyAnswers() {
  if (const char* previous = std::getenv("KST_USER")) {
    had_previous_ = true;
    previous_user_ = previous;
  }
  setenv("KST_USER", "nobody", 1);
}

NobodyAnswers::~NobodyAnswers() {
  if (had_previous_) {
    setenv("KST_USER", previous_user_.c_str(), 1);
  } else {
    unsetenv("KST_USER");
  }
}

std::string ProgramFolder() {
  char buffer[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (length <= 0) return ".";
  std::string path(buffer, static_cast<size_t>(length));
  return path.substr(0, path.rfind('/'));
}

std::string ProgramBeside(const std::string& name) {
  return ToWindowsPath(ProgramFolder() + "/" + name);
}

std::string CommandLineBeside(const std::string& name, const std::vector<std::string>& arguments) {
  std::string line = QuoteWindowsArgument(ProgramBeside(name));
  for (const std::string& argument : arguments) line += " " + QuoteWindowsArgument(argument);
  return line;
}

DWORD RunMachineProgram(std::string command_line, DWORD wait_ms) {
  return FinishMachineProgram(StartMachineProgram(std::move(command_line)), wait_ms);
}

HANDLE StartMachineProgram(std::string command_line) {
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  if (!CreateProcessA(nullptr, command_line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &process)) {
    ADD_FAILURE() << "CreateProcessA: " << GetLastError();
    return nullptr;
  }
  CloseHandle(process.hThread);
  return process.hProcess;
}

DWORD FinishMachineProgram(HANDLE process, DWORD wait_ms) {
  if (process == nullptr) return 0xFFFFFFFF;
  DWORD exit_code = 0xFFFFFFFF;
  EXPECT_EQ(WaitForSingleObject(process, wait_ms), WAIT_OBJECT_0);
  GetExitCodeProcess(process, &exit_code);
  CloseHandle(process);
  return exit_code;
}

}  // namespace kst::test
