// A program that the process tests start. What it does is chosen by its first argument:
//   report        writes its command line, current directory, arguments and a few
//                 variables, one a line, into the host file named by NTCHILD_REPORT
//   name          writes its own Win32 file name (GetModuleFileNameA) and host argv[0], one a
//                 line, into the host file named by NTCHILD_REPORT
//   exit N        ends through ExitProcess(N)
//   sleep MS      sleeps, then ends with 0
//   crash         ends by a segmentation fault
//   message TYPE  shows a message box of the style TYPE (hex) with no owner, and ends with
//                 its answer
//   hold PATH ACCESS SHARE LOCKLEN MS [crash]
//                 opens the Win32 file PATH with the access and sharing given in hex,
//                 locks its first LOCKLEN bytes when LOCKLEN is not 0, makes PATH.ready,
//                 sleeps, then ends without closing anything (with "crash", by a
//                 segmentation fault); ends with 10 when the open or the lock fails
#include <windows.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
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
  if (std::strcmp(mode, "name") == 0) {
    FILE *out = std::fopen(std::getenv("NTCHILD_REPORT"), "w");
    if (out == nullptr) return 2;
    char name[MAX_PATH];
    DWORD length = GetModuleFileNameA(nullptr, name, sizeof name);
    std::fprintf(out, "%s\n%s\n", length > 0 && length < sizeof name ? name : "(none)", argv[0]);
    std::fclose(out);
    return 0;
  }
  if (std::strcmp(mode, "exit") == 0 && argc > 2) ExitProcess(std::strtoul(argv[2], nullptr, 0));
  if (std::strcmp(mode, "message") == 0 && argc > 2) {
    return MessageBoxA(nullptr, "Disk full.", "Copy", std::strtoul(argv[2], nullptr, 16));
  }
  if (std::strcmp(mode, "sleep") == 0 && argc > 2) {
    usleep(static_cast<useconds_t>(std::atoi(argv[2])) * 1000);
    return 0;
  }
  if (std::strcmp(mode, "hold") == 0 && argc > 6) {
    HANDLE file = CreateFileA(argv[2], std::strtoul(argv[3], nullptr, 16),
                              std::strtoul(argv[4], nullptr, 16), nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 10;
    DWORD length = std::strtoul(argv[5], nullptr, 0);
    if (length != 0 && !LockFile(file, 0, 0, length, 0)) return 10;
    std::string ready = std::string(argv[2]) + ".ready";
    HANDLE marker = CreateFileA(ready.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    if (marker == INVALID_HANDLE_VALUE) return 11;
    CloseHandle(marker);
    usleep(static_cast<useconds_t>(std::atoi(argv[6])) * 1000);
    if (argc > 7 && std::strcmp(argv[7], "crash") == 0) mode = "crash";
    else return 0;
  }
  if (std::strcmp(mode, "crash") == 0) {
    std::signal(SIGSEGV, SIG_DFL);  // a sanitizer's handler would turn the signal into an exit
    std::raise(SIGSEGV);
  }
  return 100;
}
