// The registry of live objects.
#include "cslive.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <unordered_map>

namespace cslive {
namespace {

// One key per (kind, address): kinds fit in 32 bits and addresses are 32 bits wide. NOTE: the key
// is a type of this file's own, so the container's template code is local to the library and not
// exported along with it (std's templates have default visibility).
struct LiveKey {
  std::uint64_t value;
  bool operator==(const LiveKey& other) const { return value == other.value; }
};

struct LiveKeyHash {
  std::size_t operator()(const LiveKey& key) const { return std::hash<std::uint64_t>()(key.value); }
};

LiveKey KeyOf(const void* address, LiveKind kind) {
  return LiveKey{(static_cast<std::uint64_t>(kind) << 32) | reinterpret_cast<std::uintptr_t>(address)};
}

struct Registry {
  std::mutex lock;
  std::unordered_map<LiveKey, const void*, LiveKeyHash> owners;  // key -> owner
};

// NOTE: made once and never destroyed, so objects that die during the process's exit (static
// objects of other modules, destroyed in any order) still find the registry.
Registry& TheRegistry() {
  static Registry* registry = new Registry;
  return *registry;
}

}  // namespace

bool Register(const void* address, LiveKind kind, const void* owner) {
  if (address == nullptr) return false;
  Registry& registry = TheRegistry();
  std::lock_guard<std::mutex> guard(registry.lock);
  // NOTE: only the container's allocation can throw here (std::bad_alloc); catching everything
  // keeps std's type descriptors out of the library's exports.
  try {
    registry.owners[KeyOf(address, kind)] = owner;
  } catch (...) {
    return false;
  }
  return true;
}

void Unregister(const void* address, LiveKind kind) {
  if (address == nullptr) return;
  Registry& registry = TheRegistry();
  std::lock_guard<std::mutex> guard(registry.lock);
  registry.owners.erase(KeyOf(address, kind));
}

bool IsLive(const void* address, LiveKind kind) {
  if (address == nullptr) return false;
  Registry& registry = TheRegistry();
  std::lock_guard<std::mutex> guard(registry.lock);
  return registry.owners.count(KeyOf(address, kind)) != 0;
}

bool IsLiveWithOwner(const void* address, LiveKind kind, const void* owner) {
  if (address == nullptr) return false;
  Registry& registry = TheRegistry();
  std::lock_guard<std::mutex> guard(registry.lock);
  auto found = registry.owners.find(KeyOf(address, kind));
  return found != registry.owners.end() && found->second == owner;
}

const void* OwnerOf(const void* address, LiveKind kind) {
  if (address == nullptr) return nullptr;
  Registry& registry = TheRegistry();
  std::lock_guard<std::mutex> guard(registry.lock);
  auto found = registry.owners.find(KeyOf(address, kind));
  return found == registry.owners.end() ? nullptr : found->second;
}

}  // namespace cslive
