// The remote-access library "rasapi32.dll" of the machine: the phone book (ras/phonebook.h) and
// synchronous dialling. A dial goes as its entry says: after the entry's delay it connects or
// fails with the entry's result; a connected entry with a network brings up a TCP listener at
// that address, which accepts and serves until the connection is hung up, so that what a
// program reaches "online" exists exactly while it is dialled in. Passwords are never journalled.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "host/unique_fd.h"
#include "kstwin/ras.h"
#include "machine/journal.h"
#include "machine/machine.h"
#include "machine/names.h"
#include "ras/phonebook.h"

#define KST_RAS_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using kst::host::UniqueFd;
using kst::ras::PhonebookEntry;

// The network of a connection: a listener and the peers it accepted, served by one thread that
// reads and drops what they send until they close or the connection is hung up.
class Network {
public:
  static std::unique_ptr<Network> Open(const std::string& address, unsigned short port, DWORD* error) {
    UniqueFd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    int wake[2] = {-1, -1};
    if (!listener.valid() || ::pipe2(wake, O_CLOEXEC) != 0) {
      *error = ERROR_PORT_NOT_AVAILABLE;
      return nullptr;
    }
    UniqueFd wake_read(wake[0]);
    UniqueFd wake_write(wake[1]);
    const int yes = 1;
    ::setsockopt(listener.get(), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(port);
    ::inet_pton(AF_INET, address.c_str(), &at.sin_addr);
    if (::bind(listener.get(), reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0 ||
        ::listen(listener.get(), 16) != 0) {
      *error = ERROR_PORT_NOT_AVAILABLE;
      return nullptr;
    }
    return std::unique_ptr<Network>(
        new Network(std::move(listener), std::move(wake_read), std::move(wake_write)));
  }

  ~Network() {
    const char stop = 0;
    [[maybe_unused]] const ssize_t written = ::write(wake_write_.get(), &stop, 1);
    if (server_.joinable()) server_.join();
  }

  Network(const Network&) = delete;
  Network& operator=(const Network&) = delete;

private:
  Network(UniqueFd listener, UniqueFd wake_read, UniqueFd wake_write)
      : listener_(std::move(listener)), wake_read_(std::move(wake_read)), wake_write_(std::move(wake_write)) {
    server_ = std::thread([this] { Serve(); });
  }

  void Serve() {
    std::vector<UniqueFd> peers;
    for (;;) {
      std::vector<pollfd> waits = {{wake_read_.get(), POLLIN, 0}, {listener_.get(), POLLIN, 0}};
      for (const UniqueFd& peer : peers) waits.push_back({peer.get(), POLLIN, 0});
      if (::poll(waits.data(), waits.size(), -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (waits[0].revents) return;
      if (waits[1].revents & POLLIN) {
        UniqueFd peer(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (peer.valid() && peers.size() < 64) peers.push_back(std::move(peer));
      }
      for (size_t i = waits.size(); i-- > 2;) {
        if (!waits[i].revents) continue;
        char bytes[512];
        if (::recv(waits[i].fd, bytes, sizeof bytes, MSG_DONTWAIT) <= 0) peers.erase(peers.begin() + (i - 2));
      }
    }
  }

  UniqueFd listener_;
  UniqueFd wake_read_;
  UniqueFd wake_write_;
  std::thread server_;
};

struct Connection {
  std::string entry;
  bool connected = false;
  std::unique_ptr<Network> network;
};

std::mutex g_lock;
std::set<Connection*> g_connections;

std::vector<PhonebookEntry> Entries() {
  return kst::ras::ReadPhonebook(kst::Machine::Current().Root());
}

const PhonebookEntry* FindEntry(const std::vector<PhonebookEntry>& entries, const char* name) {
  for (const PhonebookEntry& entry : entries) {
    if (kst::EqualNoCase(entry.name, name)) return &entry;
  }
  return nullptr;
}

// Copies text into a fixed field of a record, cut to the field and terminated.
template <size_t N>
void SetField(CHAR (&field)[N], const std::string& text) {
  const size_t length = std::min(text.size(), N - 1);
  std::memcpy(field, text.data(), length);
  field[length] = '\0';
}

// A record's text field, read within the field even when it is not terminated.
template <size_t N>
std::string FieldText(const CHAR (&field)[N]) {
  return std::string(field, strnlen(field, N));
}

}  // namespace

KST_RAS_EXPORT DWORD WINAPI RasEnumEntriesA(LPCSTR reserved, LPCSTR phonebook, LPRASENTRYNAMEA entries,
                                            LPDWORD bytes, LPDWORD count) {
  if (reserved || !bytes || !count) return ERROR_INVALID_PARAMETER;
  if (phonebook) return ERROR_CANNOT_OPEN_PHONEBOOK;
  if (entries && entries->dwSize != sizeof(RASENTRYNAMEA)) return ERROR_INVALID_SIZE;
  const std::vector<PhonebookEntry> book = Entries();
  const DWORD needed = static_cast<DWORD>(book.size() * sizeof(RASENTRYNAMEA));
  *count = static_cast<DWORD>(book.size());
  if (!entries || *bytes < needed) {
    *bytes = needed;
    return ERROR_BUFFER_TOO_SMALL;
  }
  for (size_t i = 0; i < book.size(); ++i) {
    entries[i].dwSize = sizeof(RASENTRYNAMEA);
    SetField(entries[i].szEntryName, book[i].name);
  }
  *bytes = needed;
  return 0;
}

KST_RAS_EXPORT DWORD WINAPI RasGetEntryDialParamsA(LPCSTR phonebook, LPRASDIALPARAMSA params,
                                                   LPBOOL password_returned) {
  if (!params || !password_returned) return ERROR_INVALID_PARAMETER;
  if (phonebook) return ERROR_CANNOT_OPEN_PHONEBOOK;
  if (params->dwSize != sizeof(RASDIALPARAMSA)) return ERROR_INVALID_SIZE;
  const std::vector<PhonebookEntry> book = Entries();
  const PhonebookEntry* entry = FindEntry(book, FieldText(params->szEntryName).c_str());
  if (!entry) return ERROR_CANNOT_FIND_PHONEBOOK_ENTRY;
  SetField(params->szPhoneNumber, entry->phone_number);
  SetField(params->szCallbackNumber, entry->callback_number);
  SetField(params->szUserName, entry->user_name);
  SetField(params->szPassword, entry->password);
  SetField(params->szDomain, entry->domain);
  *password_returned = entry->password.empty() ? FALSE : TRUE;
  return 0;
}

// NOTE: only the synchronous form: a notifier, or extensions, answer ERROR_INVALID_PARAMETER.
KST_RAS_EXPORT DWORD WINAPI RasDialA(LPVOID extensions, LPCSTR phonebook, LPRASDIALPARAMSA params,
                                     DWORD notifier_type, LPVOID notifier, LPHRASCONN connection) {
  if (extensions || notifier || notifier_type != 0 || !params || !connection) return ERROR_INVALID_PARAMETER;
  if (phonebook) return ERROR_CANNOT_OPEN_PHONEBOOK;
  if (params->dwSize != sizeof(RASDIALPARAMSA)) return ERROR_INVALID_SIZE;
  const std::vector<PhonebookEntry> book = Entries();
  const std::string name = FieldText(params->szEntryName);
  const PhonebookEntry* entry = FindEntry(book, name.c_str());
  if (!entry) return ERROR_CANNOT_FIND_PHONEBOOK_ENTRY;
  // The number and the user are the caller's when given, else the phone book's.
  const std::string phone = params->szPhoneNumber[0] ? FieldText(params->szPhoneNumber) : entry->phone_number;
  const std::string user = params->szUserName[0] ? FieldText(params->szUserName) : entry->user_name;
  if (entry->dial_delay_ms) std::this_thread::sleep_for(std::chrono::milliseconds(entry->dial_delay_ms));

  auto made = std::make_unique<Connection>();
  made->entry = entry->name;
  DWORD result = entry->dial_result;
  if (result == 0 && !entry->network.empty()) {
    std::string address;
    unsigned short port = 0;
    if (kst::ras::ParseNetworkAddress(entry->network, &address, &port)) {
      made->network = Network::Open(address, port, &result);
    }
  }
  made->connected = result == 0;
  kst::Journal("ras-dial", "\"entry\":" + kst::JsonString(entry->name) +
                               ",\"phone\":" + kst::JsonString(phone) + ",\"user\":" + kst::JsonString(user) +
                               ",\"result\":" + std::to_string(result));
  // As RAS does, a failed dial also leaves a handle, which the caller hangs up.
  std::lock_guard guard(g_lock);
  Connection* handle = made.release();
  g_connections.insert(handle);
  *connection = reinterpret_cast<HRASCONN>(handle);
  return result;
}

KST_RAS_EXPORT DWORD WINAPI RasHangUpA(HRASCONN connection) {
  std::unique_ptr<Connection> ended;
  {
    std::lock_guard guard(g_lock);
    auto found = g_connections.find(reinterpret_cast<Connection*>(connection));
    if (found == g_connections.end()) return ERROR_INVALID_HANDLE;
    ended.reset(*found);
    g_connections.erase(found);
  }
  kst::Journal("ras-hangup", "\"entry\":" + kst::JsonString(ended->entry) +
                                 ",\"connected\":" + (ended->connected ? "true" : "false"));
  return 0;
}
