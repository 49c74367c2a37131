// A stopwatch on the library's process-wide tick source. Exported under the decorated names of
// its members; callers embed it by value, so its data members and their order are part of the
// interface (20 bytes).
#pragma once

#include "csexport.h"

// The tick source a watch asks for. Every value other than 0 and 2 (1 included) gives no timer.
enum CSWatchMode {
  CSWatch_PerfCounter = 0,  // the performance counter
  CSWatch_NoTimer = 1,
  CSWatch_NullTimer = 2,  // a timer that always reads 0 at 1 tick per second
};

// Status of WatchModeSet for any mode but 0.
constexpr long CSWatch_ErrBadMode = -5;

class CSTimer;

class KSTC9502_API CSWatch {
public:
  CSWatch(CSWatchMode mode = CSWatch_PerfCounter);
  ~CSWatch();
  CSWatch(const CSWatch& other) = default;  // shares the timer, as operator= does
  CSWatch& operator=(const CSWatch& other);

  void Reset();
  void Start();
  void Stop();
  unsigned long Elapsed();
  unsigned long ResolutionFreq();
  CSWatchMode WatchMode();
  long WatchModeSet(CSWatchMode mode);

private:
  static CSTimer* GetSysTimer(CSWatchMode mode);

  unsigned long start_count_;
  unsigned long stop_count_;
  unsigned long total_;  // accumulated ticks of the finished spans
  int state_;            // 0 reset, 1 running, 2 stopped, 3 no timer
  CSTimer* timer_;       // not owned: the library keeps every timer while it is loaded
};
