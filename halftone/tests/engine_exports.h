// Test support: the engine's exports bound by name from the loaded deliverable, for tests that run
// the library with its own tables and its load entry.
#pragma once

#include "htengine.h"

namespace httest {

struct EngineExports {
  decltype(&HTInitWorld) initWorld = nullptr;
  decltype(&HTSetHTCB) setCallbacks = nullptr;
  decltype(&HTSetConfiguration) configure = nullptr;
  decltype(&HTStartJob) startJob = nullptr;
  decltype(&HTStartPage) startPage = nullptr;
  decltype(&HTHalfToneBand) band = nullptr;
  decltype(&HTEndPage) endPage = nullptr;
  decltype(&HTEndJob) endJob = nullptr;
  decltype(&HTDeinitWorld) deinitWorld = nullptr;

  // Binds every export of module (in); false when one is missing.
  bool Bind(HMODULE module) {
    Take(module, "HTInitWorld", initWorld);
    Take(module, "HTSetHTCB", setCallbacks);
    Take(module, "HTSetConfiguration", configure);
    Take(module, "HTStartJob", startJob);
    Take(module, "HTStartPage", startPage);
    Take(module, "HTHalfToneBand", band);
    Take(module, "HTEndPage", endPage);
    Take(module, "HTEndJob", endJob);
    Take(module, "HTDeinitWorld", deinitWorld);
    return initWorld && setCallbacks && configure && startJob && startPage && band && endPage && endJob &&
           deinitWorld;
  }

private:
  template <class Function>
  static void Take(HMODULE module, LPCSTR name, Function& function) {
    function = reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
  }
};

}  // namespace httest
