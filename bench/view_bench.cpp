// Times the session viewer on a trace of a million calls, as `zor3dof-view
// --svg` does its work: a pass over the file that finds the session, then
// the session's lines read again, replayed through the platform model,
// plotted and the picture written; then the program itself on the same
// trace, and the replay with the check of every recorded result. The trace
// is written by the stand-in driver itself with a clock stepped by hand, as
// a long console session would write it.
//
//   zor3dof_view_bench [calls] [trace] [rounds]
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_rounds.h"

#include "ZOR3DOF_HOSTDRIVER.h"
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

constexpr double kTargetSeconds = 0.5;

// The pass that finds the last session, as the program's --svg makes it.
bool readAndIndex(const TraceSource& file, LineReader& reader, SessionIndex& index, SessionSummary& chosen) {
    std::string error;
    reader = LineReader();
    index = SessionIndex();
    bool read = readTraceLines(file, reader, -1,
                               [&](const std::string& line, std::uint64_t number, std::int64_t offset) {
                                   IndexStep step = indexLine(index, line, number, offset);
                                   if (step == kIndexNewSession && index.sessions > 1) chosen = index.ended;
                               },
                               &error);
    chosen = index.current;
    return read && index.sessions == 1;
}

// The session's lines read again, replayed, plotted and written to a file.
bool plotAndWrite(const TraceSource& file, const SessionSummary& summary, const std::string& title,
                  const std::string& out, std::string* svg, PlotProblems* problems) {
    LinePuller puller;
    pullSession(puller, file, summary);
    SessionSpan span = spanOf(summary);
    PlotRequest request = {[&](std::string* line, std::size_t* number) { return pullLine(puller, line, number); },
                           &span, 1, 0, title};
    std::string error;
    *problems = PlotProblems();
    if (!plotSession(request, svg, problems, &error) || puller.failed) return false;
    FILE* written = std::fopen(out.c_str(), "wb");
    bool good = written != nullptr && std::fwrite(svg->data(), 1, svg->size(), written) == svg->size();
    if (written != nullptr) good = std::fclose(written) == 0 && good;
    return good;
}

// zor3dof-view --svg OUT TRACE as a user runs it, start to exit; negative when it fails.
double timeProgram(const std::string& out, const std::string& trace) {
    std::string program = VIEW_PROGRAM;
    std::vector<char*> argv = {&program[0], const_cast<char*>("--svg"), const_cast<char*>(out.c_str()),
                               const_cast<char*>(trace.c_str()), nullptr};
    auto start = std::chrono::steady_clock::now();
    pid_t child = 0;
    if (posix_spawn(&child, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return secondsSince(start);
}

std::string fileText(const std::string& path) {
    std::string text;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return text;
    char bytes[65536];
    for (std::size_t got; (got = std::fread(bytes, 1, sizeof bytes, file)) > 0;) text.append(bytes, got);
    std::fclose(file);
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    long long calls = argc > 1 ? std::atoll(argv[1]) : 1000000;
    std::string path = argc > 2 ? argv[2] : "zor3dof-view-bench-trace.txt";
    int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
    std::string svgPath = path + ".svg";
    std::string programSvgPath = path + ".program.svg";
    std::remove(path.c_str());
    writeTrace(path.c_str(), calls);

    TraceSource file;
    std::string error;
    if (traceSourceOpen(path.c_str(), &file, &error) != kSourceOpened) {
        std::fprintf(stderr, "cannot open %s %s\n", path.c_str(), error.c_str());
        return 1;
    }
    std::vector<double> readTimes, plotTimes, totalTimes, programTimes, checkTimes;
    LineReader reader;
    SessionIndex index;
    SessionSummary summary;
    std::string svg;
    PlotProblems problems;
    Replay replay;
    std::string line;
    std::size_t number = 0;
    TraceRecord record;
    bool good = true;
    // Rounds alternate the program and the same work in this process.
    for (int round = 0; round < rounds && good; ++round) {
        auto start = std::chrono::steady_clock::now();
        good = readAndIndex(file, reader, index, summary);
        readTimes.push_back(secondsSince(start));
        auto plotStart = std::chrono::steady_clock::now();
        good = good && plotAndWrite(file, summary, path, svgPath, &svg, &problems) && problems.count == 0;
        plotTimes.push_back(secondsSince(plotStart));
        totalTimes.push_back(secondsSince(start));

        programTimes.push_back(timeProgram(programSvgPath, path));
        good = good && programTimes.back() >= 0;

        start = std::chrono::steady_clock::now();
        LinePuller puller;
        pullSession(puller, file, summary);
        replayBegin(replay, summary.header);
        std::size_t checkProblems = 0;
        while (pullLine(puller, &line, &number)) {
            if (!replayLine(replay, line, number, &record, &error)) ++checkProblems;
        }
        checkTimes.push_back(secondsSince(start));
        good = good && checkProblems == 0 && replay.mismatchLine == 0;
    }
    traceSourceClose(&file);
    bool same = good && fileText(programSvgPath) == svg;
    std::remove(svgPath.c_str());
    std::remove(programSvgPath.c_str());
    if (argc <= 2) std::remove(path.c_str());  // a trace asked for by name is kept
    if (!good) {
        std::fprintf(stderr, "a round failed: the program, the plot or the replay did not agree with the trace\n");
        return 1;
    }

    SessionSpan session = spanOf(summary);
    double total = median(totalTimes);
    double program = median(programTimes);
    std::printf("trace: %zu calls, %zu lines, %.1f MB, %.1f s of session\n", replay.calls, session.lines,
                static_cast<double>(reader.offset) / 1e6, static_cast<double>(session.length) / 1e9);
    std::printf("medians of %d rounds, one thread:\n", rounds);
    std::printf("read and index:        %.3f s (the pass that finds the session)\n", median(readTimes));
    std::printf("replay and SVG:        %.3f s (its lines read again, replayed, plotted, %zu bytes written)\n",
                median(plotTimes), svg.size());
    std::printf("read + replay + SVG:   %.3f s (target: at most %.1f s) %s\n", total, kTargetSeconds,
                total <= kTargetSeconds ? "within" : "OVER");
    std::printf("zor3dof-view --svg:    %.3f s, the program from start to exit (target: at most %.1f s) %s\n", program,
                kTargetSeconds, program <= kTargetSeconds ? "within" : "OVER");
    std::printf("replay and check:      %.3f s (%zu results compared, all the same)\n", median(checkTimes),
                replay.checked);
    if (!same) std::fprintf(stderr, "the program's SVG differs from the one made here\n");
    return same ? 0 : 1;
}
