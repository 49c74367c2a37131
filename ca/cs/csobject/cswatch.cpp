// The stopwatch and its tick sources.
#include "cswatch.h"

#include <windows.h>

#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "cswatch_timer.h"

namespace {

enum WatchState : int { kReset = 0, kRunning = 1, kStopped = 2, kNoTimer = 3 };

// Every timer ever made, and the current one (the newest watch's). Timers are handed out as plain
// pointers and live until the library is unloaded, because a watch keeps using its timer after a
// newer watch has replaced it as the current one.
struct TimerStore {
  std::mutex lock;
  std::vector<std::unique_ptr<CSTimer>> timers;
  CSTimer* current = nullptr;
};

// NOTE: made once and never destroyed, so a watch destroyed late in the process's exit (a static
// object of another module, a handler run at exit) still finds its timer.
TimerStore& Timers() {
  static TimerStore* store = new TimerStore;
  return *store;
}

// Made when the library is loaded, so that making a watch never has to allocate the store.
[[maybe_unused]] const TimerStore& store_made_at_load = Timers();

}  // namespace

// --- Tick sources --------------------------------------------------------------------------------

void CSPerfCounterTimer::Close() {}

// Low 32 bits of the performance counter.
unsigned long CSPerfCounterTimer::Count() {
  LARGE_INTEGER count;
  count.QuadPart = 0;
  QueryPerformanceCounter(&count);
  return count.u.LowPart;
}

// Low 32 bits of the performance counter's frequency.
unsigned long CSPerfCounterTimer::Frequency() {
  LARGE_INTEGER frequency;
  frequency.QuadPart = 0;
  QueryPerformanceFrequency(&frequency);
  return frequency.u.LowPart;
}

void CSNullTimer::Close() {}
unsigned long CSNullTimer::Count() {
  return 0;
}
unsigned long CSNullTimer::Frequency() {
  return 1;
}

// --- CSWatch -------------------------------------------------------------------------------------

// Makes the timer for mode (in) the current one, closing the previous current timer (which stays
// alive for the watch that holds it). Returns the new timer; NULL for a mode without a timer or
// when the timer could not be made, and then there is no current timer.
CSTimer* CSWatch::GetSysTimer(CSWatchMode mode) {
  TimerStore& store = Timers();
  std::lock_guard<std::mutex> guard(store.lock);
  if (store.current != nullptr) {
    store.current->Close();
    store.current = nullptr;
  }
  std::unique_ptr<CSTimer> timer;
  if (mode == CSWatch_PerfCounter) {
    timer.reset(new (std::nothrow) CSPerfCounterTimer);
  } else if (mode == CSWatch_NullTimer) {
    timer.reset(new (std::nothrow) CSNullTimer);
  }
  if (timer == nullptr) return nullptr;
  // NOTE: catch (...) rather than std::bad_alloc, so that the library binds no type descriptor.
  try {
    store.timers.push_back(std::move(timer));
  } catch (...) {
    return nullptr;
  }
  store.current = store.timers.back().get();
  return store.current;
}

// A watch on a new timer for mode (in): reset when a timer was obtained, else without a timer.
CSWatch::CSWatch(CSWatchMode mode)
    : start_count_(0), stop_count_(0), total_(0), state_(kReset), timer_(nullptr) {
  timer_ = GetSysTimer(mode);
  state_ = timer_ != nullptr ? kReset : kNoTimer;
}

// Lets go of the timer.
CSWatch::~CSWatch() {
  if (timer_ != nullptr) timer_->Close();
  timer_ = nullptr;
}

// Copies every member, the timer included (both watches then share it).
CSWatch& CSWatch::operator=(const CSWatch& other) {
  start_count_ = other.start_count_;
  stop_count_ = other.stop_count_;
  total_ = other.total_;
  state_ = other.state_;
  timer_ = other.timer_;
  return *this;
}

// Back to reset with every count 0; a watch without a timer stays as it is.
void CSWatch::Reset() {
  if (timer_ == nullptr) return;
  state_ = kReset;
  start_count_ = 0;
  stop_count_ = 0;
  total_ = 0;
}

// Sets the watch running. From reset or stopped it takes a new start count, so a restart after
// Stop resumes from the current count and the next Stop adds only the new span.
// NOTE: a watch without a timer ignores Start (there is nothing to count with).
void CSWatch::Start() {
  if (timer_ == nullptr) return;
  if (state_ == kReset || state_ == kStopped) start_count_ = timer_->Count();
  state_ = kRunning;
}

// Only while running: takes the stop count and adds the span to the total (modulo 2^32).
void CSWatch::Stop() {
  if (state_ != kRunning || timer_ == nullptr) return;
  stop_count_ = timer_->Count();
  state_ = kStopped;
  total_ += stop_count_ - start_count_;
}

// Ticks counted: while running the total plus the running span, otherwise the total.
unsigned long CSWatch::Elapsed() {
  if (state_ != kRunning || timer_ == nullptr) return total_;
  return timer_->Count() + total_ - start_count_;
}

// Ticks per second of the timer; 0 for a watch without a timer.
unsigned long CSWatch::ResolutionFreq() {
  if (timer_ == nullptr) return 0;
  return timer_->Frequency();
}

// Always the performance counter's mode, whatever the watch was made with.
CSWatchMode CSWatch::WatchMode() {
  return CSWatch_PerfCounter;
}

// Changes nothing: 0 for mode 0, else CSWatch_ErrBadMode.
long CSWatch::WatchModeSet(CSWatchMode mode) {
  return mode == CSWatch_PerfCounter ? 0 : CSWatch_ErrBadMode;
}
