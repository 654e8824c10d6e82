/*
 * Tests one unit after another at a bench: asks for a serial, runs the plan on it, writes its
 * files, and shows the verdict as a band. The outer loop picks a free file name together with a
 * run id and hands both to the single-unit run, which turns the plan's result into a record,
 * writes the outputs and then tries the database. Whether the record file was written decides if a
 * failed database store needs a fallback file. Earlier records in the results folder are read once
 * at the start, so a serial seen in a former session is announced as a retest. Station faults and
 * aborted runs count as runs but leave the unit's own tally untouched.
 */
#include "plan_station.h"

#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>

#include "file_read.h"
#include "plan_record.h"
#include "plan_store.h"
#include "plan_terminal.h"
#include "run_phrases.h"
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

// Pads by bytes, with the odd space on the right: 25 bytes in a width of 72 get 23 spaces before
// and 24 after. Text wider than the width comes back whole and unpadded, so a very long serial
// widens the band instead of being cut.
std::string centred(const std::string& text, int width) {
    int left = std::max(0, (width - static_cast<int>(text.size())) / 2);
    int right = std::max(0, width - left - static_cast<int>(text.size()));
    return std::string(static_cast<std::size_t>(left), ' ') + text + std::string(static_cast<std::size_t>(right), ' ');
}

// White on green, black on yellow and white on magenta for the named cases; whatever else the
// verdict is falls to white on red, so a verdict added later shows as bad until it gets its own
// case.
const char* bandColour(Verdict verdict) {
    switch (verdict) {
        case Verdict::Pass: return "\x1b[1;97;42m";
        case Verdict::Marginal: return "\x1b[1;30;43m";
        case Verdict::StationFault: return "\x1b[1;97;45m";
        default: return "\x1b[1;97;41m";
    }
}

// The verdict as a band across the screen: in colour where escapes are
// shown as what they do, framed in '#' otherwise. A run kept nowhere (in
// no database and no record) says so on the band, in red.
void showVerdict(Verdict verdict, const std::string& serial, bool kept) {
    std::string text =
        std::string(verdictName(verdict)) + "   " + terminalText(serial) + (kept ? "" : "   RUN NOT KEPT");
    if (termbaseOutputIsTerminal() && termbaseInterpretsEscapes()) {
        // An unkept run is red even when the unit passed, so a green band also tells the operator
        // that the result was saved somewhere.
        const char* colour = kept ? bandColour(verdict) : "\x1b[1;97;41m";
        std::string blank(kBannerWidth, ' ');
        std::printf("\n%s%s\x1b[0m\n%s%s\x1b[0m\n%s%s\x1b[0m\n", colour, blank.c_str(), colour,
                    centred(text, kBannerWidth).c_str(), colour, blank.c_str());
    } else {
        std::string frame(kBannerWidth, '#');
        // The text gets four columns less than the frame because two '#' stand on each side of it,
        // which keeps the three lines equally long.
        std::printf("\n%s\n##%s##\n%s\n", frame.c_str(), centred(text, kBannerWidth - 4).c_str(), frame.c_str());
    }
    std::fflush(stdout);
}

// Puts the run into the database; where it cannot, keeps the run in its
// record for a later import and says truthfully where it is, or that it
// is nowhere. recordWritten: the run's own record file was written.
void storeRun(const UnitSetup& setup, const PlanOutputs& outputs, const RunRecord& record, bool recordWritten,
              bool* written, bool* kept) {
    std::string error;
    if (storeRunInDatabase(setup.database, record, &error)) {
        std::printf("stored in the results database\n");
        *kept = true;
        return;
    }
    std::string keptIn = recordWritten ? outputs.record : "";
    // A record file already on disk holds this run, so a second copy is written only when there is
    // none. The run id in the name keeps unsent runs apart in their shared folder.
    if (keptIn.empty()) {
        keptIn = setup.unsentFolder + "/unsent-" + record.runId + ".json";
        std::string reason;
        if (!writeTextFile(keptIn, runRecordJson(record), &reason)) {
            std::fprintf(stderr, "zor3dof-plan: the run is in no database and its record %s not written: %s\n",
                         terminalText(keptIn).c_str(), reason.c_str());
            std::printf("not stored in the results database (%s) and written to no record: this run is kept nowhere\n",
                        terminalText(error).c_str());
            *written = false;
            *kept = false;
            return;
        }
    }
    std::printf(
        "not stored in the results database (%s): the run is kept in %s; "
        "zor3dof-results import sends it later\n",
        terminalText(error).c_str(), terminalText(keptIn).c_str());
    *kept = true;
}

// An error while looking counts as a file being there, so a name is taken as free only when all
// three lookups worked and found nothing.
bool anyExists(const std::string& base) {
    std::error_code failed;
    for (const char* end : {".xml", ".html", ".json"})
        if (std::filesystem::exists(base + end, failed) || failed) return true;
    return false;
}

// The unit's files: serial, UTC time to the second and a part of the run
// id, so that two serials made alike and one serial tested twice in a
// second each keep their own; a name already there is never taken.
std::string unitFileBase(const std::string& folder, const std::string& serial, std::string* runId) {
    std::string base;
    do {
        *runId = newRunId();
        // Each turn makes a new run id, so a clash of names is resolved by the id even within the
        // same second. The id must have at least 8 characters, or substr throws. The caller has to
        // pass this same id on to the run, or the file name would no longer match the record
        // inside.
        base = folder + "/" + fileNameOfSerial(serial) + "_" + compactUtc(unixNanosecondsNow()) + "_" +
               runId->substr(runId->size() - 8);
    } while (anyExists(base));
    return base;
}

}  // namespace

std::string stationDatabase(const std::string& folder) {
    // An empty path stands for no database: runUnit then skips the store, and the record file
    // alone decides whether the run is kept.
    return resultsDatabaseBuiltIn() ? folder + "/results.sqlite" : "";
}

// The caller must give a valid written; recordOut and kept may be null. With an empty runId a new
// one is made, which suits a caller whose file names do not contain it.
Verdict runUnit(const Plan& plan, const UnitSetup& setup, const PlanOutputs& outputs, const std::string& serial,
                bool retest, bool* written, RunRecord* recordOut, bool* kept, const std::string& runId) {
    RunRecord record;
    record.runId = runId.empty() ? newRunId() : runId;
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
    // Both the terminal and the watcher hear the run through one listener. The pair and the
    // terminal state are locals that must outlive the runPlan call, since the listeners work
    // through pointers to them.
    ListenerPair listeners = {terminalListener(&terminal), setup.watch.listener};
    if (setup.watch.unitStarts != nullptr) setup.watch.unitStarts(setup.watch.context, plan, serial, retest);
    runPlan(plan, setup.driver, setup.clock, bothListeners(&listeners), setup.operatorApi, &result);
    // Taken before the outputs are written, so the time spent on files and the database does not
    // count as part of the run.
    record.endedUtc = recordUtcText(std::chrono::system_clock::now());
    recordRun(plan, result, &record);
    printRunEnd(&terminal, record);
    bool recordWritten = false;
    *written = writeOutputs(outputs, record, reportPlotOf(result.plot), &recordWritten);
    // Without a database the run is kept exactly when its record file was written; with one,
    // storeRun replaces this value by its own finding.
    bool inStore = recordWritten;
    if (!setup.database.empty()) storeRun(setup, outputs, record, recordWritten, written, &inStore);
    if (kept) *kept = inStore;
    // Called after the files and the database were attempted, so a watcher is not pointed at
    // outputs that are still to be written.
    if (setup.watch.unitEnds != nullptr) setup.watch.unitEnds(setup.watch.context, plan, result, serial, outputs);
    Verdict verdict = record.verdict;
    if (recordOut != nullptr) *recordOut = std::move(record);
    return verdict;
}

// Calls back for each .json file that reads and parses as a run record. A missing folder gives no
// calls, an unreadable or foreign file is passed over, and an error while stepping ends the walk.
// Directory order is unspecified, so a callback must not rely on older records coming first.
void forEachRecordIn(const std::string& folder,
                     const std::function<void(const std::filesystem::path&, const RunRecord&)>& onRecord) {
    std::error_code failed;
    for (std::filesystem::directory_iterator entry(folder, failed), end; !failed && entry != end;
         entry.increment(failed)) {
        if (entry->path().extension() != ".json") continue;
        std::string text;
        std::string error;
        RunRecord record;
        if (readWholeFile(entry->path().u8string(), kRunRecordSizeLimit, text, error) &&
            parseRunRecord(text, &record, &error)) {
            onRecord(entry->path(), record);
        }
    }
}

std::map<std::string, Verdict> serialsTestedIn(const std::string& folder) {
    std::map<std::string, std::pair<std::string, Verdict>> latest;  // serial: started, verdict
    forEachRecordIn(folder, [&](const std::filesystem::path&, const RunRecord& record) {
        // A bench fault says nothing about the unit, so it must neither make the next run a retest
        // nor hide an earlier real verdict.
        if (record.verdict == Verdict::StationFault) return;
        auto& seen = latest[record.serial];
        // Start times are compared as text, which needs them all in one fixed form, largest unit
        // first. With runs at 09:00 and 11:00 of the same day, the 11:00 verdict stays whichever
        // file is visited first; on equal times the one visited later wins.
        if (seen.first.empty() || record.startedUtc >= seen.first) seen = {record.startedUtc, record.verdict};
    });
    std::map<std::string, Verdict> tested;
    for (const auto& [serial, seen] : latest) tested[serial] = seen.second;
    return tested;
}

namespace {

// Windows opens a device for a file named CON, PRN, AUX, NUL, COM0 to COM9
// or LPT0 to LPT9, in any case, whatever extension follows the first '.'.
bool isWindowsDeviceName(const std::string& name) {
    std::string stem = name.substr(0, name.find('.'));
    // The cast to unsigned char is needed because toupper is undefined for a negative char, which
    // a non-ASCII byte can be.
    for (char& c : stem) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL") return true;
    return stem.size() == 4 && (stem.compare(0, 3, "COM") == 0 || stem.compare(0, 3, "LPT") == 0) && stem[3] >= '0' &&
           stem[3] <= '9';
}

}  // namespace

// Works byte by byte: "A/1 b" becomes "A_1_b", "con" becomes "_con" and ".." becomes "_..", while
// a non-ASCII letter gives one '_' per byte. Different serials can end up alike, as "A/1" and
// "A_1" do, so the result is not a key; the time and run id added by unitFileBase keep the files
// apart.
std::string fileNameOfSerial(const std::string& serial) {
    std::string name;
    for (char c : serial) {
        bool kept = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '_' || c == '.';
        name += kept ? c : '_';
    }
    if (name.empty() || name.find_first_not_of('.') == std::string::npos || isWindowsDeviceName(name))
        name = "_" + name;
    // Cut after the '_' was put in front, so the limit of 80 includes it.
    return name.substr(0, 80);
}

namespace {

// A session's units, each counted once by its latest verdict, and its runs.
struct SessionCounts {
    std::map<std::string, bool> units;  // serial: its latest run passed
    int runs = 0;
    int retests = 0;
    int stationFaults = 0;
};

std::string plural(int count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// "2 passed, 1 failed (4 runs, 1 retest, 1 station fault)"
std::string countsText(const SessionCounts& counts) {
    int passed = 0;
    for (const auto& unit : counts.units) passed += unit.second ? 1 : 0;
    std::string text = std::to_string(passed) + " passed, " +
                       std::to_string(static_cast<int>(counts.units.size()) - passed) + " failed (" +
                       plural(counts.runs, "run", "runs");
    if (counts.retests > 0) text += ", " + plural(counts.retests, "retest", "retests");
    if (counts.stationFaults > 0) text += ", " + plural(counts.stationFaults, "station fault", "station faults");
    return text + ")";
}

// Under a FAIL band: each step that did not pass with why, cut to the band's
// width, and what to do with the unit.
void showWhatFailed(const Plan& plan, const RunRecord& record) {
    auto line = [](std::string text) {
        // Escaping comes before the cut because it can lengthen the text, and the width has to
        // hold for what is printed.
        text = terminalText(text);
        cutWholeCharacters(&text, static_cast<std::size_t>(kBannerWidth));
        std::printf("%s\n", text.c_str());
    };
    for (std::size_t i = 0; i < record.steps.size(); ++i) {
        const RecordStep& step = record.steps[i];
        if (verdictPasses(step.verdict) || step.verdict == Verdict::Skipped) continue;
        line("  [" + std::to_string(i + 1) + "/" + std::to_string(record.steps.size()) + "] " + step.name + ": " +
             verdictName(step.verdict) + (step.summary.empty() ? "" : ": " + step.summary));
    }
    // The park at the end belongs to no step, so without this line a run that failed only there
    // would show no reason.
    if (record.end.park.sent && !record.end.park.confirmed) line("  " + parkText(record.end.park));
    line("next: " + (plan.onFail.empty() ? std::string("set the unit aside") : plan.onFail));
}

// A fault of the bench: said on a line of its own, and no serial is asked
// until the operator has seen it. False when the operator ends the session.
bool operatorSawStationFault(const RunRecord& record, OperatorInput* input) {
    std::printf(
        "STATION FAULT, not the unit's: %s\n"
        "the unit was not tested and is not counted; mend the station, then press Enter to go on "
        "(q ends the session): ",
        terminalText(record.stationFault).c_str());
    std::fflush(stdout);
    std::string line;
    // A line other than "q", even an empty one, goes on; a read that brings no line ends the
    // session like "q" does.
    return readOperatorLine(input, 0.0, &line) == LineRead::Line && line != "q";
}

}  // namespace

int runStation(const Plan& plan, const UnitSetup& setup, const std::string& folder, OperatorInput* input) {
    std::map<std::string, Verdict> testedBefore = serialsTestedIn(folder);
    SessionCounts counts;
    bool allWritten = true;
    std::printf("station %s: plan %s, %zu step%s; results in %s\n", terminalText(setup.stationName).c_str(),
                terminalText(plan.name).c_str(), plan.steps.size(), plan.steps.size() == 1 ? "" : "s",
                terminalText(folder).c_str());
    printOverrides(plan, setup.overrides);
    while (!termbaseStopAsked()) {
        std::printf("\nunits this session: %s\nserial (an empty line or q ends the session): ",
                    countsText(counts).c_str());
        std::fflush(stdout);
        std::string serial;
        if (setup.watch.waitsForSerial != nullptr) setup.watch.waitsForSerial(setup.watch.context);
        if (readOperatorLine(input, 0.0, &serial) != LineRead::Line || serial.empty() || serial == "q") break;
        auto before = testedBefore.find(serial);
        bool retest = before != testedBefore.end();
        if (retest) {
            std::printf("%s was tested at this station before (%s): this run is a retest\n",
                        terminalText(serial).c_str(), verdictName(before->second));
        }
        std::string runId;
        std::string base = unitFileBase(folder, serial, &runId);
        PlanOutputs outputs = {base + ".xml", base + ".html", base + ".json"};
        bool written = false;
        bool kept = false;
        RunRecord record;
        Verdict verdict = runUnit(plan, setup, outputs, serial, retest, &written, &record, &kept, runId);
        // Taken in before the loop can break or continue, so an aborted unit's missing files still
        // show in the exit code.
        allWritten = allWritten && written;
        ++counts.runs;
        // A stop from elsewhere than the terminal (the panel's) ends the unit, not the station.
        if (verdict == Verdict::Aborted && termbaseStopAsked()) break;
        showVerdict(verdict, serial, kept);
        if (!written) std::printf("the files of %s were not all written: see above\n", terminalText(serial).c_str());
        // The aborted run stays in the run count, but the serial is not entered as tested, so
        // running it again is not a retest on its account.
        if (verdict == Verdict::Aborted) continue;
        if (verdict == Verdict::StationFault) {
            ++counts.stationFaults;
            if (!operatorSawStationFault(record, input)) break;
            continue;
        }
        if (!verdictPasses(verdict)) showWhatFailed(plan, record);
        counts.retests += retest ? 1 : 0;
        // Overwrites an earlier result of the same serial, so a unit that fails and then passes
        // moves from failed to passed instead of counting twice.
        counts.units[serial] = verdictPasses(verdict);
        testedBefore[serial] = verdict;
    }
    std::printf("\nstation ended: %s\n", countsText(counts).c_str());
    // The exit code tells whether the files were written, not how the units did: a session of
    // failed units with complete files returns 0.
    return allWritten ? 0 : 1;
}
