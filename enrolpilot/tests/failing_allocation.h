// Allocations that fail on demand, for the launcher's out-of-memory tests: linking
// failing_allocation.cpp into a test program replaces its allocation functions (for every library
// it uses too), so that a case can fail its first, second, third... allocation in turn.
#pragma once

namespace launcher_test {

// The calling thread's next count allocations succeed, the one after them fails (std::bad_alloc, or
// null from the non-throwing forms), and the rest succeed again.
void FailAllocationAfter(long count);
// From here no allocation of the calling thread fails; answers whether one failed since
// FailAllocationAfter (also when called again).
bool StopFailingAllocations();

}  // namespace launcher_test
