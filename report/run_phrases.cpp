/*
 * Turns the values of a run record into the phrases, numbers and counts that the JUnit and HTML
 * reports share, so both word the same fact alike. Numbers pass through one formatting helper, and
 * a missing optional value becomes NaN on the way, which prints as such and fails every range
 * test. A step's measurements take one of two paths: measurementLines for an ordinary step,
 * motionLines for a motion step, each giving an empty list for the other kind. Nothing here
 * changes the record or keeps state between calls.
 */
#include "run_phrases.h"

#include <cmath>
#include <cstdio>
#include <limits>

namespace {

// The suffix the record gives a measure of how far it moved.
constexpr char kMovedSuffix[] = "_moved";
// Less one for the terminating zero that sizeof counts, which leaves 6.
constexpr std::size_t kMovedSuffixSize = sizeof kMovedSuffix - 1;

// The format has to take exactly one double. A result longer than 47 characters is cut short, so
// the fixed words in a format have to stay few.
std::string formatted(const char* format, double value) {
    char text[48];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// A motion figure's number: four significant digits.
std::string figureNumber(double value) { return formatted("%.4g", value); }

// Every ordered comparison with NaN is false, so the callers have to choose the form of their
// limit tests with a missing value in mind.
double valueOf(const std::optional<double>& value) { return value.value_or(std::numeric_limits<double>::quiet_NaN()); }

// A whole number in full (every integer field is one), anything else to
// nine significant digits, which a float carries.
std::string actionValueText(double value) {
    // Below 1e15 a double holds whole numbers exactly. 1234567890 is written in full, where nine
    // digits would give 1.23456789e+09. Infinities and NaN fail the first test and take the other
    // format.
    bool whole = std::isfinite(value) && std::fabs(value) < 1e15 && value == std::floor(value);
    return formatted(whole ? "%.0f" : "%.9g", value);
}

}  // namespace

std::string measuredNumber(double value, bool integer) { return formatted(integer ? "%.0f" : "%.6g", value); }

std::string secondsFixed(double seconds) { return formatted("%.3f", seconds); }

std::string actionText(const RecordAction& action) {
    if (action.kind == "none") return "no action";
    // An action of one value named as the action itself is written as that value.
    if (action.values.size() == 1 && action.values[0].first == action.kind) {
        // A kind "command" with the single value command = 3 reads "command = 3" rather than
        // "command = { command = 3 }".
        return action.kind + " = " + actionValueText(action.values[0].second);
    }
    std::string text = action.kind + " = {";
    for (std::size_t f = 0; f < action.values.size(); ++f) {
        // Two values a and b read "kind = { a = 1, b = 0.5 }"; an action with none reads "kind = {
        // }".
        text += std::string(f ? ", " : " ") + action.values[f].first + " = " + actionValueText(action.values[f].second);
    }
    return text + " }";
}

bool measuresMovement(const RecordMeasurement& m) {
    // Strictly longer than the suffix, so a name that is nothing but the suffix is no movement and
    // measureKey never cuts a name down to nothing.
    return m.measure.size() > kMovedSuffixSize &&
           m.measure.compare(m.measure.size() - kMovedSuffixSize, kMovedSuffixSize, kMovedSuffix) == 0;
}

std::string measureKey(const RecordMeasurement& m) {
    return measuresMovement(m) ? m.measure.substr(0, m.measure.size() - kMovedSuffixSize) : m.measure;
}

std::string limitsText(const RecordMeasurement& m) {
    // A movement is worded by its upper limit alone.
    if (measuresMovement(m)) return formatted("moves at most %.6g", valueOf(m.high));
    if (!m.integer) {
        std::string limits = formatted("[%.6g", valueOf(m.low)) + formatted(", %.6g]", valueOf(m.high));
        // The marginal range is given only when both of its ends are known; a missing outer limit
        // is printed as NaN instead.
        if (!m.marginalLow || !m.marginalHigh) return limits;
        return limits + formatted(", marginal outside [%.6g", *m.marginalLow) + formatted(", %.6g]", *m.marginalHigh);
    }
    // Allowed values 1 and 2 read "{1, 2}", and an integer measure without a list reads "{}".
    std::string list = "{";
    if (m.allowed) {
        for (std::size_t i = 0; i < m.allowed->size(); ++i) list += (i ? ", " : "") + std::to_string((*m.allowed)[i]);
    }
    return list + "}";
}

std::string measurementText(const RecordMeasurement& m) {
    std::string unit = m.unit.empty() ? "" : " " + m.unit;
    std::string name = measureKey(m) + (measuresMovement(m) ? " moved" : "");
    // Without samples there is no value, margin or extreme to print, so only the limits follow.
    if (m.samples == 0) return name + " not read, limits " + limitsText(m);
    std::string text = name + " = " + measuredNumber(valueOf(m.value), m.integer) + unit + ", limits " + limitsText(m);
    if (!m.integer) text += ", margin " + measuredNumber(valueOf(m.margin), false);
    text += ", lowest " + measuredNumber(valueOf(m.lowest), m.integer) + ", highest " +
            measuredNumber(valueOf(m.highest), m.integer);
    text += m.heldAtS ? ", held from " + secondsFixed(*m.heldAtS) + " s" : ", not held at the end";
    const double value = valueOf(m.value);
    // A value exactly on a marginal limit is not marked, and neither is a missing one, as NaN
    // fails both comparisons.
    if (!m.integer && m.marginalLow && m.marginalHigh && (value < *m.marginalLow || value > *m.marginalHigh)) {
        text += ", MARGINAL";
    }
    return text;
}

std::string figureText(const RecordMeasurement& f) {
    std::string text = f.measure + " = " + figureNumber(valueOf(f.value)) + " " + f.unit;
    if (f.low && f.high) text += ", limits " + formatted("[%.6g", *f.low) + formatted(", %.6g]", *f.high);
    // With a single sample the lowest, highest and mean add nothing to the value, so they are left
    // out.
    if (f.samples > 1) {
        text += ", lowest " + figureNumber(valueOf(f.lowest)) + ", highest " + figureNumber(valueOf(f.highest)) +
                ", mean " + figureNumber(valueOf(f.mean));
    }
    return text;
}

// One line for each frequency, then one for the turn-around deviation and one for the step
// response where the motion has them.
std::vector<std::string> motionLines(const RecordStep& step) {
    std::vector<std::string> lines;
    if (!step.motion) return lines;
    const RecordMotion& motion = *step.motion;
    for (const RecordResponsePoint& p : motion.points) {
        std::string line = figureNumber(p.hz) + " Hz: gain " + figureNumber(p.gainDb) + " dB, phase " +
                           figureNumber(p.phaseDeg) + " deg, residual " + figureNumber(p.residual) + " " + motion.unit +
                           "; axes gain";
        // A space goes before the first axis and a slash before the others, as in "gain 1/2/3".
        for (std::size_t axis = 0; axis < 3; ++axis) line += (axis ? "/" : " ") + figureNumber(p.axes[axis].gainDb);
        line += " dB, phase";
        for (std::size_t axis = 0; axis < 3; ++axis) line += (axis ? "/" : " ") + figureNumber(p.axes[axis].phaseDeg);
        line += " deg";
        // A figure of this frequency outside its limits (one never measured is outside them).
        const std::string at = "@" + figureNumber(p.hz) + "Hz";
        bool missed = false;
        // Figures are matched by the end of their name, so the name has to write the frequency
        // with the same four digits: 0.5 gives "@0.5Hz". The @ keeps a figure at 12 Hz from
        // matching 2 Hz.
        for (const RecordMeasurement& f : step.measurements) {
            bool ofThisFrequency =
                f.measure.size() >= at.size() && f.measure.compare(f.measure.size() - at.size(), at.size(), at) == 0;
            double value = valueOf(f.value);
            // Asks for "not inside" rather than "below or above": a missing value is NaN, for
            // which the second form would be false and the figure would look met.
            if (ofThisFrequency && f.low && f.high && !(value >= *f.low && value <= *f.high)) missed = true;
        }
        lines.push_back(line + (missed ? ": OUTSIDE" : ""));
    }
    if (motion.deviation) {
        std::string line = "turn-around deviation";
        for (std::size_t axis = 0; axis < 3; ++axis)
            line += (axis ? "/" : " ") + figureNumber((*motion.deviation)[axis]);
        lines.push_back(line + " mm/s2 (axes 1/2/3)");
    }
    if (motion.step) {
        const RecordStepResponse& s = *motion.step;
        const std::string& unit = motion.unit;
        lines.push_back("step " + figureNumber(s.startValue) + " to " + figureNumber(s.targetValue) + " " + unit +
                        ": delay " + figureNumber(s.delayS) + " s, rise " + figureNumber(s.riseS) + " s, overshoot " +
                        figureNumber(s.overshootPct) + " %, settling " + figureNumber(s.settlingS) +
                        " s, final error " + figureNumber(s.finalError) + " " + unit);
    }
    return lines;
}

std::string overridesText(const RunRecord& record) {
    std::string text;
    // Only the names of the settings are kept as overrides; the values come from what the record
    // says the run used.
    for (const std::string& name : record.overrides) {
        std::string value;
        if (name == "start" && record.startTexts) {
            value = (*record.startTexts)[0] + "," + (*record.startTexts)[1] + "," + (*record.startTexts)[2];
        } else if (name == "platform") {
            value = std::to_string(record.platform);
        } else if (name == "keep_going") {
            value = record.keepGoing ? "true" : "false";
        } else if (name == "sample_ms") {
            value = std::to_string(record.sampleMs);
        }
        // Two settings read "platform 2, keep_going true".
        text += (text.empty() ? "" : ", ") + name + " " + value;
    }
    return text;
}

std::string answerText(const RecordOperator& answer) {
    // What the operator gave is quoted after the answer's name, and left out altogether when empty
    // so that no bare quotes appear.
    std::string given = answer.given.empty() ? "" : " \"" + answer.given + "\"";
    return std::string(answer.kind == "ask" ? "asked \"" : "prompted \"") + answer.text +
           "\": " + operatorAnswerName(answer.answer) + given + " after " + formatted("%.1f", answer.seconds) + " s";
}

std::string iterationsText(const RecordIterations& iterations) {
    std::string text =
        std::to_string(iterations.passed) + " of " + std::to_string(iterations.count) + " iterations passed";
    if (iterations.firstFailed) {
        text += "; the first to fail was iteration " + std::to_string(*iterations.firstFailed) + ": " +
                iterations.firstFailure;
    }
    return text;
}

std::string parkText(const RecordPark& park) {
    // Tested first, because whether a park was confirmed means something only once it was sent.
    if (!park.sent) return "park: not sent (park_at_end = false)";
    if (park.confirmed) return "park: confirmed in " + secondsFixed(park.waitedS) + " s";
    return "park: NOT CONFIRMED: " + park.why;
}

double stepSeconds(const RecordStep& step) {
    // A step with iterations reports their own time, which may differ from the width of its span
    // in the plot.
    return step.iterations ? step.iterations->seconds : step.endS - step.startS;
}

std::vector<std::string> measurementLines(const RecordStep& step) {
    std::vector<std::string> lines;
    if (step.motion) return lines;
    for (const RecordMeasurement& m : step.measurements) lines.push_back(measurementText(m));
    return lines;
}

VerdictCounts verdictCounts(const RunRecord& record) {
    VerdictCounts counts;
    for (const RecordStep& step : record.steps) {
        switch (step.verdict) {
            case Verdict::Pass: ++counts.passed; break;
            case Verdict::Marginal:
                // A marginal step counts as passed and also as marginal, so the fields can add up
                // to more than the steps: three passes and one marginal give 4 passed and 1
                // marginal.
                ++counts.passed;
                ++counts.marginal;
                break;
            case Verdict::Fail: ++counts.failed; break;
            case Verdict::Error: ++counts.erred; break;
            case Verdict::Skipped: ++counts.skipped; break;
            case Verdict::Aborted: ++counts.aborted; break;
            // Has no count of its own and is added to the errors, which is how the JUnit totals
            // include it.
            case Verdict::StationFault: ++counts.erred; break;
        }
    }
    return counts;
}

// Both reports ask this before they show the park as an entry of its own, which keeps the cases,
// the table and the plot in agreement.
bool parkEndsTheRun(const RunRecord& record) { return record.end.park.sent && !record.startFailed; }
