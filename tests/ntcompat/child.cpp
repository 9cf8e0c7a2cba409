// A program that the process tests start. What it does is chosen by its first argument:
//   report        writes its command line, current directory, arguments and a few
//                 variables, one a line, into the host file named by NTCHILD_REPORT
//   exit N        ends through ExitProcess(N)
//   sleep MS      sleeps, then ends with 0
//   crash         ends by a segmentation fault
#include <windows.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

int main(int argc, char **argv) {
  const char *mode = argc > 1 ? argv[1] : "";
  if (std::strcmp(mode, "report") == 0 || (argc > 2 && std::strcmp(argv[2], "report") == 0)) {
    FILE *out = std::fopen(std::getenv("NTCHILD_REPORT"), "w");
    if (out == nullptr) return 2;
    char directory[MAX_PATH];
    GetCurrentDirectoryA(sizeof directory, directory);
    std::fprintf(out, "%s\n%s\n%d\n", GetCommandLineA(), directory, argc - 1);
    for (int i = 1; i < argc; ++i) std::fprintf(out, "%s\n", argv[i]);
    const char *foo = std::getenv("FOO");
    const char *handover = std::getenv("NTCOMPAT_CMDLINE");
    std::fprintf(out, "FOO=%s\nhandover=%s\n", foo ? foo : "(unset)", handover ? handover : "(unset)");
    std::fclose(out);
    return 0;
  }
  if (std::strcmp(mode, "exit") == 0 && argc > 2) ExitProcess(std::strtoul(argv[2], nullptr, 0));
  if (std::strcmp(mode, "sleep") == 0 && argc > 2) {
    usleep(static_cast<useconds_t>(std::atoi(argv[2])) * 1000);
    return 0;
  }
  if (std::strcmp(mode, "crash") == 0) {
    std::signal(SIGSEGV, SIG_DFL);  // a sanitizer's handler would turn the signal into an exit
    std::raise(SIGSEGV);
  }
  return 100;
}
