// The stopwatch, driven by a counter the test sets.
// This program defines its own QueryPerformanceCounter and QueryPerformanceFrequency: the
// library binds them at run time, and the program's definitions come first, so every tick a
// watch reads is one the test chose. No test here depends on real time.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include <windows.h>

#include "cswatch.h"

namespace {

LONGLONG fake_count = 0;
LONGLONG fake_frequency = 0;

// A watch that lives until the very end of the process: this holder is made before any timer
// exists, so it is destroyed after everything the library made on first use.
struct LateWatchHolder {
  CSWatch* watch = nullptr;
  ~LateWatchHolder() {
    if (watch == nullptr) return;
    watch->Stop();
    if (watch->ResolutionFreq() != 1000) std::_Exit(3);
    delete watch;
  }
};
LateWatchHolder late_watch;

}  // namespace

extern "C" BOOL WINAPI QueryPerformanceCounter(LARGE_INTEGER* count) {
  count->QuadPart = fake_count;
  return TRUE;
}

extern "C" BOOL WINAPI QueryPerformanceFrequency(LARGE_INTEGER* frequency) {
  frequency->QuadPart = fake_frequency;
  return TRUE;
}

namespace {

// The watch's members in their published order; callers embed the watch by value.
struct WatchLayout {
  unsigned long start_count;
  unsigned long stop_count;
  unsigned long total;
  int state;
  void* timer;
};
static_assert(sizeof(CSWatch) == sizeof(WatchLayout), "CSWatch keeps its 20-byte layout");

WatchLayout LayoutOf(const CSWatch& watch) {
  WatchLayout layout;
  std::memcpy(&layout, static_cast<const void*>(&watch), sizeof(layout));
  return layout;
}

constexpr int kReset = 0, kRunning = 1, kStopped = 2, kNoTimer = 3;

enum class Action { Start, Stop, Reset, Read };

struct Step {
  LONGLONG count;  // the counter when the action happens
  Action action;
  unsigned long elapsed;  // Elapsed() right after
  int state;
};

struct Scenario {
  int number;
  const char* what;
  std::vector<Step> steps;
};

TEST(Watch, StatesOfAPerformanceCounterWatch) {
  const Scenario scenarios[] = {
      {1,
       "running includes the running span; stopped keeps the total",
       {{100, Action::Start, 0, kRunning},
        {150, Action::Read, 50, kRunning},
        {180, Action::Stop, 80, kStopped},
        {500, Action::Read, 80, kStopped}}},
      {2,
       "a second Stop changes nothing",
       {{100, Action::Start, 0, kRunning},
        {130, Action::Stop, 30, kStopped},
        {900, Action::Stop, 30, kStopped}}},
      {3,
       "a restart after Stop resumes from the current count: the first span counts once",
       {{100, Action::Start, 0, kRunning},
        {180, Action::Stop, 80, kStopped},
        {1000, Action::Start, 80, kRunning},
        {1004, Action::Read, 84, kRunning},
        {1010, Action::Stop, 90, kStopped}}},
      {4,
       "Start while running keeps the first start count",
       {{100, Action::Start, 0, kRunning},
        {150, Action::Start, 50, kRunning},
        {200, Action::Stop, 100, kStopped}}},
      {5,
       "Reset clears the total, also while running",
       {{100, Action::Start, 0, kRunning},
        {140, Action::Stop, 40, kStopped},
        {150, Action::Reset, 0, kReset},
        {160, Action::Start, 0, kRunning},
        {170, Action::Reset, 0, kReset},
        {190, Action::Read, 0, kReset}}},
      {6, "Stop without Start does nothing", {{100, Action::Stop, 0, kReset}}},
      {7,
       "the low 32 bits of the counter wrap without losing the span",
       {{0xFFFFFFF0LL, Action::Start, 0, kRunning}, {0x100000010LL, Action::Stop, 0x20, kStopped}}},
      {8,
       "only the low 32 bits of the counter are read",
       {{0x500000007LL, Action::Start, 0, kRunning}, {0x700000009LL, Action::Stop, 2, kStopped}}},
  };
  fake_frequency = 1000;
  for (const Scenario& scenario : scenarios) {
    fake_count = 0;
    CSWatch watch;
    ASSERT_EQ(LayoutOf(watch).state, kReset) << "scenario " << scenario.number;
    int step_number = 0;
    for (const Step& step : scenario.steps) {
      ++step_number;
      fake_count = step.count;
      switch (step.action) {
        case Action::Start:
          watch.Start();
          break;
        case Action::Stop:
          watch.Stop();
          break;
        case Action::Reset:
          watch.Reset();
          break;
        case Action::Read:
          break;
      }
      EXPECT_EQ(watch.Elapsed(), step.elapsed)
          << "scenario " << scenario.number << " (" << scenario.what << "), step " << step_number;
      EXPECT_EQ(LayoutOf(watch).state, step.state)
          << "scenario " << scenario.number << " (" << scenario.what << "), step " << step_number;
    }
  }
}

TEST(Watch, ResolutionIsTheLowPartOfTheFrequency) {
  fake_frequency = 0x100002710LL;
  CSWatch watch;
  EXPECT_EQ(watch.ResolutionFreq(), 10000ul);
}

TEST(Watch, NullTimerNeverMoves) {
  fake_count = 1000;
  CSWatch watch(CSWatch_NullTimer);
  EXPECT_EQ(LayoutOf(watch).state, kReset);
  watch.Start();
  fake_count = 5000;
  EXPECT_EQ(watch.Elapsed(), 0ul);
  watch.Stop();
  EXPECT_EQ(watch.Elapsed(), 0ul);
  EXPECT_EQ(LayoutOf(watch).state, kStopped);
  EXPECT_EQ(watch.ResolutionFreq(), 1ul);
}

// Modes without a timer leave the watch in state 3; every operation then does nothing.
TEST(Watch, ModesWithoutATimer) {
  const struct {
    int number;
    int mode;
  } cases[] = {{1, 1}, {2, 7}, {3, -1}, {4, 3}};
  for (const auto& c : cases) {
    CSWatch watch(static_cast<CSWatchMode>(c.mode));
    WatchLayout made = LayoutOf(watch);
    EXPECT_EQ(made.state, kNoTimer) << "case " << c.number;
    EXPECT_EQ(made.timer, nullptr) << "case " << c.number;
    fake_count = 10;
    watch.Start();
    fake_count = 20;
    EXPECT_EQ(watch.Elapsed(), 0ul) << "case " << c.number;
    watch.Stop();
    watch.Reset();
    EXPECT_EQ(LayoutOf(watch).state, kNoTimer) << "case " << c.number << ": Reset keeps state 3";
    EXPECT_EQ(watch.Elapsed(), 0ul) << "case " << c.number;
    EXPECT_EQ(watch.ResolutionFreq(), 0ul) << "case " << c.number;
  }
}

TEST(Watch, ModeIsAlwaysThePerformanceCounter) {
  const struct {
    int number;
    int mode;
    long set_result;
  } cases[] = {{1, 0, 0}, {2, 1, CSWatch_ErrBadMode}, {3, 2, CSWatch_ErrBadMode}, {4, 9, CSWatch_ErrBadMode}};
  for (const auto& c : cases) {
    CSWatch watch(static_cast<CSWatchMode>(c.mode));
    EXPECT_EQ(watch.WatchMode(), CSWatch_PerfCounter) << "case " << c.number;
    for (int requested : {0, 1, 2, 5}) {
      WatchLayout before = LayoutOf(watch);
      long expected = requested == 0 ? 0 : CSWatch_ErrBadMode;
      EXPECT_EQ(watch.WatchModeSet(static_cast<CSWatchMode>(requested)), expected)
          << "case " << c.number << ", mode " << requested;
      EXPECT_EQ(std::memcmp(&before, static_cast<const void*>(&watch), sizeof(before)), 0)
          << "case " << c.number << ": WatchModeSet changed the watch";
    }
    EXPECT_EQ(watch.WatchMode(), CSWatch_PerfCounter) << "case " << c.number;
  }
}

TEST(Watch, EachWatchGetsItsOwnTimerAndKeepsIt) {
  fake_frequency = 1000;
  fake_count = 10;
  CSWatch first;
  first.Start();
  CSWatch second(CSWatch_NullTimer);  // replaces the current timer; the first watch keeps its own
  EXPECT_NE(LayoutOf(first).timer, LayoutOf(second).timer);
  fake_count = 25;
  EXPECT_EQ(first.Elapsed(), 15ul);
  EXPECT_EQ(first.ResolutionFreq(), 1000ul);
  EXPECT_EQ(second.ResolutionFreq(), 1ul);
}

TEST(Watch, AssignmentCopiesEveryMemberWithTheTimer) {
  fake_frequency = 1000;
  fake_count = 100;
  CSWatch running;
  running.Start();
  CSWatch copy(CSWatch_NullTimer);
  copy = running;
  EXPECT_EQ(std::memcmp(static_cast<const void*>(&copy), static_cast<const void*>(&running), sizeof(CSWatch)),
            0);
  fake_count = 160;
  EXPECT_EQ(copy.Elapsed(), 60ul);
  copy.Stop();
  EXPECT_EQ(running.Elapsed(), 60ul) << "the original keeps running on the shared timer";
  fake_count = 170;
  EXPECT_EQ(running.Elapsed(), 70ul);
  EXPECT_EQ(copy.Elapsed(), 60ul);
}

// A watch destroyed in the process's exit, after the library's own statics, still reaches its
// timer: the exit is clean (a sanitizer build reports the use of a destroyed timer otherwise).
TEST(WatchDeathTest, WatchDestroyedLateInTheExitStillHasItsTimer) {
  EXPECT_EXIT(
      {
        fake_frequency = 1000;
        late_watch.watch = new CSWatch(CSWatch_PerfCounter);
        late_watch.watch->Start();
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
