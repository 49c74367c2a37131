// CSPerPrinter: a printer's identity, the names derived from it, and the enumeration of the
// printers of a driver and model.
#include <windows.h>

#include <initializer_list>
#include <new>

#include "cisstrlst.h"
#include "cslive.h"
#include "csmemblk.h"
#include "csmemfn.h"
#include "csperprinter.h"
#include "csstrcheck.h"
#include "csstring.h"
#include "csxtor.h"
#include "csxtorint.h"

namespace {

using csstrcheck::IsReadableString;

constexpr unsigned long kPrinterMark = 74;  // also the kind in the registry of live objects
constexpr unsigned long kMaxNameLength = 256;
constexpr unsigned long kMaxPortLength = 127;
constexpr unsigned long kModelBufferSize = 64;
constexpr unsigned long kModelDataSize = 33;  // the printer data holds at most 32 characters of model
constexpr unsigned long kDeviceValueLength = 193;
constexpr unsigned long kDevicePortLength = 131;
constexpr unsigned short kUnknownNetworked = 0xFFFF;
constexpr char kModelValueName[] = "Printer Model Name";
constexpr char kFilePort[] = "FILE";

void DestroyBlock(CSMemBlock* block) {
  if (block == nullptr) return;
  block->~CSMemBlock();
  CSMemBlock::operator delete(block);
}

unsigned long StringLength(const char* s) {
  unsigned long length = 0;
  while (s[length] != '\0') ++length;
  return length;
}

// Puts n characters of s, terminated, into block (emptied first; 2-byte aligned, kept locked).
// text and length (out) describe the held string. False when the block cannot be had.
bool Hold(CSMemBlock* block, char*& text, unsigned short& length, const char* s, unsigned long n) {
  if (block == nullptr || n > 0xFFFE) return false;
  if (text != nullptr) {
    block->Unlock();
    text = nullptr;
    length = 0;
  }
  if (block->GetSize() != 0 && block->Free() != 0) return false;
  if (block->Allocate(n + 1, CSBlock_Align2, nullptr, 0) != 0) return false;
  unsigned char* data = block->Lock();
  if (data == nullptr) {
    (void)block->Free();
    return false;
  }
  if (n != 0) CSCopyMemory(s, data, n);
  data[n] = '\0';
  text = reinterpret_cast<char*>(data);
  length = static_cast<unsigned short>(n);
  return true;
}

void Release(CSMemBlock*& block, char*& text, unsigned short& length) {
  if (block != nullptr) {
    if (text != nullptr) block->Unlock();
    DestroyBlock(block);
  }
  block = nullptr;
  text = nullptr;
  length = 0;
}

// Copies length characters of text into buffer (size + 1 bytes), cut to size. 0 or -744.
PerPrinterErr CopyOut(const char* text, unsigned long length, char* buffer, unsigned short size) {
  const unsigned long n = length > size ? size : length;
  if (n != 0) CSCopyMemory(text, buffer, n);
  buffer[n] = '\0';
  return length > size ? PP_ErrTruncated : PP_Success;
}

// Copies the port entry of length characters at text into out (kPerPrinterPortSize bytes), a
// final ":" dropped and cut to 127 characters. 1 when it is not empty.
int CopyPort(const char* text, unsigned long length, char* out) {
  if (length != 0 && text[length - 1] == ':') --length;
  if (length > kMaxPortLength) length = kMaxPortLength;
  if (length != 0) CSCopyMemory(text, out, length);
  out[length] = '\0';
  return length != 0 ? 1 : 0;
}

bool BeginsWith(const char* text, const char* start) {
  while (*start != '\0') {
    if (*text++ != *start++) return false;
  }
  return true;
}

// The model of printer name (into model, kModelBufferSize bytes): the printer data value
// "Printer Model Name" (at most 32 characters), else the name itself cut to 63 characters.
void LookUpModel(const char* name, char* model) {
  model[0] = '\0';
  PRINTER_DEFAULTSA defaults = {nullptr, nullptr, PRINTER_ACCESS_USE | READ_CONTROL};
  HANDLE printer = nullptr;
  if (OpenPrinterA(const_cast<LPSTR>(name), &printer, &defaults)) {
    char data[kModelDataSize];
    DWORD type = 0;
    DWORD needed = 0;
    const DWORD result = GetPrinterDataA(printer, const_cast<LPSTR>(kModelValueName), &type,
                                         reinterpret_cast<LPBYTE>(data), sizeof data, &needed);
    if (result == ERROR_SUCCESS) {
      // The value need not end with a terminator, nor hold only what was asked for: the
      // model is what stands before the first terminator, at most 32 characters.
      const unsigned long n = needed < sizeof data ? needed : sizeof data - 1;
      data[n] = '\0';
      CSStrcpy(model, data);
    } else if (result == ERROR_MORE_DATA && needed < 0x10000) {
      // A longer value: its first 32 characters, as the 33-byte read always gave.
      CSMemBlock whole(needed + 1, 0);
      unsigned char* bytes = whole.GetSize() != 0 ? whole.Lock() : nullptr;
      if (bytes != nullptr) {
        if (GetPrinterDataA(printer, const_cast<LPSTR>(kModelValueName), &type, bytes, needed, &needed) ==
                ERROR_SUCCESS &&
            needed < whole.GetSize()) {
          bytes[needed] = '\0';
          bytes[kModelDataSize - 1] = '\0';
          CSStrcpy(model, reinterpret_cast<char*>(bytes));
        }
        whole.Unlock();
      }
    }
    ClosePrinter(printer);
  }
  if (model[0] == '\0') {
    const unsigned long n = csxtor::BoundedLength(name, kModelBufferSize - 1);
    const unsigned long cut = n > kModelBufferSize - 1 ? kModelBufferSize - 1 : n;
    CSCopyMemory(name, model, cut);
    model[cut] = '\0';
  }
}

}  // namespace

// --- Life of a printer -------------------------------------------------------------------------

#define CSPERPRINTER_EMPTY_MEMBERS                                                                         \
  friendly_name_(nullptr), friendly_length_(0), prefix_(nullptr), prefix_length_(0), port_block_(nullptr), \
      port_list_(nullptr), port_list_length_(0), selected_at_(0), selected_length_(0),                     \
      networked_(kUnknownNetworked), model_block_(nullptr), model_name_(nullptr), model_length_(0),        \
      cis_block_(nullptr), cis_name_(nullptr), cis_length_(0), target_block_(nullptr), target_(nullptr),   \
      target_length_(0), printer_handle_(0), validity_mark_(0)

CSPerPrinter::CSPerPrinter(PerPrinterErr& err, const char* port, const char* name)
    : CSPERPRINTER_EMPTY_MEMBERS {
  if (!IsReadableString(port) || !IsReadableString(name)) {
    err = PP_ErrInvalid;
    return;
  }
  err = m_InitPerPrinter(port, name, nullptr, nullptr);
}

CSPerPrinter::CSPerPrinter(PerPrinterErr& err, long& printer_handle) : CSPERPRINTER_EMPTY_MEMBERS {
  err = m_InitPrinterName(printer_handle);
}

CSPerPrinter::CSPerPrinter(PerPrinterErr& err, const char* port, const char* name, long& printer_handle)
    : CSPERPRINTER_EMPTY_MEMBERS {
  if (!IsReadableString(port) || !IsReadableString(name)) {
    err = PP_ErrFailure;
    return;
  }
  err = m_InitPerPrinter(port, name, &printer_handle, nullptr);
  if (err != PP_Success) err = m_InitPrinterName(printer_handle);
}

CSPerPrinter::CSPerPrinter(PerPrinterErr& err, const char* prefix, const char* port, const char* name)
    : CSPERPRINTER_EMPTY_MEMBERS {
  if (!IsReadableString(prefix) || !IsReadableString(port) || !IsReadableString(name)) {
    err = PP_ErrInvalid;
    return;
  }
  err = m_InitPerPrinter(port, name, nullptr, prefix);
}

CSPerPrinter::CSPerPrinter(const CSPerPrinter& other) : CSPERPRINTER_EMPTY_MEMBERS {
  (void)m_CopyPerPrinter(other);
}

CSPerPrinter& CSPerPrinter::operator=(const CSPerPrinter& other) {
  if (this != &other) (void)m_CopyPerPrinter(other);
  return *this;
}

CSPerPrinter::~CSPerPrinter() {
  m_Release();
}

void* CSPerPrinter::operator new(std::size_t size) {
  return ::operator new(size);
}

void CSPerPrinter::operator delete(void* object) {
  ::operator delete(object);
}

void CSPerPrinter::m_Release() {
  csxtor::FreeString(friendly_name_);
  csxtor::FreeString(prefix_);
  friendly_name_ = prefix_ = nullptr;
  friendly_length_ = prefix_length_ = 0;
  Release(port_block_, port_list_, port_list_length_);
  Release(model_block_, model_name_, model_length_);
  Release(cis_block_, cis_name_, cis_length_);
  Release(target_block_, target_, target_length_);
  selected_at_ = selected_length_ = 0;
  networked_ = kUnknownNetworked;
  printer_handle_ = 0;
  if (validity_mark_ == kPrinterMark) cslive::Unregister(this, kPrinterMark);
  validity_mark_ = 0;
}

PerPrinterErr CSPerPrinter::m_InitPerPrinter(const char* port, const char* name, long* printer_handle,
                                             const char* prefix) {
  (void)printer_handle;  // a printer is known by its name only
  m_Release();
  const unsigned long name_length = csxtor::BoundedLength(name, kMaxNameLength);
  if (name_length == 0 || name_length > kMaxNameLength ||
      csxtor::BoundedLength(port, kMaxPortLength) > kMaxPortLength) {
    return PP_ErrFailure;
  }
  if (!cslive::Register(this, kPrinterMark)) return PP_ErrFailure;
  validity_mark_ = kPrinterMark;
  friendly_name_ = csxtor::NewString(name);
  if (prefix != nullptr) prefix_ = csxtor::NewString(prefix);
  port_block_ = new CSMemBlock();
  model_block_ = new CSMemBlock();
  cis_block_ = new CSMemBlock();
  target_block_ = new CSMemBlock();
  if (friendly_name_ == nullptr || (prefix != nullptr && prefix_ == nullptr) || port_block_ == nullptr ||
      model_block_ == nullptr || cis_block_ == nullptr || target_block_ == nullptr ||
      StringLength(prefix != nullptr ? prefix : "") > 0xFFFF) {
    m_Release();
    return PP_ErrFailure;
  }
  friendly_length_ = static_cast<unsigned short>(name_length);
  prefix_length_ = static_cast<unsigned short>(prefix != nullptr ? StringLength(prefix) : 0);
  if (port[0] != '\0') {
    const PerPrinterErr result = SetStr(WK_PortList, port);
    if (result != PP_Success) {
      m_Release();
      return result;
    }
  }
  return PP_Success;
}

PerPrinterErr CSPerPrinter::m_InitPrinterName(long printer_handle) {
  (void)printer_handle;
  return PP_ErrFailure;
}

PerPrinterErr CSPerPrinter::m_CopyPerPrinter(const CSPerPrinter& other) {
  CSPerPrinter& source = const_cast<CSPerPrinter&>(other);
  if (!source.m_IsInvariant()) {
    m_Release();
    return PP_ErrFailure;
  }
  PerPrinterErr result = m_InitPerPrinter(other.port_list_ != nullptr ? other.port_list_ : "",
                                          other.friendly_name_, nullptr, other.prefix_);
  if (result != PP_Success) return result;
  if (other.port_list_ != nullptr && port_list_ != nullptr) {
    selected_at_ = other.selected_at_;
    selected_length_ = other.selected_length_;
  }
  networked_ = other.networked_;
  bool held = true;
  if (other.model_name_ != nullptr) {
    held = held && Hold(model_block_, model_name_, model_length_, other.model_name_, other.model_length_);
  }
  if (other.cis_name_ != nullptr) {
    held = held && Hold(cis_block_, cis_name_, cis_length_, other.cis_name_, other.cis_length_);
  }
  if (other.target_ != nullptr) {
    held = held && Hold(target_block_, target_, target_length_, other.target_, other.target_length_);
  }
  if (!held) {
    m_Release();
    return PP_ErrFailure;
  }
  return PP_Success;
}

// --- Consistency -------------------------------------------------------------------------------

int CSPerPrinter::m_IsInvariant() {
  if (!cslive::IsLive(this, kPrinterMark) || validity_mark_ != kPrinterMark) return 0;
  if (friendly_name_ == nullptr || friendly_length_ == 0 ||
      csxtor::BoundedLength(friendly_name_, friendly_length_) != friendly_length_) {
    return 0;
  }
  if (port_block_ == nullptr || model_block_ == nullptr || cis_block_ == nullptr ||
      target_block_ == nullptr) {
    return 0;
  }
  if (port_list_ != nullptr) {
    if (port_list_length_ == 0 || csxtor::BoundedLength(port_list_, port_list_length_) != port_list_length_)
      return 0;
    if (selected_at_ + static_cast<unsigned long>(selected_length_) > port_list_length_) return 0;
    const bool pooled =
        csxtor::BoundedLength(port_list_, port_list_length_) != 0 && CSStrchr(port_list_, ',') != nullptr;
    if (!pooled && (selected_at_ != 0 || selected_length_ != port_list_length_)) return 0;
  }
  if (model_name_ != nullptr &&
      (model_length_ == 0 || csxtor::BoundedLength(model_name_, model_length_) != model_length_))
    return 0;
  if (cis_name_ != nullptr && (cis_length_ == 0 || model_name_ == nullptr ||
                               csxtor::BoundedLength(cis_name_, cis_length_) != cis_length_))
    return 0;
  if (target_ != nullptr && csxtor::BoundedLength(target_, target_length_) != target_length_) return 0;
  return 1;
}

int CSPerPrinter::IsCSPerPrinter() {
  return cslive::IsLive(this, kPrinterMark) && validity_mark_ == kPrinterMark ? 1 : 0;
}

int CSPerPrinter::IsInvariant() {
  if (!m_IsInvariant()) return 0;
  CSPerPrinter copy(*this);
  if (!copy.m_IsInvariant()) return 0;
  char text[1025];
  for (CSPerPrinterWellKnown id :
       {WK_FriendlyName, WK_Port, WK_ModelName, WK_QVCFileName, WK_CISPrinterName}) {
    if (copy.GetStr(id, text, 1024) != PP_Success) return 0;
    if ((id == WK_FriendlyName || id == WK_CISPrinterName) && text[0] == '\0') return 0;
  }
  return 1;
}

// --- Derived names -----------------------------------------------------------------------------

PerPrinterErr CSPerPrinter::m_InitPortName() {
  // A printer given no port has no other record of its ports here: its list is empty, which
  // leaves the object unusable.
  if (!Hold(port_block_, port_list_, port_list_length_, "", 0)) return PP_ErrFailure;
  selected_at_ = selected_length_ = 0;
  return PP_Success;
}

PerPrinterErr CSPerPrinter::m_InitRealName() {
  char model[kModelBufferSize];
  LookUpModel(friendly_name_, model);
  return Hold(model_block_, model_name_, model_length_, model, StringLength(model)) ? PP_Success
                                                                                    : PP_ErrFailure;
}

PerPrinterErr CSPerPrinter::m_InitCISPrinterName() {
  if (port_list_ == nullptr) {
    const PerPrinterErr result = m_InitPortName();
    if (result != PP_Success) return result;
  }
  if (model_name_ == nullptr) {
    const PerPrinterErr result = m_InitRealName();
    if (result != PP_Success) return result;
  }
  const unsigned long needed = port_list_length_ + static_cast<unsigned long>(model_length_) + 2;
  CSMemBlock name(needed, 0);
  char* text = name.GetSize() != 0 ? reinterpret_cast<char*>(name.Lock()) : nullptr;
  if (text == nullptr) return PP_ErrFailure;
  unsigned long length = 0;
  if (port_list_length_ == 0) {
    text[length++] = ',';
  } else {
    unsigned long ports = port_list_length_;
    if (port_list_[ports - 1] == ':') --ports;
    CSCopyMemory(port_list_, text, ports);
    length = ports;
    text[length++] = ',';
    CSCopyMemory(model_name_, text + length, model_length_);
    length += model_length_;
    for (unsigned long i = 0; i < length; ++i) {
      if (text[i] == '\\') text[i] = ',';
    }
  }
  text[length] = '\0';
  const bool held = Hold(cis_block_, cis_name_, cis_length_, text, length);
  name.Unlock();
  return held ? PP_Success : PP_ErrFailure;
}

PerPrinterErr CSPerPrinter::m_Text(CSPerPrinterWellKnown id, const char** text, unsigned long* length) {
  static const char kEmpty[] = "";
  switch (id) {
    case WK_FriendlyName:
      *text = friendly_name_;
      *length = friendly_length_;
      return PP_Success;
    case WK_ModelName:
      if (model_name_ == nullptr) {
        const PerPrinterErr result = m_InitRealName();
        if (result != PP_Success) return result;
      }
      *text = model_name_;
      *length = model_length_;
      return PP_Success;
    case WK_CISPrinterName:
      if (cis_name_ == nullptr) {
        const PerPrinterErr result = m_InitCISPrinterName();
        if (result != PP_Success) return result;
      }
      *text = cis_name_;
      *length = cis_length_;
      return PP_Success;
    case WK_Port:
      if (target_ != nullptr) {
        *text = kFilePort;
        *length = sizeof kFilePort - 1;
        return PP_Success;
      }
      if (port_list_ == nullptr) {
        const PerPrinterErr result = m_InitPortName();
        if (result != PP_Success) return result;
      }
      if (m_SelectedPort()[0] != '\\' && friendly_name_[0] == '\\') {
        *text = friendly_name_;  // a network printer
        *length = friendly_length_;
      } else {
        *text = m_SelectedPort();
        *length = selected_length_;
      }
      return PP_Success;
    case WK_PortList:
      if (port_list_ == nullptr) {
        const PerPrinterErr result = m_InitPortName();
        if (result != PP_Success) return result;
      }
      *text = port_list_;
      *length = port_list_length_;
      return PP_Success;
    case WK_PrintToFileTarget:
      *text = target_ != nullptr ? target_ : kEmpty;
      *length = target_length_;
      return PP_Success;
    case WK_Prefix:
      *text = prefix_ != nullptr ? prefix_ : kEmpty;
      *length = prefix_length_;
      return PP_Success;
    default:
      return PP_ErrNotSupported;
  }
}

PerPrinterErr CSPerPrinter::GetStr(CSPerPrinterWellKnown id, char* buffer, unsigned short size) {
  if (!CSIsValidWritePtr(buffer, size + 1ul) || !m_IsInvariant()) return PP_ErrInvalid;
  buffer[0] = '\0';
  if (id == WK_QVCFileName) {
    if (model_name_ == nullptr) {
      const PerPrinterErr result = m_InitRealName();
      if (result != PP_Success) return result;
    }
    // The store writes at most size - 1 characters; the caller's buffer has one more.
    const unsigned short room = size == 0xFFFF ? size : static_cast<unsigned short>(size + 1);
    for (const char* section : {static_cast<const char*>(model_name_), "Common"}) {
      CISErr err = CIS_ErrInvalid;
      CrossInstanceStore store(err, section, CIS_PerMachine, "");
      if (err != CIS_Success) return PP_ErrFailure;
      const CISErr read = store.RetrieveStr("QVCFileName", buffer, room);
      if (read == CIS_Success) {
        return store.RetrieveSizeStr("QVCFileName") > size ? PP_ErrTruncated : PP_Success;
      }
      if (read != CIS_ErrNotFound) return PP_ErrFailure;
    }
    return PP_ErrNotFound;
  }
  if (id == WK_PrefixAndPort) {
    const char* port = nullptr;
    unsigned long port_length = 0;
    const PerPrinterErr result = m_Text(WK_Port, &port, &port_length);
    if (result != PP_Success) return result;
    if (CopyOut(prefix_ != nullptr ? prefix_ : "", prefix_length_, buffer, size) != PP_Success)
      return PP_ErrTruncated;
    return CopyOut(port, port_length, buffer + prefix_length_,
                   static_cast<unsigned short>(size - prefix_length_));
  }
  const char* text = nullptr;
  unsigned long length = 0;
  const PerPrinterErr result = m_Text(id, &text, &length);
  if (result != PP_Success) return result;
  return CopyOut(text, length, buffer, size);
}

unsigned short CSPerPrinter::GetStrLen(CSPerPrinterWellKnown id) {
  char probe[2];
  const PerPrinterErr result = GetStr(id, probe, 1);
  if (result != PP_Success && result != PP_ErrTruncated) return 0;
  if (id == WK_QVCFileName) return 0;  // not kept: the probe reads no more than it shows
  if (id == WK_PrefixAndPort) {
    const char* port = nullptr;
    unsigned long port_length = 0;
    if (m_Text(WK_Port, &port, &port_length) != PP_Success) return 0;
    return static_cast<unsigned short>(prefix_length_ + port_length);
  }
  const char* text = nullptr;
  unsigned long length = 0;
  if (m_Text(id, &text, &length) != PP_Success) return 0;
  return static_cast<unsigned short>(length);
}

PerPrinterErr CSPerPrinter::SetStr(CSPerPrinterWellKnown id, const char* s) {
  if (!IsReadableString(s) || !IsCSPerPrinter() || friendly_name_ == nullptr) return PP_ErrInvalid;
  // The port list is set while the object is being initialised, before it is consistent.
  if (id != WK_PortList && !m_IsInvariant()) return PP_ErrInvalid;
  switch (id) {
    case WK_FriendlyName:
      return PP_ErrFailure;
    case WK_PortList: {
      if (port_list_ != nullptr) return PP_ErrFailure;
      unsigned long length = StringLength(s);
      if (length != 0 && s[length - 1] == ':') --length;
      if (!Hold(port_block_, port_list_, port_list_length_, s, length)) return PP_ErrFailure;
      selected_at_ = 0;
      selected_length_ = port_list_length_;
      return PP_Success;
    }
    case WK_PrintToFileTarget:
      if (target_ != nullptr) return PP_ErrFailure;
      return Hold(target_block_, target_, target_length_, s, StringLength(s)) ? PP_Success : PP_ErrFailure;
    default:
      return PP_ErrNotSupported;
  }
}

PerPrinterErr CSPerPrinter::SetPrintToFile(const char* path) {
  if (!IsReadableString(path)) return PP_ErrFailure;
  return SetStr(WK_PrintToFileTarget, path);
}

PerPrinterErr CSPerPrinter::GetBytes(CSPerPrinterWellKnown id, void* buffer, unsigned short size,
                                     unsigned short* count) {
  (void)id;
  if (!CSIsValidWritePtr(buffer, size) || !CSIsValidWritePtr(count, sizeof *count) || !m_IsInvariant())
    return PP_ErrInvalid;
  return PP_ErrNotSupported;
}

PerPrinterErr CSPerPrinter::SetBytes(CSPerPrinterWellKnown id, const void* data, unsigned short size) {
  (void)id;
  if (!CSIsValidReadPtr(data, size) || !m_IsInvariant()) return PP_ErrInvalid;
  return PP_ErrNotSupported;
}

// --- Ports -------------------------------------------------------------------------------------

int CSPerPrinter::IsPrinterPooled() {
  return PortCount() > 1 ? 1 : 0;
}

int CSPerPrinter::IsPortSelected() {
  char port[129];
  if (GetStr(WK_Port, port, 128) != PP_Success) return 0;
  return CSStrchr(port, ',') == nullptr ? 1 : 0;
}

int CSPerPrinter::IsPrintToFile() {
  char port[129];
  if (GetStr(WK_Port, port, 128) != PP_Success) return 0;
  return CSStrcmp(port, kFilePort) == 0 ? 1 : 0;
}

int CSPerPrinter::IsNetworked() {
  if (!m_IsInvariant()) return 0;
  if (networked_ != kUnknownNetworked) return networked_;
  if (port_list_ == nullptr && m_InitPortName() != PP_Success) return 0;
  const char* port = m_SelectedPort();
  const bool local = BeginsWith(port, "LPT") || BeginsWith(port, "COM") || BeginsWith(port, "lpt") ||
                     BeginsWith(port, "com") || BeginsWith(port, kFilePort);
  const bool networked = BeginsWith(port, "\\\\") || BeginsWith(friendly_name_, "\\\\") || !local;
  networked_ = networked ? 1 : 0;
  return networked_;
}

unsigned short CSPerPrinter::PortCount() {
  if (!m_IsInvariant()) return 0;
  if (port_list_ == nullptr && m_InitPortName() != PP_Success) return 0;
  if (port_list_length_ == 0) return 0;
  unsigned short count = 1;
  for (const char* at = port_list_; *at != '\0'; ++at) {
    if (*at != ',') continue;
    if (at[1] == ',' || at[1] == '\0') break;  // counting stops at an empty entry
    ++count;
  }
  return count;
}

int CSPerPrinter::FindFirstPort(char* out) {
  if (!CSIsValidWritePtr(out, kPerPrinterPortSize) || !m_IsInvariant()) return 0;
  out[0] = '\0';
  if (port_list_ == nullptr && m_InitPortName() != PP_Success) return 0;
  const char* comma = CSStrchr(port_list_, ',');
  const unsigned long length =
      comma != nullptr ? static_cast<unsigned long>(comma - port_list_) : port_list_length_;
  return CopyPort(port_list_, length, out);
}

bool CSPerPrinter::m_FindPort(const char* port, unsigned long* start, unsigned long* length) {
  unsigned long name_length = StringLength(port);
  if (name_length != 0 && port[name_length - 1] == ':') --name_length;
  if (name_length == 0) return false;
  unsigned long at = 0;
  while (at <= port_list_length_) {
    unsigned long end = at;
    while (end < port_list_length_ && port_list_[end] != ',') ++end;
    if (end - at >= name_length &&
        CSStrncmp(port_list_ + at, port, static_cast<unsigned short>(name_length)) == 0) {
      const char next = port_list_[at + name_length];
      if (next == '\0' || next == ',' || next == ':') {
        *start = at;
        *length = name_length;
        return true;
      }
    }
    at = end + 1;
  }
  return false;
}

int CSPerPrinter::FindNextPort(const char* port, char* out) {
  if (!IsReadableString(port) || !CSIsValidWritePtr(out, kPerPrinterPortSize) || !m_IsInvariant()) return 0;
  out[0] = '\0';
  if (port_list_ == nullptr && m_InitPortName() != PP_Success) return 0;
  unsigned long start = 0;
  unsigned long length = 0;
  if (!m_FindPort(port, &start, &length)) return 0;
  const char* comma = CSStrchr(port_list_ + start, ',');
  if (comma == nullptr) return 0;
  const char* next = comma + 1;
  const char* end = CSStrchr(next, ',');
  const unsigned long next_length =
      end != nullptr ? static_cast<unsigned long>(end - next) : StringLength(next);
  return CopyPort(next, next_length, out);
}

PerPrinterErr CSPerPrinter::SelectPooledPort(const char* port) {
  if (!m_IsInvariant() || !IsReadableString(port)) return PP_ErrFailure;
  if (port_list_ == nullptr && m_InitPortName() != PP_Success) return PP_ErrFailure;
  if (PortCount() <= 1) return PP_Success;
  if (target_ != nullptr) return PP_ErrFailure;
  unsigned long start = 0;
  unsigned long length = 0;
  if (!m_FindPort(port, &start, &length)) return PP_ErrFailure;
  selected_at_ = static_cast<unsigned short>(start);
  selected_length_ = static_cast<unsigned short>(length);
  networked_ = kUnknownNetworked;  // the answer belongs to the port selected
  return PP_Success;
}

int CSPerPrinter::IsPrintToFileTarget(const char* path) {
  if (!IsReadableString(path) || !m_IsInvariant()) return 0;
  const unsigned long length = StringLength(path);
  if (length <= 3) return 0;
  if (port_list_ != nullptr && length == selected_length_ &&
      CSStrncmpi(path, m_SelectedPort(), selected_length_) == 0) {
    return 0;
  }
  const bool drive = ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) &&
                     path[1] == ':' && path[2] == '\\';
  const bool unc = path[0] == '\\' && path[1] == '\\';
  return drive || unc ? 1 : 0;
}

// --- Enumeration -------------------------------------------------------------------------------

namespace {

// The key names of WIN.INI's [devices], whole, into names (out). False when there is no memory.
bool ReadDeviceNames(CSMemBlock& names) {
  for (unsigned long size = 1024; size <= 0x1000000; size *= 2) {
    if (!csxtor::SizeBlock(names, size)) return false;
    csxtor::BlockLock lock(names);
    if (lock.Text() == nullptr) return false;
    const DWORD length = GetProfileStringA("devices", nullptr, "", lock.Text(), size);
    // A listing that filled the buffer may have been cut: read it again with more room.
    if (length + 2 < size) {
      lock.Text()[length] = '\0';
      if (length + 1 < size) lock.Text()[length + 1] = '\0';
      return true;
    }
  }
  return false;
}

PerPrinterErr AddOrCode(CISStringList* list, const char* s) {
  if (list->Count() == CISStringList::kMaxCount) return PP_ErrListFull;
  const CISStrErr result = list->Add(s);
  if (result == CISStr_Success) return PP_Success;
  return list->Count() == CISStringList::kMaxCount ? PP_ErrListFull : PP_ErrFailure;
}

bool IsEmptyList(CISStringList* list) {
  return CSIsValidReadPtr(list, 1) && list->IsListInvariant() == 1 && list->Count() == 0;
}

PerPrinterErr EnumeratePrinters(const char* model, const char* driver, CISStringList* names,
                                CISStringList* ports) {
  CSMemBlock listing;
  if (!ReadDeviceNames(listing)) return PP_ErrFailure;
  csxtor::BlockLock lock(listing);
  if (lock.Text() == nullptr) return PP_ErrFailure;
  const unsigned long driver_length = StringLength(driver);
  for (const char* name = lock.Text(); *name != '\0'; name += StringLength(name) + 1) {
    char value[kDeviceValueLength + 1];
    GetProfileStringA("devices", name, "", value, sizeof value);
    value[kDeviceValueLength] = '\0';
    if (driver_length > kDeviceValueLength ||
        CSStrncmp(value, driver, static_cast<unsigned short>(driver_length)) != 0 ||
        value[driver_length] != ',') {
      continue;
    }
    char found[kModelBufferSize];
    LookUpModel(name, found);
    if (CSStrcmp(found, model) != 0) continue;
    PerPrinterErr result = AddOrCode(names, name);
    if (result != PP_Success) return result;
    if (ports == nullptr) continue;
    char port[kDevicePortLength + 1];
    const char* text = value + driver_length + 1;
    unsigned long length = csxtor::BoundedLength(text, kDevicePortLength);
    if (length > kDevicePortLength) length = kDevicePortLength;
    CSCopyMemory(text, port, length);
    if (length != 0 && port[length - 1] == ':') --length;
    port[length] = '\0';
    result = AddOrCode(ports, port);
    if (result != PP_Success) {
      (void)names->Replace(nullptr);  // the two lists stay in step
      return result;
    }
  }
  return PP_Success;
}

}  // namespace

PerPrinterErr CSGetAllFriendlyNames(const char* model, const char* driver, CISStringList* names) {
  if (!IsReadableString(model) || !IsReadableString(driver) || !IsEmptyList(names)) return PP_ErrFailure;
  return EnumeratePrinters(model, driver, names, nullptr);
}

PerPrinterErr CSGetAllFriendlyNamesAndPorts(const char* model, const char* driver, CISStringList* names,
                                            CISStringList* ports) {
  if (!IsReadableString(model) || !IsReadableString(driver) || !IsEmptyList(names) || !IsEmptyList(ports) ||
      names == ports) {
    return PP_ErrFailure;
  }
  return EnumeratePrinters(model, driver, names, ports);
}
