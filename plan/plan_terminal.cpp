/*
 * Prints a run while it happens and a plan without running it. terminalListener ties the callbacks
 * here to one TerminalListener, which holds the state between calls. The progress line is written
 * without a newline: showProgress redraws it in place and sets progressShown, and stepEnds,
 * startFails and printRunEnd clear it before they print whole lines. readingTaken keeps the times
 * from which blockGoesOn, which is given no time of its own, works out how long a repeated block
 * has run and has left.
 */
#include "plan_terminal.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "plan_motion_run.h"
#include "plan_record.h"
#include "run_phrases.h"
#include "termbase.h"
#include "text_escape.h"

namespace {

// Steps count from 0 in the plan and from 1 on the screen: step 0 of 12 is "[1/12] " and its name.
// The step must be a valid index, since it is not checked here.
std::string stepLabel(const Plan& plan, int step) {
    return "[" + std::to_string(step + 1) + "/" + std::to_string(plan.steps.size()) + "] " +
           terminalText(plan.steps[static_cast<std::size_t>(step)].name);
}

// Does nothing unless a progress line is up, so no erase is sent into a log.
void clearProgress(TerminalListener* terminal) {
    if (!terminal->progressShown) return;
    termbaseEraseLine();
    terminal->progressShown = false;
}

// One line however narrow the terminal: a line that wrapped would leave a
// copy above at every redraw.
void showProgress(TerminalListener* terminal, std::string text) {
    // One column short of the width, and at least 1 should the width come back as 0 or 1.
    cutWholeCharacters(&text, static_cast<std::size_t>(std::max(1, termbaseColumns() - 1)));
    termbaseEraseLine();
    std::fputs(text.c_str(), stdout);
    // The text has no newline, so without the flush it could sit in the buffer unseen.
    std::fflush(stdout);
    terminal->progressShown = true;
}

// Draws a step's first wait at once, then the same step again when waited is 0.1 s past shownAt:
// after a draw at 1.20 s, a call at 1.25 s is dropped and one at 1.31 s is drawn.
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

// The progress line goes first, or the verdict would be printed on the end of it. The step is then
// read through recordStepOf, so the terminal shows the same values as the run's record.
void stepEnds(void* context, const Plan& plan, const RunResult& result, int step) {
    TerminalListener* terminal = static_cast<TerminalListener*>(context);
    clearProgress(terminal);
    const RecordStep s = recordStepOf(plan, result, step);
    std::printf("%s: %s %s s\n", stepLabel(plan, step).c_str(), verdictName(s.verdict),
                secondsFixed(stepSeconds(s)).c_str());
    bool passed = verdictPasses(s.verdict);
    if (s.iterations) std::printf("    %s\n", iterationsText(*s.iterations).c_str());
    if (s.operatorAnswer) std::printf("    %s\n", terminalText(answerText(*s.operatorAnswer)).c_str());
    for (const std::string& line : motionLines(s)) std::printf("    %s\n", line.c_str());
    // Marginal is named on its own so that its summary and details show even where verdictPasses
    // counts it as passed.
    if (!passed || s.verdict == Verdict::Marginal) {
        if (!s.summary.empty()) std::printf("    %s\n", terminalText(s.summary).c_str());
        for (const std::string& detail : s.details) std::printf("    %s\n", terminalText(detail).c_str());
    }
    // Past the two returns, measurements are printed for a marginal or failing step in any mode,
    // for a plain pass when verbose, and for a skipped step not at all.
    if (s.verdict == Verdict::Pass && !terminal->verbose) return;
    if (s.verdict == Verdict::Skipped) return;
    for (const std::string& line : measurementLines(s)) std::printf("      %s\n", terminalText(line).c_str());
}

// "42 s", "12 m 05 s", "3 h 20 m".
std::string durationText(double seconds) {
    // Rounded before the form is chosen, so 59.6 s becomes 60 and reads "1 m 00 s", not "60 s". A
    // negative time, as when a block overruns its duration, reads "0 s".
    long whole = std::lround(std::max(0.0, seconds));
    char text[48];
    if (whole < 60) {
        std::snprintf(text, sizeof text, "%ld s", whole);
    } else if (whole < 3600) {
        std::snprintf(text, sizeof text, "%ld m %02ld s", whole / 60, whole % 60);
    } else {
        // The seconds are dropped from an hour on: 12000 s is 200 minutes, which gives 3 h and 200
        // % 60 = 20 m.
        std::snprintf(text, sizeof text, "%ld h %02ld m", whole / 3600, whole / 60 % 60);
    }
    return text;
}

// Notes when each repeated block began, for the progress of its iterations.
void readingTaken(void* context, const Plan& plan, int step, const Reading& reading, const StepResult*) {
    TerminalListener* terminal = static_cast<TerminalListener*>(context);
    terminal->lastReading = reading.seconds;
    // A reading outside the steps has a negative step and counts for no block. It still moves
    // lastReading.
    int block = step >= 0 ? plan.steps[static_cast<std::size_t>(step)].block : -1;
    if (block < 0 || block == terminal->block) return;
    terminal->block = block;
    terminal->blockBegan = reading.seconds;
    // So far in the past that the block's first finished iteration is logged whatever its time.
    terminal->blockLogged = -1e300;
}

void blockGoesOn(void* context, const Plan& plan, int block, int iteration, int failedIterations) {
    TerminalListener* terminal = static_cast<TerminalListener*>(context);
    const RepeatBlock& repeat = plan.blocks[static_cast<std::size_t>(block)];
    // Until a reading has been noted for this block, blockBegan belongs to another one, so the
    // time gone is taken as 0.
    double gone = terminal->block == block ? terminal->lastReading - terminal->blockBegan : 0.0;
    // A counted block is estimated from its mean so far: 4 of 10 iterations in 120 s are 30 s
    // each, so 6 more take about 180 s. This needs iteration to be at least 1. A timed block just
    // subtracts.
    double left = repeat.times > 0 ? gone / iteration * (repeat.times - iteration) : repeat.durationSeconds - gone;
    std::string text = "repeat " + terminalText(repeat.name) + ": iteration " + std::to_string(iteration) +
                       (repeat.times > 0 ? " of " + std::to_string(repeat.times) : "") + ", " +
                       std::to_string(failedIterations) + " failed, " + durationText(gone) + " gone, " +
                       (repeat.times > 0 ? "about " : "") + durationText(left) + " left";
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

// Lists the limits in plan order, joined by commas. It is empty for a step that expects nothing,
// and printPlan then leaves out the word "expect".
std::string expectationsText(const PlanStep& step) {
    std::string text;
    for (const Expectation& e : step.expect) {
        text += std::string(text.empty() ? "" : ", ") + kMeasures[e.measure].key + " " + limitsText(e);
    }
    if (step.expectsDriverText)
        text += std::string(text.empty() ? "" : ", ") + "driver_text \"" + step.driverText + "\"";
    return text;
}

}  // namespace

RunListener terminalListener(TerminalListener* terminal) {
    // The values are matched to RunListener's fields by position, so their order must follow its
    // declaration. Only the pointer is kept: the TerminalListener must outlive the run.
    return {terminal, startFails, stepWaits, stepEnds, blockGoesOn, readingTaken};
}

void printRunEnd(TerminalListener* terminal, const RunRecord& record) {
    clearProgress(terminal);
    // The park line is left out just when the start failed and no park was sent, as there is then
    // nothing to tell.
    if (record.end.park.sent || !record.startFailed) {
        std::printf("%s\n", terminalText(parkText(record.end.park)).c_str());
    }
    if (!record.stationFault.empty()) {
        std::printf("station fault, not the unit's: %s\n", terminalText(record.stationFault).c_str());
    }
    VerdictCounts c = verdictCounts(record);
    std::string marginal = c.marginal > 0 ? " (" + std::to_string(c.marginal) + " marginal)" : "";
    std::printf("%zu step%s: %d passed%s, %d failed, %d erred, %d skipped, %d aborted: %s\n", record.steps.size(),
                record.steps.size() == 1 ? "" : "s", c.passed, marginal.c_str(), c.failed, c.erred, c.skipped,
                c.aborted, verdictName(record.verdict));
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
    // Adds each motion test once, also inside a repeated block, as the closing line says.
    double motionTime = 0.0;
    for (std::size_t i = 0; i < plan.steps.size(); ++i) {
        const PlanStep& step = plan.steps[i];
        // The heading comes before the block's first step alone. first counts from 0: a block with
        // first 2 and count 3 is shown as steps 3 to 5.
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
                    step.motion.kind != MotionKind::None ? motionTestText(step.motion).c_str()
                                                         : actionText(step.action).c_str());
        if (step.operatorKind != OperatorKind::None) {
            std::printf(", %s \"%s\"", step.operatorKind == OperatorKind::Ask ? "ask" : "prompt",
                        terminalText(step.operatorText).c_str());
            if (step.answerWithinSeconds > 0.0) std::printf(" within %g s", step.answerWithinSeconds);
        }
        if (step.beyondRange) std::printf(" (beyond its range)");
        if (step.waitSeconds > 0.0) std::printf(", wait %g s", step.waitSeconds);
        if (step.motion.kind != MotionKind::None) motionTime += motionSeconds(step.motion);
        std::string expected = expectationsText(step);
        if (!expected.empty()) std::printf(", expect %s", terminalText(expected).c_str());
        // The time limit and hold are shown where a step has limits and no fixed wait; with a
        // wait, that time was printed above.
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
        // platformsToPark gives both the plural and the list, so the two agree.
        std::printf("end: rumble off, park platform%s", platformsToPark(plan).size() == 1 ? "" : "s");
        for (int id : platformsToPark(plan)) std::printf(" %d", id);
        std::printf(" and wait for it up to %g s, close\n", plan.parkTimeoutSeconds);
    } else {
        std::printf("end: rumble off, close\n");
    }
}

void printOverrides(const Plan& plan, const std::vector<std::string>& overrides) {
    if (overrides.empty()) return;
    // A scratch record, filled just far enough for overridesText to word the settings; it is not
    // kept.
    RunRecord settings;
    settings.overrides = overrides;
    recordSettings(plan, &settings);
    std::printf("settings over the plan's: %s\n", terminalText(overridesText(settings)).c_str());
}
