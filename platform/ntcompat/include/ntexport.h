/* The export directory of a DLL on the stand-in: what a Win32 linker writes into a PE
 * image from the module-definition file. The build generates it from the DLL's .def file;
 * LoadLibraryA finds it in the loaded object and GetProcAddress resolves names and
 * ordinals through it. */
#ifndef NTCOMPAT_NTEXPORT_H
#define NTCOMPAT_NTEXPORT_H

#include <windef.h>

NTCOMPAT_BEGIN_DECLS

typedef struct NtExport {
  WORD ordinal;
  const char *name;
  FARPROC address;
} NtExport;

typedef BOOL(WINAPI *NtDllEntryPoint)(HINSTANCE hinstDLL, DWORD fdwReason, LPVOID lpReserved);

typedef struct NtExportDirectory {
  DWORD count;
  const NtExport *entries;
  NtDllEntryPoint entryPoint; /* DllMain, or null */
} NtExportDirectory;

/* The symbol under which every DLL of the product carries its directory. */
#define NTCOMPAT_EXPORT_DIRECTORY_SYMBOL "NtcompatExportDirectory"

NTCOMPAT_END_DECLS

#endif
