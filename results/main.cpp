// zor3dof-results: loads run records into a results database, reports on
// it as an HTML page and a CSV file, and lists the runs of one unit.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "file_read.h"
#include "motion_reference.h"
#include "results_db.h"
#include "results_report.h"
#include "run_record.h"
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
                if (it->is_regular_file(failure) && it->path().extension() == ".json") found.push_back(it->path().string());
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
    RunRecord record;
    std::string error;
};

void parseFile(const std::string& path, Parsed* out) {
    std::string text;
    std::string reason;
    if (!readWholeFile(path, kRunRecordSizeLimit, text, reason)) {
        out->error = "cannot be read: " + reason;
        return;
    }
    out->ok = parseRunRecord(text, &out->record, &out->error);
}

// Reading and checking the records is most of an import's work: a batch of
// files is parsed on several threads, then stored in one transaction.
void parseBatch(const std::vector<std::string>& files, size_t from, std::vector<Parsed>* batch) {
    const size_t count = batch->size();
    const size_t threads = std::max<size_t>(1, std::min<size_t>(16, std::thread::hardware_concurrency()));
    std::vector<std::thread> workers;
    for (size_t t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            for (size_t i = t; i < count; i += threads) parseFile(files[from + i], &(*batch)[i]);
        });
    for (std::thread& worker : workers) worker.join();
}

// Stores the parsed batch in one transaction; false when the database
// failed, after saying which records were not imported.
bool storeBatch(ResultsDb* db, const std::vector<std::string>& files, size_t from, const std::vector<Parsed>& batch,
                long long* stored, long long* already, long long* skipped) {
    std::vector<const RunRecord*> records;
    std::vector<size_t> places;  // of the records in the batch
    for (size_t i = 0; i < batch.size(); ++i) {
        if (batch[i].ok) {
            records.push_back(&batch[i].record);
            places.push_back(i);
            continue;
        }
        std::fprintf(stderr, "zor3dof-results: %s: %s; skipped\n", printable(files[from + i]).c_str(),
                     printable(batch[i].error).c_str());
        ++*skipped;
    }
    std::string error;
    const std::vector<ResultsStored> outcomes = resultsStoreMany(db, records, &error);
    for (const ResultsStored outcome : outcomes) {
        if (outcome == ResultsStored::kFailed) break;
        ++*(outcome == ResultsStored::kStored ? stored : already);
    }
    if (outcomes.size() == records.size() && (outcomes.empty() || outcomes.back() != ResultsStored::kFailed))
        return true;
    const size_t place = places[outcomes.size() - 1];
    std::fprintf(stderr, "zor3dof-results: %s: %s; this and the records after it are left as they are\n",
                 printable(files[from + place]).c_str(), printable(error).c_str());
    std::printf("imported %lld runs, %lld already there, %lld records skipped, %zu not imported\n", *stored, *already,
                *skipped, files.size() - from - place);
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
    long long stored = 0, already = 0, skipped = 0;
    // The next batch is read, and the one stored before freed, while this
    // one is stored.
    const size_t kBatch = 512;
    std::vector<Parsed> batch(std::min(kBatch, files.size()));
    std::vector<Parsed> spent;
    parseBatch(files, 0, &batch);
    for (size_t from = 0; from < files.size(); from += kBatch) {
        const size_t nextFrom = from + kBatch;
        std::vector<Parsed> next(nextFrom < files.size() ? std::min(kBatch, files.size() - nextFrom) : 0);
        std::thread ahead([&] {
            std::vector<Parsed>().swap(spent);
            if (!next.empty()) parseBatch(files, nextFrom, &next);
        });
        const bool storedAll = storeBatch(db, files, from, batch, &stored, &already, &skipped);
        ahead.join();
        if (!storedAll) {
            resultsClose(db);
            return 2;
        }
        spent.swap(batch);
        batch.swap(next);
    }
    resultsClose(db);
    std::printf("imported %lld runs, %lld already there, %lld records skipped\n", stored, already, skipped);
    return clean && skipped == 0 ? 0 : 1;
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
                    run.verdict.c_str(), printable(run.runId).c_str(), printable(run.planName).c_str(),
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
            std::printf("    %2d %-30s %-7s %s%s%s\n", step.stepIndex, printable(step.name).c_str(), step.verdict.c_str(),
                        printable(step.summary).c_str(), step.operatorAnswer.empty() ? "" : "  operator: ",
                        printable(step.operatorAnswer).c_str());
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
    const bool read = db && resultsResponses(db, filter,
                                             [&](const ResultsResponse& r) {
                                                 if (r.axis != 0) return;
                                                 if (r.runKey != latest) {  // oldest first: a later run starts over
                                                     latest = r.runKey;
                                                     reference.responses.clear();
                                                     reference.runId = r.runId;
                                                     reference.plan = r.planName;
                                                 }
                                                 if (reference.responses.empty() ||
                                                     reference.responses.back().step != r.stepName) {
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
