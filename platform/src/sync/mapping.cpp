// File mappings: CreateFileMappingA, OpenFileMappingA, MapViewOfFile, UnmapViewOfFile.
//
// A paging-file mapping's bytes live in its object's shared memory block, after the header and
// state pages, so every process that opens the name maps the same memory. A file-backed mapping
// maps the file itself; its state names the host file, so another process opening the name maps
// the same file.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>

#include "files/host_files.h"
#include "handles/handles.h"
#include "host/exception_guard.h"
#include "host/host_error.h"
#include "host/unique_fd.h"
#include "kstwin/sync.h"
#include "machine/paths.h"
#include "sync/sync_named.h"

namespace kst {

namespace {

constexpr uint32_t kMappingStateMagic = 0x504D534B;  // "KSMP"
constexpr uint64_t kAllocationGranularity = 65536;   // what GetSystemInfo reports
constexpr uint64_t kPageBytes = 4096;
// The largest mapping a 32-bit process could map a view of.
constexpr uint64_t kLargestMapping = 0x7FFF0000;

enum class Backing : uint32_t { PagingFile = 0, File = 1 };

struct MappingState {
  uint32_t magic;
  uint32_t protection;  // PAGE_READONLY, PAGE_READWRITE or PAGE_WRITECOPY
  uint64_t size;
  Backing backing;
  uint32_t reserved;
  char host_path[named::kStateBytes - 32];  // the file of a file-backed mapping
};
static_assert(sizeof(MappingState) <= named::kStateBytes, "the mapping state must fit its page");

// What views of a handle may do.
enum ViewRights : unsigned { kViewRead = 1, kViewWrite = 2, kViewCopy = 4 };

// The page protection without the section flags, with the execute forms read as their plain
// forms; 0 for a protection a mapping cannot have.
DWORD PlainProtection(DWORD protection) {
  const DWORD section_flags = SEC_COMMIT | SEC_RESERVE | SEC_NOCACHE;
  if ((protection & ~(section_flags | 0xFFu)) != 0) return 0;
  switch (protection & 0xFF) {
    case PAGE_READONLY:
    case PAGE_EXECUTE_READ:
      return PAGE_READONLY;
    case PAGE_READWRITE:
    case PAGE_EXECUTE_READWRITE:
      return PAGE_READWRITE;
    case PAGE_WRITECOPY:
    case PAGE_EXECUTE_WRITECOPY:
      return PAGE_WRITECOPY;
    default:
      return 0;
  }
}

unsigned RightsOfProtection(DWORD plain_protection) {
  return plain_protection == PAGE_READWRITE ? (kViewRead | kViewWrite | kViewCopy) : (kViewRead | kViewCopy);
}

// The view rights a FILE_MAP_* access asks for.
unsigned RightsOfAccess(DWORD access) {
  if (access == FILE_MAP_COPY) return kViewCopy;
  unsigned rights = 0;
  if (access & FILE_MAP_WRITE) rights |= kViewRead | kViewWrite;
  if (access & FILE_MAP_READ) rights |= kViewRead;
  return rights;
}

class MappingObject : public KernelObject {
public:
  MappingObject(std::shared_ptr<named::Lease> lease, unsigned rights, host::UniqueFd file)
      : lease_(std::move(lease)), rights_(rights), file_(std::move(file)) {}
  MappingObject(const MappingObject&) = delete;
  MappingObject& operator=(const MappingObject&) = delete;

  const MappingState& State() const { return *static_cast<const MappingState*>(lease_->Get().State()); }
  const std::shared_ptr<named::Lease>& Lease() const { return lease_; }
  unsigned Rights() const { return rights_; }
  // The descriptor views map and the offset of the mapping's first byte in it.
  int ViewDescriptor() const { return file_.valid() ? file_.get() : lease_->Get().Descriptor(); }
  uint64_t ViewBase() const { return file_.valid() ? 0 : named::kDataOffset; }

private:
  std::shared_ptr<named::Lease> lease_;
  unsigned rights_;
  host::UniqueFd file_;  // own descriptor of the file of a file-backed mapping, else none
};

// The views of this process by base address. A view holds a lease of its mapping's memory:
// Windows keeps a mapping's memory while views of it exist, also after its handles are closed
// (its name goes with the last handle).
struct View {
  std::shared_ptr<named::Lease> lease;
  size_t length;
};

struct ViewTable {
  std::mutex lock;
  std::map<const void*, View> views;
};

ViewTable& Views() {
  static ViewTable* table = new ViewTable;  // lives until exit, for late unmappers
  return *table;
}

HANDLE Fail(DWORD error) {
  SetLastError(error);
  return nullptr;
}

// Opens the host file of a file-backed mapping that another process made.
int OpenBackingFile(const MappingState& state, unsigned rights) {
  const int flags = (rights & kViewWrite) ? O_RDWR : O_RDONLY;
  return open(state.host_path, flags | O_CLOEXEC);
}

HANDLE InsertMapping(named::AttachResult attached, unsigned rights) {
  const MappingState& state = *static_cast<const MappingState*>(attached.lease->Get().State());
  host::UniqueFd file;
  if (state.backing == Backing::File) {
    file = host::UniqueFd(OpenBackingFile(state, rights));
    if (!file.valid()) return Fail(ErrorFromErrno(errno));
  }
  return InsertHandle(std::make_shared<MappingObject>(std::move(attached.lease), rights, std::move(file)));
}

// The size a file-backed mapping gets, and the file grown to it where the protection allows.
// Returns ERROR_SUCCESS or the error Windows gives.
DWORD SizeFileMapping(const FileObject& file, DWORD plain_protection, uint64_t requested, uint64_t& size) {
  struct stat info;
  if (fstat(file.Descriptor(), &info) != 0) return ErrorFromErrno(errno);
  const auto file_size = static_cast<uint64_t>(info.st_size);
  size = requested == 0 ? file_size : requested;
  // NOTE: Windows refuses to map an empty file with the size taken from the file.
  if (size == 0) return ERROR_FILE_INVALID;
  if (size > kLargestMapping) return ERROR_NOT_ENOUGH_MEMORY;
  if (size > file_size) {
    // Windows grows the file to a larger mapping when the mapping may be written; a read-only
    // mapping may not reach past the file's end.
    if (plain_protection != PAGE_READWRITE) return ERROR_NOT_ENOUGH_MEMORY;
    if (ftruncate(file.Descriptor(), static_cast<off_t>(size)) != 0) return ErrorFromErrno(errno);
  }
  return ERROR_SUCCESS;
}

}  // namespace

}  // namespace kst

extern "C" {

// Input checks come first, then the file's.
KSTWIN_API HANDLE WINAPI CreateFileMappingA(HANDLE file, LPSECURITY_ATTRIBUTES attributes, DWORD protection,
                                            DWORD maximum_size_high, DWORD maximum_size_low, LPCSTR name) {
  return kst::host::GuardedCall(static_cast<HANDLE>(nullptr), [&]() -> HANDLE {
    using namespace kst;
    const DWORD plain = PlainProtection(protection);
    if (plain == 0) return Fail(ERROR_INVALID_PARAMETER);
    const uint64_t requested = (static_cast<uint64_t>(maximum_size_high) << 32) | maximum_size_low;
    const bool paging_file = file == INVALID_HANDLE_VALUE;
    if (paging_file && requested == 0) return Fail(ERROR_INVALID_PARAMETER);
    if (requested > kLargestMapping) return Fail(ERROR_NOT_ENOUGH_MEMORY);

    std::shared_ptr<FileObject> backing_file;
    uint64_t size = requested;
    host::UniqueFd file_descriptor;
    if (!paging_file) {
      backing_file = FileFromHandle(file);  // sets ERROR_INVALID_HANDLE
      if (!backing_file) return nullptr;
      const bool readable = backing_file->CanRead();
      if (!readable || (plain == PAGE_READWRITE && !backing_file->CanWrite()))
        return Fail(ERROR_ACCESS_DENIED);
      if (const DWORD error = SizeFileMapping(*backing_file, plain, requested, size);
          error != ERROR_SUCCESS) {
        return Fail(error);
      }
      file_descriptor = host::UniqueFd(fcntl(backing_file->Descriptor(), F_DUPFD_CLOEXEC, 0));
      if (!file_descriptor.valid()) return Fail(ErrorFromErrno(errno));
    }

    auto initialise = [&](named::Attachment& attachment) {
      auto* state = new (attachment.State()) MappingState{};
      state->protection = plain;
      state->size = size;
      state->backing = paging_file ? Backing::PagingFile : Backing::File;
      if (!paging_file) {
        const std::string& host = backing_file->HostPath();
        if (host.size() >= sizeof state->host_path) return static_cast<DWORD>(ERROR_FILENAME_EXCED_RANGE);
        std::memcpy(state->host_path, host.c_str(), host.size() + 1);
      }
      state->magic = kMappingStateMagic;
      return static_cast<DWORD>(ERROR_SUCCESS);
    };
    // Paging-file bytes follow the state page, in whole pages; a file's bytes stay in the file.
    const size_t block_bytes =
        named::kDataOffset +
        (paging_file ? static_cast<size_t>((size + kPageBytes - 1) / kPageBytes * kPageBytes) : 0);
    const bool unnamed = name == nullptr || *name == '\0';
    named::AttachResult attached =
        unnamed ? named::AttachPrivate(named::ObjectKind::Mapping, block_bytes, initialise)
                : named::Attach(name, named::ObjectKind::Mapping, named::OpenMode::CreateOrOpen, block_bytes,
                                initialise);
    if (!attached.lease) return Fail(attached.error);
    const bool created = attached.created;
    const auto& state = *static_cast<const MappingState*>(attached.lease->Get().State());
    // A handle of an existing mapping has the rights of both protections.
    unsigned rights = RightsOfProtection(plain) & RightsOfProtection(state.protection);
    HANDLE handle;
    if (created) {
      handle = InsertHandle(
          std::make_shared<MappingObject>(std::move(attached.lease), rights, std::move(file_descriptor)));
    } else {
      // NOTE: an existing named mapping keeps its size and backing; the file given here is unused.
      file_descriptor.Reset();
      handle = InsertMapping(std::move(attached), rights);
      if (!handle) return nullptr;
    }
    // NOTE: Windows clears the last error when it made the mapping; callers tell a new mapping from
    // an existing one by the last error alone.
    SetLastError(created ? ERROR_SUCCESS : ERROR_ALREADY_EXISTS);
    return handle;
  });
}

KSTWIN_API HANDLE WINAPI OpenFileMappingA(DWORD desired_access, BOOL inherit, LPCSTR name) {
  return kst::host::GuardedCall(static_cast<HANDLE>(nullptr), [&]() -> HANDLE {
    using namespace kst;
    if (name == nullptr) return Fail(ERROR_INVALID_PARAMETER);
    named::AttachResult attached =
        named::Attach(name, named::ObjectKind::Mapping, named::OpenMode::OpenExisting, named::kDataOffset,
                      [](named::Attachment&) { return static_cast<DWORD>(ERROR_FILE_NOT_FOUND); });
    if (!attached.lease) return Fail(attached.error);
    const auto& state = *static_cast<const MappingState*>(attached.lease->Get().State());
    const unsigned wanted = RightsOfAccess(desired_access);
    const unsigned allowed = RightsOfProtection(state.protection);
    if ((wanted & ~allowed) != 0) return Fail(ERROR_ACCESS_DENIED);
    // FILE_MAP_ALL_ACCESS and FILE_MAP_WRITE handles may map every kind of view the mapping allows.
    const unsigned rights = (wanted & kViewWrite) ? allowed : (wanted | kViewCopy) & allowed;
    return InsertMapping(std::move(attached), rights);
  });
}

KSTWIN_API LPVOID WINAPI MapViewOfFile(HANDLE mapping, DWORD desired_access, DWORD offset_high,
                                       DWORD offset_low, SIZE_T bytes) {
  return kst::host::GuardedCall(static_cast<LPVOID>(nullptr), [&]() -> LPVOID {
    using namespace kst;
    std::shared_ptr<MappingObject> object = LookupHandleAs<MappingObject>(mapping);
    if (!object) return Fail(ERROR_INVALID_HANDLE);
    const unsigned wanted = RightsOfAccess(desired_access);
    if (wanted == 0) return Fail(ERROR_INVALID_PARAMETER);
    if ((wanted & ~object->Rights()) != 0) return Fail(ERROR_ACCESS_DENIED);
    const uint64_t offset = (static_cast<uint64_t>(offset_high) << 32) | offset_low;
    if (offset % kAllocationGranularity != 0) return Fail(ERROR_MAPPED_ALIGNMENT);
    const uint64_t size = object->State().size;
    const uint64_t length = bytes == 0 ? (offset < size ? size - offset : 0) : bytes;
    // NOTE: Windows NT answers ERROR_ACCESS_DENIED for a view that reaches past the mapping.
    if (length == 0 || offset >= size || length > size - offset) return Fail(ERROR_ACCESS_DENIED);

    const int protection = (wanted & (kViewWrite | kViewCopy)) ? PROT_READ | PROT_WRITE : PROT_READ;
    const int sharing = (wanted & kViewCopy) ? MAP_PRIVATE : MAP_SHARED;
    View view{object->Lease()->Share(named::LeaseKind::View), static_cast<size_t>(length)};
    void* base = mmap(nullptr, static_cast<size_t>(length), protection, sharing, object->ViewDescriptor(),
                      static_cast<off_t>(object->ViewBase() + offset));
    if (base == MAP_FAILED) return Fail(ERROR_NOT_ENOUGH_MEMORY);
    ViewTable& table = Views();
    std::lock_guard guard(table.lock);
    try {
      table.views[base] = std::move(view);
    } catch (...) {
      munmap(base, static_cast<size_t>(length));  // a view the table does not know could never be unmapped
      throw;
    }
    return base;
  });
}

KSTWIN_API BOOL WINAPI UnmapViewOfFile(LPCVOID base) {
  return kst::host::GuardedCall(FALSE, [&]() -> BOOL {
    using namespace kst;
    View view;
    {
      ViewTable& table = Views();
      std::lock_guard guard(table.lock);
      auto found = table.views.find(base);
      if (found == table.views.end()) {
        SetLastError(ERROR_INVALID_ADDRESS);
        return FALSE;
      }
      view = std::move(found->second);
      table.views.erase(found);
    }
    munmap(const_cast<void*>(base), view.length);
    return TRUE;  // the lease goes with view, outside the table's lock
  });
}

}  // extern "C"
