// Processes: CreateProcessA, WinExec, exit codes, TerminateProcess, WaitForInputIdle, and the
// process and thread objects behind their handles.
//
// A started program is a real host process (fork and exec, never a shell). Each child has a waiter
// thread that reaps it the moment it ends, so no zombie stays behind even when nobody waits, and
// keeps its exit code for GetExitCodeProcess and the waits on its handles.
#include <elf.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "handles/handles.h"
#include "host/exception_guard.h"
#include "host/host_error.h"
#include "host/unique_fd.h"
#include "kstwin/process.h"
#include "machine/journal.h"
#include "machine/machine.h"
#include "machine/paths.h"
#include "process/process_internal.h"

extern char** environ;

namespace kst {

namespace {

// NOTE: exit codes Windows gives a process that ended by a fault; the host reports a signal.
constexpr DWORD kStatusAccessViolation = 0xC0000005;
constexpr DWORD kStatusIllegalInstruction = 0xC000001D;
constexpr DWORD kStatusIntegerDivideByZero = 0xC0000094;
constexpr DWORD kStatusControlCExit = 0xC000013A;
constexpr DWORD kAbortExitCode = 3;  // what the C run-time's abort() ends a program with

// A started program: its id, its end and its exit code.
struct Child {
  pid_t pid = 0;
  std::string command_line;
  std::mutex lock;
  std::condition_variable ended_signal;
  bool reaped = false;  // the host process is gone; its id may already name another
  bool ended = false;   // reaped and journalled: the handles are signalled
  DWORD exit_code = STILL_ACTIVE;
  bool terminate_requested = false;
  DWORD terminate_code = 0;
};

DWORD ExitCodeOfStatus(const Child& child, int status) {
  if (WIFEXITED(status)) return static_cast<DWORD>(WEXITSTATUS(status));
  if (!WIFSIGNALED(status)) return 1;
  const int signal_number = WTERMSIG(status);
  if (child.terminate_requested && signal_number == SIGKILL) return child.terminate_code;
  switch (signal_number) {
    case SIGSEGV:
    case SIGBUS:
      return kStatusAccessViolation;
    case SIGILL:
      return kStatusIllegalInstruction;
    case SIGFPE:
      return kStatusIntegerDivideByZero;
    case SIGINT:
      return kStatusControlCExit;
    case SIGABRT:
      return kAbortExitCode;
    default:
      return 1;
  }
}

// Journals without letting a failure of the journal end what it records.
void JournalQuietly(std::string_view kind, const std::function<std::string()>& details) noexcept {
  try {
    Journal(kind, details());
  } catch (...) {
  }
}

// The ends of children are journalled by their waiter threads, which may still run while the
// program exits. Once the exit has begun, the machine's objects may be destroyed under them, so
// from then on they journal no more. Heap-allocated and never destroyed: waiters outlive statics.
struct EndJournal {
  std::mutex lock;
  bool closed = false;
};

EndJournal& TheEndJournal() {
  static EndJournal* journal = new EndJournal;
  return *journal;
}

struct EndJournalCloser {
  ~EndJournalCloser() {
    EndJournal& journal = TheEndJournal();
    std::lock_guard guard(journal.lock);
    journal.closed = true;
  }
};

// Called once the machine is in use (by the start that makes a waiter): the closer is made after
// the machine's objects, so the exit destroys it before them.
void CloseEndJournalAtExit() {
  static EndJournalCloser closer;
}

// The waiter of one child: reaps it when it ends, journals the end, then signals the handles.
void WaitForEnd(const std::shared_ptr<Child>& child) {
  siginfo_t info;
  int status = 0;
  bool known = true;
  // Wait without reaping first: until the reap, the child's id cannot be reused, so
  // TerminateProcess may still signal it.
  while (waitid(P_PID, child->pid, &info, WEXITED | WNOWAIT) != 0) {
    if (errno == EINTR) continue;
    known = false;  // reaped elsewhere (SIGCHLD ignored by the program): the exit code is lost
    break;
  }
  {
    std::lock_guard guard(child->lock);
    if (known) {
      while (waitpid(child->pid, &status, 0) < 0 && errno == EINTR) {
      }
    }
    child->exit_code = known ? ExitCodeOfStatus(*child, status) : 0;
    child->reaped = true;
  }
  {
    EndJournal& journal = TheEndJournal();
    std::lock_guard guard(journal.lock);
    if (!journal.closed) {
      JournalQuietly("process-end", [&] {
        return "\"command_line\":" + JsonString(child->command_line) +
               ",\"child_pid\":" + std::to_string(child->pid) +
               ",\"exit_code\":" + std::to_string(child->exit_code);
      });
    }
  }
  {
    std::lock_guard guard(child->lock);
    child->ended = true;
  }
  child->ended_signal.notify_all();
}

DWORD WaitForChild(Child& child, DWORD milliseconds) {
  std::unique_lock guard(child.lock);
  if (milliseconds == INFINITE) {
    child.ended_signal.wait(guard, [&] { return child.ended; });
    return WAIT_OBJECT_0;
  }
  const bool ended = child.ended_signal.wait_for(guard, std::chrono::milliseconds(milliseconds),
                                                 [&] { return child.ended; });
  return ended ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
}

// What the handles of a started program stand for: the child, signalled when it has ended.
class ChildObject : public KernelObject {
public:
  explicit ChildObject(std::shared_ptr<Child> child) : child_(std::move(child)) {}
  DWORD Wait(DWORD milliseconds) override { return WaitForChild(*child_, milliseconds); }
  const std::shared_ptr<Child>& Started() const { return child_; }

private:
  std::shared_ptr<Child> child_;
};

// The object behind a process handle. A type of its own, so a thread handle is no process handle.
class ProcessObject final : public ChildObject {
public:
  using ChildObject::ChildObject;
};

// The object behind the handle of a started program's first thread. The host does not follow a
// child's threads; the first one is taken to end with the process.
class ThreadObject final : public ChildObject {
public:
  using ChildObject::ChildObject;
};

const HANDLE kCurrentProcess = reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-1));
const HANDLE kCurrentThread = reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-2));

bool StartsWith(const std::string& text, const char* prefix) {
  return text.rfind(prefix, 0) == 0;
}

// The child's environment: the caller's block or this process's, without the variables of this
// process's own start, with the machine and the start's command line and start-up information.
std::vector<std::string> ChildEnvironment(const char* block, const std::string& command_line,
                                          const STARTUPINFOA& startup) {
  std::vector<std::string> variables;
  if (block) {
    for (const char* entry = block; *entry; entry += std::strlen(entry) + 1) variables.emplace_back(entry);
  } else {
    for (char** entry = environ; entry && *entry; ++entry) variables.emplace_back(*entry);
  }
  const std::string command_line_key = std::string(kCommandLineVariable) + "=";
  const std::string pid_key = std::string(kCommandLinePidVariable) + "=";
  const std::string startup_key = std::string(kStartupInfoVariable) + "=";
  bool has_machine = false;
  std::vector<std::string> kept;
  for (std::string& variable : variables) {
    if (StartsWith(variable, command_line_key.c_str()) || StartsWith(variable, pid_key.c_str()) ||
        StartsWith(variable, startup_key.c_str())) {
      continue;
    }
    if (StartsWith(variable, "KST_MACHINE=")) has_machine = true;
    kept.push_back(std::move(variable));
  }
  // A program started by the machine runs on the same machine.
  if (!has_machine) kept.push_back("KST_MACHINE=" + Machine::Current().Root());
  kept.push_back(command_line_key + command_line);
  kept.push_back(pid_key + std::to_string(getpid()));
  char numbers[160];
  std::snprintf(numbers, sizeof numbers, "%lu;%u;%lu;%lu;%lu;%lu;%lu;%lu;%lu", startup.dwFlags,
                static_cast<unsigned>(startup.wShowWindow), startup.dwX, startup.dwY, startup.dwXSize,
                startup.dwYSize, startup.dwXCountChars, startup.dwYCountChars, startup.dwFillAttribute);
  kept.push_back(startup_key + numbers);
  return kept;
}

std::vector<char*> PointersOf(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  pointers.reserve(strings.size() + 1);
  for (std::string& text : strings) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

DWORD ErrorOfSpawn(int error_number) {
  switch (error_number) {
    case ENOENT:
      return ERROR_FILE_NOT_FOUND;
    case EACCES:
    case EPERM:
      return ERROR_ACCESS_DENIED;
    case ENOEXEC:
    case ELIBBAD:
      return ERROR_BAD_EXE_FORMAT;
    case ENOMEM:
    case EAGAIN:
    case E2BIG:
      return ERROR_NOT_ENOUGH_MEMORY;
    default:
      return ErrorFromErrno(error_number);
  }
}

// Whether host_path is a program of this machine, as Windows looks at an image before it starts
// it: ERROR_SUCCESS, ERROR_BAD_EXE_FORMAT for a file that is not one (a text file, a document, an
// image of another processor or word size), or the error of opening it.
DWORD CheckProgramImage(const std::string& host_path) {
#if defined(__i386__)
  constexpr unsigned char kClass = ELFCLASS32;
  constexpr uint16_t kMachine = EM_386;
  using Header = Elf32_Ehdr;
#elif defined(__x86_64__)
  constexpr unsigned char kClass = ELFCLASS64;
  constexpr uint16_t kMachine = EM_X86_64;
  using Header = Elf64_Ehdr;
#else
#error "the processor of this machine is not known"
#endif
  const host::UniqueFd file(open(host_path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file.valid()) return ErrorOfSpawn(errno);
  Header header;
  size_t have = 0;
  while (have < sizeof header) {
    const ssize_t got = read(file.get(), reinterpret_cast<char*>(&header) + have, sizeof header - have);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return ErrorOfSpawn(errno);
    if (got == 0) return ERROR_BAD_EXE_FORMAT;  // shorter than any program
    have += static_cast<size_t>(got);
  }
  const bool program = std::memcmp(header.e_ident, ELFMAG, SELFMAG) == 0 &&
                       header.e_ident[EI_CLASS] == kClass && header.e_ident[EI_DATA] == ELFDATA2LSB &&
                       header.e_machine == kMachine && (header.e_type == ET_EXEC || header.e_type == ET_DYN);
  return program ? ERROR_SUCCESS : ERROR_BAD_EXE_FORMAT;
}

// What a child that could not become the program tells its parent through the start pipe.
struct StartFailure {
  int step;  // kStepFolder or kStepProgram
  int error_number;
};
constexpr int kStepFolder = 1;
constexpr int kStepProgram = 2;

// Closes every descriptor from 3 on except keep. Runs in the child between fork and exec, so
// it calls only what is safe there.
void CloseDescriptorsExcept(int keep, int highest) {
  auto close_range_of = [highest](unsigned first, unsigned last) {
    if (first > last) return;
    if (syscall(SYS_close_range, first, last, 0) == 0) return;
    for (unsigned fd = first; fd <= last && fd <= static_cast<unsigned>(highest); ++fd)
      close(static_cast<int>(fd));
  };
  const auto kept = static_cast<unsigned>(keep);
  if (kept > 3) close_range_of(3, kept - 1);
  close_range_of(kept + 1 > 3 ? kept + 1 : 3, ~0U);
}

// The host start of a program: the pid, or 0 with the errno of what failed.
struct HostStart {
  pid_t pid = 0;
  int step = 0;
  int error_number = 0;
};

// Starts the program as a host process (fork and exec, never a shell). The child starts in
// folder (when not empty) with only the standard descriptors (Windows handles are not inherited
// here) and every signal in its default state and unblocked.
// NOTE: whether the exec worked is learnt through a close-on-exec pipe: the child writes why it
// failed, a successful exec closes the pipe empty. posix_spawn's report of a failed exec depends
// on a child that shares its parent's memory, which a user-mode emulator does not give.
HostStart StartHostProcess(const std::string& program, char* const* argv, char* const* envp,
                           const std::string& folder) {
  HostStart start;
  int pipe_ends[2];
  if (pipe2(pipe_ends, O_CLOEXEC) != 0) {
    start.step = kStepProgram;
    start.error_number = errno;
    return start;
  }
  host::UniqueFd report(pipe_ends[0]);
  host::UniqueFd report_writer(pipe_ends[1]);
  const long open_max = sysconf(_SC_OPEN_MAX);
  const int highest = open_max > 0 && open_max < 65536 ? static_cast<int>(open_max) : 65536;

  // Signals stay blocked from the fork until the child has reset them, so no handler of this
  // program runs in the child.
  sigset_t all;
  sigfillset(&all);
  sigset_t previous;
  pthread_sigmask(SIG_SETMASK, &all, &previous);
  const pid_t pid = fork();
  if (pid == 0) {
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
      if (signal_number != SIGKILL && signal_number != SIGSTOP)
        sigaction(signal_number, &default_action, nullptr);
    }
    StartFailure failure{kStepProgram, 0};
    if (!folder.empty() && chdir(folder.c_str()) != 0) {
      failure = StartFailure{kStepFolder, errno};
    } else {
      CloseDescriptorsExcept(report_writer.get(), highest);
      sigset_t none;
      sigemptyset(&none);
      sigprocmask(SIG_SETMASK, &none, nullptr);
      execve(program.c_str(), argv, envp);
      failure.error_number = errno;
    }
    ssize_t ignored = write(report_writer.get(), &failure, sizeof failure);
    (void)ignored;
    _exit(127);
  }
  const int fork_error = errno;
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  report_writer.Reset();
  if (pid < 0) {
    start.step = kStepProgram;
    start.error_number = fork_error;
    return start;
  }
  StartFailure failure{0, 0};
  ssize_t got;
  while ((got = read(report.get(), &failure, sizeof failure)) < 0 && errno == EINTR) {
  }
  if (got == static_cast<ssize_t>(sizeof failure)) {
    // The child ends at once; it is reaped here, so no zombie stays.
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    start.step = failure.step;
    start.error_number = failure.error_number;
    return start;
  }
  start.pid = pid;
  return start;
}

BOOL FailWith(DWORD error) {
  SetLastError(error);
  return FALSE;
}

std::shared_ptr<Child> ChildOfProcessHandle(HANDLE process) {
  if (auto object = LookupHandleAs<ProcessObject>(process)) return object->Started();
  return nullptr;
}

// The worker of CreateProcessA, after the checks of its arguments. Everything the start needs is
// made before the host process is, so a failure leaves nothing behind.
BOOL StartProgram(const char* application_name, const std::string& line, void* environment,
                  const char* current_directory, const STARTUPINFOA& startup_information,
                  PROCESS_INFORMATION& process_information) {
  const FoundProgram program = FindProgram(application_name, line);
  if (program.host_path.empty()) return FailWith(program.error);
  std::string folder;
  if (current_directory) {
    const HostPath host = ToHostPath(current_directory);
    struct stat info;
    if (!host || stat(host.host.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
      return FailWith(ERROR_DIRECTORY);
    folder = host.host;
  }
  if (const DWORD error = CheckProgramImage(program.host_path); error != ERROR_SUCCESS)
    return FailWith(error);

  std::vector<std::string> arguments = SplitWindowsCommandLine(line);
  std::vector<std::string> variables =
      ChildEnvironment(static_cast<const char*>(environment), line, startup_information);
  std::vector<char*> argv = PointersOf(arguments);
  std::vector<char*> envp = PointersOf(variables);
  Machine::Current();  // in use before the closer is made (see CloseEndJournalAtExit)
  CloseEndJournalAtExit();
  auto child = std::make_shared<Child>();
  child->command_line = line;
  HANDLE process = InsertHandle(std::make_shared<ProcessObject>(child));
  HANDLE thread = nullptr;
  try {
    thread = InsertHandle(std::make_shared<ThreadObject>(child));
  } catch (...) {
    RemoveHandle(process);
    throw;
  }
  auto forget_handles = [&] {
    RemoveHandle(thread);
    RemoveHandle(process);
  };

  const HostStart start = StartHostProcess(program.host_path, argv.data(), envp.data(), folder);
  if (start.pid == 0) {
    forget_handles();
    if (start.step == kStepFolder) return FailWith(ERROR_DIRECTORY);
    return FailWith(ErrorOfSpawn(start.error_number));
  }
  child->pid = start.pid;
  try {
    std::thread(WaitForEnd, child).detach();
  } catch (const std::system_error&) {
    // Without a waiter the child could not be reaped: stop it rather than leave a zombie.
    kill(start.pid, SIGKILL);
    while (waitpid(start.pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    forget_handles();
    return FailWith(ERROR_NOT_ENOUGH_MEMORY);
  }
  JournalQuietly("process-start", [&] {
    return "\"command_line\":" + JsonString(line) +
           ",\"program\":" + JsonString(ToWindowsPath(program.host_path)) +
           ",\"child_pid\":" + std::to_string(start.pid);
  });
  process_information.hProcess = process;
  process_information.hThread = thread;
  process_information.dwProcessId = static_cast<DWORD>(start.pid);
  // The host's id of a process's first thread is the process id.
  process_information.dwThreadId = static_cast<DWORD>(start.pid);
  return TRUE;
}

// The worker of WinExec.
UINT WinExecWorker(LPCSTR command_line, UINT show_command) {
  std::vector<char> writable(command_line, command_line + std::strlen(command_line) + 1);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = static_cast<WORD>(show_command);
  PROCESS_INFORMATION started{};
  if (!CreateProcessA(nullptr, writable.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &started)) {
    switch (GetLastError()) {
      case ERROR_FILE_NOT_FOUND:
        return ERROR_FILE_NOT_FOUND;
      case ERROR_PATH_NOT_FOUND:
        return ERROR_PATH_NOT_FOUND;
      case ERROR_BAD_EXE_FORMAT:
        return ERROR_BAD_FORMAT;
      default:
        return 0;
    }
  }
  CloseHandle(started.hThread);
  CloseHandle(started.hProcess);
  return 33;
}

}  // namespace

}  // namespace kst

extern "C" {

// Checks of the arguments come first, then the program and folder are found and the program's
// image is checked.
KSTWIN_API BOOL WINAPI CreateProcessA(LPCSTR application_name, LPSTR command_line,
                                      LPSECURITY_ATTRIBUTES process_attributes,
                                      LPSECURITY_ATTRIBUTES thread_attributes, BOOL inherit_handles,
                                      DWORD creation_flags, LPVOID environment, LPCSTR current_directory,
                                      LPSTARTUPINFOA startup_information,
                                      LPPROCESS_INFORMATION process_information) {
  using namespace kst;
  // NOTE: Windows faults on a missing start-up or process information; here it is an error.
  if (startup_information == nullptr || process_information == nullptr)
    return FailWith(ERROR_INVALID_PARAMETER);
  if (application_name == nullptr && command_line == nullptr) return FailWith(ERROR_INVALID_PARAMETER);
  const DWORD unsupported =
      CREATE_SUSPENDED | DEBUG_PROCESS | DEBUG_ONLY_THIS_PROCESS | CREATE_UNICODE_ENVIRONMENT;
  if (creation_flags & unsupported) return FailWith(ERROR_NOT_SUPPORTED);
  return host::GuardedCall(FALSE, [&] {
    // Without a command line, the application name is the command line.
    const std::string line = command_line ? command_line : application_name;
    return StartProgram(application_name, line, environment, current_directory, *startup_information,
                        *process_information);
  });
}

KSTWIN_API UINT WINAPI WinExec(LPCSTR command_line, UINT show_command) {
  if (command_line == nullptr) return ERROR_FILE_NOT_FOUND;
  // 0 is what Windows answers when it is out of memory.
  return kst::host::GuardedCall(0u, [&]() -> UINT { return kst::WinExecWorker(command_line, show_command); });
}

KSTWIN_API BOOL WINAPI GetExitCodeProcess(HANDLE process, LPDWORD exit_code) {
  using namespace kst;
  return kst::host::GuardedCall(FALSE, [&]() -> BOOL {
    if (exit_code == nullptr) return FailWith(ERROR_INVALID_PARAMETER);
    if (process == kCurrentProcess) {
      *exit_code = STILL_ACTIVE;
      return TRUE;
    }
    std::shared_ptr<Child> child = ChildOfProcessHandle(process);
    if (!child) return FailWith(ERROR_INVALID_HANDLE);
    std::lock_guard guard(child->lock);
    *exit_code = child->ended ? child->exit_code : STILL_ACTIVE;
    return TRUE;
  });
}

KSTWIN_API BOOL WINAPI GetExitCodeThread(HANDLE thread, LPDWORD exit_code) {
  using namespace kst;
  return kst::host::GuardedCall(FALSE, [&]() -> BOOL {
    if (exit_code == nullptr) return FailWith(ERROR_INVALID_PARAMETER);
    if (thread == kCurrentThread) {
      *exit_code = STILL_ACTIVE;
      return TRUE;
    }
    std::shared_ptr<ThreadObject> object = LookupHandleAs<ThreadObject>(thread);
    if (!object) return FailWith(ERROR_INVALID_HANDLE);
    Child& child = *object->Started();
    std::lock_guard guard(child.lock);
    *exit_code = child.ended ? child.exit_code : STILL_ACTIVE;
    return TRUE;
  });
}

KSTWIN_API BOOL WINAPI TerminateProcess(HANDLE process, UINT exit_code) {
  using namespace kst;
  return kst::host::GuardedCall(FALSE, [&]() -> BOOL {
    if (process == kCurrentProcess) _exit(static_cast<int>(exit_code));
    std::shared_ptr<Child> child = ChildOfProcessHandle(process);
    if (!child) return FailWith(ERROR_INVALID_HANDLE);
    std::lock_guard guard(child->lock);
    // NOTE: Windows refuses to terminate a process that has already ended.
    if (child->reaped) return FailWith(ERROR_ACCESS_DENIED);
    child->terminate_requested = true;
    child->terminate_code = exit_code;
    kill(child->pid, SIGKILL);  // not reaped yet, so the id is still the child's
    return TRUE;
  });
}

KSTWIN_API DWORD WINAPI WaitForInputIdle(HANDLE process, DWORD milliseconds) {
  return kst::host::GuardedCall(DWORD{WAIT_FAILED}, [&]() -> DWORD {
    using namespace kst;
    if (process == kCurrentProcess || ChildOfProcessHandle(process)) return 0;
    SetLastError(ERROR_INVALID_HANDLE);
    return WAIT_FAILED;
  });
}

}  // extern "C"
