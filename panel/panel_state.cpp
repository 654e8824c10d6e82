/*
 * Keeps the one PanelState that the station's thread and the server's threads share, and renders
 * it as JSON. Functions declared in the header take state->lock themselves where they touch the
 * state; the helpers in the unnamed namespaces expect it held, since the mutex is not recursive. A
 * change that browsers should see ends in changedNow. Input goes the other way: panelHandSerial
 * and panelHandAnswer leave a single line in handedLine and wake the terminal's waits, and
 * panelTakeLine collects it; a stop is a flag of its own that panelStopHanded reads.
 */
#include "panel_state.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "plan_measures.h"
#include "termbase.h"

namespace {

// The order is that of PanelSample::value, which panelStateJson sends as a bare array without
// names, so moving an entry here changes what each plotted column means. Being constexpr, the
// lookups happen at compile time and not at each reading.
constexpr int kPlotMeasures[6] = {measureIndex("axis1"),     measureIndex("axis2"),    measureIndex("axis3"),
                                  measureIndex("pitch_deg"), measureIndex("roll_deg"), measureIndex("heave_mm")};

// Called last, with the lock still held, so that no reader can see the new version together with
// half of the change.
void changedNow(PanelState* state) {
    ++state->version;
    state->changed.notify_all();
}

// A row for each of the plan's steps, none of them run yet.
void resetSteps(PanelState* state, const Plan& plan) {
    state->steps.clear();
    // The rows stand in the plan's order, so a step's index in the plan is also its row;
    // panelStepEnds counts on it.
    for (const PlanStep& step : plan.steps) state->steps.push_back({step.name, "", "", {}, 0.0});
}

// The newest goes in front, so the row dropped beyond kPanelUnitsKept is the oldest: with ten
// kept, the eleventh unit pushes out the first. Its page name stays in state->pages, which is not
// trimmed along with the rows.
void keepUnit(PanelState* state, const PanelUnitRow& unit) {
    state->units.push_front(unit);
    if (!unit.page.empty()) state->pages.insert(unit.page);
    while (state->units.size() > kPanelUnitsKept) state->units.pop_back();
}

// A new dialog, its answer not given yet.
void openDialog(PanelState* state, const std::string& kind, const std::string& step, const std::string& text,
                const std::vector<std::string>& choices, const std::string& unit) {
    PanelDialog& dialog = state->dialog;
    // The new id makes a late answer to the dialog before this one fail in panelHandAnswer with
    // 409, even when both have the same kind and choices.
    ++dialog.id;
    dialog.open = true;
    dialog.kind = kind;
    dialog.step = step;
    dialog.text = text;
    dialog.choices = choices;
    dialog.unit = unit;
    dialog.answer.clear();
    dialog.given.clear();
    dialog.answeredAt.clear();
    // An answer counts as the terminal's until panelTakeLine says otherwise; a serial taken from
    // the panel earlier must not mark this dialog as answered there.
    state->lastLineFromPanel = false;
}

// The length of the UTF-8 character at `at`, 0 when the bytes there are not one.
std::size_t utf8Length(const std::string& text, std::size_t at) {
    unsigned char first = static_cast<unsigned char>(text[at]);
    // The lead byte's high bits give the length: 0xC3 >> 5 is 6, so two bytes; 0xE2 >> 4 is 14,
    // three; 0xF0 >> 3 is 30, four. A continuation byte such as 0x80 fits none and gives 0.
    std::size_t length = first < 0x80 ? 1 : (first >> 5) == 6 ? 2 : (first >> 4) == 14 ? 3 : (first >> 3) == 30 ? 4 : 0;
    if (length == 0 || at + length > text.size()) return 0;
    // The mask drops the length bits: 0x1f for two bytes, 0x0f for three, 0x07 for four. For C3 A9
    // that leaves 3, and (3 << 6) | 0x29 is 0xE9.
    std::uint32_t code = length == 1 ? first : first & (0x7f >> length);
    for (std::size_t k = 1; k < length; ++k) {
        unsigned char next = static_cast<unsigned char>(text[at + k]);
        if ((next & 0xc0) != 0x80) return 0;
        code = (code << 6) | (next & 0x3f);
    }
    static const std::uint32_t kLeast[5] = {0, 0, 0x80, 0x800, 0x10000};
    // Refuses a character written longer than it needs, such as C0 AF, whose code 0x2F is below
    // the 0x80 that two bytes must reach, as well as surrogates and codes beyond Unicode's last.
    if (code < kLeast[length] || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) return 0;
    return length;
}

// JSON has no NaN or infinity, so a measure that was not read, kept as NAN in its sample, goes out
// as null.
void appendNumber(std::string& out, double value) {
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", value);
    out += text;
}

// The key is not escaped, so it must be plain text without quotes or backslashes.
void appendKey(std::string& out, const char* key) {
    out += '"';
    out += key;
    out += "\":";
}

void appendStrings(std::string& out, const std::vector<std::string>& texts) {
    out += '[';
    for (std::size_t i = 0; i < texts.size(); ++i) out += (i > 0 ? "," : "") + jsonString(texts[i]);
    out += ']';
}

std::string limitsOf(const Expectation& e) { return (e.still ? "moves at most " : "") + limitsText(e); }

}  // namespace

std::string jsonString(const std::string& text) {
    std::string out = "\"";
    for (std::size_t at = 0; at < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[at]);
        std::size_t length = utf8Length(text, at);
        // Only one byte is skipped, so a good character right after a bad byte survives: 0xC3
        // followed by 'a' becomes "?a".
        if (length == 0) {
            out += '?';
            ++at;
        } else if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
            ++at;
        } else if (c < 0x20 || c == 0x7f) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
            ++at;
        } else {
            out.append(text, at, length);
            at += length;
        }
    }
    return out + "\"";
}

std::string panelStatusOfVerdict(Verdict verdict) {
    switch (verdict) {
        case Verdict::Pass:
        case Verdict::Marginal:
        case Verdict::StationFault: return verdictName(verdict);
        case Verdict::Aborted: return "STOPPED";
        // The band says FAIL for each verdict not named above, while panelUnitEnds keeps the
        // verdict's own name in the unit's row.
        default: return verdictName(Verdict::Fail);
    }
}

void panelSetStation(PanelState* state, const Plan& plan, const std::string& station,
                     const std::vector<std::string>& overrides) {
    std::lock_guard<std::mutex> hold(state->lock);
    state->station = station;
    state->plan = plan.name;
    state->planSha256 = plan.sha256;
    state->overrides = overrides;
    resetSteps(state, plan);
    changedNow(state);
}

void panelAddUnit(PanelState* state, const PanelUnitRow& unit) {
    std::lock_guard<std::mutex> hold(state->lock);
    keepUnit(state, unit);
    changedNow(state);
}

// A station fault's dialog closes once the station asks for a serial again.
void panelWaitsForSerial(PanelState* state) {
    std::lock_guard<std::mutex> hold(state->lock);
    state->awaitingSerial = true;
    if (state->dialog.open && state->dialog.kind == "fault") {
        state->dialog.open = false;
        // "confirmed" is the one answer lineOfAnswer takes for a fault. Where it came from follows
        // from whether panelTakeLine has run since openDialog cleared lastLineFromPanel.
        state->dialog.answer = "confirmed";
        state->dialog.answeredAt = state->lastLineFromPanel ? "panel" : "terminal";
    }
    changedNow(state);
}

void panelUnitStarts(PanelState* state, const Plan& plan, const std::string& serial, bool retest) {
    std::lock_guard<std::mutex> hold(state->lock);
    state->awaitingSerial = false;
    state->status = "RUNNING";
    state->serial = serial;
    state->retest = retest;
    resetSteps(state, plan);
    state->running = -1;
    state->block.clear();
    state->live.clear();
    // samplesTaken is not reset with them: numbers run on over units, so a browser that has seen
    // sample 500 still gets this unit's first one, number 501.
    state->samples.clear();
    ++state->unitNumber;
    state->dialog.open = false;
    state->inUnit = true;
    state->lineHanded = false;  // a serial that came second
    state->stopHanded = false;
    changedNow(state);
}

void panelStepEnds(PanelState* state, const StepResult& result, int step) {
    std::lock_guard<std::mutex> hold(state->lock);
    if (step < 0 || static_cast<std::size_t>(step) >= state->steps.size()) return;
    PanelStepRow& row = state->steps[static_cast<std::size_t>(step)];
    row.verdict = verdictName(result.verdict);
    row.summary = result.summary;
    row.details = result.details;
    row.seconds = stepSeconds(result);
    // When another step is already under way, its index and live values are left alone.
    if (state->running == step) {
        state->running = -1;
        state->live.clear();
    }
    changedNow(state);
}

void panelReadingTaken(PanelState* state, const Plan& plan, int step, const Reading& reading,
                       const StepResult* result) {
    std::lock_guard<std::mutex> hold(state->lock);
    PanelSample sample = {reading.seconds, {}};
    for (int k = 0; k < 6; ++k) {
        int measure = kPlotMeasures[k];
        sample.value[k] = reading.read[measure] ? static_cast<float>(reading.value[measure]) : NAN;
    }
    state->samples.push_back(sample);
    ++state->samplesTaken;
    // Only the oldest sample goes; samplesTaken keeps counting, and panelStateJson works out from
    // the difference how many are gone.
    if (state->samples.size() > kPanelSamplesKept) state->samples.pop_front();
    if (step >= 0) state->running = step;
    if (step >= 0 && result != nullptr) {
        const PlanStep& planStep = plan.steps[static_cast<std::size_t>(step)];
        // Names, units and limits are filled in only while a row's key is empty, so once per step;
        // later readings refresh value and holds. This needs live cleared between steps, as
        // panelStepEnds does for the running one, or the old step's labels would stay on the new
        // step's values.
        state->live.resize(planStep.expect.size());
        // With fewer measurements than expectations, the remaining rows stay empty and do not
        // hold.
        for (std::size_t k = 0; k < planStep.expect.size() && k < result->measurements.size(); ++k) {
            const Expectation& e = planStep.expect[k];
            PanelValue& value = state->live[k];
            if (value.key.empty()) {
                value.key = std::string(kMeasures[e.measure].key) + (e.still ? " moved" : "");
                value.unit = kMeasures[e.measure].unit;
                value.limits = limitsOf(e);
            }
            value.value = result->measurements[k].value;
            value.holds = expectationAllows(e, value.value);
        }
    }
    changedNow(state);
}

void panelBlockGoesOn(PanelState* state, const Plan& plan, int block, int iteration, int failedIterations) {
    std::lock_guard<std::mutex> hold(state->lock);
    // block must be an index into plan.blocks: it is not checked here.
    const RepeatBlock& repeated = plan.blocks[static_cast<std::size_t>(block)];
    state->block = repeated.name + ": iteration " + std::to_string(iteration) + ", " +
                   std::to_string(failedIterations) + " failed";
    changedNow(state);
}

void panelUnitEnds(PanelState* state, const RunResult& result, const std::string& page, const std::string& utc) {
    std::lock_guard<std::mutex> hold(state->lock);
    const Verdict verdict = runVerdict(result);
    state->status = panelStatusOfVerdict(verdict);
    // One counter goes up per unit, and failed takes each verdict without a counter of its own, in
    // step with the FAIL of panelStatusOfVerdict.
    int* count = verdict == Verdict::Pass           ? &state->passed
                 : verdict == Verdict::Marginal     ? &state->marginal
                 : verdict == Verdict::Aborted      ? &state->stopped
                 : verdict == Verdict::StationFault ? &state->faults
                                                    : &state->failed;
    ++*count;
    state->running = -1;
    state->live.clear();
    state->block.clear();
    state->dialog.open = false;
    state->inUnit = false;
    state->awaitingSerial = false;
    state->stopHanded = false;
    state->lineHanded = false;
    // Must come after the dialog is closed above, or the fault would be closed as soon as it
    // opened. While it is open panelHandSerial answers 409, until panelWaitsForSerial closes it.
    if (!result.stationFault.empty()) {
        // The station waits for the operator's Enter before the next serial.
        openDialog(state, "fault", "STATION FAULT",
                   "Not the unit's: " + result.stationFault + ". Mend the station, then go on.", {}, "");
    }
    keepUnit(state, {state->serial, verdictName(verdict), utc, page});
    changedNow(state);
}

void panelDialogOpens(PanelState* state, const PlanStep& step) {
    std::lock_guard<std::mutex> hold(state->lock);
    bool ask = step.operatorKind == OperatorKind::Ask;
    openDialog(state,
               !ask                    ? "prompt"
               : step.entersNumber     ? "number"
               : !step.choices.empty() ? "choice"
                                       : "ask",
               step.name, step.operatorText, step.choices, step.enteredUnit);
    state->lineHanded = false;
    changedNow(state);
}

void panelDialogCloses(PanelState* state, OperatorAnswer answer, const std::string& given) {
    std::lock_guard<std::mutex> hold(state->lock);
    state->dialog.open = false;
    state->dialog.answer = operatorAnswerName(answer);
    state->dialog.given = given;
    state->dialog.answeredAt = state->lastLineFromPanel ? "panel" : "terminal";
    // An answer the panel handed just as the terminal gave its own is dropped here, so that it
    // cannot serve as the answer to a later question.
    state->lineHanded = false;
    changedNow(state);
}

// Raises no version, because none of the fields it changes appear in panelStateJson.
bool panelTakeLine(PanelState* state, std::string* line) {
    std::lock_guard<std::mutex> hold(state->lock);
    if (!state->lineHanded) return false;
    *line = state->handedLine;
    state->lineHanded = false;
    // Clearing it at once makes a second serial fail with 409 in the time before panelUnitStarts
    // sets inUnit.
    if (!state->dialog.open) state->awaitingSerial = false;  // it was the serial
    state->lastLineFromPanel = true;
    return true;
}

// Reading does not clear the flag: it stays up until the unit ends, so repeated checks within a
// unit agree.
bool panelStopHanded(PanelState* state) {
    std::lock_guard<std::mutex> hold(state->lock);
    return state->stopHanded;
}

void panelClosing(PanelState* state) {
    std::lock_guard<std::mutex> hold(state->lock);
    state->closing = true;
    changedNow(state);
}

int panelHandSerial(PanelState* state, const std::string& serial, std::string* why) {
    if (serial.empty() || serial == "q" || serial.size() > kPanelSerialLongest) {
        *why = "a serial is 1 to 128 bytes, and not q";
        return 400;
    }
    for (char c : serial) {
        // Where char is signed, the bytes of a UTF-8 letter are negative (0xC3 is -61) and would
        // count as control characters below 0x20 without this cast.
        unsigned char byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) {
            *why = "a serial has no control characters";
            return 400;
        }
    }
    if (serial.front() == ' ' || serial.back() == ' ' || serial.front() == '\t' || serial.back() == '\t') {
        *why = "a serial neither begins nor ends with a space";
        return 400;
    }
    {
        std::lock_guard<std::mutex> hold(state->lock);
        // Tested under the same lock that sets lineHanded, so of two browsers sending at once one
        // gets 200 and the other 409.
        if (!state->awaitingSerial || state->inUnit || state->dialog.open || state->lineHanded || state->closing) {
            *why = "the station is not waiting for a serial";
            return 409;
        }
        state->handedLine = serial;
        state->lineHanded = true;
    }
    // The line is in place before the wake, and the lock is already released, so the station's
    // thread need not wait for this one to take it.
    termbaseWake();
    return 200;
}

namespace {

// The line the terminal takes as the choice: the choice itself, or its
// number, whichever the terminal's reading (the first choice that the line
// names or numbers) takes for this one; "" when neither does.
std::string lineOfChoice(const std::vector<std::string>& choices, std::size_t chosen) {
    // Tries the text first, then the number. With the choices "a" and "1", picking "1" cannot send
    // "1", since that line numbers the first choice; "2" reaches the second one, so "2" is sent.
    for (const std::string& line : {choices[chosen], std::to_string(chosen + 1)}) {
        for (std::size_t i = 0; i < choices.size(); ++i) {
            if (line == choices[i] || line == std::to_string(i + 1)) {
                if (i == chosen) return line;
                // The terminal would stop at this earlier match and take the wrong choice, so this
                // form of the line is no use.
                break;
            }
        }
    }
    return "";
}

// Takes fractions and exponents too, such as -0.5 or 1e3: whatever strtod reads to the end as a
// finite number. 1e999 overflows to infinity and is refused. Spaces need their own test because
// strtod skips leading ones.
bool wholeNumberText(const std::string& text) {
    if (text.empty() || text.size() > 32) return false;
    char* end = nullptr;
    double value = std::strtod(text.c_str(), &end);
    return *end == '\0' && std::isfinite(value) && text.find_first_of(" \t\r\n") == std::string::npos;
}

// The line that gives the answer to the open dialog, or why there is none.
bool lineOfAnswer(const PanelDialog& dialog, const std::string& answer, std::string* line, std::string* why) {
    // In each branch *why is set whatever the outcome, so it means something only when false comes
    // back.
    if (dialog.kind == "ask") {
        *line = answer;
        *why = "the answer is yes or no";
        return answer == "yes" || answer == "no";
    }
    if (dialog.kind == "choice") {
        auto found = std::find(dialog.choices.begin(), dialog.choices.end(), answer);
        *line = found == dialog.choices.end()
                    ? ""
                    : lineOfChoice(dialog.choices, static_cast<std::size_t>(found - dialog.choices.begin()));
        *why = "the answer is one of the choices";
        return !line->empty();
    }
    if (dialog.kind == "number") {
        *line = answer;
        *why = "the answer is a number";
        return wholeNumberText(answer);
    }
    // A prompt or a fault hands the station an empty line, the same as Enter alone at the
    // terminal.
    line->clear();
    *why = "the answer is confirmed";
    return answer == "confirmed";
}

}  // namespace

int panelHandAnswer(PanelState* state, std::int64_t dialog, const std::string& answer, std::string* why) {
    {
        std::lock_guard<std::mutex> hold(state->lock);
        // lineHanded lets only the first of several answers through; the dialog itself stays open
        // until the station's thread closes it.
        if (!state->dialog.open || state->dialog.id != dialog || state->lineHanded) {
            *why = "that question is not open";
            return 409;
        }
        std::string line;
        // Nothing has been handed yet, so after a 400 the question can still be answered.
        if (!lineOfAnswer(state->dialog, answer, &line, why)) return 400;
        state->handedLine = line;
        state->lineHanded = true;
    }
    termbaseWake();
    return 200;
}

int panelHandStop(PanelState* state, std::string* why) {
    {
        std::lock_guard<std::mutex> hold(state->lock);
        if (!state->inUnit) {
            *why = "no unit is running";
            return 409;
        }
        // Asking twice does no harm: the flag stays up and the second request gets 200 as well.
        // The version goes up because browsers show it as "stopping".
        state->stopHanded = true;
        changedNow(state);
    }
    termbaseWake();
    return 200;
}

std::string panelStateJson(PanelState* state, std::uint64_t afterSample, std::uint64_t* version,
                           std::uint64_t* lastSample) {
    // The version and the last sample's number are read under the same lock as the rest, so a
    // change made after this text shows up as a newer version and is not missed.
    std::lock_guard<std::mutex> hold(state->lock);
    *version = state->version;
    *lastSample = state->samplesTaken;
    std::string out = "{";
    appendKey(out, "station");
    out += jsonString(state->station) + ",";
    appendKey(out, "plan");
    out += jsonString(state->plan) + ",";
    appendKey(out, "sha256");
    out += jsonString(state->planSha256) + ",";
    appendKey(out, "overrides");
    appendStrings(out, state->overrides);
    out += ",";
    appendKey(out, "unit");
    out += std::to_string(state->unitNumber) + ",";
    appendKey(out, "status");
    out += jsonString(state->status) + ",";
    appendKey(out, "serial");
    out += jsonString(state->serial) + ",";
    appendKey(out, "retest");
    out += state->retest ? "true," : "false,";
    appendKey(out, "inUnit");
    out += state->inUnit ? "true," : "false,";
    appendKey(out, "stopping");
    out += state->stopHanded ? "true," : "false,";
    appendKey(out, "running");
    out += std::to_string(state->running) + ",";
    appendKey(out, "block");
    out += jsonString(state->block) + ",";
    appendKey(out, "steps");
    out += '[';
    for (std::size_t i = 0; i < state->steps.size(); ++i) {
        const PanelStepRow& row = state->steps[i];
        out += i > 0 ? ",{" : "{";
        appendKey(out, "name");
        out += jsonString(row.name) + ",";
        appendKey(out, "verdict");
        out += jsonString(row.verdict) + ",";
        appendKey(out, "summary");
        out += jsonString(row.summary) + ",";
        appendKey(out, "details");
        appendStrings(out, row.details);
        out += ",";
        appendKey(out, "seconds");
        appendNumber(out, row.seconds);
        out += '}';
    }
    out += "],";
    appendKey(out, "live");
    out += '[';
    for (std::size_t i = 0; i < state->live.size(); ++i) {
        const PanelValue& value = state->live[i];
        out += i > 0 ? ",{" : "{";
        appendKey(out, "key");
        out += jsonString(value.key) + ",";
        appendKey(out, "unit");
        out += jsonString(value.unit) + ",";
        appendKey(out, "limits");
        out += jsonString(value.limits) + ",";
        appendKey(out, "value");
        appendNumber(out, value.value);
        out += ",";
        appendKey(out, "holds");
        out += value.holds ? "true}" : "false}";
    }
    out += "],";
    const PanelDialog& dialog = state->dialog;
    appendKey(out, "dialog");
    out += "{";
    appendKey(out, "id");
    out += std::to_string(dialog.id) + ",";
    appendKey(out, "open");
    out += dialog.open ? "true," : "false,";
    appendKey(out, "kind");
    out += jsonString(dialog.kind) + ",";
    appendKey(out, "step");
    out += jsonString(dialog.step) + ",";
    appendKey(out, "text");
    out += jsonString(dialog.text) + ",";
    appendKey(out, "choices");
    appendStrings(out, dialog.choices);
    out += ",";
    appendKey(out, "unit");
    out += jsonString(dialog.unit) + ",";
    appendKey(out, "answer");
    out += jsonString(dialog.answer) + ",";
    appendKey(out, "given");
    out += jsonString(dialog.given) + ",";
    appendKey(out, "answeredAt");
    out += jsonString(dialog.answeredAt) + "},";
    appendKey(out, "counts");
    out += "{\"passed\":" + std::to_string(state->passed) + ",\"failed\":" + std::to_string(state->failed) +
           ",\"marginal\":" + std::to_string(state->marginal) + ",\"faults\":" + std::to_string(state->faults) +
           ",\"stopped\":" + std::to_string(state->stopped) + "},";
    appendKey(out, "units");
    out += '[';
    for (std::size_t i = 0; i < state->units.size(); ++i) {
        const PanelUnitRow& unit = state->units[i];
        out += (i > 0 ? ",{" : "{");
        appendKey(out, "serial");
        out += jsonString(unit.serial) + ",";
        appendKey(out, "verdict");
        out += jsonString(unit.verdict) + ",";
        appendKey(out, "time");
        out += jsonString(unit.time) + ",";
        appendKey(out, "page");
        out += jsonString(unit.page) + "}";
    }
    out += "],";
    // The samples after afterSample that are still kept, the oldest first.
    std::uint64_t kept = state->samples.size();
    std::uint64_t first = state->samplesTaken - kept;  // the number before the oldest kept
    // With 1500 taken and 1200 kept, first is 300: afterSample 1490 gives from 1190 and sends the
    // last ten, while afterSample 100 gives 0 and sends all that are kept. The min keeps a number
    // beyond the last sample from running past the end, so the list is then empty.
    std::size_t from = afterSample > first ? static_cast<std::size_t>(std::min(afterSample - first, kept)) : 0;
    appendKey(out, "sampleFrom");
    // The number before the first sample sent, which is therefore sampleFrom + 1. When it is above
    // afterSample, the samples between were already dropped.
    out += std::to_string(first + from) + ",";
    appendKey(out, "samples");
    out += '[';
    for (std::size_t i = from; i < state->samples.size(); ++i) {
        const PanelSample& sample = state->samples[i];
        out += i > from ? ",[" : "[";
        appendNumber(out, sample.seconds);
        for (float value : sample.value) {
            out += ',';
            appendNumber(out, value);
        }
        out += ']';
    }
    out += "]}";
    return out;
}
