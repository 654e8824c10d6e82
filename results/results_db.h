// The results database: every run a plan runner completes, its steps and
// its measurements (docs/results-database.md). DATABASE is a SQLite file
// or a postgresql:// connection string. A run is written in a transaction,
// alone or with other whole runs, once per run_id: storing a run that is
// already there changes nothing.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "run_record.h"

// Stores one run: opens the database (creating it and its tables when
// new), writes the run in one transaction and closes it. Returns true when
// the run is in the database afterwards, also when it already was; false
// with one line in *error (a password in the connection string is never
// shown) when it could not be written, and then nothing of it was.
bool resultsStoreRun(const std::string& database, const RunRecord& record, std::string* error);

// False with the reason for a DATABASE that is neither a path (a SQLite
// file) nor a postgresql:// URL: a libpq key=value string is refused rather
// than made a file of that name, password and all.
bool resultsCheckDatabaseName(const std::string& database, std::string* error);

// The files a SQLite database lives in (the file, its -wal, -shm and
// -journal), none for PostgreSQL: no output may be written over them.
std::vector<std::string> resultsDatabaseFiles(const std::string& database);

// Overwrites a password in the command-line argument that gave DATABASE,
// so that a process list does not show it.
void resultsHidePassword(char* argument);

struct ResultsDb;

// Opens (or creates) a database; nullptr with *error when it cannot, or
// when its schema is newer than this program's. `bulk`: many runs follow,
// durable against a killed process but not synced to the disk at each
// commit.
ResultsDb* resultsOpen(const std::string& database, bool bulk, std::string* error);
// Opens a results database that is there, to read it: never creates a
// database or its tables; nullptr with *error for a file that does not
// exist or a database without the results' tables.
ResultsDb* resultsOpenExisting(const std::string& database, std::string* error);
void resultsClose(ResultsDb* db);

// kConflict: a run of that run_id is there with another record (by the
// digests below); nothing of this one is written.
enum class ResultsStored { kStored, kAlreadyThere, kConflict, kFailed };
ResultsStored resultsStore(ResultsDb* db, const RunRecord& record, std::string* error);

// A record's fingerprint as the database keeps it with its run: the
// SHA-256 of its JSON as runRecordJson writes it (what a station's record
// file holds, byte for byte).
std::string resultsRecordDigest(const RunRecord& record);

// What an import knows of a record: the digest of the file it was read
// from ("" for none) and its own (resultsRecordDigest; "" to have it made
// when it is needed). A new run keeps its file's digest, else its own; a
// run already there is the same run when its stored digest is either.
struct ResultsRecordDigests {
    std::string record;
    std::string file;
};

// Stores many runs in one transaction: afterwards each is in the database
// whole or not at all. The outcomes follow the records. When the database
// refuses any of them, the batch is undone and stored again one run per
// transaction, in order, up to the first run that fails: the outcomes then
// end with that run's kFailed (*error names it), and the records after it
// are not tried. `digests`, when given, follow the records; else each
// record's own is made.
std::vector<ResultsStored> resultsStoreMany(ResultsDb* db, const std::vector<const RunRecord*>& records,
                                            std::string* error, const std::vector<ResultsRecordDigests>& digests = {});

// The digests stored for those run ids, by run id; a run id not there (or
// stored before digests were kept) has none.
bool resultsStoredDigests(ResultsDb* db, const std::vector<std::string>& runIds,
                          std::unordered_map<std::string, std::string>* digests, std::string* error);

// Which runs a report or a listing reads; an empty field is no condition.
// since/until: "2026-12-18" (a whole day) or a UTC time as the records
// write it; both bounds are included.
struct ResultsFilter {
    std::string plan;
    std::string station;
    std::string serial;
    std::string since;
    std::string until;
};

// The bounds as texts to compare with started_utc; false with *error for
// a date that is neither form.
bool resultsFilterBounds(const ResultsFilter& filter, std::string* since, std::string* until, std::string* error);

struct ResultsRun {
    long long key = 0;  // the database's own, for the queries below
    std::string runId, serial, planName, planSha256, programVersion, station, operatorName;
    std::string startedUtc, endedUtc, startError;
    Verdict verdict = Verdict::Error;
    bool retest = false;
    // The park at the end; `parkWhy` why it was not confirmed, "" when
    // confirmed or not recorded (a version 1 record's run), and when it
    // was sent and how long the wait took, empty when not recorded.
    bool parkSent = false;
    bool parkConfirmed = false;
    std::optional<int> parkStatus;
    std::string parkWhy;
    std::optional<double> parkSentAtS, parkWaitedS;
};

// The runs that match, in the order they started.
bool resultsRuns(ResultsDb* db, const ResultsFilter& filter, std::vector<ResultsRun>* runs, std::string* error);

struct ResultsStep {
    int stepIndex = 0;
    std::string name, summary, driverText, operatorAnswer;
    std::string operatorGiven;  // the choice or the number given, "" for none
    Verdict verdict = Verdict::Error;
    std::optional<RecordRepeat> repeat;  // the repeated block it belongs to
};
bool resultsStepsOfRun(ResultsDb* db, long long runKey, std::vector<ResultsStep>* steps, std::string* error);

// Steps that did not pass (FAIL, ERROR or ABORTED) and steps that passed
// as MARGINAL, counted by plan and step, with the park at the end that was
// not confirmed as a step of its own (index 0, kParkAtTheEnd); runs the
// station's own fault ended are left out, as they are of the values.
// The park's `why`: the reason most of its runs give, `whyCount` of them;
// "" and 0 when none recorded one.
struct ResultsStepFailures {
    std::string planName;
    int stepIndex = 0;
    std::string stepName;
    long long failed = 0;
    long long errors = 0;
    long long aborted = 0;
    long long marginal = 0;
    std::string why{};  // initialized, so that a list of the fields before it may leave it out
    long long whyCount = 0;
};
constexpr const char* kParkAtTheEnd = "park at the end";
// The runs a stop ended, as a step of their own (index 0) counted aborted.
constexpr const char* kRunsStopped = "runs stopped";
bool resultsStepFailures(ResultsDb* db, const ResultsFilter& filter, std::vector<ResultsStepFailures>* failures,
                         std::string* error);

// One measured quantity of one step of one plan.
struct ResultsSeries {
    long long key = 0;
    std::string planName;
    int stepIndex = 0;
    std::string stepName, measure, unit;
};
bool resultsSeries(ResultsDb* db, std::vector<ResultsSeries>* series, std::string* error);

// Every measurement with a value of the matching runs, in the order they
// were stored.
struct ResultsValue {
    long long runKey;
    long long seriesKey;
    double value;
    std::optional<double> low, high;
};
bool resultsValues(ResultsDb* db, const ResultsFilter& filter, const std::function<void(const ResultsValue&)>& onValue,
                   std::string* error);

// One frequency of a sweep of a matching run: the pose's (axis 0) or an
// actuator's (1 to 3), with the pose's limits there; oldest run first.
struct ResultsResponse {
    long long runKey = 0;
    std::string serial, runId, planName, startedUtc;
    int stepIndex = 0;
    std::string stepName;
    std::string dof;
    int axis = 0;
    double hz = 0, gainDb = 0, phaseDeg = 0, residual = 0;  // NaN for none
    std::optional<double> gainLow, gainHigh, phaseLow, phaseHigh;
};
bool resultsResponses(ResultsDb* db, const ResultsFilter& filter,
                      const std::function<void(const ResultsResponse&)>& onResponse, std::string* error);
