// The outcome line of a run with a script (outcome.cpp), as the frame and the platform's
// front ends set it up.
#pragma once

namespace stf {

// Whether the run has a script, so that its outcome is written when the process ends; asked
// once, by InitializeFrame, also when its arguments are refused.
void ReportOutcome(bool withScript);
// The outcome as it stands (FSetRunOutcome); whether it will be written.
bool SetRunOutcome(unsigned status, const char *text);
// The status a front end's end with `status` becomes: a stop (`stopped`) ends as the program's
// outcome says it ends there.
unsigned long StatusOfStop(unsigned long status, unsigned long stopped);
// The outcome's status, when the program has set one.
bool OutcomeStatus(unsigned long &status);
// The status the process ends with, once a front end has been told; EndedWith gives it.
void NoteEnd(unsigned long status);
bool EndedWith(unsigned long &status);

}  // namespace stf
