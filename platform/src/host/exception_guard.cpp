/*
 * Turns the exception being handled into a Windows error code by rethrowing it and matching its
 * type, and turns a memory error code back into std::bad_alloc, so failures cross the layer's
 * boundary in both directions as the same kind.
 */
#include "host/exception_guard.h"

#include <cerrno>
#include <new>
#include <stdexcept>
#include <system_error>

#include "host/host_error.h"

namespace kst::host {

DWORD ErrorOfCurrentException(DWORD out_of_memory, DWORD other) noexcept {
  try {
    // Rethrows the exception in flight; with none in flight std::terminate runs, so this may only
    // be called from inside a catch block.
    throw;
  } catch (const std::bad_alloc&) {
    return out_of_memory;
  } catch (const std::length_error&) {
    return out_of_memory;
  } catch (const std::system_error& error) {
    const std::error_code code = error.code();
    // A code of any other category carries no errno, so the errno table cannot map it.
    if (code.category() != std::generic_category() && code.category() != std::system_category()) return other;
    // A thread that cannot be made throws EAGAIN; Windows answers that as memory it lacks.
    if (code.value() == EAGAIN || code.value() == ENOMEM) return out_of_memory;
    const DWORD mapped = ErrorFromErrno(code.value());
    // The table answers ERROR_GEN_FAILURE for an errno it lacks and ERROR_SUCCESS for 0; both
    // become other, so a thrown failure never reads as success.
    return mapped == ERROR_GEN_FAILURE || mapped == ERROR_SUCCESS ? other : mapped;
  } catch (...) {
    return other;
  }
}

void ThrowIfOutOfMemory(DWORD error) {
  if (error == ERROR_NOT_ENOUGH_MEMORY || error == ERROR_OUTOFMEMORY) throw std::bad_alloc();
}

}  // namespace kst::host
