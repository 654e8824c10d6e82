// The station's browser panel, what it costs the run: a step held for
// seconds on the platform model in real time at sample_ms 10, without the
// panel and with it and three browsers' event streams reading; the step's
// time and its readings must stay within 1 %. Then an eight-hour burn-in on
// a clock the benchmark moves, with the panel watching and one stream
// reading, against the burn-in's memory target; and the size of the page's
// script. Prints its figures.
//   zor3dof_panel_bench [hold_seconds] [rounds] [burn_in_hours]
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <httplib.h>

#include "bench_rounds.h"
#include "model_driver.h"
#include "model_run.h"
#include "panel.h"
#include "panel_page.h"
#include "plan_file.h"
#include "plan_run.h"
#include "termbase.h"

namespace {

// Time source for the model in the held runs. The context pointer is unused, so runHeld passes
// null for it.
std::int64_t realNanoseconds(void*) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

const RunListener kQuiet = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

// Takes the plan's text, not a path; "bench.toml" is just the name handed to the parser. The parse
// error is printed here, so callers need only return.
bool readPlan(const std::string& text, Plan* plan) {
    std::string error;
    if (parsePlan(text, "bench.toml", plan, &error)) return true;
    std::fprintf(stderr, "%s\n", error.c_str());
    return false;
}

// A browser's stream: counts its events until told to stop.
struct Watcher {
    // The atomic member makes this type neither copyable nor movable, so a vector of them must be
    // built at its full size and never grown.
    std::thread thread;
    std::atomic<long> events{0};
};

// Runs on its own thread and blocks in Get until the receiver returns false, the stream ends or no
// data comes for ten seconds. Both pointers must outlive the thread, so whoever starts it has to
// join it before they go out of scope.
void watch(int port, Watcher* watcher, const std::atomic<bool>* going) {
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(10, 0);
    client.Get("/events", [watcher, going](const char* data, std::size_t length) {
        // The sum stands on the left because length is unsigned: length - 5 would wrap round for a
        // chunk of three bytes, while 0 + 5 < 3 simply ends the loop.
        for (std::size_t at = 0; at + 5 < length; ++at) {
            if (std::memcmp(data + at, "data:", 5) == 0) ++watcher->events;
        }
        // False makes the client give up the request. The flag is looked at only when a chunk
        // arrives, so a stream ends at the first chunk after going is cleared, not at once.
        return going->load();
    });
}

struct Held {
    double stepSeconds;
    int samples;
    double eventsPerSecond;  // of each stream, 0 without the panel
};

// One unit on the model in real time, with the panel watching when given.
Held runHeld(const Plan& plan, StationPanel* panel, int port, int streams) {
    ModelDriver model;
    modelDriverInit(&model, realNanoseconds, nullptr);
    UnitSetup setup;
    setup.clock = steadyRunClock();
    OperatorInput input;
    // Must come before the listener is taken from setup.watch on the next line, and before
    // unitStarts and unitEnds are called through it.
    if (panel != nullptr) attachPanel(panel, &setup, &input);
    RunListener listener = panel != nullptr ? setup.watch.listener : kQuiet;
    if (panel != nullptr) setup.watch.unitStarts(setup.watch.context, plan, "B-1", false);
    std::atomic<bool> going{true};
    std::vector<Watcher> watchers(static_cast<std::size_t>(streams));
    for (Watcher& watcher : watchers) watcher.thread = std::thread(watch, port, &watcher, &going);
    // Gives the streams time to connect before the clock is read, so that their start-up falls
    // outside the measured run.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    RunResult result;
    auto began = std::chrono::steady_clock::now();
    runPlan(plan, modelDriverApi(&model), setup.clock, listener, {nullptr, nobody}, &result);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    if (panel != nullptr) setup.watch.unitEnds(setup.watch.context, plan, result, "B-1", PlanOutputs());
    // Cleared only after unitEnds, so the streams are still being read while the panel is told of
    // the end.
    going = false;
    long events = 0;
    for (Watcher& watcher : watchers) {
        // Joining first makes the count final, and the thread holds pointers to locals of this
        // function.
        watcher.thread.join();
        events += watcher.events;
    }
    // Index 1 is the plan's second step, the one with hold_s; index 0 is the move up to the
    // height.
    const StepResult& held = result.steps.at(1);
    // The events of all streams are shared out per stream and per second of the whole run: 300
    // events on 3 streams in 5 s give 20. With no streams the division is skipped.
    return {stepSeconds(held), held.measurements.at(0).samples,
            streams > 0 ? static_cast<double>(events) / streams / seconds : 0.0};
}

std::string burnInPlan(double hours) {
    return "name = \"burn-in\"\nstart = [\"SIM\", \"1\", \"-\"]\nkeep_going = true\nsample_ms = 10\n"
           "[[step]]\nname = \"fast\"\nparameters = { optimization = 0, speed = 1.0, curve = 1.0, type = 0 }\n"
           "[[repeat]]\nname = \"hours\"\nduration_s = " + std::to_string(hours * 3600.0) +
           "\n[[repeat.step]]\nname = \"heave up\"\nmotion = { z = 1.0 }\nexpect = { status = 1, heave_mm = [39, 41] }\n"
           "within_s = 2\n"
           "[[repeat.step]]\nname = \"level\"\nmotion = {}\nexpect = { status = 1, heave_mm = [-0.5, 0.5] }\n"
           "within_s = 2\nhold_s = 1\n";
}

}  // namespace

// Exit status 2 means a plan, the folder or the panel could not be set up, 1 a missed target, 0
// all met. One panel serves both the held rounds and the burn-in.
int main(int argc, char** argv) {
    double holdSeconds = argc > 1 ? std::atof(argv[1]) : 5.0;
    int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
    double hours = argc > 3 ? std::atof(argv[3]) : 8.0;
    termbaseOpen();
    Plan held;
    if (!readPlan("name = \"held\"\nstart = [\"SIM\", \"1\", \"-\"]\nsample_ms = 10\n"
                  "[[step]]\nname = \"up\"\nmotion = { z = 1.0 }\nexpect = { heave_mm = [39, 41] }\nwithin_s = 2\n"
                  "[[step]]\nname = \"held\"\nexpect = { heave_mm = [39, 41] }\nhold_s = " +
                      std::to_string(holdSeconds) + "\n",
                  &held)) {
        return 2;
    }
    // A writable array, as mkdtemp replaces the X characters in place.
    char folder[] = "/tmp/zor3dof-panel-bench-XXXXXX";
    if (mkdtemp(folder) == nullptr) return 2;
    PanelAddress address;
    std::string error;
    parsePanelAddress("0", &address, &error);
    UnitSetup station;
    station.stationName = "bench";
    StationPanel* panel = openPanel(address, held, folder, station, &error);
    if (panel == nullptr) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 2;
    }
    // The port is taken from the panel's own URL, after the last colon; atoi stops at the first
    // character that is not a digit, so ":8123/" gives 8123.
    int port = std::atoi(panelUrl(panel).substr(panelUrl(panel).rfind(':') + 1).c_str());
    std::vector<double> plainSeconds, plainSamples, watchedSeconds, watchedSamples, rates;
    for (int round = 0; round < rounds; ++round) {
        // Both kinds run in every round, so a slow change in the machine's load touches both
        // medians alike.
        Held plain = runHeld(held, nullptr, port, 0);
        Held watched = runHeld(held, panel, port, 3);
        plainSeconds.push_back(plain.stepSeconds);
        plainSamples.push_back(plain.samples);
        watchedSeconds.push_back(watched.stepSeconds);
        watchedSamples.push_back(watched.samples);
        rates.push_back(watched.eventsPerSecond);
    }
    // Signed percentage against the plain run: medians of 5.02 s and 5.00 s give +0.4. A negative
    // figure for the readings means fewer were taken with the panel.
    double secondsOff = 100.0 * (median(watchedSeconds) / median(plainSeconds) - 1.0);
    double samplesOff = 100.0 * (median(watchedSamples) / median(plainSamples) - 1.0);
    std::printf("a step held %.1f s at sample_ms 10, median of %d rounds:\n", holdSeconds, rounds);
    std::printf("  without the panel:          %.4f s, %.0f readings\n", median(plainSeconds), median(plainSamples));
    std::printf("  with it and three streams:  %.4f s, %.0f readings, %.1f events a second to each\n",
                median(watchedSeconds), median(watchedSamples), median(rates));
    std::printf("  difference:                 %+.2f %% time, %+.2f %% readings (target: within 1 %%)\n", secondsOff,
                samplesOff);

    Plan burnIn;
    if (!readPlan(burnInPlan(hours), &burnIn)) return 2;
    MovedClock time;
    ModelDriver model;
    // The model and the run's clock share this one time object; with separate ones, the run's
    // waiting would not move the platform.
    modelDriverInit(&model, modelNow, &time);
    UnitSetup setup;
    setup.clock = {&time, runNow, runSleep, runStopAsked, nullptr};
    OperatorInput input;
    attachPanel(panel, &setup, &input);
    setup.watch.unitStarts(setup.watch.context, burnIn, "B-2", false);
    std::atomic<bool> going{true};
    Watcher watcher;
    watcher.thread = std::thread(watch, port, &watcher, &going);
    RunResult result;
    auto began = std::chrono::steady_clock::now();
    runPlan(burnIn, modelDriverApi(&model), {&time, runNow, runSleep, runStopAsked, nullptr},
            setup.watch.listener, {nullptr, nobody}, &result);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    setup.watch.unitEnds(setup.watch.context, burnIn, result, "B-2", PlanOutputs());
    going = false;
    watcher.thread.join();
    // The peak covers the process since its start, so the held rounds count towards it as well as
    // the burn-in.
    double peak = peakMiB();
    std::printf("burn-in of %.2f simulated hours with the panel and one stream: %s in %.1f s, %ld events\n",
                result.seconds / 3600.0, verdictName(runVerdict(result)), seconds, watcher.events.load());
    std::printf("  peak memory: %.1f MiB (target: under 64 MiB)\n", peak);
    std::size_t script = std::strlen(kPanelPageScript);
    std::printf("page: %zu bytes, script %zu bytes (target: under 100 kB), style %zu bytes\n",
                std::strlen(kPanelPageHtml), script, std::strlen(kPanelPageStyle));
    closePanel(panel);
    // The differences count in either direction, so a watched run more than 1 % shorter misses
    // too. The last condition asks for at least ten events a second on each stream, so a panel
    // that sends next to nothing cannot meet the targets by being idle.
    bool met = std::fabs(secondsOff) <= 1.0 && std::fabs(samplesOff) <= 1.0 && peak < 64.0 && script < 100000 &&
               median(rates) >= 10.0;
    std::printf("%s\n", met ? "within the targets" : "OVER a target");
    return met ? 0 : 1;
}
