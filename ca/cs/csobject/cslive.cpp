// The registry of live objects.
#include "cslive.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <shared_mutex>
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

// Readers (the validity tests, one look-up each) share the lock; only entering and leaving take
// it alone.
struct Registry {
  std::shared_mutex lock;
  std::unordered_map<LiveKey, const void*, LiveKeyHash> owners;  // key -> owner
  std::atomic<unsigned long> departures{0};
};

// NOTE: made once and never destroyed, so objects that die during the process's exit (static
// objects of other modules, destroyed in any order) still find the registry.
Registry& TheRegistry() {
  static Registry* registry = new Registry;
  return *registry;
}

// Made when the library is loaded, so that no later call has to allocate it (a registry that
// could not be made then would throw out of a call that promises to report no memory).
[[maybe_unused]] const Registry& registry_made_at_load = TheRegistry();

}  // namespace

bool Register(const void* address, LiveKind kind, const void* owner) {
  if (address == nullptr) return false;
  Registry& registry = TheRegistry();
  std::lock_guard<std::shared_mutex> guard(registry.lock);
  // NOTE: only the container's allocation can throw here (std::bad_alloc); catching everything
  // keeps std's type descriptors out of the library's exports.
  try {
    auto entry = registry.owners.try_emplace(KeyOf(address, kind), owner);
    if (!entry.second && entry.first->second != owner) {
      entry.first->second = owner;  // the old owner's entry is gone as surely as if it had left
      registry.departures.fetch_add(1);
    }
  } catch (...) {
    return false;
  }
  return true;
}

void Unregister(const void* address, LiveKind kind) {
  if (address == nullptr) return;
  Registry& registry = TheRegistry();
  std::lock_guard<std::shared_mutex> guard(registry.lock);
  if (registry.owners.erase(KeyOf(address, kind)) != 0) registry.departures.fetch_add(1);
}

void UnregisterIfOwner(const void* address, LiveKind kind, const void* owner) {
  if (address == nullptr) return;
  Registry& registry = TheRegistry();
  std::lock_guard<std::shared_mutex> guard(registry.lock);
  auto found = registry.owners.find(KeyOf(address, kind));
  if (found == registry.owners.end() || found->second != owner) return;
  registry.owners.erase(found);
  registry.departures.fetch_add(1);
}

unsigned long Departures() {
  return TheRegistry().departures.load();
}

bool IsLive(const void* address, LiveKind kind) {
  if (address == nullptr) return false;
  Registry& registry = TheRegistry();
  std::shared_lock<std::shared_mutex> guard(registry.lock);
  return registry.owners.count(KeyOf(address, kind)) != 0;
}

bool IsLiveWithOwner(const void* address, LiveKind kind, const void* owner) {
  if (address == nullptr) return false;
  Registry& registry = TheRegistry();
  std::shared_lock<std::shared_mutex> guard(registry.lock);
  auto found = registry.owners.find(KeyOf(address, kind));
  return found != registry.owners.end() && found->second == owner;
}

const void* OwnerOf(const void* address, LiveKind kind) {
  if (address == nullptr) return nullptr;
  Registry& registry = TheRegistry();
  std::shared_lock<std::shared_mutex> guard(registry.lock);
  auto found = registry.owners.find(KeyOf(address, kind));
  return found == registry.owners.end() ? nullptr : found->second;
}

}  // namespace cslive
