// How setup's programs end, as their caller sees the exit status: SETUP.EXE passes on
// INSTMAIN's, and UNINST.EXE ends the same way. A run with a script ends with the status of
// what happened; a run a person watches at the terminal ends with SETUP_EXIT_DONE unless
// through the fatal exit. docs/setupdrv.md has the table. Shared with the tests.
#pragma once

// Did what the script asked: installed (INSTMAIN), removed (UNINST); every end of a run a
// person watches but the fatal exit.
#define SETUP_EXIT_DONE 0
// The script and the screens disagree: the script front end stopped the run (ntui's status).
#define SETUP_EXIT_STOPPED 3
// Done, but the transcript could not be written (ntui's status).
#define SETUP_EXIT_TRANSCRIPT_FAILED 4
// The maintenance menu: the server files refreshed, the registration edited, or both.
#define SETUP_EXIT_UPGRADED 10
#define SETUP_EXIT_REGISTRATION_EDITED 11
#define SETUP_EXIT_UPGRADED_AND_EDITED 12
// Left by the script's Exit (or the removal's Cancel): nothing was changed.
#define SETUP_EXIT_LEFT 13
// Could not start: the frame arguments, the script or the transcript refused, a command line
// too long, the registry library missing.
#define SETUP_EXIT_NOT_STARTED 20
// The script's installation directory was refused, and the script went no further.
#define SETUP_EXIT_DIRECTORY_REFUSED 21
// The account may not write HKEY_LOCAL_MACHINE.
#define SETUP_EXIT_NO_PRIVILEGE 22
// The server is running.
#define SETUP_EXIT_SERVER_RUNNING 23
// Another setup or removal is running on the machine; nothing was changed.
#define SETUP_EXIT_ANOTHER_RUNNING 24
// Begun but not finished: the configuration could not be written, or files of the removal are
// in use, or the edited names could not be saved.
#define SETUP_EXIT_INCOMPLETE 25
// An installation setup cannot maintain: a version it does not upgrade, or an unreadable
// registration.
#define SETUP_EXIT_CANNOT_MAINTAIN 26
// The removal: nothing installed, or a setup record naming a directory nothing may be
// removed from.
#define SETUP_EXIT_NOTHING_INSTALLED 27
#define SETUP_EXIT_REMOVAL_REFUSED 28
// SETUP.EXE: its components could not be expanded, or INSTMAIN could not be run or ended
// without a status of its own.
#define SETUP_EXIT_NOT_EXPANDED 30
#define SETUP_EXIT_NOT_RUN 31
// The fatal exit after a toolkit call that failed.
#define SETUP_EXIT_TOOLKIT_FAILED 1024
// The fatal exit after a quit request or an interrupted copy.
#define SETUP_EXIT_INTERRUPTED 1025

// Whether a status is one of these: anything else did not come from setup's own ends (a
// program killed, or one that could not be loaded).
#define SETUP_EXIT_IS_KNOWN(s)                                                   \
  ((s) == 0 || (s) == 3 || (s) == 4 || ((s) >= 10 && (s) <= 13) ||               \
   ((s) >= 20 && (s) <= 28) || (s) == 30 || (s) == 31 || (s) == 1024 || (s) == 1025)
