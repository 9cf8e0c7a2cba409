// The transcript's lines (docs/ui.md), written from the plain records of what is shown.
#include "transcript.h"

#include <cerrno>
#include <cstring>

#include "script_reader.h"

namespace ntui {

namespace {

using script::Quote;

std::string DescribeRect(const Rect &rect) {
  return "rect " + std::to_string(rect.left) + " " + std::to_string(rect.top) + " " +
         std::to_string(rect.right) + " " + std::to_string(rect.bottom);
}

bool SameRect(const Rect &a, const Rect &b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

std::string DescribeFocus(int focus) {
  return "focus " + (focus == 0 ? std::string("none") : std::to_string(focus));
}

const char *IconName(Icon icon) {
  switch (icon) {
    case Icon::None: return "none";
    case Icon::Error: return "error";
    case Icon::Warning: return "warning";
    case Icon::Information: return "information";
    case Icon::Question: return "question";
  }
  return "none";
}

const char *ButtonsName(Buttons buttons) {
  switch (buttons) {
    case Buttons::Ok: return "OK";
    case Buttons::OkCancel: return "OK,Cancel";
    case Buttons::AbortRetryIgnore: return "Abort,Retry,Ignore";
    case Buttons::YesNoCancel: return "Yes,No,Cancel";
    case Buttons::YesNo: return "Yes,No";
    case Buttons::RetryCancel: return "Retry,Cancel";
  }
  return "OK";
}

// The first line of a shown window, after "show ".
std::string DescribeWindow(const Window &window) {
  std::string line = Transcript::NameOf(window);
  if (window.kind == WindowKind::Frame) return line + " " + Quote(window.caption) + " " +
                                                DescribeRect(window.rect);
  if (window.templateNumber != 0) {
    line += " " + (window.module.empty() ? std::string("-") : window.module) + " " +
            Quote(window.caption);
  }
  return line + " " + DescribeRect(window.rect) + (window.modal ? " modal " : " modeless ") +
         DescribeFocus(window.focus) + " owner " + window.owner;
}

// The same controls in the same order: then changes are told control by control.
bool SameLayout(const Window &a, const Window &b) {
  if (a.controls.size() != b.controls.size()) return false;
  for (size_t i = 0; i < a.controls.size(); ++i) {
    if (a.controls[i].id != b.controls[i].id || a.controls[i].kind != b.controls[i].kind)
      return false;
  }
  return true;
}

bool HasGauge(const Window &window) {
  for (const Control &control : window.controls) {
    if (control.kind == ControlKind::Gauge) return true;
  }
  return false;
}

}  // namespace

std::string SystemIconName(int number) {
  switch (number) {
    case 32512: return "application";
    case 32513: return "error";
    case 32514: return "question";
    case 32515: return "warning";
    case 32516: return "information";
    case 32517: return "winlogo";
    default: return {};
  }
}

int GaugePercent(const Control &control) {
  if (control.range <= 0 || control.position <= 0) return 0;
  if (control.position >= control.range) return 100;
  return static_cast<int>(static_cast<long long>(control.position) * 100 / control.range);
}

std::string DescribeControl(const Control &control) {
  const char *kind = "static";
  switch (control.kind) {
    case ControlKind::Static: kind = "static"; break;
    case ControlKind::Icon: kind = "icon"; break;
    case ControlKind::Bitmap: kind = "bitmap"; break;
    case ControlKind::PushButton: kind = "button"; break;
    case ControlKind::DefaultButton: kind = "default"; break;
    case ControlKind::CheckBox: kind = "check"; break;
    case ControlKind::RadioButton: kind = "radio"; break;
    case ControlKind::Edit: kind = "edit"; break;
    case ControlKind::GroupBox: kind = "group"; break;
    case ControlKind::Gauge: kind = "gauge"; break;
  }
  std::string line = kind;
  if (control.id != -1) line += " " + std::to_string(control.id);
  if (control.kind == ControlKind::Gauge) {
    line += " " + std::to_string(GaugePercent(control)) + "%";
  } else {
    line += " " + Quote(control.text);
  }
  if (control.kind == ControlKind::CheckBox || control.kind == ControlKind::RadioButton)
    line += control.checked ? " on" : " off";
  if (control.kind == ControlKind::Edit)
    line += " limit " + (control.limit == 0 ? std::string("none") : std::to_string(control.limit));
  if (!control.enabled) line += " disabled";
  if (!control.visible) line += " hidden";
  return line;
}

Transcript::~Transcript() {
  if (file_ != nullptr && file_ != stdout && file_ != stderr) std::fclose(file_);
}

void Transcript::Line(const std::string &line) {
  if (file_ == nullptr || failed_) return;
  errno = 0;
  if (std::fputs(line.c_str(), file_) >= 0 && std::fputc('\n', file_) != EOF &&
      std::fflush(file_) == 0)
    return;
  failed_ = true;
  std::fprintf(stderr, "%s: cannot write the transcript %s: %s\n", program_.c_str(), name_.c_str(),
               errno != 0 ? std::strerror(errno) : "write error");
  std::fflush(stderr);
}

std::string Transcript::NameOf(const Window &window) {
  if (window.kind == WindowKind::Frame) return "frame";
  if (window.templateNumber != 0) return "dialog " + std::to_string(window.templateNumber);
  return "dialog " + Quote(window.caption);
}

std::string Transcript::NameOf(std::uintptr_t handle) const {
  auto found = reported_.find(handle);
  return found == reported_.end() ? std::string() : NameOf(found->second);
}

void Transcript::Shown(const Window &window) {
  Line("show " + DescribeWindow(window));
  for (const Control &control : window.controls) Line("  " + DescribeControl(control));
  reported_[window.handle] = window;
}

void Transcript::Changed(const Window &window) {
  auto found = reported_.find(window.handle);
  if (found == reported_.end()) {
    Shown(window);
    return;
  }
  Window &old = found->second;
  const std::string prefix = "change " + NameOf(old) + ": ";
  if (old.caption != window.caption) Line(prefix + "caption " + Quote(window.caption));
  if (!SameRect(old.rect, window.rect)) Line(prefix + DescribeRect(window.rect));
  if (old.modal != window.modal) Line(prefix + (window.modal ? "modal" : "modeless"));
  if (old.focus != window.focus) Line(prefix + DescribeFocus(window.focus));
  if (old.owner != window.owner) Line(prefix + "owner " + window.owner);

  if (!SameLayout(old, window)) {
    Line(prefix + "controls");
    for (const Control &control : window.controls) Line("  " + DescribeControl(control));
    old = window;
    return;
  }
  // A gauge tick is written when it reaches another ten percent; the texts of its window wait
  // for such a tick, and what was not written stays in `old` to be compared again.
  bool ticked = false;
  for (size_t i = 0; i < window.controls.size(); ++i) {
    const Control &was = old.controls[i];
    const Control &now = window.controls[i];
    if (now.kind == ControlKind::Gauge && GaugePercent(was) / 10 != GaugePercent(now) / 10)
      ticked = true;
  }
  const bool deferTexts = HasGauge(window) && !ticked;
  for (size_t i = 0; i < window.controls.size(); ++i) {
    Control &was = old.controls[i];
    const Control &now = window.controls[i];
    if (now.kind == ControlKind::Gauge) {
      if (GaugePercent(was) / 10 == GaugePercent(now) / 10 && was.enabled == now.enabled &&
          was.visible == now.visible)
        continue;
    } else if (now.kind == ControlKind::Static && deferTexts && was.enabled == now.enabled &&
               was.visible == now.visible) {
      continue;
    }
    std::string line = DescribeControl(now);
    if (line != DescribeControl(was)) Line(prefix + line);
    was = now;
  }
  Window kept = std::move(old);
  old = window;
  old.controls = std::move(kept.controls);
}

void Transcript::Closed(std::uintptr_t handle) {
  auto found = reported_.find(handle);
  if (found == reported_.end()) return;
  Line("close " + NameOf(found->second));
  reported_.erase(found);
}

void Transcript::Message(const MessageBox &box) {
  Line("message " + Quote(box.text) + " caption " + Quote(box.caption) + " icon " +
       IconName(box.icon) + " buttons " + ButtonsName(box.buttons) +
       (box.taskModal ? " taskmodal" : "") + " owner " + box.owner);
}

}  // namespace ntui
