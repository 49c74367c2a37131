// Remote access: the machine's "rasapi32.dll", reached by LoadLibraryA and GetProcAddress as the
// launcher does; its phone book, dial parameters, synchronous dials and hang-ups, and the
// listener that stands for the network while a dial is up.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "kstwin/files.h"
#include "kstwin/library.h"
#include "kstwin/ras.h"
#include "kstwin/strings.h"
#include "ras/phonebook.h"
#include "test_machine.h"

namespace fs = std::filesystem;

namespace {

using kst::ras::PhonebookEntry;
using kst::test::FreshMachine;

// Casts through the plain void(void) function pointer type before the target type. A missing
// export gives a null Proc, which SetUp asserts against.
template <class Proc>
Proc Bind(HMODULE library, const char* name) {
  return reinterpret_cast<Proc>(reinterpret_cast<void (*)(void)>(GetProcAddress(library, name)));
}

// Builds an entry with fixed number, user and domain. The password is "geheim-" plus the name's
// first 20 characters, so "Zuhause" gives "geheim-Zuhause". dial_result is the code a dial of this
// entry answers, and network is the address it listens on while dialled in.
PhonebookEntry Entry(const std::string& name, DWORD result = 0, const std::string& network = "") {
  PhonebookEntry entry;
  entry.name = name;
  entry.phone_number = "0301234567";
  entry.user_name = "kunde";
  entry.password = "geheim-" + name.substr(0, 20);
  entry.domain = "KESTRA";
  entry.dial_result = result;
  entry.network = network;
  return entry;
}

// A loopback port nobody listens on at the moment.
unsigned short FreePort() {
  // The address keeps port zero, so bind takes a port the kernel picks, getsockname reads it back,
  // and closing frees it again.
  const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(probe, reinterpret_cast<sockaddr*>(&at), sizeof at);
  socklen_t size = sizeof at;
  ::getsockname(probe, reinterpret_cast<sockaddr*>(&at), &size);
  ::close(probe);
  return ntohs(at.sin_port);
}

// True only if a TCP connect to that loopback port succeeds; the probe socket is closed either
// way.
bool CanConnect(unsigned short port) {
  const int peer = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_port = htons(port);
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool connected = ::connect(peer, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0;
  ::close(peer);
  return connected;
}

class RemoteAccess : public ::testing::Test {
protected:
  // Copies the built module into the machine's system directory under the DLL name, so
  // LoadLibraryA finds it there as the launcher would.
  void SetUp() override {
    char system[MAX_PATH];
    GetSystemDirectoryA(system, sizeof system);
    fs::create_directories(machine_.Host(system));
    fs::copy_file(std::string(KST_SYSTEM_MODULES_DIR) + "/rasapi32.so",
                  machine_.Host(std::string(system) + "\\rasapi32.dll"));
    module_ = LoadLibraryA("rasapi32.dll");
    ASSERT_NE(module_, nullptr);
    enumerate_ = Bind<PFN_RASENUMENTRIESA>(module_, "RasEnumEntriesA");
    get_params_ = Bind<PFN_RASGETENTRYDIALPARAMSA>(module_, "RasGetEntryDialParamsA");
    dial_ = Bind<PFN_RASDIALA>(module_, "RasDialA");
    hang_up_ = Bind<PFN_RASHANGUPA>(module_, "RasHangUpA");
    // A failed ASSERT here ends the test, so test bodies can call the four pointers without null
    // checks.
    ASSERT_TRUE(enumerate_ && get_params_ && dial_ && hang_up_);
  }
  void TearDown() override {
    // SetUp can stop before loading, so the module is only freed if it was loaded.
    if (module_) FreeLibrary(module_);
  }

  void Store(const std::vector<PhonebookEntry>& entries) {
    // WritePhonebook answers an empty string on success and a message otherwise.
    ASSERT_EQ(kst::ras::WritePhonebook(machine_.Root(), entries), "");
  }

  static RASDIALPARAMSA Params(const char* entry) {
    RASDIALPARAMSA params{};
    params.dwSize = sizeof params;
    // lstrcpynA stops within the field and terminates, so an overlong name is cut to fit.
    lstrcpynA(params.szEntryName, entry, sizeof params.szEntryName);
    return params;
  }

  FreshMachine machine_;
  HMODULE module_ = nullptr;
  PFN_RASENUMENTRIESA enumerate_ = nullptr;
  PFN_RASGETENTRYDIALPARAMSA get_params_ = nullptr;
  PFN_RASDIALA dial_ = nullptr;
  PFN_RASHANGUPA hang_up_ = nullptr;
};

// Each enumeration passes the table and its byte size; the call writes the count and the bytes
// used. Count starts at 99 so the first check proves an empty phone book writes zero rather than
// leaving it untouched.
TEST_F(RemoteAccess, EnumerationListsThePhoneBookInOrderAndSaysWhatItNeeds) {
  RASENTRYNAMEA table[3] = {};
  table[0].dwSize = sizeof(RASENTRYNAMEA);
  DWORD bytes = sizeof table;
  DWORD count = 99;
  EXPECT_EQ(enumerate_(nullptr, nullptr, table, &bytes, &count), 0u) << "no phone book yet";
  EXPECT_EQ(count, 0u);

  // Entries are stored in this order, and the checks below expect the table to keep it.
  Store({Entry("Zuhause"), Entry("Büro"), Entry("Anbieter 2")});
  bytes = sizeof table;
  ASSERT_EQ(enumerate_(nullptr, nullptr, table, &bytes, &count), 0u);
  ASSERT_EQ(count, 3u);
  EXPECT_EQ(bytes, 3 * sizeof(RASENTRYNAMEA));
  EXPECT_STREQ(table[0].szEntryName, "Zuhause");
  EXPECT_STREQ(table[1].szEntryName, "Büro");
  EXPECT_STREQ(table[2].szEntryName, "Anbieter 2");

  // Each row sets the first record's size field, the buffer bytes, the reserved and phone book
  // arguments, then the expected result and bytes afterwards.
  const struct {
    int number;
    LPCSTR reserved;
    LPCSTR phonebook;
    DWORD size_field;
    DWORD bytes;
    DWORD result;
    DWORD bytes_after;
  } cases[] = {
      {1, nullptr, nullptr, sizeof(RASENTRYNAMEA), 2 * sizeof(RASENTRYNAMEA), ERROR_BUFFER_TOO_SMALL,
       3 * sizeof(RASENTRYNAMEA)},
      {2, nullptr, nullptr, 261, sizeof table, ERROR_INVALID_SIZE, sizeof table},
      {3, "x", nullptr, sizeof(RASENTRYNAMEA), sizeof table, ERROR_INVALID_PARAMETER, sizeof table},
      {4, nullptr, "C:\\other.pbk", sizeof(RASENTRYNAMEA), sizeof table, ERROR_CANNOT_OPEN_PHONEBOOK,
       sizeof table},
  };
  // Case 1 offers room for two records against three entries, so the call answers
  // ERROR_BUFFER_TOO_SMALL and raises bytes to the three records needed. Cases 2 to 4 leave bytes
  // as they were.
  for (const auto& c : cases) {
    table[0].dwSize = c.size_field;
    bytes = c.bytes;
    EXPECT_EQ(enumerate_(c.reserved, c.phonebook, table, &bytes, &count), c.result) << "case " << c.number;
    EXPECT_EQ(bytes, c.bytes_after) << "case " << c.number;
  }
}

// Lookup ignores case: "zuhause" finds the entry stored as "Zuhause".
TEST_F(RemoteAccess, DialParametersComeFromTheEntryWithinTheirFields) {
  PhonebookEntry without_password = Entry("Ohne");
  without_password.password.clear();
  Store({Entry("Zuhause"), without_password});
  RASDIALPARAMSA params = Params("zuhause");
  BOOL password = FALSE;
  ASSERT_EQ(get_params_(nullptr, &params, &password), 0u);
  EXPECT_STREQ(params.szPhoneNumber, "0301234567");
  EXPECT_STREQ(params.szUserName, "kunde");
  EXPECT_STREQ(params.szPassword, "geheim-Zuhause");
  EXPECT_STREQ(params.szDomain, "KESTRA");
  // The flag is TRUE because the entry has a password; for the entry without one it turns FALSE.
  EXPECT_TRUE(password);

  params = Params("Ohne");
  ASSERT_EQ(get_params_(nullptr, &params, &password), 0u);
  EXPECT_STREQ(params.szPassword, "");
  EXPECT_FALSE(password);

  params = Params("Unbekannt");
  EXPECT_EQ(get_params_(nullptr, &params, &password), static_cast<DWORD>(ERROR_CANNOT_FIND_PHONEBOOK_ENTRY));
  // Any size other than the structure's own is refused before the lookup.
  params.dwSize = 1049;
  EXPECT_EQ(get_params_(nullptr, &params, &password), static_cast<DWORD>(ERROR_INVALID_SIZE));
  // An entry name that fills its field without a terminator is read within the field.
  params = Params("");
  // Fills the name field with 'A' and no terminator. The lookup stays inside the field and answers
  // "not found".
  std::memset(params.szEntryName, 'A', sizeof params.szEntryName);
  EXPECT_EQ(get_params_(nullptr, &params, &password), static_cast<DWORD>(ERROR_CANNOT_FIND_PHONEBOOK_ENTRY));
}

TEST_F(RemoteAccess, ADialBringsUpItsNetworkUntilItIsHungUpAndNeverJournalsThePassword) {
  // The port is free before the dial, which the assertion below checks, so a later connect shows
  // the dial opened it.
  const unsigned short port = FreePort();
  Store({Entry("Zuhause", 0, "127.0.0.1:" + std::to_string(port)), Entry("Besetzt", ERROR_LINE_BUSY)});
  ASSERT_FALSE(CanConnect(port));

  RASDIALPARAMSA params = Params("Zuhause");
  BOOL password = FALSE;
  ASSERT_EQ(get_params_(nullptr, &params, &password), 0u);
  HRASCONN connection = nullptr;
  ASSERT_EQ(dial_(nullptr, nullptr, &params, 0, nullptr, &connection), 0u);
  ASSERT_NE(connection, nullptr);
  // Two connects show the listener keeps accepting, not just one peer.
  EXPECT_TRUE(CanConnect(port)) << "online while dialled in";
  EXPECT_TRUE(CanConnect(port)) << "and for every peer";
  EXPECT_EQ(hang_up_(connection), 0u);
  EXPECT_FALSE(CanConnect(port)) << "offline after the hang-up";
  // Hang-up releases the handle, so a second hang-up of it is refused.
  EXPECT_EQ(hang_up_(connection), static_cast<DWORD>(ERROR_INVALID_HANDLE)) << "the handle is gone";

  // A failed dial answers its code and still leaves a handle to hang up.
  RASDIALPARAMSA busy = Params("Besetzt");
  HRASCONN failed = nullptr;
  // The busy entry's stored result comes back as the dial's answer, yet a handle is still written.
  EXPECT_EQ(dial_(nullptr, nullptr, &busy, 0, nullptr, &failed), static_cast<DWORD>(ERROR_LINE_BUSY));
  ASSERT_NE(failed, nullptr);
  EXPECT_EQ(hang_up_(failed), 0u);

  RASDIALPARAMSA unknown = Params("Unbekannt");
  HRASCONN none = nullptr;
  EXPECT_EQ(dial_(nullptr, nullptr, &unknown, 0, nullptr, &none),
            static_cast<DWORD>(ERROR_CANNOT_FIND_PHONEBOOK_ENTRY));
  // An unknown entry writes no handle.
  EXPECT_EQ(none, nullptr);
  int notifier = 0;
  // Any non-null notifier is refused; only a null notifier, a synchronous dial, is accepted.
  EXPECT_EQ(dial_(nullptr, nullptr, &params, 0, &notifier, &none),
            static_cast<DWORD>(ERROR_INVALID_PARAMETER))
      << "only synchronous dials";

  const std::string journal = machine_.Journal();
  EXPECT_NE(journal.find("\"kind\":\"ras-dial\""), std::string::npos);
  EXPECT_NE(journal.find("\"entry\":\"Zuhause\""), std::string::npos);
  // 676 is the value of ERROR_LINE_BUSY, so this finds the busy dial's record.
  EXPECT_NE(journal.find("\"result\":676"), std::string::npos);
  // The password stored for every entry starts with "geheim", so no match means no password
  // reached the journal.
  EXPECT_EQ(journal.find("geheim"), std::string::npos) << "no password in the journal";
}

TEST_F(RemoteAccess, ANetworkAddressInUseFailsTheDial) {
  // The holder takes a kernel-chosen loopback port and listens on it. The entry then names that
  // address, so the dial cannot open its own listener there.
  const int holder = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
  ASSERT_EQ(::listen(holder, 1), 0);
  socklen_t size = sizeof at;
  ::getsockname(holder, reinterpret_cast<sockaddr*>(&at), &size);
  Store({Entry("Zuhause", 0, "127.0.0.1:" + std::to_string(ntohs(at.sin_port)))});
  RASDIALPARAMSA params = Params("Zuhause");
  HRASCONN connection = nullptr;
  EXPECT_EQ(dial_(nullptr, nullptr, &params, 0, nullptr, &connection),
            static_cast<DWORD>(ERROR_PORT_NOT_AVAILABLE));
  // The failed dial still leaves a handle, and hanging it up succeeds.
  EXPECT_EQ(hang_up_(connection), 0u);
  ::close(holder);
}

TEST(Phonebook, EntriesThatDoNotFitTheRecordsAreRefusedAndTheFileIsForTheOwnerOnly) {
  FreshMachine machine;
  // Each case breaks one rule: an empty name, a name of 257 characters, brackets in the name, a
  // 16-character domain, a line break in the user name, a host name instead of an address, and a
  // port above 65535.
  const struct {
    int number;
    PhonebookEntry entry;
  } refused[] = {
      {1, Entry("")},
      {2, Entry(std::string(257, 'N'))},
      {3, Entry("Klammer [1]")},
      {4,
       [] {
         auto e = Entry("Lang");
         e.domain = std::string(16, 'D');
         return e;
       }()},
      {5,
       [] {
         auto e = Entry("Umbruch");
         e.user_name = "a\nb";
         return e;
       }()},
      {6, Entry("Netz", 0, "localhost:80")},
      {7, Entry("Port", 0, "127.0.0.1:70000")},
  };
  for (const auto& c : refused) {
    EXPECT_NE(kst::ras::WritePhonebook(machine.Root(), {c.entry}), "") << "case " << c.number;
  }
  // All writes were refused, so reading the phone book finds no entries.
  EXPECT_TRUE(kst::ras::ReadPhonebook(machine.Root()).empty()) << "nothing was written";
  // 256 characters is the longest name accepted, one below case 2.
  ASSERT_EQ(kst::ras::WritePhonebook(machine.Root(), {Entry(std::string(256, 'N'))}), "");
  EXPECT_EQ(kst::ras::ReadPhonebook(machine.Root()).at(0).name.size(), 256u);
  // Only the owner's read and write bits are set, with no execute bit and nothing for group or
  // others.
  EXPECT_EQ(fs::status(kst::ras::PhonebookFile(machine.Root())).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
}

}  // namespace
