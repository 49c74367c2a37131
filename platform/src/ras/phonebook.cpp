#include "ras/phonebook.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "host/atomic_file.h"
#include "host/unique_fd.h"
#include "kstwin/ras.h"

namespace kst::ras {

namespace {

bool HasLineBreak(const std::string& text) {
  return text.find_first_of("\r\n") != std::string::npos;
}

bool ParseNumber(const std::string& text, DWORD* value) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 9) {
    return false;
  }
  *value = static_cast<DWORD>(std::strtoul(text.c_str(), nullptr, 10));
  return true;
}

void SetField(PhonebookEntry& entry, const std::string& key, const std::string& value) {
  if (key == "PhoneNumber")
    entry.phone_number = value;
  else if (key == "CallbackNumber")
    entry.callback_number = value;
  else if (key == "UserName")
    entry.user_name = value;
  else if (key == "Password")
    entry.password = value;
  else if (key == "Domain")
    entry.domain = value;
  else if (key == "Network")
    entry.network = value;
  else if (key == "DialResult")
    ParseNumber(value, &entry.dial_result);
  else if (key == "DialDelay")
    ParseNumber(value, &entry.dial_delay_ms);
}

}  // namespace

std::string PhonebookFile(const std::string& root) {
  return root + "/ras/phonebook.ini";
}

std::vector<PhonebookEntry> ReadPhonebook(const std::string& root) {
  std::vector<PhonebookEntry> entries;
  std::ifstream in(PhonebookFile(root));
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
      entries.emplace_back();
      entries.back().name = line.substr(1, line.size() - 2);
      continue;
    }
    const size_t equals = line.find('=');
    if (entries.empty() || equals == std::string::npos) continue;
    SetField(entries.back(), line.substr(0, equals), line.substr(equals + 1));
  }
  return entries;
}

std::string CheckEntry(const PhonebookEntry& entry) {
  if (entry.name.empty() || entry.name.size() > RAS_MaxEntryName)
    return "an entry name has 1 to 256 characters";
  if (entry.name.find_first_of("[]") != std::string::npos) return "an entry name holds no '[' or ']'";
  const struct {
    const std::string& text;
    size_t limit;
    const char* what;
  } fields[] = {
      {entry.name, RAS_MaxEntryName, "the name"},
      {entry.phone_number, RAS_MaxPhoneNumber, "the phone number"},
      {entry.callback_number, RAS_MaxCallbackNumber, "the callback number"},
      {entry.user_name, UNLEN, "the user name"},
      {entry.password, PWLEN, "the password"},
      {entry.domain, DNLEN, "the domain"},
  };
  for (const auto& field : fields) {
    if (field.text.size() > field.limit) {
      return std::string(field.what) + " is longer than " + std::to_string(field.limit) + " characters";
    }
    if (HasLineBreak(field.text)) return std::string(field.what) + " holds a line break";
  }
  std::string address;
  unsigned short port = 0;
  if (!entry.network.empty() && !ParseNetworkAddress(entry.network, &address, &port)) {
    return "the network is not ADDRESS:PORT (an IPv4 address and a port)";
  }
  return {};
}

std::string WritePhonebook(const std::string& root, const std::vector<PhonebookEntry>& entries) {
  for (const PhonebookEntry& entry : entries) {
    if (const std::string problem = CheckEntry(entry); !problem.empty()) return entry.name + ": " + problem;
  }
  std::ostringstream text;
  for (const PhonebookEntry& entry : entries) {
    text << '[' << entry.name << "]\r\n";
    text << "PhoneNumber=" << entry.phone_number << "\r\nCallbackNumber=" << entry.callback_number
         << "\r\nUserName=" << entry.user_name << "\r\nPassword=" << entry.password
         << "\r\nDomain=" << entry.domain << "\r\nDialResult=" << entry.dial_result
         << "\r\nDialDelay=" << entry.dial_delay_ms << "\r\nNetwork=" << entry.network << "\r\n";
  }
  // The saved passwords are for the machine's owner only: the folder and the file are made so
  // before anything is written.
  const std::string folder = root + "/ras";
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    return "cannot create " + folder + ": " + std::strerror(errno);
  }
  ::chmod(folder.c_str(), 0700);
  const std::string file = PhonebookFile(root);
  {
    host::UniqueFd made(::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!made.valid()) return "cannot create " + file + ": " + std::strerror(errno);
    ::fchmod(made.get(), 0600);
  }
  if (const int error = host::ReplaceFileContents(file, text.str()); error != 0) {
    return "cannot write " + file + ": " + std::strerror(error);
  }
  return {};
}

bool ParseNetworkAddress(const std::string& text, std::string* address, unsigned short* port) {
  const size_t colon = text.rfind(':');
  if (colon == std::string::npos) return false;
  in_addr parsed{};
  const std::string host = text.substr(0, colon);
  if (::inet_pton(AF_INET, host.c_str(), &parsed) != 1) return false;
  DWORD number = 0;
  if (!ParseNumber(text.substr(colon + 1), &number) || number == 0 || number > 65535) return false;
  *address = host;
  *port = static_cast<unsigned short>(number);
  return true;
}

}  // namespace kst::ras
