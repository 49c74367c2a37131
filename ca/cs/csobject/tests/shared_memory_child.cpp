// Second process of the shared memory tests; the machine is the one its parent runs on.
//   count NAME N   waits for the start gate, attaches the counter block NAME, checks that it is
//                  initialised, increments its counter N times under the lock, then stays
//                  attached until the hold gate opens; exit kCreated or kOpened, else an error
//   hold NAME      acquires the CSMutex NAME and ends without releasing it
//   lock NAME      attaches the counter block NAME, locks it, counts once and waits, holding the
//                  lock, until it is killed
#include <cstdlib>
#include <string>

#include <windows.h>

#include "csmutex.h"
#include "csshared.h"
#include "shared_counter.h"

namespace {

using namespace sharedtest;

// Waits for the named gate mutex (which the parent holds at first) and lets the next one through.
bool PassGate(const std::string& name) {
  HANDLE gate = CreateMutexA(nullptr, FALSE, name.c_str());
  if (gate == nullptr) return false;
  const DWORD waited = WaitForSingleObject(gate, INFINITE);
  const bool passed = waited == WAIT_OBJECT_0 && ReleaseMutex(gate);
  CloseHandle(gate);
  return passed;
}

DWORD Count(const std::string& name, int times) {
  if (!PassGate(StartGate(name))) return kGateFailed;
  unsigned long created = 99;
  CSSharedMemBlock block(name.c_str(), sizeof(SharedCounter), InitialiseCounter, 0, &created);
  if (block.GetStatus() != 0 || block.Valid() != 1) return kAttachFailed;
  for (int n = 0; n < times; ++n) {
    auto* shared = reinterpret_cast<SharedCounter*>(block.Lock());
    if (shared == nullptr) return kLockFailed;
    if (shared->magic != kInitialised) {
      block.Unlock();
      return kUninitialised;
    }
    const unsigned long seen = shared->counter;
    if (n % 16 == 0) Sleep(1);  // gives the others a chance to run inside the lock, if it let them
    shared->counter = seen + 1;
    block.Unlock();
  }
  if (!PassGate(HoldGate(name))) return kGateFailed;
  return created == 1 ? kCreated : kOpened;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return static_cast<int>(kUsage);
  const std::string command = argv[1];
  if (command == "count" && argc == 4) return static_cast<int>(Count(argv[2], std::atoi(argv[3])));
  if (command == "hold" && argc == 3) {
    CSMutex* mutex = new CSMutex(argv[2]);  // never destroyed: the process ends owning it
    if (mutex->Aquire() != 0) return static_cast<int>(kLockFailed);
    ExitProcess(0);
  }
  if (command == "lock" && argc == 3) {
    CSSharedMemBlock block(argv[2], sizeof(SharedCounter), InitialiseCounter, 0, nullptr);
    auto* shared = reinterpret_cast<SharedCounter*>(block.Lock());
    if (block.GetStatus() != 0 || shared == nullptr) return static_cast<int>(kLockFailed);
    ++shared->counter;
    for (;;) Sleep(1000);
  }
  return static_cast<int>(kUsage);
}
