// Allocations that fail on demand, for the out-of-memory tests of every component: linking the
// object library kst_failing_allocation into a test program replaces the program's allocation
// functions (and so those of every library it uses), so that a case can fail its first, second,
// third... allocation in turn.
#pragma once

#include <cstddef>

namespace kst::test {

// Whose allocations count down to the failure, and fail.
enum class AllocationsOf { CallingThread, WholeProcess };
// What the allocations after the failing one do.
enum class AfterTheFailure { Succeed, FailToo };

// The next count allocations of whose succeed, the one after them fails (std::bad_alloc, or null
// from the non-throwing forms); after it the rest succeed again, or fail too until
// StopFailingAllocations.
void FailAllocationAfter(long count, AllocationsOf whose = AllocationsOf::CallingThread,
                         AfterTheFailure after = AfterTheFailure::Succeed);
// From here no counted allocation fails; answers whether one failed since FailAllocationAfter
// (also when called again).
bool StopFailingAllocations();

// An allocation of exactly size bytes is never the counted one that fails: the failure passes to
// the next allocation. For bookkeeping a test does not mean to fail; 0 spares none.
void SpareAllocationsOfSize(std::size_t size);

// The calling thread's non-throwing array allocations (new (std::nothrow) T[n]) of exactly size
// bytes answer null, however many; 0 fails none. Apart from any count.
void FailNothrowArraysOfSize(std::size_t size);

}  // namespace kst::test
