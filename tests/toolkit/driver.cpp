// A small setup program over the toolkit, run by the tests as the product runs it: the frame,
// the INF, the billboards and the copy, in the product's order. Arguments (host argv):
//   frame ARGS                         InitializeFrame(ARGS), then the tear-down
//   copy ARGS INF SOURCE DEST SECTION...  the whole copy, each target named printed as
//                                      "named TARGET"; exits with the copy's grc
//   items GROUP NAME COUNT             without a frame, COUNT items "NAME 1" ... of an existing
//                                      group, one call each; exits 40 at the first refused
// Every toolkit result is printed on the standard error, one line each, for the test to read.
#include <setupstf.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void Say(const char *what, long result) { std::fprintf(stderr, "%s %ld\n", what, result); }

void WINAPI SayNamed(LPCSTR target, LPVOID context) {
  std::fprintf(stderr, "named %s%s\n", target, static_cast<const char *>(context));
}

int Frame(char *arguments) {
  INT frame = InitializeFrame(arguments);
  Say("InitializeFrame", frame);
  if (frame == -1) return 10;
  if (frame == 0) {
    TerminateFrame();
    TerminateInstall();
    return 11;
  }
  BOOL install = FInitializeInstall(HinstFrame(), HwndFrame());
  Say("FInitializeInstall", install);
  if (!install) return 12;
  BOOL bitmap = FSetBitmap("mscuistf.dll", 2);
  Say("FSetBitmap", bitmap);
  if (!bitmap) return 13;
  SetWindowTextA(HwndFrame(), "Toolkit Test Setup");
  return 0;
}

void TearDown() {
  TerminateFrame();
  TerminateInstall();
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 3) return 2;
  std::string mode = argv[1];
  if (mode == "items" && argc == 5) {
    for (int i = 1; i <= std::atoi(argv[4]); ++i) {
      std::string title = std::string(argv[3]) + " " + std::to_string(i);
      std::string command = "C:\\BIN\\" + std::to_string(i) + ".EXE";
      if (!FCreateProgManItem(argv[2], title.c_str(), command.c_str(), 0)) return 40;
    }
    return 0;
  }
  if (int status = Frame(argv[2])) return status;
  if (mode == "frame") {
    TearDown();
    return 0;
  }
  if (mode == "copy" && argc >= 6) {
    BOOL inf = FOpenInf(argv[3], 1, 0);
    Say("FOpenInf", inf);
    if (!inf) {
      TearDown();
      return 20;
    }
    HCURSOR cursor = HShowWaitCursor();
    for (WORD dialog = 5000; dialog <= 5003; ++dialog) {
      BOOL added = FAddToBillboardList("mscuistf.dll", dialog, "FModelessDlgProc", 5);
      if (!added) Say("FAddToBillboardList", added);
    }
    ProSetPos(155, 130);
    ResetCopyList();
    for (int i = 6; i < argc; ++i) {
      BOOL added = FAddSectionFilesToCopyList(argv[i], argv[4], argv[5]);
      Say("FAddSectionFilesToCopyList", added);
      if (!added) {
        TearDown();
        return 21;
      }
    }
    Say("FRestoreCursor", FRestoreCursor(cursor));
    FSetCopyNotify(SayNamed, const_cast<char *>(""));
    INT grc = GrcCopyFilesInCopyList(HinstFrame());
    Say("GrcCopyFilesInCopyList", grc);
    Say("FKillNDialogs", FKillNDialogs(-1));
    TearDown();
    return 30 + grc;
  }
  TearDown();
  return 2;
}
