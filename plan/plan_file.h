// A test plan as read from its TOML file: the driver's set-up, the steps in
// order, each with at most one action, the values it expects and its times.
// Reading checks everything a run relies on, so that a plan that cannot be
// used is refused before any driver call.
#ifndef ZOR3DOF_PLAN_FILE_H
#define ZOR3DOF_PLAN_FILE_H

#include <string>
#include <vector>

// What a step measures, each read with its own getter.
enum Measure {
    kMeasureStatus,
    kMeasureAxis1,
    kMeasureAxis2,
    kMeasureAxis3,
    kMeasureSpeed,
    kMeasureCurve,
    kMeasureRumbleFrequency,
    kMeasureRumbleIntensity,
    kMeasureMotionType,
    kMeasureOptimization,
    kMeasureRumbleMode,
    kMeasureCount
};

// The key of the measure in a plan's expect table ("axis1").
const char* measureName(Measure measure);

// True for the measures read as integers (status, types, modes).
bool measureIsInteger(Measure measure);

struct Expectation {
    Measure measure;
    std::vector<int> allowed;  // integer measures: the values that pass
    double low;                // floating measures: the closed range that passes
    double high;
};

enum class ActionKind { None, Command, Motion, Parameters, Rumble, Effect };

struct StepAction {
    ActionKind kind = ActionKind::None;
    int command = 0;
    float motion[5] = {0.5f, 0.5f, 0.5f, 0.5f, 0.5f};  // frontal, lateral, x, y, z
    int optimization = 0;
    int motionType = 0;
    float speed = 0.0f;
    float curve = 0.0f;
    int rumbleMode = 0;
    float frequency = 0.0f;
    float intensity = 0.0f;
    int effect = 0;
    float modulation = 0.0f;
};

struct PlanStep {
    std::string name;
    int line = 0;  // where the step begins in the file
    StepAction action;
    std::vector<Expectation> expect;
    double withinSeconds = 0.0;
    double holdSeconds = 0.0;
    double waitSeconds = 0.0;
};

struct Plan {
    std::string path;
    std::string name;
    bool hasStart = false;
    std::string start[3];
    int platform = 1;
    int sampleMs = 10;
    bool keepGoing = false;
    bool parkAtEnd = true;
    std::vector<PlanStep> steps;
};

// Reads and checks the plan in the text. On a plan that cannot be used it
// returns false with one line in *error: "FILE:LINE:COLUMN: what is wrong".
bool parsePlan(const std::string& text, const std::string& path, Plan* plan, std::string* error);

// The same for the file at the path; a file that cannot be read is refused
// the same way, at line 1, column 1.
bool readPlan(const std::string& path, Plan* plan, std::string* error);

#endif
