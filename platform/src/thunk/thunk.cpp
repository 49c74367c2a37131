// Flat-thunk channels and the selector table of 16:16 addresses.
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "host/exception_guard.h"
#include "kstwin/library.h"
#include "kstwin/thunk.h"
#include "machine/names.h"

namespace kst {

namespace {

constexpr DWORD kSelectorLimit = 0x10000;  // every selector maps 64 KB
constexpr size_t kSelectorCount = 8192;    // the size of a local descriptor table

struct Selector {
  uintptr_t base = 0;
  bool in_use = false;
  DWORD fixes = 0;
};

struct Attachment {
  KST_THUNK16_HANDLER handler = nullptr;
  void* context = nullptr;
};

struct ThunkState {
  std::mutex lock;
  std::vector<Selector> selectors = std::vector<Selector>(kSelectorCount);
  DWORD unbalanced_unfixes = 0;
  // Connected 32-bit halves by folded thunk data name.
  std::map<std::string, KST_THUNKDATA32*> connected;
  // Attached 16-bit halves by folded "module|thunk data name".
  std::map<std::string, Attachment> attached;
  std::set<std::string> refused;
};

ThunkState& State() {
  static auto* state = new ThunkState;  // lives until exit: modules disconnect late
  return *state;
}

// Selector values as a local descriptor table gives them: index << 3, table bit, ring 3.
WORD SelectorValue(size_t index) {
  return static_cast<WORD>((index << 3) | 7);
}

Selector* SelectorOf(ThunkState& state, DWORD address) {
  const WORD value = HIWORD(address);
  if ((value & 7) != 7) return nullptr;
  const size_t index = value >> 3;
  if (index == 0 || index >= state.selectors.size() || !state.selectors[index].in_use) return nullptr;
  return &state.selectors[index];
}

std::string AttachmentKey(LPCSTR module16, LPCSTR name16) {
  return FoldName(module16 ? module16 : "") + "|" + FoldName(name16 ? name16 : "");
}

LPVOID Translate(DWORD address, DWORD bytes, BOOL protected_mode, bool fix) {
  if (!protected_mode || address == 0) return nullptr;
  ThunkState& state = State();
  std::lock_guard guard(state.lock);
  Selector* selector = SelectorOf(state, address);
  const DWORD offset = LOWORD(address);
  if (!selector || bytes > kSelectorLimit - offset) return nullptr;
  if (fix) ++selector->fixes;
  return reinterpret_cast<LPVOID>(selector->base + offset);
}

}  // namespace

}  // namespace kst

extern "C" {

KSTWIN_API BOOL WINAPI ThunkConnect32(KST_THUNKDATA32* thunk_data32, LPSTR thunk_data16_name, LPSTR module16,
                                      LPSTR module32, HINSTANCE instance, DWORD reason) {
  return kst::host::GuardedCall(FALSE, [&]() -> BOOL {
    if (!thunk_data32 || !thunk_data16_name || !module16 || !module32) return FALSE;
    kst::ThunkState& state = kst::State();
    std::lock_guard guard(state.lock);
    const std::string name = kst::FoldName(thunk_data16_name);
    if (reason == DLL_PROCESS_ATTACH) {
      if (state.refused.count(name)) return FALSE;
      // Allocates first, so that a failure leaves nothing connected.
      auto connection = std::make_unique<std::string>(kst::FoldName(module16));
      state.connected[name] = thunk_data32;
      thunk_data32->connection = connection.release();
    } else if (reason == DLL_PROCESS_DETACH) {
      const auto found = state.connected.find(name);
      if (found != state.connected.end() && found->second == thunk_data32) state.connected.erase(found);
      delete static_cast<std::string*>(thunk_data32->connection);
      thunk_data32->connection = nullptr;
    }
    return TRUE;
  });
}

KSTWIN_API DWORD WINAPI KstThunkCall16(KST_THUNKDATA32* thunk_data32, DWORD entry, const DWORD* arguments,
                                       DWORD count) {
  return kst::host::GuardedCall(DWORD{0xFFFFFFFFUL}, [&]() -> DWORD {
    kst::Attachment attachment;
    {
      kst::ThunkState& state = kst::State();
      std::lock_guard guard(state.lock);
      if (!thunk_data32 || !thunk_data32->connection) return 0xFFFFFFFFUL;
      std::string name;
      for (const auto& [folded, data] : state.connected) {
        if (data == thunk_data32) name = folded;
      }
      const auto found =
          state.attached.find(*static_cast<std::string*>(thunk_data32->connection) + "|" + name);
      if (name.empty() || found == state.attached.end() || !found->second.handler) return 0xFFFFFFFFUL;
      attachment = found->second;
    }
    // The call runs outside the lock: the 16-bit side may call back into the 32-bit side.
    return attachment.handler(attachment.context, entry, arguments, count);
  });
}

KSTWIN_API SEGPTR WINAPI MapLS(LPCVOID address) {
  return kst::host::GuardedCall(SEGPTR{0}, [&]() -> SEGPTR {
    if (!address) return 0;
    kst::ThunkState& state = kst::State();
    std::lock_guard guard(state.lock);
    for (size_t index = 1; index < state.selectors.size(); ++index) {
      kst::Selector& selector = state.selectors[index];
      if (selector.in_use) continue;
      selector = kst::Selector{reinterpret_cast<uintptr_t>(address), true, 0};
      return static_cast<SEGPTR>(kst::SelectorValue(index)) << 16;
    }
    return 0;
  });
}

KSTWIN_API void WINAPI UnMapLS(SEGPTR address) {
  kst::host::GuardedVoidCall([&] {
    kst::ThunkState& state = kst::State();
    std::lock_guard guard(state.lock);
    if (kst::Selector* selector = kst::SelectorOf(state, address)) *selector = kst::Selector{};
  });
}

KSTWIN_API LPVOID WINAPI MapSL(SEGPTR address) {
  return kst::host::GuardedCall(static_cast<LPVOID>(nullptr), [&]() -> LPVOID {
    kst::ThunkState& state = kst::State();
    std::lock_guard guard(state.lock);
    kst::Selector* selector = kst::SelectorOf(state, address);
    return selector ? reinterpret_cast<LPVOID>(selector->base + LOWORD(address)) : nullptr;
  });
}

KSTWIN_API LPVOID WINAPI WOWGetVDMPointer(DWORD address, DWORD bytes, BOOL protected_mode) {
  return kst::host::GuardedCall(static_cast<LPVOID>(nullptr),
                                [&] { return kst::Translate(address, bytes, protected_mode, false); });
}

KSTWIN_API LPVOID WINAPI WOWGetVDMPointerFix(DWORD address, DWORD bytes, BOOL protected_mode) {
  return kst::host::GuardedCall(static_cast<LPVOID>(nullptr),
                                [&] { return kst::Translate(address, bytes, protected_mode, true); });
}

KSTWIN_API VOID WINAPI WOWGetVDMPointerUnfix(DWORD address) {
  kst::host::GuardedVoidCall([&] {
    kst::ThunkState& state = kst::State();
    std::lock_guard guard(state.lock);
    kst::Selector* selector = kst::SelectorOf(state, address);
    if (selector && selector->fixes > 0) {
      --selector->fixes;
    } else {
      ++state.unbalanced_unfixes;
    }
  });
}

KSTWIN_API void WINAPI KstThunk16Attach(LPCSTR module16, LPCSTR thunk_data16_name,
                                        KST_THUNK16_HANDLER handler, void* context, BOOL detach) {
  kst::host::GuardedVoidCall([&] {
    kst::ThunkState& state = kst::State();
    std::lock_guard guard(state.lock);
    const std::string key = kst::AttachmentKey(module16, thunk_data16_name);
    if (detach) {
      state.attached.erase(key);
    } else {
      state.attached[key] = kst::Attachment{handler, context};
    }
  });
}

KSTWIN_API DWORD WINAPI KstThunkCall32(LPCSTR module16, LPCSTR thunk_data16_name, DWORD entry,
                                       const DWORD* arguments, DWORD count) {
  return kst::host::GuardedCall(DWORD{0xFFFFFFFFUL}, [&]() -> DWORD {
    KST_THUNK_TARGET target = nullptr;
    {
      kst::ThunkState& state = kst::State();
      std::lock_guard guard(state.lock);
      const auto found = state.connected.find(kst::FoldName(thunk_data16_name ? thunk_data16_name : ""));
      if (found == state.connected.end()) return 0xFFFFFFFFUL;
      const KST_THUNKDATA32* data = found->second;
      if (!data->connection ||
          *static_cast<std::string*>(data->connection) != kst::FoldName(module16 ? module16 : ""))
        return 0xFFFFFFFFUL;
      if (entry >= data->target_count || !data->targets) return 0xFFFFFFFFUL;
      target = data->targets[entry];
    }
    return target ? target(arguments, count) : 0xFFFFFFFFUL;
  });
}

KSTWIN_API void WINAPI KstThunkSetRefusal(LPCSTR thunk_data16_name, BOOL refuse) {
  kst::host::GuardedVoidCall([&] {
    kst::ThunkState& state = kst::State();
    std::lock_guard guard(state.lock);
    const std::string name = kst::FoldName(thunk_data16_name ? thunk_data16_name : "");
    if (refuse) {
      state.refused.insert(name);
    } else {
      state.refused.erase(name);
    }
  });
}

KSTWIN_API DWORD WINAPI KstThunkOutstandingFixes(void) {
  return kst::host::GuardedCall(DWORD{0}, [&] {
    kst::ThunkState& state = kst::State();
    std::lock_guard guard(state.lock);
    DWORD total = 0;
    for (const kst::Selector& selector : state.selectors) total += selector.fixes;
    return total;
  });
}

KSTWIN_API DWORD WINAPI KstThunkUnbalancedUnfixes(void) {
  return kst::host::GuardedCall(DWORD{0}, [&] {
    kst::ThunkState& state = kst::State();
    std::lock_guard guard(state.lock);
    return state.unbalanced_unfixes;
  });
}

KSTWIN_API DWORD WINAPI KstThunkSelectorsInUse(void) {
  return kst::host::GuardedCall(DWORD{0}, [&] {
    kst::ThunkState& state = kst::State();
    std::lock_guard guard(state.lock);
    DWORD used = 0;
    for (const kst::Selector& selector : state.selectors) used += selector.in_use ? 1 : 0;
    return used;
  });
}

}  // extern "C"
