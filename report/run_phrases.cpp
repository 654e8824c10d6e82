#include "run_phrases.h"

#include <cmath>
#include <cstdio>
#include <limits>

namespace {

// The suffix the record gives a measure of how far it moved.
constexpr char kMovedSuffix[] = "_moved";
constexpr std::size_t kMovedSuffixSize = sizeof kMovedSuffix - 1;

std::string formatted(const char* format, double value) {
    char text[48];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

double valueOf(const std::optional<double>& value) {
    return value.value_or(std::numeric_limits<double>::quiet_NaN());
}

// A whole number in full (every integer field is one), anything else to
// nine significant digits, which a float carries.
std::string actionValueText(double value) {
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
        return action.kind + " = " + actionValueText(action.values[0].second);
    }
    std::string text = action.kind + " = {";
    for (std::size_t f = 0; f < action.values.size(); ++f) {
        text += std::string(f ? ", " : " ") + action.values[f].first + " = " + actionValueText(action.values[f].second);
    }
    return text + " }";
}

bool measuresMovement(const RecordMeasurement& m) {
    return m.measure.size() > kMovedSuffixSize &&
           m.measure.compare(m.measure.size() - kMovedSuffixSize, kMovedSuffixSize, kMovedSuffix) == 0;
}

std::string measureKey(const RecordMeasurement& m) {
    return measuresMovement(m) ? m.measure.substr(0, m.measure.size() - kMovedSuffixSize) : m.measure;
}

std::string limitsText(const RecordMeasurement& m) {
    if (measuresMovement(m)) return formatted("moves at most %.6g", valueOf(m.high));
    if (!m.integer) return formatted("[%.6g", valueOf(m.low)) + formatted(", %.6g]", valueOf(m.high));
    std::string list = "{";
    if (m.allowed) {
        for (std::size_t i = 0; i < m.allowed->size(); ++i) list += (i ? ", " : "") + std::to_string((*m.allowed)[i]);
    }
    return list + "}";
}

std::string measurementText(const RecordMeasurement& m) {
    std::string unit = m.unit.empty() ? "" : " " + m.unit;
    std::string name = measureKey(m) + (measuresMovement(m) ? " moved" : "");
    if (m.samples == 0) return name + " not read, limits " + limitsText(m);
    std::string text = name + " = " + measuredNumber(valueOf(m.value), m.integer) + unit + ", limits " + limitsText(m);
    if (!m.integer) text += ", margin " + measuredNumber(valueOf(m.margin), false);
    text += ", lowest " + measuredNumber(valueOf(m.lowest), m.integer) + ", highest " +
            measuredNumber(valueOf(m.highest), m.integer);
    text += m.heldAtS ? ", held from " + secondsFixed(*m.heldAtS) + " s" : ", never held";
    return text;
}

std::string answerText(const RecordOperator& answer) {
    return std::string(answer.kind == "ask" ? "asked \"" : "prompted \"") + answer.text +
           "\": " + operatorAnswerName(answer.answer) + " after " + formatted("%.1f", answer.seconds) + " s";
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
    if (!park.sent) return "park: not sent (park_at_end = false)";
    if (park.confirmed) return "park: confirmed in " + secondsFixed(park.waitedS) + " s";
    return "park: NOT CONFIRMED: " + park.why;
}

double stepSeconds(const RecordStep& step) { return step.iterations ? step.iterations->seconds : step.endS - step.startS; }

std::vector<std::string> measurementLines(const RecordStep& step) {
    std::vector<std::string> lines;
    for (const RecordMeasurement& m : step.measurements) lines.push_back(measurementText(m));
    return lines;
}

VerdictCounts verdictCounts(const RunRecord& record) {
    VerdictCounts counts;
    for (const RecordStep& step : record.steps) {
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

bool parkEndsTheRun(const RunRecord& record) { return record.end.park.sent && !record.startFailed; }
