// Work that kstprint spreads over threads: the dyes' files, the preview's dyes and cells, the
// test page's rows. Each piece must touch only what no other piece touches.
#pragma once

#include <exception>
#include <thread>
#include <vector>

namespace kstprint {

// Runs work(0) to work(count - 1), each in a thread of its own, and waits for all of them; the
// first piece's exception (such as running out of memory) is passed on once all have ended.
template <class Work>
void RunSideBySide(size_t count, Work work) {
  std::vector<std::exception_ptr> failures(count);
  std::vector<std::thread> threads;
  threads.reserve(count);
  for (size_t i = 0; i < count; ++i)
    threads.emplace_back([&work, &failures, i] {
      try {
        work(i);
      } catch (...) {
        failures[i] = std::current_exception();
      }
    });
  for (std::thread& thread : threads) thread.join();
  for (const std::exception_ptr& failure : failures)
    if (failure) std::rethrow_exception(failure);
}

// How many pieces to cut work over many rows into: one per processor, at least one.
inline size_t Pieces() {
  const unsigned processors = std::thread::hardware_concurrency();
  return processors == 0 ? 1 : processors > 8 ? 8 : processors;
}

}  // namespace kstprint
