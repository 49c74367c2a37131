// The profile-style functions: one temporary store per call.
#include <windows.h>

#include "cisprofile.h"
#include "csmemfn.h"
#include "csxtor.h"
#include "csxtorint.h"

namespace {

// The largest buffer the store's 16-bit sizes can describe.
constexpr int kMaxBufferSize = 0xFFFF;

// The file argument of the store: the caller's file, or "" for WIN.INI. An unreadable file name
// makes the construction fail.
const char* FileArgument(const char* file, bool is_private) {
  return is_private ? file : "";
}

int GetString(const char* section, const char* key, const char* default_value, char* buffer, int size,
              const char* file, bool is_private) {
  // A size of 0 or less has no room even for the terminator; a larger one than the store can
  // describe is used up to what it can, not wrapped to a smaller size.
  if (size <= 0) return 0;
  const unsigned short room = static_cast<unsigned short>(size > kMaxBufferSize ? kMaxBufferSize : size);
  if (buffer == nullptr || !CSIsValidWritePtr(buffer, room)) return 0;
  buffer[0] = '\0';
  CISErr err = CIS_ErrInvalid;
  CrossInstanceStore store(err, section, is_private ? CIS_PrivateFile : CIS_WinIni,
                           FileArgument(file, is_private));
  if (err != CIS_Success) return 0;
  if (store.RetrieveStr(key, buffer, room) != CIS_Success) {
    unsigned long length = 0;
    if (default_value != nullptr && CSIsValidReadPtr(default_value, 1)) {
      length = csxtor::BoundedLength(default_value, room - 1u);
      if (length > room - 1u) length = room - 1u;
      CSCopyMemory(default_value, buffer, length);
    }
    buffer[length] = '\0';
  }
  // Terminated whatever the read left.
  unsigned long length = csxtor::BoundedLength(buffer, room - 1u);
  if (length > room - 1u) {
    length = room - 1u;
    buffer[length] = '\0';
  }
  return static_cast<int>(length);
}

int GetInt(const char* section, const char* key, int default_value, const char* file, bool is_private) {
  CISErr err = CIS_ErrInvalid;
  CrossInstanceStore store(err, section, is_private ? CIS_PrivateFile : CIS_WinIni,
                           FileArgument(file, is_private));
  if (err != CIS_Success) return default_value;
  unsigned char bytes[4] = {0, 0, 0, 0};
  unsigned short count = 0;
  // NOTE: a text longer than eight characters (a value followed by a comment, say) answers -703 but
  // has its first four bytes fully decoded, as RetrieveDWord reads them; only a real failure falls
  // back to the default, so the same stored value does not read differently by its comment's length.
  const CISErr result = store.RetrieveGenericBytes(key, bytes, sizeof bytes, &count, nullptr);
  if (result != CIS_Success && result != CIS_ErrTruncated) return default_value;
  const unsigned long value =
      static_cast<unsigned long>(bytes[0]) | static_cast<unsigned long>(bytes[1]) << 8 |
      static_cast<unsigned long>(bytes[2]) << 16 | static_cast<unsigned long>(bytes[3]) << 24;
  return static_cast<int>(value);
}

int WriteString(const char* section, const char* key, const char* value, const char* file, bool is_private) {
  CISErr err = CIS_ErrInvalid;
  CrossInstanceStore store(err, section, is_private ? CIS_PrivateFile : CIS_WinIni,
                           FileArgument(file, is_private));
  if (err != CIS_Success) return 0;
  const CISErr result = value == nullptr ? store.Delete(key) : store.StoreStr(key, value);
  return result == CIS_Success ? 1 : 0;
}

int WriteInt(const char* section, const char* key, int value, const char* file, bool is_private) {
  CISErr err = CIS_ErrInvalid;
  CrossInstanceStore store(err, section, is_private ? CIS_PrivateFile : CIS_WinIni,
                           FileArgument(file, is_private));
  if (err != CIS_Success) return 0;
  const unsigned long bits = static_cast<unsigned long>(value);
  const unsigned char bytes[4] = {static_cast<unsigned char>(bits), static_cast<unsigned char>(bits >> 8),
                                  static_cast<unsigned char>(bits >> 16),
                                  static_cast<unsigned char>(bits >> 24)};
  return store.StoreGenericBytes(key, bytes, sizeof bytes) == CIS_Success ? 1 : 0;
}

}  // namespace

extern "C" {

int CISGetProfileString(const char* section, const char* key, const char* default_value, char* buffer,
                        int size) {
  return GetString(section, key, default_value, buffer, size, nullptr, false);
}

int CISGetProfileInt(const char* section, const char* key, int default_value) {
  return GetInt(section, key, default_value, nullptr, false);
}

int CISWriteProfileString(const char* section, const char* key, const char* value) {
  return WriteString(section, key, value, nullptr, false);
}

int CISWriteProfileInt(const char* section, const char* key, int value) {
  return WriteInt(section, key, value, nullptr, false);
}

int CISGetPrivateProfileString(const char* section, const char* key, const char* default_value, char* buffer,
                               int size, const char* file) {
  return GetString(section, key, default_value, buffer, size, file, true);
}

int CISGetPrivateProfileInt(const char* section, const char* key, int default_value, const char* file) {
  return GetInt(section, key, default_value, file, true);
}

int CISWritePrivateProfileString(const char* section, const char* key, const char* value, const char* file) {
  return WriteString(section, key, value, file, true);
}

int CISWritePrivateProfileInt(const char* section, const char* key, int value, const char* file) {
  return WriteInt(section, key, value, file, true);
}

}  // extern "C"
