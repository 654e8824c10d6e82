// The run record: everything one run of a test plan did and measured, as
// one JSON document (docs/record.md). The plan runner writes one per run;
// the results database imports them. Fields mirror the JSON keys; a JSON
// null is an empty std::optional.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "verdict.h"

// The version this program writes and the newest it reads; version 1
// records are read too.
constexpr int kRunRecordVersion = 2;
extern const char kRunRecordFormat[];  // "zor3dof-run-record"

struct RecordProgram {
    std::string name;
    std::string version;
};

struct RecordPlan {
    std::string path;
    std::string name;
    std::string sha256;
};

struct RecordAction {
    std::string kind = "none";  // "none", "command", "motion", "parameters", "rumble", "effect", ...
    std::vector<std::pair<std::string, double>> values;  // written in this order, read back by name
};

struct RecordOperator {
    std::string kind;  // "prompt" or "ask"
    std::string text;
    OperatorAnswer answer = OperatorAnswer::Missing;
    double seconds = 0;
    std::optional<double> askedAtS;  // seconds since the driver started when asked; empty when not recorded
    std::string given;               // the choice or the number the operator gave; "" for none
};

struct RecordIterations {
    int count = 0;
    int passed = 0;
    std::optional<int> firstFailed;  // 1-based iteration
    std::string firstFailure;
    double seconds = 0;  // all its iterations together; before version 2, the step's span
};

// The repeated block a step belongs to (version 2).
struct RecordRepeat {
    int block = 0;  // 1-based, in the order of the plan
    std::string name;
};

struct RecordMeasurement {
    std::string measure;  // "axis1", "status", "pitch_deg", ...
    std::string unit;     // "stroke", "deg", "mm", "" ...
    bool integer = false;
    std::optional<double> value;  // empty when never read
    std::optional<double> low;
    std::optional<double> high;
    std::optional<std::vector<long long>> allowed;  // integer measures only
    std::optional<double> margin;                   // to the nearer limit, negative outside
    std::optional<double> lowest;
    std::optional<double> highest;
    std::optional<double> mean;
    long long samples = 0;
    std::optional<double> heldAtS;  // seconds since the driver started
    // The inner band: a value inside the limits and outside it is marginal.
    std::optional<double> marginalLow;
    std::optional<double> marginalHigh;
};

// A motion test's response (docs/record.md, "motion"): every series a
// sweep measured, a turn-around's deviations, a step response's figures
// and its trace. A figure that could not be measured is NaN (null).
struct RecordAxisResponse {
    double gainDb = 0;
    double phaseDeg = 0;
    double residual = 0;
};

struct RecordResponsePoint {
    double hz = 0;
    double amplitude = 0;
    double gainDb = 0;
    double phaseDeg = 0;
    double residual = 0;
    std::optional<std::pair<double, double>> gainLimit;  // [low, high]
    std::optional<std::pair<double, double>> phaseLimit;
    std::array<RecordAxisResponse, 3> axes;
};

struct RecordStepResponse {
    double startValue = 0;
    double targetValue = 0;
    double delayS = 0;
    double riseS = 0;
    double riseFromS = 0;  // when it passed 10 % of the step, from the command
    double overshootPct = 0;
    double settlingS = 0;
    double finalError = 0;
    bool moved = false;
    bool settled = false;
    std::vector<double> seconds;  // the trace, from the command
    std::vector<double> values;
};

struct RecordReferenceCurve {
    std::string path;
    std::vector<double> hz;
    std::vector<double> gainDb;
    std::vector<double> phaseDeg;
};

struct RecordMotion {
    std::string test;  // as the plan gives it, for the reports (version 2, "" when left out)
    std::string kind;  // "sweep", "turnaround", "step_response"
    std::string dof;   // "heave", "pitch", "roll"
    std::string unit;  // "mm", "deg"
    std::vector<RecordResponsePoint> points;
    std::optional<std::array<double, 3>> deviation;  // mm/s2, each actuator's
    std::optional<RecordStepResponse> step;
    std::optional<RecordReferenceCurve> reference;
};

struct RecordStep {
    int index = 0;  // 1-based
    std::string name;
    Verdict verdict = Verdict::Skipped;  // never StationFault
    double startS = 0;                   // seconds since the driver started
    double endS = 0;
    std::string summary;  // why it did not pass
    std::vector<std::string> details;
    RecordAction action;
    bool actionMade = false;  // before version 2: a driver text was kept
    std::string driverText;
    std::optional<RecordOperator> operatorAnswer;  // JSON key "operator"
    std::optional<RecordIterations> iterations;
    std::vector<RecordMeasurement> measurements;
    std::optional<RecordMotion> motion;  // a motion test's; the key is left out for other steps
    std::optional<RecordRepeat> repeat;
};

struct RecordPark {
    bool sent = false;
    bool confirmed = false;
    std::optional<double> seconds;  // until confirmed; empty when not
    std::optional<int> status;
    // Version 2: when it was sent (seconds since the driver started), how
    // long the wait for it took, confirmed or not, and why it was not.
    double sentAtS = 0;
    double waitedS = 0;
    std::string why;
};

struct RecordEnd {
    bool rumbleOff = false;
    RecordPark park;
    bool closed = false;
};

struct RunRecord {
    std::string format = kRunRecordFormat;
    int version = kRunRecordVersion;
    std::string runId;
    RecordProgram program;
    RecordPlan plan;
    std::string serial;
    std::string station;
    std::string operatorName;  // JSON key "operator"
    bool retest = false;
    std::vector<std::string> overrides;                    // "start", "platform", "keep_going", "sample_ms"
    std::optional<std::array<std::string, 3>> startTexts;  // empty: the driver's built-in start
    int platform = 0;
    int sampleMs = 0;
    bool keepGoing = false;  // version 2
    std::string startedUtc;  // "2026-12-18T20:30:00.123Z"
    std::string endedUtc;
    Verdict verdict = Verdict::Pass;  // never Skipped
    bool startFailed = false;         // before version 2: a start error was kept
    double seconds = 0;               // the whole run, start to close (version 2)
    std::string startError;
    std::string stationFault;  // why the bench failed the run, not the unit; "" when it did not
    std::vector<RecordStep> steps;
    RecordEnd end;
};

// The record as one JSON document, pretty (two-space indent, a final line
// end) or on one line. A number that is not finite is written as null; a
// text that is not UTF-8 has its bad bytes replaced.
std::string runRecordJson(const RunRecord& record, bool pretty = true);

// A record is a few kilobytes, a burn-in's too: a larger file is refused
// unread by whoever reads records from files.
constexpr std::size_t kRunRecordSizeLimit = std::size_t{64} << 20;

// Reads one record and checks all of it against the format of
// docs/record.md: every field there, of its type, within its values, and
// no other. On success fills *record and returns true; otherwise returns
// false with one line in *error naming the field ("steps[2].verdict: ...")
// or the place the JSON ends or breaks. A newer version is refused by name.
bool parseRunRecord(const std::string& text, RunRecord* record, std::string* error);

// A text as the record and both results databases keep it: valid UTF-8
// with no NUL (a database's text cannot hold one), every byte that is not
// UTF-8 and every NUL as U+FFFD. isStorableText: already so.
bool isStorableText(const std::string& text);
std::string storableText(const std::string& text);

// A new run id, unique per run: the UTC time, the host's name and random
// bytes in hex ("20261218T203000123Z-station4-9f0c...").
std::string newRunId();

// A moment as the record writes it: "2026-12-18T20:30:00.123Z".
std::string recordUtcText(std::chrono::system_clock::time_point moment);
