// A motion test as the runner runs it: the command sent at every reading,
// the readings fitted frequency by frequency (so memory stays that of one
// frequency however many a sweep has), the figures held to their limits,
// and on a stop the platform brought back to level on a smooth path.
#ifndef ZOR3DOF_PLAN_MOTION_RUN_H
#define ZOR3DOF_PLAN_MOTION_RUN_H

#include <string>
#include <vector>

#include "plan_run.h"

// What the runner lends a motion test.
struct MotionLook {
    void* context;
    double (*now)(void* context);  // seconds since the driver started
    // One reading of the platform, into the run's plot; false with the
    // reason when a getter answered as if the platform were not there.
    bool (*read)(void* context, Reading* reading, std::string* error);
    void (*waits)(void* context, double waited, double limit);
};

// Runs the test and fills result.motion, its summary and details.
Verdict runMotionTest(const Plan& plan, const PlanStep& step, const DriverApi& driver, const RunClock& clock,
                      const MotionLook& look, StepResult& result);

// The figures the test's result is held to, with their limits; filled by
// runMotionTest, and again for a record read back.
void motionFigures(const MotionTest& test, MotionResult& motion);

// Folds one iteration's motion figures into a repeated step's.
void foldMotion(MotionResult& folded, const MotionResult& one);

// After a repeated block: the figures whose spread over the iterations is
// beyond their repeatability, one line each.
std::vector<std::string> repeatabilityMisses(const MotionResult& motion, MotionDof dof);

// "gain_db@2Hz = -0.31 dB, limits [-1, 0.5]", with its lowest and highest
// over a repeated block.
std::string motionFigureText(const MotionFigure& figure, MotionDof dof);

// One line a frequency: "2 Hz: gain -0.31 dB, phase -12.4 deg, residual 0.02 mm; ...".
std::vector<std::string> motionLines(const PlanStep& step, const MotionResult& motion);

#endif
