#include "plan_station.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "plan_record.h"
#include "plan_terminal.h"
#include "plan_store.h"
#include "run_record.h"
#include "termbase.h"
#include "text_escape.h"
#include "text_file.h"
#include "utc_text.h"
#include "zor3dof_version.h"

namespace {

constexpr int kBannerWidth = 72;

// "2026-12-18T20:30:00" as "20261218T203000Z", for file names.
std::string compactUtc(std::int64_t nanoseconds) {
    std::string text = utcText(nanoseconds, kUtcSeconds);
    std::string compact;
    for (char c : text) {
        if (c != '-' && c != ':') compact += c;
    }
    return compact + "Z";
}

std::string centred(const std::string& text, int width) {
    int left = std::max(0, (width - static_cast<int>(text.size())) / 2);
    int right = std::max(0, width - left - static_cast<int>(text.size()));
    return std::string(static_cast<std::size_t>(left), ' ') + text + std::string(static_cast<std::size_t>(right), ' ');
}

// The verdict as a band across the screen: in colour where escapes are
// shown as what they do, framed in '#' otherwise.
void showVerdict(Verdict verdict, const std::string& serial) {
    std::string text = std::string(verdictName(verdict)) + "   " + terminalText(serial);
    if (termbaseOutputIsTerminal() && termbaseInterpretsEscapes()) {
        const char* colour = verdict == Verdict::Pass ? "\x1b[1;97;42m" : "\x1b[1;97;41m";
        std::string blank(kBannerWidth, ' ');
        std::printf("\n%s%s\x1b[0m\n%s%s\x1b[0m\n%s%s\x1b[0m\n", colour, blank.c_str(), colour,
                    centred(text, kBannerWidth).c_str(), colour, blank.c_str());
    } else {
        std::string frame(kBannerWidth, '#');
        std::printf("\n%s\n##%s##\n%s\n", frame.c_str(), centred(text, kBannerWidth - 4).c_str(), frame.c_str());
    }
    std::fflush(stdout);
}

// Puts the run into the database; where it cannot, says so and keeps the
// run in its record for a later import.
void storeRun(const UnitSetup& setup, const PlanOutputs& outputs, const RunRecord& record, bool* written) {
    std::string error;
    if (storeRunInDatabase(setup.database, record, &error)) {
        std::printf("stored in the results database\n");
        return;
    }
    std::string kept = outputs.record;
    if (kept.empty()) {
        kept = setup.unsentFolder + "/unsent-" + record.runId + ".json";
        std::string reason;
        if (!writeTextFile(kept, runRecordJson(record), &reason)) {
            std::fprintf(stderr, "zor3dof-plan: the run is in no database and its record %s not written: %s\n",
                         kept.c_str(), reason.c_str());
            *written = false;
            return;
        }
    }
    std::printf("not stored in the results database (%s): the run is kept in %s; "
                "zor3dof-results import sends it later\n",
                terminalText(error).c_str(), terminalText(kept).c_str());
}

}  // namespace

std::string stationDatabase(const std::string& folder) {
    return resultsDatabaseBuiltIn() ? folder + "/results.sqlite" : "";
}

Verdict runUnit(const Plan& plan, const UnitSetup& setup, const PlanOutputs& outputs, const std::string& serial,
                bool retest, bool* written) {
    RunRecord record;
    record.runId = newRunId();
    record.program = {"zor3dof-plan", ZOR3DOF_VERSION};
    record.serial = serial;
    record.station = setup.stationName;
    record.operatorName = setup.operatorName;
    record.retest = retest;
    record.overrides = setup.overrides;
    record.startedUtc = recordUtcText(std::chrono::system_clock::now());
    std::printf("plan %s: %zu step%s\n", terminalText(plan.name).c_str(), plan.steps.size(),
                plan.steps.size() == 1 ? "" : "s");
    TerminalListener terminal;
    terminal.verbose = setup.verbose;
    RunResult result;
    runPlan(plan, setup.driver, setup.clock, terminalListener(&terminal), setup.operatorApi, &result);
    record.endedUtc = recordUtcText(std::chrono::system_clock::now());
    recordRun(plan, result, &record);
    printRunEnd(&terminal, record);
    *written = writeOutputs(outputs, record, reportPlotOf(result.plot));
    if (!setup.database.empty()) storeRun(setup, outputs, record, written);
    return record.verdict;
}

std::set<std::string> serialsPassedIn(const std::string& folder) {
    std::set<std::string> passed;
    std::error_code failed;
    for (std::filesystem::directory_iterator entry(folder, failed), end; !failed && entry != end;
         entry.increment(failed)) {
        if (entry->path().extension() != ".json") continue;
        std::ifstream file(entry->path(), std::ios::binary);
        std::ostringstream text;
        text << file.rdbuf();
        RunRecord record;
        std::string error;
        if (parseRunRecord(text.str(), &record, &error) && record.verdict == Verdict::Pass) passed.insert(record.serial);
    }
    return passed;
}

std::string fileNameOfSerial(const std::string& serial) {
    std::string name;
    for (char c : serial) {
        bool kept = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '_' || c == '.';
        name += kept ? c : '_';
    }
    if (name.empty() || name.find_first_not_of('.') == std::string::npos) name = "_" + name;
    return name.substr(0, 80);
}

int runStation(const Plan& plan, const UnitSetup& setup, const std::string& folder, OperatorInput* input) {
    std::set<std::string> passedBefore = serialsPassedIn(folder);
    int passed = 0;
    int failed = 0;
    bool allWritten = true;
    std::printf("station %s: plan %s, %zu step%s; results in %s\n", terminalText(setup.stationName).c_str(),
                terminalText(plan.name).c_str(), plan.steps.size(), plan.steps.size() == 1 ? "" : "s",
                terminalText(folder).c_str());
    while (!termbaseStopAsked()) {
        std::printf("\nunits this session: %d passed, %d failed\nserial (an empty line or q ends the session): ",
                    passed, failed);
        std::fflush(stdout);
        std::string serial;
        if (readOperatorLine(input, 0.0, &serial) != LineRead::Line || serial.empty() || serial == "q") break;
        bool retest = passedBefore.count(serial) > 0;
        if (retest) std::printf("%s already passed at this station: this run is a retest\n", terminalText(serial).c_str());
        std::string base = folder + "/" + fileNameOfSerial(serial) + "_" + compactUtc(unixNanosecondsNow());
        PlanOutputs outputs = {base + ".xml", base + ".html", base + ".json"};
        bool written = false;
        Verdict verdict = runUnit(plan, setup, outputs, serial, retest, &written);
        allWritten = allWritten && written;
        if (verdict == Verdict::Aborted) break;
        showVerdict(verdict, serial);
        if (verdict == Verdict::Pass) {
            ++passed;
            passedBefore.insert(serial);
        } else {
            ++failed;
        }
        if (!written) std::printf("the files of %s were not all written: see above\n", terminalText(serial).c_str());
    }
    std::printf("\nstation ended: %d passed, %d failed\n", passed, failed);
    return allWritten ? 0 : 1;
}
