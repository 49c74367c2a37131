// Mutexes: names, ownership, recursion, abandonment, and one mutex shared by two processes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "kstwin/kernel.h"
#include "kstwin/process.h"
#include "kstwin/sync.h"
#include "machine/machine.h"
#include "sync/sync_named.h"
#include "sync_test_support.h"
#include "test_machine.h"

namespace {

using kst::test::AwaitFile;
using kst::test::FinishChild;
using kst::test::kChildWait;
using kst::test::kNotChecked;
using kst::test::kSentinel;
using kst::test::SharedMemoryExists;
using kst::test::StartChild;

constexpr DWORD kUnchanged = kSentinel;  // expected last error: the call leaves it alone

class MutexTest : public ::testing::Test {
protected:
  kst::test::FreshMachine machine_;

  std::string MarkerFolder() const { return machine_.Root() + "/run"; }
};

// --- Creating and opening ----------------------------------------------------------------------

TEST_F(MutexTest, CreateAndOpenFollowWindowsNames) {
  HANDLE shared = CreateMutexA(nullptr, FALSE, "KstShared");
  HANDLE mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, "KstMapping");
  ASSERT_TRUE(shared && mapping);
  const std::string longest(MAX_PATH, 'n');
  const std::string too_long(MAX_PATH + 1, 'n');
  const kst::test::NamedObjectCase cases[] = {
      {1, "CreateMutexA new name", [] { return CreateMutexA(nullptr, FALSE, "KstNew"); }, true, ERROR_SUCCESS,
       "CreateMutex (learn.microsoft.com); the system tells a new object by a last error of 0"},
      {2, "CreateMutexA existing name, initial owner",
       [] { return CreateMutexA(nullptr, TRUE, "KstShared"); }, true, ERROR_ALREADY_EXISTS,
       "CreateMutex: existing object, ERROR_ALREADY_EXISTS, bInitialOwner ignored"},
      {3, "CreateMutexA name in other case", [] { return CreateMutexA(nullptr, FALSE, "kstshared"); }, true,
       ERROR_SUCCESS, "CreateMutex: name comparison is case sensitive"},
      {4, "CreateMutexA without name", [] { return CreateMutexA(nullptr, FALSE, nullptr); }, true,
       ERROR_SUCCESS, "CreateMutex: NULL name creates a mutex without a name"},
      {5, "CreateMutexA name of a mapping", [] { return CreateMutexA(nullptr, FALSE, "KstMapping"); }, false,
       ERROR_INVALID_HANDLE, "CreateMutex: mappings share the name space, ERROR_INVALID_HANDLE"},
      {6, "CreateMutexA name of MAX_PATH characters",
       [&] { return CreateMutexA(nullptr, FALSE, longest.c_str()); }, true, ERROR_SUCCESS,
       "CreateMutex: the name is limited to MAX_PATH characters"},
      {7, "CreateMutexA name of MAX_PATH + 1 characters",
       [&] { return CreateMutexA(nullptr, FALSE, too_long.c_str()); }, false, ERROR_FILENAME_EXCED_RANGE,
       "CreateMutex: limited to MAX_PATH characters (the error code is this layer's)"},
      {8, "CreateMutexA name with a backslash", [] { return CreateMutexA(nullptr, FALSE, "Kst\\Folder"); },
       false, ERROR_PATH_NOT_FOUND,
       "CreateMutex: any character except the backslash; NT: no such object folder"},
      {9, "CreateMutexA name with odd characters",
       [] { return CreateMutexA(nullptr, FALSE, "Kst/odd %2F:*?"); }, true, ERROR_SUCCESS,
       "CreateMutex: any character except the backslash"},
      {10, "CreateMutexA name like case 9 escaped",
       [] { return CreateMutexA(nullptr, FALSE, "Kst%2Fodd%20%252F"); }, true, ERROR_SUCCESS,
       "required by the system: different names are different objects"},
      {11, "OpenMutexA existing name", [] { return OpenMutexA(MUTEX_ALL_ACCESS, FALSE, "KstShared"); }, true,
       kNotChecked, "OpenMutex (learn.microsoft.com)"},
      {12, "OpenMutexA missing name", [] { return OpenMutexA(SYNCHRONIZE, FALSE, "KstMissing"); }, false,
       ERROR_FILE_NOT_FOUND, "OpenMutex: a named mutex that does not exist gives ERROR_FILE_NOT_FOUND"},
      {13, "OpenMutexA name in other case", [] { return OpenMutexA(SYNCHRONIZE, FALSE, "kstSHARED"); }, false,
       ERROR_FILE_NOT_FOUND, "OpenMutex: name comparison is case sensitive"},
      {14, "OpenMutexA name of a mapping", [] { return OpenMutexA(SYNCHRONIZE, FALSE, "KstMapping"); }, false,
       ERROR_INVALID_HANDLE, "one name space for mutexes and mappings (required by the system)"},
      {15, "OpenMutexA NULL name", [] { return OpenMutexA(SYNCHRONIZE, FALSE, nullptr); }, false,
       ERROR_INVALID_PARAMETER, "this layer: a name is required to open"},
  };
  kst::test::RunNamedObjectCases(cases);
  CloseHandle(mapping);
  CloseHandle(shared);
}

TEST_F(MutexTest, AnExistingMutexIsNotOwnedByItsSecondCreator) {
  HANDLE first = CreateMutexA(nullptr, FALSE, "KstSecondCreator");
  ASSERT_NE(first, nullptr);
  HANDLE second = CreateMutexA(nullptr, TRUE, "KstSecondCreator");
  ASSERT_NE(second, nullptr);
  SetLastError(kSentinel);
  EXPECT_FALSE(ReleaseMutex(second)) << "CreateMutex: the calling thread is not granted ownership";
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_OWNER));
  CloseHandle(second);
  CloseHandle(first);
}

TEST_F(MutexTest, ANameLivesWhileAHandleIsOpen) {
  HANDLE mutex = CreateMutexA(nullptr, FALSE, "KstLifetime");
  ASSERT_NE(mutex, nullptr);
  EXPECT_TRUE(SharedMemoryExists("KstLifetime"));
  HANDLE opened = OpenMutexA(SYNCHRONIZE, FALSE, "KstLifetime");
  ASSERT_NE(opened, nullptr);
  CloseHandle(mutex);
  EXPECT_TRUE(SharedMemoryExists("KstLifetime")) << "the opened handle keeps the name";
  CloseHandle(opened);
  EXPECT_FALSE(SharedMemoryExists("KstLifetime")) << "no handle is left: the host object is removed";
  SetLastError(kSentinel);
  EXPECT_EQ(OpenMutexA(SYNCHRONIZE, FALSE, "KstLifetime"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

// --- Ownership ---------------------------------------------------------------------------------

enum class Step { Wait0, Wait10, WaitForever, Release };

struct OwnershipCase {
  int number;
  Step step;
  DWORD result;      // WAIT_* for waits, TRUE or FALSE for releases
  DWORD last_error;  // kUnchanged where the call leaves it alone
  const char* source;
};

void RunOwnershipSteps(HANDLE mutex, const std::vector<OwnershipCase>& steps) {
  for (const OwnershipCase& c : steps) {
    SetLastError(kSentinel);
    DWORD got = 0;
    switch (c.step) {
      case Step::Wait0:
        got = WaitForSingleObject(mutex, 0);
        break;
      case Step::Wait10:
        got = WaitForSingleObject(mutex, 10);
        break;
      case Step::WaitForever:
        got = WaitForSingleObject(mutex, INFINITE);
        break;
      case Step::Release:
        got = static_cast<DWORD>(ReleaseMutex(mutex));
        break;
    }
    const DWORD error = GetLastError();
    EXPECT_EQ(got, c.result) << "case " << c.number << " (" << c.source << "): got " << got << ", expected "
                             << c.result;
    EXPECT_EQ(error, c.last_error) << "case " << c.number << " (" << c.source << "): last error " << error
                                   << ", expected " << c.last_error;
  }
}

TEST_F(MutexTest, TheOwnerWaitsAgainAndReleasesEachWait) {
  HANDLE mutex = CreateMutexA(nullptr, TRUE, "KstOwned");
  ASSERT_NE(mutex, nullptr);
  const char* recursion = "WaitForSingleObject: a thread that owns a mutex may wait on it again (recursion)";
  const char* release = "ReleaseMutex: once for each time the owner obtained it";
  const char* not_owner = "ReleaseMutex: the caller does not own it, ERROR_NOT_OWNER";
  RunOwnershipSteps(mutex,
                    {
                        {1, Step::Wait0, WAIT_OBJECT_0, kUnchanged, recursion},
                        {2, Step::Release, TRUE, kUnchanged, release},
                        {3, Step::Release, TRUE, kUnchanged, "the initial ownership counts once"},
                        {4, Step::Release, FALSE, ERROR_NOT_OWNER, not_owner},
                        {5, Step::WaitForever, WAIT_OBJECT_0, kUnchanged, "a free mutex is taken at once"},
                        {6, Step::Wait10, WAIT_OBJECT_0, kUnchanged, recursion},
                        {7, Step::Wait0, WAIT_OBJECT_0, kUnchanged, recursion},
                        {8, Step::Release, TRUE, kUnchanged, release},
                        {9, Step::Release, TRUE, kUnchanged, release},
                        {10, Step::Release, TRUE, kUnchanged, release},
                        {11, Step::Release, FALSE, ERROR_NOT_OWNER, not_owner},
                    });
  CloseHandle(mutex);
}

TEST_F(MutexTest, AnotherThreadWaitsUntilTheOwnerReleases) {
  HANDLE mutex = CreateMutexA(nullptr, TRUE, nullptr);
  ASSERT_NE(mutex, nullptr);
  const char* owned = "WaitForSingleObject: a mutex owned by another thread is not signalled";
  std::thread([&] {
    RunOwnershipSteps(mutex, {
                                 {1, Step::Wait0, WAIT_TIMEOUT, kUnchanged, owned},
                                 {2, Step::Wait10, WAIT_TIMEOUT, kUnchanged, owned},
                                 {3, Step::Release, FALSE, ERROR_NOT_OWNER, "ReleaseMutex: not the owner"},
                             });
  }).join();
  ASSERT_TRUE(ReleaseMutex(mutex));
  std::thread([&] {
    RunOwnershipSteps(mutex,
                      {
                          {4, Step::Wait0, WAIT_OBJECT_0, kUnchanged, "released: the next waiter owns it"},
                          {5, Step::Release, TRUE, kUnchanged, "the new owner releases it"},
                      });
  }).join();
  CloseHandle(mutex);
}

TEST_F(MutexTest, AThreadThatEndsOwningAbandonsTheMutex) {
  HANDLE mutex = CreateMutexA(nullptr, FALSE, "KstThreadAbandoned");
  ASSERT_NE(mutex, nullptr);
  std::thread([&] {
    EXPECT_EQ(WaitForSingleObject(mutex, INFINITE), static_cast<DWORD>(WAIT_OBJECT_0));
  }).join();
  const char* abandoned = "WaitForSingleObject: the owner thread ended; the waiter owns it, WAIT_ABANDONED";
  RunOwnershipSteps(mutex,
                    {
                        {1, Step::WaitForever, WAIT_ABANDONED, kUnchanged, abandoned},
                        {2, Step::Wait0, WAIT_OBJECT_0, kUnchanged, "after that an ordinary recursion"},
                        {3, Step::Release, TRUE, kUnchanged, "ReleaseMutex"},
                        {4, Step::Release, TRUE, kUnchanged, "ReleaseMutex"},
                        {5, Step::Release, FALSE, ERROR_NOT_OWNER, "ReleaseMutex: not owned any more"},
                    });
  CloseHandle(mutex);
}

TEST_F(MutexTest, HandlesOfOneMutexShareItsOwnership) {
  // Two handles from two calls, and a duplicate of an unnamed mutex's handle.
  HANDLE created = CreateMutexA(nullptr, FALSE, "KstTwoHandles");
  HANDLE opened = OpenMutexA(MUTEX_ALL_ACCESS, FALSE, "KstTwoHandles");
  HANDLE unnamed = CreateMutexA(nullptr, FALSE, nullptr);
  HANDLE duplicate = nullptr;
  ASSERT_TRUE(created && opened && unnamed);
  ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), unnamed, GetCurrentProcess(), &duplicate, 0, FALSE,
                              DUPLICATE_SAME_ACCESS));
  const std::pair<HANDLE, HANDLE> pairs[] = {{created, opened}, {unnamed, duplicate}};
  int number = 0;
  for (const auto& [wait_on, release_with] : pairs) {
    ++number;
    EXPECT_EQ(WaitForSingleObject(wait_on, 0), static_cast<DWORD>(WAIT_OBJECT_0)) << "pair " << number;
    EXPECT_TRUE(ReleaseMutex(release_with)) << "pair " << number << ": the other handle releases it";
    SetLastError(kSentinel);
    EXPECT_FALSE(ReleaseMutex(wait_on)) << "pair " << number;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_OWNER)) << "pair " << number;
  }
  for (HANDLE handle : {created, opened, unnamed, duplicate}) CloseHandle(handle);
}

TEST_F(MutexTest, ReleaseMutexRefusesOtherHandles) {
  HANDLE mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, nullptr);
  ASSERT_NE(mapping, nullptr);
  const std::pair<HANDLE, const char*> cases[] = {
      {nullptr, "NULL"},
      {mapping, "a file mapping"},
      {reinterpret_cast<HANDLE>(0x7FF1), "a value no handle has"}};
  int number = 0;
  for (const auto& [handle, what] : cases) {
    ++number;
    SetLastError(kSentinel);
    EXPECT_FALSE(ReleaseMutex(handle)) << "case " << number << ": " << what;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE)) << "case " << number << ": " << what;
  }
  CloseHandle(mapping);
}

TEST_F(MutexTest, ClosingTheLastHandleOfAnOwnedMutexLetsTheNameGo) {
  // NOTE: Windows NT removes an object's name with its last handle; the owner may keep running.
  HANDLE first = CreateMutexA(nullptr, TRUE, "KstClosedWhileOwned");
  ASSERT_NE(first, nullptr);
  CloseHandle(first);
  SetLastError(kSentinel);
  HANDLE second = CreateMutexA(nullptr, FALSE, "KstClosedWhileOwned");
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS)) << "a new mutex of the same name";
  std::thread([&] { EXPECT_EQ(WaitForSingleObject(second, 0), static_cast<DWORD>(WAIT_OBJECT_0)); }).join();
  CloseHandle(second);
}

// --- Two processes -----------------------------------------------------------------------------

TEST_F(MutexTest, AChildHoldsTheMutexUntilItReleasesIt) {
  HANDLE mutex = CreateMutexA(nullptr, FALSE, "KstCrossProcess");
  ASSERT_NE(mutex, nullptr);
  const HANDLE child = StartChild("hold-mutex KstCrossProcess " + MarkerFolder());
  ASSERT_TRUE(AwaitFile(MarkerFolder() + "/held"));
  EXPECT_EQ(WaitForSingleObject(mutex, 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "the child owns it";
  EXPECT_EQ(WaitForSingleObject(mutex, 20), static_cast<DWORD>(WAIT_TIMEOUT)) << "the child owns it";
  EXPECT_EQ(WaitForSingleObject(mutex, 450), static_cast<DWORD>(WAIT_TIMEOUT))
      << "a wait long enough to look at the owner several times: a live owner is not taken for ended";
  FILE* release = std::fopen((MarkerFolder() + "/release").c_str(), "w");
  ASSERT_NE(release, nullptr);
  std::fclose(release);
  EXPECT_EQ(WaitForSingleObject(mutex, kChildWait), static_cast<DWORD>(WAIT_OBJECT_0))
      << "released by the child";
  EXPECT_TRUE(ReleaseMutex(mutex));
  EXPECT_EQ(FinishChild(child), 0u);
  CloseHandle(mutex);
}

TEST_F(MutexTest, AChildThatEndsOwningAbandonsTheMutex) {
  HANDLE mutex = CreateMutexA(nullptr, FALSE, "KstChildExits");
  ASSERT_NE(mutex, nullptr);
  EXPECT_EQ(FinishChild(StartChild("abandon-mutex KstChildExits " + MarkerFolder())), 0u);
  EXPECT_EQ(WaitForSingleObject(mutex, kChildWait), static_cast<DWORD>(WAIT_ABANDONED))
      << "WaitForSingleObject: the owner's process ended, WAIT_ABANDONED";
  EXPECT_TRUE(ReleaseMutex(mutex)) << "the waiter became the owner";
  EXPECT_EQ(WaitForSingleObject(mutex, 0), static_cast<DWORD>(WAIT_OBJECT_0)) << "abandoned only once";
  EXPECT_TRUE(ReleaseMutex(mutex));
  CloseHandle(mutex);
}

TEST_F(MutexTest, AChildEndedByTerminateProcessAbandonsTheMutex) {
  HANDLE mutex = CreateMutexA(nullptr, FALSE, "KstChildKilled");
  ASSERT_NE(mutex, nullptr);
  const HANDLE child = StartChild("keep-mutex KstChildKilled " + MarkerFolder());
  ASSERT_TRUE(AwaitFile(MarkerFolder() + "/held"));
  EXPECT_TRUE(TerminateProcess(child, 9));
  EXPECT_EQ(FinishChild(child), 9u);
  EXPECT_EQ(WaitForSingleObject(mutex, kChildWait), static_cast<DWORD>(WAIT_ABANDONED));
  EXPECT_TRUE(ReleaseMutex(mutex));
  CloseHandle(mutex);
}

TEST_F(MutexTest, TheNameOfAMutexWhoseOnlyHolderDiedIsFree) {
  const HANDLE child = StartChild("keep-mutex KstOnlyHolder " + MarkerFolder());
  ASSERT_TRUE(AwaitFile(MarkerFolder() + "/held"));
  EXPECT_TRUE(TerminateProcess(child, 1));
  FinishChild(child);
  SetLastError(kSentinel);
  EXPECT_EQ(OpenMutexA(SYNCHRONIZE, FALSE, "KstOnlyHolder"), nullptr)
      << "its handles closed with the process";
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  SetLastError(kSentinel);
  HANDLE fresh = CreateMutexA(nullptr, FALSE, "KstOnlyHolder");
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS)) << "a new mutex";
  EXPECT_EQ(WaitForSingleObject(fresh, 0), static_cast<DWORD>(WAIT_OBJECT_0)) << "not abandoned: a new mutex";
  EXPECT_TRUE(ReleaseMutex(fresh));
  CloseHandle(fresh);
  EXPECT_FALSE(SharedMemoryExists("KstOnlyHolder"));
}

// Two threads already wait when the owner ends owning the mutex: one is told WAIT_ABANDONED and
// owns it, the other gets it when that one releases it; neither hangs.
TEST_F(MutexTest, WaitersBlockedWhenTheOwnerEndsAreAnsweredOnceEach) {
  struct Ending {
    int number;
    const char* how;
    const char* source;
  };
  const Ending endings[] = {
      {1, "a thread of this process ends owning it",
       "WaitForSingleObject: the owner thread ended without releasing, WAIT_ABANDONED"},
      {2, "the owning child is ended by TerminateProcess",
       "WaitForSingleObject: the owner's process was ended, WAIT_ABANDONED"},
      {3, "the owning child exits without releasing",
       "WaitForSingleObject: the owner's process ended, WAIT_ABANDONED"},
  };
  for (const Ending& e : endings) {
    const std::string name = "KstBlockedWaiters" + std::to_string(e.number);
    HANDLE mutex = CreateMutexA(nullptr, FALSE, name.c_str());
    ASSERT_NE(mutex, nullptr) << "case " << e.number;
    std::remove((MarkerFolder() + "/held").c_str());
    std::remove((MarkerFolder() + "/release").c_str());
    std::atomic<bool> held{false};
    std::atomic<bool> end_owner{false};
    std::thread owner_thread;
    HANDLE child = nullptr;
    if (e.number == 1) {
      owner_thread = std::thread([&] {
        EXPECT_EQ(WaitForSingleObject(mutex, INFINITE), static_cast<DWORD>(WAIT_OBJECT_0));
        held = true;
        while (!end_owner) usleep(1000);
      });
      while (!held) usleep(1000);
    } else {
      child = StartChild((e.number == 2 ? "keep-mutex " : "leave-mutex ") + name + " " + MarkerFolder());
      ASSERT_TRUE(AwaitFile(MarkerFolder() + "/held")) << "case " << e.number;
    }
    DWORD results[2] = {0, 0};
    std::vector<std::thread> waiters;
    for (DWORD& result : results) {
      waiters.emplace_back([&] {
        result = WaitForSingleObject(mutex, kChildWait);
        if (result == WAIT_OBJECT_0 || result == WAIT_ABANDONED) {
          EXPECT_TRUE(ReleaseMutex(mutex));
        }
      });
    }
    usleep(200000);  // the waiters are asleep on the mutex by now (they need not be)
    if (e.number == 1) {
      end_owner = true;
      owner_thread.join();
    } else if (e.number == 2) {
      EXPECT_TRUE(TerminateProcess(child, 9));
      EXPECT_EQ(FinishChild(child), 9u);
    } else {
      FILE* release = std::fopen((MarkerFolder() + "/release").c_str(), "w");
      ASSERT_NE(release, nullptr);
      std::fclose(release);
      EXPECT_EQ(FinishChild(child), 0u);
    }
    for (std::thread& waiter : waiters) waiter.join();
    std::sort(std::begin(results), std::end(results));
    EXPECT_EQ(results[0], static_cast<DWORD>(WAIT_OBJECT_0)) << "case " << e.number << " (" << e.how << ")";
    EXPECT_EQ(results[1], static_cast<DWORD>(WAIT_ABANDONED))
        << "case " << e.number << " (" << e.how << "; " << e.source << ")";
    EXPECT_EQ(WaitForSingleObject(mutex, 0), static_cast<DWORD>(WAIT_OBJECT_0))
        << "case " << e.number << ": released by both waiters, abandoned only once";
    EXPECT_TRUE(ReleaseMutex(mutex));
    CloseHandle(mutex);
  }
}

}  // namespace
