/*
 * Puts an operator step's question on the terminal and turns a line of text into an answer. The
 * line comes from the terminal, from another source beside it, or from a file read beforehand;
 * each way is a function and a context pointer in an OperatorApi, so the caller need not know
 * which it has. askAtTerminal and askTheFile share showQuestion and answerOf and differ in what a
 * bad line does: the terminal asks again, the file does not. OperatorInput and AnswersFile carry
 * the state from one question to the next.
 */
#include "plan_operator.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "file_read.h"
#include "termbase.h"
#include "text_escape.h"

namespace {

std::string trimmed(const std::string& text) {
    std::size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

double secondsLeft(std::chrono::steady_clock::time_point deadline) {
    return std::chrono::duration<double>(deadline - std::chrono::steady_clock::now()).count();
}

// What the question takes: "[y/n]", "[Enter]", the choices numbered, or a
// number and its unit.
std::string answerHint(const PlanStep& step) {
    if (step.operatorKind == OperatorKind::Prompt) return " [Enter] ";
    if (step.entersNumber) return " [a number" + (step.enteredUnit.empty() ? "" : " in " + step.enteredUnit) + "] ";
    if (step.choices.empty()) return " [y/n] ";
    std::string hint = " [";
    // Numbered from 1, as answerOf accepts them: red and green are shown as [1 red, 2 green].
    for (std::size_t i = 0; i < step.choices.size(); ++i) {
        hint += (i ? ", " : "") + std::to_string(i + 1) + " " + step.choices[i];
    }
    return hint + "] ";
}

// Reads an answer to the step from a line: Missing when it is none.
OperatorAnswer answerOf(const PlanStep& step, const std::string& line, std::string* given) {
    std::string text = trimmed(line);
    if (step.entersNumber) {
        char* end = nullptr;
        double value = std::strtod(text.c_str(), &end);
        // The whole text has to be a number: 12.5 passes, 12 mm does not. Empty text needs its own
        // check, because strtod then stops at the closing zero as if all had been read. isfinite
        // refuses inf, nan and an overflow.
        if (text.empty() || *end != '\0' || !std::isfinite(value)) return OperatorAnswer::Missing;
        *given = text;
        return OperatorAnswer::Entered;
    }
    if (step.choices.empty()) return yesOrNo(text);
    for (std::size_t i = 0; i < step.choices.size(); ++i) {
        // The text has to match exactly, capitals included, unlike yes and no.
        if (text == step.choices[i] || text == std::to_string(i + 1)) {
            *given = step.choices[i];
            return OperatorAnswer::Chosen;
        }
    }
    return OperatorAnswer::Missing;
}

// The question, with how long the operator has when the step says.
void showQuestion(const PlanStep& step) {
    const std::string hint = answerHint(step);
    char within[48] = "";
    if (step.answerWithinSeconds > 0.0)
        std::snprintf(within, sizeof within, " (within %g s)", step.answerWithinSeconds);
    std::printf("\n>>> %s%s%s", terminalText(step.operatorText).c_str(), within, terminalText(hint).c_str());
    std::fflush(stdout);
}

OperatorAnswer askAtTerminal(void* context, const PlanStep& step, double timeoutSeconds, std::string* given) {
    OperatorInput* input = static_cast<OperatorInput*>(context);
    // Set once for the question, so a wrong answer does not buy more time.
    auto deadline = std::chrono::steady_clock::now() +
                    std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                        std::chrono::duration<double>(timeoutSeconds > 0.0 ? timeoutSeconds : 0.0));
    showQuestion(step);
    for (;;) {
        // readOperatorLine takes 0 as no limit, so a used-up time is passed as 1 ms to end in
        // Timeout and not in an endless wait.
        double left = timeoutSeconds > 0.0 ? std::max(secondsLeft(deadline), 1e-3) : 0.0;
        std::string line;
        LineRead read = readOperatorLine(input, left, &line);
        if (read == LineRead::Timeout) {
            std::printf("(no answer)\n");
            return OperatorAnswer::Timeout;
        }
        if (read == LineRead::Stopped) return OperatorAnswer::Stopped;
        if (read == LineRead::Ended) return OperatorAnswer::Missing;
        if (step.operatorKind == OperatorKind::Prompt) return OperatorAnswer::Confirmed;
        OperatorAnswer answer = answerOf(step, line, given);
        if (answer != OperatorAnswer::Missing) return answer;
        std::printf("%s", step.entersNumber      ? "type a number: "
                          : step.choices.empty() ? "answer y or n: "
                                                 : "answer one of the choices, or its number: ");
        std::fflush(stdout);
    }
}

OperatorAnswer askTheFile(void* context, const PlanStep& step, double, std::string* given) {
    AnswersFile* answers = static_cast<AnswersFile*>(context);
    showQuestion(step);
    if (answers->next >= answers->lines.size()) {
        std::printf("(no answer left in %s)\n", terminalText(answers->path).c_str());
        return OperatorAnswer::Missing;
    }
    // next moves on whatever the line holds, so the following step reads the following line.
    std::string line = answers->lines[answers->next++];
    std::printf("%s (from %s)\n", terminalText(line).c_str(), terminalText(answers->path).c_str());
    if (step.operatorKind == OperatorKind::Prompt) return OperatorAnswer::Confirmed;
    OperatorAnswer answer = answerOf(step, line, given);
    // Not asked again, because another try would use up the next step's answer. Missing is left to
    // mean that the lines ran out.
    return answer == OperatorAnswer::Missing ? OperatorAnswer::Refused : answer;
}

OperatorAnswer nobodyThere(void*, const PlanStep&, double, std::string*) { return OperatorAnswer::Missing; }

}  // namespace

LineRead readOperatorLine(OperatorInput* input, double timeoutSeconds, std::string* line) {
    auto deadline =
        std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                               std::chrono::duration<double>(std::max(0.0, timeoutSeconds)));
    UnreadBytes& unread = input->unread;
    for (;;) {
        // A line already here goes first, even when a stop is asked or the time is up.
        if (takeLine(unread, line)) {
            *line = trimmed(*line);
            return LineRead::Line;
        }
        if (input->elsewhere != nullptr) {
            LineRead other = input->elsewhere(input->elsewhereContext, line);
            // Timeout from elsewhere only means that it has nothing now, so the loop goes on.
            if (other == LineRead::Line || other == LineRead::Stopped) return other;
        }
        if (termbaseStopAsked()) return LineRead::Stopped;
        if (unread.inputEnded && takeLastLine(unread, line)) {  // a last line without its end still counts
            *line = trimmed(*line);
            return LineRead::Line;
        }
        int waitMs = -1;
        if (timeoutSeconds > 0.0) {
            double left = secondsLeft(deadline);
            if (left <= 0.0) return LineRead::Timeout;
            // Rounded up, so 0.2 ms left waits 1 ms and does not spin on 0. The cap of 2e6 seconds
            // makes 2e9 ms, which still fits a 32-bit int.
            waitMs = static_cast<int>(std::ceil(std::min(left, 2e6) * 1000.0));
        }
        if (unread.inputEnded) {
            if (input->elsewhere == nullptr) return LineRead::Ended;
            // Standard input is used up, so only a wake, a stop or the time limit can end this
            // wait before elsewhere is looked at again.
            if (termbaseWait(nullptr, 0, waitMs) == kTermBaseStopped) return LineRead::Stopped;
            continue;
        }
        // A line, a timeout, a wake or the end of input: each is looked at above.
        fillUnread(unread, waitMs);
        if (termbaseStopAsked()) return LineRead::Stopped;
    }
}

OperatorAnswer yesOrNo(const std::string& text) {
    std::string word = trimmed(text);
    // The cast matters for bytes above 127: tolower is undefined for a negative char.
    std::transform(word.begin(), word.end(), word.begin(),
                   [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
    if (word == "y" || word == "yes") return OperatorAnswer::Yes;
    if (word == "n" || word == "no") return OperatorAnswer::No;
    return OperatorAnswer::Missing;
}

// Holds the bare pointer, so input has to outlive the returned OperatorApi; the same goes for
// answersOperator.
OperatorApi terminalOperator(OperatorInput* input) { return {input, askAtTerminal}; }

bool readAnswersFile(const std::string& path, AnswersFile* answers, std::string* error) {
    std::string text;
    std::string reason;
    if (!readWholeFile(path, kAnswersFileLimit, text, reason)) {
        *error = "the answers file " + path + " cannot be read: " + reason;
        return false;
    }
    answers->path = path;
    answers->lines.clear();
    answers->next = 0;
    // A blank line stays as an empty answer and holds its step's place, while a newline at the
    // very end adds none. Without that newline the last line ends at the text's size.
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = std::min(text.find('\n', start), text.size());
        answers->lines.push_back(trimmed(text.substr(start, end - start)));
        start = end + 1;
    }
    return true;
}

OperatorApi answersOperator(AnswersFile* answers) { return {answers, askTheFile}; }

OperatorApi noOperator() { return {nullptr, nobodyThere}; }
