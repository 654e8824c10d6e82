/*
 * Turns a plan and its results into text: live progress and results on the terminal, a printout of
 * the plan, and a JUnit report. During a run the listener's functions share one TerminalListener,
 * which remembers whether a progress line is on screen, when it was last drawn and when the
 * current repeated block began. Permanent lines first erase that progress line. Helpers that build
 * sentences are shared by both outputs, and the text is escaped at the point of output, for the
 * terminal or for markup.
 */
#include "plan_report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "plan_motion_run.h"
#include "termbase.h"
#include "text_escape.h"

namespace {

std::string seconds3(double seconds) {
    char text[40];
    std::snprintf(text, sizeof text, "%.3f", seconds);
    return text;
}

// Integers print without decimals, other values with six significant digits: 0.123456789 becomes
// 0.123457.
std::string number(double value, bool integer) {
    char text[40];
    std::snprintf(text, sizeof text, integer ? "%.0f" : "%.6g", value);
    return text;
}

// The name is already escaped for the terminal here, so callers print the label as it is. Step 0
// of 5 gives "[1/5]" and the name.
std::string stepLabel(const Plan& plan, int step) {
    return "[" + std::to_string(step + 1) + "/" + std::to_string(plan.steps.size()) + "] " +
           terminalText(plan.steps[static_cast<std::size_t>(step)].name);
}

void clearProgress(TerminalListener* terminal) {
    // Nothing is erased unless a progress line is showing, so output sent to a file gets no erase
    // sequences from here.
    if (!terminal->progressShown) return;
    termbaseEraseLine();
    terminal->progressShown = false;
}

// A marginal step is counted in passed as well as in marginal, so marginal is a part of passed and
// must not be added to a total.
struct Counts {
    int passed = 0, marginal = 0, failed = 0, erred = 0, skipped = 0, aborted = 0;
};

Counts countOf(const RunResult& result) {
    Counts counts;
    for (const StepResult& step : result.steps) {
        switch (step.verdict) {
            case Verdict::Pass: ++counts.passed; break;
            case Verdict::Marginal:
                ++counts.passed;
                ++counts.marginal;
                break;
            case Verdict::Fail: ++counts.failed; break;
            case Verdict::Error: ++counts.erred; break;
            case Verdict::Skipped: ++counts.skipped; break;
            case Verdict::Aborted: ++counts.aborted; break;
            // A station fault has no count of its own and goes with the errors, so that the counts
            // still add up to the number of steps.
            case Verdict::StationFault: ++counts.erred; break;
        }
    }
    return counts;
}

// Escapes the value but writes the name as it stands, so callers pass raw values and a name fit
// for markup. Escaping a value beforehand would escape it twice.
std::string attribute(const char* name, const std::string& value) {
    return std::string(" ") + name + "=\"" + markupText(value) + "\"";
}

std::string property(const std::string& name, const std::string& value, const char* indent = "      ") {
    return indent + std::string("<property") + attribute("name", name.c_str()) + attribute("value", value) + "/>\n";
}

// The message of a step that did not pass: why, then each expectation missed.
std::string stepMessage(const StepResult& step) {
    std::string message = step.summary;
    for (const std::string& detail : step.details) message += "; " + detail;
    return message;
}

// Every measurement of the step, a line each.
std::vector<std::string> measurementLines(const PlanStep& planned, const StepResult& step) {
    std::vector<std::string> lines;
    // Stops at the shorter list and leaves no gaps, so line k describes expectation k; the JUnit
    // test case relies on this to name its properties.
    for (std::size_t k = 0; k < planned.expect.size() && k < step.measurements.size(); ++k) {
        lines.push_back(measurementText(planned.expect[k], step.measurements[k], step.start));
    }
    return lines;
}

// Builds one test case in a fixed order: properties, then the failure, error or skipped element if
// there is one, then the plain output. The measurements appear both as properties, for tools, and
// as lines of output, for people.
std::string testcase(const std::string& suite, const PlanStep& planned, const StepResult& step) {
    std::string operatorLine = step.asked ? answerText(planned, step) : "";
    std::string xml = "    <testcase" + attribute("name", planned.name) + attribute("classname", suite) +
                      attribute("time", seconds3(stepSeconds(step))) + ">\n";
    xml += "      <properties>\n";
    xml += property("action", planned.motion.kind != MotionKind::None ? motionTestText(planned.motion) : actionText(planned.action), "        ");
    if (step.actionMade) xml += property("driver_text", step.driverText, "        ");
    if (step.asked) xml += property("operator", operatorLine, "        ");
    if (step.iterations > 0) xml += property("iterations", iterationsText(step), "        ");
    // A marginal step gets no failure element, so this property is where the report says why it
    // was marginal.
    if (step.verdict == Verdict::Marginal) xml += property("marginal", stepMessage(step), "        ");
    std::vector<std::string> lines = measurementLines(planned, step);
    for (std::size_t k = 0; k < lines.size(); ++k) {
        xml += property("measurement." + std::string(kMeasures[planned.expect[k].measure].key) +
                            (planned.expect[k].still ? ".moved" : ""),
                        lines[k], "        ");
    }
    for (const MotionFigure& f : step.motion.figures) {
        xml += property("measurement." + motionFigureName(f), motionFigureText(f, planned.motion.dof), "        ");
    }
    xml += "      </properties>\n";
    // A failed limit is a JUnit failure and a skipped step is marked skipped. A passing verdict
    // gets no element, and whatever remains, such as an abort or a station fault, becomes an error
    // whose type attribute names the verdict.
    const char* element = step.verdict == Verdict::Fail      ? "failure"
                          : step.verdict == Verdict::Skipped ? "skipped"
                          : verdictPasses(step.verdict)      ? nullptr
                                                             : "error";
    if (element != nullptr) {
        std::string message = stepMessage(step);
        xml += "      <" + std::string(element) + attribute("message", message);
        if (step.verdict != Verdict::Skipped) xml += attribute("type", verdictName(step.verdict));
        xml += ">" + markupText(message);
        for (const std::string& detail : step.details) xml += "\n" + markupText(detail);
        xml += "</" + std::string(element) + ">\n";
    }
    // The operator's line goes in front only now. Added earlier, it would shift the lines against
    // the expectations in the property loop above.
    if (step.asked) lines.insert(lines.begin(), operatorLine);
    for (const std::string& line : motionLines(planned, step.motion)) lines.push_back(line);
    if (!lines.empty()) {
        xml += "      <system-out>";
        for (const std::string& line : lines) xml += markupText(line + "\n");
        xml += "</system-out>\n";
    }
    return xml + "    </testcase>\n";
}

// A driver that does not start is reported as a test case of its own, so that the report shows an
// error even when no step ran.
std::string startTestcase(const std::string& suite, const std::string& error) {
    return "    <testcase" + attribute("name", "start") + attribute("classname", suite) + attribute("time", "0.000") +
           ">\n      <error" + attribute("message", "the driver did not start: " + error) +
           attribute("type", "ERROR") + ">" + markupText("the driver did not start: " + error) +
           "</error>\n    </testcase>\n";
}

std::string parkTestcase(const std::string& suite, const RunResult& result) {
    std::string xml = "    <testcase" + attribute("name", "park at the end") + attribute("classname", suite) +
                      attribute("time", seconds3(result.park.seconds)) + ">\n";
    xml += "      <properties>\n" + property("park", parkText(result), "        ") + "      </properties>\n";
    // The property above tells how the park went in either case; only an unconfirmed park adds a
    // failure, which junitReport counts with the failed steps.
    if (!result.park.confirmed) {
        xml += "      <failure" + attribute("message", parkText(result)) + attribute("type", "FAIL") + ">" +
               markupText(parkText(result)) + "</failure>\n";
    }
    return xml + "    </testcase>\n";
}

// One line however narrow the terminal: a line that wrapped would leave a
// copy above at every redraw.
void showProgress(TerminalListener* terminal, std::string text) {
    // One column is left free: 80 columns allow 79. The lower bound of 1 keeps a width of 0 or
    // less from turning into a huge unsigned length.
    cutWholeCharacters(&text, static_cast<std::size_t>(std::max(1, termbaseColumns() - 1)));
    termbaseEraseLine();
    std::fputs(text.c_str(), stdout);
    // The text ends without a newline, so buffered output would not appear until flushed.
    std::fflush(stdout);
    terminal->progressShown = true;
}

void stepWaits(void* context, const Plan& plan, int step, double waited, double limit) {
    TerminalListener* terminal = static_cast<TerminalListener*>(context);
    // A tenth of a second is as fine as a person reads it.
    if (!termbaseOutputIsTerminal() || (step == terminal->shownStep && waited - terminal->shownAt < 0.1)) return;
    terminal->shownStep = step;
    terminal->shownAt = waited;
    char times[64];
    std::snprintf(times, sizeof times, ": waiting %.2f s of %.2f s", waited, limit);
    showProgress(terminal, stepLabel(plan, step) + times);
}

void stepEnds(void* context, const Plan& plan, const RunResult& result, int step) {
    TerminalListener* terminal = static_cast<TerminalListener*>(context);
    // The progress line has no newline of its own, so without this the result would be printed
    // onto its end.
    clearProgress(terminal);
    const StepResult& s = result.steps[static_cast<std::size_t>(step)];
    std::printf("%s: %s %s s\n", stepLabel(plan, step).c_str(), verdictName(s.verdict),
                seconds3(stepSeconds(s)).c_str());
    bool passed = verdictPasses(s.verdict);
    if (s.iterations > 0) std::printf("    %s\n", iterationsText(s).c_str());
    if (s.asked) std::printf("    %s\n", terminalText(answerText(plan.steps[static_cast<std::size_t>(step)], s)).c_str());
    for (const std::string& line : motionLines(plan.steps[static_cast<std::size_t>(step)], s.motion)) {
        std::printf("    %s\n", line.c_str());
    }
    // A marginal step passes, yet its reasons are printed like those of a failure.
    if (!passed || s.verdict == Verdict::Marginal) {
        if (!s.summary.empty()) std::printf("    %s\n", terminalText(s.summary).c_str());
        for (const std::string& detail : s.details) std::printf("    %s\n", terminalText(detail).c_str());
    }
    // A plain pass shows its measurements only when verbose. Marginal, failed, erred and aborted
    // steps get this far and show them regardless.
    if (s.verdict == Verdict::Pass && !terminal->verbose) return;
    if (s.verdict == Verdict::Skipped) return;
    for (const std::string& line : measurementLines(plan.steps[static_cast<std::size_t>(step)], s)) {
        std::printf("      %s\n", terminalText(line).c_str());
    }
}

// "42 s", "12 m 05 s", "3 h 20 m".
std::string durationText(double seconds) {
    // Rounding once, before choosing the form, keeps the parts consistent: 59.6 s becomes 60 and
    // prints as "1 m 00 s", not "60 s". A negative time counts as 0.
    long whole = std::lround(std::max(0.0, seconds));
    char text[48];
    if (whole < 60) {
        std::snprintf(text, sizeof text, "%ld s", whole);
    } else if (whole < 3600) {
        std::snprintf(text, sizeof text, "%ld m %02ld s", whole / 60, whole % 60);
    } else {
        // Seconds are dropped from an hour on: 12000 s is 3 hours and 200 % 60 = 20 minutes.
        std::snprintf(text, sizeof text, "%ld h %02ld m", whole / 3600, whole / 60 % 60);
    }
    return text;
}

// Notes when each repeated block began, for the progress of its iterations.
void readingTaken(void* context, const Plan& plan, int step, const Reading& reading, const StepResult*) {
    TerminalListener* terminal = static_cast<TerminalListener*>(context);
    // Kept on every reading, as blockGoesOn is given no time and works out the time gone from this
    // one.
    terminal->lastReading = reading.seconds;
    int block = step >= 0 ? plan.steps[static_cast<std::size_t>(step)].block : -1;
    // Only the first reading in a different block sets its beginning; later iterations of the same
    // block must not restart the clock.
    if (block < 0 || block == terminal->block) return;
    terminal->block = block;
    terminal->blockBegan = reading.seconds;
    // A time this far in the past makes the first log line of the new block due at once.
    terminal->blockLogged = -1e300;
}

void blockGoesOn(void* context, const Plan& plan, int block, int iteration, int failedIterations) {
    TerminalListener* terminal = static_cast<TerminalListener*>(context);
    const RepeatBlock& repeat = plan.blocks[static_cast<std::size_t>(block)];
    // Without a reading from this block there is no beginning to count from, so the time gone is
    // taken as 0.
    double gone = terminal->block == block ? terminal->lastReading - terminal->blockBegan : 0.0;
    // With a set number of iterations the time left is estimated from the mean so far: 30 s for 10
    // of 40 is 3 s each, so about 90 s are left. With a set duration of 600 s it is simply 570 s.
    // The division needs an iteration of at least 1.
    double left = repeat.times > 0 ? gone / iteration * (repeat.times - iteration) : repeat.durationSeconds - gone;
    std::string text = "repeat " + terminalText(repeat.name) + ": iteration " + std::to_string(iteration) +
                       (repeat.times > 0 ? " of " + std::to_string(repeat.times) : "") + ", " +
                       std::to_string(failedIterations) + " failed, " + durationText(gone) + " gone, " +
                       (repeat.times > 0 ? "about " : "") + durationText(left) + " left";
    // A terminal has one line redrawn in place. Elsewhere each update would stay in the log, so
    // lines are spaced at least kBlockLogSeconds apart.
    if (termbaseOutputIsTerminal()) {
        showProgress(terminal, text);
    } else if (gone - terminal->blockLogged >= kBlockLogSeconds) {
        terminal->blockLogged = gone;
        std::printf("%s\n", text.c_str());
        std::fflush(stdout);
    }
}

void startFails(void* context, const RunResult& result) {
    clearProgress(static_cast<TerminalListener*>(context));
    std::printf("start: ERROR %s\n", terminalText(result.startError).c_str());
}

// Joins the limits of a step and its expected driver text with commas, and returns an empty string
// when the step expects nothing, which printPlan uses to leave the phrase out. The text is raw,
// and the caller escapes it.
std::string expectationsText(const PlanStep& step) {
    std::string text;
    for (const Expectation& e : step.expect) {
        text += std::string(text.empty() ? "" : ", ") + kMeasures[e.measure].key + " " + limitsText(e);
    }
    if (step.expectsDriverText) text += std::string(text.empty() ? "" : ", ") + "driver_text \"" + step.driverText + "\"";
    return text;
}

}  // namespace

// The operator's text goes in unescaped because the sentence serves both the terminal and the
// JUnit report, and each escapes it in its own way.
std::string answerText(const PlanStep& step, const StepResult& result) {
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.1f", result.answerSeconds);
    return std::string(step.operatorKind == OperatorKind::Ask ? "asked \"" : "prompted \"") + step.operatorText +
           "\": " + operatorAnswerName(result.answer) + " after " + seconds + " s";
}

std::string iterationsText(const StepResult& result) {
    std::string text = std::to_string(result.passedIterations) + " of " + std::to_string(result.iterations) +
                       " iterations passed";
    // Iterations count from 1, so 0 here means that none failed and the sentence ends after the
    // counts.
    if (result.firstFailedIteration > 0) {
        text += "; the first to fail was iteration " + std::to_string(result.firstFailedIteration) + ": " +
                result.firstFailure;
    }
    return text;
}

RunListener terminalListener(TerminalListener* terminal) {
    // The order must match the members of RunListener. The listener keeps only a pointer to the
    // terminal state, which must therefore live as long as the run uses it.
    return {terminal, startFails, stepWaits, stepEnds, blockGoesOn, readingTaken};
}

std::string measurementText(const Expectation& e, const Measurement& m, double stepStart) {
    const MeasureRow& row = kMeasures[e.measure];
    std::string unit = row.unit[0] != '\0' ? std::string(" ") + row.unit : "";
    std::string name = std::string(row.key) + (e.still ? " moved" : "");
    // Without samples there are no numbers to show, only the limits that were asked for.
    if (m.samples == 0) return name + " not read, limits " + limitsText(e);
    bool integer = row.integer && !e.still;
    std::string text = name + " = " + number(m.value, integer) + unit + ", limits " + limitsText(e);
    // An integer is compared with a list of allowed values, so a distance to a limit would say
    // nothing about it.
    if (!integer) text += ", margin " + number(measurementMargin(e, m.value), false);
    text += ", lowest " + number(m.lowest, integer) + ", highest " + number(m.highest, integer);
    text += m.heldAt >= 0.0 ? ", held from " + seconds3(stepStart + m.heldAt) + " s" : ", not held at the end";
    // The mark means outside the inner band. With a band of 2 to 8, a value of 8.5 is marked and 8
    // itself is not.
    if (e.hasMarginal && !integer && (m.value < e.marginalLow || m.value > e.marginalHigh)) text += ", MARGINAL";
    return text;
}

std::string overridesText(const Plan& plan, const std::vector<std::string>& overrides) {
    std::string text;
    for (const std::string& name : overrides) {
        // Shows the value the plan now holds, so the overrides must have been applied to the plan
        // before this is called. A name not listed here is followed by an empty value.
        std::string value = name == "start"        ? plan.start[0] + "," + plan.start[1] + "," + plan.start[2]
                            : name == "platform"   ? std::to_string(plan.platform)
                            : name == "keep_going" ? (plan.keepGoing ? "true" : "false")
                            : name == "sample_ms"  ? std::to_string(plan.sampleMs)
                                                   : "";
        text += (text.empty() ? "" : ", ") + name + " " + value;
    }
    return text;
}

std::string parkText(const RunResult& result) {
    const ParkResult& park = result.park;
    // Whether the park was sent is asked first, since the other fields describe only a park that
    // was sent.
    if (!park.sent) return "park: not sent (park_at_end = false)";
    if (park.confirmed) return "park: confirmed in " + seconds3(park.seconds) + " s";
    return "park: NOT CONFIRMED: " + park.why;
}

void printRunEnd(TerminalListener* terminal, const RunResult& result) {
    clearProgress(terminal);
    // The park line is left out only when the driver did not start and no park was sent.
    if (result.park.sent || !result.startFailed) std::printf("%s\n", terminalText(parkText(result)).c_str());
    if (!result.stationFault.empty()) {
        std::printf("station fault, not the unit's: %s\n", terminalText(result.stationFault).c_str());
    }
    Counts c = countOf(result);
    std::string marginal = c.marginal > 0 ? " (" + std::to_string(c.marginal) + " marginal)" : "";
    std::printf("%zu step%s: %d passed%s, %d failed, %d erred, %d skipped, %d aborted: %s\n", result.steps.size(),
                result.steps.size() == 1 ? "" : "s", c.passed, marginal.c_str(), c.failed, c.erred, c.skipped,
                c.aborted, verdictName(runVerdict(result)));
}

void printPlan(const Plan& plan) {
    std::printf("plan %s: %zu step%s, platform %d, sample every %d ms%s%s\n", terminalText(plan.name).c_str(),
                plan.steps.size(), plan.steps.size() == 1 ? "" : "s", plan.platform, plan.sampleMs,
                plan.keepGoing ? ", keep going" : "", plan.parkAtEnd ? "" : ", no park at the end");
    if (plan.hasStart) {
        std::printf("start: start_ZOR3DOF2(\"%s\", \"%s\", \"%s\")\n", terminalText(plan.start[0]).c_str(),
                    terminalText(plan.start[1]).c_str(), terminalText(plan.start[2]).c_str());
    } else {
        std::printf("start: start_ZOR3DOF()\n");
    }
    double motionTime = 0.0;
    for (std::size_t i = 0; i < plan.steps.size(); ++i) {
        const PlanStep& step = plan.steps[i];
        // The heading of a repeated block is printed just before its first step. Blocks count
        // steps from 0: a first of 2 and a count of 3 print as steps 3 to 5.
        if (step.block >= 0 && plan.blocks[static_cast<std::size_t>(step.block)].first == static_cast<int>(i)) {
            const RepeatBlock& block = plan.blocks[static_cast<std::size_t>(step.block)];
            if (block.times > 0) {
                std::printf("repeat %s: %d times, steps %d to %d\n", terminalText(block.name).c_str(), block.times,
                            block.first + 1, block.first + block.count);
            } else {
                std::printf("repeat %s: for %g s, steps %d to %d\n", terminalText(block.name).c_str(),
                            block.durationSeconds, block.first + 1, block.first + block.count);
            }
        }
        std::printf("[%zu/%zu] %s: %s", i + 1, plan.steps.size(), terminalText(step.name).c_str(),
                    step.motion.kind != MotionKind::None ? motionTestText(step.motion).c_str() : actionText(step.action).c_str());
        if (step.operatorKind != OperatorKind::None) {
            std::printf(", %s \"%s\"", step.operatorKind == OperatorKind::Ask ? "ask" : "prompt",
                        terminalText(step.operatorText).c_str());
            if (step.answerWithinSeconds > 0.0) std::printf(" within %g s", step.answerWithinSeconds);
        }
        if (step.beyondRange) std::printf(" (beyond its range)");
        if (step.waitSeconds > 0.0) std::printf(", wait %g s", step.waitSeconds);
        // Each planned step adds its time once, whatever its block's repeats, so the total is for
        // one pass through the plan.
        if (step.motion.kind != MotionKind::None) motionTime += motionSeconds(step.motion);
        std::string expected = expectationsText(step);
        if (!expected.empty()) std::printf(", expect %s", terminalText(expected).c_str());
        // The time limit and the hold are printed only for expectations without a fixed wait.
        if (!step.expect.empty() && step.waitSeconds <= 0.0) {
            std::printf(" within %g s, held %g s", step.withinSeconds, step.holdSeconds);
        }
        std::printf("\n");
    }
    if (motionTime > 0.0) {
        std::printf("motion tests: %.1f s on a platform (their cycles, fades and settling; a repeated block's once)\n",
                    motionTime);
    }
    if (plan.parkAtEnd) {
        std::printf("end: rumble off, park platform%s", platformsToPark(plan).size() == 1 ? "" : "s");
        for (int id : platformsToPark(plan)) std::printf(" %d", id);
        std::printf(" and wait for it up to %g s, close\n", plan.parkTimeoutSeconds);
    } else {
        std::printf("end: rumble off, close\n");
    }
}

std::string junitReport(const Plan& plan, const RunResult& result, const ReportContext& context) {
    Counts c = countOf(result);
    // Parking becomes a test case only when it was sent after a successful start. A failed start
    // therefore adds its own case and never a park case as well.
    bool parkCase = result.park.sent && !result.startFailed;
    int parkFailed = parkCase && !result.park.confirmed ? 1 : 0;
    // Five steps and a park make 6 tests. If that park is not confirmed, it adds 1 to the failures
    // but nothing to the errors, where aborted steps are counted too.
    int tests = static_cast<int>(result.steps.size()) + (result.startFailed ? 1 : 0) + (parkCase ? 1 : 0);
    int errors = c.erred + c.aborted + (result.startFailed ? 1 : 0);
    std::string counts = attribute("tests", std::to_string(tests)) +
                         attribute("failures", std::to_string(c.failed + parkFailed)) +
                         attribute("errors", std::to_string(errors)) + attribute("skipped", std::to_string(c.skipped)) +
                         attribute("time", seconds3(result.seconds));
    // The report holds a single suite, so the outer element and the suite carry the same counts.
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites" + attribute("name", plan.name) +
                      counts + ">\n  <testsuite" + attribute("name", plan.name) + counts +
                      attribute("timestamp", context.timestamp) + attribute("hostname", context.hostname) + ">\n";
    xml += "    <properties>\n" + property("serial", context.serial) + property("plan", plan.path) +
           property("plan.sha256", plan.sha256) + property("program", "zor3dof-plan " + context.version) +
           property("operator", context.operatorName);
    if (plan.hasStart) {
        for (int i = 0; i < 3; ++i) xml += property("start." + std::to_string(i + 1), plan.start[i]);
    } else {
        xml += property("start", "start_ZOR3DOF()");
    }
    if (!context.overrides.empty()) xml += property("overrides", overridesText(plan, context.overrides));
    xml += property("park", parkText(result));
    xml += "    </properties>\n";
    if (result.startFailed) xml += startTestcase(plan.name, result.startError);
    // The loop is bounded by the results alone, so the plan must be the one that was run and have
    // at least as many steps.
    for (std::size_t i = 0; i < result.steps.size(); ++i) xml += testcase(plan.name, plan.steps[i], result.steps[i]);
    if (parkCase) xml += parkTestcase(plan.name, result);
    return xml + "  </testsuite>\n</testsuites>\n";
}
