// A real terminal for tests of the terminal front end: a detached tmux server on a socket of
// the test's own, sessions of fixed size in it, keys sent with send-keys and the screen read
// back with capture-pane, polled against a deadline.
#pragma once

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "test_machine.h"
#include "tool_process.h"

inline std::string FindTmux() {
  const char *path = std::getenv("PATH");
  std::istringstream folders(path ? path : "/usr/bin:/bin");
  std::string folder;
  while (std::getline(folders, folder, ':')) {
    std::string candidate = (folder.empty() ? "." : folder) + "/tmux";
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

// Lines of a captured screen.
inline std::vector<std::string> Lines(const std::string &screen) {
  std::vector<std::string> lines;
  std::istringstream in(screen);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

inline int RowOf(const std::string &screen, const std::string &text) {
  std::vector<std::string> lines = Lines(screen);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].find(text) != std::string::npos) return static_cast<int>(i);
  }
  return -1;
}

// A fresh machine and a tmux server of the test's own; skipped when tmux is missing.
class TmuxTest : public TestMachine {
 protected:
  void SetUp() override {
    TestMachine::SetUp();
    tmux_ = FindTmux();
    if (tmux_.empty()) GTEST_SKIP() << "tmux is not installed";
    // A server of our own, never the user's, and no nesting warnings inside one. Its socket
    // lies in the test's own folder, which goes with the test: tmux leaves a socket named
    // with -L behind in its shared folder when the server is killed.
    socket_ = folder_ + "/tmux.socket";
    unsetenv("TMUX");
    // One server for all the sessions of a test: one that quit with its last session would
    // race the next session's start.
    ToolResult server = Tmux({"start-server", ";", "set-option", "-g", "exit-empty", "off"});
    ASSERT_EQ(server.status, 0) << server.err;
  }

  void TearDown() override {
    if (!tmux_.empty()) Tmux({"kill-server"});
    TestMachine::TearDown();
  }

  ToolResult Tmux(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), {"-S", socket_, "-f", "/dev/null"});
    return RunTool(tmux_, arguments, folder_);
  }

  std::string Screen(const std::string &session, bool attributes = false) {
    std::vector<std::string> arguments{"capture-pane", "-p", "-t", session};
    if (attributes) arguments.push_back("-e");
    return Tmux(arguments).out;
  }

  // Polls the screen until `text` shows, for as long as a slow sanitizer build may need.
  bool WaitForScreen(const std::string &session, const std::string &text, std::string &seen) {
    return WaitUntil(
        session, [&](const std::string &s) { return s.find(text) != std::string::npos; }, seen);
  }

  // Polls until `done` holds for the screen; a screen is written in pieces, so one text seen
  // does not mean the rest is there.
  template <typename Done>
  bool WaitUntil(const std::string &session, Done done, std::string &seen) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
      seen = Screen(session);
      if (done(seen)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  bool WaitForFile(const std::string &path, std::string &content) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
      if (std::filesystem::exists(path)) {
        content = ReadWholeFile(path);
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  void Keys(const std::string &session, std::vector<std::string> keys) {
    keys.insert(keys.begin(), {"send-keys", "-t", session});
    ToolResult sent = Tmux(keys);
    EXPECT_EQ(sent.status, 0) << sent.err;
  }

  std::string tmux_;
  std::string socket_;
};
