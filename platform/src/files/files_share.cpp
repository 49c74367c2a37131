// The share-mode rules between the handles of one machine: what a new handle may do with a file
// that other handles, of this process or another, hold open.
//
// Each handle records what it does and what it refuses to share as shared byte-range locks on
// bytes far beyond any file's data. The locks belong to the handle's open file description, so
// they conflict between handles of one process as between processes, and go away with the handle
// (or a process that dies). Markers: [0..2] the handle reads/writes/deletes, [3..5] the handle
// refuses to share reading/writing/deleting.
#include <fcntl.h>
#include <sys/types.h>

#include <string>

#include "files/files_internal.h"
#include "host/unique_fd.h"
#include "machine/machine.h"

namespace kst {

namespace {

constexpr off_t kMarkerBase = static_cast<off_t>(0x7FFFFFFF00000000LL);
constexpr unsigned kAccessKinds[] = {kAccessRead, kAccessWrite, kAccessDelete};
constexpr off_t kDoesOffset = 0;
constexpr off_t kRefusesOffset = 3;

enum class MarkerState { Free, Held, Unsupported };

MarkerState ProbeMarker(int fd, off_t marker) {
  struct flock probe = {};
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  probe.l_start = kMarkerBase + marker;
  probe.l_len = 1;
  if (fcntl(fd, F_OFD_GETLK, &probe) != 0) return MarkerState::Unsupported;
  return probe.l_type == F_UNLCK ? MarkerState::Free : MarkerState::Held;
}

bool HoldMarker(int fd, off_t marker) {
  struct flock hold = {};
  hold.l_type = F_RDLCK;
  hold.l_whence = SEEK_SET;
  hold.l_start = kMarkerBase + marker;
  hold.l_len = 1;
  return fcntl(fd, F_OFD_SETLK, &hold) == 0;
}

off_t KindIndex(unsigned kind) {
  return kind == kAccessRead ? 0 : kind == kAccessWrite ? 1 : 2;
}

}  // namespace

// The lock's folder is made when an older machine lacks it.
ShareGate::ShareGate() : lock_(Machine::Current().RunFolder() + "/files.lock", host::LockMode::Exclusive) {}

DWORD CheckAndRecordShareNoLock(int marker_fd, unsigned access, unsigned share) {
  // A handle that touches no data (access 0: attributes only) neither conflicts nor records.
  if (access == 0 || marker_fd < 0) return ERROR_SUCCESS;
  for (unsigned kind : kAccessKinds) {
    const off_t index = KindIndex(kind);
    MarkerState state = MarkerState::Free;
    if ((access & kind) != 0) {
      state = ProbeMarker(marker_fd, kRefusesOffset + index);  // someone refuses what we want
      if (state == MarkerState::Unsupported) return ERROR_SUCCESS;
      if (state == MarkerState::Held) return ERROR_SHARING_VIOLATION;
    }
    if ((share & kind) == 0) {
      state = ProbeMarker(marker_fd, kDoesOffset + index);  // someone does what we refuse
      if (state == MarkerState::Unsupported) return ERROR_SUCCESS;
      if (state == MarkerState::Held) return ERROR_SHARING_VIOLATION;
    }
  }
  for (unsigned kind : kAccessKinds) {
    const off_t index = KindIndex(kind);
    if ((access & kind) != 0) HoldMarker(marker_fd, kDoesOffset + index);
    if ((share & kind) == 0) HoldMarker(marker_fd, kRefusesOffset + index);
  }
  return ERROR_SUCCESS;
}

bool ShareRefusedNoLock(const std::string& host_path, unsigned access) {
  host::UniqueFd probe(open(host_path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!probe.valid()) return false;
  for (unsigned kind : kAccessKinds) {
    if ((access & kind) != 0 &&
        ProbeMarker(probe.get(), kRefusesOffset + KindIndex(kind)) == MarkerState::Held) {
      return true;
    }
  }
  return false;
}

}  // namespace kst
