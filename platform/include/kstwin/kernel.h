// Kernel services: system version and processor, clocks, process and thread identity, heaps,
// global and local memory, memory status and pointer probes, and the system's languages.
#pragma once

#include "kstwin/errors.h"
#include "kstwin/types.h"

// --- System version ----------------------------------------------------------------------------

#define VER_PLATFORM_WIN32s 0
#define VER_PLATFORM_WIN32_WINDOWS 1
#define VER_PLATFORM_WIN32_NT 2

#define VER_NT_WORKSTATION 0x0000001
#define VER_NT_DOMAIN_CONTROLLER 0x0000002
#define VER_NT_SERVER 0x0000003

typedef struct _OSVERSIONINFOA {
  DWORD dwOSVersionInfoSize;  // in: sizeof(OSVERSIONINFOA) (148) or sizeof(OSVERSIONINFOEXA) (156)
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;  // 9x: major and minor in the high word, the build in the low word
  DWORD dwPlatformId;   // VER_PLATFORM_*
  CHAR szCSDVersion[128];
} OSVERSIONINFOA, *POSVERSIONINFOA, *LPOSVERSIONINFOA;

typedef struct _OSVERSIONINFOEXA {
  DWORD dwOSVersionInfoSize;
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  CHAR szCSDVersion[128];
  WORD wServicePackMajor;
  WORD wServicePackMinor;
  WORD wSuiteMask;
  BYTE wProductType;
  BYTE wReserved;
} OSVERSIONINFOEXA, *POSVERSIONINFOEXA, *LPOSVERSIONINFOEXA;

static_assert(sizeof(OSVERSIONINFOA) == 148, "OSVERSIONINFOA is 148 bytes on Windows");
static_assert(sizeof(OSVERSIONINFOEXA) == 156, "OSVERSIONINFOEXA is 156 bytes on Windows");

// --- Processor ---------------------------------------------------------------------------------

#define PROCESSOR_ARCHITECTURE_INTEL 0
#define PROCESSOR_ARCHITECTURE_MIPS 1
#define PROCESSOR_ARCHITECTURE_ALPHA 2
#define PROCESSOR_ARCHITECTURE_PPC 3
#define PROCESSOR_ARCHITECTURE_UNKNOWN 0xFFFF

#define PROCESSOR_INTEL_386 386
#define PROCESSOR_INTEL_486 486
#define PROCESSOR_INTEL_PENTIUM 586
#define PROCESSOR_ALPHA_21064 21064

typedef struct _SYSTEM_INFO {
  union {
    DWORD dwOemId;  // obsolete form of the architecture
    struct {
      WORD wProcessorArchitecture;  // PROCESSOR_ARCHITECTURE_*
      WORD wReserved;
    };
  };
  DWORD dwPageSize;
  LPVOID lpMinimumApplicationAddress;
  LPVOID lpMaximumApplicationAddress;
  DWORD_PTR dwActiveProcessorMask;
  DWORD dwNumberOfProcessors;
  DWORD dwProcessorType;  // PROCESSOR_INTEL_* or PROCESSOR_ALPHA_*
  DWORD dwAllocationGranularity;
  WORD wProcessorLevel;     // Intel: the processor family (3, 4, 5, 6)
  WORD wProcessorRevision;  // Intel 586 and later: model in the high byte, stepping in the low byte
} SYSTEM_INFO, *LPSYSTEM_INFO;

static_assert(sizeof(SYSTEM_INFO) == 36, "SYSTEM_INFO is 36 bytes on 32-bit Windows");

// Bit of CPUID function 1's EDX that says the processor has the MMX instructions.
#define KST_CPUID_EDX_MMX (1UL << 23)

// --- Memory ------------------------------------------------------------------------------------

#define HEAP_NO_SERIALIZE 0x00000001
#define HEAP_GROWABLE 0x00000002
#define HEAP_GENERATE_EXCEPTIONS 0x00000004
#define HEAP_ZERO_MEMORY 0x00000008
#define HEAP_REALLOC_IN_PLACE_ONLY 0x00000010
#define HEAP_CREATE_ENABLE_EXECUTE 0x00040000

#define GMEM_FIXED 0x0000
#define GMEM_MOVEABLE 0x0002
#define GMEM_NOCOMPACT 0x0010
#define GMEM_NODISCARD 0x0020
#define GMEM_ZEROINIT 0x0040
#define GMEM_MODIFY 0x0080
#define GMEM_DISCARDABLE 0x0100
#define GMEM_NOT_BANKED 0x1000
#define GMEM_SHARE 0x2000
#define GMEM_DDESHARE 0x2000
#define GPTR (GMEM_FIXED | GMEM_ZEROINIT)
#define GHND (GMEM_MOVEABLE | GMEM_ZEROINIT)

#define LMEM_FIXED 0x0000
#define LMEM_MOVEABLE 0x0002
#define LMEM_NOCOMPACT 0x0010
#define LMEM_NODISCARD 0x0020
#define LMEM_ZEROINIT 0x0040
#define LMEM_MODIFY 0x0080
#define LMEM_DISCARDABLE 0x0F00
#define LPTR (LMEM_FIXED | LMEM_ZEROINIT)
#define LHND (LMEM_MOVEABLE | LMEM_ZEROINIT)

typedef struct _MEMORYSTATUS {
  DWORD dwLength;      // out: sizeof(MEMORYSTATUS) (32)
  DWORD dwMemoryLoad;  // percent of physical memory in use
  SIZE_T dwTotalPhys;
  SIZE_T dwAvailPhys;
  SIZE_T dwTotalPageFile;
  SIZE_T dwAvailPageFile;
  SIZE_T dwTotalVirtual;  // the user part of the address space: 2 GB minus 128 KB
  SIZE_T dwAvailVirtual;
} MEMORYSTATUS, *LPMEMORYSTATUS;

static_assert(sizeof(MEMORYSTATUS) == 32, "MEMORYSTATUS is 32 bytes on 32-bit Windows");

extern "C" {

// --- System version ----------------------------------------------------------------------------

// The machine's system version packed into one value: the major version in bits 0-7, the minor
// version in bits 8-15; NT: the build number in bits 16-30; 9x: bit 31 set, the rest of the high
// word reserved.
KSTWIN_API DWORD WINAPI GetVersion(void);

// Fills the version structure with the machine's system version: OSVERSIONINFOA or, where the
// system knows it, OSVERSIONINFOEXA.
// in/out information: dwOSVersionInfoSize selects the form: 148, or 156 for the extended form on
// systems that know it (NT4 with service pack 6 and Windows 2000).
// Result: TRUE; FALSE with ERROR_INSUFFICIENT_BUFFER for another size (so Windows 9x and NT4 before
// service pack 6 refuse the extended form), ERROR_NOACCESS for NULL.
KSTWIN_API BOOL WINAPI GetVersionExA(LPOSVERSIONINFOA information);

// --- Processor ---------------------------------------------------------------------------------

// Fills the structure with the processor and memory layout a 32-bit process of the machine sees, by
// the machine's processor class and system version: Intel architecture, the processor class of the
// machine (or of this processor when the machine says "auto"), 4 KB pages, 64 KB allocation
// granularity, the host's processor count.
// out information: never NULL (nothing is written for NULL).
KSTWIN_API void WINAPI GetSystemInfo(LPSYSTEM_INFO information);

// Not a Windows function. The EDX register that CPUID function 1 answers on the machine's processor:
// the real processor's features, with the MMX bit (KST_CPUID_EDX_MMX) cleared when the machine forces
// a 386, 486 or Pentium, set when it forces a Pentium with MMX, and 0 on a non-Intel processor (which
// has no CPUID). The system's code calls this where it would execute CPUID itself.
KSTWIN_API DWORD WINAPI KstCpuidFeatureEdx(void);

// --- Clocks ------------------------------------------------------------------------------------

// The performance counter: ticks of a monotonic clock (at the rate QueryPerformanceFrequency
// answers) since an unspecified start, here the host's.
// out count: must not be NULL. Result: TRUE; FALSE with ERROR_NOACCESS for NULL.
KSTWIN_API BOOL WINAPI QueryPerformanceCounter(LARGE_INTEGER* count);

// The performance counter's ticks per second: 1193182, the rate Windows 9x reports.
// out frequency: must not be NULL. Result: TRUE; FALSE with ERROR_NOACCESS for NULL.
KSTWIN_API BOOL WINAPI QueryPerformanceFrequency(LARGE_INTEGER* frequency);

// Milliseconds since the host started, modulo 2 to the 32nd as on Windows: it wraps after 49.7
// days.
KSTWIN_API DWORD WINAPI GetTickCount(void);

// Suspends the calling thread for at least milliseconds (INFINITE: for ever); signals do not
// shorten it. 0 gives up the rest of the thread's time slice.
KSTWIN_API void WINAPI Sleep(DWORD milliseconds);

// --- Process and thread ------------------------------------------------------------------------

// The host's process id, which other processes of the machine see too.
KSTWIN_API DWORD WINAPI GetCurrentProcessId(void);

// The host's thread id: unique among the live threads of the host, as Windows thread ids are.
KSTWIN_API DWORD WINAPI GetCurrentThreadId(void);

// Pseudo handles that stand for the calling process ((HANDLE)-1) and thread ((HANDLE)-2) in every
// call that takes a process or thread handle; they need not be closed.
KSTWIN_API HANDLE WINAPI GetCurrentProcess(void);
KSTWIN_API HANDLE WINAPI GetCurrentThread(void);

// Ends the process with the exit code. The program's other threads are stopped first, as Windows
// ends them; then the libraries' clean-up runs (static destructors and atexit handlers, as
// DLL_PROCESS_DETACH does on Windows); open files are flushed.
KSTWIN_API __attribute__((noreturn)) void WINAPI ExitProcess(UINT exit_code);

// --- Heaps -------------------------------------------------------------------------------------
// Every block carries a header (a mark, its sizes, a check word) and a guard after its usable bytes,
// so HeapValidate finds blocks that a caller wrote past or over. Blocks are aligned to 8 bytes.
// Every heap is serialized, also with HEAP_NO_SERIALIZE.

// Creates a private heap. options: HEAP_* creation flags; initial_size: bytes committed at first
// (rounded up to pages); maximum_size: 0 for a heap that grows, else its fixed size, which also
// limits a single block to less than 0x7FFF8 bytes.
// Result: the heap's handle; NULL with ERROR_INVALID_PARAMETER when initial_size > maximum_size.
KSTWIN_API HANDLE WINAPI HeapCreate(DWORD options, SIZE_T initial_size, SIZE_T maximum_size);

// Destroys a private heap and every block in it.
// Result: TRUE; FALSE with ERROR_INVALID_HANDLE for a handle that is not a heap, ERROR_INVALID_PARAMETER
// for the process heap, which lives as long as the process.
KSTWIN_API BOOL WINAPI HeapDestroy(HANDLE heap);

// The process's default heap, made on first use and kept until the process ends; the same handle on
// every call.
KSTWIN_API HANDLE WINAPI GetProcessHeap(void);

// Allocates a block of at least bytes bytes; HEAP_ZERO_MEMORY in flags clears it.
// Result: the block; NULL when the heap is not valid or has no room. The last error is left alone.
KSTWIN_API LPVOID WINAPI HeapAlloc(HANDLE heap, DWORD flags, SIZE_T bytes);

// Resizes a block; it may move unless flags hold HEAP_REALLOC_IN_PLACE_ONLY. HEAP_ZERO_MEMORY clears
// the bytes beyond the old size. Result: the block (the old one stays valid and unchanged on
// failure); NULL for a heap or block that is not valid or damaged, or when there is no room.
// The last error is left alone.
KSTWIN_API LPVOID WINAPI HeapReAlloc(HANDLE heap, DWORD flags, LPVOID block, SIZE_T bytes);

// Gives a block back. NULL block: TRUE, nothing done.
// Result: FALSE with ERROR_INVALID_HANDLE for a heap that is not valid, ERROR_INVALID_PARAMETER for a
// pointer that is not a live block of the heap or a block that is damaged (it is kept, so that
// HeapValidate still reports it).
KSTWIN_API BOOL WINAPI HeapFree(HANDLE heap, DWORD flags, LPVOID block);

// The usable size of a block: the size asked for, rounded up to a multiple of 8.
// Result: (SIZE_T)-1 for a heap or block that is not valid or damaged; the last error is left alone.
KSTWIN_API SIZE_T WINAPI HeapSize(HANDLE heap, DWORD flags, LPCVOID block);

// Checks one block (block not NULL) or every live block of the heap (block NULL): its header and the
// guard after its usable bytes. Result: TRUE when sound; FALSE for damage, a pointer that is not a
// live block of the heap, or a heap that is not valid. The last error is left alone.
KSTWIN_API BOOL WINAPI HeapValidate(HANDLE heap, DWORD flags, LPCVOID block);

// --- Global and local memory (one implementation: they are the same on 32-bit Windows) ----------

// Allocates a memory object on the process heap. flags: GMEM_FIXED (the handle is the address) or
// GMEM_MOVEABLE (a handle that GlobalLock turns into the address), GMEM_ZEROINIT; others are ignored.
// Result: the handle; NULL with ERROR_NOT_ENOUGH_MEMORY.
KSTWIN_API HGLOBAL WINAPI GlobalAlloc(UINT flags, SIZE_T bytes);

// Frees a memory object, also a locked one. Result: NULL; the handle itself with ERROR_INVALID_HANDLE
// when it is not a memory object.
KSTWIN_API HGLOBAL WINAPI GlobalFree(HGLOBAL memory);

// The address of a memory object's data; a moveable object's lock count goes up by one.
// Result: NULL with ERROR_INVALID_HANDLE for a handle that is not a memory object, NULL with
// ERROR_DISCARDED for a moveable object of 0 bytes (it has no data).
KSTWIN_API LPVOID WINAPI GlobalLock(HGLOBAL memory);

// Lowers a moveable object's lock count. Result: TRUE while still locked, and for fixed objects;
// FALSE with NO_ERROR when the count reached 0, with ERROR_NOT_LOCKED when it was 0 already, with
// ERROR_INVALID_HANDLE for a handle that is not a memory object.
KSTWIN_API BOOL WINAPI GlobalUnlock(HGLOBAL memory);

// The usable size of a memory object. Result: 0 with ERROR_INVALID_HANDLE for a handle that is not
// a memory object.
KSTWIN_API SIZE_T WINAPI GlobalSize(HGLOBAL memory);

KSTWIN_API HLOCAL WINAPI LocalAlloc(UINT flags, SIZE_T bytes);
KSTWIN_API HLOCAL WINAPI LocalFree(HLOCAL memory);
KSTWIN_API LPVOID WINAPI LocalLock(HLOCAL memory);
KSTWIN_API BOOL WINAPI LocalUnlock(HLOCAL memory);
KSTWIN_API SIZE_T WINAPI LocalSize(HLOCAL memory);

// --- Memory status and pointer probes ----------------------------------------------------------

// Fills the status with the host's physical memory and swap (capped at 2 GB - 1 each, as a 32-bit
// process that is not large-address aware sees them), the 2 GB - 128 KB user address space and the
// part of it this process has not mapped. out status: nothing is written for NULL.
KSTWIN_API void WINAPI GlobalMemoryStatus(LPMEMORYSTATUS status);

// Whether the calling process may not read (write) every byte of [address, address + bytes).
// The kernel probes each page of a short range (a write probe adds 0 to a word of the page
// atomically, as Windows writes each page back as it was); a long range is looked up in the
// process's memory map and not touched. The probes allocate nothing.
// Result: FALSE for bytes 0 (whatever the address); TRUE for NULL with bytes > 0, for a range
// that wraps around the address space or that reaches memory that is unmapped or lacks the access.
KSTWIN_API BOOL WINAPI IsBadReadPtr(const VOID* address, UINT_PTR bytes);
KSTWIN_API BOOL WINAPI IsBadWritePtr(LPVOID address, UINT_PTR bytes);

// Whether the calling process may not read the string up to its terminator or up to max_characters
// characters, whichever comes first. Only readable memory is read. Result as IsBadReadPtr.
KSTWIN_API BOOL WINAPI IsBadStringPtrA(LPCSTR text, UINT_PTR max_characters);

// --- Languages ---------------------------------------------------------------------------------

// The machine's system language (Language= of machine.ini); the user's language is the same: the
// machine has one user, who speaks the system's language.
KSTWIN_API LANGID WINAPI GetSystemDefaultLangID(void);
KSTWIN_API LANGID WINAPI GetUserDefaultLangID(void);
// The machine's language with the default sort order.
KSTWIN_API LCID WINAPI GetSystemDefaultLCID(void);
KSTWIN_API LCID WINAPI GetUserDefaultLCID(void);
// The calling thread's locale: the user's until the thread sets another. A locale whose language
// is neutral (primary language 0): FALSE, ERROR_INVALID_PARAMETER.
KSTWIN_API LCID WINAPI GetThreadLocale(void);
KSTWIN_API BOOL WINAPI SetThreadLocale(LCID locale);
// The ANSI code page: 1252 (Windows Latin 1), the one code page this layer's text functions use.
KSTWIN_API UINT WINAPI GetACP(void);
// Whether locale is one this layer has (LCID_INSTALLED) or knows (LCID_SUPPORTED): for either, a
// language of code page 1252 with its country (not a neutral or a bare primary language) and the
// default sort order. Any other flags: FALSE.
#define LCID_INSTALLED 0x00000001
#define LCID_SUPPORTED 0x00000002
KSTWIN_API BOOL WINAPI IsValidLocale(LCID locale, DWORD flags);

// Sends a text to the debugger. No debugger runs here: the text goes to the machine's journal
// (kind "debug"), which nobody sees unless they look, as with a debugger that is not attached.
KSTWIN_API VOID WINAPI OutputDebugStringA(LPCSTR lpOutputString);

}  // extern "C"
