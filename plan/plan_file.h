// A test plan as read from its TOML file: the driver's set-up, the steps in
// order, each with at most one action, the values it expects and its times.
// Reading checks everything a run relies on, so that a plan that cannot be
// used is refused before any driver call.
#ifndef ZOR3DOF_PLAN_FILE_H
#define ZOR3DOF_PLAN_FILE_H

#include <cstddef>
#include <string>
#include <vector>

#include "plan_measures.h"
#include "plan_motion.h"

// The largest plan file read; a larger one is refused unread.
constexpr std::size_t kPlanSizeLimit = std::size_t{1} << 20;

struct Expectation {
    int measure;               // index into kMeasures
    std::vector<int> allowed;  // integer measures: the values that pass
    double low;                // floating measures: the closed range that passes
    double high;
    // A limit on how far the measure moves from where it was before the
    // step's action: it must hold at every reading of the step.
    bool still = false;
    // An inner band within the limits: a value that passes outside it
    // passes as marginal.
    bool hasMarginal = false;
    double marginalLow = 0.0;
    double marginalHigh = 0.0;
};

struct StepAction {
    int kind = -1;  // index into kActions, -1 for none
    double values[kMaxActionFields] = {};
};

// What a step asks of the person at the station, after its action and
// before its expectations: a prompt waits for Enter, a question for yes or
// no, which is the step's verdict.
enum class OperatorKind { None, Prompt, Ask };

struct PlanStep {
    std::string name;
    int line = 0;  // where the step begins in the file
    StepAction action;
    bool beyondRange = false;  // the action may send values outside their documented range
    std::vector<Expectation> expect;
    bool expectsDriverText = false;
    std::string driverText;  // the text the driver must report after the action
    double withinSeconds = 0.0;
    double holdSeconds = 0.0;
    double waitSeconds = 0.0;
    OperatorKind operatorKind = OperatorKind::None;
    std::string operatorText;
    double answerWithinSeconds = 0.0;  // 0: the operator may take as long as it takes
    // A question may offer choices, of which those in passingChoices pass
    // (every one when it is empty), or ask for a number, entered, judged
    // against its limits and inner band like a measured value.
    std::vector<std::string> choices;
    std::vector<std::string> passingChoices;
    bool entersNumber = false;
    std::string enteredUnit;
    bool enteredHasLimits = false;
    double enteredLow = 0.0, enteredHigh = 0.0;
    bool enteredHasMarginal = false;
    double enteredMarginalLow = 0.0, enteredMarginalHigh = 0.0;
    int block = -1;     // the repeated block the step belongs to, -1 for none
    MotionTest motion;  // a sweep, turn-around or step response; kind None for none
};

// Steps run again and again, a number of times or for a time: a burn-in.
struct RepeatBlock {
    std::string name;
    int line = 0;
    int times = 0;               // 0 when the block runs for a time
    double durationSeconds = 0;  // 0 when it runs a number of times
    int first = 0;               // its steps in Plan::steps
    int count = 0;
};

struct Plan {
    std::string path;
    std::string sha256;  // of the file as read
    std::string name;
    bool hasStart = false;
    std::string start[3];
    int platform = 1;
    int sampleMs = 10;
    bool keepGoing = false;
    bool parkAtEnd = true;
    double parkTimeoutSeconds = 10.0;
    bool checkDriverText = true;
    PlatformGeometry geometry = simulatorGeometry();
    std::string onFail;  // what a station tells the operator to do with a unit that failed
    std::vector<PlanStep> steps;
    std::vector<RepeatBlock> blocks;
};

// True when a step of the plan waits for the operator.
bool planAsksTheOperator(const Plan& plan);

// The platforms the run may have moved, and so parks at its end: the
// plan's platform, and every platform the stand-in's start texts ask for
// (motion targets go to every platform). 0, every platform, when the plan's
// platform is 0.
std::vector<int> platformsToPark(const Plan& plan);

// Reads and checks the plan in the text. On a plan that cannot be used it
// returns false with one line in *error: "FILE:LINE:COLUMN: what is wrong".
bool parsePlan(const std::string& text, const std::string& path, Plan* plan, std::string* error);

// The same for the file at the path. Anything but a regular file of at most
// kPlanSizeLimit bytes is refused unread, with the system's reason when
// there is one, at line 1, column 1.
bool readPlan(const std::string& path, Plan* plan, std::string* error);

// The action's values as a plan writes them: "motion { frontal = 0.5, ... }".
std::string actionText(const StepAction& action);

// A figure's limits: "[-1, 0.5]", or "none".
std::string figureLimitText(const FigureLimit& limit);

// An expectation's limits: "[0.49, 0.51]" or "{1, 2}"; "moves at most 0.01" for a still limit;
// with an inner band, "[0.49, 0.51], marginal outside [0.495, 0.505]".
std::string limitsText(const Expectation& expectation);

#endif
