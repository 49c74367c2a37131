// Running out of memory in the launcher's steps: each case is run again and again with its first,
// second, third... allocation failing, until it gets through. No exception may leave it: the
// browser adapters answer as for a missing setting, and a constructor throws only the launcher's
// own exception, which its creator catches.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include <windows.h>
#include <winsock.h>

#include "browser.h"
#include "failing_allocation.h"
#include "launcher_folder.h"
#include "registry_key.h"
#include "socket_fixture.h"
#include "zk_socket.h"

namespace {

using kst::test::FailAllocationAfter;
using kst::test::StopFailingAllocations;

constexpr long kMostAllocations = 5000;  // a case that needs more is broken
constexpr char kIE[] = "C:\\Program Files\\Internet Explorer\\IEXPLORE.EXE";
constexpr char kNetscape[] = "C:\\Program Files\\Netscape\\Communicator\\Program\\netscape.exe";
constexpr char kPrefs[] = "C:\\PROGRAM FILES\\NETSCAPE\\Users\\kunde\\prefs.js";

// A step and its answers: the one it gives with all the memory it needs, and those it may give
// when memory runs out. A step stops the failing (StopFailingAllocations) before it writes its
// answer.
struct Case {
  int number;
  const char* step;
  std::function<std::string()> run;
  std::string answer;
  std::vector<std::string> out_of_memory;
};

// The answer of run, or the exception that left it.
std::string Outcome(const std::function<std::string()>& run) {
  try {
    return run();
  } catch (const cZK_ObjectException& thrown) {
    return std::string("cZK_ObjectException: ") + thrown.what();
  } catch (const std::exception& thrown) {
    return std::string("an exception that must not leave: ") + thrown.what();
  } catch (...) {
    return "an exception that must not leave";
  }
}

void RunWithFailingAllocations(const Case& c) {
  for (long failing = 0; failing < kMostAllocations; ++failing) {
    FailAllocationAfter(failing);
    const std::string outcome = Outcome(c.run);
    if (!StopFailingAllocations()) {
      EXPECT_EQ(outcome, c.answer) << "case " << c.number << " (" << c.step << ") with all its memory";
      return;
    }
    if (outcome != c.answer &&
        std::find(c.out_of_memory.begin(), c.out_of_memory.end(), outcome) == c.out_of_memory.end()) {
      ADD_FAILURE() << "case " << c.number << " (" << c.step << "), allocation " << failing
                    << " failed: " << outcome;
      return;
    }
  }
  ADD_FAILURE() << "case " << c.number << " (" << c.step << "): never got through";
}

class OutOfMemoryTest : public launcher_test::SocketFixture {
protected:
  void MakeFile(const std::string& path, const std::string& content) {
    for (size_t at = path.find('\\', 3); at != std::string::npos; at = path.find('\\', at + 1))
      CreateDirectoryA(path.substr(0, at).c_str(), nullptr);
    kst::test::FreshMachine::WriteHostFile(machine_.Host(path), content);
  }
  // Internet Explorer 5 as the default browser, and a Netscape 4 profile that uses a proxy.
  void Browsers() {
    MakeFile(kIE, "program\n");
    MakeFile(std::string(kIE) + ".version", "FileVersion=5.0.2920.0\nProductVersion=5.0.2920.0\n");
    SetValue(HKEY_CLASSES_ROOT, ".htm", nullptr, "htmlfile");
    SetValue(HKEY_CLASSES_ROOT, "htmlfile\\shell\\open\\command", nullptr,
             std::string("\"") + kIE + "\" -nohome");
    SetValue(HKEY_CLASSES_ROOT, "NetscapeMarkup\\shell\\open\\command", nullptr,
             std::string("\"") + kNetscape + "\" -h \"%1\"");
    SetValue(HKEY_CURRENT_USER, "Software\\Netscape\\Netscape Navigator\\biff", "CurrentUser", "kunde");
    MakeFile(kPrefs, "user_pref(\"network.proxy.type\", 1);\n");
  }
};

TEST_F(OutOfMemoryTest, TheBrowserAdaptersAnswerAsForAMissingSetting) {
  Browsers();
  const auto exe_path = [](cBrowser& browser) {
    char path[260];
    const bool found = browser.GetExePath(path, sizeof path);
    StopFailingAllocations();
    return std::string(found ? "found " : "not found ") + path;
  };
  const Case cases[] = {
      {1,
       "cRegistryKey from a path text",
       [] {
         cRegistryKey key("HKCR\\.htm");
         char text[32];
         int size = sizeof text;
         return key.GetString(nullptr, text, size) == 0 ? std::string(text) : std::string("unread");
       },
       "htmlfile",
       {"cZK_ObjectException: Out of memory error",
        "cZK_ObjectException: Specified key does not exist or could not be opened", "unread"}},
      {2,
       "ChooseBrowser",
       [] { return std::to_string(ChooseBrowser()); },
       std::to_string(InternetExplorer),
       {std::to_string(NoBrowser)}},
      {3,
       "cIEBrowser::GetExePath",
       [&] {
         cIEBrowser ie;
         return exe_path(ie);
       },
       std::string("found ") + kIE,
       {"not found "}},
      {4, "cIEBrowser::IsSupported", [] { return std::to_string(cIEBrowser().IsSupported()); }, "1", {"0"}},
      {5,
       "cNetscapeLateBrowser::GetExePath",
       [&] {
         cNetscapeLateBrowser netscape;
         return exe_path(netscape);
       },
       std::string("found ") + kNetscape,
       {"not found "}},
      {6,
       "cNetscapeLateBrowser::GetPrefsFilePath",
       [] { return cNetscapeLateBrowser().GetPrefsFilePath(); },
       kPrefs,
       {""}},
      {7,
       "cNetscapeLateBrowser::UsesProxy",
       [] { return std::to_string(cNetscapeLateBrowser().UsesProxy()); },
       "1",
       {"0"}},
  };
  for (const Case& c : cases) RunWithFailingAllocations(c);
}

TEST_F(OutOfMemoryTest, ASocketThatCannotBeMadeThrowsOnlyTheLaunchersException) {
  using launcher_test::kFailure;
  using launcher_test::kNotify;
  cZKSocket listener(main_, kNotify, kFailure);
  unsigned short port = 0;
  ASSERT_EQ(listener.Listen("127.0.0.1", port), 0);
  const Case cases[] = {
      {1,
       "the cZKSocket constructor",
       [&] {
         cZKSocket socket(main_, kNotify, kFailure);
         return std::string(socket.IsUsable() ? "usable" : "inert");
       },
       "usable",
       {"cZK_ObjectException: Out of memory error", "inert"}},
      {2,
       "cZKSocket::Accept",
       [&] {
         // A client waits in the backlog; a failed accept closes it, so each run brings its own.
         const SOCKET client = socket(AF_INET, SOCK_STREAM, 0);
         sockaddr_in address = {};
         address.sin_family = AF_INET;
         address.sin_port = htons(port);
         address.sin_addr.s_addr = inet_addr("127.0.0.1");
         connect(client, reinterpret_cast<const sockaddr*>(&address), sizeof address);
         cZKSocket* accepted = nullptr;
         for (int tries = 0; tries < 400 && !accepted; ++tries) {
           accepted = listener.Accept();
           if (!accepted && WSAGetLastError() != WSAEWOULDBLOCK) break;
           if (!accepted) Sleep(25);
         }
         StopFailingAllocations();
         const std::string answer = accepted && accepted->IsUsable() ? "accepted" : "none";
         delete accepted;
         closesocket(client);
         return answer;
       },
       "accepted",
       {"none"}},
  };
  for (const Case& c : cases) RunWithFailingAllocations(c);
}

}  // namespace
