// Memory objects: the state table, alignment across moving reallocations, the user-pointer round
// trip, the lock-count limit, size overflow and handles that are not (or no longer) objects.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <windows.h>

#include <set>

#include "kstc9502.h"

namespace {

// --- A memory kind of the test's own, for what the heap kind never does ------------------------
// Its memory is a vector; it can be told to fail allocation or locking, and it exposes the
// protected state setters so that contradictory flags can be made.
class ProbeMemObject : public CSMemObject {
public:
  ProbeMemObject() : CSMemObject(nullptr) {}
  ~ProbeMemObject() override = default;

  bool fail_allocate = false;
  bool fail_lock = false;
  long valid_answer = 0;
  int os_lock_calls = 0;
  int os_unlock_calls = 0;

  using CSMemObject::GetAlignNum;
  using CSMemObject::GetAlignVal;
  using CSMemObject::GetLockCount;
  using CSMemObject::IsAllocated;
  using CSMemObject::IsZero;
  using CSMemObject::MoveMembers;
  using CSMemObject::SetAllocated;
  using CSMemObject::SetLockCount;
  using CSMemObject::SetPointer;
  using CSMemObject::SetZero;

protected:
  long OSAllocate(unsigned long size) override {
    if (fail_allocate) return CSMem_ErrNoMemory;
    bytes_.assign(size, 0);
    return 0;
  }
  long OSReAllocate(unsigned long size) override {
    if (fail_allocate) return CSMem_ErrNoMemory;
    bytes_.resize(size);
    return 0;
  }
  unsigned char* OSLock() override {
    ++os_lock_calls;
    return fail_lock ? nullptr : bytes_.data();
  }
  void OSUnlock() override { ++os_unlock_calls; }
  long OSFree() override {
    bytes_.clear();
    return 0;
  }
  long OSValid() override { return valid_answer; }
  long OSGetSize(unsigned long* out) override {
    *out = static_cast<unsigned long>(bytes_.size());
    return 0;
  }

private:
  std::vector<unsigned char> bytes_;
};

// --- The state table ----------------------------------------------------------------------------

enum class State {
  Empty,            // made, nothing allocated
  Allocated,        // 16 bytes
  ZeroSized,        // allocated with size 0
  AllocatedLocked,  // 16 bytes, one lock
  ZeroSizedLocked,  // size 0, one lock
  Destroyed,        // a stale handle: the object was disposed
  Null,             // a NULL handle
  Garbage,          // bytes laid out like a live object (mark 0xABCD) that are no object
  BothStateBits,    // allocated and zero-sized at once (a derived kind's bad flags)
  LocksWhileEmpty,  // a lock count without a state bit
};

enum class Operation { Allocate, ReAllocate, Dispose, DisposeMemory, Lock, Unlock, IsLocked, GetSize, Valid };

const char* Name(State state) {
  switch (state) {
    case State::Empty:
      return "empty";
    case State::Allocated:
      return "allocated";
    case State::ZeroSized:
      return "zero-sized";
    case State::AllocatedLocked:
      return "allocated+locked";
    case State::ZeroSizedLocked:
      return "zero-sized+locked";
    case State::Destroyed:
      return "destroyed";
    case State::Null:
      return "NULL";
    case State::Garbage:
      return "garbage";
    case State::BothStateBits:
      return "both state bits";
    case State::LocksWhileEmpty:
      return "locks while empty";
  }
  return "?";
}

const char* Name(Operation operation) {
  switch (operation) {
    case Operation::Allocate:
      return "Allocate(16)";
    case Operation::ReAllocate:
      return "CSReAllocMemory(32)";
    case Operation::Dispose:
      return "Dispose";
    case Operation::DisposeMemory:
      return "CSDisposeMemory";
    case Operation::Lock:
      return "CSLockMemory";
    case Operation::Unlock:
      return "CSUnlockMemory";
    case Operation::IsLocked:
      return "CSIsLocked";
    case Operation::GetSize:
      return "CSSizeMemory";
    case Operation::Valid:
      return "CSValidMemory";
  }
  return "?";
}

// A stand-in for a pointer that leads to no object: 16 bytes in the layout of a live object
// (table pointer, flags 0, mark 0xABCD, user pointer, alignment), which a test of the mark alone
// would take for one.
alignas(8) unsigned char garbage_object[16] = {0x11, 0x22, 0x33, 0x44, 0x00, 0x00, 0xCD, 0xAB};

// A handle in the given state. The probe kind is used for the two bad-flag states only.
CSMemObject* MakeInState(State state) {
  CSMemObject* object = nullptr;
  unsigned char* data = nullptr;
  switch (state) {
    case State::Empty:
      return CSMemObjectFactory(nullptr);
    case State::Allocated:
      CSAllocMemory(16, CSAlign_None, &object, nullptr);
      return object;
    case State::ZeroSized:
      CSAllocMemory(0, CSAlign_None, &object, nullptr);
      return object;
    case State::AllocatedLocked:
      CSAllocMemory(16, CSAlign_None, &object, nullptr);
      CSLockMemory(object, &data);
      return object;
    case State::ZeroSizedLocked:
      CSAllocMemory(0, CSAlign_None, &object, nullptr);
      CSLockMemory(object, &data);
      return object;
    case State::Destroyed:
      CSAllocMemory(16, CSAlign_None, &object, nullptr);
      CSDisposeMemory(object);
      return object;
    case State::Null:
      return nullptr;
    case State::Garbage:
      return reinterpret_cast<CSMemObject*>(garbage_object);
    case State::BothStateBits: {
      auto* probe = new ProbeMemObject;
      probe->SetAllocated(1);
      probe->SetZero(1);
      return probe;
    }
    case State::LocksWhileEmpty: {
      auto* probe = new ProbeMemObject;
      probe->SetLockCount(2);
      return probe;
    }
  }
  return nullptr;
}

bool IsLiveHandle(State state) {
  return state != State::Destroyed && state != State::Null && state != State::Garbage;
}

// What a live heap object looks like from outside; Destroyed when it is no valid object any more.
State Observe(CSMemObject* object) {
  if (CSValidMemory(object) == CSMem_ErrInvalidObject) return State::Destroyed;
  unsigned long size = 0;
  long size_result = CSSizeMemory(object, &size);
  bool locked = CSIsLocked(object) == CSMem_ErrLocked;
  if (size_result == CSMem_ErrNotAllocated) return State::Empty;
  if (size == 0) return locked ? State::ZeroSizedLocked : State::ZeroSized;
  return locked ? State::AllocatedLocked : State::Allocated;
}

void Release(State state, CSMemObject* object) {
  if (state == State::BothStateBits || state == State::LocksWhileEmpty) {
    delete object;
    return;
  }
  if (!IsLiveHandle(state)) return;
  while (CSUnlockMemory(object) == 0) {
  }
  CSDisposeMemory(object);
}

long Perform(Operation operation, CSMemObject* object, unsigned char** data, unsigned long* size) {
  switch (operation) {
    case Operation::Allocate:
      return object->Allocate(16, CSAlign_None);
    case Operation::ReAllocate:
      return CSReAllocMemory(32, CSAlign_None, &object);
    case Operation::Dispose:
      return object->Dispose();
    case Operation::DisposeMemory:
      return CSDisposeMemory(object);
    case Operation::Lock:
      return CSLockMemory(object, data);
    case Operation::Unlock:
      return CSUnlockMemory(object);
    case Operation::IsLocked:
      return CSIsLocked(object);
    case Operation::GetSize:
      return CSSizeMemory(object, size);
    case Operation::Valid:
      return CSValidMemory(object);
  }
  return 1;
}

struct StateCase {
  int number;
  State state;
  Operation operation;
  long expected;
  State after;  // for live heap objects; Destroyed after CSDisposeMemory
};

// Expected codes: the validity test, Allocate, ReAllocate, Dispose, Lock, Unlock, IsLocked,
// GetSize and Valid rules of the memory objects; CSDisposeMemory destroys every valid object.
const StateCase kStateCases[] = {
    {1, State::Empty, Operation::Allocate, 0, State::Allocated},
    {2, State::Empty, Operation::ReAllocate, 0, State::Allocated},
    {3, State::Empty, Operation::Dispose, CSMem_ErrNotAllocated, State::Empty},
    {4, State::Empty, Operation::DisposeMemory, CSMem_ErrNotAllocated, State::Destroyed},
    {5, State::Empty, Operation::Lock, CSMem_ErrNotAllocated, State::Empty},
    {6, State::Empty, Operation::Unlock, CSMem_ErrNotLocked, State::Empty},
    {7, State::Empty, Operation::IsLocked, 0, State::Empty},
    {8, State::Empty, Operation::GetSize, CSMem_ErrNotAllocated, State::Empty},
    {9, State::Empty, Operation::Valid, 0, State::Empty},

    {10, State::Allocated, Operation::Allocate, CSMem_ErrAllocated, State::Allocated},
    {11, State::Allocated, Operation::ReAllocate, 0, State::Allocated},
    {12, State::Allocated, Operation::Dispose, 0, State::Empty},
    {13, State::Allocated, Operation::DisposeMemory, 0, State::Destroyed},
    {14, State::Allocated, Operation::Lock, 0, State::AllocatedLocked},
    {15, State::Allocated, Operation::Unlock, CSMem_ErrNotLocked, State::Allocated},
    {16, State::Allocated, Operation::IsLocked, 0, State::Allocated},
    {17, State::Allocated, Operation::GetSize, 0, State::Allocated},
    {18, State::Allocated, Operation::Valid, 0, State::Allocated},

    {19, State::ZeroSized, Operation::Allocate, CSMem_ErrAllocated, State::ZeroSized},
    {20, State::ZeroSized, Operation::ReAllocate, 0, State::Allocated},
    {21, State::ZeroSized, Operation::Dispose, 0, State::Empty},
    {22, State::ZeroSized, Operation::DisposeMemory, 0, State::Destroyed},
    {23, State::ZeroSized, Operation::Lock, 0, State::ZeroSizedLocked},
    {24, State::ZeroSized, Operation::Unlock, CSMem_ErrNotLocked, State::ZeroSized},
    {25, State::ZeroSized, Operation::IsLocked, 0, State::ZeroSized},
    {26, State::ZeroSized, Operation::GetSize, 0, State::ZeroSized},
    {27, State::ZeroSized, Operation::Valid, 0, State::ZeroSized},

    {28, State::AllocatedLocked, Operation::Allocate, CSMem_ErrAllocated, State::AllocatedLocked},
    {29, State::AllocatedLocked, Operation::ReAllocate, CSMem_ErrLocked, State::AllocatedLocked},
    {30, State::AllocatedLocked, Operation::Dispose, CSMem_ErrLocked, State::AllocatedLocked},
    {31, State::AllocatedLocked, Operation::DisposeMemory, CSMem_ErrLocked, State::Destroyed},
    {32, State::AllocatedLocked, Operation::Lock, 0, State::AllocatedLocked},
    {33, State::AllocatedLocked, Operation::Unlock, 0, State::Allocated},
    {34, State::AllocatedLocked, Operation::IsLocked, CSMem_ErrLocked, State::AllocatedLocked},
    {35, State::AllocatedLocked, Operation::GetSize, 0, State::AllocatedLocked},
    {36, State::AllocatedLocked, Operation::Valid, 0, State::AllocatedLocked},

    {37, State::ZeroSizedLocked, Operation::Allocate, CSMem_ErrAllocated, State::ZeroSizedLocked},
    {38, State::ZeroSizedLocked, Operation::ReAllocate, CSMem_ErrLocked, State::ZeroSizedLocked},
    {39, State::ZeroSizedLocked, Operation::Dispose, CSMem_ErrLocked, State::ZeroSizedLocked},
    {40, State::ZeroSizedLocked, Operation::DisposeMemory, CSMem_ErrLocked, State::Destroyed},
    {41, State::ZeroSizedLocked, Operation::Lock, 0, State::ZeroSizedLocked},
    {42, State::ZeroSizedLocked, Operation::Unlock, 0, State::ZeroSized},
    {43, State::ZeroSizedLocked, Operation::IsLocked, CSMem_ErrLocked, State::ZeroSizedLocked},
    {44, State::ZeroSizedLocked, Operation::GetSize, 0, State::ZeroSizedLocked},
    {45, State::ZeroSizedLocked, Operation::Valid, 0, State::ZeroSizedLocked},

    // Handles that are no object: only the handle functions apply (Allocate has no handle form).
    // A second dispose, a stale handle and a garbage pointer answer -2900 without being read.
    {46, State::Destroyed, Operation::ReAllocate, CSMem_ErrInvalidObject, State::Destroyed},
    {47, State::Destroyed, Operation::DisposeMemory, CSMem_ErrInvalidObject, State::Destroyed},
    {48, State::Destroyed, Operation::Lock, CSMem_ErrInvalidObject, State::Destroyed},
    {49, State::Destroyed, Operation::Unlock, CSMem_ErrInvalidObject, State::Destroyed},
    {50, State::Destroyed, Operation::IsLocked, CSMem_ErrInvalidObject, State::Destroyed},
    {51, State::Destroyed, Operation::GetSize, CSMem_ErrInvalidObject, State::Destroyed},
    {52, State::Destroyed, Operation::Valid, CSMem_ErrInvalidObject, State::Destroyed},
    {53, State::Null, Operation::ReAllocate, CSMem_ErrInvalidObject, State::Null},
    {54, State::Null, Operation::DisposeMemory, CSMem_ErrInvalidObject, State::Null},
    {55, State::Null, Operation::Lock, CSMem_ErrInvalidObject, State::Null},
    {56, State::Null, Operation::Unlock, CSMem_ErrInvalidObject, State::Null},
    {57, State::Null, Operation::IsLocked, CSMem_ErrInvalidObject, State::Null},
    {58, State::Null, Operation::GetSize, CSMem_ErrInvalidObject, State::Null},
    {59, State::Null, Operation::Valid, CSMem_ErrInvalidObject, State::Null},
    {60, State::Garbage, Operation::ReAllocate, CSMem_ErrInvalidObject, State::Garbage},
    {61, State::Garbage, Operation::DisposeMemory, CSMem_ErrInvalidObject, State::Garbage},
    {62, State::Garbage, Operation::Lock, CSMem_ErrInvalidObject, State::Garbage},
    {63, State::Garbage, Operation::Unlock, CSMem_ErrInvalidObject, State::Garbage},
    {64, State::Garbage, Operation::IsLocked, CSMem_ErrInvalidObject, State::Garbage},
    {65, State::Garbage, Operation::GetSize, CSMem_ErrInvalidObject, State::Garbage},
    {66, State::Garbage, Operation::Valid, CSMem_ErrInvalidObject, State::Garbage},

    // Live objects whose flags contradict each other fail the validity test in every operation;
    // CSDisposeMemory then leaves them alone.
    {67, State::BothStateBits, Operation::Allocate, CSMem_ErrInvalidObject, State::BothStateBits},
    {68, State::BothStateBits, Operation::ReAllocate, CSMem_ErrInvalidObject, State::BothStateBits},
    {69, State::BothStateBits, Operation::Dispose, CSMem_ErrInvalidObject, State::BothStateBits},
    {70, State::BothStateBits, Operation::DisposeMemory, CSMem_ErrInvalidObject, State::BothStateBits},
    {71, State::BothStateBits, Operation::Lock, CSMem_ErrInvalidObject, State::BothStateBits},
    {72, State::BothStateBits, Operation::Unlock, CSMem_ErrInvalidObject, State::BothStateBits},
    {73, State::BothStateBits, Operation::IsLocked, CSMem_ErrInvalidObject, State::BothStateBits},
    {74, State::BothStateBits, Operation::GetSize, CSMem_ErrInvalidObject, State::BothStateBits},
    {75, State::BothStateBits, Operation::Valid, CSMem_ErrInvalidObject, State::BothStateBits},
    {76, State::LocksWhileEmpty, Operation::Allocate, CSMem_ErrInvalidObject, State::LocksWhileEmpty},
    {77, State::LocksWhileEmpty, Operation::ReAllocate, CSMem_ErrInvalidObject, State::LocksWhileEmpty},
    {78, State::LocksWhileEmpty, Operation::Dispose, CSMem_ErrInvalidObject, State::LocksWhileEmpty},
    {79, State::LocksWhileEmpty, Operation::DisposeMemory, CSMem_ErrInvalidObject, State::LocksWhileEmpty},
    {80, State::LocksWhileEmpty, Operation::Lock, CSMem_ErrInvalidObject, State::LocksWhileEmpty},
    {81, State::LocksWhileEmpty, Operation::Unlock, CSMem_ErrInvalidObject, State::LocksWhileEmpty},
    {82, State::LocksWhileEmpty, Operation::IsLocked, CSMem_ErrInvalidObject, State::LocksWhileEmpty},
    {83, State::LocksWhileEmpty, Operation::GetSize, CSMem_ErrInvalidObject, State::LocksWhileEmpty},
    {84, State::LocksWhileEmpty, Operation::Valid, CSMem_ErrInvalidObject, State::LocksWhileEmpty},
};

TEST(MemoryObjectStates, EveryOperationInEveryState) {
  for (const StateCase& test : kStateCases) {
    std::string label = "case " + std::to_string(test.number) + ": " + Name(test.operation) + " on " +
                        Name(test.state) + " object";
    CSMemObject* object = MakeInState(test.state);
    unsigned char sentinel_byte = 0;
    unsigned char* data = &sentinel_byte;
    unsigned long size = 0xDEADBEEFul;
    unsigned char garbage_before[sizeof garbage_object];
    std::memcpy(garbage_before, garbage_object, sizeof garbage_object);

    long result = Perform(test.operation, object, &data, &size);
    EXPECT_EQ(result, test.expected) << label;

    if (result == CSMem_ErrInvalidObject) {
      // Nothing changed and the out-parameters stay untouched.
      EXPECT_EQ(data, &sentinel_byte) << label << ": lock address written";
      EXPECT_EQ(size, 0xDEADBEEFul) << label << ": size written";
    }
    if (test.operation == Operation::Lock && result != CSMem_ErrInvalidObject) {
      EXPECT_EQ(data == nullptr, result != 0) << label << ": lock address " << static_cast<void*>(data);
    }
    if (test.operation == Operation::GetSize && result == 0) {
      bool zero_sized = test.state == State::ZeroSized || test.state == State::ZeroSizedLocked;
      if (zero_sized)
        EXPECT_EQ(size, 0ul) << label;
      else
        EXPECT_GE(size, 16ul) << label;
    }
    if (test.state == State::Garbage) {
      EXPECT_EQ(std::memcmp(garbage_object, garbage_before, sizeof garbage_before), 0)
          << label << ": changed";
    }
    bool destroyed_now = test.operation == Operation::DisposeMemory && result != CSMem_ErrInvalidObject;
    if (IsLiveHandle(test.state) && test.state != State::BothStateBits &&
        test.state != State::LocksWhileEmpty) {
      EXPECT_EQ(Name(Observe(object)), std::string(Name(test.after))) << label << ": state afterwards";
    }
    if (!destroyed_now) Release(test.state, object);
  }
}

// The bad-flag objects must not be destroyed by CSDisposeMemory, nor touched by anything.
TEST(MemoryObjectStates, InvalidFlagsLeaveTheObjectUntouched) {
  auto* probe = new ProbeMemObject;
  probe->SetAllocated(1);
  probe->SetZero(1);
  EXPECT_EQ(CSDisposeMemory(probe), CSMem_ErrInvalidObject);
  EXPECT_EQ(probe->os_lock_calls, 0);
  probe->SetZero(0);  // now a sound allocated-looking object: the probe is still alive and usable
  EXPECT_EQ(probe->IsLocked(), 0);
  delete probe;
}

// --- Results of the OS operations ----------------------------------------------------------------

TEST(MemoryObjectKinds, FailedOsLockLeavesTheCountAlone) {
  ProbeMemObject probe;
  ASSERT_EQ(probe.Allocate(8, CSAlign_4), 0);
  probe.fail_lock = true;
  unsigned char* data = reinterpret_cast<unsigned char*>(&probe);
  EXPECT_EQ(probe.Lock(&data), CSMem_ErrLockFailed);
  EXPECT_EQ(data, nullptr);
  EXPECT_EQ(probe.GetLockCount(), 0);
  EXPECT_EQ(probe.IsLocked(), 0);
  EXPECT_EQ(probe.Dispose(), 0);
}

TEST(MemoryObjectKinds, FailedAllocationKeepsStateAndAlignment) {
  ProbeMemObject probe;
  ASSERT_EQ(probe.Allocate(0, CSAlign_8), 0);  // zero-sized with 8-byte alignment
  ASSERT_EQ(probe.ReAllocate(0, CSAlign_None), 0);
  probe.fail_allocate = true;
  EXPECT_EQ(probe.ReAllocate(100, CSAlign_64), CSMem_ErrNoMemory);
  EXPECT_EQ(probe.GetAlignVal(), CSAlign_8);
  unsigned long size = 1;
  EXPECT_EQ(probe.GetSize(&size), 0);
  EXPECT_EQ(size, 0ul);  // still zero-sized

  ProbeMemObject empty;
  empty.fail_allocate = true;
  EXPECT_EQ(empty.Allocate(10, CSAlign_2), CSMem_ErrNoMemory);
  EXPECT_EQ(empty.GetAlignVal(), CSAlign_None);
  EXPECT_EQ(empty.Dispose(), CSMem_ErrNotAllocated);
}

TEST(MemoryObjectKinds, ValidPassesTheKindsAnswerOnlyWhenAllocated) {
  ProbeMemObject probe;
  probe.valid_answer = CSMem_ErrBadBlock;
  EXPECT_EQ(probe.Valid(), 0);  // empty: the memory is not asked
  ASSERT_EQ(probe.Allocate(4, CSAlign_None), 0);
  EXPECT_EQ(probe.Valid(), CSMem_ErrBadBlock);
}

TEST(MemoryObjectKinds, UnlockOfZeroSizedObjectStillCallsTheKind) {
  ProbeMemObject probe;
  ASSERT_EQ(probe.Allocate(0, CSAlign_None), 0);
  unsigned char* data = nullptr;
  ASSERT_EQ(probe.Lock(&data), 0);
  EXPECT_NE(data, nullptr);
  EXPECT_EQ(probe.os_lock_calls, 0);  // no memory to lock
  EXPECT_EQ(probe.Unlock(), 0);
  EXPECT_EQ(probe.os_unlock_calls, 1);
}

// The protected state members that derived kinds build on: SetLockCount replaces only bits 0-13,
// and MoveMembers takes over the four members, leaving the source a valid, empty object.
TEST(MemoryObjectKinds, ProtectedStateMembers) {
  ProbeMemObject source;
  int user = 0;
  source.SetPointer(&user);
  ASSERT_EQ(source.Allocate(8, CSAlign_8), 0);
  source.SetLockCount(0xFFFF);
  EXPECT_EQ(source.GetLockCount(), 0x3FFF);
  EXPECT_EQ(source.IsAllocated(), 1);
  EXPECT_EQ(source.IsZero(), 0);  // bit 15 of the argument did not reach the state bits
  source.SetLockCount(2);
  EXPECT_EQ(source.GetLockCount(), 2);
  EXPECT_EQ(source.IsAllocated(), 1);
  EXPECT_EQ(source.GetAlignNum(), 8);

  ProbeMemObject target;
  target.MoveMembers(&source);
  EXPECT_EQ(target.GetLockCount(), 2);
  EXPECT_EQ(target.IsAllocated(), 1);
  EXPECT_EQ(target.GetAlignVal(), CSAlign_8);
  EXPECT_EQ(target.GetUserPointer(), &user);
  EXPECT_EQ(target.IsLocked(), CSMem_ErrLocked);
  EXPECT_EQ(source.GetLockCount(), 0);
  EXPECT_EQ(source.IsAllocated(), 0);
  EXPECT_EQ(source.GetAlignVal(), CSAlign_None);
  EXPECT_EQ(source.GetUserPointer(), nullptr);
  EXPECT_EQ(source.Valid(), 0);  // the mark stays: still a valid object, now empty
  EXPECT_EQ(source.Dispose(), CSMem_ErrNotAllocated);
}

// --- The lock count's limit ------------------------------------------------------------------

// The count is 14 bits wide: at 16383 a further lock is refused with -2909 instead of carrying
// into the state bits (which would make the object look zero-sized, or invalid).
TEST(MemoryObjectLocks, LockCountAtItsMaximumRefusesAFurtherLock) {
  const unsigned long sizes[] = {0, 24};
  for (unsigned long size : sizes) {
    CSMemObject* object = nullptr;
    ASSERT_EQ(CSAllocMemory(size, CSAlign_None, &object, nullptr), 0);
    unsigned char* data = nullptr;
    for (int lock = 0; lock < CSMem_MaxLockCount; ++lock) ASSERT_EQ(CSLockMemory(object, &data), 0) << lock;
    unsigned char* refused = reinterpret_cast<unsigned char*>(&data);
    EXPECT_EQ(CSLockMemory(object, &refused), CSMem_ErrLockFailed) << "size " << size;
    EXPECT_EQ(refused, nullptr);
    EXPECT_EQ(CSValidMemory(object), 0) << "size " << size;
    unsigned long reported = 99;
    EXPECT_EQ(CSSizeMemory(object, &reported), 0);
    if (size == 0)
      EXPECT_EQ(reported, 0ul);
    else
      EXPECT_GE(reported, size);
    for (int lock = 0; lock < CSMem_MaxLockCount; ++lock) ASSERT_EQ(CSUnlockMemory(object), 0) << lock;
    EXPECT_EQ(CSUnlockMemory(object), CSMem_ErrNotLocked);
    EXPECT_EQ(CSDisposeMemory(object), 0);
  }
}

// --- Sizes and alignments ------------------------------------------------------------------------

struct OverflowCase {
  int number;
  CSMemOSAlign align;
  unsigned long size;  // the smallest size whose size plus slack does not fit in 32 bits
};

// Slack: 4 bytes without alignment (and for 1 byte), else the alignment's byte count plus 3.
const OverflowCase kOverflowCases[] = {
    {1, CSAlign_None, 0xFFFFFFFCul}, {2, CSAlign_1, 0xFFFFFFFCul}, {3, CSAlign_2, 0xFFFFFFFBul},
    {4, CSAlign_4, 0xFFFFFFF9ul},    {5, CSAlign_8, 0xFFFFFFF5ul}, {6, CSAlign_64, 0xFFFFFFBDul},
    {7, CSAlign_64, 0xFFFFFFFFul},
};

TEST(MemoryObjectSizes, SizePlusSlackThatOverflowsAnswersNoMemory) {
  for (const OverflowCase& test : kOverflowCases) {
    CSMemObject* object = nullptr;
    EXPECT_EQ(CSAllocMemory(test.size, test.align, &object, nullptr), CSMem_ErrNoMemory)
        << "case " << test.number;
    ASSERT_NE(object, nullptr) << "case " << test.number;
    EXPECT_EQ(CSDisposeMemory(object), CSMem_ErrNotAllocated) << "case " << test.number << ": not left empty";

    // The same size as a resize keeps the old block and its data.
    ASSERT_EQ(CSAllocMemory(8, test.align, &object, nullptr), 0) << "case " << test.number;
    unsigned char* data = nullptr;
    ASSERT_EQ(CSLockMemory(object, &data), 0);
    std::memcpy(data, "kept!!!", 8);
    CSUnlockMemory(object);
    EXPECT_EQ(CSReAllocMemory(test.size, CSAlign_None, &object), CSMem_ErrNoMemory) << "case " << test.number;
    ASSERT_EQ(CSLockMemory(object, &data), 0);
    EXPECT_STREQ(reinterpret_cast<char*>(data), "kept!!!") << "case " << test.number;
    CSUnlockMemory(object);
    EXPECT_EQ(CSValidMemory(object), 0);
    EXPECT_EQ(CSDisposeMemory(object), 0);
  }
}

// The registry follows the data address through a resize: a moved block's old address leads to
// no object, and a refused resize keeps the old address leading back.
TEST(MemoryObjectSizes, DataAddressFollowsTheResize) {
  int user = 0;
  CSMemObject* object = nullptr;
  ASSERT_EQ(CSAllocMemory(16, CSAlign_None, &object, &user), 0);
  unsigned char* old_data = nullptr;
  ASSERT_EQ(CSLockMemory(object, &old_data), 0);
  CSUnlockMemory(object);

  EXPECT_EQ(CSReAllocMemory(0xFFFFFFFCul, CSAlign_None, &object), CSMem_ErrNoMemory);
  void* found = nullptr;
  EXPECT_EQ(CSGetUserPointer(old_data, &found), 0) << "a refused resize keeps the address";
  EXPECT_EQ(found, &user);

  ASSERT_EQ(CSReAllocMemory(1 << 20, CSAlign_None, &object), 0);
  unsigned char* new_data = nullptr;
  ASSERT_EQ(CSLockMemory(object, &new_data), 0);
  found = nullptr;
  EXPECT_EQ(CSGetUserPointer(new_data, &found), 0);
  EXPECT_EQ(found, &user);
  if (new_data != old_data) {
    EXPECT_EQ(CSGetUserPointer(old_data, &found), CSMem_ErrInvalidObject);
  }
  CSUnlockMemory(object);
  EXPECT_EQ(CSDisposeMemory(object), 0);
}

// The usual double dispose: dispose, make an object of the same size, dispose the old handle
// again. The old handle is refused and the new object lives on, round after round.
TEST(MemoryObjectHandles, SecondDisposeOfAnOldHandleSparesTheNewObject) {
  for (int round = 0; round < 20; ++round) {
    CSMemObject* old_handle = nullptr;
    ASSERT_EQ(CSAllocMemory(64, CSAlign_None, &old_handle, nullptr), 0);
    ASSERT_EQ(CSDisposeMemory(old_handle), 0);
    CSMemObject* fresh = nullptr;
    ASSERT_EQ(CSAllocMemory(64, CSAlign_None, &fresh, nullptr), 0);
    EXPECT_NE(fresh, old_handle) << "round " << round << ": the address was handed out again at once";
    EXPECT_EQ(CSDisposeMemory(old_handle), CSMem_ErrInvalidObject) << "round " << round;
    EXPECT_EQ(CSValidMemory(fresh), 0) << "round " << round;
    unsigned long size = 0;
    EXPECT_EQ(CSSizeMemory(fresh, &size), 0) << "round " << round;
    EXPECT_GE(size, 64u) << "round " << round;
    EXPECT_EQ(CSDisposeMemory(fresh), 0) << "round " << round;
  }
}

TEST(MemoryObjectSizes, AlignmentOutsideTheEnumerationIsRefused) {
  const int values[] = {6, 7, -1, 255};
  for (int value : values) {
    CSMemObject* object = nullptr;
    EXPECT_EQ(CSAllocMemory(100, static_cast<CSMemOSAlign>(value), &object, nullptr), CSMem_ErrBadAlign)
        << value;
    ASSERT_NE(object, nullptr) << value;
    EXPECT_EQ(CSDisposeMemory(object), CSMem_ErrNotAllocated) << value;  // empty, and destroyed
  }
}

TEST(MemoryObjectSizes, ReAllocateKeepsOrRefusesAlignment) {
  CSMemObject* object = nullptr;
  ASSERT_EQ(CSAllocMemory(40, CSAlign_8, &object, nullptr), 0);
  EXPECT_EQ(CSReAllocMemory(80, CSAlign_64, &object), CSMem_ErrAlignChanged);
  EXPECT_EQ(CSReAllocMemory(80, static_cast<CSMemOSAlign>(9), &object), CSMem_ErrBadAlign);
  EXPECT_EQ(CSReAllocMemory(80, CSAlign_None, &object), 0);  // 0 keeps 8 bytes
  unsigned char* data = nullptr;
  ASSERT_EQ(CSLockMemory(object, &data), 0);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(data) % 8, 0u);
  CSUnlockMemory(object);
  EXPECT_EQ(CSReAllocMemory(80, CSAlign_8, &object), 0);  // the same alignment named again
  EXPECT_EQ(CSDisposeMemory(object), 0);
}

TEST(MemoryObjectSizes, ZeroSizedAndAllocatedTurnIntoEachOther) {
  CSMemObject* object = nullptr;
  ASSERT_EQ(CSAllocMemory(0, CSAlign_None, &object, nullptr), 0);
  unsigned char* data = nullptr;
  ASSERT_EQ(CSLockMemory(object, &data), 0);
  EXPECT_NE(data, nullptr);
  EXPECT_EQ(CSUnlockMemory(object), 0);

  ASSERT_EQ(CSReAllocMemory(100, CSAlign_4, &object), 0);  // a zero-sized object may take a new alignment
  unsigned long size = 0;
  EXPECT_EQ(CSSizeMemory(object, &size), 0);
  EXPECT_GE(size, 100ul);
  EXPECT_EQ(CSValidMemory(object), 0);

  ASSERT_EQ(CSReAllocMemory(0, CSAlign_None, &object), 0);
  EXPECT_EQ(CSSizeMemory(object, &size), 0);
  EXPECT_EQ(size, 0ul);
  EXPECT_EQ(CSValidHeap(), 0);
  EXPECT_EQ(CSDisposeMemory(object), 0);
}

// Distance of a heap object's data address from the start of its heap block, found by asking the
// heap which address before the data is a live block (it answers without reading memory).
unsigned long DistanceFromBlockStart(const unsigned char* data) {
  for (unsigned long distance = 4; distance <= 4 + 64; ++distance) {
    if (HeapValidate(GetProcessHeap(), 0, data - distance)) return distance;
  }
  return 0;
}

// The data keeps its content and its alignment through resizes that move the heap block, also
// when the new block's start has another remainder modulo the alignment.
TEST(MemoryObjectSizes, AlignmentAndContentSurviveMovingReallocations) {
  const CSMemOSAlign alignments[] = {CSAlign_None, CSAlign_2, CSAlign_4, CSAlign_8, CSAlign_64};
  const unsigned long alignment_bytes[] = {1, 2, 4, 8, 64};
  for (int index = 0; index < 5; ++index) {
    CSMemObject* object = nullptr;
    int marker = 0;
    ASSERT_EQ(CSAllocMemory(5, alignments[index], &object, &marker), 0);
    unsigned long size = 5;
    unsigned char* first_data = nullptr;
    ASSERT_EQ(CSLockMemory(object, &first_data), 0);
    for (unsigned long at = 0; at < size; ++at) first_data[at] = static_cast<unsigned char>(at * 7 + 1);
    CSUnlockMemory(object);
    unsigned char* previous_data = nullptr;
    int moves = 0;
    std::set<unsigned long> distances;
    std::vector<CSMemObject*> neighbours;  // keep the heap busy so that blocks must move
    for (int step = 0; step < 40; ++step) {
      unsigned char* data = nullptr;
      ASSERT_EQ(CSLockMemory(object, &data), 0);
      ASSERT_EQ(reinterpret_cast<std::uintptr_t>(data) % alignment_bytes[index], 0u)
          << "alignment " << alignment_bytes[index] << " step " << step;
      for (unsigned long at = 0; at < size; ++at) {
        ASSERT_EQ(data[at], static_cast<unsigned char>(at * 7 + 1))
            << "alignment " << alignment_bytes[index] << " step " << step << " byte " << at;
      }
      void* user = nullptr;
      ASSERT_EQ(CSGetUserPointer(data, &user), 0);
      EXPECT_EQ(user, &marker);
      if (previous_data != nullptr && data != previous_data) ++moves;
      previous_data = data;
      distances.insert(DistanceFromBlockStart(data));
      unsigned long new_size = step % 5 == 4 ? size / 2 + 1 : size * 2 + 3;  // mostly growing
      if (new_size > 60000) new_size = 7;
      CSUnlockMemory(object);
      CSMemObject* neighbour = nullptr;
      CSAllocMemory(static_cast<unsigned long>(17 + step), CSAlign_None, &neighbour, nullptr);
      neighbours.push_back(neighbour);
      ASSERT_EQ(CSReAllocMemory(new_size, CSAlign_None, &object), 0);
      ASSERT_EQ(CSValidMemory(object), 0);
      ASSERT_EQ(CSLockMemory(object, &data), 0);
      for (unsigned long at = size; at < new_size; ++at) data[at] = static_cast<unsigned char>(at * 7 + 1);
      CSUnlockMemory(object);
      size = new_size;
    }
    EXPECT_GT(moves, 0) << "alignment " << alignment_bytes[index] << ": the block never moved";
    EXPECT_EQ(distances.count(0), 0u) << "alignment " << alignment_bytes[index] << ": data outside its block";
    // The heap's blocks start on 8-byte boundaries, so only 64-byte data can sit at different
    // distances in different blocks: the move of the data inside the new block has to have happened.
    if (alignment_bytes[index] == 64) {
      EXPECT_GT(distances.size(), 1u) << "the distance never changed";
    }
    EXPECT_EQ(CSValidHeap(), 0) << "alignment " << alignment_bytes[index];
    for (CSMemObject* neighbour : neighbours) CSDisposeMemory(neighbour);
    EXPECT_EQ(CSDisposeMemory(object), 0);
  }
}

// Bytes written past the block's usable size damage the heap's guard: the object and the heap
// check report it, and the report clears when the byte is put back.
TEST(MemoryObjectSizes, DamagedBlockIsReported) {
  CSMemObject* object = nullptr;
  ASSERT_EQ(CSAllocMemory(20, CSAlign_None, &object, nullptr), 0);
  unsigned long usable = 0;
  ASSERT_EQ(CSSizeMemory(object, &usable), 0);
  unsigned char* data = nullptr;
  ASSERT_EQ(CSLockMemory(object, &data), 0);
  unsigned char saved = data[usable];
  data[usable] = static_cast<unsigned char>(saved ^ 0xFF);
  EXPECT_EQ(CSValidMemory(object), CSMem_ErrBadBlock);
  EXPECT_EQ(CSValidHeap(), CSMem_ErrHeap);
  data[usable] = saved;
  EXPECT_EQ(CSValidMemory(object), 0);
  EXPECT_EQ(CSValidHeap(), 0);
  CSUnlockMemory(object);
  EXPECT_EQ(CSDisposeMemory(object), 0);
}

// --- From a data address back to the object ----------------------------------------------------

struct LayoutCase {
  CSMemOSAlign align;
  unsigned long alignment;  // byte count; the data address is the block's start + 4 rounded up to it
  unsigned long slack;      // bytes requested beyond the size
};

// The heap block's layout: size plus slack (4 without alignment, else the byte count plus 3), the
// data at the block's start plus 4 rounded up, the owning object's address in the 4 bytes before.
const LayoutCase kLayoutCases[] = {
    {CSAlign_None, 1, 4}, {CSAlign_1, 1, 4},  {CSAlign_2, 2, 5},
    {CSAlign_4, 4, 7},    {CSAlign_8, 8, 11}, {CSAlign_64, 64, 67},
};

TEST(MemoryObjectUserPointer, RoundTripAndBlockLayoutForEveryAlignment) {
  int first = 0;
  void* const users[] = {nullptr, &first, reinterpret_cast<void*>(0x12345678)};
  int number = 0;
  for (void* user : users) {
    for (const LayoutCase& layout : kLayoutCases) {
      ++number;
      CSMemObject* object = nullptr;
      ASSERT_EQ(CSAllocMemory(33, layout.align, &object, user), 0) << "case " << number;
      EXPECT_EQ(object->GetUserPointer(), user) << "case " << number;
      unsigned char* data = nullptr;
      ASSERT_EQ(CSLockMemory(object, &data), 0);
      void* found = &first;
      EXPECT_EQ(CSGetUserPointer(data, &found), 0) << "case " << number;
      EXPECT_EQ(found, user) << "case " << number;

      unsigned long distance = DistanceFromBlockStart(data);
      ASSERT_NE(distance, 0ul) << "case " << number << ": no heap block before the data";
      std::uintptr_t start = reinterpret_cast<std::uintptr_t>(data) - distance;
      std::uintptr_t expected_data = (start + 4 + layout.alignment - 1) / layout.alignment * layout.alignment;
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(data), expected_data) << "case " << number;
      CSMemObject* back_pointer = nullptr;
      std::memcpy(&back_pointer, data - 4, sizeof back_pointer);
      EXPECT_EQ(back_pointer, object) << "case " << number;
      unsigned long usable = 0;
      ASSERT_EQ(CSSizeMemory(object, &usable), 0);
      SIZE_T heap_size = HeapSize(GetProcessHeap(), 0, reinterpret_cast<void*>(start));
      EXPECT_EQ(heap_size - usable, layout.slack) << "case " << number << ": usable " << usable;
      // The heap rounds a request up to a multiple of 8, so only size + slack was asked for.
      EXPECT_LT(heap_size - 33 - layout.slack, 8u)
          << "case " << number << ": requested more than size + slack";
      CSUnlockMemory(object);
      CSDisposeMemory(object);
    }
  }
}

// Addresses that are not the data address of a live heap object answer -2900; they are looked up,
// never read, and the out-parameter is left alone.
TEST(MemoryObjectUserPointer, AddressesOfNoObjectAreRefused) {
  CSMemObject* object = nullptr;
  ASSERT_EQ(CSAllocMemory(16, CSAlign_None, &object, nullptr), 0);
  unsigned char* data = nullptr;
  ASSERT_EQ(CSLockMemory(object, &data), 0);
  CSMemObject* zero_sized = nullptr;
  ASSERT_EQ(CSAllocMemory(0, CSAlign_None, &zero_sized, nullptr), 0);
  unsigned char* zero_address = nullptr;
  ASSERT_EQ(CSLockMemory(zero_sized, &zero_address), 0);
  CSMemObject* gone = nullptr;
  ASSERT_EQ(CSAllocMemory(16, CSAlign_None, &gone, nullptr), 0);
  unsigned char* gone_data = nullptr;
  ASSERT_EQ(CSLockMemory(gone, &gone_data), 0);
  CSDisposeMemory(gone);  // locked: destroyed all the same
  unsigned char stack_bytes[16] = {};

  struct Case {
    int number;
    unsigned char* address;
    const char* what;
  } const cases[] = {
      {1, nullptr, "NULL"},
      {2, data + 1, "inside the data"},
      {3, stack_bytes + 8, "memory of no object"},
      {4, zero_address, "a zero-sized object's lock address"},
      {5, gone_data, "the data address of a destroyed object"},
  };
  for (const Case& test : cases) {
    int sentinel = 0;
    void* found = &sentinel;
    EXPECT_EQ(CSGetUserPointer(test.address, &found), CSMem_ErrInvalidObject)
        << "case " << test.number << ": " << test.what;
    EXPECT_EQ(found, &sentinel) << "case " << test.number;
  }
  CSUnlockMemory(zero_sized);
  CSDisposeMemory(zero_sized);
  CSUnlockMemory(object);
  CSDisposeMemory(object);
}

// --- Copy -------------------------------------------------------------------------------------

TEST(MemoryObjectCopy, CopiesTheSmallerSizeAndBalancesItsLocks) {
  CSMemObject* source = nullptr;
  CSMemObject* target = nullptr;
  ASSERT_EQ(CSAllocMemory(10, CSAlign_None, &source, nullptr), 0);
  ASSERT_EQ(CSAllocMemory(300, CSAlign_None, &target, nullptr), 0);
  unsigned char* data = nullptr;
  CSLockMemory(source, &data);
  unsigned long source_size = 0;
  CSSizeMemory(source, &source_size);
  for (unsigned long at = 0; at < source_size; ++at) data[at] = static_cast<unsigned char>(0x40 + at);
  CSUnlockMemory(source);
  CSLockMemory(target, &data);
  CSSetMemory(data, 300, 0xEE);
  CSUnlockMemory(target);

  EXPECT_EQ(target->Copy(source), 0);
  CSLockMemory(target, &data);
  for (unsigned long at = 0; at < source_size; ++at) EXPECT_EQ(data[at], 0x40 + at) << at;
  EXPECT_EQ(data[source_size], 0xEE);
  CSUnlockMemory(target);
  EXPECT_EQ(CSIsLocked(source), 0);
  EXPECT_EQ(CSIsLocked(target), 0);

  CSMemObject* empty = CSMemObjectFactory(nullptr);
  EXPECT_EQ(target->Copy(empty), CSMem_ErrNotAllocated);
  EXPECT_EQ(target->Copy(nullptr), CSMem_ErrInvalidObject);
  EXPECT_EQ(target->Copy(target), 0);  // onto itself: nothing to do
  CSDisposeMemory(empty);
  CSDisposeMemory(source);
  CSDisposeMemory(target);
}

}  // namespace
