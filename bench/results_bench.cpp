// The results database at a line's scale: RUNS synthetic run records of a
// 20-step plan (one measurement a step, values drawn around their limits
// with a slow drift, one unit in ten retested), imported by
// zor3dof-results into SQLite and into a PostgreSQL server of the
// benchmark's own, then reported on. Prints the time and the peak memory
// of each command. Targets at 100,000 runs: import 10 s on SQLite, 20 s on
// PostgreSQL; report 2 s and 256 MiB on SQLite.
//   zor3dof_results_bench [runs [records-folder]]
// A records folder named is kept, and used as it is when it exists.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "postgres_server.h"
#include "run_record.h"
#include "test_files.h"

namespace {

const int kSteps = 20;

RunRecord syntheticRecord(int n, int runs, std::mt19937& random) {
    RunRecord r;
    r.runId = "bench-" + std::to_string(n);
    r.program = {"zor3dof-plan", "1.0"};
    r.plan = {"/plans/line.toml", "line check", std::string(64, 'b')};
    const bool retest = n % 10 == 9;
    r.serial = "SN-" + std::to_string(retest ? n - 1 : n);
    r.station = "station-" + std::to_string(n % 4 + 1);
    r.operatorName = "operator";
    r.retest = retest;
    r.startTexts = std::array<std::string, 3>{"SIM", "1", "-"};
    r.platform = 1;
    r.sampleMs = 10;
    const auto start = std::chrono::system_clock::time_point(std::chrono::seconds(1796000000LL + 60LL * n));
    r.startedUtc = recordUtcText(start);
    r.endedUtc = recordUtcText(start + std::chrono::seconds(45));
    const double drift = 0.3 * n / runs;
    std::normal_distribution<double> spread(0.0, 0.22);
    bool passed = true;
    for (int i = 0; i < kSteps; ++i) {
        RecordStep step;
        step.index = i + 1;
        step.name = "step " + std::to_string(i + 1);
        step.startS = 2.0 * i;
        step.endS = 2.0 * i + 1.5;
        step.action = {"motion", {{"z", 0.5}}};
        RecordMeasurement m;
        m.measure = "axis" + std::to_string(i % 3 + 1);
        m.unit = "stroke";
        m.low = 0.0;
        m.high = 1.0;
        const double value = 0.5 + spread(random) + (i == 7 ? drift : 0.0);
        m.value = m.lowest = m.highest = m.mean = value;
        m.margin = std::min(value - *m.low, *m.high - value);
        m.samples = 20;
        step.verdict = *m.margin >= 0 ? Verdict::Pass : Verdict::Fail;
        if (*m.margin < 0) step.summary = m.measure + " outside 0..1";
        passed = passed && *m.margin >= 0;
        step.measurements.push_back(m);
        r.steps.push_back(step);
    }
    r.verdict = passed ? Verdict::Pass : Verdict::Fail;
    r.end.rumbleOff = true;
    r.end.park.sent = r.end.park.confirmed = true;
    r.end.park.seconds = r.end.park.waitedS = 1.2;
    r.end.park.status = 0;
    r.end.closed = true;
    return r;
}

struct Measured {
    // Stays negative unless the command exits with status 0; report() takes that as the failure
    // mark.
    double seconds = -1;
    double peakMiB = 0;
    std::string output;
};

// The program in a child of its own, timed, with its peak resident memory.
Measured runMeasured(const std::vector<std::string>& arguments) {
    const std::string outputPath = "/tmp/zor3dof-results-bench-output." + std::to_string(getpid());
    // Text still buffered at the fork would be copied into the child and printed a second time
    // when freopen flushes its stdout.
    std::fflush(nullptr);
    const auto begin = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        // Only stdout is redirected. The child leaves through _exit so that it doesn't run the
        // parent's exit handlers; 127 reaches the parent as a failed command.
        if (!std::freopen(outputPath.c_str(), "w", stdout)) _exit(127);
        std::vector<char*> argv;
        for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        // execv does no PATH search, so the first argument must be the program's path.
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    // wait4 gives the usage of this child alone, where RUSAGE_CHILDREN would keep the highest peak
    // of all commands so far.
    wait4(child, &status, 0, &usage);
    Measured measured;
    measured.output = readFile(outputPath);
    std::remove(outputPath.c_str());
    // The output is already read here, so a failed command still hands it to report().
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return measured;
    measured.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    // Linux counts ru_maxrss in KiB.
    measured.peakMiB = static_cast<double>(usage.ru_maxrss) / 1024.0;
    return measured;
}

bool report(const char* what, const Measured& m) {
    if (m.seconds < 0) {
        std::printf("%-36s failed: %s\n", what, m.output.c_str());
        return false;
    }
    std::printf("%-36s %7.2f s  %7.1f MiB peak\n", what, m.seconds, m.peakMiB);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::atoi(argv[1]) : 100000;
    if (runs < 10) {
        std::fprintf(stderr, "usage: zor3dof_results_bench [runs, at least 10]\n");
        return 2;
    }
    const std::string folder = makeTempFolder("zor3dof-results-bench");
    const std::string records = argc > 2 ? argv[2] : folder + "/records";
    if (argc <= 2 || readFile(records + "/0.json").empty()) {
        std::system(("mkdir -p " + shellQuoted(records)).c_str());
        std::mt19937 random(20261218);
        const auto writeBegin = std::chrono::steady_clock::now();
        for (int n = 0; n < runs; ++n)
            writeFile(records + "/" + std::to_string(n) + ".json", runRecordJson(syntheticRecord(n, runs, random)));
        std::printf("%d records of %d steps written in %.1f s\n", runs, kSteps,
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - writeBegin).count());
    }

    bool ok = true;
    const std::string sqlite = folder + "/results.db";
    ok = report("import into SQLite", runMeasured({RESULTS_PROGRAM, "import", "--db", sqlite, records})) && ok;
    ok = report("import again (all already there)", runMeasured({RESULTS_PROGRAM, "import", "--db", sqlite, records})) && ok;
    ok = report("report on SQLite", runMeasured({RESULTS_PROGRAM, "report", "--db", sqlite, "--html",
                                                 folder + "/report.html", "--csv", folder + "/report.csv"})) &&
         ok;
    std::printf("%-36s %7.1f MiB\n", "SQLite file", static_cast<double>(readFile(sqlite).size()) / (1024.0 * 1024.0));
    std::printf("%-36s %7.1f KiB\n", "HTML page", static_cast<double>(readFile(folder + "/report.html").size()) / 1024.0);

    std::string error;
    const std::string postgres = newTestPostgresDatabase(&error);
    if (postgres.empty()) {
        std::printf("PostgreSQL: no server: %s\n", error.c_str());
    } else {
        ok = report("import into PostgreSQL", runMeasured({RESULTS_PROGRAM, "import", "--db", postgres, records})) && ok;
        ok = report("import again on PostgreSQL", runMeasured({RESULTS_PROGRAM, "import", "--db", postgres, records})) &&
             ok;
        ok = report("report on PostgreSQL", runMeasured({RESULTS_PROGRAM, "report", "--db", postgres, "--csv",
                                                         folder + "/report-pg.csv"})) &&
             ok;
    }
    removeFolder(folder);
    return ok ? 0 : 1;
}
