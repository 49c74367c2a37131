// Work that kstprint spreads over threads: the dyes' files, the preview's dyes and cells, the
// test page's rows. Each piece must touch only what no other piece touches.
#pragma once

#include <exception>
#include <thread>
#include <vector>

namespace kstprint {

// At most this many threads at once: enough for the dyes and rows here, and few enough that the
// sanitizer's shadow memory and every thread's stack fit a 32-bit process (with eight at once its
// stack bookkeeping fails under qemu-i386).
constexpr size_t kMaxThreads = 4;

// Runs work(0) to work(count - 1) in up to kMaxThreads threads and waits for all of them; the
// first piece's exception (such as running out of memory) is passed on once all have ended. The
// pieces of a thread the system would not start run in the calling thread.
template <class Work>
void RunSideBySide(size_t count, Work work) {
  std::vector<std::exception_ptr> failures(count);
  const size_t workers = count < kMaxThreads ? count : kMaxThreads;
  const auto run_worker = [&work, &failures, workers, count](size_t worker) {
    for (size_t i = worker; i < count; i += workers) {
      try {
        work(i);
      } catch (...) {
        failures[i] = std::current_exception();
      }
    }
  };
  std::vector<std::thread> threads;
  threads.reserve(workers);
  size_t started = 0;
  try {
    for (; started < workers; ++started) threads.emplace_back(run_worker, started);
  } catch (...) {
    // NOTE: no exception may leave here while a thread still runs: that would end the program.
  }
  for (size_t worker = started; worker < workers; ++worker) run_worker(worker);
  for (std::thread& thread : threads) thread.join();
  for (const std::exception_ptr& failure : failures)
    if (failure) std::rethrow_exception(failure);
}

// How many pieces to cut work over many rows into: one per thread.
inline size_t Pieces() {
  const unsigned processors = std::thread::hardware_concurrency();
  return processors == 0 ? 1 : processors > kMaxThreads ? kMaxThreads : processors;
}

}  // namespace kstprint
