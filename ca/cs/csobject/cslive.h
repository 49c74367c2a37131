// The registry of live objects: every object of a class with a validity mark (and the few
// addresses the library hands out and later takes back) is entered here while it lives, so a
// validity test can reject a stale handle, a second dispose or a garbage pointer without reading
// the memory it points at. Internal to the library; thread-safe.
//
// A class with a validity mark registers under the mark's own value (0 to 0xFFFF), which keeps
// the classes apart without a central list: a later class adds nothing here, it only calls
// Register/Unregister with its mark. Things without a mark use the kinds above 0xFFFF below.
#pragma once

namespace cslive {

using LiveKind = unsigned long;

constexpr LiveKind kMemObject = 0xABCD;        // CSMemObject (its validity mark)
constexpr LiveKind kMemoryData = 0x10000;      // data address of a heap memory object; owner: the object
constexpr LiveKind kMemBlock = 0x10001;        // CSMemBlock
constexpr LiveKind kMemCollection = 0x10002;   // CSMemCollection
constexpr LiveKind kList = 0x10003;            // CSList
constexpr LiveKind kListNode = 0x10004;        // a node of a CSList; owner: the list
constexpr LiveKind kPlacedObject = 0x10005;    // an object placed in its own memory object; owner: it
constexpr LiveKind kCollectionNode = 0x10006;  // a block in a collection; owner: the block's list node

// Enters address as a live kind with an owner (any pointer the kind wants to find again; NULL
// when it needs none). An address already live as kind gets the new owner. Returns false when
// the registry could not grow (out of memory): the address then counts as not live.
[[nodiscard]] bool Register(const void* address, LiveKind kind, const void* owner = nullptr);

// Removes address as kind; nothing when it is not live.
void Unregister(const void* address, LiveKind kind);

// Removes address as kind only while it is registered with owner.
void UnregisterIfOwner(const void* address, LiveKind kind, const void* owner);

// True when address is live as kind. NULL is never live.
bool IsLive(const void* address, LiveKind kind);

// True when address is live as kind and was registered with owner.
bool IsLiveWithOwner(const void* address, LiveKind kind, const void* owner);

// The owner registered with address, NULL when address is not live as kind.
const void* OwnerOf(const void* address, LiveKind kind);

// A count that changes whenever anything leaves the registry. While it stays the same, whatever
// was found live is still live (a walk along a list's nodes can rely on that between look-ups).
unsigned long Departures();

// The one way every class enters its objects in the registry: the entry is made at construction
// and taken out again when the registration ends, unless the object has taken it over (Keep);
// the object's destructor then ends it through Leave. A construction that could not register
// (no memory) sees it in IsHeld and fails instead of leaving an object that nothing accepts.
class LiveRegistration {
public:
  LiveRegistration(const void* address, LiveKind kind, const void* owner = nullptr)
      : address_(address), kind_(kind), held_(Register(address, kind, owner)) {}
  ~LiveRegistration() {
    if (held_ && !kept_) Unregister(address_, kind_);
  }
  LiveRegistration(const LiveRegistration&) = delete;
  LiveRegistration& operator=(const LiveRegistration&) = delete;

  [[nodiscard]] bool IsHeld() const { return held_; }
  // The object keeps the entry beyond this scope.
  void Keep() { kept_ = true; }
  // Ends an entry the object kept.
  static void Leave(const void* address, LiveKind kind) { Unregister(address, kind); }

private:
  const void* address_;
  LiveKind kind_;
  bool held_;
  bool kept_ = false;
};

}  // namespace cslive
