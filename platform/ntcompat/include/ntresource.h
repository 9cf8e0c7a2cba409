/* The resources of a module on the stand-in: what a Win32 resource compiler and linker put
 * into a PE image's resource section. The stand-in's resource compiler (ntrc) turns a
 * module's .rc file into this directory at build time; FindResource-style lookups
 * (DialogBoxParamA, CreateDialogParamA, LoadBitmapA) find it in the loaded module. */
#ifndef NTCOMPAT_NTRESOURCE_H
#define NTCOMPAT_NTRESOURCE_H

#include <windef.h>

NTCOMPAT_BEGIN_DECLS

typedef struct NtDialogItem {
  const char *className; /* "BUTTON", "EDIT", "STATIC", or another class by name */
  const char *text;      /* the label; for an icon the resource ("#2" or a name) */
  WORD id;               /* 0xFFFF for IDC_STATIC (-1) */
  DWORD style;           /* WS_CHILD | WS_VISIBLE included as the resource compiler adds them */
  DWORD exStyle;
  short x, y, cx, cy;    /* dialog units */
} NtDialogItem;

typedef struct NtDialogTemplate {
  WORD number;
  const char *caption;
  const char *fontName;  /* "MS Sans Serif", or null without FONT */
  WORD pointSize;
  DWORD style;
  DWORD exStyle;
  short x, y, cx, cy;    /* dialog units */
  WORD itemCount;
  const NtDialogItem *items;
} NtDialogTemplate;

/* A resource that is the bytes of a file: BITMAP, ICON and other file-based statements. */
typedef struct NtDataResource {
  WORD type;             /* RT_BITMAP (2), RT_ICON (3) ... as the statement names it */
  WORD number;
  DWORD size;
  const BYTE *bytes;
} NtDataResource;

typedef struct NtResourceDirectory {
  DWORD dialogCount;
  const NtDialogTemplate *dialogs;
  DWORD dataCount;
  const NtDataResource *data;
} NtResourceDirectory;

/* The symbol under which a module (program or DLL) carries its resources. */
#define NTCOMPAT_RESOURCE_DIRECTORY_SYMBOL "NtcompatResourceDirectory"

NTCOMPAT_END_DECLS

#endif
