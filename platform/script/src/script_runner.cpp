// The script front end's runner: the user's actions come from a script, everything shown
// goes to a transcript, and the first disagreement between the two stops the program with the
// script's line named. It sees only the plain records of ntui_view.h, so the stand-in's USER32
// and the toolkit's Win32 front end drive it alike. Grammar, semantics and the transcript's
// format are in docs/ui.md.
#include <ntui_script.h>

#include <algorithm>
#include <cctype>
#include <iterator>
#include <mutex>

#include "script_reader.h"
#include "transcript.h"

namespace ntui {

namespace {

using script::Quote;
using script::Step;
using script::StepKind;

bool SameModule(const std::string &a, const std::string &b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) ==
           std::tolower(static_cast<unsigned char>(y));
  });
}

// A window as reasons name it: its transcript name and its caption.
std::string Describe(const Window &window) {
  if (window.kind == WindowKind::Frame) return "the frame " + Quote(window.caption);
  if (window.templateNumber == 0) return Transcript::NameOf(window);
  return Transcript::NameOf(window) + " " + Quote(window.caption);
}

std::string Describe(const MessageBox &box) { return "message box " + Quote(box.text); }

const char *KindName(ControlKind kind) {
  switch (kind) {
    case ControlKind::Static: return "a static text";
    case ControlKind::Icon: return "an icon";
    case ControlKind::Bitmap: return "a bitmap";
    case ControlKind::PushButton:
    case ControlKind::DefaultButton: return "a button";
    case ControlKind::CheckBox: return "a check box";
    case ControlKind::RadioButton: return "a radio button";
    case ControlKind::Edit: return "an edit";
    case ControlKind::GroupBox: return "a group box";
    case ControlKind::Gauge: return "a gauge";
  }
  return "a control";
}

// What kind of control a step acts on.
bool Takes(StepKind step, ControlKind control) {
  switch (step) {
    case StepKind::Type: return control == ControlKind::Edit;
    case StepKind::Check:
    case StepKind::Clear: return control == ControlKind::CheckBox;
    case StepKind::Pick: return control == ControlKind::RadioButton;
    case StepKind::Press:
      return control == ControlKind::PushButton || control == ControlKind::DefaultButton;
    default: return false;
  }
}

const char *WantedName(StepKind step) {
  switch (step) {
    case StepKind::Type: return "edit";
    case StepKind::Check:
    case StepKind::Clear: return "check box";
    case StepKind::Pick: return "radio button";
    default: return "button";
  }
}

// Why `window` cannot take the control step, or empty when it can.
std::string Refusal(const Window &window, const Step &step) {
  const Control *control = nullptr;
  for (const Control &candidate : window.controls) {
    if (candidate.id == step.number) {
      control = &candidate;
      break;
    }
  }
  // The Esc key presses button 2 of any dialog, also of one that has no such button.
  if (control == nullptr && step.kind == StepKind::Press && step.number == 2 &&
      window.kind == WindowKind::Dialog)
    return {};
  const std::string what = std::string(WantedName(step.kind)) + " " + std::to_string(step.number);
  if (control == nullptr) return Describe(window) + " has no " + what;
  if (!Takes(step.kind, control->kind)) {
    return "control " + std::to_string(step.number) + " of " + Describe(window) + " is " +
           KindName(control->kind) + ", not " + (step.kind == StepKind::Type ? "an " : "a ") +
           WantedName(step.kind);
  }
  if (!control->visible) return what + " of " + Describe(window) + " is hidden";
  if (!control->enabled) return what + " of " + Describe(window) + " is disabled";
  // A text cut to the edit's limit would be an answer nobody gave (a folder nobody asked
  // for), so one that does not fit is refused.
  if (step.kind == StepKind::Type && control->limit > 0 &&
      step.text.size() > static_cast<size_t>(control->limit)) {
    return what + " of " + Describe(window) + " takes at most " + std::to_string(control->limit) +
           " characters, and the text has " + std::to_string(step.text.size());
  }
  return {};
}

bool BoxHas(Buttons buttons, int id) {
  switch (buttons) {
    case Buttons::Ok: return id == 1;
    case Buttons::OkCancel: return id == 1 || id == 2;
    case Buttons::AbortRetryIgnore: return id == 3 || id == 4 || id == 5;
    case Buttons::YesNoCancel: return id == 6 || id == 7 || id == 2;
    case Buttons::YesNo: return id == 6 || id == 7;
    case Buttons::RetryCancel: return id == 4 || id == 2;
  }
  return false;
}

std::string BoxAnswers(Buttons buttons) {
  std::string names;
  for (int id = 1; id <= 7; ++id) {
    if (!BoxHas(buttons, id)) continue;
    if (!names.empty()) names += ", ";
    names += script::AnswerName(id);
  }
  return names;
}

class ScriptFrontEnd final : public FrontEnd {
 public:
  ScriptFrontEnd(script::Script script, std::FILE *transcript, ScriptRun run)
      : script_(std::move(script)),
        transcript_(transcript, std::move(run.transcriptName), std::move(run.program)) {}

  void Shown(const Window &window) override {
    std::lock_guard guard(lock_);
    transcript_.Shown(window);
    // Frames are the toolkit's backdrop, not something a script waits for.
    if (window.kind == WindowKind::Dialog) MatchExpect(window, "is shown");
  }

  void Changed(const Window &window) override {
    std::lock_guard guard(lock_);
    transcript_.Changed(window);
  }

  void Closed(std::uintptr_t handle) override {
    std::lock_guard guard(lock_);
    transcript_.Closed(handle);
  }

  Action WaitForAction(const Window &active) override {
    std::lock_guard guard(lock_);
    // Every expect before the next action is matched against the window that waits.
    while (stop_.empty() && Next() != nullptr && IsExpect(*Next()))
      MatchExpect(active, "waits for input");
    if (!stop_.empty()) return StopAction();
    const Step *step = Next();
    if (step == nullptr) {
      return Stop(At(script_.lines) + "the script ends, but " + Describe(active) +
                  " waits for input");
    }
    if (step->kind == StepKind::Quit) return Deliver(nullptr, *step);
    std::string refusal = Refusal(active, *step);
    if (!refusal.empty())
      return Stop(At(step->line) + script::Describe(*step) + ", but " + refusal);
    return Deliver(&active, *step);
  }

  Action PollAction(const std::vector<const Window *> &shown) override {
    std::lock_guard guard(lock_);
    if (!stop_.empty()) return StopAction();
    const Step *step = Next();
    if (step == nullptr || IsExpect(*step)) return {};
    if (step->kind == StepKind::Quit) return Deliver(nullptr, *step);
    for (auto window = shown.rbegin(); window != shown.rend(); ++window) {
      if (*window != nullptr && Refusal(**window, *step).empty()) return Deliver(*window, *step);
    }
    return {};
  }

  int ShowMessageBox(const MessageBox &box, std::string &stop) override {
    std::lock_guard guard(lock_);
    transcript_.Message(box);
    while (stop_.empty() && Next() != nullptr && IsExpect(*Next())) {
      const Step &step = *Next();
      if (step.kind == StepKind::ExpectMessage && step.text == box.text) {
        ++next_;
      } else {
        Stop(At(step.line) + Expected(step) + ", but " + Describe(box) + " waits for an answer");
      }
    }
    if (stop_.empty()) {
      const Step *step = Next();
      if (step == nullptr) {
        Stop(At(script_.lines) + "the script ends, but " + Describe(box) +
             " waits for an answer");
      } else if (step->kind != StepKind::Press) {
        Stop(At(step->line) + script::Describe(*step) + ", but " + Describe(box) +
             " waits for an answer (" + BoxAnswers(box.buttons) + ")");
      } else if (!BoxHas(box.buttons, step->number)) {
        const char *name = script::AnswerName(step->number);
        Stop(At(step->line) + "press " + (name ? name : std::to_string(step->number)) +
             ", but " + Describe(box) + " has only " + BoxAnswers(box.buttons));
      } else {
        ++next_;
        transcript_.Line(std::string("answer ") + script::AnswerName(step->number));
        return step->number;
      }
    }
    stop = stop_;
    return 0;
  }

  void Cursor(bool wait) override {
    std::lock_guard guard(lock_);
    if (wait == waitCursor_) return;
    waitCursor_ = wait;
    transcript_.Line(wait ? "cursor wait" : "cursor normal");
  }

  void Ended(unsigned long status) override {
    std::lock_guard guard(lock_);
    if (stop_.empty() && Next() != nullptr)
      transcript_.Line("unused " + At(Next()->line) + script::Describe(*Next()));
    transcript_.Line("exit " + std::to_string(status));
  }

  unsigned long ExitStatus(unsigned long status) const override {
    return status == 0 && transcript_.Failed() ? kTranscriptFailedStatus : status;
  }

 private:
  static bool IsExpect(const Step &step) {
    return step.kind == StepKind::ExpectDialog || step.kind == StepKind::ExpectMessage;
  }

  static std::string Expected(const Step &step) {
    if (step.kind == StepKind::ExpectMessage) return "expected message box " + Quote(step.text);
    return "expected dialog " + std::to_string(step.number) +
           (step.text.empty() ? "" : " of " + step.text);
  }

  const Step *Next() const {
    return next_ < script_.steps.size() ? &script_.steps[next_] : nullptr;
  }

  std::string At(int line) const {
    return script_.name + ":" + std::to_string(std::max(line, 1)) + ": ";
  }

  // An expect that is next is matched against `window`; a mismatch stops the script.
  void MatchExpect(const Window &window, const char *how) {
    const Step *step = Next();
    if (!stop_.empty() || step == nullptr || !IsExpect(*step)) return;
    if (step->kind == StepKind::ExpectDialog && window.kind == WindowKind::Dialog &&
        window.templateNumber == step->number &&
        (step->text.empty() || SameModule(step->text, window.module))) {
      ++next_;
      return;
    }
    std::string shown = Describe(window);
    if (step->kind == StepKind::ExpectDialog && window.templateNumber == step->number)
      shown += " of " + (window.module.empty() ? std::string("no module") : window.module);
    Stop(At(step->line) + Expected(*step) + ", but " + shown + " " + how);
  }

  Action Deliver(const Window *window, const Step &step) {
    ++next_;
    Action action;
    action.control = step.number;
    action.text = step.text;
    switch (step.kind) {
      case StepKind::Type: action.kind = ActionKind::Type; break;
      case StepKind::Check: action.kind = ActionKind::Check; break;
      case StepKind::Clear: action.kind = ActionKind::Clear; break;
      case StepKind::Pick: action.kind = ActionKind::Pick; break;
      case StepKind::Press: action.kind = ActionKind::Press; break;
      default:
        action.kind = ActionKind::Quit;
        action.control = 0;
        action.text.clear();
        transcript_.Line("action quit");
        return action;
    }
    action.window = window->handle;
    transcript_.Line("action " + Transcript::NameOf(*window) + ": " + script::Describe(step));
    return action;
  }

  Action Stop(const std::string &reason) {
    stop_ = reason;
    transcript_.Line("stop " + reason);
    return StopAction();
  }

  Action StopAction() const {
    Action action;
    action.kind = ActionKind::Stop;
    action.text = stop_;
    return action;
  }

  std::mutex lock_;
  script::Script script_;
  size_t next_ = 0;
  Transcript transcript_;
  std::string stop_;  // once set, every later question is answered with it
  bool waitCursor_ = false;
};

}  // namespace

std::unique_ptr<FrontEnd> MakeScriptFromText(std::string_view text, ScriptRun run,
                                             std::string &error) {
  script::Script script;
  if (!script::ReadScript(text, run.fileName, script, error)) return nullptr;
  std::FILE *transcript = run.openTranscript(error);
  if (transcript == nullptr) return nullptr;
  return std::make_unique<ScriptFrontEnd>(std::move(script), transcript, std::move(run));
}

}  // namespace ntui
