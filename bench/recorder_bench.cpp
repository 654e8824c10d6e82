// The recorder's cost per call: the same mix of entry points called straight
// into the stand-in, through the recorder with its trace on, and through the
// recorder with no trace (the trace's file name taken by a folder). Then,
// per updateMotion_ZOR3DOF with the trace on, the recorder against its
// floor: the same stand-in called straight, and the same bytes per call
// written to a file beside the trace, one write per line, as the recorder
// must do to lose nothing when the process is killed.
//   zor3dof_recorder_bench [calls] [folder for the copies and the trace]
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_rounds.h"
#include "test_files.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kCallsPerRound = 8;
constexpr int kRepeats = 5;

struct Driver {
    void* library;
    int (*start)();
    void (*close)();
    float (*getAxisPosition)(int, int);
    int (*getStatus)(int);
    float (*getBaseSpeed)(int);
    const char* (*getLastCommError)();
    void (*updateRumble)(int, float, float);
    void (*updateMotion)(float, float, float, float, float);
};

template <typename Function>
bool resolve(void* library, const char* name, Function* function) {
    void* address = dlsym(library, name);
    std::memcpy(function, &address, sizeof *function);
    return address != nullptr;
}

bool openDriver(const std::string& path, Driver* driver) {
    driver->library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (driver->library == nullptr) {
        std::fprintf(stderr, "%s\n", dlerror());
        return false;
    }
    void* l = driver->library;
    return resolve(l, "start_ZOR3DOF", &driver->start) && resolve(l, "close_ZOR3DOF", &driver->close) &&
           resolve(l, "getAxisPosition_ZOR3DOF", &driver->getAxisPosition) &&
           resolve(l, "getStatus_ZOR3DOF", &driver->getStatus) &&
           resolve(l, "getBaseSpeed_ZOR3DOF", &driver->getBaseSpeed) &&
           resolve(l, "getLastCommError_ZOR3DOF", &driver->getLastCommError) &&
           resolve(l, "updateRumble_ZOR3DOF", &driver->updateRumble) &&
           resolve(l, "updateMotion_ZOR3DOF", &driver->updateMotion);
}

// A folder holding the library under the name the program loads, and the
// stand-in beside it as the vendor's when the library is the recorder.
bool placeDriver(const std::string& folder, const char* library, bool behindRecorder, bool traceOff) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error || !copyFile(library, folder + "/libZOR3DOF_HOSTDRIVER.so")) return false;
    if (behindRecorder && !copyFile(SIMULATOR_LIBRARY, folder + "/libZOR3DOF_HOSTDRIVER_VENDOR.so")) return false;
    if (traceOff) std::filesystem::create_directories(folder + "/ZOR3DOF_HOSTDRIVER.trace.txt", error);
    return !error;
}

double sink = 0.0;

// Nanoseconds per call over the rounds, the mix a live session makes.
double timeCalls(const Driver& d, long rounds) {
    Clock::time_point begin = Clock::now();
    for (long round = 0; round < rounds; ++round) {
        float level = 0.5f + static_cast<float>(round % 2) * 1e-6f;
        d.updateMotion(level, 0.5f, 0.5f, 0.5f, 0.5f);
        d.updateRumble(1, 0.5f, level);
        sink += static_cast<double>(d.getAxisPosition(1, 0) + d.getAxisPosition(2, 0) + d.getAxisPosition(3, 0));
        sink += d.getStatus(0) + static_cast<double>(d.getBaseSpeed(0));
        sink += static_cast<double>(d.getLastCommError()[0]);
    }
    std::chrono::duration<double, std::nano> spent = Clock::now() - begin;
    return spent.count() / static_cast<double>(rounds * kCallsPerRound);
}

// The same target the recorder forwards, for both sides of the floor.
void moveTo(const Driver& d, long call) {
    float level = 0.5f + static_cast<float>(call % 2) * 1e-6f;
    d.updateMotion(level, 0.5f, 0.5f, 0.5f, 0.5f);
}

double timeTargets(const Driver& d, long calls) {
    Clock::time_point begin = Clock::now();
    for (long call = 0; call < calls; ++call) moveTo(d, call);
    std::chrono::duration<double, std::nano> spent = Clock::now() - begin;
    return spent.count() / static_cast<double>(calls);
}

// The floor: the stand-in called straight, then the line the recorder
// writes for the call, in one write of its own.
double timeFloor(const Driver& d, long calls, int fd, const std::string lines[2]) {
    Clock::time_point begin = Clock::now();
    for (long call = 0; call < calls; ++call) {
        moveTo(d, call);
        const std::string& line = lines[call % 2];
        if (write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return -1.0;
    }
    std::chrono::duration<double, std::nano> spent = Clock::now() - begin;
    return spent.count() / static_cast<double>(calls);
}

// What the recorder writes for moveTo, a time of the same width included.
void floorLines(std::string lines[2]) {
    lines[0] = "12.345678901 updateMotion_ZOR3DOF(0.5,0.5,0.5,0.5,0.5)\n";
    lines[1] = "12.345678901 updateMotion_ZOR3DOF(0.500001013,0.5,0.5,0.5,0.5)\n";
}

}  // namespace

int main(int argc, char** argv) {
    long calls = argc > 1 ? std::atol(argv[1]) : 400000;
    std::string base = argc > 2 ? argv[2] : "/tmp";
    long rounds = std::max(1L, calls / kCallsPerRound);
    std::string root = base + "/zor3dof-recorder-bench-" + std::to_string(getpid());

    const char* names[] = {"straight into the stand-in", "recorder, no trace", "recorder, trace on"};
    const std::string folders[] = {root + "/direct", root + "/off", root + "/on"};
    Driver drivers[3];
    bool placed = placeDriver(folders[0], SIMULATOR_LIBRARY, false, false) &&
                  placeDriver(folders[1], RECORDER_LIBRARY, true, true) &&
                  placeDriver(folders[2], RECORDER_LIBRARY, true, false);
    for (int i = 0; placed && i < 3; ++i) {
        placed = openDriver(folders[i] + "/libZOR3DOF_HOSTDRIVER.so", &drivers[i]) && drivers[i].start() == 1;
    }
    if (!placed) {
        std::fprintf(stderr, "cannot set up the drivers in %s\n", root.c_str());
        return 1;
    }
    // Interleaved repeats, so that a slow moment of the machine falls on all three.
    std::vector<double> perCall[3];
    for (int repeat = 0; repeat < kRepeats; ++repeat) {
        for (int i = 0; i < 3; ++i) perCall[i].push_back(timeCalls(drivers[i], rounds));
    }
    std::uintmax_t traceBytes = 0;
    {
        std::error_code ignored;
        traceBytes = std::filesystem::file_size(folders[2] + "/ZOR3DOF_HOSTDRIVER.trace.txt", ignored);
    }

    // The floor and the recorder, alternating, each on the same stand-in code.
    std::string lines[2];
    floorLines(lines);
    std::string floorPath = folders[2] + "/floor.trace.txt";
    int floorFile = open(floorPath.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    std::vector<double> floorTimes;
    std::vector<double> recorderTimes;
    long targets = std::max(1L, calls / 4);
    for (int repeat = 0; floorFile >= 0 && repeat < kRepeats; ++repeat) {
        floorTimes.push_back(timeFloor(drivers[0], targets, floorFile, lines));
        recorderTimes.push_back(timeTargets(drivers[2], targets));
    }
    if (floorFile >= 0) close(floorFile);
    std::vector<double> straightTimes;
    for (int repeat = 0; repeat < kRepeats; ++repeat) straightTimes.push_back(timeTargets(drivers[0], targets));
    for (Driver& driver : drivers) driver.close();

    std::printf("%ld calls per run, median of %d runs, trace in %s\n", rounds * kCallsPerRound, kRepeats, base.c_str());
    double direct = median(perCall[0]);
    for (int i = 0; i < 3; ++i) {
        double cost = median(perCall[i]);
        std::printf("%-28s %8.1f ns/call", names[i], cost);
        if (i > 0) std::printf("  (%+.1f ns added)", cost - direct);
        std::printf("\n");
    }
    std::printf("trace: %.1f bytes/call\n",
                static_cast<double>(traceBytes) / static_cast<double>(kRepeats * rounds * kCallsPerRound));
    if (floorTimes.empty() || *std::min_element(floorTimes.begin(), floorTimes.end()) < 0) {
        std::fprintf(stderr, "cannot write the floor's file %s\n", floorPath.c_str());
        return 1;
    }
    double straight = median(straightTimes);
    double floor = median(floorTimes);
    double recorded = median(recorderTimes);
    std::printf("\nupdateMotion_ZOR3DOF, %ld calls per run, alternating:\n", targets);
    std::printf("straight into the stand-in       %8.1f ns/call\n", straight);
    std::printf("floor: stand-in + one write      %8.1f ns/call  (%.0f bytes per line)\n", floor,
                static_cast<double>(lines[0].size() + lines[1].size()) / 2.0);
    std::printf("recorder, trace on               %8.1f ns/call  (%+.1f ns over the stand-in)\n", recorded,
                recorded - straight);
    std::printf("ratio recorder/floor: %.2f; the recorder adds %+.1f ns per call over the floor\n",
                recorded / floor, recorded - floor);
    std::printf("target: at most 500 ns added per call over the floor\n");
    removeFolder(root);
    return sink == -1.0 ? 1 : 0;
}
