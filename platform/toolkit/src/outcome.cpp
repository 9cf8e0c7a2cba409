// How a run ended, for whoever started it unattended. The program keeps the toolkit told of
// its outcome as it stands; a run with a script writes it as the last line on the standard
// error when the process ends, whatever ends it: the program's own exit, or a front end that
// stops it, which then ends with the outcome's status rather than the front end's own. A
// process with no standard error (started detached, with none of its caller's handles)
// writes the line to the file STF_OUTCOME_FILE names instead, for its caller to pass on.
#include "outcome.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "stfhost.h"
#include "stfinternal.h"

namespace stf {

namespace {

struct Outcome {
  std::mutex lock;
  bool reported = false;   // the run has a script: somebody reads the line
  bool set = false;
  UINT status = 0;
  std::string text;
  bool ended = false;      // the front end was told the status the process ends with
  unsigned long endedWith = 0;
};

Outcome &TheOutcome() {
  static auto *outcome = new Outcome;  // read by the exit handler, after statics may be gone
  return *outcome;
}

constexpr const char *kOutcomeFileVariable = "STF_OUTCOME_FILE";

// One line, whatever the text held.
std::string OneLine(const std::string &text) {
  std::string line;
  for (char c : text) line += static_cast<unsigned char>(c) < ' ' ? ' ' : c;
  return line;
}

// The whole line in one write, replacing what the file held, so that it holds this run's line
// alone. A name that does not fit is no name.
void WriteOutcomeFile(const std::string &line) {
  char name[MAX_PATH];
  DWORD length = GetEnvironmentVariableA(kOutcomeFileVariable, name, sizeof name);
  if (length == 0 || length >= sizeof name) return;
  HANDLE file = CreateFileA(name, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  CloseHandle(file);
}

void WriteOutcome() {
  Outcome &o = TheOutcome();
  std::lock_guard guard(o.lock);
  if (!o.reported || !o.set) return;
  std::string line = o.text;
  if (o.ended && o.endedWith != o.status) {
    line = "ended with status " + std::to_string(o.endedWith) + " after: " + o.text;
  }
  std::string written = ProgramName() + ": " + OneLine(line) + "\n";
  if (host::HasStandardError()) {
    std::fputs(written.c_str(), stderr);
    std::fflush(stderr);
  } else {
    WriteOutcomeFile(written);
  }
}

}  // namespace

void ReportOutcome(bool withScript) {
  Outcome &o = TheOutcome();
  std::lock_guard guard(o.lock);
  if (o.reported || !withScript) return;
  o.reported = true;
  std::atexit(WriteOutcome);
}

unsigned long StatusOfStop(unsigned long status, unsigned long stopped) {
  Outcome &o = TheOutcome();
  std::lock_guard guard(o.lock);
  return status == stopped && o.set ? o.status : status;
}

bool OutcomeStatus(unsigned long &status) {
  Outcome &o = TheOutcome();
  std::lock_guard guard(o.lock);
  if (o.set) status = o.status;
  return o.set;
}

void NoteEnd(unsigned long status) {
  Outcome &o = TheOutcome();
  std::lock_guard guard(o.lock);
  o.ended = true;
  o.endedWith = status;
}

bool EndedWith(unsigned long &status) {
  Outcome &o = TheOutcome();
  std::lock_guard guard(o.lock);
  if (o.ended) status = o.endedWith;
  return o.ended;
}

bool SetRunOutcome(unsigned status, const char *text) {
  Outcome &o = TheOutcome();
  std::lock_guard guard(o.lock);
  o.set = true;
  o.status = status;
  o.text = text != nullptr ? text : "";
  return o.reported;
}

}  // namespace stf

