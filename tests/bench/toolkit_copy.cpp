// The toolkit's copy of a distribution tree, as setup runs it, for toolkit_copy_ratio.py:
//   toolkit_copy INF SOURCE DEST SECTION...   (Win32 paths of the machine NTCOMPAT_ROOT names)
//   toolkit_copy --bare SOURCE DEST FOLDER...  the same files by CopyFileA alone, in a plain
//                                             loop: the floor the stand-in sets under the copy
// The frame runs on the script front end with an empty script, as an unattended setup does,
// so the gauge and its redraws cost what they cost in a real run. Prints the copy's seconds.
#include <setupstf.h>

#include <chrono>
#include <cstdio>
#include <string>

namespace {

int Bare(int argc, char **argv) {
  if (!CreateDirectoryA(argv[3], nullptr)) return 1;
  for (int i = 4; i < argc; ++i) {
    std::string from = std::string(argv[2]) + "\\" + argv[i] + "\\";
    std::string to = std::string(argv[3]) + "\\" + argv[i] + "\\";
    if (!CreateDirectoryA(to.c_str(), nullptr)) return 1;
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((from + "*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return 1;
    do {
      if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) continue;
      if (!CopyFileA((from + found.cFileName).c_str(), (to + found.cFileName).c_str(), FALSE)) {
        return 1;
      }
    } while (FindNextFileA(search, &found));
    FindClose(search);
  }
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc >= 5 && std::string(argv[1]) == "--bare") return Bare(argc, argv);
  if (argc < 5) {
    std::fprintf(stderr, "usage: toolkit_copy INF SOURCE DEST SECTION...\n");
    return 2;
  }
  HANDLE script = CreateFileA("C:\\BENCH.TXT", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (script == INVALID_HANDLE_VALUE) return 1;
  CloseHandle(script);
  char arguments[] = "/script C:\\BENCH.TXT /transcript C:\\BENCH.LOG";
  if (InitializeFrame(arguments) <= 0 || !FInitializeInstall(HinstFrame(), HwndFrame()) ||
      !FOpenInf(argv[1], 1, 0)) {
    return 1;
  }
  for (WORD dialog = 5000; dialog <= 5003; ++dialog) {
    if (!FAddToBillboardList("mscuistf.dll", dialog, "FModelessDlgProc", 5)) return 1;
  }
  ProSetPos(155, 130);
  ResetCopyList();
  auto start = std::chrono::steady_clock::now();
  for (int i = 4; i < argc; ++i) {
    std::string source = std::string(argv[2]) + "\\" + argv[i];
    std::string destination = std::string(argv[3]) + "\\" + argv[i];
    if (!FAddSectionFilesToCopyList(argv[i], source.c_str(), destination.c_str())) return 1;
  }
  int grc = GrcCopyFilesInCopyList(HinstFrame());
  std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
  TerminateFrame();
  TerminateInstall();
  if (grc != grcOkay) return 1;
  std::printf("%.4f\n", seconds.count());
  return 0;
}
