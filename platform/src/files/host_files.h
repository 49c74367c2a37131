// The files area's part that the areas beside it use: Windows names resolved to host files, the
// file object behind a file HANDLE (file mappings), and the attribute store's following of files
// that are moved or deleted behind the file calls (the restart's pending renames). Internal to
// the layer.
#pragma once

#include <atomic>
#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <string>

#include "handles/handles.h"
#include "host/unique_fd.h"
#include "kstwin/files.h"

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

// --- The file object ---------------------------------------------------------------------------

// What a handle may do with a file's data, for the share-mode rules.
enum AccessBits : unsigned { kAccessRead = 1, kAccessWrite = 2, kAccessDelete = 4 };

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

// --- Attributes --------------------------------------------------------------------------------

// Keeps the side store in step with files that go away or move (folders take their contents).
// They never fail: an entry they cannot change stays, and applies to no other file.
void ForgetStoredAttributes(const std::string& host_path) noexcept;
void MoveStoredAttributes(const std::string& from_host_path, const std::string& to_host_path) noexcept;

}  // namespace kst
