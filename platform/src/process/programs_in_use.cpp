// Records of the programs the machine's processes run (see programs_in_use.h).
//
// NOTE: the host's own view (/proc/<pid>/exe) cannot serve: a 32-bit program run by a user-mode
// emulator shows the emulator there to every other process. Each process therefore records what
// it runs itself, read through /proc/self/exe, which the emulator answers with the program's path.
// Only processes whose machine is named by KST_MACHINE are recorded (every program the layer
// starts gets it): the default machine may not exist yet when the layer loads.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <sstream>
#include <string>

#include "host/atomic_file.h"
#include "host/thread_identity.h"
#include "library/program_path.h"
#include "machine/machine.h"
#include "process/programs_in_use.h"

namespace kst::process {

namespace {

std::string ProgramsFolder() {
  return Machine::Current().RunFolder() + "/programs";
}

struct Record {
  sync::ThreadIdentity identity;
  RunningProgram program;
};

std::string RecordText(const Record& record) {
  std::ostringstream text;
  text << record.identity.pid << " " << record.identity.tid << " " << record.identity.start_time << " "
       << record.program.file.device << " " << record.program.file.inode << " "
       << record.program.file.modified.tv_sec << " " << record.program.file.modified.tv_nsec << "\n"
       << record.program.host_path << "\n";
  return text.str();
}

bool ParseRecord(const std::string& text, Record& record) {
  std::istringstream in(text);
  long long seconds = 0;
  long nanoseconds = 0;
  in >> record.identity.pid >> record.identity.tid >> record.identity.start_time >>
      record.program.file.device >> record.program.file.inode >> seconds >> nanoseconds;
  if (!in) return false;
  in.ignore(1);
  std::getline(in, record.program.host_path);
  record.program.file.modified.tv_sec = static_cast<time_t>(seconds);
  record.program.file.modified.tv_nsec = nanoseconds;
  record.program.pid = record.identity.pid;
  return record.identity.pid > 0;
}

std::string ReadSmallFile(const std::string& path) {
  std::string text;
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return text;
  char buffer[1024];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0 && text.size() < 8192)
    text.append(buffer, got);
  std::fclose(file);
  return text;
}

bool SameFile(const ProgramFile& a, const ProgramFile& b) {
  return a.device == b.device && a.inode == b.inode && a.modified.tv_sec == b.modified.tv_sec &&
         a.modified.tv_nsec == b.modified.tv_nsec;
}

// This process's record, made when the layer loads and removed when the process ends normally;
// a process that is killed leaves it for the next reader to remove.
class OwnRecord {
public:
  OwnRecord() noexcept {
    try {
      const char* machine = std::getenv("KST_MACHINE");
      if (!machine || !*machine || access((std::string(machine) + "/machine.ini").c_str(), F_OK) != 0) return;
      const std::string program = ProgramHostPath();
      if (program.empty()) return;
      struct stat info;
      if (stat(program.c_str(), &info) != 0) return;
      Record record;
      record.identity = sync::CurrentProcessIdentity();
      record.program.host_path = program;
      record.program.file.device = info.st_dev;
      record.program.file.inode = info.st_ino;
      record.program.file.modified = info.st_mtim;
      const std::string folder = ProgramsFolder();
      mkdir(Machine::Current().RunFolder().c_str(), 0777);
      mkdir(folder.c_str(), 0777);
      path_ = folder + "/" + std::to_string(record.identity.pid);
      pid_ = record.identity.pid;
      if (host::ReplaceFileContents(path_, RecordText(record)) != 0) path_.clear();
    } catch (...) {
      path_.clear();
    }
  }
  ~OwnRecord() {
    // A child made by fork() without exec runs this too: only the recording process removes it.
    if (!path_.empty() && getpid() == pid_) unlink(path_.c_str());
  }
  OwnRecord(const OwnRecord&) = delete;
  OwnRecord& operator=(const OwnRecord&) = delete;

private:
  std::string path_;
  pid_t pid_ = 0;
};

const OwnRecord own_record;

}  // namespace

std::vector<RunningProgram> RunningPrograms() {
  std::vector<RunningProgram> running;
  const std::string folder = ProgramsFolder();
  DIR* listing = opendir(folder.c_str());
  if (!listing) return running;
  while (const dirent* entry = readdir(listing)) {
    const std::string name = entry->d_name;
    if (name.empty() || name[0] == '.' || host::IsReplacementTemporary(name)) continue;
    const std::string path = folder + "/" + name;
    const std::string text = ReadSmallFile(path);
    Record record;
    if (!ParseRecord(text, record)) continue;
    if (!sync::IsAlive(record.identity)) {
      // The process ended without removing it. Looked at once more: a new process given the same
      // id may have just written its own record there.
      if (ReadSmallFile(path) == text) unlink(path.c_str());
      continue;
    }
    running.push_back(record.program);
  }
  closedir(listing);
  return running;
}

bool IsProgramRunning(const ProgramFile& file) {
  for (const RunningProgram& program : RunningPrograms()) {
    if (SameFile(program.file, file)) return true;
  }
  return false;
}

}  // namespace kst::process
