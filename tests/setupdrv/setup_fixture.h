// The setup driver run as setup runs it, on a fresh machine per test: the distribution media
// mapped as the CD-ROM drive D:, the setup components expanded into C:\RVNTEMP, INSTMAIN.EXE
// started there with the source directory and a script of answers, and the transcript and
// the machine read afterwards.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <ntcompat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "exit_status.h"
#include "tool_process.h"

namespace setupdrv_test {

namespace fs = std::filesystem;

// What setup expands next to INSTMAIN.EXE: the product's libraries, the run time and the
// toolkit's DLLs, as they were built beside the program.
inline const char *const kSetupComponents[] = {
    "INSTMAIN.EXE", "HOSTKIT.DLL",  "SVCBASE.DLL",  "MSVCRT20.DLL", "MSSHLSTF.DLL",
    "MSINSSTF.DLL", "MSCOMSTF.DLL", "MSUILSTF.DLL", "MSDETSTF.DLL", "MSCUISTF.DLL",
};

// Maps the host folder `media` as the CD-ROM drive D: of the selected machine.
inline void MapMedia(const std::string &media) {
  NtcompatDrive cd{};
  cd.letter = 'D';
  cd.type = NTCOMPAT_DRIVE_CDROM;
  std::snprintf(cd.label, sizeof cd.label, "ROVANTA");
  std::snprintf(cd.hostRoot, sizeof cd.hostRoot, "%s", media.c_str());
  ASSERT_TRUE(NtcompatMapDrive(&cd)) << GetLastError();
}

// The selected machine as setup leaves it when it starts the driver: the media as the CD-ROM
// drive D:, and the components expanded into C:\RVNTEMP from where they were built; its
// registry is a fresh machine's, empty.
inline void PrepareSetupMachine() {
  ASSERT_NO_FATAL_FAILURE(MapMedia(MEDIA_DIRECTORY));
  char temp[NTCOMPAT_HOST_PATH_SIZE];
  DWORD length = NtcompatGetHostPath("C:\\RVNTEMP", temp, sizeof temp);
  ASSERT_TRUE(length > 0 && length < sizeof temp);
  fs::create_directories(temp);
  for (const char *name : kSetupComponents) {
    fs::copy_file(std::string(BUILT_BIN_DIRECTORY) + "/" + name, fs::path(temp) / name,
                  fs::copy_options::overwrite_existing);
  }
}

// strace, which injects a fault or a kill at one exact system call of a program; empty when
// the machine has none or may not trace (a container without ptrace).
inline const std::string &StracePath() {
  static const std::string path = [] {
    for (const char *folder : {"/usr/bin", "/bin", "/usr/local/bin"}) {
      std::string candidate = std::string(folder) + "/strace";
      if (access(candidate.c_str(), X_OK) != 0) continue;
      char capture[] = "/tmp/strace-probe-XXXXXX";
      if (mkdtemp(capture) == nullptr) break;
      bool traces = RunTool(candidate, {"-qq", "-o", "/dev/null", "/bin/true"}, capture).status == 0;
      std::error_code ignored;
      fs::remove_all(capture, ignored);
      if (traces) return candidate;
    }
    return std::string();
  }();
  return path;
}

#define SKIP_WITHOUT_STRACE() \
  if (StracePath().empty()) GTEST_SKIP() << "strace, which injects the fault at its system call, cannot run here"

struct SetupResult {
  DWORD status = 0;        // the whole exit status, as a stand-in parent sees it
  std::string transcript;  // everything shown, one event a line
  std::string err;         // the program's standard error
};

// A removal moves its own running files out of the installation and leaves their folder, in
// the machine's temporary folder, to the command interpreter it starts last, which removes
// it once the removal has ended: the machine is as the removal leaves it once that is done.
// `folder` is the host folder they are parked in: by default the machine's temporary folder.
inline void WaitForParkedFiles(const std::string &machineRoot, fs::path folder = {}) {
  const fs::path temp = folder.empty() ? fs::path(machineRoot) / "drive_c" / "WINNT" : folder;
  for (int i = 0; i < 3000; ++i) {
    bool parked = false;
    std::error_code ignored;
    for (const auto &entry : fs::directory_iterator(temp, ignored)) {
      parked |= entry.path().filename().string().rfind("~RVNREMOVE", 0) == 0;
    }
    if (!parked) return;
    usleep(10000);
  }
}

// A fresh machine in a folder of the test's own, and the tool that reads it.
class SetupMachineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/setupdrv-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = fs::canonical(pattern).string();
    root_ = folder_ + "/machine";
    fs::create_directory(folder_ + "/capture");
    ASSERT_TRUE(NtcompatUseMachine(root_.c_str()));
  }

  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }

  // ntmachine on this machine; with `faults`, under strace with those options, which inject
  // a fault or a kill at a system call of the tool or any process it starts.
  ToolResult Tool(const std::vector<std::string> &arguments, const std::vector<std::string> &faults = {}) {
    if (faults.empty()) {
      return RunTool(NTMACHINE_PATH, arguments, folder_ + "/capture", folder_, {"NTCOMPAT_ROOT=" + root_});
    }
    // The leak checker of a sanitized build cannot work under ptrace.
    std::vector<std::string> traced = {"-f", "-qq", "-o", "/dev/null", "-E", "ASAN_OPTIONS=detect_leaks=0:abort_on_error=1"};
    traced.insert(traced.end(), faults.begin(), faults.end());
    traced.push_back(NTMACHINE_PATH);
    traced.insert(traced.end(), arguments.begin(), arguments.end());
    return RunTool(StracePath(), traced, folder_ + "/capture", folder_, {"NTCOMPAT_ROOT=" + root_});
  }

  std::string Export(const std::string &key) {
    ToolResult result = Tool({"reg", "export", key});
    EXPECT_EQ(result.status, 0) << key << ": " << result.err;
    return result.out;
  }

  std::string Groups() { return Tool({"progman", "list"}).out; }

  std::string Host(const char *win32) {
    char buffer[NTCOMPAT_HOST_PATH_SIZE];
    DWORD length = NtcompatGetHostPath(win32, buffer, sizeof buffer);
    EXPECT_GT(length, 0u) << win32;
    return length > 0 && length < sizeof buffer ? std::string(buffer, length) : std::string();
  }
  std::string Host(const std::string &win32) { return Host(win32.c_str()); }

  bool Exists(const std::string &win32) { return fs::exists(Host(win32)); }

  void WriteFile(const std::string &win32, const std::string &bytes) {
    fs::path host = Host(win32);
    fs::create_directories(host.parent_path());
    std::ofstream(host, std::ios::binary | std::ios::trunc) << bytes;
  }

  // The machine's administrators: nobody, so that writing HKEY_LOCAL_MACHINE is refused.
  void DropAdministrators() {
    std::ofstream(root_ + "/machine.ini") << "SystemRoot=C:\\WINNT\nAdministrators=\n";
  }

  std::string folder_;
  std::string root_;
};

// The driver started as setup starts it, from components already in C:\RVNTEMP.
class SetupTest : public SetupMachineTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(SetupMachineTest::SetUp());
    ASSERT_NO_FATAL_FAILURE(PrepareSetupMachine());
  }

  // Runs INSTMAIN as setup starts it: the command line is the source directory, a blank and
  // the frame arguments, here the script (written to C:\ANSWERS.TXT) and the transcript.
  // `faults` as Tool takes them.
  SetupResult RunSetup(const std::string &script, const std::string &sourceDirectory = "D:\\",
                       const std::vector<std::string> &faults = {}) {
    WriteFile("C:\\ANSWERS.TXT", script);
    return RunCommandLine(sourceDirectory + " /script C:\\ANSWERS.TXT /transcript C:\\TRANSCRIPT.TXT", faults);
  }

  SetupResult RunCommandLine(const std::string &commandLine, const std::vector<std::string> &faults = {}) {
    std::error_code ignored;
    fs::remove(Host("C:\\TRANSCRIPT.TXT"), ignored);
    ToolResult run = Tool({"run", "--cwd", "C:\\RVNTEMP", "--command-line", commandLine,
                           "C:\\RVNTEMP\\INSTMAIN.EXE"}, faults);
    SetupResult result;
    result.status = static_cast<DWORD>(run.status);
    result.err = run.err;
    // Past 8 bits the tool gives 255 and says the whole status.
    const std::string ended = "ended with status ";
    if (size_t at = run.err.find(ended); run.status == 255 && at != std::string::npos) {
      result.status = static_cast<DWORD>(std::stoul(run.err.substr(at + ended.size())));
    }
    result.transcript = ReadWholeFile(Host("C:\\TRANSCRIPT.TXT"));
    return result;
  }
};

// Holds the server's semaphore in another process of the machine while it lives.
class ServerRunning {
 public:
  explicit ServerRunning(const std::string &root) {
    int ends[2];
    EXPECT_EQ(pipe(ends), 0);
    std::string rootVariable = "NTCOMPAT_ROOT=" + root;
    holder_ = fork();
    if (holder_ == 0) {
      dup2(ends[1], 1);
      char *const environment[] = {rootVariable.data(), nullptr};
      execle(NTMACHINE_PATH, NTMACHINE_PATH, "sem", "hold", "TsSystemSemaphore", nullptr, environment);
      _exit(127);
    }
    close(ends[1]);
    char said[256];
    EXPECT_GT(read(ends[0], said, sizeof said), 0);  // its one line: it holds the semaphore
    close(ends[0]);
  }
  ~ServerRunning() {
    kill(holder_, SIGTERM);
    waitpid(holder_, nullptr, 0);
  }

 private:
  pid_t holder_;
};

// A golden file of the tests, written by hand from the documented keys and values.
inline std::string Golden(const char *name) {
  return ReadWholeFile(std::string(GOLDEN_DIR) + "/" + name);
}

// Whether the transcript shows a message box with exactly `text`.
inline bool ShowsMessage(const std::string &transcript, const std::string &text) {
  return transcript.find("message \"" + text + "\" ") != std::string::npos;
}

// The template numbers of the dialogs shown, in order, INSTMAIN's own and the toolkit's.
inline std::vector<int> DialogsShown(const std::string &transcript) {
  std::vector<int> shown;
  const std::string mark = "show dialog ";
  for (size_t at = transcript.find(mark); at != std::string::npos; at = transcript.find(mark, at + 1)) {
    if (at != 0 && transcript[at - 1] != '\n') continue;
    shown.push_back(std::atoi(transcript.c_str() + at + mark.size()));
  }
  return shown;
}

// The answers of a fresh installation: the checklist confirmed, the names, the directory and
// the summary, then the completion notice.
inline std::string FreshInstallScript(const std::string &customer, const std::string &organization,
                                      const std::string &directory) {
  return "check 1018\ncheck 1014\ncheck 1015\npress 1\n"
         "type 1000 " + customer + "\ntype 1001 " + organization + "\npress 1\n"
         "type 1021 " + directory + "\npress 1\n"
         "expect dialog 131\npress 1\n"
         "press 1\n";
}

}  // namespace setupdrv_test
