#include "recorder_support.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "console_texts.h"

namespace {
const char kLoopEnd[] = "--- PULSE ENTER PARA SALIR ---";
}  // namespace

const std::vector<SessionStep> kEveryOption = {
    {false, "1", "[0=BROADCAST]: "}, {true, "2", "CODIGO DE COMANDO: "}, {true, "300", "ENTER PARA SEGUIR"},
    {false, "\r", kMenu},
    {false, "2", "FRONTAL PITCH [0-1]: "}, {true, "0.5 0.5 0.5 0.5 0.5", "ENTER PARA SEGUIR"}, {false, " ", kMenu},
    {false, "3", "[0=BROADCAST]: "}, {true, "1", "ESTADO ACTUAL 3DOF: "}, {false, " ", kMenu},
    {false, "4", "ESTADO ACTUAL DRIVER: "}, {false, " ", kMenu},
    {false, "5", "[0=BROADCAST]: "}, {true, "1 1 0.3 0.7 2", kMenu},
    {false, "6", "RUMBLE MODE [0-10]: "}, {true, "3 0.25 0.001", kLoopEnd}, {false, "Q", kLoopEnd},
    {false, "A", kLoopEnd}, {false, "W", kLoopEnd}, {false, "\r", kMenu},
    {false, "7", "RUMBLE EFFECT NUMBER [0-9]: "}, {true, "2 0.5", kLoopEnd}, {false, "+", kLoopEnd},
    {false, "\r", kMenu},
    {false, "8", "(0=POR DEFECTO): "}, {true, "0", "AXIS 3 POSITION: "}, {false, " ", kMenu},
    {false, "4", "ESTADO ACTUAL DRIVER: "}, {false, " ", kMenu},
};

std::string makeTempFolder() {
    char pattern[] = "/tmp/zor3dof-recorder-XXXXXX";
    return mkdtemp(pattern) != nullptr ? std::string(pattern) : std::string();
}

void removeFolder(const std::string& path) {
    std::error_code ignored;
    if (!path.empty()) std::filesystem::remove_all(path, ignored);
}

bool copyFile(const std::string& from, const std::string& to) {
    std::error_code error;
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, error);
    return !error;
}

bool writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << bytes;
    return static_cast<bool>(file);
}

int patchFile(const std::string& path, const std::string& from, const std::string& to) {
    std::string bytes = readFile(path);
    int count = 0;
    for (std::size_t at = bytes.find(from); at != std::string::npos; at = bytes.find(from, at + to.size())) {
        bytes.replace(at, from.size(), to);
        ++count;
    }
    return writeFile(path, bytes) ? count : -1;
}

// A file that cannot be opened gives an empty list, not an error. A last line without a line feed
// is still read.
std::vector<TraceRecord> readTrace(const std::string& path) {
    std::vector<TraceRecord> records;
    std::ifstream trace(path, std::ios::binary);
    std::string error;
    for (std::string line; std::getline(trace, line);) {
        TraceRecord record;
        if (!parseTraceLine(line, &record, &error)) {
            // Set after the parse failed, so that whatever the parser left in kind is overwritten
            // and the line keeps its place among the records.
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

std::string loggedValue(const TraceValue& value) {
    char number[64];
    switch (value.kind) {
        case TraceValue::Int:
            // %.9g writes a float -0 as "-0", which reads back as a whole number.
            if (value.i == 0 && std::signbit(value.f)) return "-0";
            std::snprintf(number, sizeof number, "%lld", value.i);
            return number;
        case TraceValue::Float:
            std::snprintf(number, sizeof number, "%.9g", static_cast<double>(value.f));
            return number;
        case TraceValue::Text: return "<" + value.text + ">";
        case TraceValue::Null: break;
    }
    return "null";
}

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
    char text[256] = "";
    long long number = call.hasResult ? call.result.i : 0;
    double value = call.hasResult ? static_cast<double>(call.result.f) : 0.0;
    const std::string& name = call.entryPoint;
    bool parameters = i + 1 < calls.size() && calls[i + 1].entryPoint == "getMotionType_ZOR3DOF";
    if (name == "getStatus_ZOR3DOF") {
        std::snprintf(text, sizeof text, parameters ? "\nSTATUS: %lld" : "\nESTADO ACTUAL 3DOF: %lld", number);
    } else if (name == "getMotionType_ZOR3DOF") {
        std::snprintf(text, sizeof text, "\nMOTION_TYPE: %lld", number);
    } else if (name == "getOptimizationType_ZOR3DOF") {
        std::snprintf(text, sizeof text, "\nOPTIMIZATION_TYPE: %lld", number);
    } else if (name == "getBaseSpeed_ZOR3DOF") {
        std::snprintf(text, sizeof text, "\nVELOCIDAD BASE:   %4f", value);
    } else if (name == "getBaseAccelerationCurve_ZOR3DOF") {
        std::snprintf(text, sizeof text, "\nCURVA ACELERACION: %4f", value);
    } else if (name == "getRumbleMode_ZOR3DOF") {
        std::snprintf(text, sizeof text, "\nRUMBLE MODE: %lld", number);
    } else if (name == "getRumbleFreq_ZOR3DOF") {
        std::snprintf(text, sizeof text, "\nRUMBLE FREQ: %4f", value);
    } else if (name == "getRumbleIntensity_ZOR3DOF") {
        std::snprintf(text, sizeof text, "\nRUMBLE INT: %4f", value);
    } else if (name == "getAxisPosition_ZOR3DOF" && !call.args.empty()) {
        std::snprintf(text, sizeof text, "\nAXIS %lld POSITION: %4f", call.args[0].i, value);
    } else if (name == "getLastCommError_ZOR3DOF") {
        return "\nESTADO ACTUAL DRIVER: " + (call.result.kind == TraceValue::Text ? call.result.text : "(null)");
    }
    return text;
}
