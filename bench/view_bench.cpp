// Times the session viewer on a trace of a million calls: the replay of
// every call through the platform model, with the check of every recorded
// result, and the plot. The trace is written by the stand-in driver itself
// with a clock stepped by hand, as a long console session would write it.
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ZOR3DOF_HOSTDRIVER.h"
#include "session_play.h"
#include "sim_clock.h"
#include "svg_plot.h"
#include "trace_source.h"
#include "trace_input.h"

namespace {

std::int64_t gNow = 0;
std::int64_t handClock() { return gNow; }

float wave(long long call, double period, double phase, double amplitude = 0.45) {
    return static_cast<float>(0.5 + amplitude * std::sin(static_cast<double>(call) / period + phase));
}

// About a call every 1.3 ms, as a game feeding the platform at 60 Hz reads
// back positions and status between its targets.
void writeTrace(const char* path, long long calls) {
    simUseClock(handClock);
    gNow = 1000000000;
    start_ZOR3DOF2("SIM", "3", path);
    for (long long call = 1; call < calls - 1; ++call) {
        gNow += 1000000 + (call * 7919) % 600000;
        long long slot = call % 20;
        if (call % 250000 == 0) {
            sendCommand_ZOR3DOF(static_cast<signed char>(call % 500000 == 0 ? 2 : 1), 0);
        } else if (call % 100000 == 0) {
            updateMotionParameters_ZOR3DOF(1, 2, wave(call, 3e5, 0.0), wave(call, 4e5, 1.0), 0);
        } else if (slot < 2) {
            updateMotion_ZOR3DOF(wave(call, 900, 0.0, 0.3), wave(call, 1300, 1.0, 0.3), wave(call, 4100, 2.0, 0.15),
                                 wave(call, 2900, 3.0, 0.15), wave(call, 700, 4.0, 0.2));
        } else if (slot < 14) {
            getAxisPosition_ZOR3DOF(static_cast<int>(call % 3) + 1, static_cast<int>(call % 4));
        } else if (slot < 17) {
            getStatus_ZOR3DOF(static_cast<int>(call % 3) + 1);
        } else if (slot < 19) {
            updateRumble_ZOR3DOF(static_cast<int>(call / 5000 % 11), wave(call, 5000, 0.0), wave(call, 1700, 2.0));
        } else {
            getLastCommError_ZOR3DOF();
        }
    }
    gNow += 1000000;
    close_ZOR3DOF();
    simUseClock(nullptr);
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    long long calls = argc > 1 ? std::atoll(argv[1]) : 1000000;
    std::string path = argc > 2 ? argv[2] : "zor3dof-view-bench-trace.txt";
    std::remove(path.c_str());
    writeTrace(path.c_str(), calls);

    // The trace is read as the viewer reads it: one pass that indexes the
    // sessions as a stream, then the session's lines read again.
    auto start = std::chrono::steady_clock::now();
    TraceSource file;
    std::string error;
    if (traceSourceOpen(path.c_str(), &file, &error) != kSourceOpened) {
        std::fprintf(stderr, "cannot open %s %s\n", path.c_str(), error.c_str());
        return 1;
    }
    LineReader reader;
    SessionIndex index;
    readTraceLines(file, reader, -1,
                   [&](const std::string& line, std::uint64_t number, std::int64_t offset) {
                       indexLine(index, line, number, offset);
                   },
                   &error);
    std::vector<std::string> problems;
    double readSeconds = secondsSince(start);
    if (index.sessions != 1) {
        std::fprintf(stderr, "the trace should hold one session\n");
        return 1;
    }
    const SessionSummary& summary = index.current;
    SessionSpan session = spanOf(summary);
    LinePuller puller;
    SessionLines lines = [&](std::string* line, std::size_t* number) { return pullLine(puller, line, number); };

    start = std::chrono::steady_clock::now();
    Replay replay;
    pullSession(puller, file, summary);
    playSession(lines, session.header, replay, &problems, [](const TraceRecord&) {}, [] {});
    double replaySeconds = secondsSince(start);

    start = std::chrono::steady_clock::now();
    pullSession(puller, file, summary);
    PlotRequest request = {lines, &session, 1, 0, path};
    std::string svg;
    bool plotted = plotSession(request, &svg, &problems, &error);
    double svgSeconds = secondsSince(start);
    traceSourceClose(&file);
    if (argc <= 2) std::remove(path.c_str());  // a trace asked for by name is kept

    std::printf("trace: %zu calls, %zu lines, %.1f MB, %.1f s of session\n", replay.calls, session.lines,
                static_cast<double>(reader.offset) / 1e6, static_cast<double>(session.length) / 1e9);
    std::printf("read and index:        %.3f s (each replay reads the session's lines again)\n", readSeconds);
    std::printf("replay and check:      %.3f s (%zu results compared, %s)\n", replaySeconds, replay.checked,
                replay.mismatchLine == 0 ? "all the same" : "one differs");
    std::printf("replay and SVG:        %.3f s, %zu bytes\n", svgSeconds, svg.size());
    std::printf("replay + SVG + read:   %.3f s (target: under 1 s on one core)\n", readSeconds + svgSeconds);
    bool good = plotted && problems.empty() && replay.mismatchLine == 0;
    if (!good) std::fprintf(stderr, "the replay did not agree with the trace (%zu problems)\n", problems.size());
    return good ? 0 : 1;
}
