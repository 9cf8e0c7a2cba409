// The run time's path calls: composing, splitting and completing Win32 path names.
#include <windows.h>

#include <errno.h>
#include <stdlib.h>
#include <string.h>

namespace {

bool IsSlash(char c) { return c == '\\' || c == '/'; }

// Copies at most size - 1 characters and the NUL, so a part longer than its limit is cut
// rather than overrunning the caller's buffer.
void CopyPart(char *out, size_t size, const char *from, size_t length) {
  if (out == nullptr) return;
  if (length > size - 1) length = size - 1;
  memcpy(out, from, length);
  out[length] = '\0';
}

}  // namespace

extern "C" NTCOMPAT_DLLEXPORT void _splitpath(const char *path, char *drive, char *dir, char *fname,
                                              char *ext) {
  if (path == nullptr) path = "";
  const char *rest = path;
  if (path[0] != '\0' && path[1] == ':') {
    CopyPart(drive, _MAX_DRIVE, path, 2);
    rest = path + 2;
  } else {
    CopyPart(drive, _MAX_DRIVE, path, 0);
  }
  const char *name = rest;
  for (const char *p = rest; *p != '\0'; ++p) {
    if (IsSlash(*p)) name = p + 1;
  }
  CopyPart(dir, _MAX_DIR, rest, static_cast<size_t>(name - rest));
  const char *dot = strrchr(name, '.');
  const char *end = name + strlen(name);
  if (dot == nullptr) dot = end;
  CopyPart(fname, _MAX_FNAME, name, static_cast<size_t>(dot - name));
  CopyPart(ext, _MAX_EXT, dot, static_cast<size_t>(end - dot));
}

extern "C" NTCOMPAT_DLLEXPORT void _makepath(char *path, const char *drive, const char *dir,
                                             const char *fname, const char *ext) {
  if (path == nullptr) return;
  char *out = path;
  if (drive != nullptr && drive[0] != '\0') {
    *out++ = drive[0];
    *out++ = ':';
  }
  if (dir != nullptr && dir[0] != '\0') {
    size_t length = strlen(dir);
    memmove(out, dir, length);
    out += length;
    if (!IsSlash(dir[length - 1])) *out++ = '\\';
  }
  if (fname != nullptr) {
    size_t length = strlen(fname);
    memmove(out, fname, length);
    out += length;
  }
  if (ext != nullptr) {
    if (ext[0] != '\0' && ext[0] != '.') *out++ = '.';
    size_t length = strlen(ext);
    memmove(out, ext, length);
    out += length;
  }
  *out = '\0';
}

extern "C" NTCOMPAT_DLLEXPORT char *_fullpath(char *absPath, const char *relPath,
                                              size_t maxLength) {
  char full[MAX_PATH];
  DWORD length;
  if (relPath == nullptr || relPath[0] == '\0') {
    length = GetCurrentDirectoryA(sizeof full, full);
  } else {
    length = GetFullPathNameA(relPath, sizeof full, full, nullptr);
  }
  if (length == 0 || length >= sizeof full) {
    errno = length == 0 ? EINVAL : ERANGE;
    return nullptr;
  }
  if (absPath == nullptr) {
    size_t size = maxLength > length ? maxLength : _MAX_PATH;
    absPath = static_cast<char *>(malloc(size));
    if (absPath == nullptr) {
      errno = ENOMEM;
      return nullptr;
    }
  } else if (length + 1 > maxLength) {
    errno = ERANGE;
    return nullptr;
  }
  memcpy(absPath, full, length + 1);
  return absPath;
}
