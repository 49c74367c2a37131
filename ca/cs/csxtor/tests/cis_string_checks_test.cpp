// The library's one check of a caller's string, as every class that takes names meets it: a string
// that ends right before memory it may not read is taken, one that runs into it is refused, and a
// string is checked a page at a time, not a character at a time. This program puts its own
// IsBadReadPtr in front of the layer's (the library binds the first definition in the process),
// which counts the probes and passes them on.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <windows.h>

#include "cisreg.h"
#include "cisstrlst.h"
#include "csmutex.h"
#include "csperprinter.h"
#include "store_test_support.h"
#include "test_machine.h"

namespace {

std::atomic<long> g_read_probes{0};

}  // namespace

extern "C" BOOL WINAPI IsBadReadPtr(const VOID* address, UINT_PTR bytes) {
  using Probe = BOOL(WINAPI*)(const VOID*, UINT_PTR);
  static const Probe next = reinterpret_cast<Probe>(dlsym(RTLD_NEXT, "IsBadReadPtr"));
  ++g_read_probes;
  return next(address, bytes);
}

namespace {

// One class that takes a name: whether it took the name it was given.
struct NameTaker {
  const char* what;
  std::string text;  // a name it takes when the name is readable
  std::function<bool(const char* name)> takes;
};

std::vector<NameTaker> NameTakers() {
  return {
      {"CSPerPrinter name", std::string(200, 'n'),
       [](const char* name) {
         PerPrinterErr err = PP_Success;
         CSPerPrinter printer(err, "LPT1:", name);
         return err == PP_Success;
       }},
      {"CISStringList::Add", std::string(200, 's'),
       [](const char* name) {
         CISStringList list;
         return list.Add(name) == CISStr_Success;
       }},
      {"CISReg root name", "HKEY_LOCAL_MACHINE",
       [](const char* name) {
         CISStringList path;
         path.Add("Software");
         CISRegErr err = CISReg_Success;
         CISReg reg(&err, name, &path);
         return err == CISReg_Success;
       }},
      {"CISReg value name", std::string(200, 'v'),
       [](const char* name) {
         CISStringList path;
         path.Add("Software");
         path.Add("PageEdge");
         CISRegErr err = CISReg_Success;
         CISReg reg(&err, "HKEY_LOCAL_MACHINE", &path);
         return reg.Store(name, "1", CISsam_Ordinary) == CISReg_Success;
       }},
      {"CSMutex name", std::string(120, 'm'),
       [](const char* name) {
         CSMutex mutex(name);
         if (mutex.Aquire() != 0) return false;
         mutex.Release();
         return true;
       }},
  };
}

TEST(StringChecks, AStringIsTakenUpToTheLastReadableByteAndNotPast) {
  kst::test::FreshMachine machine;
  storetest::GuardPages pages;
  for (const NameTaker& taker : NameTakers()) {
    // Its terminator is the last byte before the unreadable page.
    char* fits = pages.WritableEnd(taker.text.size() + 1);
    std::memcpy(fits, taker.text.c_str(), taker.text.size() + 1);
    EXPECT_TRUE(taker.takes(fits)) << taker.what << ": ends right before the unreadable page";
    // The same characters with the terminator where the unreadable page begins.
    char* runs_on = pages.WritableEnd(taker.text.size());
    std::memcpy(runs_on, taker.text.c_str(), taker.text.size());
    EXPECT_FALSE(taker.takes(runs_on)) << taker.what << ": runs into the unreadable page";
    EXPECT_FALSE(taker.takes(pages.Unreadable())) << taker.what << ": in the unreadable page";
  }
}

TEST(StringChecks, ANameIsCheckedAPageAtATime) {
  kst::test::FreshMachine machine;
  for (const NameTaker& taker : NameTakers()) {
    ASSERT_TRUE(taker.takes(taker.text.c_str())) << taker.what;
    g_read_probes = 0;
    taker.takes(taker.text.c_str());
    // Every other check of the call counts too; a probe per character would be hundreds.
    EXPECT_LT(g_read_probes.load(), 40) << taker.what << ": " << taker.text.size() << " characters";
  }
}

}  // namespace
