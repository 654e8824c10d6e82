// zor3dof-results: loads run records into a results database, reports on
// it as an HTML page and a CSV file, and lists the runs of one unit.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "file_read.h"
#include "motion_reference.h"
#include "results_db.h"
#include "results_report.h"
#include "run_record.h"
#include "sha256.h"
#include "text_escape.h"
#include "text_file.h"
#include "zor3dof_version.h"

namespace {

const char kUsage[] =
    "usage: zor3dof-results import --db DB FILE|FOLDER...\n"
    "       zor3dof-results report --db DB [--plan NAME] [--station NAME] [--since DATE] [--until DATE]"
    " [--html FILE] [--csv FILE]\n"
    "       zor3dof-results unit --db DB SERIAL\n"
    "       zor3dof-results reference --db DB [--plan NAME] --out FILE SERIAL\n"
    "       zor3dof-results --version | --help\n"
    "DB is a SQLite file or a postgresql:// connection string.\n";

struct Options {
    std::string command;
    std::string database;
    ResultsFilter filter;
    std::string htmlPath;
    std::string csvPath;
    std::string outPath;
    std::vector<std::string> names;  // files and folders, or the serial
    bool help = false;
    bool version = false;
};

bool readOptions(int argc, char** argv, Options* options, std::string* error) {
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        std::string* value = argument == "--db"        ? &options->database
                             : argument == "--plan"    ? &options->filter.plan
                             : argument == "--station" ? &options->filter.station
                             : argument == "--since"   ? &options->filter.since
                             : argument == "--until"   ? &options->filter.until
                             : argument == "--html"    ? &options->htmlPath
                             : argument == "--csv"     ? &options->csvPath
                             : argument == "--out"     ? &options->outPath
                                                       : nullptr;
        if (value) {
            if (i + 1 >= argc) {
                *error = argument + " needs a value";
                return false;
            }
            *value = argv[++i];
            // The process list shows the arguments to every user.
            if (value == &options->database) resultsHidePassword(argv[i]);
        } else if (argument == "--help" || argument == "-h") {
            options->help = true;
        } else if (argument == "--version") {
            options->version = true;
        } else if (argument.size() > 1 && argument[0] == '-') {
            *error = "unknown option " + argument;
            return false;
        } else if (options->command.empty()) {
            options->command = argument;
        } else {
            options->names.push_back(argument);
        }
    }
    if (options->help || options->version) return true;
    if (options->command != "import" && options->command != "report" && options->command != "unit" &&
        options->command != "reference") {
        *error = options->command.empty() ? "no command given" : "unknown command " + options->command;
        return false;
    }
    if (options->database.empty()) {
        *error = "--db is required";
        return false;
    }
    if (!resultsCheckDatabaseName(options->database, error)) {
        *error = "--db: " + *error;
        return false;
    }
    if (options->command == "import" && options->names.empty()) {
        *error = "no record files given";
        return false;
    }
    if (options->command == "reference" && options->outPath.empty()) {
        *error = "reference needs --out FILE";
        return false;
    }
    if ((options->command == "unit" || options->command == "reference") && options->names.size() != 1) {
        *error = "one serial number";
        return false;
    }
    if (options->command != "import" && options->command != "unit" && options->command != "reference" &&
        !options->names.empty()) {
        *error = "unexpected " + options->names[0];
        return false;
    }
    return true;
}

// Control characters from a file are shown as '?' on the terminal.
std::string printable(const std::string& text) { return terminalText(text); }

std::string nameOf(const std::string& path) { return std::filesystem::path(path).filename().string(); }

// False with the reason when one of the paths is a file of the database
// or another of the paths: an output must never be written over an input,
// the database included, nor two outputs into one file.
bool checkSeparateFiles(const std::string& database, const std::vector<std::pair<std::string, std::string>>& paths,
                        std::string* error) {
    std::vector<std::pair<std::string, std::string>> seen;  // identity, what
    for (const std::string& file : resultsDatabaseFiles(database)) {
        std::string ignored;
        seen.emplace_back(outputIdentity(file, &ignored), "the results database");
    }
    for (const auto& [path, what] : paths) {
        std::string reason;
        const std::string identity = outputIdentity(path, &reason);
        if (identity.empty()) continue;  // its own check says why
        for (const auto& [other, otherWhat] : seen) {
            if (!other.empty() && other == identity) {
                *error = what + " " + path + " is " + otherWhat + ": give each a file of its own";
                return false;
            }
        }
        seen.emplace_back(identity, what);
    }
    return true;
}

// The record files named: files as given, folders' *.json files (in all
// their subfolders) in name order.
bool recordFiles(const std::vector<std::string>& names, std::vector<std::string>* files) {
    bool allFound = true;
    for (const std::string& name : names) {
        std::error_code failure;
        if (std::filesystem::is_directory(name, failure)) {
            std::vector<std::string> found;
            for (auto it = std::filesystem::recursive_directory_iterator(name, failure);
                 !failure && it != std::filesystem::recursive_directory_iterator(); it.increment(failure))
                if (it->is_regular_file(failure) && it->path().extension() == ".json")
                    found.push_back(it->path().string());
            if (failure) {
                std::fprintf(stderr, "zor3dof-results: %s: %s\n", printable(name).c_str(), failure.message().c_str());
                allFound = false;
            }
            std::sort(found.begin(), found.end());
            files->insert(files->end(), found.begin(), found.end());
        } else if (std::filesystem::exists(name, failure)) {
            files->push_back(name);
        } else {
            std::fprintf(stderr, "zor3dof-results: %s: no such file or folder\n", printable(name).c_str());
            allFound = false;
        }
    }
    return allFound;
}

struct Parsed {
    bool ok = false;
    bool known = false;  // its run is there with this very record: not parsed
    RunRecord record;
    std::string error;
    std::string text;   // until it is parsed
    std::string runId;  // the one the text seems to give, before it is parsed
    ResultsRecordDigests digests;
};

// The run id a record's text seems to give, found without reading its JSON.
// Only a guess: a record is taken for one already there when the digest
// stored for that run id is this file's own, which no other text has.
std::string runIdGuess(const std::string& text) {
    const size_t key = text.find("\"run_id\"");
    if (key == std::string::npos) return "";
    size_t at = text.find_first_not_of(" \t\r\n", key + 8);
    if (at == std::string::npos || text[at] != ':') return "";
    at = text.find_first_not_of(" \t\r\n", at + 1);
    if (at == std::string::npos || text[at] != '"') return "";
    const size_t end = text.find('"', at + 1);
    if (end == std::string::npos) return "";
    const std::string id = text.substr(at + 1, end - at - 1);
    return id.find('\\') == std::string::npos ? id : "";
}

void readRecordFile(const std::string& path, Parsed* out) {
    std::string reason;
    if (!readWholeFile(path, kRunRecordSizeLimit, out->text, reason)) {
        out->error = "cannot be read: " + reason;
        return;
    }
    out->runId = runIdGuess(out->text);
}

// A file whose digest is the one stored for its run is that run's record:
// it is not parsed.
void parseRecord(const std::unordered_map<std::string, std::string>& stored, Parsed* out) {
    if (!out->error.empty()) return;
    out->digests.file = sha256Hex(out->text);
    const auto found = out->runId.empty() ? stored.end() : stored.find(out->runId);
    out->known = found != stored.end() && found->second == out->digests.file;
    if (!out->known) out->ok = parseRunRecord(out->text, &out->record, &out->error);
    std::string().swap(out->text);
}

void onThreads(size_t count, const std::function<void(size_t)>& work) {
    const size_t threads = std::max<size_t>(1, std::min<size_t>(16, std::thread::hardware_concurrency()));
    std::vector<std::thread> workers;
    for (size_t t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            for (size_t i = t; i < count; i += threads) work(i);
        });
    for (std::thread& worker : workers) worker.join();
}

// Reading and checking the records is most of an import's work: a batch of
// files is read and parsed on several threads, then stored in one
// transaction. A file whose run is there already with this very record
// (its digest, looked up on a connection of the reader's own) is not
// parsed at all.
void parseBatch(const std::vector<std::string>& files, size_t from, ResultsDb* lookup, std::vector<Parsed>* batch) {
    onThreads(batch->size(), [&](size_t i) { readRecordFile(files[from + i], &(*batch)[i]); });
    std::vector<std::string> ids;
    for (const Parsed& p : *batch)
        if (!p.runId.empty()) ids.push_back(p.runId);
    std::unordered_map<std::string, std::string> stored;
    std::string ignored;
    if (lookup && !resultsStoredDigests(lookup, ids, &stored, &ignored)) stored.clear();
    onThreads(batch->size(), [&](size_t i) { parseRecord(stored, &(*batch)[i]); });
}

// Where each batch of files begins, and the end: up to 512 records, and up
// to 64 MiB of them (a file larger counts as 64 MiB, and is refused when
// read), so that what a batch holds at once stays bounded.
std::vector<size_t> batchStarts(const std::vector<std::string>& files) {
    const size_t kRecords = 512;
    const std::uintmax_t kBytes = std::uintmax_t{64} << 20;
    std::vector<size_t> starts = {0};
    std::uintmax_t bytes = 0;
    for (size_t i = 0; i < files.size(); ++i) {
        std::error_code failed;
        const std::uintmax_t size = std::min(std::filesystem::file_size(files[i], failed), kBytes);
        const bool full = i - starts.back() == kRecords || (i > starts.back() && bytes + (failed ? 0 : size) > kBytes);
        if (full) {
            starts.push_back(i);
            bytes = 0;
        }
        bytes += failed ? 0 : size;
    }
    if (starts.back() != files.size() || files.empty()) starts.push_back(files.size());
    return starts;
}

struct ImportCounts {
    long long stored = 0, already = 0, skipped = 0, conflicts = 0;
};

// Stores the parsed batch in one transaction; false when the database
// failed, after saying which records were not imported.
bool storeBatch(ResultsDb* db, const std::vector<std::string>& files, size_t from, const std::vector<Parsed>& batch,
                ImportCounts* counts) {
    std::vector<const RunRecord*> records;
    std::vector<ResultsRecordDigests> digests;
    std::vector<size_t> places;  // of the records in the batch
    for (size_t i = 0; i < batch.size(); ++i) {
        if (batch[i].known) {
            ++counts->already;
        } else if (batch[i].ok) {
            records.push_back(&batch[i].record);
            digests.push_back(batch[i].digests);
            places.push_back(i);
        } else {
            std::fprintf(stderr, "zor3dof-results: %s: %s; skipped\n", printable(files[from + i]).c_str(),
                         printable(batch[i].error).c_str());
            ++counts->skipped;
        }
    }
    std::string error;
    const std::vector<ResultsStored> outcomes = resultsStoreMany(db, records, &error, digests);
    for (size_t n = 0; n < outcomes.size() && outcomes[n] != ResultsStored::kFailed; ++n) {
        if (outcomes[n] == ResultsStored::kConflict) {
            std::fprintf(stderr,
                         "zor3dof-results: %s: run %s is in the database already, with another record; "
                         "not imported\n",
                         printable(files[from + places[n]]).c_str(), printable(records[n]->runId).c_str());
            ++counts->conflicts;
        } else {
            ++(outcomes[n] == ResultsStored::kStored ? counts->stored : counts->already);
        }
    }
    if (outcomes.size() == records.size() && (outcomes.empty() || outcomes.back() != ResultsStored::kFailed))
        return true;
    const size_t place = places[outcomes.size() - 1];
    std::fprintf(stderr, "zor3dof-results: %s: %s; this and the records after it are left as they are\n",
                 printable(files[from + place]).c_str(), printable(error).c_str());
    std::printf("imported %lld runs, %lld already there, %lld records skipped, %zu not imported\n", counts->stored,
                counts->already, counts->skipped, files.size() - from - place);
    return false;
}

int runImport(const Options& options) {
    std::vector<std::string> files;
    bool clean = recordFiles(options.names, &files);
    std::string error;
    // A record that is the database's own file: only a name the database's
    // files have can be one.
    std::vector<std::pair<std::string, std::string>> alike;
    std::vector<std::string> databaseNames;
    for (const std::string& file : resultsDatabaseFiles(options.database)) databaseNames.push_back(nameOf(file));
    for (const std::string& file : files)
        if (std::find(databaseNames.begin(), databaseNames.end(), nameOf(file)) != databaseNames.end())
            alike.emplace_back(file, "the record");
    if (!checkSeparateFiles(options.database, alike, &error)) {
        std::fprintf(stderr, "zor3dof-results: %s\n", printable(error).c_str());
        return 2;
    }
    ResultsDb* db = resultsOpen(options.database, true, &error);
    if (!db) {
        std::fprintf(stderr, "zor3dof-results: %s; the records are left as they are\n", printable(error).c_str());
        return 2;
    }
    // The reader's own connection, to look the runs up; without it every
    // record is parsed.
    std::string ignored;
    ResultsDb* lookup = resultsOpenExisting(options.database, &ignored);
    ImportCounts counts;
    // The next batch is read, and the one stored before freed, while this
    // one is stored.
    const std::vector<size_t> starts = batchStarts(files);
    std::vector<Parsed> batch(starts[1]);
    std::vector<Parsed> spent;
    parseBatch(files, 0, lookup, &batch);
    bool failed = false;
    for (size_t b = 0; b + 1 < starts.size() && !failed; ++b) {
        const size_t nextFrom = starts[b + 1];
        std::vector<Parsed> next(b + 2 < starts.size() ? starts[b + 2] - nextFrom : 0);
        std::thread ahead([&] {
            std::vector<Parsed>().swap(spent);
            if (!next.empty()) parseBatch(files, nextFrom, lookup, &next);
        });
        failed = !storeBatch(db, files, starts[b], batch, &counts);
        ahead.join();
        spent.swap(batch);
        batch.swap(next);
    }
    resultsClose(lookup);
    resultsClose(db);
    if (failed) return 2;
    std::printf(
        "imported %lld runs, %lld already there, %lld records skipped%s\n", counts.stored, counts.already,
        counts.skipped,
        counts.conflicts ? (", " + std::to_string(counts.conflicts) + " in conflict with the database").c_str() : "");
    return clean && counts.skipped == 0 && counts.conflicts == 0 ? 0 : 1;
}

// Written beside its name and renamed into place, so that a reader never
// sees half a report and a failed write leaves the last good one.
bool writeReplacing(const std::string& path, const std::string& text) {
    std::string reason;
    if (writeTextFile(path, text, &reason)) return true;
    std::fprintf(stderr, "zor3dof-results: %s: %s\n", printable(path).c_str(), reason.c_str());
    return false;
}

int runReport(const Options& options) {
    std::string error;
    std::vector<std::pair<std::string, std::string>> outputs;
    if (!options.htmlPath.empty()) outputs.emplace_back(options.htmlPath, "the HTML report");
    if (!options.csvPath.empty()) outputs.emplace_back(options.csvPath, "the CSV report");
    if (!checkSeparateFiles(options.database, outputs, &error)) {
        std::fprintf(stderr, "zor3dof-results: %s\n", printable(error).c_str());
        return 2;
    }
    ResultsDb* db = resultsOpenExisting(options.database, &error);
    ResultsReport report;
    const bool built = db && buildResultsReport(db, options.filter, &report, &error);
    resultsClose(db);
    if (!built) {
        std::fprintf(stderr, "zor3dof-results: %s\n", printable(error).c_str());
        return 2;
    }
    if (report.runs == 0) {
        std::printf("no runs match (%s)\n", printable(resultsFilterText(options.filter)).c_str());
        return 1;
    }
    bool written = true;
    if (!options.htmlPath.empty()) {
        std::filesystem::path folder = std::filesystem::u8path(options.htmlPath).parent_path();
        findUnitPages(&report, folder.empty() ? "." : folder.u8string());
        written = writeReplacing(options.htmlPath, resultsReportHtml(report)) && written;
    }
    if (!options.csvPath.empty()) written = writeReplacing(options.csvPath, resultsReportCsv(report)) && written;
    // Without a file to read, the whole summary goes to the terminal.
    const std::string summary = resultsReportText(report, options.htmlPath.empty() && options.csvPath.empty());
    std::fputs(summary.c_str(), stdout);
    return written ? 0 : 2;
}

// As the run's own reports say it; a run stored from a version 1 record
// kept only the status read at the end.
std::string parkNotConfirmedText(const ResultsRun& run) {
    std::string text = std::string(kParkAtTheEnd) + ": NOT CONFIRMED";
    if (!run.parkWhy.empty()) return text + ": " + run.parkWhy;
    return run.parkStatus ? text + " (status " + std::to_string(*run.parkStatus) + ")" : text;
}

int runUnit(const Options& options) {
    std::string error;
    ResultsDb* db = resultsOpenExisting(options.database, &error);
    ResultsFilter filter;
    filter.serial = options.names[0];
    std::vector<ResultsRun> runs;
    if (!db || !resultsRuns(db, filter, &runs, &error)) {
        std::fprintf(stderr, "zor3dof-results: %s\n", printable(error).c_str());
        resultsClose(db);
        return 2;
    }
    if (runs.empty()) std::printf("no runs of unit %s\n", printable(filter.serial).c_str());
    for (const ResultsRun& run : runs) {
        std::printf("%s  %-7s  %s  plan %s (%s)  station %s  operator %s  %s%s\n", run.startedUtc.c_str(),
                    verdictName(run.verdict), printable(run.runId).c_str(), printable(run.planName).c_str(),
                    run.planSha256.substr(0, 12).c_str(), printable(run.station).c_str(),
                    printable(run.operatorName).c_str(), run.retest ? "retest  " : "",
                    printable(run.startError).c_str());
        std::vector<ResultsStep> steps;
        if (!resultsStepsOfRun(db, run.key, &steps, &error)) {
            std::fprintf(stderr, "zor3dof-results: %s\n", printable(error).c_str());
            resultsClose(db);
            return 2;
        }
        for (const ResultsStep& step : steps)
            std::printf("    %2d %-30s %-7s %s%s%s%s\n", step.stepIndex, printable(step.name).c_str(),
                        verdictName(step.verdict), printable(step.summary).c_str(),
                        step.operatorAnswer.empty() ? "" : "  operator: ", printable(step.operatorAnswer).c_str(),
                        step.operatorGiven.empty() ? "" : printable(" \"" + step.operatorGiven + "\"").c_str());
        if (run.parkSent && !run.parkConfirmed) std::printf("    %s\n", printable(parkNotConfirmedText(run)).c_str());
    }
    resultsClose(db);
    return 0;
}

// The unit's latest run's sweeps as a reference file, for plans that hold
// other units to it.
int runReference(const Options& options) {
    std::string error;
    if (!checkSeparateFiles(options.database, {{options.outPath, "the reference file"}}, &error)) {
        std::fprintf(stderr, "zor3dof-results: %s\n", printable(error).c_str());
        return 2;
    }
    ResultsDb* db = resultsOpenExisting(options.database, &error);
    ResultsFilter filter = options.filter;
    filter.serial = options.names[0];
    MotionReference reference;
    reference.serial = filter.serial;
    long long latest = 0;
    const bool read = db && resultsResponses(
                                db, filter,
                                [&](const ResultsResponse& r) {
                                    if (r.axis != 0) return;
                                    if (r.runKey != latest) {  // oldest first: a later run starts over
                                        latest = r.runKey;
                                        reference.responses.clear();
                                        reference.runId = r.runId;
                                        reference.plan = r.planName;
                                    }
                                    if (reference.responses.empty() || reference.responses.back().step != r.stepName) {
                                        reference.responses.push_back({r.stepName, r.dof, {}, {}, {}});
                                    }
                                    ReferenceResponse& response = reference.responses.back();
                                    response.hz.push_back(r.hz);
                                    response.gainDb.push_back(r.gainDb);
                                    response.phaseDeg.push_back(r.phaseDeg);
                                },
                                &error);
    resultsClose(db);
    if (!read) {
        std::fprintf(stderr, "zor3dof-results: %s\n", printable(error).c_str());
        return 2;
    }
    if (reference.responses.empty()) {
        std::printf("no sweep of unit %s (%s)\n", printable(filter.serial).c_str(),
                    printable(resultsFilterText(options.filter)).c_str());
        return 1;
    }
    if (!writeReplacing(options.outPath, motionReferenceJson(reference))) return 2;
    std::printf("reference %s: unit %s, run %s, %zu sweep%s\n", printable(options.outPath).c_str(),
                printable(reference.serial).c_str(), printable(reference.runId).c_str(), reference.responses.size(),
                reference.responses.size() == 1 ? "" : "s");
    return 0;
}

// Text for standard output that is all the program does: status 1 when it
// could not be written.
int printedOnly(const char* text) {
    std::fputs(text, stdout);
    // Output may sit in the buffer until the flush, so a full disk or a closed pipe can show only
    // here.
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    std::string error;
    if (!readOptions(argc, argv, &options, &error)) {
        std::fprintf(stderr, "zor3dof-results: %s\n%s", error.c_str(), kUsage);
        return 2;
    }
    if (options.help) return printedOnly(kUsage);
    if (options.version) return printedOnly("zor3dof-results " ZOR3DOF_VERSION "\n");
    if (options.command == "import") return runImport(options);
    if (options.command == "report") return runReport(options);
    if (options.command == "reference") return runReference(options);
    return runUnit(options);
}
