// kstmachine dialup: Dial-Up Networking of a machine (its rasapi32.dll) and its phone book.
#include <algorithm>
#include <filesystem>
#include <ostream>

#include "commands.h"
#include "machine/names.h"
#include "ras/phonebook.h"

namespace fs = std::filesystem;

namespace kst::tool {

namespace {

constexpr const char* kDialupUsage =
    "usage: kstmachine dialup FOLDER on|off|list\n"
    "       kstmachine dialup FOLDER add NAME [--phone N] [--user U] [--password P] [--domain D]\n"
    "                                [--callback N] [--result CODE] [--delay MS] [--network ADDRESS:PORT]\n"
    "       kstmachine dialup FOLDER remove NAME\n";

bool ParseCount(const std::string& text, DWORD* value) {
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
    return false;
  *value = static_cast<DWORD>(std::stoul(text));
  return true;
}

// Reads the options of "add" into entry; an error text, empty when all were good.
std::string ParseEntryOptions(const std::vector<std::string>& arguments, size_t first,
                              ras::PhonebookEntry& entry) {
  for (size_t i = first; i < arguments.size(); i += 2) {
    const std::string& option = arguments[i];
    if (i + 1 >= arguments.size()) return "option " + option + " needs a value";
    const std::string& value = arguments[i + 1];
    if (option == "--phone")
      entry.phone_number = value;
    else if (option == "--user")
      entry.user_name = value;
    else if (option == "--password")
      entry.password = value;
    else if (option == "--domain")
      entry.domain = value;
    else if (option == "--callback")
      entry.callback_number = value;
    else if (option == "--network")
      entry.network = value;
    else if (option == "--result") {
      if (!ParseCount(value, &entry.dial_result)) return "bad result code '" + value + "'";
    } else if (option == "--delay") {
      if (!ParseCount(value, &entry.dial_delay_ms)) return "bad delay '" + value + "'";
    } else {
      return "unknown option '" + option + "'";
    }
  }
  return ras::CheckEntry(entry);
}

int Fail(std::ostream& err, const std::string& text) {
  err << "kstmachine: " << text << "\n";
  return 1;
}

}  // namespace

std::string InstallSystemModule(const std::string& root, const std::string& name) {
  const std::string source = SystemModulesFolder() + "/" + name + ".so";
  const std::string target = SystemFolderOf(root) + "/" + name + ".dll";
  std::error_code error;
  fs::create_directories(SystemFolderOf(root), error);
  fs::copy_file(source, target, fs::copy_options::overwrite_existing, error);
  if (error) return "cannot install " + source + " as " + target + ": " + error.message();
  return {};
}

int DialupCommand(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
  if (arguments.size() < 3) {
    err << kDialupUsage;
    return 2;
  }
  const std::string& root = arguments[1];
  if (!fs::exists(root + "/machine.ini")) return Fail(err, root + " is not a machine (no machine.ini)");
  const std::string& verb = arguments[2];
  if (verb == "on" && arguments.size() == 3) {
    if (const std::string failure = InstallSystemModule(root, "rasapi32"); !failure.empty()) {
      return Fail(err, failure);
    }
    out << "installed remote access (rasapi32.dll)\n";
    return 0;
  }
  if (verb == "off" && arguments.size() == 3) {
    std::error_code error;
    fs::remove(SystemFolderOf(root) + "/rasapi32.dll", error);
    out << "removed remote access (rasapi32.dll); the phone book stays\n";
    return 0;
  }
  std::vector<ras::PhonebookEntry> book = ras::ReadPhonebook(root);
  if (verb == "list" && arguments.size() == 3) {
    for (const ras::PhonebookEntry& entry : book) {
      out << entry.name << ": phone " << entry.phone_number << ", user " << entry.user_name
          << (entry.domain.empty() ? std::string() : ", domain " + entry.domain)
          << (entry.callback_number.empty() ? std::string() : ", callback " + entry.callback_number)
          << (entry.password.empty() ? ", no password" : ", password saved") << ", result "
          << entry.dial_result << ", delay " << entry.dial_delay_ms << " ms"
          << (entry.network.empty() ? std::string() : ", network " + entry.network) << "\n";
    }
    return 0;
  }
  if ((verb == "add" || verb == "remove") && arguments.size() >= 4) {
    const std::string& name = arguments[3];
    auto same = [&](const ras::PhonebookEntry& entry) { return EqualNoCase(entry.name, name); };
    auto found = std::find_if(book.begin(), book.end(), same);
    if (verb == "remove") {
      if (arguments.size() != 4) {
        err << kDialupUsage;
        return 2;
      }
      if (found == book.end()) return Fail(err, "no phone-book entry '" + name + "'");
      book.erase(found);
    } else {
      ras::PhonebookEntry entry;
      entry.name = name;
      if (const std::string problem = ParseEntryOptions(arguments, 4, entry); !problem.empty()) {
        err << "kstmachine: " << problem << "\n" << kDialupUsage;
        return 2;
      }
      if (found == book.end())
        book.push_back(entry);
      else
        *found = entry;
    }
    if (const std::string failure = ras::WritePhonebook(root, book); !failure.empty())
      return Fail(err, failure);
    out << (verb == "add" ? "phone-book entry '" : "removed phone-book entry '") << name
        << (verb == "add" ? "' stored\n" : "'\n");
    return 0;
  }
  err << kDialupUsage;
  return 2;
}

}  // namespace kst::tool
