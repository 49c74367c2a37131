// Internal parts of the files-and-folders family, beside what files/host_files.h gives the other
// areas: the share-mode markers, the opening of file handles, the side store of the attributes a
// host file system cannot keep, and name matching.
#pragma once

#include <ctime>
#include <string>
#include <string_view>

#include "files/host_files.h"
#include "host/unique_fd.h"
#include "kstwin/files.h"
#include "machine/paths.h"

namespace kst {

// --- Names -------------------------------------------------------------------------------------

// The folder part of a host path ("/a/b" -> "/a", "/a" -> "/").
std::string HostParent(const std::string& host_path);

// True when a host file carries the Windows read-only attribute (its owner may not write it).
bool HostIsReadOnly(const HostFileInfo& info);

// --- Share modes -------------------------------------------------------------------------------

// Holds the machine-wide lock that makes checking and recording share modes one step, so two
// processes opening one file at the same time see each other.
class ShareGate {
public:
  ShareGate();
  ShareGate(const ShareGate&) = delete;
  ShareGate& operator=(const ShareGate&) = delete;

private:
  host::FileLock lock_;  // without the gate the rules still hold, only less strictly
};

// Checks that a new handle with access (AccessBits) and share (FILE_SHARE_* as AccessBits) does
// not conflict with the handles open on the file of marker_fd (a readable descriptor of it), and
// records the new handle's access and share mode on marker_fd. The caller holds a ShareGate.
// Returns ERROR_SUCCESS or ERROR_SHARING_VIOLATION. Where the host cannot record markers, the
// rules are not enforced and ERROR_SUCCESS is returned.
DWORD CheckAndRecordShareNoLock(int marker_fd, unsigned access, unsigned share);

// Whether some open handle of this machine refuses to share access on the file at host_path.
// The caller holds a ShareGate.
bool ShareRefusedNoLock(const std::string& host_path, unsigned access);

// --- Opening files -----------------------------------------------------------------------------

// Opens or creates a file as CreateFileA does and returns its handle, or INVALID_HANDLE_VALUE with
// the last error set. The 16-bit calls and CopyFileA open files through it.
HANDLE OpenFileHandle(LPCSTR name, DWORD access, DWORD share, DWORD disposition, DWORD flags_and_attributes);

// --- Attributes --------------------------------------------------------------------------------

// The Windows attributes of an existing host file or folder (never 0: FILE_ATTRIBUTE_NORMAL
// stands for none). The read-only attribute of a file is its host write bit; the others, and
// read-only of a folder, come from the machine's side store.
DWORD AttributesOfHostFile(const std::string& host_path, const HostFileInfo& info);

// Sets the attributes of an existing host file or folder. The host write bit follows read-only
// for files. Returns ERROR_SUCCESS or the error of the failing host call.
DWORD SetAttributesOfHostFile(const std::string& host_path, DWORD attributes);

// --- Name matching -----------------------------------------------------------------------------

// Whether a name matches a Windows wildcard pattern, without regard to case, with the MS-DOS
// rules Windows keeps ("*.*" is every name, "*." names without an extension, a trailing '?'
// also matches nothing).
bool WildcardMatches(std::string_view pattern, std::string_view name);

// FILETIME of a host time.
FILETIME FileTimeFromHost(const struct timespec& time);

}  // namespace kst
