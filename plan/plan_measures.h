// What a plan can measure and what it can do, each written once as a row:
// every reader, runner, terminal line, report and plot takes its facts
// from these tables. A new measure is one row of kMeasures; a new action
// is one row of kActions and the function it calls.
#ifndef ZOR3DOF_PLAN_MEASURES_H
#define ZOR3DOF_PLAN_MEASURES_H

#include <iterator>
#include <string_view>

#include "driver_api.h"
#include "plan_pose.h"
#include "plot_panel.h"
#include "report_plot.h"

struct MeasureRow {
    const char* key;     // the key in a plan's expect table
    bool integer;        // read as an integer: limits are the values allowed
    const char* unit;    // "stroke", "deg", "mm", or "" for a plain number
    const char* colour;  // in the plot
    MeasurePanel panel;
    bool everyReading;  // read at every look, so the plot shows the motion
    EntryPoint getter;  // the entry point that reads it, for messages; kEntryPointCount when derived
    double (*read)(const DriverApi& driver, int platform);
    // A measure worked out from the three strokes of the same reading.
    double (*derive)(const PlatformGeometry& geometry, const double strokes[3]);
};

inline constexpr MeasureRow kMeasures[] = {
    {"status", true, "", kInkColour, MeasurePanel::Status, true, kEntry_getStatus_ZOR3DOF,
     [](const DriverApi& d, int p) -> double { return driverCall(d, &DriverApi::getStatus_ZOR3DOF, p); }, nullptr},
    {"axis1", false, "stroke", kAxisColours[0], MeasurePanel::Strokes, true, kEntry_getAxisPosition_ZOR3DOF,
     [](const DriverApi& d, int p) -> double { return driverCall(d, &DriverApi::getAxisPosition_ZOR3DOF, 1, p); },
     nullptr},
    {"axis2", false, "stroke", kAxisColours[1], MeasurePanel::Strokes, true, kEntry_getAxisPosition_ZOR3DOF,
     [](const DriverApi& d, int p) -> double { return driverCall(d, &DriverApi::getAxisPosition_ZOR3DOF, 2, p); },
     nullptr},
    {"axis3", false, "stroke", kAxisColours[2], MeasurePanel::Strokes, true, kEntry_getAxisPosition_ZOR3DOF,
     [](const DriverApi& d, int p) -> double { return driverCall(d, &DriverApi::getAxisPosition_ZOR3DOF, 3, p); },
     nullptr},
    {"pitch_deg", false, "deg", kPoseColours[0], MeasurePanel::Pose, true, kEntryPointCount, nullptr,
     [](const PlatformGeometry& g, const double s[3]) { return poseOf(g, s).pitchDeg; }},
    {"roll_deg", false, "deg", kPoseColours[1], MeasurePanel::Pose, true, kEntryPointCount, nullptr,
     [](const PlatformGeometry& g, const double s[3]) { return poseOf(g, s).rollDeg; }},
    {"heave_mm", false, "mm", kPoseColours[2], MeasurePanel::Heave, true, kEntryPointCount, nullptr,
     [](const PlatformGeometry& g, const double s[3]) { return poseOf(g, s).heaveMm; }},
    {"speed", false, "", "#e66101", MeasurePanel::Fractions, false, kEntry_getBaseSpeed_ZOR3DOF,
     [](const DriverApi& d, int p) -> double { return driverCall(d, &DriverApi::getBaseSpeed_ZOR3DOF, p); }, nullptr},
    {"curve", false, "", "#a6761d", MeasurePanel::Fractions, false, kEntry_getBaseAccelerationCurve_ZOR3DOF,
     [](const DriverApi& d, int p) -> double { return driverCall(d, &DriverApi::getBaseAccelerationCurve_ZOR3DOF, p); },
     nullptr},
    {"rumble_frequency", false, "", "#e6ab02", MeasurePanel::Fractions, false, kEntry_getRumbleFreq_ZOR3DOF,
     [](const DriverApi& d, int p) -> double { return driverCall(d, &DriverApi::getRumbleFreq_ZOR3DOF, p); }, nullptr},
    {"rumble_intensity", false, "", kRumbleIntensityColour, MeasurePanel::Fractions, false,
     kEntry_getRumbleIntensity_ZOR3DOF,
     [](const DriverApi& d, int p) -> double { return driverCall(d, &DriverApi::getRumbleIntensity_ZOR3DOF, p); },
     nullptr},
    {"motion_type", true, "", "#66a61e", MeasurePanel::Modes, false, kEntry_getMotionType_ZOR3DOF,
     [](const DriverApi& d, int p) -> double { return driverCall(d, &DriverApi::getMotionType_ZOR3DOF, p); }, nullptr},
    {"optimization", true, "", "#7b3294", MeasurePanel::Modes, false, kEntry_getOptimizationType_ZOR3DOF,
     [](const DriverApi& d, int p) -> double { return driverCall(d, &DriverApi::getOptimizationType_ZOR3DOF, p); },
     nullptr},
    {"rumble_mode", true, "", kRumbleModeColour, MeasurePanel::Modes, false, kEntry_getRumbleMode_ZOR3DOF,
     [](const DriverApi& d, int p) -> double { return driverCall(d, &DriverApi::getRumbleMode_ZOR3DOF, p); }, nullptr},
};
constexpr int kMeasureCount = static_cast<int>(std::size(kMeasures));

// The index of the measure with the key, or -1.
constexpr int measureIndex(std::string_view key) {
    for (int m = 0; m < kMeasureCount; ++m) {
        if (key == kMeasures[m].key) return m;
    }
    return -1;
}

// The measures that stand for the three strokes, in axis order, and the status.
inline constexpr int kStrokeMeasures[3] = {measureIndex("axis1"), measureIndex("axis2"), measureIndex("axis3")};
inline constexpr int kStatusMeasure = measureIndex("status");

constexpr int kMaxActionFields = 5;

// One value an action takes. The documented range is what the driver's
// header gives; a step that means to send a value outside it (a test of the
// driver's own refusal) says so with beyond_range = true, and the value
// must then still fit its type.
struct ActionField {
    const char* key;
    bool integer;
    double low, high;          // documented
    double typeLow, typeHigh;  // what the call's parameter can carry
    double fallback;           // where the plan leaves it out
    bool required;
};

struct ActionRow {
    const char* key;  // the key in a step
    bool scalar;      // written as the value itself (command = 1), not as a table
    int fieldCount;
    ActionField fields[kMaxActionFields];
    // The driver call; values in field order, platform the plan's id.
    void (*perform)(const DriverApi& driver, int platform, const double* values);
    // What the action does at every reading while its step runs (a sweep),
    // seconds since the step began; nullptr when it does nothing then.
    void (*eachReading)(const DriverApi& driver, int platform, const double* values, double seconds);
};

constexpr double kIntLow = -2147483648.0;
constexpr double kIntHigh = 2147483647.0;
constexpr double kFloatHigh = 3.4028234663852886e38;

inline constexpr ActionRow kActions[] = {
    {"command",
     true,
     1,
     {{"command", true, ZOR3DOF_COMMAND_PARK, ZOR3DOF_COMMAND_RESET, -128, 127, 0, true}},
     [](const DriverApi& d, int p, const double* v) {
         driverCall(d, &DriverApi::sendCommand_ZOR3DOF, static_cast<signed char>(v[0]), p);
     },
     nullptr},
    {"motion",
     false,
     5,
     {{"frontal", false, 0, 1, -kFloatHigh, kFloatHigh, 0.5, false},
      {"lateral", false, 0, 1, -kFloatHigh, kFloatHigh, 0.5, false},
      {"x", false, 0, 1, -kFloatHigh, kFloatHigh, 0.5, false},
      {"y", false, 0, 1, -kFloatHigh, kFloatHigh, 0.5, false},
      {"z", false, 0, 1, -kFloatHigh, kFloatHigh, 0.5, false}},
     [](const DriverApi& d, int, const double* v) {
         driverCall(d, &DriverApi::updateMotion_ZOR3DOF, static_cast<float>(v[0]), static_cast<float>(v[1]),
                    static_cast<float>(v[2]), static_cast<float>(v[3]), static_cast<float>(v[4]));
     },
     nullptr},
    {"parameters",
     false,
     4,
     {{"optimization", true, 0, ZOR3DOF_OPTIMIZATION_MAX, kIntLow, kIntHigh, 0, true},
      {"type", true, 0, ZOR3DOF_MOTION_TYPE_MAX, kIntLow, kIntHigh, 0, true},
      {"speed", false, 0, 1, -kFloatHigh, kFloatHigh, 0, true},
      {"curve", false, 0, 1, -kFloatHigh, kFloatHigh, 0, true}},
     [](const DriverApi& d, int p, const double* v) {
         driverCall(d, &DriverApi::updateMotionParameters_ZOR3DOF, static_cast<int>(v[0]), static_cast<int>(v[1]),
                    static_cast<float>(v[2]), static_cast<float>(v[3]), p);
     },
     nullptr},
    {"rumble",
     false,
     3,
     {{"mode", true, ZOR3DOF_RUMBLE_OFF, ZOR3DOF_RUMBLE_MODE_MAX, kIntLow, kIntHigh, 0, true},
      {"frequency", false, 0, 1, -kFloatHigh, kFloatHigh, 0, true},
      {"intensity", false, 0, 1, -kFloatHigh, kFloatHigh, 0, true}},
     [](const DriverApi& d, int, const double* v) {
         driverCall(d, &DriverApi::updateRumble_ZOR3DOF, static_cast<int>(v[0]), static_cast<float>(v[1]),
                    static_cast<float>(v[2]));
     },
     nullptr},
    {"effect",
     false,
     2,
     {{"number", true, 0, ZOR3DOF_RUMBLE_EFFECT_COUNT - 1, kIntLow, kIntHigh, 0, true},
      {"modulation", false, 0, 1, -kFloatHigh, kFloatHigh, 0, true}},
     [](const DriverApi& d, int, const double* v) {
         driverCall(d, &DriverApi::playRumble_ZOR3DOF, static_cast<int>(v[0]), static_cast<float>(v[1]));
     },
     nullptr},
};
constexpr int kActionCount = static_cast<int>(std::size(kActions));

// The index of the action with the key, or -1.
constexpr int actionIndex(std::string_view key) {
    for (int a = 0; a < kActionCount; ++a) {
        if (key == kActions[a].key) return a;
    }
    return -1;
}

#endif
