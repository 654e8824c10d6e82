// What the panel shows and what it hands the station, in one place behind
// one lock: the station's thread writes the run's state into it as the run
// goes (through the station's watch, its operator and its clock) and takes
// the serials, answers and stops that the server's threads hand it; the
// server's threads read the state as JSON for every browser.
#ifndef ZOR3DOF_PANEL_STATE_H
#define ZOR3DOF_PANEL_STATE_H

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "plan_run.h"

// One live value of the running step against its limits.
struct PanelValue {
    std::string key;
    std::string unit;
    std::string limits;
    double value = 0.0;
    bool holds = false;
};

struct PanelStepRow {
    std::string name;
    std::string verdict;  // "" until the step ends
    std::string summary;
    std::vector<std::string> details;
    double seconds = 0.0;
};

// The operator's prompt or question open now, or the last one and its answer.
struct PanelDialog {
    std::int64_t id = 0;
    bool open = false;
    // "prompt", "ask" (yes or no), "choice", "number", or "fault" for a
    // station fault the operator must see
    std::string kind;
    std::string step;
    std::string text;
    std::vector<std::string> choices;
    std::string unit;        // of the number
    std::string answer;      // once closed: an operatorAnswerName
    std::string given;       // the choice or the number, as given
    std::string answeredAt;  // "panel" or "terminal"
};

struct PanelUnitRow {
    std::string serial;
    std::string verdict;
    std::string time;  // UTC
    std::string page;  // the file name of its HTML page in the station's folder, "" for none
};

// Strokes and pose of one reading, for the plot.
struct PanelSample {
    double seconds;
    float value[6];  // axis1, axis2, axis3, pitch_deg, roll_deg, heave_mm
};

constexpr std::size_t kPanelSamplesKept = 1200;
constexpr std::size_t kPanelUnitsKept = 10;
constexpr std::size_t kPanelSerialLongest = 128;

struct PanelState {
    std::mutex lock;
    std::condition_variable changed;  // every change, and closing
    std::uint64_t version = 1;
    bool closing = false;

    std::string station;
    std::string plan;
    std::string planSha256;
    std::vector<std::string> overrides;

    std::string status = "READY";  // READY, RUNNING, PASS, FAIL, MARGINAL, STATION FAULT, STOPPED
    std::string serial;
    bool retest = false;
    std::vector<PanelStepRow> steps;
    int running = -1;   // the step under way
    std::string block;  // the repeated block's progress, "" outside one
    std::vector<PanelValue> live;
    PanelDialog dialog;
    std::deque<PanelSample> samples;
    std::uint64_t samplesTaken = 0;  // the last sample's number, counted over the session
    int unitNumber = 0;              // the units started this session

    int passed = 0;
    int failed = 0;
    int marginal = 0;
    int faults = 0;
    int stopped = 0;
    std::deque<PanelUnitRow> units;  // the newest first
    std::set<std::string> pages;     // the unit pages the panel serves

    // What the server hands the station.
    bool awaitingSerial = false;  // the station asks for a serial
    bool inUnit = false;
    bool lineHanded = false;  // a serial or an answer waits for the station
    std::string handedLine;
    bool stopHanded = false;
    bool lastLineFromPanel = false;
};

// The station's side. Each takes the lock.
void panelSetStation(PanelState* state, const Plan& plan, const std::string& station,
                     const std::vector<std::string>& overrides);
void panelAddUnit(PanelState* state, const PanelUnitRow& unit);  // a unit of before this session, oldest first
void panelUnitStarts(PanelState* state, const Plan& plan, const std::string& serial, bool retest);
void panelStepEnds(PanelState* state, const StepResult& result, int step);
void panelReadingTaken(PanelState* state, const Plan& plan, int step, const Reading& reading, const StepResult* result);
void panelBlockGoesOn(PanelState* state, const Plan& plan, int block, int iteration, int failedIterations);
void panelUnitEnds(PanelState* state, const RunResult& result, const std::string& page, const std::string& utc);
void panelWaitsForSerial(PanelState* state);
void panelDialogOpens(PanelState* state, const PlanStep& step);
void panelDialogCloses(PanelState* state, OperatorAnswer answer, const std::string& given);
// A line the server handed: true with it (taken, no longer waiting).
bool panelTakeLine(PanelState* state, std::string* line);
bool panelStopHanded(PanelState* state);
void panelClosing(PanelState* state);

// The server's side: an HTTP status, 200 when the station will take it,
// 409 when the station is not waiting for it (a unit runs, another answer
// came first), 400 when it is not a serial or an answer to the dialog.
// Each wakes the station's waits (termbaseWake). An answer is "yes" or
// "no" to a question, "confirmed" to a prompt or a station fault, the
// choice itself for choices, a number for a number.
int panelHandSerial(PanelState* state, const std::string& serial, std::string* why);
int panelHandAnswer(PanelState* state, std::int64_t dialog, const std::string& answer, std::string* why);
int panelHandStop(PanelState* state, std::string* why);

// The whole state as one JSON object, with the samples numbered above
// `afterSample` (the samples of the unit so far for 0); *version the
// state's version it shows. Takes the lock.
std::string panelStateJson(PanelState* state, std::uint64_t afterSample, std::uint64_t* version,
                           std::uint64_t* lastSample);

// Text as a JSON string, quotes included: valid UTF-8 kept, every byte that
// is not '?', controls escaped.
std::string jsonString(const std::string& text);

// The band's word for a run's verdict: its name, "STOPPED" or "FAIL".
std::string panelStatusOfVerdict(Verdict verdict);

#endif
