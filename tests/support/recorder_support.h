// Helpers for the recorder's tests: the recorder's trace read back, and a
// session through every option with what the console shows of each call.
#ifndef ZOR3DOF_RECORDER_SUPPORT_H
#define ZOR3DOF_RECORDER_SUPPORT_H

#include <string>
#include <vector>

#include "console_session.h"
#include "test_files.h"
#include "trace_format.h"

// Every line of the trace, parsed; a line that does not parse is a
// record of kind Note whose note begins with "unparsed: ".
std::vector<TraceRecord> readTrace(const std::string& path);

// The call records alone.
std::vector<TraceRecord> traceCalls(const std::vector<TraceRecord>& records);

// A call as the recording test driver logs it: "name(1,0.5,<text>)".
std::string asLogged(const TraceRecord& call);

// A float as the recording driver logs it and as a trace holds it: the
// digits of %.9g.
std::string floatDigits(float value);

// A value as the recording driver logs it: %d, %.9g, <text>, or null.
std::string loggedValue(const TraceValue& value);

// One input of a console session and the text to wait for after it.
struct SessionStep {
    bool line;  // a typed line, or else one key
    const char* input;
    std::string waitFor;  // line feeds as the program writes them
};

// The inputs of one session through every menu option, the same whatever
// the driver answers.
extern const std::vector<SessionStep> kEveryOption;

// What the console prints for the answer of calls[i], formatted as its
// actions format it; "" for a call whose answer it does not print.
std::string shownByConsole(const std::vector<TraceRecord>& calls, std::size_t i);

#endif
