// What a run, a step or the operator came to, and the names the record,
// the reports and the results database give them. The names are written
// once, here.
#pragma once

#include <string>

enum class Verdict { Pass, Fail, Error, Skipped, Aborted };

// "PASS", "FAIL", "ERROR", "SKIPPED" or "ABORTED".
const char* verdictName(Verdict verdict);

// The verdict of the name; false for a text that names none.
bool verdictOfName(const std::string& name, Verdict* verdict);

// What the operator answered a step's prompt or question.
enum class OperatorAnswer { Confirmed, Yes, No, Timeout, Stopped, Missing };

// "confirmed", "yes", "no", "timeout", "stopped" or "missing".
const char* operatorAnswerName(OperatorAnswer answer);

bool operatorAnswerOfName(const std::string& name, OperatorAnswer* answer);
