// CSList and CSListIterator. Nodes and lists are entered in the registry of live objects, so an
// iterator whose node was deleted through another iterator, or whose list is gone, is recognised
// and every call outside its preconditions does nothing instead of following a stale pointer.
#include "cslist.h"

#include <new>

#include "cslive.h"
#include "csmemobj.h"

// A node: four pointer-sized fields, 16 bytes, in a memory object of its own that stays locked for
// the node's life.
struct CSListNode {
  CSMemObject* memory_object;  // the node's own memory object
  void* data;                  // the stored pointer
  CSListNode* previous;
  CSListNode* next;
};
static_assert(sizeof(CSListNode) == 16, "a list node is four 32-bit fields");

namespace {

// The node this thread last found live, with the registry's departure count at that moment.
// While nothing has left the registry since, that node is still live, and so are its neighbours
// in its list: an iterator stepping along a list it alone uses needs no look-up per step.
struct ConfirmedNode {
  const CSListNode* node;
  const CSList* list;
  unsigned long departures;
};
thread_local ConfirmedNode confirmed_node = {nullptr, nullptr, 0};

// True when node is a live node of list; *departures (out) gets the count the answer holds for.
bool IsLiveNodeOf(const CSListNode* node, const CSList* list, unsigned long* departures) {
  if (node == nullptr) return false;
  // Read before the look-up, so that a departure during it makes the answer count as old.
  unsigned long now = cslive::Departures();
  *departures = now;
  if (confirmed_node.node == node && confirmed_node.list == list && confirmed_node.departures == now) {
    return true;
  }
  if (!cslive::IsLiveWithOwner(node, cslive::kListNode, list)) return false;
  confirmed_node = ConfirmedNode{node, list, now};
  return true;
}

// node, a neighbour of a node found live at departures, is live as long as that count holds.
void ConfirmNeighbour(const CSListNode* node, const CSList* list, unsigned long departures) {
  if (node != nullptr) confirmed_node = ConfirmedNode{node, list, departures};
}

}  // namespace

CSList::CSList() : head_(nullptr), tail_(nullptr), count_(0) {
  // NOTE: a list the registry could not take still works for its collection; only iterators find
  // it not live (a constructor has no way to report it).
  cslive::LiveRegistration registration(this, cslive::kList);
  if (registration.IsHeld()) registration.Keep();
}

CSList::~CSList() {
  CSListNode* node = head_;
  while (node != nullptr) {
    CSListNode* next = node->next;
    m_DestroyNode(node);
    node = next;
  }
  head_ = tail_ = nullptr;
  count_ = 0;
  cslive::LiveRegistration::Leave(this, cslive::kList);
}

// A node is registered with its list as owner and dies with it, so a live node also means a live
// list: one look-up (none while a walk's node is confirmed).
bool CSList::m_StandsOnNode(const CSListIterator& it) {
  unsigned long departures = 0;
  return it.list_ == this && IsLiveNodeOf(it.node_, this, &departures);
}

CSListNode* CSList::m_InsertAtHead(void* data) {
  CSListNode* node = m_MakeNode(data);
  if (node == nullptr) return nullptr;
  node->next = head_;
  if (head_ != nullptr) head_->previous = node;
  head_ = node;
  if (tail_ == nullptr) tail_ = node;
  ++count_;
  return node;
}

void CSList::m_Unlink(CSListNode* node) {
  if (node->previous != nullptr) {
    node->previous->next = node->next;
  } else {
    head_ = node->next;
  }
  if (node->next != nullptr) {
    node->next->previous = node->previous;
  } else {
    tail_ = node->previous;
  }
  m_DestroyNode(node);
  --count_;
}

CSListNode* CSList::m_FindNode(const void* data) {
  for (CSListNode* node = head_; node != nullptr; node = node->next) {
    if (node->data == data) return node;
  }
  return nullptr;
}

bool CSList::m_HoldsNode(const CSListNode* node) {
  return cslive::IsLiveWithOwner(node, cslive::kListNode, this);
}

CSListNode* CSList::m_NextNode(const CSListNode* node) {
  return node->next;
}

void* CSList::m_NodeData(const CSListNode* node) {
  return node->data;
}

// A locked 16-byte node holding data, with no neighbours; NULL when it cannot be made.
CSListNode* CSList::m_MakeNode(void* data) {
  CSMemObject* memory = nullptr;
  if (CSAllocMemory(sizeof(CSListNode), CSAlign_None, &memory, nullptr) != 0) {
    CSDisposeMemory(memory);  // made but not allocated; NULL is refused quietly
    return nullptr;
  }
  unsigned char* address = nullptr;
  if (CSLockMemory(memory, &address) != 0) {
    CSDisposeMemory(memory);
    return nullptr;
  }
  CSListNode* node = new (address) CSListNode{memory, data, nullptr, nullptr};
  cslive::LiveRegistration registration(node, cslive::kListNode, this);
  if (!registration.IsHeld()) {
    CSUnlockMemory(memory);
    CSDisposeMemory(memory);
    return nullptr;
  }
  registration.Keep();
  return node;
}

void CSList::m_DestroyNode(CSListNode* node) {
  cslive::LiveRegistration::Leave(node, cslive::kListNode);
  CSMemObject* memory = node->memory_object;
  CSUnlockMemory(memory);
  CSDisposeMemory(memory);
}

// Makes a node holding data and links it beside the iterator's node, on the given side; on an
// empty list the node becomes head and tail and the iterator moves onto it. See Insert and Append
// for the iterator's ordinal and the results.
long CSList::m_AddNode(CSListIterator& it, void* data, NodeSide side) {
  bool empty = count_ == 0;
  if (!empty && !m_StandsOnNode(it)) return CSList_ErrNoNode;
  CSListNode* node = m_MakeNode(data);
  if (node == nullptr) return CSList_ErrNoNode;
  if (empty) {
    head_ = tail_ = node;
    it.list_ = this;
    it.node_ = node;
    it.ordinal_ = 0;
  } else if (side == NodeSide::BeforeIterator) {
    CSListNode* before = it.node_;
    node->previous = before->previous;
    node->next = before;
    if (before->previous != nullptr) before->previous->next = node;
    before->previous = node;
    if (before == head_) head_ = node;
    ++it.ordinal_;
  } else {
    CSListNode* after = it.node_;
    node->previous = after;
    node->next = after->next;
    if (after->next != nullptr) after->next->previous = node;
    after->next = node;
    if (after == tail_) tail_ = node;
  }
  ++count_;
  return 0;
}

// Inserts a node before the iterator's node. On an empty list the node becomes head and tail and
// the iterator moves onto it; otherwise the iterator stays on its node, whose ordinal grows by 1.
// Returns -3 when no node can be made, or when the list is not empty and the iterator does not
// stand on one of its nodes (then nothing changes).
long CSList::Insert(CSListIterator& it, void* data) {
  return m_AddNode(it, data, NodeSide::BeforeIterator);
}

// Appends a node after the iterator's node; the iterator does not move (on an empty list it moves
// onto the new node). Returns -3 as Insert does.
long CSList::Append(CSListIterator& it, void* data) {
  return m_AddNode(it, data, NodeSide::AfterIterator);
}

// Removes the iterator's node. The iterator moves to the next node (ordinal unchanged), or from
// the tail to the previous node (ordinal - 1), or to no node (-1) when it was the only one.
// Nothing when the iterator does not stand on a node of this list.
void CSList::Delete(CSListIterator& it) {
  if (count_ == 0 || !m_StandsOnNode(it)) return;
  CSListNode* node = it.node_;
  if (node == head_ && node == tail_) {
    it.node_ = nullptr;
    it.ordinal_ = -1;
  } else if (node == tail_) {
    it.node_ = node->previous;
    --it.ordinal_;
  } else {
    it.node_ = node->next;
  }
  m_Unlink(node);
}

void* CSList::Get(CSListIterator& it) {
  if (!m_StandsOnNode(it)) return nullptr;
  void* data = it.node_->data;
  Delete(it);
  return data;
}

void* CSList::Peek(CSListIterator& it) {
  return m_StandsOnNode(it) ? it.node_->data : nullptr;
}

long CSList::Count() {
  return count_;
}

int CSList::IsEmpty() {
  return count_ == 0 ? 1 : 0;
}

// --- CSListIterator ----------------------------------------------------------------------------

CSListIterator::CSListIterator() : list_(nullptr), node_(nullptr), ordinal_(-1) {}

CSListIterator::CSListIterator(CSList& list) : list_(nullptr), node_(nullptr), ordinal_(-1) {
  Initialize(list);
}

CSListIterator::CSListIterator(const CSListIterator& other)
    : list_(other.list_), node_(other.node_), ordinal_(other.ordinal_) {}

CSListIterator& CSListIterator::operator=(const CSListIterator& other) {
  if (this == &other) return *this;
  list_ = other.list_;
  node_ = other.node_;
  ordinal_ = other.ordinal_;
  return *this;
}

CSListIterator::~CSListIterator() {}

CSList* CSListIterator::m_LiveList() const {
  return cslive::IsLive(list_, cslive::kList) ? list_ : nullptr;
}

// See CSList::m_StandsOnNode: a live node means a live list.
bool CSListIterator::m_OnLiveNode() const {
  unsigned long departures = 0;
  return IsLiveNodeOf(node_, list_, &departures);
}

void CSListIterator::Initialize(CSList& list) {
  list_ = &list;
  node_ = nullptr;
  ordinal_ = -1;
  Head();
}

CSListIterator& CSListIterator::Head() {
  CSList* list = m_LiveList();
  if (list == nullptr) return *this;
  node_ = list->head_;
  ordinal_ = node_ != nullptr ? 0 : -1;
  return *this;
}

CSListIterator& CSListIterator::Tail() {
  CSList* list = m_LiveList();
  if (list == nullptr) return *this;
  node_ = list->tail_;
  ordinal_ = list->count_ - 1;
  return *this;
}

void CSListIterator::GetNext() {
  unsigned long departures = 0;
  if (!IsLiveNodeOf(node_, list_, &departures)) return;
  node_ = node_->next;
  ordinal_ = node_ != nullptr ? ordinal_ + 1 : -1;
  ConfirmNeighbour(node_, list_, departures);
}

void CSListIterator::GetPrev() {
  unsigned long departures = 0;
  if (!IsLiveNodeOf(node_, list_, &departures)) return;
  node_ = node_->previous;
  --ordinal_;
  ConfirmNeighbour(node_, list_, departures);
}

// One step when n is a neighbour of the current ordinal, else a walk from the head; the ordinal
// becomes n. n = Count() leaves the iterator on no node with ordinal n.
CSListIterator& CSListIterator::operator[](long n) {
  CSList* list = m_LiveList();
  if (list == nullptr || n < 0 || n > list->count_) return *this;
  if (m_OnLiveNode() && n == ordinal_ + 1) {
    node_ = node_->next;
  } else if (m_OnLiveNode() && n == ordinal_ - 1) {
    node_ = node_->previous;
  } else {
    node_ = list->head_;
    for (long step = 0; step < n && node_ != nullptr; ++step) node_ = node_->next;
  }
  ordinal_ = n;
  return *this;
}

int CSListIterator::IsValid() {
  return m_OnLiveNode() ? 1 : 0;
}

int CSListIterator::IsHead() {
  CSList* list = m_LiveList();
  return list != nullptr && node_ == list->head_ ? 1 : 0;
}

int CSListIterator::IsTail() {
  CSList* list = m_LiveList();
  return list != nullptr && node_ == list->tail_ ? 1 : 0;
}

long CSListIterator::Ord() {
  return ordinal_;
}
