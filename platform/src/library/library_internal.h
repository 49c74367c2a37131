// The module loader's internal interface: what an HMODULE stands for, the symbols and compiled
// tables of one module, the search for module files, data-file modules and entry points. The
// library area's own; what the resource functions read of a module is in library_shared.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kstwin/types.h"
#include "library/library_shared.h"
#include "library/program_path.h"

namespace kst {

// The loader lock: held while modules are loaded, freed, attached or detached, as Windows holds
// its loader lock. Recursive, because an entry point may load or free modules itself.
// NOTE: it is taken before the host loader's own lock (LoadLibrary calls dlopen holding it). A
// module reports its start from inside the host loader, so a module with a compiled-in table must
// be loaded through LoadLibrary (or with the program), not by a bare dlopen on another thread.
std::recursive_mutex& LoaderLock();

// --- Modules in memory ------------------------------------------------------------------------

enum class ModuleKind { None, Image, DataFile };

struct ModuleInfo {
  ModuleKind kind = ModuleKind::None;
  uintptr_t base = 0;     // the HMODULE: where the image's first page is mapped
  std::string host_path;  // absolute host path of the module's file
  bool is_program = false;
};

// The mapping address of the program itself (the answer to GetModuleHandleA(NULL)).
uintptr_t ProgramBase();

// What module (in) stands for: NULL is the program; an image is found among the loaded objects;
// a data file among the data files the loader made. kind None when it is no module.
ModuleInfo DescribeModule(HMODULE module);

// The image that contains address (in), or kind None.
ModuleInfo ModuleContaining(const void* address);

// Every image loaded in the process, the program first.
std::vector<ModuleInfo> LoadedImages();

// A symbol that the image at base (in) defines and exports itself, never one of a module it
// depends on. nullopt when it has none by that name.
struct OwnSymbol {
  void* address = nullptr;
  size_t size = 0;
};
std::optional<OwnSymbol> FindOwnSymbol(uintptr_t base, const char* name);

// --- Compiled tables --------------------------------------------------------------------------
// kstrc compiles a resource table (symbol kst_module_resources) and, from a module definition, an
// export table (symbol kst_module_exports) into a module. Both are position-independent byte
// blocks; their layout is described in tools/kstrc/README.md.

inline constexpr char kResourceTableSymbol[] = "kst_module_resources";
inline constexpr char kExportTableSymbol[] = "kst_module_exports";

// --- Module files -----------------------------------------------------------------------------

// The file names a module name (without folder) may have on this machine: "NAME.DLL" is tried as
// "NAME.so" first, then as given; a name without extension gets ".DLL"; a trailing dot means "no
// extension".
std::vector<std::string> ModuleFileNames(std::string_view file_name);

// Splits a module name into its folder (empty when it has none) and its file name.
struct ModuleNameParts {
  std::string folder;
  std::string file;
};
ModuleNameParts SplitModuleName(std::string_view name);

// Finds the file of module name (in) by the Windows search order (a name with a folder is only
// looked for there). Returns its host path, or nullopt.
std::optional<std::string> FindModuleFile(std::string_view name);

// True when two host paths name the same file.
bool SameFile(const std::string& a, const std::string& b);

// --- Data-file modules (LOAD_LIBRARY_AS_DATAFILE) --------------------------------------------

// Reads the resource table of the module file host_path (in) without running any of its code.
// Returns the new handle, or NULL with *error set (ERROR_BAD_EXE_FORMAT for a file that is no
// module of this machine, or the file error).
HMODULE LoadDataFileModule(const std::string& host_path, DWORD* error);

bool IsDataFileModule(HMODULE module);

// Gives back a data-file handle; false when module is none.
bool FreeDataFileModule(HMODULE module);

// The host path and resource table of a data-file module; nullopt when module is none.
struct DataFileView {
  std::string host_path;
  TableBytes resources;  // data NULL when the file has no resource table
};
std::optional<DataFileView> DescribeDataFileModule(HMODULE module);

// Reads the section named section_name (in) of the ELF file host_path (in) into out. Returns
// false with *error set when the file is no 32-bit ELF module; true with out empty when the
// section is missing.
bool ReadElfSection(const std::string& host_path, const char* section_name, std::vector<unsigned char>& out,
                    DWORD* error);

// --- Entry points (DllMain) ------------------------------------------------------------------

// Why the loader is running: set by LoadLibrary and FreeLibrary around the host's load and unload,
// so that entry points get the reserved argument Windows gives them.
enum class LoaderActivity { ProgramStartOrExit, LoadLibraryCall, FreeLibraryCall };

class LoaderActivityScope {
public:
  explicit LoaderActivityScope(LoaderActivity activity);
  ~LoaderActivityScope();
  LoaderActivityScope(const LoaderActivityScope&) = delete;
  LoaderActivityScope& operator=(const LoaderActivityScope&) = delete;

private:
  LoaderActivity previous_;
};

LoaderActivity CurrentLoaderActivity();

// Calls the image's DllMain(DLL_PROCESS_ATTACH) once. false when it answered FALSE; the module
// has then been told DLL_PROCESS_DETACH, as Windows does.
bool AttachModule(uintptr_t base);

// True (once) when the image's entry point refused the attach since the last call.
bool TakeAttachRefusal(uintptr_t base);

// Calls DllMain(DLL_PROCESS_DETACH) of an attached image when FreeLibrary unloads it, and forgets
// the image in any case.
void DetachModule(uintptr_t base);

}  // namespace kst
