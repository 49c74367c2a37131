// The programs that the processes of the machine run, machine-wide: each process of the layer
// records itself in the machine's run/programs/ folder when the layer loads, and the record
// counts while that very process lives (its host id and start time, see host/thread_identity.h).
// Internal to the layer: DeleteFileA refuses to delete a running program, as Windows does.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

namespace kst::process {

// What names one program file: the host file's device and inode, and its time of last writing,
// so an inode the host has given again to another file is not taken for the program's.
struct ProgramFile {
  uint64_t device = 0;
  uint64_t inode = 0;
  struct timespec modified {};
};

struct RunningProgram {
  int pid = 0;
  std::string host_path;  // as the process saw its program when it started
  ProgramFile file;
};

// The processes of the current machine that still run, with their programs. Records of ended
// processes are removed on the way.
std::vector<RunningProgram> RunningPrograms();

// Whether a process of the current machine runs the program in file.
[[nodiscard]] bool IsProgramRunning(const ProgramFile& file);

}  // namespace kst::process
