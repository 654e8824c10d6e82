// What a run, a step or the operator came to, and the names the record,
// the reports and the results database give them. The names are written
// once, here.
#pragma once

#include <string>

// Marginal: passed, with a value outside its inner band. StationFault: the
// bench failed (the driver did not start, or answered -1 before the plan
// sent the unit anything), so the run says nothing about the unit.
enum class Verdict { Pass, Fail, Error, Skipped, Aborted, Marginal, StationFault };

// "PASS", "FAIL", "ERROR", "SKIPPED", "ABORTED", "MARGINAL" or "STATION FAULT".
const char* verdictName(Verdict verdict);

// Pass or Marginal: the unit passed.
bool verdictPasses(Verdict verdict);

// The verdict of the name; false for a text that names none.
bool verdictOfName(const std::string& name, Verdict* verdict);

// What the operator answered a step's prompt or question.
// Refused: the answers file's line for the step is no answer to it.
// Chosen: one of the question's choices; Entered: a number typed.
enum class OperatorAnswer { Confirmed, Yes, No, Timeout, Stopped, Missing, Refused, Chosen, Entered };

// "confirmed", "yes", "no", "timeout", "stopped", "missing", "refused",
// "chosen" or "entered".
const char* operatorAnswerName(OperatorAnswer answer);

bool operatorAnswerOfName(const std::string& name, OperatorAnswer* answer);
