// A burn-in of hours on the platform model with a clock the benchmark
// moves, so it runs in seconds: the example plan's eight-hour block at
// sample_ms = 10 by default. Prints the peak memory of the process, the
// sizes of the HTML page, the JUnit file and the run record, and the time
// each simulated hour takes. Targets: under 64 MiB and an HTML page under
// 5 MB.
//   zor3dof_burn_in_bench [hours] [sample_ms] [page.html]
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

// The hours become the duration of the repeat block, so 8 gives 28800 s. The block stands second,
// after "fast", and main reads its iterations by that position.
std::string burnInPlan(double hours, int sampleMs) {
    return "name = \"burn-in\"\nstart = [\"SIM\", \"1\", \"-\"]\nkeep_going = true\nsample_ms = " +
           std::to_string(sampleMs) +
           "\n[[step]]\nname = \"fast\"\nparameters = { optimization = 0, speed = 1.0, curve = 1.0, type = 0 }\n"
           "[[repeat]]\nname = \"hours\"\nduration_s = " + std::to_string(hours * 3600.0) +
           "\n[[repeat.step]]\nname = \"heave up\"\nmotion = { z = 1.0 }\nexpect = { status = 1, heave_mm = [39, 41] }\n"
           "within_s = 2\n"
           "[[repeat.step]]\nname = \"nose up\"\nmotion = { frontal = 1.0 }\nexpect = { status = 1, pitch_deg = [14.5, "
           "15.5] }\nwithin_s = 2\n"
           "[[repeat.step]]\nname = \"level\"\nmotion = {}\nexpect = { status = 1, heave_mm = [-0.5, 0.5] }\n"
           "within_s = 2\nhold_s = 1\n"
           "[[step]]\nname = \"warm and level\"\nexpect = { status = 1, pitch_deg = [-0.2, 0.2] }\n";
}

}  // namespace

int main(int argc, char** argv) {
    double hours = argc > 1 ? std::atof(argv[1]) : 8.0;
    int sampleMs = argc > 2 ? std::atoi(argv[2]) : 10;
    Plan plan;
    std::string error;
    if (!parsePlan(burnInPlan(hours, sampleMs), "burn-in.toml", &plan, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 2;
    }
    double seconds = 0.0;
    RunResult result = runOnModel(plan, &seconds);
    RunRecord record;
    record.program = {"zor3dof-plan", "bench"};
    recordRun(plan, result, &record);
    std::string page = htmlReport(record, reportPlotOf(result.plot));
    std::size_t html = page.size();
    if (argc > 3) {
        if (FILE* file = std::fopen(argv[3], "wb")) {
            std::fwrite(page.data(), 1, page.size(), file);
            std::fclose(file);
        }
    }
    std::size_t junit = junitReport(record).size();
    std::size_t recordSize = runRecordJson(record).size();
    double peak = peakMiB();
    double simulated = result.seconds / 3600.0;
    std::printf("burn-in of %.2f simulated hours at sample_ms %d: %s, %d iterations\n", simulated, sampleMs,
                verdictName(runVerdict(result)), result.steps.at(1).iterations);
    std::printf("run:          %.2f s (%.3f s a simulated hour)\n", seconds, seconds / simulated);
    std::printf("peak memory:  %.1f MiB (target: under 64 MiB)\n", peak);
    std::printf("HTML page:    %.2f MB (target: under 5 MB)\n", static_cast<double>(html) / 1e6);
    std::printf("JUnit file:   %.1f kB\nrun record:   %.1f kB\n", static_cast<double>(junit) / 1e3,
                static_cast<double>(recordSize) / 1e3);
    bool met = peak < 64.0 && html < 5000000;
    std::printf("%s\n", met ? "within the targets" : "OVER a target");
    return met ? 0 : 1;
}
