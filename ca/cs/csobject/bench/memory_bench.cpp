// Speed of the paths the halftoning library takes on every band and row: locking and unlocking a
// memory object, and the plain memory functions on row-sized buffers. Then lists and collections
// at 10, 1,000 and 100,000 entries: their cost per entry (items per second) stays the same as
// they grow.
#include <benchmark/benchmark.h>

#include <vector>

#include "kstc9502.h"

namespace {

void LockUnlock(benchmark::State& state) {
  CSMemObject* object = nullptr;
  if (CSAllocMemory(4096, CSAlign_None, &object, nullptr) != 0) {
    state.SkipWithError("no memory object");
    return;
  }
  unsigned char* data = nullptr;
  for (auto _ : state) {
    CSLockMemory(object, &data);
    benchmark::DoNotOptimize(data);
    CSUnlockMemory(object);
  }
  CSDisposeMemory(object);
}
BENCHMARK(LockUnlock);

void ZeroMemory(benchmark::State& state) {
  std::vector<unsigned char> row(static_cast<size_t>(state.range(0)), 0xFF);
  for (auto _ : state) {
    CSZeroMemory(row.data(), static_cast<unsigned long>(row.size()));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(ZeroMemory)->Arg(720)->Arg(5760)->Arg(65536);

void CopyMemory(benchmark::State& state) {
  std::vector<unsigned char> source(static_cast<size_t>(state.range(0)), 0x5A);
  std::vector<unsigned char> destination(source.size());
  for (auto _ : state) {
    CSCopyMemory(source.data(), destination.data(), static_cast<unsigned long>(source.size()));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(CopyMemory)->Arg(720)->Arg(5760)->Arg(65536);

void IsAllZeros(benchmark::State& state) {
  // A row that is blank but for its first byte: the scan runs from the end over all of it.
  std::vector<unsigned char> row(static_cast<size_t>(state.range(0)), 0);
  row[0] = 1;
  for (auto _ : state) {
    benchmark::DoNotOptimize(CSIsAllZeros(row.data(), static_cast<unsigned long>(row.size())));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(IsAllZeros)->Arg(720)->Arg(5760)->Arg(65536);

// A walk along a list of n entries with an iterator, reading each entry.
void ListWalk(benchmark::State& state) {
  const long count = static_cast<long>(state.range(0));
  CSList list;
  CSListIterator end(list);
  for (long index = 0; index < count; ++index) {
    if (list.Append(end.Tail(), &list) != 0) {
      state.SkipWithError("no list node");
      return;
    }
  }
  for (auto _ : state) {
    long seen = 0;
    for (CSListIterator it(list); it.IsValid(); it.GetNext()) {
      benchmark::DoNotOptimize(list.Peek(it));
      ++seen;
    }
    benchmark::DoNotOptimize(seen);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * count);
}
BENCHMARK(ListWalk)->Arg(10)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);

// Fills a collection with n blocks; false when one could not be made.
bool FillCollection(CSMemCollection& collection, std::vector<CSMemBlock*>& blocks) {
  for (CSMemBlock*& block : blocks) {
    if (collection.NewBlockA(16, 0, &block, nullptr, 0) != 0) return false;
  }
  return true;
}

// n blocks made in a collection, then deleted one by one in the order they were made (the order
// that walks farthest when the list is searched from its newest entry).
void CollectionNewAndDeleteInCreationOrder(benchmark::State& state) {
  std::vector<CSMemBlock*> blocks(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    CSMemCollection collection;
    if (!FillCollection(collection, blocks)) {
      state.SkipWithError("no block");
      return;
    }
    for (CSMemBlock* block : blocks) collection.DeleteBlock(block);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(CollectionNewAndDeleteInCreationOrder)
    ->Arg(10)
    ->Arg(1000)
    ->Arg(100000)
    ->Unit(benchmark::kMicrosecond);

// n blocks made in a collection, then freed in one call with the collection.
void CollectionNewAndDeleteAll(benchmark::State& state) {
  std::vector<CSMemBlock*> blocks(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    CSMemCollection collection;
    if (!FillCollection(collection, blocks)) {
      state.SkipWithError("no block");
      return;
    }
    collection.DeleteAllBlocks();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(CollectionNewAndDeleteAll)->Arg(10)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);

}  // namespace
