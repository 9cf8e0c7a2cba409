// What the toolkit needs of its platform beyond the Win32 calls both platforms have, in one
// small interface with a side per platform: stfhost_ntcompat.cpp on the stand-in, and
// stfhost_win32.cpp on Win32 itself. The toolkit above never asks which side it runs on.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "frameargs.h"

namespace stf::host {

// A target written whole or not at all. CreateStagedFile makes a file in the folder of
// `target` (which must exist) that no other handle can open, to be written through the
// handle returned (data and times); its DOS attributes (and archive) are the ones given.
// CommitStagedFile gives it the name `target`, replacing a file there, with CopyFileA's
// refusals (a read-only target; one that a handle holds), and always closes the handle;
// DiscardStagedFile drops it. Neither leaves a half-written file under `target`.
HANDLE CreateStagedFile(const char *target, DWORD attributes);
BOOL CommitStagedFile(HANDLE staged, const char *target, const char *source);
void DiscardStagedFile(HANDLE staged);
// Writes the rest of `source`, from its position to its end, to the staged file without
// passing the bytes through the caller's memory, where the platform can; `copied` receives
// their count. FALSE with ERROR_NOT_SUPPORTED, before anything is written, where it cannot:
// the caller then reads and writes them itself.
BOOL WriteStagedFrom(HANDLE staged, HANDLE source, std::uint64_t &copied);

// Runs body(context) as one change of the Program Manager group whose key is `key`: the
// read of its items, their change and their writing are never interleaved with another
// process's change of a group. The body's result is returned, a Win32 error.
LONG ChangeGroup(HKEY key, LONG (*body)(void *context), void *context);

// Sets up what shows the run's windows for these frame arguments: 1 when it is ready, -1
// with the reason reported when setup cannot run so.
int ChooseFrontEnd(const FrameArguments &arguments);

// Makes the progress bar's window class (PROGRESS_CLASS) known to the process before the
// gauge's template names it; false with the reason reported when it cannot be.
bool LoadProgressBarClass();

// The name a picture control's image goes by in a transcript, its module's file and its
// number ("MSCUISTF.DLL 2"), for a control given its image by a call rather than by its
// template. The stand-in's USER32 names its pictures itself.
void NamePicture(HWND control, HMODULE module, UINT number);
// The toolkit has shown the wait cursor, or the arrow again: a transcript says so.
void CursorShown(bool wait);

// The process has a standard error to write to: a program started detached with no handles
// of its caller's has none on Win32.
bool HasStandardError();

}  // namespace stf::host
