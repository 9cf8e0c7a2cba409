#include <ntui.h>

#include "transcript.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace ntui {

namespace {

// Chosen when nothing else can show windows: it stops the program at the first moment the
// user would have to choose, saying how to run without a terminal. A message box that only
// informs (its one button is OK) has nothing to choose: it goes to the standard error as a
// transcript line and is answered OK, so a program that merely reports still ends its way.
class Unattended final : public FrontEnd {
 public:
  void Shown(const Window &) override {}
  void Changed(const Window &) override {}
  void Closed(std::uintptr_t) override {}
  Action WaitForAction(const Window &active) override { return Stop(active.caption); }
  Action PollAction(const std::vector<const Window *> &) override { return {}; }
  int ShowMessageBox(const MessageBox &box, std::string &stop) override {
    if (box.buttons == Buttons::Ok) {
      std::lock_guard guard(lock_);
      errors_.Message(box);
      errors_.Line("answer OK");
      return kAnswerOk;
    }
    stop = Stop(box.text).text;
    return 0;
  }
  void Ended(unsigned long) override {}

 private:
  static constexpr int kAnswerOk = 1;  // IDOK
  static Action Stop(const std::string &what) {
    Action action;
    action.kind = ActionKind::Stop;
    action.text = "no terminal to show \"" + what +
                  "\" on; run unattended with the frame arguments /script FILE "
                  "(a script of the user's answers, see docs/ui.md)";
    return action;
  }

  std::mutex lock_;
  Transcript errors_{stderr, "the standard error", ProgramName()};
};

struct State {
  std::mutex lock;
  std::unique_ptr<FrontEnd> frontEnd;
};

State &TheState() {
  static State *state = new State;  // used until the process's very end
  return *state;
}

}  // namespace

// The machine's programs keep the name of the one the user ran in the environment (the
// stand-in's start-up puts it there); anything else speaks with its own name.
std::string ProgramName() {
  const char *given = std::getenv("NTCOMPAT_PROGRAM");
  return given != nullptr && *given != '\0' ? given : program_invocation_short_name;
}

bool HaveTerminal() { return isatty(STDIN_FILENO) == 1 && isatty(STDOUT_FILENO) == 1; }

FrontEnd &Current() {
  State &state = TheState();
  std::lock_guard guard(state.lock);
  if (!state.frontEnd && HaveTerminal()) {
    std::string error;
    state.frontEnd = MakeTui(error);
    if (!state.frontEnd) std::fprintf(stderr, "%s: %s\n", ProgramName().c_str(), error.c_str());
  }
  if (!state.frontEnd) state.frontEnd = std::make_unique<Unattended>();
  return *state.frontEnd;
}

FrontEnd *Active() {
  State &state = TheState();
  std::lock_guard guard(state.lock);
  return state.frontEnd.get();
}

void Use(std::unique_ptr<FrontEnd> frontEnd) {
  State &state = TheState();
  std::lock_guard guard(state.lock);
  state.frontEnd = std::move(frontEnd);
}

}  // namespace ntui
