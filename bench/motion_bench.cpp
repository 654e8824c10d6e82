// The motion characterisation example on the platform model with a clock
// the benchmark moves: the computing time per simulated minute (target:
// well under a second), then a sweep of many frequencies to show that the
// memory a sweep takes does not grow with them (the process's peak after
// each). Prints the figures; status 1 when a target is missed.
//   zor3dof_motion_bench [plan.toml] [connection] [frequencies]
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/resource.h>

#include "model_run.h"
#include "plan_file.h"
#include "plan_record.h"
#include "plan_run.h"
#include "run_report.h"

namespace {

// A heave sweep of that many frequencies from 0.5 to 5 Hz, a cycle of each measured.
std::string manyFrequencies(const std::string& connection, int count) {
    std::string list;
    for (int k = 0; k < count; ++k) {
        char hz[32];
        std::snprintf(hz, sizeof hz, "%.6f", 0.5 * std::pow(10.0, static_cast<double>(k) / std::max(1, count - 1)));
        // One a line: the plan reader bounds the dots on a line.
        list += (k ? ",\n" : "") + std::string(hz);
    }
    return "name = \"many\"\nstart = [\"" + connection + "\", \"1\", \"-\"]\nsample_ms = 1\n"
           "[[step]]\nname = \"fast\"\nparameters = { optimization = 0, speed = 1.0, curve = 1.0, type = 0 }\n"
           "[[step]]\nname = \"sweep\"\nsweep = { dof = \"heave\", amplitude = 1, frequencies_hz = [" + list +
           "], cycles = 1, settle_cycles = 0, fade_cycles = 1 }\n";
}

}  // namespace

int main(int argc, char** argv) {
    const std::string path = argc > 1 ? argv[1] : EXAMPLE_PLAN;
    const std::string connection = argc > 2 ? argv[2] : "SIM:good";
    const int many = argc > 3 ? std::atoi(argv[3]) : 300;
    Plan plan;
    std::string error;
    if (!readPlan(path, &plan, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 2;
    }
    plan.start[0] = connection;
    double seconds = 0.0;
    RunResult result = runOnModel(plan, &seconds);
    double simulatedMinutes = result.seconds / 60.0;
    double perMinute = seconds / simulatedMinutes;
    RunRecord recorded;
    recorded.program = {"zor3dof-plan", "bench"};
    recordRun(plan, result, &recorded);
    std::size_t page = htmlReport(recorded, reportPlotOf(result.plot)).size();
    std::size_t record = runRecordJson(recorded).size();
    std::printf("%s on %s at sample_ms %d: %s\n", plan.name.c_str(), connection.c_str(), plan.sampleMs,
                verdictName(runVerdict(result)));
    std::printf("simulated:        %.1f s (%.2f min)\n", result.seconds, simulatedMinutes);
    std::printf("computing:        %.3f s, %.3f s a simulated minute (target: well under 1 s)\n", seconds, perMinute);
    std::printf("HTML page:        %.0f kB, run record %.0f kB\n", static_cast<double>(page) / 1e3,
                static_cast<double>(record) / 1e3);
    std::printf("peak memory:      %.1f MiB\n", peakMiB());
    bool met = perMinute < 0.5;
    for (int count : {10, many}) {
        Plan sweep;
        if (!parsePlan(manyFrequencies(connection, count), "many.toml", &sweep, &error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 2;
        }
        double took = 0.0;
        RunResult swept = runOnModel(sweep, &took);
        std::printf("sweep of %3d frequencies: %s, %.0f simulated s in %.2f s, peak memory %.1f MiB\n", count,
                    verdictName(runVerdict(swept)), swept.seconds, took, peakMiB());
    }
    std::printf("%s\n", met ? "within the target" : "OVER the target");
    return met ? 0 : 1;
}
