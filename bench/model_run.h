// The benchmarks' run of a plan on the platform model, on a clock they move
// so that simulated hours take seconds, with nobody at the terminal.
#pragma once

#include <chrono>
#include <sys/resource.h>

#include "model_driver.h"
#include "moved_clock.h"
#include "plan_run.h"

// Runs the plan on the model; the computing time in *seconds.
inline RunResult runOnModel(const Plan& plan, double* seconds) {
    MovedClock time;
    static ModelDriver model;
    modelDriverInit(&model, modelNow, &time);
    RunClock clock = {&time, runNow, runSleep, runStopAsked, nullptr};
    RunListener quiet = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    OperatorApi noOne = {nullptr, nobody};
    RunResult result;
    auto began = std::chrono::steady_clock::now();
    runPlan(plan, modelDriverApi(&model), clock, quiet, noOne, &result);
    *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    return result;
}

// The process's peak resident memory so far.
inline double peakMiB() {
    rusage usage = {};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}
