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
// first piece's exception (such as running out of memory) is passed on once all have ended.
template <class Work>
void RunSideBySide(size_t count, Work work) {
  std::vector<std::exception_ptr> failures(count);
  std::vector<std::thread> threads;
  const size_t workers = count < kMaxThreads ? count : kMaxThreads;
  threads.reserve(workers);
  for (size_t worker = 0; worker < workers; ++worker)
    threads.emplace_back([&work, &failures, worker, workers, count] {
      for (size_t i = worker; i < count; i += workers) {
        try {
          work(i);
        } catch (...) {
          failures[i] = std::current_exception();
        }
      }
    });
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
