/*
 * Holds a scripted console session and the means to check it against a trace of driver calls. A
 * trace file goes through readTrace and then traceCalls, and the calls that remain can be written
 * as log text by asLogged or as console output by shownByConsole. The latter looks at the
 * following call too, so it needs the whole list in its original order. Numbers take nine
 * significant digits in the log form and six decimals in the console form, so the two are not
 * interchangeable.
 */
#include "recorder_support.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "console_texts.h"

// Each step pairs the keys to type with a text that the console shows after them. The flag is true
// for values typed at a prompt and false for single keys. One step may answer several prompts: "3
// 0.25 0.001" gives rumble mode, frequency and intensity. The list is filled during static
// initialisation, so initialisers in other files must not read it.
const std::vector<SessionStep> kEveryOption = {
    {false, "1", kBroadcastIdPrompt}, {true, "2", kCommandCodePrompt}, {true, "300", kDone}, {false, "\r", kMenu},
    {false, "2", kFrontalPitchPrompt}, {true, "0.5 0.5 0.5 0.5 0.5", kDone}, {false, " ", kMenu},
    {false, "3", kBroadcastIdPrompt}, {true, "1", kPlatformStatusShown}, {false, " ", kMenu},
    {false, "4", kDriverStatusShown}, {false, " ", kMenu},
    {false, "5", kBroadcastIdPrompt}, {true, "1 1 0.3 0.7 2", kMenu},
    {false, "6", kRumbleModePrompt}, {true, "3 0.25 0.001", kLoopEnd}, {false, "Q", kLoopEnd},
    {false, "A", kLoopEnd}, {false, "W", kLoopEnd}, {false, "\r", kMenu},
    {false, "7", kRumbleEffectPrompt}, {true, "2 0.5", kLoopEnd}, {false, "+", kLoopEnd},
    {false, "\r", kMenu},
    {false, "8", kDefaultIdPrompt}, {true, "0", axisPositionLabel(3)}, {false, " ", kMenu},
    {false, "4", kDriverStatusShown}, {false, " ", kMenu},
};

std::vector<TraceRecord> readTrace(const std::string& path) {
    std::vector<TraceRecord> records;
    std::ifstream trace(path, std::ios::binary);
    std::string error;
    for (std::string line; std::getline(trace, line);) {
        TraceRecord record;
        if (!parseTraceLine(line, &record, &error)) {
            // A line that does not parse stays in the list as a note, so there is one record per
            // line and the reason is kept. traceCalls drops notes, so look for them before
            // filtering. A file that cannot be opened gives an empty list.
            record.kind = TraceRecord::Note;
            record.note = "unparsed: " + error + ": " + line;
        }
        records.push_back(record);
    }
    return records;
}

std::vector<TraceRecord> traceCalls(const std::vector<TraceRecord>& records) {
    std::vector<TraceRecord> calls;
    for (const TraceRecord& record : records) {
        if (record.kind == TraceRecord::Call) calls.push_back(record);
    }
    return calls;
}

// Nine significant digits are enough to read any float back unchanged: 0.1f gives "0.100000001".
std::string floatDigits(float value) {
    char text[48];
    std::snprintf(text, sizeof text, "%.9g", static_cast<double>(value));
    return text;
}

std::string loggedValue(const TraceValue& value) {
    char number[64];
    switch (value.kind) {
        case TraceValue::Int:
            // %.9g writes a float -0 as "-0", which reads back as a whole number.
            if (value.i == 0 && std::signbit(value.f)) return "-0";
            std::snprintf(number, sizeof number, "%lld", value.i);
            return number;
        case TraceValue::Float:
            return floatDigits(value.f);
        // The angle brackets keep a text "null" apart from a null value, which is written bare.
        case TraceValue::Text: return "<" + value.text + ">";
        case TraceValue::Null: break;
    }
    return "null";
}

// Arguments are joined by commas without spaces, and the result is left out: an axis query for
// axis 1 gives "getAxisPosition_ZOR3DOF(1)".
std::string asLogged(const TraceRecord& call) {
    std::string text = call.entryPoint + "(";
    for (std::size_t i = 0; i < call.args.size(); ++i) {
        if (i > 0) text += ",";
        text += loggedValue(call.args[i]);
    }
    return text + ")";
}

std::string shownByConsole(const std::vector<TraceRecord>& calls, std::size_t i) {
    const TraceRecord& call = calls[i];
    char fixed[64] = "";
    // Both number forms are prepared before the name is known, and each branch picks the one its
    // option prints. A call without a result counts as 0, shown as "0" or "0.000000".
    std::snprintf(fixed, sizeof fixed, "%4f", call.hasResult ? static_cast<double>(call.result.f) : 0.0);
    std::string number = std::to_string(call.hasResult ? call.result.i : 0);
    const std::string& name = call.entryPoint;
    // Options 3 and 8 both read the status but print different labels. Option 8 asks for the
    // motion type right after it, so the next call tells them apart; a note left between the two
    // would hide that.
    bool parameters = i + 1 < calls.size() && calls[i + 1].entryPoint == "getMotionType_ZOR3DOF";
    if (name == "getStatus_ZOR3DOF") return (parameters ? kReadBackStatusLabel : kPlatformStatusShown) + number;
    if (name == "getMotionType_ZOR3DOF") return kReadBackMotionTypeLabel + number;
    if (name == "getOptimizationType_ZOR3DOF") return kReadBackOptimizationLabel + number;
    if (name == "getBaseSpeed_ZOR3DOF") return kReadBackSpeedLabel + std::string(fixed);
    if (name == "getBaseAccelerationCurve_ZOR3DOF") return kReadBackCurveLabel + std::string(fixed);
    if (name == "getRumbleMode_ZOR3DOF") return kReadBackRumbleModeLabel + number;
    if (name == "getRumbleFreq_ZOR3DOF") return kReadBackRumbleFrequencyLabel + std::string(fixed);
    if (name == "getRumbleIntensity_ZOR3DOF") return kReadBackRumbleIntensityLabel + std::string(fixed);
    if (name == "getAxisPosition_ZOR3DOF" && !call.args.empty()) {
        return axisPositionLabel(static_cast<int>(call.args[0].i)) + fixed;
    }
    if (name == "getLastCommError_ZOR3DOF") {
        return kDriverStatusShown + (call.result.kind == TraceValue::Text ? call.result.text : kNullTextShown);
    }
    // Calls that match no branch print no value of their own, so they give an empty text.
    return "";
}
