// CISStringList: a singly linked list whose entries and strings are blocks of one collection.
#include <windows.h>

#include "cisstrlst.h"
#include "cslive.h"
#include "csmemblk.h"
#include "csmemfn.h"
#include "csstrcheck.h"
#include "csstring.h"

namespace {

using csstrcheck::IsReadableString;

constexpr unsigned long kListMark = 50;  // also the list's kind in the registry of live objects

// The bookkeeping arguments of the list's blocks (not used by the collection).
char kSourceName[] = "cisstrlst.cpp";
constexpr unsigned long kEntryLine = 215;
constexpr unsigned long kStringLine = 227;

// The content of an entry block.
struct Entry {
  unsigned long size;  // sizeof(Entry)
  CSMemBlock* next;    // NULL for the tail
  char* string;        // locked data of the string block
};
static_assert(sizeof(Entry) == 12, "an entry is a 12-byte block");

unsigned long StringLength(const char* s) {
  unsigned long length = 0;
  while (s[length] != '\0') ++length;
  return length;
}

}  // namespace

CISStringList::CISStringList()
    : validity_mark_(kListMark),
      head_(nullptr),
      tail_(nullptr),
      cursor_(nullptr),
      count_(0),
      cursor_ordinal_(1) {
  if (!cslive::Register(this, kListMark)) validity_mark_ = 0;
}

CISStringList::~CISStringList() {
  if (m_IsValid()) {
    while (head_ != nullptr) DeleteFirstEntry();
  }
  validity_mark_ = 0;
  cslive::Unregister(this, kListMark);
  // The collection's own destructor frees whatever is left.
}

bool CISStringList::m_IsValid() const {
  return cslive::IsLive(this, kListMark) && validity_mark_ == kListMark;
}

CSMemBlock* CISStringList::m_Next(CSMemBlock* entry) {
  const Entry* data = reinterpret_cast<const Entry*>(entry->Lock());
  if (data == nullptr) return nullptr;
  CSMemBlock* next = data->next;
  entry->Unlock();
  return next;
}

char* CISStringList::m_String(CSMemBlock* entry) {
  const Entry* data = reinterpret_cast<const Entry*>(entry->Lock());
  if (data == nullptr) return nullptr;
  char* string = data->string;
  entry->Unlock();
  return string;
}

void CISStringList::m_SetNext(CSMemBlock* entry, CSMemBlock* next) {
  Entry* data = reinterpret_cast<Entry*>(entry->Lock());
  if (data == nullptr) return;
  data->next = next;
  entry->Unlock();
}

void CISStringList::m_FreeEntry(CSMemBlock* entry) {
  char* string = m_String(entry);
  if (string != nullptr) (void)entries_.DeleteBlockPtr(reinterpret_cast<unsigned char*>(string));
  (void)entries_.DeleteBlock(entry);
}

CISStrErr CISStringList::CreateStrEntry(unsigned long length) {
  CSMemBlock* entry = nullptr;
  if (entries_.NewBlockA(sizeof(Entry), 0, &entry, kSourceName, kEntryLine) != 0 || entry == nullptr) {
    return CISStr_ErrFull;
  }
  unsigned char* string = nullptr;
  if (length + 1 == 0 || entries_.NewBlockPtrA(length + 1, 0, &string, kSourceName, kStringLine) != 0 ||
      string == nullptr) {
    (void)entries_.DeleteBlock(entry);
    return CISStr_ErrFull;
  }
  Entry* data = reinterpret_cast<Entry*>(entry->Lock());
  if (data == nullptr) {
    (void)entries_.DeleteBlockPtr(string);
    (void)entries_.DeleteBlock(entry);
    return CISStr_ErrFull;
  }
  data->size = sizeof(Entry);
  data->next = nullptr;
  data->string = reinterpret_cast<char*>(string);
  string[0] = '\0';
  entry->Unlock();

  if (head_ == nullptr) {
    head_ = tail_ = cursor_ = entry;
    cursor_ordinal_ = 1;
  } else {
    m_SetNext(tail_, entry);
    tail_ = entry;
  }
  ++count_;
  return CISStr_Success;
}

CISStrErr CISStringList::Add(const char* s) {
  if (!IsReadableString(s)) return CISStr_ErrString;
  if (!m_IsValid()) return CISStr_ErrInvalid;
  if (count_ == kMaxCount) return CISStr_ErrFull;
  const unsigned long length = StringLength(s);
  const CISStrErr result = CreateStrEntry(length);
  if (result != CISStr_Success) return result;
  char* copy = m_String(tail_);
  CSCopyMemory(s, copy, length);
  copy[length] = '\0';
  return CISStr_Success;
}

const char* CISStringList::Find(unsigned char n) {
  if (!m_IsValid() || head_ == nullptr || n > count_) return nullptr;
  if (n == 0) return m_String(tail_);
  if (n == cursor_ordinal_ + 1 && cursor_ != nullptr) {
    CSMemBlock* next = m_Next(cursor_);
    if (next == nullptr) {
      cursor_ = head_;
      cursor_ordinal_ = 1;
      return nullptr;
    }
    cursor_ = next;
    cursor_ordinal_ = n;
    return m_String(next);
  }
  CSMemBlock* entry = head_;
  for (unsigned char step = 1; step < n && entry != nullptr; ++step) entry = m_Next(entry);
  if (entry == nullptr) return nullptr;
  if (entry == tail_) {
    cursor_ = head_;
    cursor_ordinal_ = 1;
  } else {
    cursor_ = entry;
    cursor_ordinal_ = n;
  }
  return m_String(entry);
}

unsigned long CISStringList::Length() {
  if (!m_IsValid()) return 0;
  unsigned long total = 0;
  for (CSMemBlock* entry = head_; entry != nullptr; entry = m_Next(entry)) {
    const char* string = m_String(entry);
    if (string != nullptr) total += StringLength(string);
  }
  return total;
}

unsigned char CISStringList::Count() {
  return m_IsValid() ? count_ : 0;
}

CISStrErr CISStringList::Replace(const char* s) {
  if (!m_IsValid() || (s != nullptr && !IsReadableString(s))) return CISStr_ErrInvalid;
  if (head_ != nullptr) DeleteLastEntry();
  return s != nullptr ? Add(s) : CISStr_Success;
}

void CISStringList::DeleteFirstEntry() {
  CSMemBlock* first = head_;
  if (first == nullptr) return;
  head_ = m_Next(first);
  if (head_ == nullptr) tail_ = nullptr;
  m_FreeEntry(first);
  --count_;
  cursor_ = head_;
  cursor_ordinal_ = 1;
}

void CISStringList::DeleteLastEntry() {
  CSMemBlock* last = tail_;
  if (last == nullptr) return;
  if (count_ <= 1) {
    m_FreeEntry(last);
    head_ = tail_ = cursor_ = nullptr;
    count_ = 0;
    cursor_ordinal_ = 1;
    return;
  }
  CSMemBlock* previous = head_;
  while (previous != nullptr && m_Next(previous) != last) previous = m_Next(previous);
  if (previous == nullptr) return;
  m_SetNext(previous, nullptr);
  tail_ = previous;
  m_FreeEntry(last);
  --count_;
  cursor_ = head_;
  cursor_ordinal_ = 1;
}

int CISStringList::IsListInvariant() {
  if (!m_IsValid()) return 0;
  if (count_ == 0) {
    return head_ == nullptr && tail_ == nullptr && cursor_ == nullptr && cursor_ordinal_ == 1 ? 1 : 0;
  }
  if (head_ == nullptr || tail_ == nullptr || cursor_ == nullptr) return 0;
  if (count_ == 1 && (head_ != tail_ || cursor_ordinal_ != 1)) return 0;
  if (count_ > 1 && (head_ == tail_ || cursor_ordinal_ < 1 || cursor_ordinal_ > count_)) return 0;
  if (m_Next(tail_) != nullptr) return 0;
  // The chain from the head reaches the tail in count steps, passing the cursor at its ordinal.
  unsigned long steps = 1;
  CSMemBlock* entry = head_;
  bool cursor_seen = false;
  while (entry != nullptr) {
    if (entry == cursor_) cursor_seen = steps == cursor_ordinal_;
    if (entry == tail_) break;
    entry = m_Next(entry);
    ++steps;
  }
  return entry == tail_ && steps == count_ && cursor_seen ? 1 : 0;
}
