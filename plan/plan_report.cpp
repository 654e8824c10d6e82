#include "plan_report.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "termbase.h"

namespace {

bool gProgressShown = false;

std::string seconds3(double seconds) {
    char text[40];
    std::snprintf(text, sizeof text, "%.3f", seconds);
    return text;
}

std::string stepLabel(const Plan& plan, int step) {
    return "[" + std::to_string(step + 1) + "/" + std::to_string(plan.steps.size()) + "] " +
           terminalSafe(plan.steps[static_cast<std::size_t>(step)].name);
}

void clearProgress() {
    if (!gProgressShown) return;
    termbaseEraseLine();
    gProgressShown = false;
}

// Length of the UTF-8 sequence starting at text[at], or 0 when it is not one.
std::size_t utf8Length(const std::string& text, std::size_t at) {
    unsigned char lead = static_cast<unsigned char>(text[at]);
    std::size_t length = lead < 0x80           ? 1
                         : (lead >> 5) == 0x6  ? 2
                         : (lead >> 4) == 0xE  ? 3
                         : (lead >> 3) == 0x1E ? 4
                                               : 0;
    if (length == 0 || at + length > text.size()) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((static_cast<unsigned char>(text[at + i]) >> 6) != 0x2) return 0;
    }
    // Overlong forms and surrogates are not characters.
    if (length == 2 && lead < 0xC2) return 0;
    unsigned char second = static_cast<unsigned char>(text[at + 1]);
    if (length == 3 && ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second >= 0xA0))) return 0;
    if (length == 4 && ((lead == 0xF0 && second < 0x90) || lead > 0xF4 || (lead == 0xF4 && second >= 0x90))) return 0;
    return length;
}

struct Counts {
    int passed = 0, failed = 0, erred = 0, skipped = 0, aborted = 0;
};

Counts countOf(const RunResult& result) {
    Counts counts;
    for (const StepResult& step : result.steps) {
        switch (step.verdict) {
            case Verdict::Pass: ++counts.passed; break;
            case Verdict::Fail: ++counts.failed; break;
            case Verdict::Error: ++counts.erred; break;
            case Verdict::Skipped: ++counts.skipped; break;
            case Verdict::Aborted: ++counts.aborted; break;
        }
    }
    return counts;
}

std::string attribute(const char* name, const std::string& value) {
    return std::string(" ") + name + "=\"" + markupText(value) + "\"";
}

std::string property(const char* name, const std::string& value) {
    return "      <property" + attribute("name", name) + attribute("value", value) + "/>\n";
}

// The message of a step that did not pass: why, then each expectation missed.
std::string stepMessage(const StepResult& step) {
    std::string message = step.summary;
    for (const std::string& detail : step.details) message += "; " + detail;
    return message;
}

std::string testcase(const std::string& suite, const std::string& name, double seconds, const StepResult& step) {
    std::string xml = "    <testcase" + attribute("name", name) + attribute("classname", suite) +
                      attribute("time", seconds3(seconds));
    const char* element = step.verdict == Verdict::Fail      ? "failure"
                          : step.verdict == Verdict::Skipped ? "skipped"
                          : step.verdict == Verdict::Pass    ? nullptr
                                                             : "error";
    if (element == nullptr) return xml + "/>\n";
    std::string message = stepMessage(step);
    xml += ">\n      <" + std::string(element) + attribute("message", message);
    if (step.verdict != Verdict::Skipped) xml += attribute("type", verdictName(step.verdict));
    xml += ">" + markupText(message);
    for (const std::string& detail : step.details) xml += "\n" + markupText(detail);
    return xml + "</" + element + ">\n    </testcase>\n";
}

}  // namespace

std::string terminalSafe(const std::string& text) {
    std::string out = text;
    for (char& byte : out) {
        unsigned char b = static_cast<unsigned char>(byte);
        if (b < 0x20 || b == 0x7F) byte = '?';
    }
    return out;
}

std::string markupText(const std::string& text) {
    std::string out;
    for (std::size_t at = 0; at < text.size();) {
        char byte = text[at];
        std::size_t length = utf8Length(text, at);
        unsigned char b = static_cast<unsigned char>(byte);
        if (length == 0 || (length == 1 && b < 0x20 && byte != '\t' && byte != '\n') || b == 0x7F) {
            out += '?';
            ++at;
            continue;
        }
        switch (byte) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            case '\n': out += "&#10;"; break;
            case '\t': out += "&#9;"; break;
            default: out.append(text, at, length);
        }
        at += length;
    }
    return out;
}

void printStepWaits(const Plan& plan, int step, double waited, double limit) {
    // A tenth of a second is as fine as a person reads it.
    static int shownStep = -1;
    static double shownAt = 0.0;
    if (!termbaseOutputIsTerminal() || (step == shownStep && waited - shownAt < 0.1)) return;
    shownStep = step;
    shownAt = waited;
    termbaseEraseLine();
    std::printf("%s: waiting %.2f s of %.2f s", stepLabel(plan, step).c_str(), waited, limit);
    std::fflush(stdout);
    gProgressShown = true;
}

void printStepEnds(const Plan& plan, const RunResult& result, int step) {
    clearProgress();
    const StepResult& s = result.steps[static_cast<std::size_t>(step)];
    std::printf("%s: %s %s s\n", stepLabel(plan, step).c_str(), verdictName(s.verdict),
                seconds3(s.end - s.start).c_str());
    if (s.verdict == Verdict::Pass) return;
    if (!s.summary.empty()) std::printf("    %s\n", terminalSafe(s.summary).c_str());
    for (const std::string& detail : s.details) std::printf("    %s\n", terminalSafe(detail).c_str());
}

void printStartFailure(const RunResult& result) {
    clearProgress();
    std::printf("start: ERROR %s\n", terminalSafe(result.startError).c_str());
}

void printSummary(const RunResult& result) {
    clearProgress();
    Counts c = countOf(result);
    std::printf("%zu step%s: %d passed, %d failed, %d erred, %d skipped, %d aborted: %s\n", result.steps.size(),
                result.steps.size() == 1 ? "" : "s", c.passed, c.failed, c.erred, c.skipped, c.aborted,
                verdictName(runVerdict(result)));
}

void printPlan(const Plan& plan) {
    std::printf("plan %s: %zu step%s, platform %d, sample every %d ms%s%s\n", terminalSafe(plan.name).c_str(),
                plan.steps.size(), plan.steps.size() == 1 ? "" : "s", plan.platform, plan.sampleMs,
                plan.keepGoing ? ", keep going" : "", plan.parkAtEnd ? "" : ", no park at the end");
    static const char* const kActionNames[] = {"no action", "command", "motion", "parameters", "rumble", "effect"};
    for (std::size_t i = 0; i < plan.steps.size(); ++i) {
        const PlanStep& step = plan.steps[i];
        std::printf("[%zu/%zu] %s: %s", i + 1, plan.steps.size(), terminalSafe(step.name).c_str(),
                    kActionNames[static_cast<int>(step.action.kind)]);
        if (step.waitSeconds > 0.0) std::printf(", wait %g s", step.waitSeconds);
        for (const Expectation& e : step.expect) std::printf(", %s", measureName(e.measure));
        if (!step.expect.empty()) std::printf(" within %g s, held %g s", step.withinSeconds, step.holdSeconds);
        std::printf("\n");
    }
}

std::string junitReport(const Plan& plan, const RunResult& result, const ReportContext& context) {
    Counts c = countOf(result);
    int tests = static_cast<int>(result.steps.size()) + (result.startFailed ? 1 : 0);
    int errors = c.erred + c.aborted + (result.startFailed ? 1 : 0);
    std::string counts = attribute("tests", std::to_string(tests)) + attribute("failures", std::to_string(c.failed)) +
                         attribute("errors", std::to_string(errors)) + attribute("skipped", std::to_string(c.skipped)) +
                         attribute("time", seconds3(result.seconds));
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites" + attribute("name", plan.name) +
                      counts + ">\n  <testsuite" + attribute("name", plan.name) + counts +
                      attribute("timestamp", context.timestamp) + attribute("hostname", context.hostname) + ">\n";
    xml += "    <properties>\n" + property("serial", context.serial) + property("plan", plan.path);
    if (plan.hasStart) {
        for (int i = 0; i < 3; ++i) xml += property(("start." + std::to_string(i + 1)).c_str(), plan.start[i]);
    } else {
        xml += property("start", "start_ZOR3DOF()");
    }
    xml += "    </properties>\n";
    if (result.startFailed) {
        StepResult start;
        start.verdict = Verdict::Error;
        start.summary = "the driver did not start: " + result.startError;
        xml += testcase(plan.name, "start", 0.0, start);
    }
    for (std::size_t i = 0; i < result.steps.size(); ++i) {
        const StepResult& step = result.steps[i];
        xml += testcase(plan.name, plan.steps[i].name, step.end - step.start, step);
    }
    return xml + "  </testsuite>\n</testsuites>\n";
}

bool writeReport(const std::string& path, const std::string& text, std::string* error) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        *error = path + ": " + std::strerror(errno);
        return false;
    }
    bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    int savedErrno = errno;
    if (std::fclose(file) != 0 && written) {
        written = false;
        savedErrno = errno;
    }
    if (!written) *error = path + ": " + std::strerror(savedErrno);
    return written;
}
