// Libraries and modules: LoadLibraryA/ExA, FreeLibrary, GetProcAddress, GetModuleHandleA,
// GetModuleFileNameA and the calls of a module's entry point.
// The test modules: TESTMOD1 (resources, ordinal table, entry point), TESTMOD2 (needs TESTMOD1,
// no tables), TESTMOD3 (needs a symbol nothing defines); all built beside this program.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#include <windows.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "machine/machine.h"
#include "machine/names.h"
#include "machine/paths.h"
#include "test_machine.h"

namespace {

constexpr DWORD kUnchanged = 0xdeadbeef;

std::string Events() {
  const char* events = std::getenv("KST_TESTMOD_EVENTS");
  return events ? events : "";
}

// An export as the function type it has.
template <class Function>
Function As(FARPROC address) {
  return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(address));
}

std::string ErrorText(DWORD error) {
  char text[16];
  std::snprintf(text, sizeof text, "%lu", error);
  return text;
}

class LibraryTest : public ::testing::Test {
protected:
  void SetUp() override {
    unsetenv("KST_TESTMOD_EVENTS");
    unsetenv("KST_TESTMOD_REFUSE");
    char cwd[PATH_MAX];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    saved_cwd_ = cwd;
    const char* path = std::getenv("PATH");
    saved_path_ = path ? path : "";
  }

  void TearDown() override {
    // Leave no module loaded for the next test, whatever this one did.
    for (const char* name : {"TESTMOD2.DLL", "TESTMOD1.DLL", "SEARCHME.DLL", "SEARCHME.DLL"}) {
      for (int i = 0; i < 16; ++i) {
        HMODULE module = GetModuleHandleA(name);
        if (!module || !FreeLibrary(module)) break;
      }
    }
    unsetenv("KST_TESTMOD_REFUSE");
    setenv("PATH", saved_path_.c_str(), 1);
    if (chdir(saved_cwd_.c_str()) != 0) ADD_FAILURE() << "cannot go back to " << saved_cwd_;
  }

  // A fresh machine; the current directory moves into its C:\ (a test module is never there).
  void MakeMachine(const kst::MachineConfig& config = {}) {
    machine_ = std::make_unique<kst::test::FreshMachine>(config);
    ASSERT_EQ(chdir((machine_->Root() + "/drive_c").c_str()), 0);
  }

  // Copies a built test module to a Windows path of the machine.
  void CopyModule(const char* built_file, const std::string& windows_path) {
    const std::string to = machine_->Host(windows_path);
    std::filesystem::create_directories(std::filesystem::path(to).parent_path());
    std::filesystem::copy_file(program_folder_ + "/" + built_file, to,
                               std::filesystem::copy_options::overwrite_existing);
  }

  // The Windows path of a module's file, as GetModuleFileNameA gives it.
  static std::string FileNameOf(HMODULE module) {
    char buffer[MAX_PATH * 2];
    const DWORD length = GetModuleFileNameA(module, buffer, sizeof buffer);
    return std::string(buffer, length);
  }

  std::string BuiltWindowsPath(const char* built_file) const {
    return kst::ToWindowsPath(program_folder_ + "/" + built_file);
  }

  std::unique_ptr<kst::test::FreshMachine> machine_;
  const std::string program_folder_ = kst::test::ProgramFolder();
  std::string saved_cwd_;
  std::string saved_path_;
};

// --- Search order ------------------------------------------------------------------------------

TEST_F(LibraryTest, SearchOrderFindsTheFirstFolderThatHasTheModule) {
  struct Case {
    int number;
    kst::SystemVersion version;
    std::vector<const char*> copies;  // Windows paths that get a copy of TESTMOD1 as SEARCHME.so
    bool on_path;                     // a copy in C:\ONPATH, which PATH names (as a host folder)
    const char* expected;             // the copy that is loaded ("" = none: ERROR_MOD_NOT_FOUND)
    const char* source;
  };
  const Case cases[] = {
      {1,
       kst::SystemVersion::Windows98,
       {"C:\\SEARCHME.so", "C:\\WINDOWS\\SYSTEM\\SEARCHME.so"},
       true,
       "C:\\SEARCHME.so",
       "LoadLibrary doc: the current directory before the system folder"},
      {2,
       kst::SystemVersion::Windows98,
       {"C:\\WINDOWS\\SYSTEM\\SEARCHME.so", "C:\\WINDOWS\\SEARCHME.so"},
       true,
       "C:\\WINDOWS\\SYSTEM\\SEARCHME.so",
       "LoadLibrary doc: the system folder before the Windows folder"},
      {3,
       kst::SystemVersion::Windows98,
       {"C:\\WINDOWS\\SEARCHME.so"},
       true,
       "C:\\WINDOWS\\SEARCHME.so",
       "LoadLibrary doc: the Windows folder before PATH"},
      {4, kst::SystemVersion::Windows98, {}, true, "C:\\ONPATH\\SEARCHME.so", "LoadLibrary doc: PATH last"},
      {5,
       kst::SystemVersion::Windows98,
       {"C:\\Program Files\\SEARCHME.so"},
       false,
       "",
       "LoadLibrary doc: other folders are not searched"},
      {6,
       kst::SystemVersion::WindowsNT4,
       {"C:\\WINDOWS\\SYSTEM32\\SEARCHME.so", "C:\\WINDOWS\\SYSTEM\\SEARCHME.so"},
       false,
       "C:\\WINDOWS\\SYSTEM32\\SEARCHME.so",
       "LoadLibrary doc (NT): the 32-bit system folder first"},
      {7,
       kst::SystemVersion::WindowsNT4,
       {"C:\\WINDOWS\\SYSTEM\\SEARCHME.so", "C:\\WINDOWS\\SEARCHME.so"},
       false,
       "C:\\WINDOWS\\SYSTEM\\SEARCHME.so",
       "LoadLibrary doc (NT): then the 16-bit system folder"},
  };
  for (const Case& c : cases) {
    kst::MachineConfig config;
    config.version = c.version;
    MakeMachine(config);
    for (const char* copy : c.copies) CopyModule("TESTMOD1.so", copy);
    if (c.on_path) {
      CopyModule("TESTMOD1.so", "C:\\ONPATH\\SEARCHME.so");
      setenv("PATH", ("/usr/bin:" + machine_->Host("C:\\ONPATH")).c_str(), 1);
    } else {
      setenv("PATH", "/usr/bin", 1);
    }
    SetLastError(kUnchanged);
    HMODULE module = LoadLibraryA("searchme");
    if (c.expected[0] == '\0') {
      EXPECT_EQ(module, nullptr) << "case " << c.number << " (" << c.source << ")";
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND)) << "case " << c.number;
    } else {
      ASSERT_NE(module, nullptr) << "case " << c.number << " (" << c.source << "), error " << GetLastError();
      EXPECT_EQ(GetLastError(), kUnchanged) << "case " << c.number;
      EXPECT_TRUE(kst::EqualNoCase(FileNameOf(module), kst::FullWindowsPath(c.expected)))
          << "case " << c.number << " (" << c.source << "): got " << FileNameOf(module) << ", expected "
          << c.expected;
      EXPECT_TRUE(FreeLibrary(module)) << "case " << c.number;
    }
    ASSERT_EQ(chdir("/"), 0);
    machine_.reset();
  }
}

TEST_F(LibraryTest, ModuleNamesAndFoldersAsWindowsReadsThem) {
  MakeMachine();
  CopyModule("TESTMOD1.so", "C:\\WINDOWS\\SEARCHME.so");
  CopyModule("TESTMOD1.so", "C:\\Program Files\\Extra\\SEARCHME.so");
  CopyModule("TESTMOD1.so", "C:\\Program Files\\Extra\\NOEXT");
  const std::string built = BuiltWindowsPath("TESTMOD1.so");
  struct Case {
    int number;
    const char* name;
    std::string expected_file;  // empty: not found
    const char* source;
  };
  const Case cases[] = {
      {1, "SEARCHME.DLL", "C:\\WINDOWS\\SEARCHME.so", "required by the system: NAME.DLL is NAME.so"},
      {2, "searchme.dll", "C:\\WINDOWS\\SEARCHME.so", "file names are matched without regard to case"},
      {3, "SEARCHME", "C:\\WINDOWS\\SEARCHME.so", "LoadLibrary doc: .DLL is appended to a name without one"},
      {4, "SEARCHME.so", "C:\\WINDOWS\\SEARCHME.so", "the name as given"},
      {5, "C:\\Program Files\\Extra\\SEARCHME.DLL", "C:\\Program Files\\Extra\\SEARCHME.so",
       "LoadLibrary doc: a name with a path is looked for there"},
      {6, "C:\\Program Files\\SEARCHME.DLL", "", "LoadLibrary doc: ... and only there"},
      {7, "C:\\Program Files\\Extra\\NOEXT.", "C:\\Program Files\\Extra\\NOEXT",
       "LoadLibrary doc: a trailing dot means no extension"},
      {8, "WINDOWS\\SEARCHME.DLL", "C:\\WINDOWS\\SEARCHME.so",
       "a relative path starts at the current directory"},
      {9, "TESTMOD1.DLL", built, "LoadLibrary doc: the program's folder comes first"},
      {10, "NOSUCH.DLL", "", "LoadLibrary doc: missing module"},
      {11, "", "", "an empty name names no module"},
  };
  for (const Case& c : cases) {
    SetLastError(kUnchanged);
    HMODULE module = LoadLibraryA(c.name);
    if (c.expected_file.empty()) {
      EXPECT_EQ(module, nullptr) << "case " << c.number << " (" << c.source << ")";
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND)) << "case " << c.number;
      continue;
    }
    ASSERT_NE(module, nullptr) << "case " << c.number << " (" << c.source << "), error " << GetLastError();
    EXPECT_EQ(GetLastError(), kUnchanged) << "case " << c.number;
    EXPECT_EQ(FileNameOf(module), c.expected_file) << "case " << c.number << " (" << c.source << ")";
    EXPECT_TRUE(FreeLibrary(module)) << "case " << c.number;
  }
}

TEST_F(LibraryTest, LoadedModuleOfTheSameNameIsUsedWhereverItCameFrom) {
  MakeMachine();
  CopyModule("TESTMOD1.so", "C:\\WINDOWS\\SEARCHME.so");
  CopyModule("TESTMOD1.so", "C:\\SEARCHME.so");  // the current directory: ahead of C:\WINDOWS
  HMODULE first = LoadLibraryA("C:\\WINDOWS\\SEARCHME.DLL");
  ASSERT_NE(first, nullptr);
  // Dynamic-Link Library Search Order doc: a module of the same name already loaded is used.
  HMODULE second = LoadLibraryA("SEARCHME.DLL");
  EXPECT_EQ(second, first);
  EXPECT_EQ(FileNameOf(second), "C:\\WINDOWS\\SEARCHME.so");
  // A name with a path is not a module name: it loads that file (another module).
  HMODULE other = LoadLibraryA("C:\\SEARCHME.DLL");
  ASSERT_NE(other, nullptr);
  EXPECT_NE(other, first);
  EXPECT_TRUE(FreeLibrary(other));
  EXPECT_TRUE(FreeLibrary(second));
  EXPECT_TRUE(FreeLibrary(first));
}

// --- Failures of LoadLibraryA and LoadLibraryExA -----------------------------------------------

TEST_F(LibraryTest, ModulesThatCannotBeLoaded) {
  MakeMachine();
  machine_->WriteHostFile(machine_->Host("C:\\WINDOWS\\BROKEN.so"), "this is no module\n");
  CopyModule("TESTMOD2.so", "C:\\WINDOWS\\LONELY.so");  // TESTMOD1, which it needs, is not beside it
  struct Case {
    int number;
    const char* name;
    HANDLE file;
    DWORD flags;
    DWORD error;
    const char* source;
  };
  const Case cases[] = {
      {1, "BROKEN.DLL", nullptr, 0, ERROR_BAD_EXE_FORMAT, "LoadLibrary: a file that is no module"},
      {2, "LONELY.DLL", nullptr, 0, ERROR_MOD_NOT_FOUND, "LoadLibrary: a module it needs is missing"},
      {3, "TESTMOD3.DLL", nullptr, 0, ERROR_PROC_NOT_FOUND, "LoadLibrary: a symbol it needs is missing"},
      {4, nullptr, nullptr, 0, ERROR_INVALID_PARAMETER, "chosen: no name"},
      {5, "TESTMOD1.DLL", reinterpret_cast<HANDLE>(4), 0, ERROR_INVALID_PARAMETER,
       "LoadLibraryEx doc: hFile must be NULL"},
      {6, "TESTMOD1.DLL", nullptr, DONT_RESOLVE_DLL_REFERENCES, ERROR_INVALID_PARAMETER,
       "chosen: flags this layer does not support"},
      {7, "TESTMOD1.DLL", nullptr, 0x100, ERROR_INVALID_PARAMETER, "LoadLibraryEx: unknown flags"},
  };
  for (const Case& c : cases) {
    SetLastError(kUnchanged);
    HMODULE module = LoadLibraryExA(c.name, c.file, c.flags);
    EXPECT_EQ(module, nullptr) << "case " << c.number << " (" << c.source << ")";
    EXPECT_EQ(GetLastError(), c.error) << "case " << c.number << " (" << c.source << "): got "
                                       << ErrorText(GetLastError()) << ", expected " << ErrorText(c.error);
  }
  EXPECT_EQ(GetModuleHandleA("LONELY.DLL"), nullptr) << "a module that failed to load stays unloaded";
  EXPECT_EQ(GetModuleHandleA("TESTMOD1.DLL"), nullptr) << "case 5 to 7 load nothing";
}

// --- Reference counts and entry points ---------------------------------------------------------

TEST_F(LibraryTest, LoadsAreCountedAndTheLastFreeUnloads) {
  MakeMachine();
  struct Step {
    int number;
    bool load;           // LoadLibraryA("TESTMOD1.DLL"), else FreeLibrary of it
    BOOL result;         // for a free
    bool loaded_after;   // GetModuleHandleA finds it afterwards
    const char* events;  // the entry point's calls so far
    const char* source;
  };
  const Step steps[] = {
      {1, true, TRUE, true, "attach:null;", "DllMain doc: attach once, reserved NULL for LoadLibrary"},
      {2, true, TRUE, true, "attach:null;", "LoadLibrary doc: a second load only counts"},
      {3, false, TRUE, true, "attach:null;", "FreeLibrary doc: the count goes down"},
      {4, false, TRUE, false, "attach:null;detach:null;", "FreeLibrary doc: the count reaches 0: unloaded"},
      {5, false, FALSE, false, "attach:null;detach:null;", "chosen: a freed handle is no module any more"},
  };
  HMODULE module = nullptr;
  for (const Step& s : steps) {
    SetLastError(kUnchanged);
    if (s.load) {
      HMODULE loaded = LoadLibraryA("TESTMOD1.DLL");
      ASSERT_NE(loaded, nullptr) << "step " << s.number;
      if (module) {
        EXPECT_EQ(loaded, module) << "step " << s.number;
      }
      module = loaded;
      EXPECT_EQ(GetLastError(), kUnchanged) << "step " << s.number;
    } else {
      EXPECT_EQ(FreeLibrary(module), s.result) << "step " << s.number << " (" << s.source << ")";
      EXPECT_EQ(GetLastError(), s.result ? kUnchanged : static_cast<DWORD>(ERROR_MOD_NOT_FOUND))
          << "step " << s.number;
    }
    EXPECT_EQ(GetModuleHandleA("TESTMOD1.DLL") != nullptr, s.loaded_after) << "step " << s.number;
    EXPECT_EQ(Events(), s.events) << "step " << s.number << " (" << s.source << ")";
  }
}

TEST_F(LibraryTest, EntryPointsOfAModuleAndOfTheModuleItNeeds) {
  MakeMachine();
  HMODULE plain = LoadLibraryA("TESTMOD2.DLL");
  ASSERT_NE(plain, nullptr) << GetLastError();
  // DllMain doc: the modules a module needs are attached first, and detached after it.
  EXPECT_EQ(Events(), "attach:null;plain-attach:null;");
  HMODULE needed = GetModuleHandleA("TESTMOD1.DLL");
  ASSERT_NE(needed, nullptr);
  auto instance = As<HINSTANCE (*)()>(GetProcAddress(needed, "TestModuleInstance"));
  ASSERT_NE(instance, nullptr);
  EXPECT_EQ(instance(), needed) << "the entry point gets the module's handle";
  EXPECT_TRUE(FreeLibrary(plain));
  EXPECT_EQ(Events(), "attach:null;plain-attach:null;plain-detach:null;detach:null;");
  EXPECT_EQ(GetModuleHandleA("TESTMOD1.DLL"), nullptr) << "the module it needed is unloaded with it";
}

TEST_F(LibraryTest, EntryPointThatRefusesFailsTheLoad) {
  MakeMachine();
  setenv("KST_TESTMOD_REFUSE", "1", 1);
  SetLastError(kUnchanged);
  EXPECT_EQ(LoadLibraryA("TESTMOD1.DLL"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DLL_INIT_FAILED));
  // DllMain doc: FALSE from the attach call: the module is told DLL_PROCESS_DETACH and unloaded.
  EXPECT_EQ(Events(), "attach:null;detach:null;");
  EXPECT_EQ(GetModuleHandleA("TESTMOD1.DLL"), nullptr);
  unsetenv("KST_TESTMOD_REFUSE");
  HMODULE module = LoadLibraryA("TESTMOD1.DLL");
  ASSERT_NE(module, nullptr) << "the module loads once it agrees";
  EXPECT_TRUE(FreeLibrary(module));
}

TEST_F(LibraryTest, FreeLibraryOfWhatIsNoLoadedLibrary) {
  MakeMachine();
  struct Case {
    int number;
    HMODULE module;
    BOOL result;
    DWORD error;
    const char* source;
  };
  const Case cases[] = {
      {1, GetModuleHandleA(nullptr), TRUE, kUnchanged,
       "chosen: the program stays loaded, freeing it succeeds"},
      {2, reinterpret_cast<HMODULE>(0x1234), FALSE, ERROR_MOD_NOT_FOUND,
       "chosen: a handle that is no module"},
      {3, nullptr, FALSE, ERROR_MOD_NOT_FOUND, "chosen: NULL"},
  };
  for (const Case& c : cases) {
    SetLastError(kUnchanged);
    EXPECT_EQ(FreeLibrary(c.module), c.result) << "case " << c.number << " (" << c.source << ")";
    EXPECT_EQ(GetLastError(), c.error) << "case " << c.number;
  }
  EXPECT_NE(GetModuleHandleA(nullptr), nullptr);
}

// --- GetProcAddress ----------------------------------------------------------------------------

TEST_F(LibraryTest, ExportsByNameByOrdinalAndByDecoratedName) {
  MakeMachine();
  HMODULE plain = LoadLibraryA("TESTMOD2.DLL");
  ASSERT_NE(plain, nullptr);
  HMODULE module = GetModuleHandleA("TESTMOD1.DLL");
  ASSERT_NE(module, nullptr);
  const FARPROC answer = GetProcAddress(module, "TestModuleAnswer");
  const FARPROC stdcall = GetProcAddress(module, "TestModuleStdcall");
  const FARPROC decorated = GetProcAddress(module, "TestModuleDecorated");
  ASSERT_NE(answer, nullptr);
  ASSERT_NE(stdcall, nullptr);
  ASSERT_NE(decorated, nullptr);
  struct Case {
    int number;
    HMODULE module;
    LPCSTR name;
    FARPROC expected;  // NULL: not found
    DWORD error;       // when not found
    const char* source;
  };
  const Case cases[] = {
      {1, module, MAKEINTRESOURCEA(1), answer, 0, "GetProcAddress doc: an ordinal in the low word"},
      {2, module, MAKEINTRESOURCEA(2), stdcall, 0, "the module's ordinal table"},
      {3, module, MAKEINTRESOURCEA(3), GetProcAddress(module, "TestModuleOrdinalOnly"), 0,
       "an export without name (NONAME) by its ordinal"},
      {4, module, MAKEINTRESOURCEA(99), nullptr, ERROR_PROC_NOT_FOUND, "an ordinal the table lacks"},
      {5, module, MAKEINTRESOURCEA(0), nullptr, ERROR_PROC_NOT_FOUND, "ordinal 0 is none"},
      {6, module, "_TestModuleStdcall@8", stdcall, 0, "required by the system: _name@N binds name"},
      {7, module, "TestModuleStdcall@8", stdcall, 0, "required by the system: name@N binds name"},
      {8, module, "TestModuleStdcall@x", nullptr, ERROR_PROC_NOT_FOUND, "not a decoration: no such export"},
      {9, module, "?CppDecorated@@YAHXZ", decorated, 0, "a name the module definition maps to a symbol"},
      {10, module, "NoSuchExport", nullptr, ERROR_PROC_NOT_FOUND, "GetProcAddress: missing export"},
      {11, module, "testmoduleanswer", nullptr, ERROR_PROC_NOT_FOUND, "export names keep their case"},
      {12, module, "", nullptr, ERROR_PROC_NOT_FOUND, "an empty name"},
      {13, module, "GetLastError", nullptr, ERROR_PROC_NOT_FOUND,
       "required by the system: an export of a module it needs is not its own"},
      {14, plain, "TestModuleAnswer", nullptr, ERROR_PROC_NOT_FOUND, "the same, for TESTMOD2 and TESTMOD1"},
      {15, plain, MAKEINTRESOURCEA(1), nullptr, ERROR_PROC_NOT_FOUND, "a module without ordinal table"},
      {16, reinterpret_cast<HMODULE>(0x1000), "TestModuleAnswer", nullptr, ERROR_MOD_NOT_FOUND,
       "chosen: a handle that is no module"},
      {17, nullptr, "TestModuleAnswer", nullptr, ERROR_PROC_NOT_FOUND, "NULL: the program, which lacks it"},
  };
  for (const Case& c : cases) {
    SetLastError(kUnchanged);
    const FARPROC got = GetProcAddress(c.module, c.name);
    EXPECT_EQ(reinterpret_cast<void*>(got), reinterpret_cast<void*>(c.expected))
        << "case " << c.number << " (" << c.source << ")";
    EXPECT_EQ(GetLastError(), c.expected ? kUnchanged : c.error)
        << "case " << c.number << " (" << c.source << ")";
  }
  EXPECT_EQ(As<int (*)()>(answer)(), 1);
  EXPECT_EQ(As<int(WINAPI*)(int, int)>(stdcall)(4, 2), 42) << "the stdcall export is callable";
  const auto* data = reinterpret_cast<const int*>(GetProcAddress(module, "TestModuleData"));
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(*data, 42) << "a data export gives the data's address";
  EXPECT_EQ(As<int (*)()>(GetProcAddress(plain, "TestPlainAnswer"))(), 2);
  EXPECT_TRUE(FreeLibrary(plain));
}

// A program started by a relative path (as a person types ./program) that then changes its current
// folder still finds a library beside itself and still knows its own file: the program's folder is
// the first one searched (LoadLibrary doc), whatever the current folder has become.
TEST_F(LibraryTest, ProgramStartedByARelativePathKeepsItsFolderAfterChangingFolder) {
  MakeMachine();
  const std::string command = "cd '" + program_folder_ + "' && ./kstwin_child_folder /";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status)) << command;
  EXPECT_EQ(WEXITSTATUS(status), 0) << "3: TESTMOD1.DLL was not found; 4: the program lost its own name";
}

// --- GetModuleHandleA and GetModuleFileNameA ---------------------------------------------------

TEST_F(LibraryTest, ModuleHandlesByName) {
  MakeMachine();
  HMODULE module = LoadLibraryA("TESTMOD1.DLL");
  ASSERT_NE(module, nullptr);
  const std::string built = BuiltWindowsPath("TESTMOD1.so");
  const std::string built_dll = built.substr(0, built.size() - 3) + ".DLL";
  const std::string program_name = kst::test::ProgramFolder() + "/kstwin_library_test";
  HMODULE program = GetModuleHandleA(nullptr);
  ASSERT_NE(program, nullptr);
  struct Case {
    int number;
    const char* name;
    HMODULE expected;
    const char* source;
  };
  const Case cases[] = {
      {1, "TESTMOD1.DLL", module, "GetModuleHandle doc"},
      {2, "testmod1.dll", module, "names are matched without regard to case"},
      {3, "TESTMOD1", module, "GetModuleHandle doc: .DLL is appended"},
      {4, "TESTMOD1.so", module, "the file's own name"},
      {5, built_dll.c_str(), module, "GetModuleHandle doc: a full path"},
      {6, "C:\\WINDOWS\\TESTMOD1.DLL", nullptr, "a path names one file only"},
      {7, "kstwin_library_test.", program, "the program, by its file name without extension"},
      {8, "KSTWIN_LIBRARY_TEST.EXE", program, "the program by its Windows name"},
      {9, "NOSUCH.DLL", nullptr, "GetModuleHandle doc: not loaded"},
      {10, "TESTMOD2.DLL", nullptr, "GetModuleHandle loads nothing"},
  };
  for (const Case& c : cases) {
    SetLastError(kUnchanged);
    EXPECT_EQ(GetModuleHandleA(c.name), c.expected) << "case " << c.number << " (" << c.source << ")";
    EXPECT_EQ(GetLastError(), c.expected ? kUnchanged : static_cast<DWORD>(ERROR_MOD_NOT_FOUND))
        << "case " << c.number;
  }
  EXPECT_EQ(GetModuleHandleA("TESTMOD2.DLL"), nullptr);
  // GetModuleHandle doc: it does not count a load, so one FreeLibrary unloads.
  EXPECT_TRUE(FreeLibrary(module));
  EXPECT_EQ(GetModuleHandleA("TESTMOD1.DLL"), nullptr);
  EXPECT_EQ(FileNameOf(program), kst::ToWindowsPath(program_name));
}

TEST_F(LibraryTest, ModuleFileNameIsCutToTheBuffer) {
  for (kst::SystemVersion version : {kst::SystemVersion::Windows98, kst::SystemVersion::WindowsNT4}) {
    kst::MachineConfig config;
    config.version = version;
    MakeMachine(config);
    const bool nt = version == kst::SystemVersion::WindowsNT4;
    HMODULE module = LoadLibraryA("TESTMOD1.DLL");
    ASSERT_NE(module, nullptr);
    const std::string path = BuiltWindowsPath("TESTMOD1.so");
    const DWORD length = static_cast<DWORD>(path.size());
    struct Case {
      int number;
      DWORD size;
      DWORD result;
      DWORD copied;     // characters of the path in the buffer
      bool terminated;  // a terminator follows them
      const char* source;
    };
    // 9x: the 1998 documentation says the name is cut and the result is the length copied; the
    // terminator is kept. NT: the Windows 2000 documentation: cut to size, unterminated, result size.
    const Case cases[] = {
        {1, length + 1, length, length, true, "GetModuleFileName doc: it fits with its terminator"},
        {2, length, nt ? length : length - 1, nt ? length : length - 1, !nt, "exact fit without terminator"},
        {3, length - 1, nt ? length - 1 : length - 2, nt ? length - 1 : length - 2, !nt, "one short"},
        {4, 1, nt ? 1u : 0u, nt ? 1u : 0u, !nt, "room for one character"},
        {5, 0, 0, 0, false, "no room: nothing is written"},
    };
    for (const Case& c : cases) {
      char buffer[MAX_PATH * 2];
      std::memset(buffer, 0x5A, sizeof buffer);
      SetLastError(kUnchanged);
      const DWORD result = GetModuleFileNameA(module, buffer, c.size);
      const std::string label =
          std::string(nt ? "NT " : "9x ") + "case " + std::to_string(c.number) + " (" + c.source + ")";
      EXPECT_EQ(result, c.result) << label;
      EXPECT_EQ(GetLastError(), kUnchanged) << label;
      EXPECT_EQ(std::string(buffer, c.copied), path.substr(0, c.copied)) << label;
      if (c.terminated) {
        EXPECT_EQ(buffer[c.copied], '\0') << label;
      }
      const size_t untouched_from = c.copied + (c.terminated ? 1 : 0);
      for (size_t i = untouched_from; i < sizeof buffer; ++i) {
        if (buffer[i] != 0x5A) {
          ADD_FAILURE() << label << ": byte " << i << " past the result was written";
          break;
        }
      }
    }
    SetLastError(kUnchanged);
    char buffer[8];
    EXPECT_EQ(GetModuleFileNameA(reinterpret_cast<HMODULE>(0x2000), buffer, sizeof buffer), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND))
        << "chosen: a handle that is no module";
    EXPECT_TRUE(FreeLibrary(module));
    ASSERT_EQ(chdir("/"), 0);
    machine_.reset();
  }
}

// --- Data-file modules -------------------------------------------------------------------------

TEST_F(LibraryTest, DataFileModulesRunNoCode) {
  MakeMachine();
  machine_->WriteHostFile(machine_->Host("C:\\WINDOWS\\BROKEN.so"), "this is no module\n");
  SetLastError(kUnchanged);
  HMODULE data = LoadLibraryExA("TESTMOD1.DLL", nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(data, nullptr) << GetLastError();
  EXPECT_EQ(GetLastError(), kUnchanged);
  EXPECT_EQ(Events(), "") << "LoadLibraryEx doc: nothing of a data file is run";
  EXPECT_EQ(GetModuleHandleA("TESTMOD1.DLL"), nullptr)
      << "LoadLibraryEx doc: GetModuleHandle does not see it";
  struct Case {
    int number;
    bool got;
    DWORD error;
    const char* source;
  };
  SetLastError(kUnchanged);
  const bool proc = GetProcAddress(data, "TestModuleAnswer") != nullptr;
  const DWORD proc_error = GetLastError();
  SetLastError(kUnchanged);
  char name[MAX_PATH];
  const bool file_name = GetModuleFileNameA(data, name, sizeof name) != 0;
  const DWORD name_error = GetLastError();
  const Case cases[] = {
      {1, proc, proc_error, "LoadLibraryEx doc: GetProcAddress cannot be used with a data file"},
      {2, file_name, name_error, "LoadLibraryEx doc: GetModuleFileName cannot be used with a data file"},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(c.got) << "case " << c.number << " (" << c.source << ")";
    EXPECT_EQ(c.error, static_cast<DWORD>(ERROR_MOD_NOT_FOUND)) << "case " << c.number;
  }
  char text[32];
  EXPECT_EQ(LoadStringA(data, 1, text, sizeof text), 17) << "its resources can be used";
  EXPECT_STREQ(text, "module string one");
  EXPECT_TRUE(FreeLibrary(data));
  SetLastError(kUnchanged);
  EXPECT_FALSE(FreeLibrary(data)) << "a freed data file is gone";
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
  SetLastError(kUnchanged);
  EXPECT_EQ(LoadLibraryExA("BROKEN.DLL", nullptr, LOAD_LIBRARY_AS_DATAFILE), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BAD_EXE_FORMAT)) << "a file that is no module";
  SetLastError(kUnchanged);
  EXPECT_EQ(LoadLibraryExA("NOSUCH.DLL", nullptr, LOAD_LIBRARY_AS_DATAFILE), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
}

TEST_F(LibraryTest, AlteredSearchPathLoadsAModuleByItsFullPath) {
  MakeMachine();
  // The NT fallback of the common-services library: the full path of a module in a folder the
  // search order does not know.
  CopyModule("TESTMOD1.so", "C:\\WINDOWS\\SYSTEM\\spool\\SEARCHME.so");
  SetLastError(kUnchanged);
  HMODULE module =
      LoadLibraryExA("C:\\WINDOWS\\SYSTEM\\spool\\SEARCHME.DLL", nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  ASSERT_NE(module, nullptr) << GetLastError();
  EXPECT_EQ(GetLastError(), kUnchanged);
  EXPECT_EQ(FileNameOf(module), "C:\\WINDOWS\\SYSTEM\\spool\\SEARCHME.so");
  EXPECT_TRUE(FreeLibrary(module));
}

}  // namespace
