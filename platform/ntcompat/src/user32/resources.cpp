// Resources of modules (dialog templates, bitmaps, icons, cursors) and the picture handles
// made from them. A module carries its resource directory under one symbol, which is looked
// up in the module itself, never in a library it depends on.
#include <dlfcn.h>
#include <link.h>

#include <cstdlib>
#include <cstring>
#include <map>

#include "../error.h"
#include "../process.h"
#include "user32.h"

namespace ntcompat::user32 {

namespace {

constexpr WORD kCursorType = 1, kBitmapType = 2, kIconType = 3, kGroupCursorType = 12,
               kGroupIconType = 14;

enum class PictureKind { Cursor, Icon, Bitmap };

struct Picture {
  PictureKind kind;
  std::string name;
  bool wait = false;  // the hourglass
};

struct Pictures {
  std::map<std::uintptr_t, Picture> byHandle;
  std::map<std::pair<int, WORD>, std::uintptr_t> standard;  // shared, never deleted
  std::uintptr_t next = 0x7F000000;
  HCURSOR current = nullptr;
};

Pictures &ThePictures() {
  static auto *pictures = new Pictures;
  return *pictures;
}

HANDLE AddPicture(Picture picture) {
  std::lock_guard lock(Lock());
  auto &p = ThePictures();
  std::uintptr_t handle = p.next;
  p.next += 4;
  p.byHandle.emplace(handle, std::move(picture));
  return reinterpret_cast<HANDLE>(handle);
}

HANDLE Standard(PictureKind kind, WORD number, const std::string &name, bool wait) {
  std::lock_guard lock(Lock());
  auto &p = ThePictures();
  auto key = std::make_pair(static_cast<int>(kind), number);
  if (auto found = p.standard.find(key); found != p.standard.end()) {
    return reinterpret_cast<HANDLE>(found->second);
  }
  HANDLE handle = AddPicture(Picture{kind, name, wait});
  p.standard.emplace(key, reinterpret_cast<std::uintptr_t>(handle));
  return handle;
}

const char *StandardCursorName(WORD number) {
  switch (number) {
    case 32512: return "arrow";
    case 32513: return "ibeam";
    case 32514: return "wait";
    case 32515: return "cross";
    case 32516: return "uparrow";
    case 32640: return "size";
    case 32641: return "icon";
    case 32642: return "sizenwse";
    case 32643: return "sizenesw";
    case 32644: return "sizewe";
    case 32645: return "sizens";
    case 32646: return "sizeall";
    case 32648: return "no";
    case 32650: return "appstarting";
    default: return nullptr;
  }
}

bool BelongsToMap(const void *address, const link_map *map) {
  Dl_info info;
  link_map *owner = nullptr;
  return address != nullptr &&
         dladdr1(address, &info, reinterpret_cast<void **>(&owner), RTLD_DL_LINKMAP) != 0 &&
         owner == map;
}

// A data resource of one of `types`, by number or "#n".
const NtDataResource *FindData(HINSTANCE instance, LPCSTR name, std::initializer_list<WORD> types) {
  const NtResourceDirectory *directory = ModuleResources(instance);
  if (directory == nullptr) return nullptr;
  WORD number = 0;
  if (!ResourceNumber(name, number)) return Fail<const NtDataResource *>(ERROR_RESOURCE_NAME_NOT_FOUND, nullptr);
  bool anyOfType = false;
  for (DWORD i = 0; i < directory->dataCount && directory->data != nullptr; ++i) {
    const NtDataResource &d = directory->data[i];
    for (WORD type : types) {
      if (d.type != type) continue;
      anyOfType = true;
      if (d.number == number) return &d;
    }
  }
  return Fail<const NtDataResource *>(
      anyOfType ? ERROR_RESOURCE_NAME_NOT_FOUND : ERROR_RESOURCE_TYPE_NOT_FOUND, nullptr);
}

std::string ResourceLabel(HINSTANCE instance, LPCSTR name) {
  WORD number = 0;
  ResourceNumber(name, number);
  return ModuleFileName(instance) + " " + std::to_string(number);
}

}  // namespace

bool ResourceNumber(LPCSTR name, WORD &number) {
  if (name == nullptr) return false;
  if (IS_INTRESOURCE(name)) {
    number = LOWORD(name);
    return true;
  }
  if (name[0] != '#' || name[1] < '0' || name[1] > '9') return false;
  char *end = nullptr;
  unsigned long value = std::strtoul(name + 1, &end, 10);
  if (*end != '\0' || value > 0xFFFF) return false;
  number = static_cast<WORD>(value);
  return true;
}

std::string StandardIconName(WORD number) { return ntui::SystemIconName(number); }

std::string PictureName(HANDLE image) {
  std::lock_guard lock(Lock());
  auto &p = ThePictures().byHandle;
  auto found = p.find(reinterpret_cast<std::uintptr_t>(image));
  return found == p.end() ? std::string() : found->second.name;
}

std::string ModuleFileName(HINSTANCE instance) {
  char name[MAX_PATH];
  DWORD length = GetModuleFileNameA(instance, name, sizeof name);
  if (length == 0 || length >= sizeof name) return {};
  const char *base = std::strrchr(name, '\\');
  return base != nullptr ? base + 1 : name;
}

const NtResourceDirectory *ModuleResources(HINSTANCE instance) {
  void *dl = nullptr;
  bool program = instance == nullptr || instance == GetModuleHandleA(nullptr);
  if (program) {
    dl = dlopen(nullptr, RTLD_NOW);
  } else {
    char name[MAX_PATH];
    DWORD length = GetModuleFileNameA(instance, name, sizeof name);
    if (length == 0 || length >= sizeof name) return Fail<const NtResourceDirectory *>(ERROR_RESOURCE_DATA_NOT_FOUND, nullptr);
    Win32Path full;
    std::string host;
    if (ResolvePath(name, full, host) != ERROR_SUCCESS) {
      return Fail<const NtResourceDirectory *>(ERROR_RESOURCE_DATA_NOT_FOUND, nullptr);
    }
    if (char *resolved = realpath(host.c_str(), nullptr)) {
      host = resolved;
      std::free(resolved);
    }
    // Built-in system DLLs are no file the host has loaded: they carry no resources.
    dl = dlopen(host.c_str(), RTLD_NOW | RTLD_NOLOAD);
  }
  if (dl == nullptr) return Fail<const NtResourceDirectory *>(ERROR_RESOURCE_DATA_NOT_FOUND, nullptr);
  link_map *map = nullptr;
  const NtResourceDirectory *directory = nullptr;
  if (dlinfo(dl, RTLD_DI_LINKMAP, &map) == 0) {
    void *symbol = dlsym(dl, NTCOMPAT_RESOURCE_DIRECTORY_SYMBOL);
    if (BelongsToMap(symbol, map)) directory = static_cast<const NtResourceDirectory *>(symbol);
  }
  dlclose(dl);  // the module stays loaded: its loader holds it
  if (directory == nullptr) return Fail<const NtResourceDirectory *>(ERROR_RESOURCE_DATA_NOT_FOUND, nullptr);
  return directory;
}

}  // namespace ntcompat::user32

using namespace ntcompat;
using namespace ntcompat::user32;

extern "C" NTCOMPAT_DLLEXPORT HCURSOR WINAPI LoadCursorA(HINSTANCE hInstance, LPCSTR lpCursorName) {
  if (hInstance == nullptr) {
    WORD number = 0;
    const char *name = ResourceNumber(lpCursorName, number) ? StandardCursorName(number) : nullptr;
    if (name == nullptr) return Fail<HCURSOR>(ERROR_RESOURCE_NAME_NOT_FOUND, nullptr);
    return static_cast<HCURSOR>(Standard(PictureKind::Cursor, number, name, number == 32514));
  }
  if (FindData(hInstance, lpCursorName, {kCursorType, kGroupCursorType}) == nullptr) return nullptr;
  return static_cast<HCURSOR>(
      AddPicture(Picture{PictureKind::Cursor, ResourceLabel(hInstance, lpCursorName)}));
}

// The front end hears whether the hourglass is up whenever the cursor changes.
extern "C" NTCOMPAT_DLLEXPORT HCURSOR WINAPI SetCursor(HCURSOR hCursor) {
  bool wait = false;
  HCURSOR previous;
  {
    std::lock_guard lock(Lock());
    auto &p = ThePictures();
    previous = p.current;
    if (hCursor == previous) return previous;
    p.current = hCursor;
    auto found = p.byHandle.find(reinterpret_cast<std::uintptr_t>(hCursor));
    wait = found != p.byHandle.end() && found->second.wait;
  }
  try {
    ntui::Current().Cursor(wait);
  } catch (const std::exception &e) {
    StopProcess(std::string("the front end failed: ") + e.what());
  }
  return previous;
}

extern "C" NTCOMPAT_DLLEXPORT HICON WINAPI LoadIconA(HINSTANCE hInstance, LPCSTR lpIconName) {
  if (hInstance == nullptr) {
    WORD number = 0;
    std::string name = ResourceNumber(lpIconName, number) ? StandardIconName(number) : std::string();
    if (name.empty()) return Fail<HICON>(ERROR_RESOURCE_NAME_NOT_FOUND, nullptr);
    return static_cast<HICON>(Standard(PictureKind::Icon, number, name, false));
  }
  if (FindData(hInstance, lpIconName, {kIconType, kGroupIconType}) == nullptr) return nullptr;
  WORD number = 0;
  ResourceNumber(lpIconName, number);
  return static_cast<HICON>(AddPicture(Picture{PictureKind::Icon, std::to_string(number)}));
}

// A bitmap resource holds a device-independent bitmap, with or without its file header.
extern "C" NTCOMPAT_DLLEXPORT HBITMAP WINAPI LoadBitmapA(HINSTANCE hInstance, LPCSTR lpBitmapName) {
  // The system's own bitmaps (OBM_*) are not drawn by any front end.
  if (hInstance == nullptr) return Fail<HBITMAP>(ERROR_RESOURCE_NAME_NOT_FOUND, nullptr);
  const NtDataResource *data = FindData(hInstance, lpBitmapName, {kBitmapType});
  if (data == nullptr) return nullptr;
  if (data->bytes == nullptr || data->size < 4) return Fail<HBITMAP>(ERROR_INVALID_DATA, nullptr);
  bool fileHeader = data->size >= 14 && data->bytes[0] == 'B' && data->bytes[1] == 'M';
  DWORD headerSize = 0;
  std::memcpy(&headerSize, data->bytes, sizeof headerSize);
  bool infoHeader = headerSize == 12 || headerSize == 40 || headerSize == 108 || headerSize == 124;
  if (!fileHeader && !infoHeader) {
    return Fail<HBITMAP>(ERROR_INVALID_DATA, nullptr);
  }
  return static_cast<HBITMAP>(
      AddPicture(Picture{PictureKind::Bitmap, ResourceLabel(hInstance, lpBitmapName)}));
}

// Only bitmaps are GDI objects here; icons and cursors are not deleted this way on Win32.
extern "C" NTCOMPAT_DLLEXPORT BOOL WINAPI DeleteObject(HGDIOBJ ho) {
  std::lock_guard lock(Lock());
  auto &p = ThePictures().byHandle;
  auto found = p.find(reinterpret_cast<std::uintptr_t>(ho));
  if (found == p.end() || found->second.kind != PictureKind::Bitmap) return Fail(ERROR_INVALID_HANDLE);
  p.erase(found);
  return TRUE;
}
