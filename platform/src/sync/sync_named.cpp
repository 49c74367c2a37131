// Named objects of the machine: their shared memory blocks, the table of processes holding each
// block, the machine-wide lock that orders creating, opening and letting go, and the process's
// registry of attachments.
#include "sync/sync_named.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "host/host_error.h"
#include "host/thread_identity.h"
#include "machine/machine.h"

namespace kst::named {

namespace {

constexpr uint32_t kBlockMagic = 0x4E54534B;  // "KSTN"
constexpr uint32_t kLayoutVersion = 2;        // 2: mutexes without host robust mutexes
constexpr size_t kMaxHolders = 200;

// A process that maps a block: its id and start time, so a reused process id is not taken for
// it, and whether it holds handles (which keep the name) or only views.
struct Holder {
  int32_t pid;
  uint32_t has_handles;
  uint64_t start_time;
};

struct BlockHeader {
  uint32_t magic;
  uint32_t layout_version;
  uint32_t kind;
  uint32_t holder_count;
  uint32_t name_removed;  // the block's name is gone (a new object may have it now)
  uint32_t name_length;
  char name[MAX_PATH + 1];
  Holder holders[kMaxHolders];
};
static_assert(sizeof(BlockHeader) <= kStateOffset, "the header must fit its page");

uint64_t OwnStartTime() {
  return sync::CurrentProcessIdentity().start_time;
}

bool HolderAlive(const Holder& holder) {
  if (holder.pid == getpid()) return holder.start_time == OwnStartTime();
  sync::ThreadIdentity process;
  process.pid = holder.pid;
  process.tid = holder.pid;
  process.start_time = holder.start_time;
  return sync::IsAlive(process);
}

void PruneDeadHoldersNoLock(BlockHeader& header) {
  uint32_t kept = 0;
  const uint32_t count = header.holder_count <= kMaxHolders ? header.holder_count : 0;
  for (uint32_t i = 0; i < count; ++i) {
    if (HolderAlive(header.holders[i])) header.holders[kept++] = header.holders[i];
  }
  header.holder_count = kept;
}

bool AddSelfAsHolderNoLock(BlockHeader& header) {
  if (header.holder_count >= kMaxHolders) return false;
  Holder& holder = header.holders[header.holder_count++];
  holder.pid = getpid();
  holder.has_handles = 1;
  holder.start_time = OwnStartTime();
  return true;
}

bool AnyHolderHasHandlesNoLock(const BlockHeader& header) {
  for (uint32_t i = 0; i < header.holder_count && i < kMaxHolders; ++i) {
    if (header.holders[i].has_handles) return true;
  }
  return false;
}

// Removes the block's name once no live process holds a handle to it. The caller holds the
// machine's lock.
void RemoveNameIfUnheldNoLock(BlockHeader& header, const std::string& shm_name) {
  PruneDeadHoldersNoLock(header);
  if (header.name_removed || AnyHolderHasHandlesNoLock(header)) return;
  shm_unlink(shm_name.c_str());
  header.name_removed = 1;
}

void RemoveSelfAsHolderNoLock(BlockHeader& header) {
  uint32_t kept = 0;
  for (uint32_t i = 0; i < header.holder_count && i < kMaxHolders; ++i) {
    if (header.holders[i].pid != getpid()) header.holders[kept++] = header.holders[i];
  }
  header.holder_count = kept;
}

// The machine-wide lock over named blocks: an exclusive flock on a file of the machine's run
// folder. The host releases it when the holder dies, so a crash cannot block the machine.
class MachineObjectLock {
public:
  explicit MachineObjectLock(const std::string& path) {
    fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ < 0) {
      error_ = errno;
      return;
    }
    while (flock(fd_, LOCK_EX) != 0) {
      if (errno == EINTR) continue;
      error_ = errno;
      close(fd_);
      fd_ = -1;
      return;
    }
  }
  ~MachineObjectLock() {
    if (fd_ >= 0) close(fd_);  // closing the descriptor releases the lock
  }
  MachineObjectLock(const MachineObjectLock&) = delete;
  MachineObjectLock& operator=(const MachineObjectLock&) = delete;

  bool Held() const { return fd_ >= 0; }
  int Error() const { return error_; }

private:
  int fd_ = -1;
  int error_ = 0;
};

std::string LockPathOfCurrentMachine() {
  const std::string run = Machine::Current().RunFolder();
  mkdir(run.c_str(), 0755);  // older machines may lack it; EEXIST is the normal case
  return run + "/named-objects.lock";
}

// The process's attachments. Heap-allocated and never destroyed: leases may be given back by
// static destructors of other libraries late at exit.
struct Registry {
  std::mutex lock;
  std::map<const Attachment*, std::unique_ptr<Attachment>> attachments;
  // The named attachments that hold handles, by shared memory name: a second CreateMutexA of
  // one name in this process must use the same mapping.
  std::map<std::string, Attachment*> by_name;
  bool exiting = false;  // the holder entries are gone; blocks are only unmapped from now on
};

Registry& TheRegistry() {
  static Registry* registry = new Registry;
  return *registry;
}

// The last handle of this process is gone: the process gives up the name (removed when no
// other process holds a handle either). The caller holds the registry's lock.
void GiveUpNameNoLock(Registry& registry, Attachment& attachment) {
  if (attachment.name_given_up) return;
  attachment.name_given_up = true;
  if (!attachment.Named()) return;
  registry.by_name.erase(attachment.SharedMemoryName());
  if (registry.exiting) return;
  MachineObjectLock lock(attachment.LockPath());
  if (!lock.Held()) return;
  auto& header = *static_cast<BlockHeader*>(attachment.Base());
  for (uint32_t i = 0; i < header.holder_count && i < kMaxHolders; ++i) {
    if (header.holders[i].pid == getpid()) header.holders[i].has_handles = 0;
  }
  RemoveNameIfUnheldNoLock(header, attachment.SharedMemoryName());
}

// Lets go of an attachment without users: leaves the holder table and unmaps the block.
// The caller holds the registry's lock.
void DetachNoLock(Registry& registry, Attachment* attachment) {
  GiveUpNameNoLock(registry, *attachment);
  if (attachment->Named() && !registry.exiting) {
    MachineObjectLock lock(attachment->LockPath());
    if (lock.Held()) RemoveSelfAsHolderNoLock(*static_cast<BlockHeader*>(attachment->Base()));
  }
  registry.attachments.erase(attachment);  // unmaps and closes
}

bool Unused(const Attachment& attachment) {
  return attachment.handle_users == 0 && attachment.view_users == 0;
}

// Lets go of attachments that no handle or view uses any more. The caller holds the registry's
// lock.
void SweepRetainedNoLock(Registry& registry) {
  // Without allocating: leases call this from their destructors.
  for (auto entry = registry.attachments.begin(); entry != registry.attachments.end();) {
    if (!Unused(*entry->second)) {
      ++entry;
      continue;
    }
    DetachNoLock(registry, entry->second.get());
    entry = registry.attachments.begin();
  }
}

// At exit, leave the holder tables of the blocks this process still maps, so the last process
// of a machine removes the names even when it did not close its handles. The blocks stay mapped:
// other threads may still run.
struct ExitCleanup {
  ~ExitCleanup() {
    Registry& registry = TheRegistry();
    std::lock_guard guard(registry.lock);
    for (auto& [key, attachment] : registry.attachments) {
      if (!attachment->Named()) continue;
      MachineObjectLock lock(attachment->LockPath());
      if (!lock.Held()) continue;
      auto& header = *static_cast<BlockHeader*>(attachment->Base());
      RemoveSelfAsHolderNoLock(header);
      RemoveNameIfUnheldNoLock(header, attachment->SharedMemoryName());
    }
    registry.exiting = true;
  }
} g_exit_cleanup;

DWORD ErrorOfAllocation(int error_number) {
  return (error_number == ENOSPC || error_number == ENOMEM || error_number == EFBIG)
             ? ERROR_NOT_ENOUGH_MEMORY
             : ErrorFromErrno(error_number);
}

void* MapHeaderAndState(int descriptor) {
  void* base = mmap(nullptr, kDataOffset, PROT_READ | PROT_WRITE, MAP_SHARED, descriptor, 0);
  return base == MAP_FAILED ? nullptr : base;
}

AttachResult Failure(DWORD error) {
  AttachResult result;
  result.error = error;
  return result;
}

// What an attach may need, made before anything changes, so that running out of memory leaves no
// block, holder entry or registry entry behind: the attachment (not yet mapped), its handle's
// lease, and the registry's entries for it (map nodes, inserted without allocating).
struct Prepared {
  Attachment* attachment = nullptr;
  std::shared_ptr<Lease> lease;
  decltype(Registry::attachments)::node_type attachment_node;
  decltype(Registry::by_name)::node_type name_node;

  Prepared(ObjectKind kind, const std::string& shm_name, const std::string& lock_path) {
    decltype(Registry::attachments) attachments;
    auto made = std::make_unique<Attachment>(kind, shm_name, lock_path, -1, nullptr);
    attachment = made.get();
    attachments.emplace(attachment, std::move(made));
    attachment_node = attachments.extract(attachments.begin());
    if (!shm_name.empty()) {
      decltype(Registry::by_name) by_name;
      by_name.emplace(shm_name, attachment);
      name_node = by_name.extract(by_name.begin());
    }
    lease = std::make_shared<Lease>(LeaseKind::Handle);
  }
};

AttachResult Success(Attachment* attachment, bool created, Prepared& prepared) {
  AttachResult result;
  ++attachment->handle_users;
  prepared.lease->Bind(attachment);
  result.lease = std::move(prepared.lease);
  result.created = created;
  return result;
}

// Enters the prepared attachment, now mapped, into the registry. Allocates nothing.
Attachment* Register(Registry& registry, Prepared& prepared) {
  Attachment* raw = prepared.attachment;
  if (raw->Named()) registry.by_name.insert(std::move(prepared.name_node));
  registry.attachments.insert(std::move(prepared.attachment_node));
  return raw;
}

enum class Existing { Attached, Absent, Failed };

// Opens the block of an existing object and joins its holders. A block whose holders have all
// died, or that was left half made by a crash, is removed and counts as absent.
// The caller holds the registry's lock and the machine's lock.
Existing OpenExistingNoLock(Registry& registry, const std::string& shm_name, std::string_view windows_name,
                            ObjectKind kind, Prepared& prepared, AttachResult& result) {
  const int fd = shm_open(shm_name.c_str(), O_RDWR | O_CLOEXEC, 0);
  if (fd < 0) {
    if (errno == ENOENT) return Existing::Absent;
    result = Failure(ErrorFromErrno(errno));
    return Existing::Failed;
  }
  struct stat info;
  void* base = nullptr;
  if (fstat(fd, &info) == 0 && static_cast<size_t>(info.st_size) >= kDataOffset) base = MapHeaderAndState(fd);
  auto* header = static_cast<BlockHeader*>(base);
  // Half made by a process that crashed, or left behind by processes that died holding handles.
  bool stale = !header || header->magic != kBlockMagic || header->layout_version != kLayoutVersion;
  if (!stale) {
    RemoveNameIfUnheldNoLock(*header, shm_name);
    stale = header->name_removed != 0;
  } else {
    shm_unlink(shm_name.c_str());
  }
  if (stale) {
    if (base) munmap(base, kDataOffset);
    close(fd);
    return Existing::Absent;
  }
  const bool same_name = header->name_length == windows_name.size() &&
                         std::memcmp(header->name, windows_name.data(), windows_name.size()) == 0;
  // NOTE: Windows answers ERROR_INVALID_HANDLE when the name belongs to an object of another
  // kind (all kinds share one namespace). A shortened name whose hash collides is treated alike.
  if (!same_name || header->kind != static_cast<uint32_t>(kind)) {
    munmap(base, kDataOffset);
    close(fd);
    result = Failure(ERROR_INVALID_HANDLE);
    return Existing::Failed;
  }
  if (!AddSelfAsHolderNoLock(*header)) {
    munmap(base, kDataOffset);
    close(fd);
    result = Failure(ERROR_NOT_ENOUGH_MEMORY);
    return Existing::Failed;
  }
  prepared.attachment->Adopt(fd, base);
  result = Success(Register(registry, prepared), false, prepared);
  return Existing::Attached;
}

// Makes a new block. The caller holds the registry's lock and the machine's lock.
AttachResult CreateNoLock(Registry& registry, const std::string& shm_name, std::string_view windows_name,
                          size_t block_bytes, const Initialiser& initialise, Prepared& prepared) {
  const int fd = shm_open(shm_name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return Failure(ErrorFromErrno(errno));
  auto abandon = [&](DWORD error) {
    close(fd);
    shm_unlink(shm_name.c_str());
    return Failure(error);
  };
  // Reserve the memory now, so a full /dev/shm fails here and not later as a fault on access.
  if (const int error = posix_fallocate(fd, 0, static_cast<off_t>(block_bytes)); error != 0) {
    return abandon(ErrorOfAllocation(error));
  }
  void* base = MapHeaderAndState(fd);
  if (!base) return abandon(ErrorOfAllocation(errno));
  auto* header = static_cast<BlockHeader*>(base);
  header->layout_version = kLayoutVersion;
  header->kind = static_cast<uint32_t>(prepared.attachment->Kind());
  header->name_length = static_cast<uint32_t>(windows_name.size());
  std::memcpy(header->name, windows_name.data(), windows_name.size());
  header->name[windows_name.size()] = '\0';
  header->holder_count = 0;
  header->name_removed = 0;
  AddSelfAsHolderNoLock(*header);
  prepared.attachment->Adopt(fd, base);
  if (const DWORD error = initialise(*prepared.attachment); error != ERROR_SUCCESS) {
    prepared.attachment_node = {};  // unmaps and closes
    shm_unlink(shm_name.c_str());
    return Failure(error);
  }
  header->magic = kBlockMagic;  // last: a block without it was left half made
  return Success(Register(registry, prepared), true, prepared);
}

// A block this process still maps (for views, or for a mutex a thread of it owns) after closing
// its handles is taken up again when its name still stands for it, so one object is never mapped
// twice in a process. The caller holds the registry's lock and the machine's lock.
Attachment* ReviveNoLock(Registry& registry, const std::string& shm_name, Prepared& prepared) {
  for (auto& [key, attachment] : registry.attachments) {
    if (!attachment->name_given_up || attachment->SharedMemoryName() != shm_name) continue;
    auto& header = *static_cast<BlockHeader*>(attachment->Base());
    RemoveNameIfUnheldNoLock(header, shm_name);
    if (header.name_removed) continue;
    for (uint32_t i = 0; i < header.holder_count && i < kMaxHolders; ++i) {
      if (header.holders[i].pid == getpid()) header.holders[i].has_handles = 1;
    }
    attachment->name_given_up = false;
    prepared.name_node.mapped() = attachment.get();
    registry.by_name.insert(std::move(prepared.name_node));
    return attachment.get();
  }
  return nullptr;
}

char HexDigit(unsigned value) {
  return "0123456789ABCDEF"[value & 15];
}

}  // namespace

Attachment::Attachment(ObjectKind kind, std::string shm_name, std::string lock_path, int descriptor,
                       void* base)
    : kind_(kind),
      shm_name_(std::move(shm_name)),
      lock_path_(std::move(lock_path)),
      descriptor_(descriptor),
      base_(base) {}

Attachment::~Attachment() {
  if (base_) munmap(base_, kDataOffset);
  if (descriptor_ >= 0) close(descriptor_);
}

// Gives the lease back; the last handle gives up the name, the last user unmaps the block.
Lease::~Lease() {
  if (!attachment_) return;  // made ahead and never bound
  Registry& registry = TheRegistry();
  std::lock_guard guard(registry.lock);
  if (kind_ == LeaseKind::Handle) {
    if (--attachment_->handle_users == 0) GiveUpNameNoLock(registry, *attachment_);
  } else {
    --attachment_->view_users;
  }
  SweepRetainedNoLock(registry);
}

// See sync_named.h.
std::shared_ptr<Lease> Lease::Share(LeaseKind kind) const {
  Registry& registry = TheRegistry();
  std::lock_guard guard(registry.lock);
  auto lease = std::make_shared<Lease>(attachment_, kind);  // first: it may fail
  if (kind == LeaseKind::Handle) {
    ++attachment_->handle_users;
  } else {
    ++attachment_->view_users;
  }
  return lease;
}

// See sync_named.h.
DWORD CheckObjectName(std::string_view name) {
  if (name.size() > MAX_PATH) return ERROR_FILENAME_EXCED_RANGE;
  // NOTE: Windows NT reads a backslash as a folder of its object namespace, and this machine has
  // no object folders: ERROR_PATH_NOT_FOUND, as NT answers for a folder that does not exist.
  if (name.find('\\') != std::string_view::npos) return ERROR_PATH_NOT_FOUND;
  return ERROR_SUCCESS;
}

// See sync_named.h.
std::string SharedMemoryNameFor(std::string_view windows_name) {
  std::string escaped;
  for (unsigned char c : windows_name) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '_' || c == '.';
    if (plain) {
      escaped += static_cast<char>(c);
    } else {
      escaped += '%';
      escaped += HexDigit(c >> 4);
      escaped += HexDigit(c);
    }
  }
  // Host names are limited to 255 bytes; a long name keeps its start and gets a hash of the whole.
  constexpr size_t kLongest = 180;
  if (escaped.size() > kLongest) {
    uint64_t hash = 0xcbf29ce484222325ULL;  // FNV-1a
    for (unsigned char c : windows_name) {
      hash ^= c;
      hash *= 0x100000001b3ULL;
    }
    char tail[24];
    std::snprintf(tail, sizeof tail, "~%016llx", static_cast<unsigned long long>(hash));
    escaped = escaped.substr(0, kLongest - 20) + tail;
  }
  return "/" + Machine::Current().ObjectPrefix() + ".o." + escaped;
}

// See sync_named.h. Under the registry's lock: this process's own attachment first, then under
// the machine's lock a block kept for views, an existing block, or a new one.
AttachResult Attach(std::string_view windows_name, ObjectKind kind, OpenMode mode, size_t block_bytes,
                    const Initialiser& initialise) {
  if (const DWORD error = CheckObjectName(windows_name); error != ERROR_SUCCESS) return Failure(error);
  if (block_bytes < kDataOffset) block_bytes = kDataOffset;
  const std::string shm_name = SharedMemoryNameFor(windows_name);
  const std::string lock_path = LockPathOfCurrentMachine();
  Prepared prepared(kind, shm_name, lock_path);

  Registry& registry = TheRegistry();
  std::lock_guard guard(registry.lock);
  SweepRetainedNoLock(registry);
  if (auto found = registry.by_name.find(shm_name); found != registry.by_name.end()) {
    if (found->second->Kind() != kind) return Failure(ERROR_INVALID_HANDLE);
    return Success(found->second, false, prepared);
  }
  MachineObjectLock lock(lock_path);
  if (!lock.Held()) return Failure(ErrorFromErrno(lock.Error()));
  if (Attachment* kept = ReviveNoLock(registry, shm_name, prepared); kept) {
    if (kept->Kind() != kind) return Failure(ERROR_INVALID_HANDLE);
    return Success(kept, false, prepared);
  }
  AttachResult result;
  switch (OpenExistingNoLock(registry, shm_name, windows_name, kind, prepared, result)) {
    case Existing::Attached:
    case Existing::Failed:
      return result;
    case Existing::Absent:
      break;
  }
  if (mode == OpenMode::OpenExisting) return Failure(ERROR_FILE_NOT_FOUND);
  return CreateNoLock(registry, shm_name, windows_name, block_bytes, initialise, prepared);
}

// See sync_named.h.
AttachResult AttachPrivate(ObjectKind kind, size_t block_bytes, const Initialiser& initialise) {
  if (block_bytes < kDataOffset) block_bytes = kDataOffset;
  Prepared prepared(kind, std::string(), std::string());
  const int fd = memfd_create("kstwin-object", MFD_CLOEXEC);
  if (fd < 0) return Failure(ErrorOfAllocation(errno));
  if (const int error = posix_fallocate(fd, 0, static_cast<off_t>(block_bytes)); error != 0) {
    close(fd);
    return Failure(ErrorOfAllocation(error));
  }
  void* base = MapHeaderAndState(fd);
  if (!base) {
    const int error = errno;
    close(fd);
    return Failure(ErrorOfAllocation(error));
  }
  prepared.attachment->Adopt(fd, base);
  if (const DWORD error = initialise(*prepared.attachment); error != ERROR_SUCCESS) return Failure(error);
  Registry& registry = TheRegistry();
  std::lock_guard guard(registry.lock);
  return Success(Register(registry, prepared), true, prepared);
}

}  // namespace kst::named
