// Keeps C++ exceptions inside the layer: an exported function runs its body through one of the
// guards below, and whatever the body throws becomes the function's failure and a Windows error
// code, by the one table in exception_guard.cpp. Internal to the layer.
//
//   KSTWIN_API HANDLE WINAPI CreateThing(LPCSTR name) {
//     return kst::host::GuardedCall(static_cast<HANDLE>(nullptr), [&] { return CreateThingWorker(name); });
//   }
//
// NOTE: the body must leave the state unchanged when it throws (allocate first, then change), so
// that the caller can take the failure as nothing having happened.
#pragma once

#include <utility>

#include "kstwin/errors.h"
#include "kstwin/types.h"

namespace kst::host {

// The Windows error a caught exception stands for; called inside a catch block:
// - running out of memory (std::bad_alloc; std::length_error, a string or container that cannot
//   grow) is out_of_memory;
// - a std::system_error carrying an errno is the error the host failure gives on Windows
//   (ErrorFromErrno), apart from the errnos of a thread or lock the host has no room for
//   (EAGAIN, ENOMEM), which are out_of_memory; an errno Windows has no code for is other;
// - anything else is other.
DWORD ErrorOfCurrentException(DWORD out_of_memory, DWORD other) noexcept;

// Inside a guarded body: when a call of the layer failed for want of memory (error is
// ERROR_NOT_ENOUGH_MEMORY or ERROR_OUTOFMEMORY), throws std::bad_alloc, so that the body fails
// the same way instead of taking the failure for another answer (a missing file or key).
void ThrowIfOutOfMemory(DWORD error);

// Runs body and answers what it answers; when it throws, sets the last error (out_of_memory for
// an allocation failure: ERROR_NOT_ENOUGH_MEMORY, or ERROR_OUTOFMEMORY where Windows answers
// that; ERROR_GEN_FAILURE for an exception of no known kind) and answers failure.
template <class Result, class Body>
Result GuardedCall(Result failure, Body&& body, DWORD out_of_memory = ERROR_NOT_ENOUGH_MEMORY) noexcept {
  try {
    return std::forward<Body>(body)();
  } catch (...) {
    SetLastError(ErrorOfCurrentException(out_of_memory, ERROR_GEN_FAILURE));
    return failure;
  }
}

// The same for a function without a result: the last error tells the failure.
template <class Body>
void GuardedVoidCall(Body&& body, DWORD out_of_memory = ERROR_NOT_ENOUGH_MEMORY) noexcept {
  try {
    std::forward<Body>(body)();
  } catch (...) {
    SetLastError(ErrorOfCurrentException(out_of_memory, ERROR_GEN_FAILURE));
  }
}

// For functions that answer their error as a code instead of setting the last error (the
// registry's): runs body and answers its code; when it throws, answers the exception's error,
// with other for an exception of no known kind. The last error is left alone.
template <class Body>
LONG GuardedCode(LONG other, Body&& body) noexcept {
  try {
    return std::forward<Body>(body)();
  } catch (...) {
    return static_cast<LONG>(ErrorOfCurrentException(ERROR_NOT_ENOUGH_MEMORY, static_cast<DWORD>(other)));
  }
}

}  // namespace kst::host
