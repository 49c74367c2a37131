// The guard at the layer's boundary: which Windows error each kind of C++ exception becomes, and
// how each form of the guard answers it (the last error and a failure value, or a code).
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <ios>
#include <new>
#include <stdexcept>
#include <system_error>

#include "host/exception_guard.h"
#include "kstwin/errors.h"

namespace {

constexpr DWORD kSentinel = 0xdeadbeef;
// Distinct from every code a mapping could give by itself, so a case shows which one it used.
constexpr DWORD kOutOfMemory = ERROR_OUTOFMEMORY;
constexpr DWORD kOther = ERROR_REGISTRY_IO_FAILED;

struct ExceptionCase {
  int number;
  const char* what;
  std::function<void()> raise;
  DWORD expected;
};

void ThrowErrno(int error_number) {
  throw std::system_error(error_number, std::generic_category());
}

const ExceptionCase kExceptionCases[] = {
    {1, "std::bad_alloc", [] { throw std::bad_alloc(); }, kOutOfMemory},
    {2, "std::length_error (a string that cannot grow)", [] { throw std::length_error("grow"); },
     kOutOfMemory},
    // std::thread answers a thread the host cannot make with EAGAIN; CreateThread on Windows
    // answers ERROR_NOT_ENOUGH_MEMORY.
    {3, "system_error EAGAIN (thread creation)", [] { ThrowErrno(EAGAIN); }, kOutOfMemory},
    {4, "system_error ENOMEM", [] { ThrowErrno(ENOMEM); }, kOutOfMemory},
    // A host file call's errno: the error the same failure gives on Windows.
    {5, "system_error EACCES (host file call)", [] { ThrowErrno(EACCES); }, ERROR_ACCESS_DENIED},
    {6, "system_error ENOSPC, system category",
     [] { throw std::system_error(ENOSPC, std::system_category()); }, ERROR_DISK_FULL},
    {7, "system_error EIO (no Windows code of its own)", [] { ThrowErrno(EIO); }, kOther},
    // std::ios_base::failure is a system_error of the iostream category: no errno.
    {8, "system_error of no errno category", [] { throw std::ios_base::failure("stream"); }, kOther},
    {9, "std::runtime_error", [] { throw std::runtime_error("other"); }, kOther},
    {10, "not a std::exception", [] { throw 42; }, kOther},
};

TEST(ExceptionGuard, EachExceptionKindHasItsError) {
  for (const ExceptionCase& test : kExceptionCases) {
    DWORD got = kSentinel;
    try {
      test.raise();
    } catch (...) {
      got = kst::host::ErrorOfCurrentException(kOutOfMemory, kOther);
    }
    EXPECT_EQ(got, test.expected) << "case " << test.number << " (" << test.what << ")";
  }
}

TEST(ExceptionGuard, GuardedCallSetsTheLastErrorAndAnswersTheFailure) {
  SetLastError(kSentinel);
  EXPECT_EQ(kst::host::GuardedCall(-1, [] { return 7; }), 7);
  EXPECT_EQ(GetLastError(), kSentinel) << "a body that returns leaves the last error alone";

  EXPECT_EQ(kst::host::GuardedCall(-1, []() -> int { throw std::bad_alloc(); }), -1);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
  EXPECT_EQ(kst::host::GuardedCall(
                -1, []() -> int { throw std::bad_alloc(); }, kOutOfMemory),
            -1);
  EXPECT_EQ(GetLastError(), kOutOfMemory);
  EXPECT_EQ(kst::host::GuardedCall(-1, []() -> int { throw std::runtime_error("x"); }), -1);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_GEN_FAILURE));

  SetLastError(kSentinel);
  kst::host::GuardedVoidCall([] { ThrowErrno(EACCES); });
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

TEST(ExceptionGuard, GuardedCodeAnswersTheErrorAndLeavesTheLastError) {
  SetLastError(kSentinel);
  EXPECT_EQ(kst::host::GuardedCode(static_cast<LONG>(kOther), [] { return LONG{ERROR_MORE_DATA}; }),
            ERROR_MORE_DATA);
  EXPECT_EQ(kst::host::GuardedCode(static_cast<LONG>(kOther), []() -> LONG { throw std::bad_alloc(); }),
            ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_EQ(kst::host::GuardedCode(static_cast<LONG>(kOther), []() -> LONG { throw 42; }),
            static_cast<LONG>(kOther));
  EXPECT_EQ(GetLastError(), kSentinel);
}

}  // namespace
