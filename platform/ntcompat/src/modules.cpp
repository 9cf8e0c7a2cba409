// Modules: the program, the stand-in's own system DLLs, and DLLs loaded from files through
// the host's dynamic loader. An HMODULE points at the stand-in's record of a module.
#include <ntcompat.h>

#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <ntimport.h>

#include "builtin.h"
#include "error.h"
#include "image.h"
#include "images.h"
#include "machine.h"
#include "process.h"

namespace ntcompat {

namespace {

struct Module {
  enum class Kind { Program, Builtin, Library };
  Kind kind;
  void *dl = nullptr;
  link_map *map = nullptr;
  std::string hostPath;
  std::string baseName;  // the file's name, for lookups by name
  const NtExportDirectory *exports = nullptr;
  const BuiltinModule *builtin = nullptr;
  int references = 0;
  // Never unloaded: the program, the built-in DLLs, and libraries the host's loader
  // brought in on its own, as NT never unloads a DLL that a program was linked against.
  bool pinned = false;
  // The module's Win32 name on the machine named, worked out at the first asking: as on NT,
  // the name a module was loaded by stays its name, and every resource or dialog a DLL
  // loads asks for it.
  std::string win32Name;
  const Machine *win32NameOn = nullptr;
};

struct ModuleTable {
  // Recursive, like NT's loader lock: an entry point may load another DLL.
  std::recursive_mutex mutex;
  std::vector<std::unique_ptr<Module>> modules;
};

ModuleTable &Table() {
  static auto *table = new ModuleTable;  // modules stay valid through static destruction
  return *table;
}

bool HasPathSeparator(std::string_view name) {
  return name.find_first_of("\\/:") != std::string_view::npos;
}

std::string BaseName(std::string_view path) {
  size_t slash = path.find_last_of("\\/:");
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// Win32's rule for a DLL name: without an extension ".DLL" is meant; a trailing "." says
// that the name has none.
std::string LibraryFileName(std::string_view name) {
  std::string text(name);
  std::string base = BaseName(text);
  if (!base.empty() && base.back() == '.') {
    text.pop_back();
  } else if (base.find('.') == std::string::npos) {
    text += ".DLL";
  }
  return text;
}

bool BelongsTo(const void *address, const link_map *map) {
  Dl_info info;
  link_map *owner = nullptr;
  if (address == nullptr ||
      dladdr1(address, &info, reinterpret_cast<void **>(&owner), RTLD_DL_LINKMAP) == 0) {
    return false;
  }
  return owner == map;
}

// A symbol of the module itself; the host's dlsym would also search its dependencies.
void *OwnSymbol(const Module &module, const char *name) {
  void *address = dlsym(module.dl, name);
  return BelongsTo(address, module.map) ? address : nullptr;
}

void FillFromHandle(Module &module) {
  dlinfo(module.dl, RTLD_DI_LINKMAP, &module.map);
  module.exports =
      static_cast<const NtExportDirectory *>(OwnSymbol(module, NTCOMPAT_EXPORT_DIRECTORY_SYMBOL));
}

Module *Find(HMODULE handle) {
  for (auto &m : Table().modules) {
    if (reinterpret_cast<HMODULE>(m.get()) == handle) return m.get();
  }
  return nullptr;
}

Module *FindByBaseName(const std::string &fileName) {
  for (auto &m : Table().modules) {
    if (EqualsIgnoringCase(m->baseName, fileName)) return m.get();
  }
  return nullptr;
}

Module *FindByHostPath(const std::string &host) {
  for (auto &m : Table().modules) {
    if (m->kind == Module::Kind::Library && m->hostPath == host) return m.get();
  }
  return nullptr;
}

Module *Add(std::unique_ptr<Module> module) {
  Table().modules.push_back(std::move(module));
  return Table().modules.back().get();
}

void Remove(const Module *module) {
  auto &modules = Table().modules;
  modules.erase(std::find_if(modules.begin(), modules.end(),
                             [&](const auto &m) { return m.get() == module; }));
}

Module *Program() {
  for (auto &m : Table().modules) {
    if (m->kind == Module::Kind::Program) return m.get();
  }
  auto module = std::make_unique<Module>();
  module->kind = Module::Kind::Program;
  module->dl = dlopen(nullptr, RTLD_NOW);
  module->hostPath = ProgramHostPath();
  module->baseName = BaseName(module->hostPath);
  module->pinned = true;
  FillFromHandle(*module);
  return Add(std::move(module));
}

Module *Builtin(const std::string &fileName) {
  size_t count;
  const BuiltinModule *builtins = BuiltinModules(count);
  for (size_t i = 0; i < count; ++i) {
    if (!EqualsIgnoringCase(builtins[i].fileName, fileName)) continue;
    for (auto &m : Table().modules) {
      if (m->builtin == &builtins[i]) return m.get();
    }
    auto module = std::make_unique<Module>();
    module->kind = Module::Kind::Builtin;
    module->builtin = &builtins[i];
    module->baseName = builtins[i].fileName;
    module->pinned = true;
    return Add(std::move(module));
  }
  return nullptr;
}

// A library that the host's loader holds although nobody asked us for it (a DLL the
// program or another DLL was linked against).
Module *AdoptLoaded(const std::string &fileName) {
  struct Search {
    const std::string *fileName;
    std::string found;
  } search{&fileName, {}};
  dl_iterate_phdr(
      [](dl_phdr_info *info, size_t, void *data) {
        auto *s = static_cast<Search *>(data);
        if (info->dlpi_name != nullptr && *info->dlpi_name != '\0' &&
            EqualsIgnoringCase(BaseName(info->dlpi_name), *s->fileName)) {
          s->found = info->dlpi_name;
          return 1;
        }
        return 0;
      },
      &search);
  if (search.found.empty()) return nullptr;
  void *dl = dlopen(search.found.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (dl == nullptr) return nullptr;
  auto module = std::make_unique<Module>();
  module->kind = Module::Kind::Library;
  module->dl = dl;
  module->hostPath = search.found;
  module->baseName = BaseName(search.found);
  module->pinned = true;
  FillFromHandle(*module);
  return Add(std::move(module));
}

bool IsRegularFile(const std::string &host) {
  struct stat st;
  return stat(host.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Where NT looks for a DLL named without a path: beside the program, in the system
// directory, in the Windows directory, then in the current directory.
bool SearchLibrary(const std::string &fileName, std::string &host) {
  Machine &machine = Machine::Current();
  std::vector<Win32Path> places;
  if (Win32Path program; ProgramDirectory(program)) places.push_back(program);
  places.push_back(machine.SystemDirectory());
  places.push_back(machine.WindowsDirectory());
  places.push_back(CurrentDirectory());
  for (const auto &place : places) {
    Win32Path full;
    if (ParseWin32Path(fileName, place, full) == ERROR_SUCCESS &&
        machine.HostPath(full, host) == ERROR_SUCCESS && IsRegularFile(host)) {
      return true;
    }
  }
  return false;
}

std::string CanonicalPath(const std::string &host) {
  char *resolved = realpath(host.c_str(), nullptr);
  if (resolved == nullptr) return host;
  std::string text = resolved;
  std::free(resolved);
  return text;
}

// Called with the table's mutex.
std::string ModuleWin32Name(Module &module) {
  Machine &machine = Machine::Current();
  if (module.win32NameOn == &machine) return module.win32Name;
  module.win32Name.clear();
  if (module.kind == Module::Kind::Builtin) {
    Win32Path path = machine.SystemDirectory();
    path.components.emplace_back(module.builtin->fileName);
    module.win32Name = path.Format();
  } else if (Win32Path name; machine.Win32Name(module.hostPath, name) == ERROR_SUCCESS) {
    module.win32Name = name.Format();
  }
  if (!module.win32Name.empty()) module.win32NameOn = &machine;
  return module.win32Name;
}

}  // namespace

}  // namespace ntcompat

using namespace ntcompat;

extern "C" NTCOMPAT_DLLEXPORT HMODULE WINAPI LoadLibraryA(LPCSTR lpLibFileName) {
  if (lpLibFileName == nullptr || *lpLibFileName == '\0') {
    return Fail<HMODULE>(ERROR_INVALID_PARAMETER, nullptr);
  }
  std::string fileName = LibraryFileName(lpLibFileName);
  std::lock_guard lock(Table().mutex);

  std::string host;
  if (!HasPathSeparator(fileName)) {
    if (Module *builtin = Builtin(fileName)) return reinterpret_cast<HMODULE>(builtin);
    if (Module *loaded = FindByBaseName(fileName); loaded != nullptr && loaded->kind == Module::Kind::Library) {
      ++loaded->references;
      return reinterpret_cast<HMODULE>(loaded);
    }
    if (!SearchLibrary(fileName, host)) return Fail<HMODULE>(ERROR_MOD_NOT_FOUND, nullptr);
  } else {
    Win32Path full;
    DWORD error = ResolvePath(fileName.c_str(), full, host);
    if (error != ERROR_SUCCESS) return Fail<HMODULE>(error, nullptr);
    if (!IsRegularFile(host)) return Fail<HMODULE>(ERROR_MOD_NOT_FOUND, nullptr);
  }
  host = CanonicalPath(host);
  if (Module *loaded = FindByHostPath(host)) {
    ++loaded->references;
    return reinterpret_cast<HMODULE>(loaded);
  }

  // The host's loader maps whatever it is given and faults on a damaged file (docs/platform.md,
  // "Modules and DLLs"); the file is checked first, as NT's loader checks an image.
  std::string reason;
  if (DWORD error = CheckImage(host, ImageKind::kLibrary, reason); error != ERROR_SUCCESS) {
    if (error == ERROR_BAD_EXE_FORMAT) {
      std::fprintf(stderr, "%s: cannot load %s: %s\n", NtcompatProgramName(), host.c_str(), reason.c_str());
    }
    return Fail<HMODULE>(error, nullptr);
  }
  void *dl = dlopen(host.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (dl == nullptr) {
    // NT's loader would say this in a message box; a file that is no DLL for this host
    // deserves the reason where somebody can read it.
    std::fprintf(stderr, "%s: cannot load %s: %s\n", NtcompatProgramName(), host.c_str(), dlerror());
    return Fail<HMODULE>(ERROR_BAD_EXE_FORMAT, nullptr);
  }
  for (auto &m : Table().modules) {
    if (m->dl == dl) {  // the same file under another name
      dlclose(dl);
      ++m->references;
      return reinterpret_cast<HMODULE>(m.get());
    }
  }
  auto record = std::make_unique<Module>();
  record->kind = Module::Kind::Library;
  record->dl = dl;
  record->hostPath = host;
  record->baseName = BaseName(host);
  record->references = 1;
  FillFromHandle(*record);
  Module *module = Add(std::move(record));
  auto handle = reinterpret_cast<HMODULE>(module);
  HoldMappedImages();  // the DLL and what the host's loader brought in with it
  if (module->exports != nullptr && module->exports->entryPoint != nullptr &&
      !module->exports->entryPoint(reinterpret_cast<HINSTANCE>(handle), DLL_PROCESS_ATTACH, nullptr)) {
    Remove(module);
    dlclose(dl);
    HoldMappedImages();
    return Fail<HMODULE>(ERROR_DLL_INIT_FAILED, nullptr);
  }
  return handle;
}

extern "C" NTCOMPAT_DLLEXPORT BOOL WINAPI FreeLibrary(HMODULE hLibModule) {
  std::lock_guard lock(Table().mutex);
  Module *module = Find(hLibModule);
  if (module == nullptr) return Fail(ERROR_INVALID_HANDLE);
  if (module->pinned || --module->references > 0) return TRUE;
  if (module->exports != nullptr && module->exports->entryPoint != nullptr) {
    module->exports->entryPoint(reinterpret_cast<HINSTANCE>(hLibModule), DLL_PROCESS_DETACH, nullptr);
  }
  void *dl = module->dl;
  Remove(module);
  dlclose(dl);
  HoldMappedImages();  // what the host's loader unmapped may be deleted now
  return TRUE;
}

extern "C" NTCOMPAT_DLLEXPORT HMODULE WINAPI GetModuleHandleA(LPCSTR lpModuleName) {
  std::lock_guard lock(Table().mutex);
  if (lpModuleName == nullptr) return reinterpret_cast<HMODULE>(Program());
  std::string fileName = LibraryFileName(lpModuleName);
  Module *module = nullptr;
  if (HasPathSeparator(fileName)) {
    Win32Path full;
    std::string host;
    if (ResolvePath(fileName.c_str(), full, host) == ERROR_SUCCESS) {
      module = FindByHostPath(CanonicalPath(host));
    }
  } else {
    module = Builtin(fileName);
    if (module == nullptr) module = FindByBaseName(fileName);
    if (module == nullptr) module = AdoptLoaded(fileName);
  }
  if (module == nullptr) return Fail<HMODULE>(ERROR_MOD_NOT_FOUND, nullptr);
  return reinterpret_cast<HMODULE>(module);
}

extern "C" NTCOMPAT_DLLEXPORT FARPROC WINAPI GetProcAddress(HMODULE hModule, LPCSTR lpProcName) {
  std::lock_guard lock(Table().mutex);
  Module *module = Find(hModule);
  if (module == nullptr) return Fail<FARPROC>(ERROR_INVALID_HANDLE, nullptr);
  if (lpProcName == nullptr) return Fail<FARPROC>(ERROR_PROC_NOT_FOUND, nullptr);
  bool byOrdinal = IS_INTRESOURCE(lpProcName);
  WORD ordinal = LOWORD(lpProcName);

  const NtExport *entries = nullptr;
  size_t count = 0;
  if (module->builtin != nullptr) {
    entries = module->builtin->entries;
    count = module->builtin->count;
    if (byOrdinal) return Fail<FARPROC>(ERROR_PROC_NOT_FOUND, nullptr);
  } else if (module->exports != nullptr) {
    entries = module->exports->entries;
    count = module->exports->count;
  } else {
    // A library without an export directory: its own dynamic symbols, by name only.
    void *address = byOrdinal ? nullptr : OwnSymbol(*module, lpProcName);
    if (address == nullptr) return Fail<FARPROC>(ERROR_PROC_NOT_FOUND, nullptr);
    return reinterpret_cast<FARPROC>(address);
  }
  for (size_t i = 0; i < count; ++i) {
    if (byOrdinal ? (ordinal != 0 && entries[i].ordinal == ordinal)
                  : std::strcmp(entries[i].name, lpProcName) == 0) {
      return entries[i].address;
    }
  }
  return Fail<FARPROC>(ERROR_PROC_NOT_FOUND, nullptr);
}

extern "C" NTCOMPAT_DLLEXPORT DWORD WINAPI GetModuleFileNameA(HMODULE hModule, LPSTR lpFilename,
                                                             DWORD nSize) {
  std::string name;
  {
    std::lock_guard lock(Table().mutex);
    Module *module = hModule == nullptr ? Program() : Find(hModule);
    if (module == nullptr) return Fail<DWORD>(ERROR_MOD_NOT_FOUND, 0);
    name = ModuleWin32Name(*module);
  }
  if (name.empty()) return Fail<DWORD>(ERROR_FILENAME_EXCED_RANGE, 0);
  if (lpFilename == nullptr || nSize == 0) return Fail<DWORD>(ERROR_INSUFFICIENT_BUFFER, 0);
  if (name.size() + 1 > nSize) {
    // As NT 5 does: cut to the buffer, still terminated, and say so.
    std::memcpy(lpFilename, name.data(), nSize - 1);
    lpFilename[nSize - 1] = '\0';
    return Fail<DWORD>(ERROR_INSUFFICIENT_BUFFER, nSize);
  }
  std::memcpy(lpFilename, name.c_str(), name.size() + 1);
  return static_cast<DWORD>(name.size());
}

namespace {

// NT's loader ends a program whose imports it cannot satisfy with these statuses, after a
// hard-error box that names the program and what is missing. No front end exists yet at
// this point, so the text goes to the standard error, one line as the box would read.
constexpr UINT kStatusDllNotFound = 0xC0000135;
constexpr UINT kStatusOrdinalNotFound = 0xC0000138;
constexpr UINT kStatusDllInitFailed = 0xC0000142;
constexpr UINT kStatusInvalidImageFormat = 0xC000007B;

[[noreturn]] void RefuseToStart(UINT status, const std::string &reason) {
  char program[MAX_PATH + 1];
  DWORD length = GetModuleFileNameA(nullptr, program, sizeof program);
  if (length == 0 || length >= sizeof program) std::strcpy(program, "The program");
  std::fprintf(stderr, "%s: %s\n", program, reason.c_str());
  std::fflush(stderr);
  ExitProcess(status);
  std::abort();  // ExitProcess does not return
}

}  // namespace

extern "C" NTCOMPAT_DLLEXPORT void WINAPI NtcompatBindImports(const NtImportModule *const *first,
                                                              const NtImportModule *const *last) {
  for (const NtImportModule *const *record = first; record < last; ++record) {
    const NtImportModule *imported = *record;
    HMODULE module = LoadLibraryA(imported->fileName);
    if (module == nullptr) {
      DWORD error = GetLastError();
      if (error == ERROR_DLL_INIT_FAILED) {
        // The DLL was found and its entry point refused; name the file that was tried.
        std::string host;
        std::string dll = imported->fileName;
        if (SearchLibrary(LibraryFileName(imported->fileName), host)) {
          Win32Path name;
          if (Machine::Current().Win32Name(CanonicalPath(host), name) == ERROR_SUCCESS) dll = name.Format();
        }
        RefuseToStart(kStatusDllInitFailed, "Initialization of the dynamic link library " + dll +
                                                " failed. The process is terminating abnormally.");
      }
      if (error == ERROR_BAD_EXE_FORMAT) {
        RefuseToStart(kStatusInvalidImageFormat,
                      std::string(imported->fileName) + " is not a valid Windows NT image.");
      }
      RefuseToStart(kStatusDllNotFound, std::string("The dynamic link library ") +
                                            imported->fileName +
                                            " could not be found in the specified path.");
    }
    for (DWORD i = 0; i < imported->count; ++i) {
      const NtImport &entry = imported->entries[i];
      FARPROC address = GetProcAddress(module, MAKEINTRESOURCEA(entry.ordinal));
      if (address == nullptr) {
        RefuseToStart(kStatusOrdinalNotFound,
                      "The ordinal " + std::to_string(entry.ordinal) +
                          " could not be located in the dynamic link library " +
                          imported->fileName + ".");
      }
      *entry.slot = address;
    }
  }
}
