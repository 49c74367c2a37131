// Modules loaded as data files (LOAD_LIBRARY_AS_DATAFILE): the resource table is read from the
// module's file, and none of its code is mapped or run.
#include <elf.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>

#include "host/host_error.h"
#include "kstwin/errors.h"
#include "library/library_internal.h"

namespace kst {

namespace {

// The section kstrc places the resource table in, so that it can be found in a file.
constexpr char kResourceSection[] = ".kst_resources";

struct DataFileModule {
  std::string host_path;
  std::unique_ptr<uint64_t[]> storage;  // the table, 8-byte aligned like in a loaded module
  size_t size = 0;
};

// Handle value -> module. Handles are the module record's address with the low bit set, so they
// can never be taken for an image (images start on a page).
std::map<uintptr_t, std::unique_ptr<DataFileModule>>& DataFiles() {
  static auto* modules = new std::map<uintptr_t, std::unique_ptr<DataFileModule>>;
  return *modules;
}

// Reads size bytes at offset of file into out; false when the file is shorter.
bool ReadAt(std::ifstream& file, uint64_t offset, void* out, size_t size) {
  file.seekg(static_cast<std::streamoff>(offset));
  file.read(static_cast<char*>(out), static_cast<std::streamsize>(size));
  return file.good();
}

}  // namespace

bool ReadElfSection(const std::string& host_path, const char* section_name, std::vector<unsigned char>& out,
                    DWORD* error) {
  out.clear();
  std::ifstream file(host_path, std::ios::binary);
  if (!file) {
    *error = ErrorFromErrno(errno);
    return false;
  }
  file.seekg(0, std::ios::end);
  const uint64_t file_size = static_cast<uint64_t>(file.tellg());

  Elf32_Ehdr header;
  if (!ReadAt(file, 0, &header, sizeof header) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
      header.e_ident[EI_CLASS] != ELFCLASS32 || header.e_ident[EI_DATA] != ELFDATA2LSB ||
      header.e_machine != EM_386 || header.e_shentsize != sizeof(Elf32_Shdr)) {
    *error = ERROR_BAD_EXE_FORMAT;
    return false;
  }
  if (header.e_shnum == 0) return true;  // no section headers: no table
  if (header.e_shstrndx >= header.e_shnum ||
      header.e_shoff + uint64_t{header.e_shnum} * sizeof(Elf32_Shdr) > file_size) {
    *error = ERROR_BAD_EXE_FORMAT;
    return false;
  }
  std::vector<Elf32_Shdr> sections(header.e_shnum);
  if (!ReadAt(file, header.e_shoff, sections.data(), sections.size() * sizeof(Elf32_Shdr))) {
    *error = ERROR_BAD_EXE_FORMAT;
    return false;
  }
  const Elf32_Shdr& names = sections[header.e_shstrndx];
  if (uint64_t{names.sh_offset} + names.sh_size > file_size) {
    *error = ERROR_BAD_EXE_FORMAT;
    return false;
  }
  std::vector<char> name_bytes(names.sh_size + 1, '\0');
  if (!ReadAt(file, names.sh_offset, name_bytes.data(), names.sh_size)) {
    *error = ERROR_BAD_EXE_FORMAT;
    return false;
  }
  for (const Elf32_Shdr& section : sections) {
    if (section.sh_name >= names.sh_size || std::strcmp(&name_bytes[section.sh_name], section_name) != 0)
      continue;
    if (section.sh_type == SHT_NOBITS || uint64_t{section.sh_offset} + section.sh_size > file_size) {
      *error = ERROR_BAD_EXE_FORMAT;
      return false;
    }
    out.resize(section.sh_size);
    if (section.sh_size != 0 && !ReadAt(file, section.sh_offset, out.data(), out.size())) {
      *error = ERROR_BAD_EXE_FORMAT;
      return false;
    }
    return true;
  }
  return true;
}

HMODULE LoadDataFileModule(const std::string& host_path, DWORD* error) {
  std::vector<unsigned char> table;
  if (!ReadElfSection(host_path, kResourceSection, table, error)) return nullptr;
  auto module = std::make_unique<DataFileModule>();
  module->host_path = host_path;
  module->size = table.size();
  if (!table.empty()) {
    module->storage.reset(new uint64_t[(table.size() + 7) / 8]);
    std::memcpy(module->storage.get(), table.data(), table.size());
  }
  const uintptr_t handle = reinterpret_cast<uintptr_t>(module.get()) | 1;
  std::lock_guard guard(LoaderLock());
  DataFiles()[handle] = std::move(module);
  return reinterpret_cast<HMODULE>(handle);
}

bool IsDataFileModule(HMODULE module) {
  std::lock_guard guard(LoaderLock());
  return DataFiles().count(reinterpret_cast<uintptr_t>(module)) != 0;
}

bool FreeDataFileModule(HMODULE module) {
  std::lock_guard guard(LoaderLock());
  return DataFiles().erase(reinterpret_cast<uintptr_t>(module)) != 0;
}

std::optional<DataFileView> DescribeDataFileModule(HMODULE module) {
  std::lock_guard guard(LoaderLock());
  const auto found = DataFiles().find(reinterpret_cast<uintptr_t>(module));
  if (found == DataFiles().end()) return std::nullopt;
  DataFileView view;
  view.host_path = found->second->host_path;
  if (found->second->storage) {
    view.resources.data = reinterpret_cast<const unsigned char*>(found->second->storage.get());
    view.resources.size = found->second->size;
  }
  return view;
}

}  // namespace kst
