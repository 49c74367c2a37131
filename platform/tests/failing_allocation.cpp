#include "failing_allocation.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

using kst::test::AfterTheFailure;
using kst::test::AllocationsOf;

// The calling thread's countdown: allocations still allowed before one fails; negative: none fails.
thread_local long t_allocations_left = -1;
thread_local bool t_failed = false;
thread_local bool t_later_ones_fail = false;
thread_local std::size_t t_failing_nothrow_array_size = 0;

// The whole process's countdown, for calls whose work other threads share.
std::atomic<long> g_allocations_left{-1};
std::atomic<bool> g_failed{false};
std::atomic<bool> g_later_ones_fail{false};

std::atomic<std::size_t> g_spared_size{0};

bool Spared(std::size_t size) {
  const std::size_t spared = g_spared_size.load(std::memory_order_relaxed);
  return spared != 0 && size == spared;
}

bool ThreadAllocationFails(std::size_t size) {
  if (t_allocations_left < 0) return false;
  if (t_allocations_left > 0) {
    --t_allocations_left;
    return false;
  }
  if (Spared(size)) return false;
  t_failed = true;
  if (!t_later_ones_fail) t_allocations_left = -1;
  return true;
}

bool ProcessAllocationFails(std::size_t size) {
  long left = g_allocations_left.load(std::memory_order_relaxed);
  // NOTE: a failed exchange reloads left, so racing threads still fail exactly one allocation.
  while (left >= 0) {
    if (left > 0) {
      if (g_allocations_left.compare_exchange_weak(left, left - 1, std::memory_order_relaxed)) return false;
      continue;
    }
    if (Spared(size)) return false;
    if (g_later_ones_fail.load(std::memory_order_relaxed) ||
        g_allocations_left.compare_exchange_weak(left, -1, std::memory_order_relaxed)) {
      g_failed.store(true, std::memory_order_relaxed);
      return true;
    }
  }
  return false;
}

bool AllocationFails(std::size_t size) {
  return ThreadAllocationFails(size) || ProcessAllocationFails(size);
}

void* Allocate(std::size_t size) {
  if (AllocationFails(size)) throw std::bad_alloc();
  if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
  throw std::bad_alloc();
}

void* AllocateOrNull(std::size_t size) noexcept {
  if (AllocationFails(size)) return nullptr;
  return std::malloc(size == 0 ? 1 : size);
}

}  // namespace

namespace kst::test {

void FailAllocationAfter(long count, AllocationsOf whose, AfterTheFailure after) {
  const bool later_ones_fail = after == AfterTheFailure::FailToo;
  if (whose == AllocationsOf::CallingThread) {
    t_failed = false;
    t_later_ones_fail = later_ones_fail;
    t_allocations_left = count;
  } else {
    g_failed = false;
    g_later_ones_fail = later_ones_fail;
    g_allocations_left = count;
  }
}

bool StopFailingAllocations() {
  t_allocations_left = -1;
  g_allocations_left = -1;
  return t_failed || g_failed;
}

void SpareAllocationsOfSize(std::size_t size) {
  g_spared_size = size;
}

void FailNothrowArraysOfSize(std::size_t size) {
  t_failing_nothrow_array_size = size;
}

}  // namespace kst::test

// This program's allocation functions, also used by the libraries it links. (Their delete frees
// what their new took from malloc, which the compiler cannot see.)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
  return Allocate(size);
}
void* operator new[](std::size_t size) {
  return Allocate(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return AllocateOrNull(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  if (t_failing_nothrow_array_size != 0 && size == t_failing_nothrow_array_size) return nullptr;
  return AllocateOrNull(size);
}
void operator delete(void* memory) noexcept {
  std::free(memory);
}
void operator delete[](void* memory) noexcept {
  std::free(memory);
}
void operator delete(void* memory, std::size_t) noexcept {
  std::free(memory);
}
void operator delete[](void* memory, std::size_t) noexcept {
  std::free(memory);
}
void operator delete(void* memory, const std::nothrow_t&) noexcept {
  std::free(memory);
}
void operator delete[](void* memory, const std::nothrow_t&) noexcept {
  std::free(memory);
}
