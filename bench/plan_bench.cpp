// zor3dof-plan on the stand-in driver: a plan of many motion steps, each
// waiting until the platform has settled at its target. The run should take
// no more than the platform's own motion time (from the platform model,
// the code the stand-in runs) plus one sample_ms per step.
//   zor3dof_plan_bench [steps] [sample_ms]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "platform_model.h"

namespace {

// Heave targets the steps go to in turn: 8 mm either side of level.
constexpr float kTargets[2] = {0.6f, 0.4f};
constexpr float kStrokes[2] = {0.54f, 0.46f};

std::string planText(int steps, int sampleMs) {
    std::ostringstream plan;
    plan << "name = \"benchmark\"\nstart = [\"SIM\", \"1\", \"-\"]\nsample_ms = " << sampleMs << "\n"
         << "[[step]]\nname = \"fast\"\nparameters = { optimization = 0, speed = 1.0, curve = 1.0, type = 0 }\n";
    for (int i = 0; i < steps; ++i) {
        float stroke = kStrokes[i % 2];
        plan << "[[step]]\nname = \"move " << i + 1 << "\"\nmotion = { z = " << kTargets[i % 2] << " }\n"
             << "expect = { status = 1, axis1 = [" << stroke - 0.001f << ", " << stroke + 0.001f << "] }\n"
             << "within_s = 5\n";
    }
    return plan.str();
}

// Seconds the model takes to settle after each target, added up.
double motionSeconds(int steps) {
    PlatformModel model;
    modelOpen(model, 1, 0);
    modelSetMotionParameters(model, 0, 0, 1.0f, 1.0f, 0);
    std::int64_t now = 0;
    const std::int64_t tick = 1000000;  // the model's own step, 1 ms
    double total = 0.0;
    for (int i = 0; i < steps; ++i) {
        modelSetTarget(model, 0.5f, 0.5f, 0.5f, 0.5f, kTargets[i % 2]);
        std::int64_t from = now;
        do {
            now += tick;
            modelAdvance(model, now);
        } while (modelStatus(model.platforms[0]) != ZOR3DOF_STATUS_READY);
        total += static_cast<double>(now - from) / 1e9;
    }
    return total;
}

// A time attribute from the JUnit file: the first after the marker.
double junitSeconds(const std::string& path, const char* marker) {
    std::ifstream file(path);
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::size_t at = text.find(marker);
    at = at == std::string::npos ? at : text.find(" time=\"", at);
    return at == std::string::npos ? -1.0 : std::atof(text.c_str() + at + 7);
}

int runPlan(const std::string& plan, const std::string& junit) {
    pid_t pid = fork();
    if (pid == 0) {
        int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        execl(PLAN_PROGRAM, PLAN_PROGRAM, "--junit", junit.c_str(), plan.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

int main(int argc, char** argv) {
    int steps = argc > 1 ? std::atoi(argv[1]) : 100;
    int sampleMs = argc > 2 ? std::atoi(argv[2]) : 10;
    if (steps < 1 || sampleMs < 1) {
        std::fprintf(stderr, "usage: zor3dof_plan_bench [steps] [sample_ms]\n");
        return 2;
    }
    char folder[] = "/tmp/zor3dof-plan-bench-XXXXXX";
    if (mkdtemp(folder) == nullptr) return 1;
    std::string plan = std::string(folder) + "/plan.toml";
    std::string junit = std::string(folder) + "/report.xml";
    std::ofstream(plan) << planText(steps, sampleMs);
    auto started = std::chrono::steady_clock::now();
    int status = runPlan(plan, junit);
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // The run from the start to the close, less the park at the end, which
    // waits for the platform to come down and is no step's motion.
    double park = junitSeconds(junit, "name=\"park at the end\"");
    double run = junitSeconds(junit, "<testsuite ") - std::max(park, 0.0);
    double motion = motionSeconds(steps);
    double allowed = motion + steps * sampleMs / 1000.0;
    std::printf("plan of %d motion steps, sample_ms %d: status %d\n", steps, sampleMs, status);
    std::printf("platform motion time:  %.3f s (%.1f ms a step)\n", motion, motion * 1000.0 / steps);
    std::printf("allowed:               %.3f s (motion + one sample_ms a step)\n", allowed);
    std::printf("run, start to close:   %.3f s (%.2f ms a step over the motion), less the park at the end (%.3f s)\n",
                run, (run - motion) * 1000.0 / steps, park);
    std::printf("whole process:         %.3f s\n", wall);
    std::printf("%s\n", status == 0 && run >= 0.0 && run <= allowed ? "within the target" : "OVER THE TARGET");
    std::remove(plan.c_str());
    std::remove(junit.c_str());
    rmdir(folder);
    return status == 0 && run <= allowed ? 0 : 1;
}
