// Identity of the calling process and thread, and ending the process.
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "kstwin/kernel.h"
#include "process/program_threads.h"

extern "C" {

KSTWIN_API DWORD WINAPI GetCurrentProcessId(void) {
  return static_cast<DWORD>(getpid());
}

KSTWIN_API DWORD WINAPI GetCurrentThreadId(void) {
  return static_cast<DWORD>(syscall(SYS_gettid));
}

// NOTE: the process pseudo handle has the value of INVALID_HANDLE_VALUE, as on Windows; functions
// that take a process handle must test for it before looking a handle up.
KSTWIN_API HANDLE WINAPI GetCurrentProcess(void) {
  return reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-1));
}

KSTWIN_API HANDLE WINAPI GetCurrentThread(void) {
  return reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-2));
}

// NOTE: the host keeps only the low 8 bits of the exit code for a parent that is not of this layer.
KSTWIN_API void WINAPI ExitProcess(UINT exit_code) {
  kst::StopOtherProgramThreads();
  std::fflush(nullptr);
  std::exit(static_cast<int>(exit_code));
}

}  // extern "C"
