/* The import directory of a program on the stand-in: what a Win32 linker writes into a PE
 * image from the import libraries it was given. The build generates one record per DLL a
 * program imports by ordinal (nt_imports in cmake/NtModule.cmake): the DLL's file name and,
 * for each import, its ordinal and the slot that the program's calls jump through. The
 * stand-in's loader fills the slots before the program's own code runs, after loading each
 * DLL and running its entry point, and ends the process as NT's loader does when a DLL or an
 * ordinal is missing. */
#ifndef NTCOMPAT_NTIMPORT_H
#define NTCOMPAT_NTIMPORT_H

#include <windef.h>

NTCOMPAT_BEGIN_DECLS

typedef struct NtImport {
  WORD ordinal;
  const char *name; /* for the reader of a failure; binding is by ordinal */
  FARPROC *slot;
} NtImport;

typedef struct NtImportModule {
  const char *fileName; /* "HOSTKIT.DLL" */
  DWORD count;
  const NtImport *entries;
} NtImportModule;

/* The section that collects pointers to a program's NtImportModule records, in link order.
 * Pointers rather than the records themselves: the compiler may pad each record's
 * alignment, and a pointer's size is its alignment. */
#define NTCOMPAT_IMPORT_SECTION "ntcompat_imports"

/* Binds the records that the pointers from `first` up to `last` name, in order; returns only when every DLL loaded
 * and every ordinal was found. Otherwise it says why on the standard error, as NT's loader
 * says it, and ends the process with NT's status for the failure. */
NTCOMPAT_DLLEXPORT void WINAPI NtcompatBindImports(const NtImportModule *const *first,
                                                   const NtImportModule *const *last);

NTCOMPAT_END_DECLS

#endif
