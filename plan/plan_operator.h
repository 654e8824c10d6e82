// The person at the station: what they type at the terminal (a barcode
// scanner types too, then Enter), or the answers written in a file for a
// run where nobody is at the terminal.
#ifndef ZOR3DOF_PLAN_OPERATOR_H
#define ZOR3DOF_PLAN_OPERATOR_H

#include <cstddef>
#include <string>
#include <vector>

#include "line_input.h"
#include "plan_run.h"

// Lines from standard input: the bytes after a line's end wait here for the
// next read.
struct OperatorInput {
    UnreadBytes unread;
    // Lines from elsewhere beside the terminal (a browser panel), which
    // termbaseWake tells of: looked at before each wait and after each wake.
    // Line with the line, Stopped when the run is to stop, Timeout when it
    // has nothing. With it, the end of standard input ends nothing: the
    // lines from elsewhere go on.
    LineRead (*elsewhere)(void* context, std::string* line) = nullptr;
    void* elsewhereContext = nullptr;
};

// One line, without its end and the blanks around it, waiting at most
// timeoutSeconds (0: no limit): Line (a line longer than kLineLimit, 64 KiB,
// cut to it), Timeout, Stopped when a stop came first, or Ended at the end of
// input.
LineRead readOperatorLine(OperatorInput* input, double timeoutSeconds, std::string* line);

// yes or no: "y", "yes", "n", "no" in any case; Missing for anything else.
OperatorAnswer yesOrNo(const std::string& text);

// Asks at the terminal: the prompt waits for Enter, the question for y or n
// (asked again until it gets one).
OperatorApi terminalOperator(OperatorInput* input);

// The answers of --answers FILE: one line per operator step in the order
// the run asks them, "yes" or "no" for a question, anything for a prompt.
struct AnswersFile {
    std::string path;
    std::vector<std::string> lines;
    std::size_t next = 0;
};

// An answers file is a few lines per unit: a larger one is refused unread.
constexpr std::size_t kAnswersFileLimit = std::size_t{1} << 20;

// False with the reason when the file cannot be read.
bool readAnswersFile(const std::string& path, AnswersFile* answers, std::string* error);
OperatorApi answersOperator(AnswersFile* answers);

// For a run without operator steps.
OperatorApi noOperator();

#endif
