// How the setup driver ends, as its caller sees the exit status. Shared with the tests.
#pragma once

// Every end by setup's own flow: finished, left by the administrator, refused by a test, or
// stopped by a failure that showed its own message.
#define SETUP_EXIT_DONE 0
// The fatal exit after a toolkit call that failed.
#define SETUP_EXIT_TOOLKIT_FAILED 1024
// The fatal exit after a quit request or an interrupted copy.
#define SETUP_EXIT_INTERRUPTED 1025
