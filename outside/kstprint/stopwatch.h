// Stage times for kstprint's summary: how long the engine took and how long kstprint's own work.
#pragma once

#include <chrono>

namespace kstprint {

// Adds the time from its making to its end to total (in seconds).
class StageTimer {
public:
  explicit StageTimer(double& total) : total_(total), started_(std::chrono::steady_clock::now()) {}
  ~StageTimer() {
    total_ += std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
  }
  StageTimer(const StageTimer&) = delete;
  StageTimer& operator=(const StageTimer&) = delete;

private:
  double& total_;
  std::chrono::steady_clock::time_point started_;
};

}  // namespace kstprint
