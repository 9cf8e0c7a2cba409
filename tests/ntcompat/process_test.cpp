// Processes: the command line and current directory a child receives, exit codes, waits.
#include <sched.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "test_machine.h"
#include "tool_process.h"

namespace {

class ProcessTest : public TestMachine {
 protected:
  void SetUp() override {
    TestMachine::SetUp();
    char program[MAX_PATH];
    ASSERT_GT(GetModuleFileNameA(nullptr, program, sizeof program), 0u);
    std::string dir(program);
    dir.erase(dir.find_last_of('\\'));
    child_ = dir + "\\NTCHILD.EXE";
    winChild_ = dir + "\\NTWINCHILD.EXE";
    report_ = folder_ + "/report.txt";
    setenv("NTCHILD_REPORT", report_.c_str(), 1);
  }

  // Starts a program, waits for it and returns its exit code.
  DWORD Run(const std::string &program, std::string commandLine, const char *directory = nullptr,
            void *environment = nullptr) {
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!CreateProcessA(program.empty() ? nullptr : program.c_str(), commandLine.data(), nullptr,
                        nullptr, FALSE, DETACHED_PROCESS, environment, directory, &startup, &info)) {
      ADD_FAILURE() << "CreateProcessA: " << GetLastError();
      return 0xDEADBEEF;
    }
    EXPECT_EQ(WaitForSingleObject(info.hProcess, INFINITE), WAIT_OBJECT_0);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeProcess(info.hProcess, &code));
    EXPECT_TRUE(CloseHandle(info.hThread));
    EXPECT_TRUE(CloseHandle(info.hProcess));
    return code;
  }

  std::vector<std::string> Report() {
    std::ifstream in(report_);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  // The exit status a shell sees for the child run with these arguments.
  int ShellStatus(const std::string &arguments) {
    std::string command = "'" + Host(child_.c_str()) + "' " + arguments;
    int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::string child_, winChild_, report_;
};

TEST_F(ProcessTest, ChildGetsTheExactCommandLineAndDirectory) {
  // The bootstrap's way: the program apart, a command line without the program's name.
  std::string line = "D:\\DISK1 report  /q \"quoted arg\" x";
  ASSERT_EQ(Run(child_, line, "c:\\winnt"), 0u);
  std::vector<std::string> report = Report();
  ASSERT_GE(report.size(), 8u);
  EXPECT_EQ(report[0], line);
  EXPECT_EQ(report[1], "C:\\winnt");
  // The host arguments are the run time's reading of that line.
  EXPECT_EQ(report[2], "4");
  EXPECT_EQ(report[3], "report");
  EXPECT_EQ(report[4], "/q");
  EXPECT_EQ(report[5], "quoted arg");
  EXPECT_EQ(report[6], "x");
  EXPECT_EQ(report[8], "handover=(unset)");
}

TEST_F(ProcessTest, CommandLinesSplitAsTheRunTimeSplitsThem) {
  struct Case {
    const char *line;
    std::vector<std::string> arguments;
  } cases[] = {
      {"prog report a\\\\b", {"report", "a\\\\b"}},           // backslashes alone are plain
      {"prog report \"a\\\"b\"", {"report", "a\"b"}},          // \" is a quote
      {"prog report \"a\\\\\" b", {"report", "a\\", "b"}},     // \\" is a backslash, then a quote
      {"prog report \"\"", {"report", ""}},                    // an empty argument
      {"prog report \"a\"\"b\"", {"report", "a\"b"}},          // "" inside quotes
      {"\"C:\\my prog\" report\tx", {"report", "x"}},
  };
  for (const auto &c : cases) {
    ASSERT_EQ(Run(child_, c.line), 0u) << c.line;
    std::vector<std::string> report = Report();
    ASSERT_GE(report.size(), 3 + c.arguments.size()) << c.line;
    EXPECT_EQ(report[0], c.line);
    EXPECT_EQ(report[2], std::to_string(c.arguments.size())) << c.line;
    for (size_t i = 0; i < c.arguments.size(); ++i) EXPECT_EQ(report[3 + i], c.arguments[i]) << c.line;
  }
}

TEST_F(ProcessTest, ParentSeesTheWholeExitCodeAndAShellNeverSeesSuccess) {
  for (DWORD code : {0u, 1u, 255u, 256u, 1024u, 1025u, 0xFFFFFFFFu}) {
    EXPECT_EQ(Run(child_, "child exit " + std::to_string(code)), code);
  }
  // Through the run time's exit and through WinMain's return, as the product ends.
  EXPECT_EQ(Run(winChild_, "NTWINCHILD exit 1025"), 1025u);
  EXPECT_EQ(Run(winChild_, "NTWINCHILD return 1024"), 1024u);

  EXPECT_EQ(ShellStatus("exit 0"), 0);
  EXPECT_EQ(ShellStatus("exit 3"), 3);
  EXPECT_EQ(ShellStatus("exit 256"), 255);
  EXPECT_EQ(ShellStatus("exit 1024"), 255);
  EXPECT_EQ(ShellStatus("exit 1025"), 255);
}

// Without a terminal or a script nobody can answer: a box whose one button is OK is written to
// the standard error and answered; one that asks a question stops the program, saying why.
TEST_F(ProcessTest, WithNobodyToAskOnlyAnOkBoxIsAnswered) {
  ToolResult informs = RunTool(NTCHILD_HOST_PATH, {"message", "10"}, folder_, "",
                               {"NTCOMPAT_ROOT=" + root_});
  EXPECT_EQ(informs.status, IDOK);
  EXPECT_EQ(informs.err,
            "message \"Disk full.\" caption \"Copy\" icon error buttons OK owner none\n"
            "answer OK\n");
  ToolResult asks = RunTool(NTCHILD_HOST_PATH, {"message", "15"}, folder_, "",
                            {"NTCOMPAT_ROOT=" + root_});  // retry and cancel, error icon
  EXPECT_EQ(asks.status, 3);
  EXPECT_NE(asks.err.find("no terminal to show \"Disk full.\""), std::string::npos) << asks.err;
}

TEST_F(ProcessTest, ProgramStartedFromAShellGetsARebuiltCommandLine) {
  ASSERT_EQ(ShellStatus("report 'two words' plain"), 0);
  std::vector<std::string> report = Report();
  ASSERT_GE(report.size(), 2u);
  std::string name = child_.find(' ') == std::string::npos ? child_ : "\"" + child_ + "\"";
  EXPECT_EQ(report[0], name + " report \"two words\" plain");
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  EXPECT_EQ(report[1], Win32(cwd));
}

TEST_F(ProcessTest, ProgramsAreFoundAndTheirEnvironmentPassed) {
  // A bare name: ".exe" is added and the program is found beside this one.
  EXPECT_EQ(Run("", "ntchild exit 7"), 7u);

  std::string block = "NTCHILD_REPORT=" + report_ + '\0' + "FOO=bar" + '\0' + '\0';
  ASSERT_EQ(Run(child_, "x report", nullptr, block.data()), 0u);
  std::vector<std::string> report = Report();
  ASSERT_GE(report.size(), 6u);
  EXPECT_EQ(report[report.size() - 2], "FOO=bar");
}

// The machine's command interpreter is built in: a program hands it the last of its clean-up,
// a batch that waits for the program's own file to be free and then removes its folder.
TEST_F(ProcessTest, TheBuiltInCommandInterpreterRemovesWhatARunningProgramLeaves) {
  ASSERT_TRUE(CreateDirectoryA("C:\\GONE", nullptr));
  std::filesystem::copy_file(NTCHILD_HOST_PATH, Host("C:\\GONE") + "/NTCHILD.EXE");
  std::ofstream(Host("C:\\GONE") + "/CLEAN.BAT", std::ios::binary)
      << "@echo off\r\n:wait\r\ndel \"C:\\GONE\\NTCHILD.EXE\" 2>nul\r\n"
         "if exist \"C:\\GONE\\NTCHILD.EXE\" goto wait\r\nrd /s /q \"C:\\GONE\"\r\n";
  auto start = [](std::string line) {
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    EXPECT_TRUE(CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, "C:\\", &startup, &info))
        << line << ": " << GetLastError();
    CloseHandle(info.hThread);
    return info.hProcess;
  };
  HANDLE program = start("C:\\GONE\\NTCHILD.EXE sleep 300");
  // The stand-in's child holds its image once its start-up has run, which may come after
  // CreateProcessA returns: the batch starts only once the hold is there, as the removal's
  // batch only ever starts from a program that runs.
  bool held = false;
  for (int turn = 0; turn < 10000 && !held && WaitForSingleObject(program, 0) == WAIT_TIMEOUT; ++turn) {
    HANDLE write = CreateFileA("C:\\GONE\\NTCHILD.EXE", GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, 0, nullptr);
    held = write == INVALID_HANDLE_VALUE && GetLastError() == ERROR_SHARING_VIOLATION;
    if (write != INVALID_HANDLE_VALUE) CloseHandle(write);
    if (!held) Sleep(1);
  }
  ASSERT_TRUE(held) << "the program never held its image";
  // By the system directory's name and by the bare name, as Win32 finds it.
  HANDLE interpreter = start("C:\\WINNT\\SYSTEM32\\CMD.EXE /C C:\\GONE\\CLEAN.BAT");
  EXPECT_EQ(WaitForSingleObject(interpreter, 10000), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(program, 0), WAIT_OBJECT_0) << "the batch went on before the program ended";
  EXPECT_EQ(GetFileAttributesA("C:\\GONE"), INVALID_FILE_ATTRIBUTES);
  DWORD code = 99;
  EXPECT_TRUE(GetExitCodeProcess(interpreter, &code));
  EXPECT_EQ(code, 0u);
  CloseHandle(interpreter);
  CloseHandle(program);

  // A command it does not know is refused with cmd's words and error level, and the batch goes on.
  std::ofstream(Host("C:\\") + "/OTHER.BAT", std::ios::binary) << "format c:\r\n";
  ToolResult unknown = RunTool(NTCOMPAT_CMD_HOST_PATH, {"/c", "C:\\OTHER.BAT"}, folder_, "",
                               {"NTCOMPAT_ROOT=" + root_});
  EXPECT_EQ(unknown.status, 255);  // a shell sees no code past 8 bits as success
  EXPECT_EQ(unknown.err, "'format' is not recognized as an internal or external command,\n"
                         "operable program or batch file.\n");
  interpreter = start("cmd /c C:\\OTHER.BAT");
  EXPECT_EQ(WaitForSingleObject(interpreter, 10000), WAIT_OBJECT_0);
  EXPECT_TRUE(GetExitCodeProcess(interpreter, &code));
  EXPECT_EQ(code, 9009u);
  CloseHandle(interpreter);
}

// NT's temporary folder is TMP's, else TEMP's, else the Windows directory; the host's own
// values name host folders and do not count.
TEST_F(ProcessTest, TheTemporaryFolderIsAWin32PathOfTheMachine) {
  struct Case {
    const char *tmp, *temp, *expected;
  };
  const Case cases[] = {
      {nullptr, nullptr, "C:\\WINNT\\"},
      {"/tmp", "/var/tmp", "C:\\WINNT\\"},
      {"/tmp", "D:\\Temp", "D:\\Temp\\"},
      {"C:\\TEMP\\", "D:\\Temp", "C:\\TEMP\\"},
  };
  const char *tmp = std::getenv("TMP"), *temp = std::getenv("TEMP");
  const std::string hostTmp = tmp ? tmp : "", hostTemp = temp ? temp : "";
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.tmp ? c.tmp : "-") + " " + (c.temp ? c.temp : "-"));
    SetEnvironmentVariableA("TMP", c.tmp);
    SetEnvironmentVariableA("TEMP", c.temp);
    char buffer[MAX_PATH];
    DWORD length = GetTempPathA(sizeof buffer, buffer);
    EXPECT_EQ(std::string(buffer, length), c.expected);
    EXPECT_EQ(GetTempPathA(3, buffer), std::strlen(c.expected) + 1) << "the size it needs";
  }
  SetEnvironmentVariableA("TMP", tmp ? hostTmp.c_str() : nullptr);
  SetEnvironmentVariableA("TEMP", temp ? hostTemp.c_str() : nullptr);
}

TEST_F(ProcessTest, StartFailuresReportWin32Errors) {
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  char line[] = "x";
  struct Case {
    const char *program;
    const char *directory;
    DWORD flags;
    DWORD error;
  } cases[] = {
      {"C:\\NOSUCH.EXE", nullptr, 0, ERROR_FILE_NOT_FOUND},
      {"C:\\nodir\\NOSUCH.EXE", nullptr, 0, ERROR_PATH_NOT_FOUND},
      {"Q:\\NOSUCH.EXE", nullptr, 0, ERROR_PATH_NOT_FOUND},
      {child_.c_str(), "C:\\nodir", 0, ERROR_DIRECTORY},
      {child_.c_str(), nullptr, CREATE_SUSPENDED, ERROR_NOT_SUPPORTED},
  };
  for (const auto &c : cases) {
    SetLastError(0);
    EXPECT_FALSE(CreateProcessA(c.program, line, nullptr, nullptr, FALSE, c.flags, nullptr,
                                c.directory, &startup, &info))
        << c.program;
    EXPECT_EQ(GetLastError(), c.error) << c.program;
  }
  EXPECT_FALSE(CreateProcessA(nullptr, nullptr, nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                              &startup, &info));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

// Only an image of the stand-in's program format starts, whatever its name and execute bits;
// anything else is 193 and never runs. Starting an image changes nothing of its file: one
// without execute bits starts all the same, knows its own name, and keeps its bits.
TEST_F(ProcessTest, OnlyProgramImagesStartAndStartingOneChangesNothing) {
  const std::string image = ReadWholeFile(Host(child_.c_str()));
  const std::string ran = folder_ + "/ran";
  std::string garbled = image;  // the tail as damage to LZ data leaves it
  for (size_t i = garbled.size() / 16, x = 1; i < garbled.size(); ++i) {
    x = x * 6364136223846793005u + 1442695040888963407u;
    garbled[i] = static_cast<char>(x >> 56);
  }
  struct Case {
    const char *name;
    std::string bytes;
  } refused[] = {
      {"SCRIPT.EXE", "#!/bin/sh\ntouch '" + ran + "'\n"},
      {"TEXT.EXE", "just text\r\n"},
      {"EMPTY.EXE", ""},
      {"DLL.EXE", ReadWholeFile(ORDTEST_DLL_PATH)},
      {"CUT.EXE", image.substr(0, image.size() / 16)},
      {"GARBLED.EXE", garbled},
  };
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  for (const auto &c : refused) {
    SCOPED_TRACE(c.name);
    std::string host = Host("C:\\") + "/" + c.name;
    std::ofstream(host, std::ios::binary) << c.bytes;
    ASSERT_EQ(chmod(host.c_str(), 0755), 0);  // the host would run it
    PROCESS_INFORMATION info{};
    std::string line = std::string("C:\\") + c.name + " exit 7";
    SetLastError(0);
    EXPECT_FALSE(CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                nullptr, &startup, &info));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BAD_EXE_FORMAT));
  }
  EXPECT_FALSE(std::filesystem::exists(ran));

  std::string plain = Host("C:\\") + "/PLAIN.EXE";
  std::ofstream(plain, std::ios::binary) << image;
  ASSERT_EQ(chmod(plain.c_str(), 0644), 0);
  EXPECT_EQ(Run("C:\\PLAIN.EXE", "\"C:\\PLAIN.EXE\" exit 7"), 7u);
  ASSERT_EQ(Run("C:\\PLAIN.EXE", "PLAIN name"), 0u);
  EXPECT_EQ(Report(), (std::vector<std::string>{"C:\\PLAIN.EXE", "PLAIN"}));
  struct stat st;
  ASSERT_EQ(stat(plain.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  EXPECT_EQ(ReadWholeFile(plain), image);

  // The host never refuses to map a file that is being written, as it refuses to execute one;
  // the start refuses it as NT does.
  HANDLE writer = CreateFileA("C:\\PLAIN.EXE", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE) << GetLastError();
  PROCESS_INFORMATION info{};
  char line[] = "PLAIN exit 7";
  EXPECT_FALSE(CreateProcessA("C:\\PLAIN.EXE", line, nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                              &startup, &info));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  CloseHandle(writer);
}

// A program another handle reads (as a copy reads its sources) still starts, as on NT; one
// that a handle may write does not.
TEST_F(ProcessTest, AProgramBeingReadStartsAndOneBeingWrittenDoesNot) {
  ASSERT_TRUE(CopyFileA(child_.c_str(), "C:\\CHILD.EXE", FALSE)) << GetLastError();
  HANDLE reader = CreateFileA("C:\\CHILD.EXE", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE) << GetLastError();
  std::thread letGo([reader] {
    Sleep(50);
    CloseHandle(reader);
  });
  EXPECT_EQ(Run("C:\\CHILD.EXE", "child exit 7"), 7u);
  letGo.join();

  HANDLE writer = CreateFileA("C:\\CHILD.EXE", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE) << GetLastError();
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  char line[] = "child exit 7";
  EXPECT_FALSE(CreateProcessA("C:\\CHILD.EXE", line, nullptr, nullptr, FALSE, DETACHED_PROCESS, nullptr, nullptr,
                              &startup, &info));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  CloseHandle(writer);
}

TEST_F(ProcessTest, WaitsTimeOutWhileTheChildRunsAndEndWithIt) {
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  char line[] = "child sleep 400";
  ASSERT_TRUE(CreateProcessA(child_.c_str(), line, nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                             &startup, &info));
  EXPECT_EQ(WaitForSingleObject(info.hProcess, 10), static_cast<DWORD>(WAIT_TIMEOUT));
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeProcess(info.hProcess, &code));
  EXPECT_EQ(code, static_cast<DWORD>(STILL_ACTIVE));
  EXPECT_EQ(WaitForSingleObject(info.hThread, INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(info.hProcess, 0), WAIT_OBJECT_0);
  EXPECT_TRUE(GetExitCodeProcess(info.hProcess, &code));
  EXPECT_EQ(code, 0u);
  EXPECT_EQ(info.dwProcessId, info.dwThreadId);
  EXPECT_TRUE(CloseHandle(info.hProcess));
  EXPECT_TRUE(CloseHandle(info.hThread));

  EXPECT_FALSE(CloseHandle(info.hProcess));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(WaitForSingleObject(info.hProcess, 0), WAIT_FAILED);
  EXPECT_FALSE(GetExitCodeProcess(reinterpret_cast<HANDLE>(0x1234), &code));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

// A program sizing its threads counts the processors it may use (a taskset, a container's
// share), which the host's affinity says, not the machine's; a child has its parent's.
TEST_F(ProcessTest, AffinityIsTheProcessorsTheHostLetsItUse) {
  cpu_set_t before;
  ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
  int first = 0;
  while (!CPU_ISSET(first, &before)) ++first;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  DWORD_PTR mine = 0, system = 0;
  EXPECT_TRUE(GetProcessAffinityMask(GetCurrentProcess(), &mine, &system));
  EXPECT_EQ(mine, DWORD_PTR{1} << first);
  EXPECT_EQ(mine & ~system, 0u);

  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  char line[] = "child sleep 200";
  ASSERT_TRUE(CreateProcessA(child_.c_str(), line, nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                             &startup, &info));
  DWORD_PTR childs = 0;
  EXPECT_TRUE(GetProcessAffinityMask(info.hProcess, &childs, &system));
  EXPECT_EQ(childs, mine);
  EXPECT_EQ(WaitForSingleObject(info.hProcess, INFINITE), WAIT_OBJECT_0);
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  ASSERT_EQ(sched_setaffinity(0, sizeof before, &before), 0);

  EXPECT_FALSE(GetProcessAffinityMask(info.hProcess, &mine, &system));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_FALSE(GetProcessAffinityMask(GetCurrentProcess(), nullptr, &system));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(ProcessTest, ChildEndedBySignalReportsAFailureCode) {
  EXPECT_EQ(Run(child_, "child crash"), 0xC0000005u);
}

}  // namespace
