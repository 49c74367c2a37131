/*
 * Translates a host errno into the Windows error code for the same failure through one switch;
 * every errno without a case falls to ERROR_GEN_FAILURE, which ErrorOfCurrentException takes as
 * having no Windows code.
 */
#include "host/host_error.h"

#include <cerrno>

#include "kstwin/errors.h"

namespace kst {

DWORD ErrorFromErrno(int error_number) {
  switch (error_number) {
    case 0:
      return ERROR_SUCCESS;
    case ENOENT:
      return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
      return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    // EISDIR, which ReadFileContents gives for a folder, is answered as access denied, like the
    // two permission errnos.
    case EISDIR:
      return ERROR_ACCESS_DENIED;
    case EEXIST:
      return ERROR_ALREADY_EXISTS;
    case ENOSPC:
      return ERROR_DISK_FULL;
    case EMFILE:
    case ENFILE:
      return ERROR_TOO_MANY_OPEN_FILES;
    case EBADF:
      return ERROR_INVALID_HANDLE;
    case ENOMEM:
      return ERROR_NOT_ENOUGH_MEMORY;
    case ENOTEMPTY:
      return ERROR_DIR_NOT_EMPTY;
    case EINVAL:
      return ERROR_INVALID_PARAMETER;
    case ENAMETOOLONG:
      return ERROR_FILENAME_EXCED_RANGE;
    case EROFS:
      return ERROR_WRITE_PROTECT;
    case EBUSY:
      return ERROR_BUSY;
    case EXDEV:
      return ERROR_NOT_SAME_DEVICE;
    // EAGAIN is a lock violation here; ErrorOfCurrentException answers it as out of memory before
    // it reaches this table.
    case EAGAIN:
      return ERROR_LOCK_VIOLATION;
    case ETIMEDOUT:
      return ERROR_TIMEOUT;
    case ENOEXEC:
      return ERROR_BAD_EXE_FORMAT;
    case ESPIPE:
      return ERROR_SEEK;
    // Any errno not listed, ERROR_GEN_FAILURE standing for a failure Windows has no code for.
    default:
      return ERROR_GEN_FAILURE;
  }
}

}  // namespace kst
