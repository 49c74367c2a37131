// Internal parts of the files-and-folders family: the file object behind a file HANDLE, the
// resolution of Windows names to host files with Windows' error codes, the share-mode markers,
// the side store of the attributes a host file system cannot keep, and name matching.
#pragma once

#include <atomic>
#include <cstdint>
#include <ctime>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "handles/handles.h"
#include "host/unique_fd.h"
#include "kstwin/files.h"
#include "machine/paths.h"

namespace kst {

// --- Names -------------------------------------------------------------------------------------

// What the layer needs to know of a host file; fixed widths, so the header does not depend on
// the host's large-file setting.
struct HostFileInfo {
  bool is_directory = false;
  uint32_t mode = 0;
  uint64_t size = 0;
  uint64_t device = 0;
  uint64_t inode = 0;
  struct timespec modified {};
  struct timespec accessed {};
};

// The information of a host file (symbolic links followed), or nothing when it cannot be read.
std::optional<HostFileInfo> StatHost(const std::string& host_path);

// A Windows name resolved to its host file, or the last-error code Windows gives for it.
struct ResolvedName {
  std::string host;             // absolute host path (case-insensitive match of existing parts)
  DWORD error = ERROR_SUCCESS;  // set when the name cannot name a file at all
  bool exists = false;          // the host file or folder exists
  bool parent_exists = false;   // the folder that holds it exists
  HostFileInfo info;            // valid when exists
};

// Resolves a Windows name. error is ERROR_INVALID_PARAMETER for NULL, ERROR_INVALID_NAME for a
// name Windows refuses, ERROR_PATH_NOT_FOUND for a missing drive or a UNC name (this machine has
// no network), ERROR_FILE_NOT_FOUND for the name of a temporary file of the layer's writers
// (host::IsReplacementTemporary), which is never a file of the machine. A missing file or parent
// is not an error here: see MissingNameError.
ResolvedName ResolveWindowsName(const char* windows_name);

// The error for a name that does not exist: ERROR_PATH_NOT_FOUND when its folder is missing,
// else ERROR_FILE_NOT_FOUND, as every Windows reports a missing parent and a missing file.
DWORD MissingNameError(const ResolvedName& name);

// The folder part of a host path ("/a/b" -> "/a", "/a" -> "/").
std::string HostParent(const std::string& host_path);

// True when a host file carries the Windows read-only attribute (its owner may not write it).
bool HostIsReadOnly(const HostFileInfo& info);

// --- Share modes -------------------------------------------------------------------------------

// What a handle may do with a file's data, for the share-mode rules.
enum AccessBits : unsigned { kAccessRead = 1, kAccessWrite = 2, kAccessDelete = 4 };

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

// --- The file object ---------------------------------------------------------------------------

enum class DeleteOnClose { No, Yes };

class FileObject : public KernelObject {
public:
  FileObject(host::UniqueFd data, host::UniqueFd markers, std::string host_path, unsigned access,
             DeleteOnClose delete_on_close);
  ~FileObject() override;

  int Descriptor() const { return data_.get(); }
  bool CanRead() const { return (access_ & kAccessRead) != 0; }
  bool CanWrite() const { return (access_ & kAccessWrite) != 0; }
  const std::string& HostPath() const { return host_path_; }

  // Called after each successful write: the first one sets the archive attribute again, as
  // Windows does for every file that is written. The write stands even where that fails.
  void NoteWritten() noexcept;

  void OnLastHandleClosed() override;

  // A handle whose opening failed after it was made closes without deleting its file.
  void CancelDeleteOnClose() { delete_on_close_ = DeleteOnClose::No; }

private:
  host::UniqueFd data_;
  host::UniqueFd markers_;  // holds this handle's share-mode markers; empty when data_ holds them
  std::string host_path_;
  unsigned access_;
  DeleteOnClose delete_on_close_;
  uint64_t device_ = 0;
  uint64_t inode_ = 0;
  std::atomic<bool> written_{false};
};

// The file object of a handle, or nullptr with ERROR_INVALID_HANDLE set.
std::shared_ptr<FileObject> FileFromHandle(HANDLE handle);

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

// Keeps the side store in step with files that go away or move (folders take their contents).
// They never fail: an entry they cannot change stays, and applies to no other file.
void ForgetStoredAttributes(const std::string& host_path) noexcept;
void MoveStoredAttributes(const std::string& from_host_path, const std::string& to_host_path) noexcept;

// --- Name matching -----------------------------------------------------------------------------

// Whether a name matches a Windows wildcard pattern, without regard to case, with the MS-DOS
// rules Windows keeps ("*.*" is every name, "*." names without an extension, a trailing '?'
// also matches nothing).
bool WildcardMatches(std::string_view pattern, std::string_view name);

// FILETIME of a host time.
FILETIME FileTimeFromHost(const struct timespec& time);

}  // namespace kst
