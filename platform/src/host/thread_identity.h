// Who holds a named object or owns a mutex, and whether that process or thread still lives.
//
// A holder is known by its host process id, its thread id and the thread's start time, so an id
// the host has given again to a later process or thread is not taken for the one that ended.
// NOTE: the start time is read from /proc/<pid>/task/<tid>/stat, never /proc/self/stat or
// /proc/<own pid>/stat: a user-mode emulator running this program answers those itself, with a
// start time that differs from what other processes read of it.
#pragma once

#include <sys/types.h>

#include <cstdint>

namespace kst::sync {

struct ThreadIdentity {
  int32_t pid = 0;          // the host process
  int32_t tid = 0;          // the host thread
  uint64_t start_time = 0;  // the thread's start, in clock ticks since boot; 0 for none
};

// The host id of the calling thread.
pid_t CurrentThreadId();

// Start time of thread tid of process pid (field 22 of its stat); 0 when it does not exist or has
// ended (a zombie). The main thread (tid == pid) starts with its process.
uint64_t ThreadStartTime(pid_t pid, pid_t tid);

// This process, as its main thread (its holder identity in the tables of named objects).
const ThreadIdentity& CurrentProcessIdentity();

// The calling thread (the owner identity of a mutex it acquires).
const ThreadIdentity& CurrentThreadIdentity();

// Whether the process or thread named still runs: false only when it has surely ended.
bool IsAlive(const ThreadIdentity& identity);

// Whether the host lets this process tell an ended process or thread (its process table can be
// read); when not, nothing is taken for ended.
bool CanTellEnded();

}  // namespace kst::sync
