// The tick sources behind CSWatch. Internal to the library.
#pragma once

// Abstract tick source. The order of the virtual operations is fixed: deleting destructor,
// Close, Count, Frequency.
class CSTimer {
public:
  virtual ~CSTimer() = default;
  // Called when the timer stops being the current one and when a watch lets go of it.
  virtual void Close() = 0;
  // The current tick count, low 32 bits.
  virtual unsigned long Count() = 0;
  // Ticks per second, low 32 bits.
  virtual unsigned long Frequency() = 0;
};

// Ticks of the performance counter (watch mode 0).
class CSPerfCounterTimer : public CSTimer {
public:
  void Close() override;
  unsigned long Count() override;
  unsigned long Frequency() override;
};

// A timer that never moves (watch mode 2): count 0 at 1 tick per second.
class CSNullTimer : public CSTimer {
public:
  void Close() override;
  unsigned long Count() override;
  unsigned long Frequency() override;
};
