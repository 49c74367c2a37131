// CSMutex: a counted wrapper around a named system mutex, shared by every process that names it.
// The system object is named "SHRMUT_" followed by the caller's name (at most 120 characters);
// CSSharedMemBlock guards its data with the mutex of its own name.
#pragma once

#include "csexport.h"

// Codes of CSMutex (0 is success). Callers test Release for a negative value, not for non-zero.
constexpr long CSMutex_ErrSystem = -2821;          // no mutex, or a system call failed
constexpr long CSMutex_ErrDeleteAcquired = -2822;  // destroyed while acquired (not reported)
constexpr long CSMutex_StillAcquired = 2823;       // Release: acquisitions of this object remain

// The longest name part: "SHRMUT_" and the name fill at most a 128-byte buffer.
constexpr unsigned long CSMutex_MaxNameLength = 120;

// Final: the destructor is not virtual.
class CSMutex final {
public:
  // Creates the mutex "SHRMUT_" name (not owned), or opens the existing one. A NULL, unreadable or
  // too long name, or a failed creation, leaves the object without a mutex: every call then fails.
  KSTC9502_API explicit CSMutex(const char* name);
  // Copies hold a duplicate handle of their own, so each one closes only what it holds. A copy
  // starts without acquisitions: the count belongs to the object that acquired.
  KSTC9502_API CSMutex(const CSMutex& other);
  KSTC9502_API CSMutex& operator=(const CSMutex& other);
  // Closes the handle; while acquisitions remain it is left open (-2822, not reported).
  KSTC9502_API ~CSMutex();

  // Waits without a time limit. 0 (count + 1), or -2821: no mutex, a failed wait, or an abandoned
  // mutex (whose ownership is given back at once, so no peer waits on it forever).
  KSTC9502_API virtual long Aquire();
  // Gives back one acquisition. 0 when none remains, +2823 while some remain, -2821 on failure
  // (no mutex, or the calling thread does not own it).
  KSTC9502_API virtual long Release();

private:
  // The system calls behind the members; each 0 or -2821 (DeleteTheMutex -2822 while acquired).
  KSTC9502_API long CreateTheMutex(const char* name);
  KSTC9502_API long DeleteTheMutex();
  KSTC9502_API long AquireTheMutex();
  KSTC9502_API long ReleaseTheMutex();

  // A duplicate of other's handle in handle_ (NULL when other has none or duplication failed).
  void DuplicateFrom(const CSMutex& other);

  // What an abandoned wait means to the one who waited.
  enum class AbandonedWait {
    Fails,     // -2821, and the ownership it brought is given back at once
    Acquires,  // the ownership passed to the waiter: an acquisition like any other
  };
  // The wait behind both acquisitions: 0 or -2821, without counting.
  long WaitTheMutex(AbandonedWait abandoned);
  // As Aquire, except that an abandoned mutex counts as acquired. Only the shared block's attach
  // takes its lock this way: a peer killed while it held the block must not leave the block dead
  // to every process that attaches after it.
  long AquireTakingAbandoned();

  friend class CSSharedMemBlock;  // tells a mutex it could not make from one it holds; attaches

  unsigned long count_;  // acquisitions through this object
  void* handle_;         // the mutex; NULL when none
};
