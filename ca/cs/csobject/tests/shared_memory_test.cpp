// Named mutexes and named shared memory blocks: counts and codes, the system objects they stand on,
// abandoned mutexes, copies, and blocks shared between processes.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <windows.h>

#include "csmutex.h"
#include "csshared.h"
#include "shared_counter.h"
#include "test_machine.h"

namespace {

// Waits generously: every program here may run emulated, many times slower than natively.
constexpr DWORD kGenerousWait = 30000;

// --- Helpers ---------------------------------------------------------------------------------------

// One page without any access, for names that cannot be read.
class UnreadablePage {
public:
  UnreadablePage() {
    size_ = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    base_ = mmap(nullptr, size_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  }
  ~UnreadablePage() { munmap(base_, size_); }
  UnreadablePage(const UnreadablePage&) = delete;
  UnreadablePage& operator=(const UnreadablePage&) = delete;
  const char* Text() const { return static_cast<const char*>(base_); }

private:
  void* base_;
  size_t size_;
};

bool MutexExists(const std::string& system_name) {
  HANDLE mutex = OpenMutexA(SYNCHRONIZE, FALSE, system_name.c_str());
  if (mutex == nullptr) return false;
  CloseHandle(mutex);
  return true;
}

bool MappingExists(const std::string& system_name) {
  HANDLE mapping = OpenFileMappingA(FILE_MAP_READ, FALSE, system_name.c_str());
  if (mapping == nullptr) return false;
  CloseHandle(mapping);
  return true;
}

// What a wait of another thread on the system mutex answers (it releases what it obtains);
// WAIT_FAILED when the mutex does not exist.
DWORD WaitInOtherThread(const std::string& system_name, DWORD milliseconds) {
  DWORD result = WAIT_FAILED;
  std::thread other([&] {
    HANDLE mutex = OpenMutexA(SYNCHRONIZE, FALSE, system_name.c_str());
    if (mutex == nullptr) return;
    result = WaitForSingleObject(mutex, milliseconds);
    if (result == WAIT_OBJECT_0 || result == WAIT_ABANDONED) ReleaseMutex(mutex);
    CloseHandle(mutex);
  });
  other.join();
  return result;
}

// Leaves the CSMutex name abandoned: a thread acquires it and ends without releasing it.
void AbandonInThread(const char* name) {
  std::thread owner([name] {
    CSMutex mutex(name);
    ASSERT_EQ(mutex.Aquire(), 0);
  });  // the object leaves its handle open (still acquired); the thread's end abandons the mutex
  owner.join();
}

// The raw bytes of a mapping, through a view of its own.
std::vector<unsigned char> MappingBytes(const std::string& system_name, unsigned long bytes) {
  std::vector<unsigned char> copy;
  HANDLE mapping = OpenFileMappingA(FILE_MAP_READ, FALSE, system_name.c_str());
  if (mapping == nullptr) return copy;
  if (void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, bytes)) {
    copy.assign(static_cast<unsigned char*>(view), static_cast<unsigned char*>(view) + bytes);
    UnmapViewOfFile(view);
  }
  CloseHandle(mapping);
  return copy;
}

// --- Children ------------------------------------------------------------------------------------

// The child's command line: the program, and the arguments.
std::string ChildCommandLine(const std::vector<std::string>& arguments) {
  return kst::test::CommandLineBeside("KSTC9502_shared_memory_child", arguments);
}

// Starts the child without waiting, for children that run beside this process or are killed
// mid-way, which RunMachineProgram cannot start. The process handle, or NULL.
HANDLE StartChild(const std::vector<std::string>& arguments) {
  return kst::test::StartMachineProgram(ChildCommandLine(arguments));
}

// Waits for the child's end; its exit code.
DWORD Finish(HANDLE process) {
  return kst::test::FinishMachineProgram(process, INFINITE);
}

// --- CSMutex ---------------------------------------------------------------------------------------

TEST(NamedMutex, ReleaseCountsTheAcquisitionsOfItsObject) {
  kst::test::FreshMachine machine;
  CSMutex mutex("Counted");
  ASSERT_EQ(mutex.Aquire(), 0);
  ASSERT_EQ(mutex.Aquire(), 0);
  EXPECT_EQ(mutex.Release(), CSMutex_StillAcquired);
  EXPECT_EQ(WaitInOtherThread("SHRMUT_Counted", 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "still held once";
  EXPECT_EQ(mutex.Release(), 0);
  EXPECT_EQ(mutex.Release(), CSMutex_ErrSystem) << "no acquisition left: the thread does not own it";
  EXPECT_EQ(WaitInOtherThread("SHRMUT_Counted", kGenerousWait), static_cast<DWORD>(WAIT_OBJECT_0));
}

struct MutexNameCase {
  int number;
  std::string name;
  bool unreadable;  // the name lies in a page without access
  bool made;        // a mutex "SHRMUT_" name exists
};

// The name part fills at most the 128-byte system name: 120 characters; longer ones are refused,
// never cut (a cut name would make two names one mutex).
const MutexNameCase kMutexNameCases[] = {
    {1, "Printer", false, true},
    {2, "", false, true},
    {3, std::string(120, 'm'), false, true},
    {4, std::string(121, 'm'), false, false},
    {5, "<unreadable>", true, false},
};

TEST(NamedMutex, NamesUpTo120CharactersMakeTheSystemMutex) {
  kst::test::FreshMachine machine;
  UnreadablePage page;
  for (const MutexNameCase& test : kMutexNameCases) {
    CSMutex mutex(test.unreadable ? page.Text() : test.name.c_str());
    const long expected = test.made ? 0 : CSMutex_ErrSystem;
    EXPECT_EQ(mutex.Aquire(), expected) << "case " << test.number;
    EXPECT_EQ(mutex.Release(), expected) << "case " << test.number;
    if (!test.unreadable) {
      EXPECT_EQ(MutexExists("SHRMUT_" + test.name), test.made) << "case " << test.number;
      EXPECT_FALSE(MutexExists("SHRMUT_" + test.name.substr(0, 120)) && !test.made)
          << "case " << test.number << ": a cut name was made";
    }
  }
  CSMutex no_name(nullptr);
  EXPECT_EQ(no_name.Aquire(), CSMutex_ErrSystem);
  EXPECT_EQ(no_name.Release(), CSMutex_ErrSystem);
}

TEST(NamedMutex, ObjectsOfOneNameShareOneMutex) {
  kst::test::FreshMachine machine;
  CSMutex first("Shared");
  ASSERT_EQ(first.Aquire(), 0);
  long other_thread = 99;
  std::thread other([&] {
    CSMutex mine("Shared");
    other_thread = mine.Aquire();
    if (other_thread == 0) mine.Release();
  });
  Sleep(200);
  EXPECT_EQ(other_thread, 99) << "another thread acquired the mutex this one holds";
  EXPECT_EQ(first.Release(), 0);
  other.join();
  EXPECT_EQ(other_thread, 0) << "the other thread's wait ends with the release";
}

// An abandoned wait answers a failure, so nobody would release it: the mutex must come back free.
TEST(NamedMutex, AbandonedWaitFailsAndGivesTheMutexBack) {
  kst::test::FreshMachine machine;
  CSMutex mutex("Abandoned");
  AbandonInThread("Abandoned");
  EXPECT_EQ(mutex.Aquire(), CSMutex_ErrSystem);
  EXPECT_EQ(WaitInOtherThread("SHRMUT_Abandoned", kGenerousWait), static_cast<DWORD>(WAIT_OBJECT_0))
      << "the failed wait left this thread owning the mutex";
  EXPECT_EQ(mutex.Aquire(), 0);
  EXPECT_EQ(mutex.Release(), 0);
}

TEST(NamedMutex, MutexOfAnEndedProcessIsGivenBack) {
  kst::test::FreshMachine machine;
  CSMutex mutex("Holder");
  ASSERT_EQ(kst::test::RunMachineProgram(ChildCommandLine({"hold", "Holder"}), 120000), 0u);
  EXPECT_EQ(mutex.Aquire(), CSMutex_ErrSystem) << "abandoned by the child";
  EXPECT_EQ(WaitInOtherThread("SHRMUT_Holder", kGenerousWait), static_cast<DWORD>(WAIT_OBJECT_0));
  EXPECT_EQ(mutex.Aquire(), 0);
  EXPECT_EQ(mutex.Release(), 0);
}

// Each copy holds a handle of its own: destroying one leaves the others working, and once all are
// gone no handle is left open (the named mutex is gone with the last one).
TEST(NamedMutex, CopiesHoldHandlesOfTheirOwn) {
  kst::test::FreshMachine machine;
  {
    CSMutex original("Copied");
    {
      CSMutex copy(original);
      EXPECT_EQ(copy.Aquire(), 0);
      EXPECT_EQ(copy.Release(), 0);
    }
    EXPECT_EQ(original.Aquire(), 0) << "the copy closed the original's handle";
    EXPECT_EQ(original.Release(), 0);
    {
      CSMutex assigned("Elsewhere");
      assigned = original;
      EXPECT_FALSE(MutexExists("SHRMUT_Elsewhere")) << "the assigned object's own mutex is closed";
      EXPECT_EQ(assigned.Aquire(), 0);
      EXPECT_EQ(WaitInOtherThread("SHRMUT_Copied", 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "one mutex";
      EXPECT_EQ(assigned.Release(), 0);
      assigned = assigned;
      EXPECT_EQ(assigned.Aquire(), 0) << "self-assignment keeps the handle";
      EXPECT_EQ(assigned.Release(), 0);
    }
    EXPECT_EQ(original.Aquire(), 0);
    EXPECT_EQ(original.Release(), 0);

    original.Aquire();
    CSMutex copy_of_acquired(original);
    EXPECT_EQ(original.Release(), 0) << "the copy took none of the original's acquisitions";
  }
  EXPECT_FALSE(MutexExists("SHRMUT_Copied")) << "a handle was left open";

  CSMutex refused(nullptr);
  CSMutex copy_of_refused(refused);
  EXPECT_EQ(copy_of_refused.Aquire(), CSMutex_ErrSystem);
}

// --- CSSharedMemBlock: one process -----------------------------------------------------------------

int g_initialiser_runs = 0;
CSSharedMemBlock* g_initialised_block = nullptr;
unsigned char* g_initialised_data = nullptr;

// Writes 1, 2, 3 ... into the data.
long WritePattern(CSSharedMemBlock* block, unsigned char* data) {
  ++g_initialiser_runs;
  g_initialised_block = block;
  g_initialised_data = data;
  for (unsigned long at = 0; at < block->GetSize(); ++at) data[at] = static_cast<unsigned char>(at + 1);
  return 0;
}

long FailWith7(CSSharedMemBlock*, unsigned char*) {
  return 7;
}

void ResetInitialiserRecord() {
  g_initialiser_runs = 0;
  g_initialised_block = nullptr;
  g_initialised_data = nullptr;
}

TEST(SharedMemoryBlock, CreatorInitialisesAndOthersSeeItsBytes) {
  kst::test::FreshMachine machine;
  ResetInitialiserRecord();
  unsigned long created = 99;
  CSSharedMemBlock first("Status", 16, WritePattern, 0, &created);
  EXPECT_EQ(first.GetStatus(), 0);
  EXPECT_EQ(created, 1ul);
  EXPECT_EQ(first.Valid(), 1);
  EXPECT_EQ(first.GetSize(), 16ul);
  EXPECT_STREQ(first.GetMappingName(), "SHRMEM_Status");
  EXPECT_EQ(g_initialiser_runs, 1);
  EXPECT_EQ(g_initialised_block, &first);

  CSSharedMemBlock second("Status", 16, WritePattern, 0, &created);
  EXPECT_EQ(second.GetStatus(), 0);
  EXPECT_EQ(created, 0ul);
  EXPECT_EQ(g_initialiser_runs, 1) << "only the creator initialises";

  unsigned char* data = second.Lock();
  ASSERT_NE(data, nullptr);
  for (int at = 0; at < 16; ++at) EXPECT_EQ(data[at], at + 1) << "byte " << at;
  data[0] = 0xA5;
  EXPECT_EQ(second.Unlock(), 1);
  unsigned char* first_data = first.Lock();
  ASSERT_NE(first_data, nullptr);
  EXPECT_EQ(first_data, g_initialised_data);
  EXPECT_EQ(first_data[0], 0xA5);
  EXPECT_EQ(first.Unlock(), 1);

  // The mapping is n + 1 bytes: a descriptor byte nobody writes, then the data.
  const std::vector<unsigned char> raw = MappingBytes("SHRMEM_Status", 17);
  ASSERT_EQ(raw.size(), 17u);
  EXPECT_EQ(raw[0], 0);
  EXPECT_EQ(raw[1], 0xA5);
  for (int at = 1; at < 16; ++at) EXPECT_EQ(raw[at + 1], at + 1) << "byte " << at;
  EXPECT_TRUE(MutexExists("SHRMUT_Status")) << "the block's guard";
}

enum class Setup {
  None,
  SmallerMapping,  // "SHRMEM_" name exists with 8 bytes
  MutexNameTaken,  // a mapping holds the name "SHRMUT_" name
  AbandonedMutex,  // the mutex "SHRMUT_" name was abandoned by a thread
};

struct AttachCase {
  int number;
  std::string name;
  bool null_name;
  bool unreadable_name;
  unsigned long size;
  CSSharedMemInitProc initialiser;
  Setup setup;
  long constructor_status;
  long allocate_result;
  bool attached;
};

const AttachCase kAttachCases[] = {
    {1, "Fresh", false, false, 16, WritePattern, Setup::None, 0, 0, true},
    {2, "NoInitialiser", false, false, 16, nullptr, Setup::None, CSShared_ErrNoInitialiser,
     CSShared_ErrNoInitialiser, true},
    {3, "Failing", false, false, 16, FailWith7, Setup::None, 7, 7, true},
    {4, std::string(24, 'n'), false, false, 16, WritePattern, Setup::None, 0, 0, true},
    // Names that do not fit the 32-byte mapping name are refused, never cut.
    {5, std::string(25, 'n'), false, false, 16, WritePattern, Setup::None, CSShared_ErrMapping,
     CSShared_ErrAttach, false},
    {6, "", true, false, 16, WritePattern, Setup::None, CSShared_ErrMapping, CSShared_ErrAttach, false},
    {7, "", false, true, 16, WritePattern, Setup::None, CSShared_ErrMapping, CSShared_ErrAttach, false},
    // An existing mapping keeps its size: a smaller one is refused rather than overrun.
    {8, "Small", false, false, 16, WritePattern, Setup::SmallerMapping, CSShared_ErrMapping,
     CSShared_ErrAttach, false},
    {9, "Huge", false, false, 0xFFFFFFFFul, WritePattern, Setup::None, CSShared_ErrMapping,
     CSShared_ErrAttach, false},
    {10, "Clash", false, false, 16, WritePattern, Setup::MutexNameTaken, CSShared_ErrAttach,
     CSShared_ErrAttach, false},
    // The lock taken at creation was abandoned: it has passed to the attach, which initialises.
    {11, "Orphan", false, false, 16, WritePattern, Setup::AbandonedMutex, 0, 0, true},
};

enum class Form { Constructor, AllocateByName };

TEST(SharedMemoryBlock, ConstructionAndAllocateByNameCodes) {
  UnreadablePage page;
  for (const AttachCase& test : kAttachCases) {
    for (Form form : {Form::Constructor, Form::AllocateByName}) {
      const std::string where = "case " + std::to_string(test.number) +
                                (form == Form::Constructor ? " (constructor)" : " (Allocate)");
      kst::test::FreshMachine machine;
      ResetInitialiserRecord();
      HANDLE setup_object = nullptr;
      if (test.setup == Setup::SmallerMapping) {
        setup_object = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 8,
                                          ("SHRMEM_" + test.name).c_str());
        ASSERT_NE(setup_object, nullptr) << where;
      } else if (test.setup == Setup::MutexNameTaken) {
        setup_object = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 8,
                                          ("SHRMUT_" + test.name).c_str());
        ASSERT_NE(setup_object, nullptr) << where;
      } else if (test.setup == Setup::AbandonedMutex) {
        setup_object = CreateMutexA(nullptr, FALSE, ("SHRMUT_" + test.name).c_str());  // keeps it alive
        AbandonInThread(test.name.c_str());
      }
      const char* name = test.null_name ? nullptr : test.unreadable_name ? page.Text() : test.name.c_str();

      unsigned long created = 99;
      std::optional<CSSharedMemBlock> made;
      if (form == Form::Constructor) {
        made.emplace(name, test.size, test.initialiser, 0, &created);
      } else {
        made.emplace();
      }
      CSSharedMemBlock& block = *made;
      if (form == Form::Constructor) {
        EXPECT_EQ(block.GetStatus(), test.constructor_status) << where;
      } else {
        EXPECT_EQ(block.Allocate(name, test.size, test.initialiser, 0, &created), test.allocate_result)
            << where;
        EXPECT_EQ(block.GetStatus(), 0) << where << ": Allocate leaves the status alone";
      }
      EXPECT_EQ(created, test.attached ? 1ul : 0ul) << where;
      EXPECT_EQ(g_initialiser_runs, test.attached && test.initialiser == WritePattern ? 1 : 0) << where;
      if (test.attached) {
        EXPECT_EQ(block.GetSize(), test.size) << where;
        EXPECT_EQ(std::string(block.GetMappingName()), "SHRMEM_" + test.name) << where;
        EXPECT_TRUE(MappingExists("SHRMEM_" + test.name)) << where;
        EXPECT_EQ(block.Valid(), block.GetStatus() == 0 ? 1 : 0) << where;
        unsigned char* data = block.Lock();
        EXPECT_NE(data, nullptr) << where;
        if (data != nullptr) {
          EXPECT_EQ(block.Unlock(), 1) << where;
        }
      } else {
        EXPECT_EQ(block.Valid(), 0) << where;
        EXPECT_EQ(block.GetSize(), 0ul) << where;
        EXPECT_STREQ(block.GetMappingName(), "") << where;
        EXPECT_EQ(block.Lock(), nullptr) << where;
        if (!test.null_name && !test.unreadable_name && test.setup != Setup::SmallerMapping) {
          EXPECT_FALSE(MappingExists("SHRMEM_" + test.name)) << where << ": a mapping was left";
          EXPECT_FALSE(MappingExists("SHRMEM_" + test.name.substr(0, 24)))
              << where << ": a cut name was used";
        }
      }
      if (setup_object != nullptr) CloseHandle(setup_object);
    }
  }
}

// The mutex is held from before the mapping exists until the initialiser has run.
TEST(SharedMemoryBlock, InitialiserRunsWithTheMutexHeld) {
  kst::test::FreshMachine machine;
  static DWORD waited;
  static bool mapping_seen;
  waited = WAIT_FAILED;
  mapping_seen = false;
  auto initialiser = [](CSSharedMemBlock*, unsigned char*) -> long {
    waited = WaitInOtherThread("SHRMUT_Held", 0);
    mapping_seen = MappingExists("SHRMEM_Held");
    return 0;
  };
  CSSharedMemBlock block("Held", 4, initialiser, 0, nullptr);
  EXPECT_EQ(block.GetStatus(), 0);
  EXPECT_EQ(waited, static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_TRUE(mapping_seen);
  EXPECT_EQ(WaitInOtherThread("SHRMUT_Held", kGenerousWait), static_cast<DWORD>(WAIT_OBJECT_0))
      << "released after initialisation";
}

// While another holds the mutex, an attach waits before it makes the mapping: no peer can find a
// mapping whose creator has not yet taken the lock under which it initialises.
TEST(SharedMemoryBlock, NoMappingExistsBeforeItsCreatorHoldsTheMutex) {
  kst::test::FreshMachine machine;
  ResetInitialiserRecord();
  CSMutex holder("Waiting");
  ASSERT_EQ(holder.Aquire(), 0);
  unsigned long created = 99;
  long status = 99;
  std::thread attaching([&] {
    CSSharedMemBlock block("Waiting", 8, WritePattern, 0, &created);
    status = block.GetStatus();
  });
  Sleep(500);
  EXPECT_FALSE(MappingExists("SHRMEM_Waiting")) << "made before its creator held the mutex";
  EXPECT_EQ(g_initialiser_runs, 0);
  EXPECT_EQ(holder.Release(), 0);
  attaching.join();
  EXPECT_EQ(status, 0);
  EXPECT_EQ(created, 1ul);
  EXPECT_EQ(g_initialiser_runs, 1);
}

TEST(SharedMemoryBlock, MemoryBlockOperationsOnASharedBlock) {
  kst::test::FreshMachine machine;
  CSSharedMemBlock detached;
  EXPECT_EQ(CSSharedMemBlock::fIsFirstSharedMemoryOperation, 0) << "cleared by the first constructor";
  EXPECT_EQ(CSSharedMemBlock::fErr, 0);
  EXPECT_EQ(detached.GetStatus(), 0);
  EXPECT_EQ(detached.Valid(), 0);
  EXPECT_EQ(detached.Allocate(10, 0, nullptr, 0), CSBlock_ErrNoBlock) << "there is no memory object";
  EXPECT_EQ(detached.ReAllocate(10, 0), CSBlock_ErrNoBlock);
  EXPECT_EQ(detached.Lock(), nullptr);
  EXPECT_EQ(detached.Unlock(), 0);
  EXPECT_EQ(detached.Free(), 0) << "nothing to release";

  CSSharedMemBlock block("Ops", 8, WritePattern, 0, nullptr);
  ASSERT_EQ(block.Valid(), 1);
  EXPECT_EQ(block.Allocate(10, 0, nullptr, 0), CSBlock_ErrNoBlock);
  EXPECT_EQ(block.ReAllocate(10, 0), CSBlock_ErrLocked);
  EXPECT_EQ(block.Allocate(10, CSMemNewBlk_Default, nullptr, 0), 0);
  EXPECT_EQ(block.ReAllocate(10, CSMemNewBlk_Default), 0);
  EXPECT_EQ(block.Lock(0), nullptr);
  EXPECT_EQ(block.GetSize(), 8ul) << "the overloads that do nothing";
  EXPECT_EQ(block.GetCollectionPtr(), nullptr);

  EXPECT_EQ(block.Unlock(), 0) << "no Lock before it";
  unsigned char* data = block.Lock();
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(CSSharedMemBlock::GetMemBlockObjPtr(data), nullptr);
  EXPECT_EQ(CSMemBlock::GetMemBlockObjPtr(data), nullptr) << "the data is no memory object's";
  EXPECT_EQ(block.Lock(), data);
  EXPECT_EQ(WaitInOtherThread("SHRMUT_Ops", 0), static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_EQ(block.Unlock(), 0) << "one Lock remains";
  EXPECT_EQ(block.Unlock(), 1);

  block.Set(0xFF);
  EXPECT_EQ(WaitInOtherThread("SHRMUT_Ops", kGenerousWait), static_cast<DWORD>(WAIT_OBJECT_0))
      << "Set gives the mutex back";
  unsigned char marker = 0x11;
  unsigned char* base = &marker;
  unsigned char* chunk = &marker;
  unsigned char* second = &marker;
  block.LockInChunks(&base, 4, &chunk, 4, &second, 0);
  EXPECT_EQ(base, &marker);
  EXPECT_EQ(chunk, &marker);
  EXPECT_EQ(second, &marker);
  data = block.Lock();
  ASSERT_NE(data, nullptr);
  for (int at = 0; at < 8; ++at) EXPECT_EQ(data[at], at + 1) << "Set left byte " << at << " alone";
  EXPECT_EQ(block.Unlock(), 1);
  EXPECT_EQ(WaitInOtherThread("SHRMUT_Ops", kGenerousWait), static_cast<DWORD>(WAIT_OBJECT_0));
}

TEST(SharedMemoryBlock, FreeReleasesMutexViewAndMapping) {
  kst::test::FreshMachine machine;
  CSSharedMemBlock block("Freed", 8, WritePattern, 0, nullptr);
  ASSERT_EQ(block.Valid(), 1);
  EXPECT_EQ(block.Free(), 0);
  EXPECT_EQ(block.Valid(), 0);
  EXPECT_EQ(block.GetSize(), 0ul);
  EXPECT_STREQ(block.GetMappingName(), "");
  EXPECT_EQ(block.Lock(), nullptr);
  EXPECT_FALSE(MappingExists("SHRMEM_Freed"));
  EXPECT_FALSE(MutexExists("SHRMUT_Freed"));
  EXPECT_EQ(block.Free(), 0);

  // A block of 0 bytes holds its objects too, and its destructor gives them back.
  {
    CSSharedMemBlock empty("Empty", 0, WritePattern, 0, nullptr);
    EXPECT_EQ(empty.Valid(), 1);
    EXPECT_TRUE(MappingExists("SHRMEM_Empty"));
  }
  EXPECT_FALSE(MappingExists("SHRMEM_Empty"));
  EXPECT_FALSE(MutexExists("SHRMUT_Empty"));
}

TEST(SharedMemoryBlock, AllocateByNameReleasesTheBlockItHeld) {
  kst::test::FreshMachine machine;
  CSSharedMemBlock block("One", 8, WritePattern, 0, nullptr);
  ASSERT_EQ(block.Valid(), 1);
  unsigned long created = 99;
  EXPECT_EQ(block.Allocate("Two", 4, WritePattern, 0, &created), 0);
  EXPECT_EQ(created, 1ul);
  EXPECT_FALSE(MappingExists("SHRMEM_One")) << "the first block's mapping was left open";
  EXPECT_FALSE(MutexExists("SHRMUT_One")) << "the first block's mutex was left open";
  EXPECT_STREQ(block.GetMappingName(), "SHRMEM_Two");
  EXPECT_EQ(block.GetSize(), 4ul);
  EXPECT_EQ(block.Allocate("Three", 5000, nullptr, 0, &created), CSShared_ErrNoInitialiser);
  EXPECT_FALSE(MappingExists("SHRMEM_Two"));
  EXPECT_EQ(block.GetSize(), 5000ul);
}

// Each copy has its own handles and view, so freeing one leaves the others whole, and nothing is
// released twice or left open.
TEST(SharedMemoryBlock, CopiesHoldHandlesAndViewsOfTheirOwn) {
  kst::test::FreshMachine machine;
  {
    CSSharedMemBlock original("Copied", 8, WritePattern, 0, nullptr);
    ASSERT_EQ(original.Valid(), 1);
    {
      CSSharedMemBlock copy(original);
      EXPECT_EQ(copy.GetStatus(), 0);
      EXPECT_EQ(copy.Valid(), 1);
      EXPECT_EQ(copy.GetSize(), 8ul);
      EXPECT_STREQ(copy.GetMappingName(), "SHRMEM_Copied");
      unsigned char* data = copy.Lock();
      ASSERT_NE(data, nullptr);
      EXPECT_EQ(data[3], 4);
      data[3] = 0x44;
      EXPECT_EQ(copy.Unlock(), 1);
      EXPECT_EQ(copy.Free(), 0) << "the copy's own view and mapping";
    }
    unsigned char* data = original.Lock();
    ASSERT_NE(data, nullptr) << "the copy closed the original's mutex";
    EXPECT_EQ(data[3], 0x44) << "the copy wrote the same bytes";
    EXPECT_EQ(original.Unlock(), 1);

    CSSharedMemBlock assigned("Elsewhere", 8, WritePattern, 0, nullptr);
    assigned = original;
    EXPECT_FALSE(MappingExists("SHRMEM_Elsewhere")) << "the assigned block's own mapping is released";
    EXPECT_STREQ(assigned.GetMappingName(), "SHRMEM_Copied");
    data = assigned.Lock();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data[3], 0x44);
    EXPECT_EQ(assigned.Unlock(), 1);
    assigned = assigned;
    EXPECT_EQ(assigned.Valid(), 1) << "self-assignment keeps the block";

    CSSharedMemBlock detached;
    CSSharedMemBlock copy_of_detached(detached);
    EXPECT_EQ(copy_of_detached.Valid(), 0);
    EXPECT_EQ(copy_of_detached.Free(), 0);
    assigned = detached;
    EXPECT_EQ(assigned.Valid(), 0);
    EXPECT_EQ(original.Free(), 0);
  }
  EXPECT_FALSE(MappingExists("SHRMEM_Copied")) << "a handle was left open";
  EXPECT_FALSE(MutexExists("SHRMUT_Copied"));
}

// --- CSSharedMemBlock: several processes -----------------------------------------------------------

// Three children and this process attach one block at once: one of them creates it and runs the
// initialiser, none sees it before that has finished, and increments under the lock lose nothing.
TEST(SharedMemoryProcesses, InitialiserRunsOnceAndConcurrentUpdatesLoseNothing) {
  kst::test::FreshMachine machine;
  const std::string name = "Counter";
  constexpr int kChildren = 3;
  constexpr int kEach = 100;
  HANDLE start = CreateMutexA(nullptr, TRUE, sharedtest::StartGate(name).c_str());
  HANDLE hold = CreateMutexA(nullptr, TRUE, sharedtest::HoldGate(name).c_str());
  ASSERT_NE(start, nullptr);
  ASSERT_NE(hold, nullptr);
  std::vector<HANDLE> children;
  for (int child = 0; child < kChildren; ++child)
    children.push_back(StartChild({"count", name, std::to_string(kEach)}));
  Sleep(1000);  // lets the children reach the start gate; the test holds either way
  ASSERT_TRUE(ReleaseMutex(start));

  unsigned long created = 99;
  CSSharedMemBlock block(name.c_str(), sizeof(sharedtest::SharedCounter), sharedtest::InitialiseCounter, 0,
                         &created);
  ASSERT_EQ(block.GetStatus(), 0);
  for (int n = 0; n < kEach; ++n) {
    auto* shared = reinterpret_cast<sharedtest::SharedCounter*>(block.Lock());
    ASSERT_NE(shared, nullptr);
    ASSERT_EQ(shared->magic, sharedtest::kInitialised) << "seen before its initialiser had run";
    ++shared->counter;
    block.Unlock();
  }
  ASSERT_TRUE(ReleaseMutex(hold));  // the children may detach now: this process holds the block

  unsigned long creators = created;
  for (HANDLE child : children) {
    const DWORD code = Finish(child);
    EXPECT_TRUE(code == sharedtest::kCreated || code == sharedtest::kOpened) << "child exit " << code;
    if (code == sharedtest::kCreated) ++creators;
  }
  EXPECT_EQ(creators, 1ul) << "exactly one process created the block";
  auto* shared = reinterpret_cast<sharedtest::SharedCounter*>(block.Lock());
  ASSERT_NE(shared, nullptr);
  EXPECT_EQ(shared->initialised, 1ul) << "the initialiser ran once";
  EXPECT_EQ(shared->counter, static_cast<unsigned long>((kChildren + 1) * kEach)) << "updates were lost";
  block.Unlock();
  CloseHandle(start);
  CloseHandle(hold);
}

// A child that holds the block's lock is killed: the next attach takes the lock over and gets a
// working block with the bytes the child wrote.
TEST(SharedMemoryProcesses, AttachAfterALockHolderWasKilled) {
  kst::test::FreshMachine machine;
  const std::string name = "Killed";
  CSSharedMemBlock first(name.c_str(), sizeof(sharedtest::SharedCounter), sharedtest::InitialiseCounter, 0,
                         nullptr);
  ASSERT_EQ(first.GetStatus(), 0);
  HANDLE child = StartChild({"lock", name});
  ASSERT_NE(child, nullptr);
  // The child counts once under the lock and keeps it; its count shows in the raw mapping.
  const DWORD deadline = GetTickCount() + 60000;
  sharedtest::SharedCounter seen = {};
  while (seen.counter == 0 && GetTickCount() < deadline) {
    Sleep(20);
    const std::vector<unsigned char> raw = MappingBytes("SHRMEM_" + name, 1 + sizeof seen);
    if (raw.size() == 1 + sizeof seen) std::memcpy(&seen, raw.data() + 1, sizeof seen);
  }
  ASSERT_EQ(seen.counter, 1ul) << "the child never took the lock";
  ASSERT_TRUE(TerminateProcess(child, 9));  // a kill signal: the child gets no chance to release
  EXPECT_EQ(Finish(child), 9u);

  unsigned long created = 99;
  CSSharedMemBlock after(name.c_str(), sizeof(sharedtest::SharedCounter), sharedtest::InitialiseCounter, 0,
                         &created);
  EXPECT_EQ(after.GetStatus(), 0) << "the killed holder's lock was not taken over";
  EXPECT_EQ(created, 0ul);
  EXPECT_EQ(after.Valid(), 1);
  auto* shared = reinterpret_cast<sharedtest::SharedCounter*>(after.Lock());
  ASSERT_NE(shared, nullptr) << "the attach kept the lock";
  EXPECT_EQ(shared->magic, sharedtest::kInitialised);
  EXPECT_EQ(shared->counter, 1ul);
  EXPECT_EQ(after.Unlock(), 1);
  EXPECT_NE(first.Lock(), nullptr) << "the older block of this process lost its lock";
  EXPECT_EQ(first.Unlock(), 1);
}

}  // namespace
