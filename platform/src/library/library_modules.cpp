// The images loaded in the process: which one an HMODULE names, where its file is, and the symbols
// it exports itself. Everything is read from the host loader's list of objects (dl_iterate_phdr)
// and from each object's own dynamic symbol table, so a question about one module is never
// answered by a module it depends on.
#include <elf.h>
#include <limits.h>
#include <link.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include "kstwin/errors.h"
#include "library/library_internal.h"

namespace kst {

std::recursive_mutex& LoaderLock() {
  static std::recursive_mutex* lock = new std::recursive_mutex;  // lives until exit, for late detaches
  return *lock;
}

namespace {

// One loaded object as dl_iterate_phdr reports it.
struct ImageView {
  uintptr_t base = 0;  // first mapped page
  uintptr_t end = 0;   // one past the last mapped byte
  uintptr_t bias = 0;  // added to the object's virtual addresses
  const ElfW(Phdr) * headers = nullptr;
  size_t header_count = 0;
  const char* name = nullptr;  // "" for the program
  bool is_program = false;
};

// The host's page size, which images are mapped in.
uintptr_t PageSize() {
  static const uintptr_t size = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  return size;
}

// The view of one object reported by dl_iterate_phdr (in); base 0 when nothing is mapped.
ImageView ViewOf(const dl_phdr_info& info, bool is_program) {
  ImageView view;
  view.bias = info.dlpi_addr;
  view.headers = info.dlpi_phdr;
  view.header_count = info.dlpi_phnum;
  view.name = info.dlpi_name ? info.dlpi_name : "";
  view.is_program = is_program;
  uintptr_t lowest = UINTPTR_MAX;
  uintptr_t highest = 0;
  for (size_t i = 0; i < view.header_count; ++i) {
    const ElfW(Phdr)& header = view.headers[i];
    if (header.p_type != PT_LOAD) continue;
    lowest = std::min<uintptr_t>(lowest, view.bias + header.p_vaddr);
    highest = std::max<uintptr_t>(highest, view.bias + header.p_vaddr + header.p_memsz);
  }
  if (lowest == UINTPTR_MAX) return view;  // nothing mapped: not a module
  view.base = lowest & ~(PageSize() - 1);
  view.end = highest;
  return view;
}

// Calls visit for every loaded object until it answers true. NOTE: visit runs inside the host
// loader's list lock: it must not load, free or look up symbols through dl* calls.
void VisitImages(const std::function<bool(const ImageView&)>& visit) {
  struct Context {
    const std::function<bool(const ImageView&)>* visit;
    bool first = true;
  } context{&visit};
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) -> int {
        auto* context = static_cast<Context*>(data);
        // The first object reported is always the program (documented for dl_iterate_phdr).
        const bool is_program = context->first;
        context->first = false;
        const ImageView view = ViewOf(*info, is_program);
        if (view.base == 0) return 0;
        // Objects without a file (the kernel's vDSO) are no modules.
        if (!is_program && std::strchr(view.name, '/') == nullptr) return 0;
        return (*context->visit)(view) ? 1 : 0;
      },
      &context);
}

// The absolute form of an object's file name (in), as the host loader recorded it.
std::string AbsoluteHostPath(const char* name) {
  if (name[0] == '/') return name;
  char resolved[PATH_MAX];
  if (realpath(name, resolved)) return resolved;
  return name;
}

// The description of a loaded image (in).
ModuleInfo InfoOf(const ImageView& view) {
  ModuleInfo info;
  info.kind = ModuleKind::Image;
  info.base = view.base;
  info.is_program = view.is_program;
  info.host_path = view.is_program ? ProgramHostPath() : AbsoluteHostPath(view.name);
  return info;
}

// The hash of a symbol name in a DT_GNU_HASH table.
uint32_t GnuHash(const char* name) {
  uint32_t hash = 5381;
  for (const unsigned char* c = reinterpret_cast<const unsigned char*>(name); *c; ++c) hash = hash * 33 + *c;
  return hash;
}

// The hash of a symbol name in a DT_HASH table.
uint32_t SysvHash(const char* name) {
  uint32_t hash = 0;
  for (const unsigned char* c = reinterpret_cast<const unsigned char*>(name); *c; ++c) {
    hash = (hash << 4) + *c;
    const uint32_t high = hash & 0xf0000000u;
    if (high) hash ^= high >> 24;
    hash &= ~high;
  }
  return hash;
}

// Looks name up in the dynamic symbol table of one object, through its hash table.
std::optional<OwnSymbol> LookUpDynamicSymbol(const ImageView& view, const char* name) {
  const ElfW(Dyn)* dynamic = nullptr;
  for (size_t i = 0; i < view.header_count; ++i) {
    if (view.headers[i].p_type == PT_DYNAMIC) {
      dynamic = reinterpret_cast<const ElfW(Dyn)*>(view.bias + view.headers[i].p_vaddr);
    }
  }
  if (!dynamic) return std::nullopt;
  // NOTE: the host loader relocates these addresses in place on this processor; an address that
  // does not lie inside the object is still a plain virtual address and gets the bias added.
  auto address = [&](ElfW(Addr) value) -> uintptr_t {
    return (value >= view.base && value < view.end) ? value : view.bias + value;
  };
  const ElfW(Sym)* symbols = nullptr;
  const char* strings = nullptr;
  const uint32_t* gnu_hash = nullptr;
  const uint32_t* sysv_hash = nullptr;
  for (const ElfW(Dyn)* entry = dynamic; entry->d_tag != DT_NULL; ++entry) {
    switch (entry->d_tag) {
      case DT_SYMTAB:
        symbols = reinterpret_cast<const ElfW(Sym)*>(address(entry->d_un.d_ptr));
        break;
      case DT_STRTAB:
        strings = reinterpret_cast<const char*>(address(entry->d_un.d_ptr));
        break;
      case DT_GNU_HASH:
        gnu_hash = reinterpret_cast<const uint32_t*>(address(entry->d_un.d_ptr));
        break;
      case DT_HASH:
        sysv_hash = reinterpret_cast<const uint32_t*>(address(entry->d_un.d_ptr));
        break;
      default:
        break;
    }
  }
  if (!symbols || !strings) return std::nullopt;

  auto accept = [&](uint32_t index) -> std::optional<OwnSymbol> {
    const ElfW(Sym)& symbol = symbols[index];
    if (symbol.st_shndx == SHN_UNDEF || std::strcmp(strings + symbol.st_name, name) != 0) return std::nullopt;
    const unsigned type = ELF32_ST_TYPE(symbol.st_info);
    const unsigned binding = ELF32_ST_BIND(symbol.st_info);
    if (type == STT_TLS || binding == STB_LOCAL) return std::nullopt;
    return OwnSymbol{reinterpret_cast<void*>(view.bias + symbol.st_value), symbol.st_size};
  };

  if (gnu_hash) {
    const uint32_t bucket_count = gnu_hash[0];
    const uint32_t first_symbol = gnu_hash[1];
    const uint32_t bloom_words = gnu_hash[2];
    if (bucket_count == 0) return std::nullopt;
    const uint32_t* buckets = gnu_hash + 4 + bloom_words * (sizeof(ElfW(Addr)) / 4);
    const uint32_t* chain = buckets + bucket_count;
    const uint32_t hash = GnuHash(name);
    uint32_t index = buckets[hash % bucket_count];
    if (index < first_symbol) return std::nullopt;
    for (;; ++index) {
      const uint32_t chained = chain[index - first_symbol];
      if ((chained | 1) == (hash | 1)) {
        if (auto found = accept(index)) return found;
      }
      if (chained & 1) break;  // last entry of this bucket's chain
    }
    return std::nullopt;
  }
  if (sysv_hash) {
    const uint32_t bucket_count = sysv_hash[0];
    if (bucket_count == 0) return std::nullopt;
    const uint32_t* buckets = sysv_hash + 2;
    const uint32_t* chain = buckets + bucket_count;
    for (uint32_t index = buckets[SysvHash(name) % bucket_count]; index != STN_UNDEF; index = chain[index]) {
      if (auto found = accept(index)) return found;
    }
  }
  return std::nullopt;
}

}  // namespace

uintptr_t ProgramBase() {
  uintptr_t base = 0;
  VisitImages([&](const ImageView& view) {
    if (view.is_program) base = view.base;
    return true;
  });
  return base;
}

namespace {

// The program's file as the host names it at start-up. NOTE: read once, before the program can
// change its current folder: under the emulator /proc/self/exe of a program started by a relative
// path is resolved against the current folder, and fails once that has changed.
const std::string& ProgramPathAtStart() {
  static const std::string path = [] {
    char buffer[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (length <= 0) return std::string();
    std::string found(buffer, static_cast<size_t>(length));
    if (found.front() != '/' && getcwd(buffer, sizeof buffer)) found = std::string(buffer) + "/" + found;
    return found;
  }();
  return path;
}

// Taken at load, while the current folder is still the one the program started in.
[[maybe_unused]] const std::string& g_program_at_load = ProgramPathAtStart();

}  // namespace

std::string ProgramHostPath() {
  return ProgramPathAtStart();
}

std::vector<ModuleInfo> LoadedImages() {
  std::vector<ImageView> views;
  VisitImages([&](const ImageView& view) {
    views.push_back(view);
    return false;
  });
  std::vector<ModuleInfo> images;
  for (const ImageView& view : views) images.push_back(InfoOf(view));
  return images;
}

ModuleInfo DescribeModule(HMODULE module) {
  if (module == nullptr) {
    ModuleInfo info;
    info.kind = ModuleKind::Image;
    info.base = ProgramBase();
    info.is_program = true;
    info.host_path = ProgramHostPath();
    return info;
  }
  if (auto data_file = DescribeDataFileModule(module)) {
    ModuleInfo info;
    info.kind = ModuleKind::DataFile;
    info.base = reinterpret_cast<uintptr_t>(module);
    info.host_path = data_file->host_path;
    return info;
  }
  const uintptr_t wanted = reinterpret_cast<uintptr_t>(module);
  std::optional<ImageView> found;
  VisitImages([&](const ImageView& view) {
    if (view.base != wanted) return false;
    found = view;
    return true;
  });
  return found ? InfoOf(*found) : ModuleInfo{};
}

ModuleInfo ModuleContaining(const void* address) {
  const uintptr_t wanted = reinterpret_cast<uintptr_t>(address);
  std::optional<ImageView> found;
  VisitImages([&](const ImageView& view) {
    for (size_t i = 0; i < view.header_count; ++i) {
      const ElfW(Phdr)& header = view.headers[i];
      if (header.p_type != PT_LOAD) continue;
      const uintptr_t start = view.bias + header.p_vaddr;
      if (wanted >= start && wanted < start + header.p_memsz) {
        found = view;
        return true;
      }
    }
    return false;
  });
  return found ? InfoOf(*found) : ModuleInfo{};
}

std::optional<OwnSymbol> FindOwnSymbol(uintptr_t base, const char* name) {
  std::optional<OwnSymbol> symbol;
  VisitImages([&](const ImageView& view) {
    if (view.base != base) return false;
    symbol = LookUpDynamicSymbol(view, name);
    return true;
  });
  return symbol;
}

std::optional<TableBytes> ModuleResourceTable(HMODULE module, DWORD* error) {
  const ModuleInfo info = DescribeModule(module);
  switch (info.kind) {
    case ModuleKind::None:
      *error = ERROR_MOD_NOT_FOUND;
      return std::nullopt;
    case ModuleKind::DataFile: {
      const auto view = DescribeDataFileModule(module);
      if (!view || view->resources.data == nullptr) {
        *error = ERROR_RESOURCE_DATA_NOT_FOUND;
        return std::nullopt;
      }
      return view->resources;
    }
    case ModuleKind::Image: {
      const auto symbol = FindOwnSymbol(info.base, kResourceTableSymbol);
      if (!symbol) {
        *error = ERROR_RESOURCE_DATA_NOT_FOUND;
        return std::nullopt;
      }
      return TableBytes{static_cast<const unsigned char*>(symbol->address), symbol->size};
    }
  }
  *error = ERROR_MOD_NOT_FOUND;
  return std::nullopt;
}

}  // namespace kst
