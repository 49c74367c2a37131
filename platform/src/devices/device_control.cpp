// Handles of bridge devices and DeviceIoControl: the bridge driver answers its three control
// codes from the device's file, read again at every call, so an unplugged bridge stops answering.
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "devices/devices_internal.h"
#include "handles/handles.h"
#include "host/exception_guard.h"
#include "kstwin/devices.h"

namespace kst::devices {

namespace {

// The file of one plugged bridge, as it was when the handle was opened.
struct DeviceFile {
  uint64_t device = 0;
  uint64_t inode = 0;
  BridgeDevice bridge;
};

enum class FileState { Present, Missing, Unreadable };

FileState ReadDeviceFile(int number, DeviceFile& out) {
  const std::string path = BridgeFilePath(number);
  struct stat info;
  if (stat(path.c_str(), &info) != 0) return errno == ENOENT ? FileState::Missing : FileState::Unreadable;
  std::ifstream in(path, std::ios::binary);
  if (!in) return FileState::Unreadable;
  std::ostringstream text;
  text << in.rdbuf();
  std::optional<BridgeDevice> bridge = ParseBridgeFile(text.str(), nullptr);
  if (!bridge) return FileState::Unreadable;
  out.device = info.st_dev;
  out.inode = info.st_ino;
  out.bridge = *bridge;
  return FileState::Present;
}

class BridgeObject final : public KernelObject {
public:
  BridgeObject(int number, const DeviceFile& opened) : number_(number), opened_(opened) {}

  // The bridge as it is now; nullopt when it was unplugged (or replaced by another bridge at the
  // same number) since the handle was opened.
  std::optional<BridgeDevice> Current() const {
    DeviceFile now;
    if (ReadDeviceFile(number_, now) != FileState::Present) return std::nullopt;
    if (now.device != opened_.device || now.inode != opened_.inode ||
        now.bridge.instance != opened_.bridge.instance)
      return std::nullopt;
    return now.bridge;
  }

private:
  int number_;
  DeviceFile opened_;
};

BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

}  // namespace

HANDLE OpenBridgeDevice(int number, DWORD disposition) {
  if (disposition < CREATE_NEW || disposition > TRUNCATE_EXISTING) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  DeviceFile file;
  switch (number < 1 ? FileState::Missing : ReadDeviceFile(number, file)) {
    case FileState::Missing:
      SetLastError(ERROR_FILE_NOT_FOUND);  // as Windows answers for a device name nobody serves
      return INVALID_HANDLE_VALUE;
    case FileState::Unreadable:
      SetLastError(ERROR_GEN_FAILURE);
      return INVALID_HANDLE_VALUE;
    case FileState::Present:
      break;
  }
  HANDLE handle = InsertHandle(std::make_shared<BridgeObject>(number, file));
  // NOTE: a driver reports no "opened an existing file", so even OPEN_ALWAYS and CREATE_ALWAYS
  // leave 0, never ERROR_ALREADY_EXISTS; the disposition does not matter to the device.
  SetLastError(ERROR_SUCCESS);
  return handle;
}

namespace {

// The driver's answer to one control code: the bytes to return, or the error.
struct Answer {
  DWORD error = ERROR_SUCCESS;
  std::string bytes;
};

Answer Control(const BridgeDevice& bridge, DWORD code, const void* input, DWORD input_size,
               DWORD output_size) {
  Answer answer;
  switch (code) {
    case kGetDeviceDescriptor: {
      if (output_size < kDescriptorBytes) return {ERROR_INSUFFICIENT_BUFFER, {}};
      const std::vector<uint8_t> descriptor = DeviceDescriptorOf(bridge);
      answer.bytes.assign(descriptor.begin(), descriptor.end());
      return answer;
    }
    case kGetPortBase: {
      // The input (4 bytes, read before anything is written: callers pass one buffer both ways)
      // is not interpreted by the driver.
      if (input == nullptr || input_size < kPortBaseBytes) return {ERROR_INVALID_PARAMETER, {}};
      if (output_size < kPortBaseBytes) return {ERROR_INSUFFICIENT_BUFFER, {}};
      const uint32_t base = static_cast<uint32_t>(bridge.first_lpt - 1);
      answer.bytes.assign(reinterpret_cast<const char*>(&base), sizeof base);
      return answer;
    }
    case kGetDeviceId: {
      if (input == nullptr || input_size < kDeviceIdBytes) return {ERROR_INVALID_PARAMETER, {}};
      if (output_size < kDeviceIdBytes) return {ERROR_INSUFFICIENT_BUFFER, {}};
      // The text and its zero; a text too long for the driver's buffer is cut.
      answer.bytes = bridge.text.substr(0, kDeviceIdBytes - 1);
      answer.bytes.push_back('\0');
      return answer;
    }
    default:
      return {ERROR_INVALID_FUNCTION, {}};
  }
}

}  // namespace

}  // namespace kst::devices

extern "C" {

// DeviceIoControl: see kstwin/devices.h. Only the handles of bridge devices take control codes.
KSTWIN_API BOOL WINAPI DeviceIoControl(HANDLE hDevice, DWORD dwIoControlCode, LPVOID lpInBuffer,
                                       DWORD nInBufferSize, LPVOID lpOutBuffer, DWORD nOutBufferSize,
                                       LPDWORD lpBytesReturned, LPOVERLAPPED lpOverlapped) {
  using namespace kst::devices;
  return kst::host::GuardedCall(FALSE, [&]() -> BOOL {
    // NOTE: Windows faults on a missing byte count without an OVERLAPPED; here it is an error.
    if (lpBytesReturned == nullptr && lpOverlapped == nullptr) return Fail(ERROR_INVALID_PARAMETER);
    if (lpBytesReturned != nullptr) *lpBytesReturned = 0;
    std::shared_ptr<kst::KernelObject> object = kst::LookupHandle(hDevice);
    if (!object) return Fail(ERROR_INVALID_HANDLE);
    std::shared_ptr<BridgeObject> device = std::dynamic_pointer_cast<BridgeObject>(object);
    if (!device) return Fail(ERROR_INVALID_FUNCTION);  // a file, mutex, ...: no driver takes codes
    if ((nInBufferSize > 0 && lpInBuffer == nullptr) || (nOutBufferSize > 0 && lpOutBuffer == nullptr))
      return Fail(ERROR_NOACCESS);
    const std::optional<BridgeDevice> bridge = device->Current();
    if (!bridge) return Fail(ERROR_GEN_FAILURE);  // unplugged since the handle was opened
    const Answer answer = Control(*bridge, dwIoControlCode, lpInBuffer, nInBufferSize, nOutBufferSize);
    if (answer.error != ERROR_SUCCESS) return Fail(answer.error);
    if (!answer.bytes.empty()) std::memcpy(lpOutBuffer, answer.bytes.data(), answer.bytes.size());
    const DWORD returned = static_cast<DWORD>(answer.bytes.size());
    if (lpBytesReturned != nullptr) *lpBytesReturned = returned;
    if (lpOverlapped != nullptr) {
      lpOverlapped->Internal = 0;
      lpOverlapped->InternalHigh = returned;
    }
    return TRUE;
  });
}

}  // extern "C"
