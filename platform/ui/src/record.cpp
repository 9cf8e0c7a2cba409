// The recorder: a front end around the one a person uses, which writes what the person did as
// a script in the script front end's grammar, one line as each answer is given, so that the
// run can be replayed unattended and a run that stops leaves its answers up to there.
//
// What the person did is what USER32 says a key did (Done: a button pressed, a box checked or
// cleared, a radio button picked), the text an edit was given, a message box's answer and a
// quit; the keys that only moved the focus leave nothing. Before a dialog's first answer comes
// a comment naming it and, where the replay would meet it as the next window, its expect: a
// window shown in between (a copy's gauge and billboards, a pop-up) would meet the expect
// first, and the copy's billboards come and go with its timing, so the expect is left out
// there and the comment alone names the dialog.
#include <ntui.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "script_reader.h"

namespace ntui {

namespace {

class Recorder final : public FrontEnd {
 public:
  Recorder(std::unique_ptr<FrontEnd> inner, std::FILE *file, std::string name)
      : inner_(std::move(inner)), file_(file), name_(std::move(name)) {}
  ~Recorder() override {
    if (file_ != nullptr) std::fclose(file_);
  }

  Rect Screen() const override { return inner_->Screen(); }

  void Shown(const Window &window) override {
    {
      std::lock_guard guard(lock_);
      windows_[window.handle] = window;
      if (window.kind == WindowKind::Dialog) shownSince_.push_back(window.handle);
    }
    inner_->Shown(window);
  }
  void Changed(const Window &window) override {
    {
      std::lock_guard guard(lock_);
      windows_[window.handle] = window;
    }
    inner_->Changed(window);
  }
  void Closed(std::uintptr_t handle) override { inner_->Closed(handle); }

  Action WaitForAction(const Window &active) override { return Taken(inner_->WaitForAction(active)); }
  Action PollAction(const std::vector<const Window *> &shown) override {
    return Taken(inner_->PollAction(shown));
  }

  int ShowMessageBox(const MessageBox &box, std::string &stop) override {
    int answer = inner_->ShowMessageBox(box, stop);
    const char *name = script::AnswerName(answer);
    if (name == nullptr) return answer;
    std::lock_guard guard(lock_);
    if (shownSince_.empty()) Line("expect message " + script::Quote(box.text));
    Line(std::string("press ") + name);
    lastWindow_ = 0;  // the dialog under the box is named again before its next answer
    return answer;
  }

  void Done(const Action &action) override {
    {
      std::lock_guard guard(lock_);
      const char *verb = action.kind == ActionKind::Press   ? "press "
                         : action.kind == ActionKind::Check ? "check "
                         : action.kind == ActionKind::Clear ? "clear "
                         : action.kind == ActionKind::Pick  ? "pick "
                                                            : nullptr;
      if (verb != nullptr && action.control > 0) {
        Name(action.window);
        Line(verb + std::to_string(action.control));
      }
    }
    inner_->Done(action);
  }

  void Cursor(bool wait) override { inner_->Cursor(wait); }
  void Ended(unsigned long status) override {
    {
      std::lock_guard guard(lock_);
      Line("# the run ended with status " + std::to_string(status));
    }
    inner_->Ended(status);
  }
  unsigned long ExitStatus(unsigned long status) const override { return inner_->ExitStatus(status); }

 private:
  // The front end's own answers: the edit's text and a quit are the person's; keys become
  // answers only through what USER32 says they did.
  Action Taken(Action action) {
    std::lock_guard guard(lock_);
    if (action.kind == ActionKind::Type) {
      Name(action.window);
      Line("type " + std::to_string(action.control) + " " + script::Quote(action.text));
    } else if (action.kind == ActionKind::Quit) {
      Line("quit");
    }
    return action;
  }

  // The comment, and the expect where the replay meets the dialog next, before the first
  // answer given to a dialog other than the last one answered.
  void Name(std::uintptr_t handle) {
    if (handle == lastWindow_) return;
    lastWindow_ = handle;
    auto found = windows_.find(handle);
    if (found == windows_.end() || found->second.kind != WindowKind::Dialog) return;
    const Window &window = found->second;
    bool nextMet = shownSince_.empty() || (shownSince_.size() == 1 && shownSince_[0] == handle);
    if (window.templateNumber == 0) {
      Line("# " + script::Quote(window.caption));
      return;
    }
    Line("# dialog " + std::to_string(window.templateNumber) + ": " + window.caption);
    if (nextMet) {
      Line("expect dialog " + std::to_string(window.templateNumber) +
           (window.module.empty() ? "" : " " + window.module));
    }
  }

  // Written and flushed at once; a file that cannot be written is said once on the standard
  // error, and the run goes on, as the person at the terminal sees it.
  void Line(const std::string &line) {
    shownSince_.clear();
    if (file_ == nullptr) return;
    if (std::fprintf(file_, "%s\n", line.c_str()) < 0 || std::fflush(file_) != 0) {
      std::fprintf(stderr, "%s: cannot write the recorded answers %s: %s\n", ProgramName().c_str(),
                   name_.c_str(), std::strerror(errno));
      std::fclose(file_);
      file_ = nullptr;
    }
  }

  std::unique_ptr<FrontEnd> inner_;
  std::mutex lock_;
  std::FILE *file_;
  std::string name_;
  std::map<std::uintptr_t, Window> windows_;
  std::vector<std::uintptr_t> shownSince_;  // dialogs shown since the last line written
  std::uintptr_t lastWindow_ = 0;           // the dialog the last answers went to
};

}  // namespace

std::unique_ptr<FrontEnd> MakeRecorder(std::unique_ptr<FrontEnd> inner, const RecordOptions &options,
                                       std::string &error) {
  std::FILE *file = std::fopen(options.path.c_str(), "w");
  if (file == nullptr) {
    error = "cannot write the recorded answers " + options.name + ": " + std::strerror(errno);
    return nullptr;
  }
  std::fprintf(file,
               "# The answers of a run of %s at the terminal, as they were given; replay them with "
               "the frame arguments /script FILE.\n",
               ProgramName().c_str());
  std::fflush(file);
  return std::make_unique<Recorder>(std::move(inner), file, options.name);
}

}  // namespace ntui
