// CISReg and RegKey: registry keys named by a root name and a list of path elements.
#include "cisreg.h"

#include <windows.h>

#include <memory>
#include <new>

#include "cisstrlst.h"
#include "cslive.h"
#include "csmemfn.h"
#include "csstrcheck.h"
#include "csstring.h"

namespace {

using csstrcheck::IsReadableString;

constexpr unsigned long kRegMark = 32;  // also the object's kind in the registry of live objects
constexpr unsigned long kMaxKeyName = 255;
constexpr unsigned long kSubkeyNameBuffer = 256;

struct RootKey {
  const char* name;
  HKEY key;
};

const RootKey kRootKeys[] = {
    {"HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE},
    {"HKEY_CURRENT_USER", HKEY_CURRENT_USER},
    {"HKEY_USERS", HKEY_USERS},
    {"HKEY_CLASSES_ROOT", HKEY_CLASSES_ROOT},
};

struct TypeName {
  const char* name;
  DWORD type;
};

const TypeName kTypeNames[] = {
    {"REG_BINARY", REG_BINARY},
    {"REG_DWORD", REG_DWORD},
    {"REG_MULTI_SZ", REG_MULTI_SZ},
};

// The type of type name; false (and REG_BINARY) for an unknown or unreadable name.
bool LookUpType(const char* type_name, DWORD* type) {
  *type = REG_BINARY;
  if (!IsReadableString(type_name)) return false;
  for (const TypeName& known : kTypeNames) {
    if (CSStrcmp(type_name, known.name) == 0) {
      *type = known.type;
      return true;
    }
  }
  return false;
}

unsigned long StringLength(const char* s) {
  unsigned long length = 0;
  while (s[length] != '\0') ++length;
  return length;
}

// An element without one leading backslash.
const char* WithoutLeadingBackslash(const char* element) {
  return element[0] == '\\' ? element + 1 : element;
}

bool StartsWithMappingSyntax(const char* string) {
  return CSStrncmp(string, "USR:", 4) == 0 || CSStrncmp(string, "SYS:", 4) == 0;
}

// The list's methods do not change what it holds; a path list is read through them as it is.
CISStringList* Readable(const CISStringList* list) {
  return const_cast<CISStringList*>(list);
}

}  // namespace

// --- CISReg --------------------------------------------------------------------------------------

CISReg::CISReg(CISRegErr* err, const char* root_name, const CISStringList* path)
    : validity_mark_(kRegMark),
      root_(nullptr),
      root_known_(0),
      path_(nullptr),
      leaf_{},
      count_(0),
      total_length_(0) {
  if (!cslive::Register(this, kRegMark)) validity_mark_ = 0;
  const CISRegErr result = SelectSection(root_name, path);
  if (CSIsValidWritePtr(err, sizeof *err)) *err = result;
}

CISReg::CISReg(const CISReg& other)
    : validity_mark_(other.validity_mark_),
      root_(other.root_),
      root_known_(other.root_known_),
      path_(other.path_),
      leaf_{},
      count_(other.count_),
      total_length_(other.total_length_) {
  CSStrcpy(leaf_, other.leaf_);
  if (!cslive::Register(this, kRegMark)) validity_mark_ = 0;
}

CISReg& CISReg::operator=(const CISReg& other) {
  if (this == &other) return *this;
  validity_mark_ = cslive::IsLive(this, kRegMark) ? other.validity_mark_ : 0;
  root_ = other.root_;
  root_known_ = other.root_known_;
  path_ = other.path_;
  CSStrcpy(leaf_, other.leaf_);
  count_ = other.count_;
  total_length_ = other.total_length_;
  return *this;
}

CISReg::~CISReg() {
  validity_mark_ = 0;
  cslive::Unregister(this, kRegMark);
}

int CISReg::m_IsCISRegInvariant() const {
  return cslive::IsLive(this, kRegMark) && validity_mark_ == kRegMark ? 1 : 0;
}

CISRegErr CISReg::SelectSection(const char* root_name, const CISStringList* path) {
  if (!m_IsCISRegInvariant()) return CISReg_ErrRegistry;
  if (!CSIsValidReadPtr(path, sizeof *path) || !IsReadableString(root_name)) return CISReg_ErrArgument;
  path_ = path;
  root_known_ = 0;
  root_ = nullptr;
  count_ = 0;
  total_length_ = 0;
  leaf_[0] = '\0';
  if (!Readable(path)->IsListInvariant()) return CISReg_ErrKeyList;
  for (const RootKey& known : kRootKeys) {
    if (CSStrcmp(root_name, known.name) == 0) {
      root_ = known.key;
      root_known_ = 1;
    }
  }
  if (!root_known_) return CISReg_ErrRoot;
  return m_ParseKeyList();
}

CISRegErr CISReg::m_ParseKeyList() {
  count_ = 0;
  total_length_ = 0;
  leaf_[0] = '\0';
  CISStringList* list = Readable(path_);
  if (list == nullptr || !list->IsListInvariant()) return CISReg_ErrKeyList;
  count_ = list->Count();
  total_length_ = list->Length() + count_;
  const char* last = list->Find(0);
  if (last != nullptr) {
    const char* leaf = WithoutLeadingBackslash(last);
    // A leaf longer than a key name can be is no path; it is refused rather than cut.
    if (StringLength(leaf) <= kMaxKeyName) CSStrcpy(leaf_, leaf);
  }
  return m_IsKeyListInvariant() ? CISReg_Success : CISReg_ErrKeyList;
}

int CISReg::m_IsKeyListInvariant() {
  CISStringList* list = Readable(path_);
  if (list == nullptr || !list->IsListInvariant() || count_ == 0 || list->Count() != count_) return 0;
  const unsigned long length = StringLength(leaf_);
  return length != 0 && leaf_[length - 1] != '\\' ? 1 : 0;
}

CISRegErr CISReg::m_AdaptKeyList() {
  CISStringList* list = Readable(path_);
  if (list == nullptr || !list->IsListInvariant()) return CISReg_ErrKeyList;
  const char* last = list->Find(0);
  const unsigned char count = list->Count();
  const bool changed = count != count_ || list->Length() + count != total_length_ || last == nullptr ||
                       CSStrcmp(WithoutLeadingBackslash(last), leaf_) != 0;
  if (changed) return m_ParseKeyList();
  return m_IsKeyListInvariant() ? CISReg_Success : CISReg_ErrKeyList;
}

CISRegErr CISReg::m_MakeSubkey(char* buffer, unsigned long size) {
  CISStringList* list = Readable(path_);
  if (size == 0 || list == nullptr) return CISReg_ErrKeyList;
  unsigned long used = 0;
  buffer[0] = '\0';
  for (unsigned char n = 1; n < count_; ++n) {
    const char* found = list->Find(n);
    if (found == nullptr) return CISReg_ErrKeyList;
    const char* element = WithoutLeadingBackslash(found);
    const bool separate = used != 0 && buffer[used - 1] != '\\';
    const unsigned long length = StringLength(element);
    if (used + (separate ? 1 : 0) + length + 1 > size) return CISReg_ErrKeyList;
    if (separate) buffer[used++] = '\\';
    CSCopyMemory(element, buffer + used, length + 1);
    used += length;
  }
  return CISReg_Success;
}

CISRegErr CISReg::m_NewRegKey(CISsam sam, REGattrib attrib, int use_leaf, RegKey** key) {
  *key = nullptr;
  if (!root_known_) return CISReg_ErrRoot;
  if (!m_IsCISRegInvariant() || !m_IsKeyListInvariant()) return CISReg_ErrKeyList;
  CISRegErr err = CISReg_Success;
  std::unique_ptr<RegKey> opened;
  if (count_ == 1) {
    opened.reset(new (std::nothrow)
                     RegKey(&err, root_, nullptr, CISsam_Ordinary, attrib, use_leaf ? leaf_ : nullptr));
  } else {
    const unsigned long size = total_length_ + count_ + 1;
    std::unique_ptr<char[]> parent(new (std::nothrow) char[size]);
    if (parent == nullptr) return CISReg_ErrNoMemory;
    if (const CISRegErr made = m_MakeSubkey(parent.get(), size); made != CISReg_Success) return made;
    opened.reset(new (std::nothrow)
                     RegKey(&err, root_, parent.get(), sam, attrib, use_leaf ? leaf_ : nullptr));
  }
  if (opened == nullptr) return CISReg_ErrNoMemory;
  if (err != CISReg_Success) return err;  // the key closes whatever it opened
  *key = opened.release();
  return CISReg_Success;
}

int CISReg::KeyExists(const char* root_name, const CISStringList* path) {
  CISRegErr err = CISReg_ErrRegistry;
  CISReg probe(&err, root_name, path);
  if (err != CISReg_Success) return 0;
  RegKey* key = nullptr;
  if (probe.m_NewRegKey(CISsam_Ordinary, REGattrib_Open, 1, &key) != CISReg_Success) return 0;
  delete key;
  return 1;
}

CISRegErr CISReg::Store(const char* string, CISsam sam) {
  return Store(nullptr, string, sam);
}

CISRegErr CISReg::Store(const char* value_name, const char* string, CISsam sam) {
  if (!m_IsCISRegInvariant()) return CISReg_ErrRegistry;
  if ((string != nullptr && !IsReadableString(string)) ||
      (value_name != nullptr && !IsReadableString(value_name)))
    return CISReg_ErrArgument;
  (void)m_AdaptKeyList();  // a path that is no longer valid is refused when the key is opened
  RegKey* opened = nullptr;
  if (const CISRegErr err = m_NewRegKey(sam, REGattrib_Create, 1, &opened); err != CISReg_Success) return err;
  std::unique_ptr<RegKey> key(opened);
  if (string == nullptr) return CISReg_Success;
  const DWORD bytes = StringLength(string) + 1;
  if (RegSetValueExA(static_cast<HKEY>(key->key_), value_name, 0, REG_SZ,
                     reinterpret_cast<const BYTE*>(string), bytes) != ERROR_SUCCESS) {
    return CISReg_ErrRegistry;
  }
  key.reset();
  // A new INI-file mapping takes effect only once the system's cached copy of the file is dropped.
  if (StartsWithMappingSyntax(string)) (void)Sync(leaf_);
  return CISReg_Success;
}

CISRegErr CISReg::Store(const char* value_name, const void* data, unsigned short size, const char* type_name,
                        CISsam sam) {
  if (!m_IsCISRegInvariant()) return CISReg_ErrRegistry;
  if ((value_name != nullptr && !IsReadableString(value_name)) || !CSIsValidReadPtr(data, size))
    return CISReg_ErrArgument;
  DWORD type = REG_BINARY;
  const bool known_type = LookUpType(type_name, &type);
  (void)m_AdaptKeyList();  // a path that is no longer valid is refused when the key is opened
  RegKey* opened = nullptr;
  if (const CISRegErr err = m_NewRegKey(sam, REGattrib_Create, 1, &opened); err != CISReg_Success) return err;
  std::unique_ptr<RegKey> key(opened);
  if (RegSetValueExA(static_cast<HKEY>(key->key_), value_name, 0, type, static_cast<const BYTE*>(data),
                     size) != ERROR_SUCCESS) {
    return CISReg_ErrRegistry;
  }
  return known_type ? CISReg_Success : CISReg_ErrType;
}

CISRegErr CISReg::Sync(const char* file_name) {
  if (!m_IsCISRegInvariant() || !IsReadableString(file_name)) return CISReg_ErrArgument;
  const unsigned long length = StringLength(file_name);
  if (length >= MAX_PATH) return CISReg_ErrArgument;  // refused rather than cut to another file's name
  WCHAR wide[MAX_PATH];
  for (unsigned long at = 0; at <= length; ++at) wide[at] = static_cast<unsigned char>(file_name[at]);
  (void)WritePrivateProfileStringW(nullptr, nullptr, nullptr, wide);
  return CISReg_Success;
}

CISRegErr CISReg::Retrieve(CISStringList* list) {
  if (!m_IsCISRegInvariant()) return CISReg_ErrRegistry;
  if (!CSIsValidReadPtr(list, sizeof *list)) return CISReg_ErrArgument;
  if (!list->IsListInvariant()) return CISReg_ErrKeyList;
  (void)m_AdaptKeyList();  // a path that is no longer valid is refused when the key is opened
  RegKey* opened = nullptr;
  if (const CISRegErr err = m_NewRegKey(CISsam_Ordinary, REGattrib_Open, 1, &opened); err != CISReg_Success)
    return err;
  std::unique_ptr<RegKey> key(opened);
  char name[kSubkeyNameBuffer];
  for (DWORD index = 0;; ++index) {
    const LONG listed = RegEnumKeyA(static_cast<HKEY>(key->key_), index, name, sizeof name);
    // NOTE: only the end of the subkeys ends the listing well; a name that did not fit or a failed
    // call is reported, not taken for the end of a complete listing.
    if (listed == ERROR_NO_MORE_ITEMS) return CISReg_Success;
    if (listed == ERROR_MORE_DATA) return CISReg_ErrMoreData;
    if (listed != ERROR_SUCCESS) return CISReg_ErrRegistry;
    name[sizeof name - 1] = '\0';
    const CISStrErr added = list->Add(name);
    if (added == CISStr_ErrInvalid) return CISReg_ErrRegistry;
    if (added != CISStr_Success) return CISReg_ErrNotFound;
  }
}

CISRegErr CISReg::Retrieve(const char* value_name, char* buffer, unsigned short size, const char* unused) {
  if (!m_IsCISRegInvariant()) return CISReg_ErrRegistry;
  if ((value_name != nullptr && !IsReadableString(value_name)) || !CSIsValidWritePtr(buffer, size))
    return CISReg_ErrArgument;
  (void)m_AdaptKeyList();  // a path that is no longer valid is refused when the key is opened
  RegKey* opened = nullptr;
  if (const CISRegErr err = m_NewRegKey(CISsam_Ordinary, REGattrib_Open, 1, &opened); err != CISReg_Success)
    return err;
  std::unique_ptr<RegKey> key(opened);
  DWORD type = REG_NONE;
  DWORD length = size;
  const LONG queried = RegQueryValueExA(static_cast<HKEY>(key->key_), value_name, nullptr, &type,
                                        reinterpret_cast<BYTE*>(buffer), &length);
  // NOTE: the caller always gets a terminated string: a value stored without a terminator (as
  // Windows NT keeps it) ends at its length, and one that fills the buffer without leaving room for
  // the terminator does not fit.
  if (queried == ERROR_MORE_DATA) {
    if (size != 0) buffer[0] = '\0';
    return CISReg_ErrMoreData;
  }
  if (queried != ERROR_SUCCESS) {
    if (size != 0) buffer[0] = '\0';
    return CISReg_ErrNotFound;
  }
  if (size != 0) {
    if (length < size) {
      buffer[length] = '\0';
    } else if (buffer[size - 1] != '\0') {
      buffer[0] = '\0';
      return CISReg_ErrMoreData;
    }
  }
  return type == REG_SZ ? CISReg_Success : CISReg_ErrType;
}

CISRegErr CISReg::Retrieve(const char* value_name, void* buffer, unsigned short size, unsigned short* length,
                           const char* type_name, const void* unused, unsigned short unused_size) {
  if (!m_IsCISRegInvariant()) return CISReg_ErrRegistry;
  if ((value_name != nullptr && !IsReadableString(value_name)) || !CSIsValidWritePtr(buffer, size))
    return CISReg_ErrArgument;
  DWORD expected = REG_BINARY;
  const bool known_type = LookUpType(type_name, &expected);
  (void)m_AdaptKeyList();  // a path that is no longer valid is refused when the key is opened
  RegKey* opened = nullptr;
  if (const CISRegErr err = m_NewRegKey(CISsam_Ordinary, REGattrib_Open, 1, &opened); err != CISReg_Success)
    return err;
  std::unique_ptr<RegKey> key(opened);
  DWORD type = REG_NONE;
  DWORD reported = size;
  const LONG queried = RegQueryValueExA(static_cast<HKEY>(key->key_), value_name, nullptr, &type,
                                        static_cast<BYTE*>(buffer), &reported);
  if (CSIsValidWritePtr(length, sizeof *length)) *length = static_cast<unsigned short>(reported);
  if (queried == ERROR_MORE_DATA) return CISReg_ErrMoreData;
  if (queried != ERROR_SUCCESS) return CISReg_ErrNotFound;
  return known_type && type == expected ? CISReg_Success : CISReg_ErrType;
}

CISRegErr CISReg::Delete(const char* value_name, const char* unused) {
  if (!m_IsCISRegInvariant()) return CISReg_ErrRegistry;
  if (value_name != nullptr && !IsReadableString(value_name)) return CISReg_ErrArgument;
  (void)m_AdaptKeyList();  // a path that is no longer valid is refused when the key is opened
  RegKey* opened = nullptr;
  if (const CISRegErr err = m_NewRegKey(CISsam_Ordinary, REGattrib_Create, 1, &opened); err != CISReg_Success)
    return err;
  std::unique_ptr<RegKey> key(opened);
  const LONG deleted = RegDeleteValueA(static_cast<HKEY>(key->key_), value_name);
  return deleted == ERROR_SUCCESS || deleted == ERROR_FILE_NOT_FOUND ? CISReg_Success : CISReg_ErrRegistry;
}

CISRegErr CISReg::Delete(const char* root_name, const CISStringList* path, CISsam sam) {
  if (!m_IsCISRegInvariant() || !CSIsValidReadPtr(path, sizeof *path)) return CISReg_ErrRegistry;
  CISRegErr err = CISReg_ErrRegistry;
  CISReg target(&err, root_name, path);
  if (err != CISReg_Success) return err;
  RegKey* opened = nullptr;
  const CISRegErr open = target.m_NewRegKey(CISsam_Ordinary, REGattrib_Open, 1, &opened);
  if (open == CISReg_ErrNotFound) return CISReg_Success;  // nothing to delete
  if (open != CISReg_Success) return open;
  std::unique_ptr<RegKey> key(opened);
  // NOTE: the first subkey is asked for directly rather than listed into a string list, which
  // holds at most 255 names: a key with more would pass for missing and stay undeleted.
  char name[kSubkeyNameBuffer];
  const LONG first = RegEnumKeyA(static_cast<HKEY>(key->key_), 0, name, sizeof name);
  if (first != ERROR_NO_MORE_ITEMS) return CISReg_ErrRegistry;  // a subkey, or the listing failed
  key.reset();
  return target.m_Delete(sam);
}

CISRegErr CISReg::m_Delete(CISsam sam) {
  HKEY parent = static_cast<HKEY>(root_);
  std::unique_ptr<RegKey> parent_key;
  if (count_ > 1) {
    RegKey* opened = nullptr;
    if (m_NewRegKey(sam, REGattrib_Create, 0, &opened) != CISReg_Success) return CISReg_ErrRegistry;
    parent_key.reset(opened);
    parent = static_cast<HKEY>(opened->key_);
  }
  if (sam == CISsam_Subtree) {
    // The subkey-removal step: only childless keys are deleted here, so there is nothing to remove.
  }
  return RegDeleteKeyA(parent, leaf_) == ERROR_SUCCESS ? CISReg_Success : CISReg_ErrRegistry;
}

// --- RegKey --------------------------------------------------------------------------------------

RegKey::RegKey(CISRegErr* err, void* parent, const char* subkey, CISsam sam, REGattrib attrib,
               const char* leaf)
    : key_(nullptr), key_to_close_(nullptr), reserved1_(0), reserved2_(0) {
  if (!CSIsValidWritePtr(err, sizeof *err)) return;
  *err = CISReg_Success;
  if ((subkey != nullptr && !IsReadableString(subkey)) || (subkey == nullptr && leaf == nullptr) ||
      (leaf != nullptr && !IsReadableString(leaf))) {
    *err = CISReg_ErrArgument;
    return;
  }
  HKEY opened = nullptr;
  if (leaf != nullptr) {
    HKEY base = static_cast<HKEY>(parent);
    std::unique_ptr<RegKey> nested;  // closed at the end
    if (subkey != nullptr) {
      nested.reset(new (std::nothrow) RegKey(err, parent, subkey, sam, attrib, nullptr));
      if (nested == nullptr) {
        *err = CISReg_ErrNoMemory;
        return;
      }
      if (*err != CISReg_Success) return;
      base = static_cast<HKEY>(nested->key_);
    }
    if (attrib == REGattrib_Create) {
      if (RegCreateKeyExA(base, leaf, 0, nullptr, REG_OPTION_NON_VOLATILE,
                          KEY_READ | KEY_SET_VALUE | KEY_CREATE_SUB_KEY, nullptr, &opened,
                          nullptr) != ERROR_SUCCESS) {
        *err = CISReg_ErrRegistry;
        return;
      }
    } else if (RegOpenKeyA(base, leaf, &opened) != ERROR_SUCCESS) {
      *err = CISReg_ErrNotFound;
      return;
    }
  } else if (RegOpenKeyA(static_cast<HKEY>(parent), subkey, &opened) != ERROR_SUCCESS) {
    *err = sam == CISsam_Subtree || attrib != REGattrib_Open ? CISReg_ErrRegistry : CISReg_ErrNotFound;
    return;
  }
  key_ = opened;
  key_to_close_ = opened;
}

RegKey::RegKey(const RegKey& other) : key_(nullptr), key_to_close_(nullptr), reserved1_(0), reserved2_(0) {
  m_OpenCopyOf(other);
}

RegKey& RegKey::operator=(const RegKey& other) {
  if (this == &other) return *this;
  m_Close();
  m_OpenCopyOf(other);
  return *this;
}

RegKey::~RegKey() {
  m_Close();
}

void RegKey::m_Close() {
  if (key_to_close_ != nullptr) RegCloseKey(static_cast<HKEY>(key_to_close_));
  key_ = nullptr;
  key_to_close_ = nullptr;
}

// A handle of its own to the same key: each copy closes only what it holds.
void RegKey::m_OpenCopyOf(const RegKey& other) {
  reserved1_ = other.reserved1_;
  reserved2_ = other.reserved2_;
  if (other.key_ == nullptr) return;
  HKEY copy = nullptr;
  if (RegOpenKeyExA(static_cast<HKEY>(other.key_), nullptr, 0, KEY_ALL_ACCESS, &copy) != ERROR_SUCCESS)
    return;
  key_ = copy;
  key_to_close_ = copy;
}
