#include "recorder_support.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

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

std::string readFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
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

std::vector<TraceRecord> readTrace(const std::string& path) {
    std::vector<TraceRecord> records;
    std::ifstream trace(path, std::ios::binary);
    std::string error;
    for (std::string line; std::getline(trace, line);) {
        TraceRecord record;
        if (!parseTraceLine(line, &record, &error)) {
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
