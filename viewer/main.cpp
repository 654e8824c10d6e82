// zor3dof-view: shows a trace of the ZOR3DOF driver. Live in a terminal by
// default; --svg writes a plot, --check replays and compares, --list lists
// the sessions.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "live_view.h"
#include "session_play.h"
#include "svg_plot.h"
#include "trace_input.h"

namespace {

const char kUsage[] =
    "usage: zor3dof-view [--session N] [--platform N] TRACE        live view\n"
    "       zor3dof-view --svg OUT.svg [--session N] [--platform N] TRACE\n"
    "       zor3dof-view --check [--session N] TRACE\n"
    "       zor3dof-view --list TRACE\n"
    "Sessions are numbered from 1; the live view and the plot show the last\n"
    "by default, --check checks every session.\n";

enum Mode { kLive, kSvg, kCheck, kList };

struct Options {
    Mode mode = kLive;
    int modes = 0;
    const char* svgPath = nullptr;
    const char* tracePath = nullptr;
    int session = 0;   // 0: the default
    int platform = 0;  // 0: every platform
};

bool parseCount(const char* text, int low, int high, int* value) {
    char* end = nullptr;
    long parsed = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || parsed < low || parsed > high) return false;
    *value = static_cast<int>(parsed);
    return true;
}

// False with a message for arguments it cannot use.
bool parseOptions(int argc, char** argv, Options* options, std::string* error) {
    for (int at = 1; at < argc; ++at) {
        std::string arg = argv[at];
        bool hasValue = at + 1 < argc;
        if (arg == "--svg" || arg == "--session" || arg == "--platform") {
            if (!hasValue) {
                *error = arg + " needs a value";
                return false;
            }
            const char* value = argv[++at];
            if (arg == "--svg") {
                options->mode = kSvg;
                ++options->modes;
                options->svgPath = value;
            } else if (!parseCount(value, 1, arg == "--platform" ? kMaxPlatforms : 1000000,
                                   arg == "--platform" ? &options->platform : &options->session)) {
                *error = arg + " takes a number from 1" + (arg == "--platform" ? " to 8" : "") + ", not \"" + value + "\"";
                return false;
            }
        } else if (arg == "--check" || arg == "--list") {
            options->mode = arg == "--check" ? kCheck : kList;
            ++options->modes;
        } else if (arg.size() > 1 && arg[0] == '-') {
            *error = "unknown option " + arg;
            return false;
        } else if (options->tracePath != nullptr) {
            *error = "one trace file at a time";
            return false;
        } else {
            options->tracePath = argv[at];
        }
    }
    if (options->modes > 1) *error = "--svg, --check and --list go one at a time";
    else if (options->tracePath == nullptr) *error = "no trace file named";
    else if (options->mode == kList && (options->session != 0 || options->platform != 0)) *error = "--list lists every session";
    else if (options->mode == kCheck && options->platform != 0) *error = "--check checks every platform";
    return error->empty();
}

void printProblems(const char* path, const std::vector<std::string>& problems) {
    for (const std::string& problem : problems) std::fprintf(stderr, "zor3dof-view: %s: %s, skipped\n", path, problem.c_str());
}

void noteIncompleteEnd(const char* path, const TraceIndex& index) {
    if (index.partialLastLine) {
        std::fprintf(stderr, "zor3dof-view: %s: the last line is not complete yet and is not read\n", path);
    }
    if (index.linesBeforeFirstHeader > 0) {
        std::fprintf(stderr, "zor3dof-view: %s: %zu lines before the first session header, skipped\n", path,
                     index.linesBeforeFirstHeader);
    }
}

std::string seconds(std::int64_t nanoseconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f s", static_cast<double>(nanoseconds) / 1e9);
    return text;
}

int listSessions(const TraceIndex& index) {
    std::printf("%-8s %-31s %-10s %-10s %9s %14s\n", "session", "started (UTC)", "source", "platforms", "lines",
                "length");
    for (std::size_t at = 0; at < index.sessions.size(); ++at) {
        const SessionSpan& s = index.sessions[at];
        std::printf("%-8zu %-31s %-10s %-10s %9zu %14s\n", at + 1, s.header.started.c_str(), s.header.source.c_str(),
                    s.platforms.c_str(), s.lines, seconds(s.length).c_str());
    }
    return 0;
}

// Replays one session; false when a result differs or a line was left out.
bool checkSession(const Options& options, const std::string& bytes, const SessionSpan& session, int number) {
    if (session.header.source != kTraceSourceSimulator) {
        std::printf("session %d: source=%s has no motion model to replay: nothing checked\n", number,
                    session.header.source.c_str());
        return true;
    }
    Replay replay;
    std::vector<std::string> problems;
    playSession(bytes, session, replay, &problems, [](const TraceRecord&) {}, [] {});
    printProblems(options.tracePath, problems);
    if (replay.mismatchLine != 0) {
        LineCursor cursor = {&bytes, session.begin, session.end, session.firstLine - 1};
        std::string line;
        while (nextLine(cursor, &line) && cursor.number < replay.mismatchLine) {
        }
        std::printf("session %d: line %zu differs: %s\n%zu: %s\n", number, replay.mismatchLine,
                    replay.mismatch.c_str(), replay.mismatchLine, line.c_str());
        return false;
    }
    std::printf("session %d: %zu results replayed, all the same%s\n", number, replay.checked,
                problems.empty() ? "" : " (lines were left out: the check is incomplete)");
    return problems.empty();
}

int checkSessions(const Options& options, const std::string& bytes, const TraceIndex& index) {
    bool same = true;
    for (std::size_t at = 0; at < index.sessions.size(); ++at) {
        if (options.session != 0 && static_cast<int>(at) + 1 != options.session) continue;
        same = checkSession(options, bytes, index.sessions[at], static_cast<int>(at) + 1) && same;
    }
    return same ? 0 : 1;
}

int writePlot(const Options& options, const std::string& bytes, const TraceIndex& index, int number) {
    const SessionSpan& session = index.sessions[static_cast<std::size_t>(number - 1)];
    std::vector<std::string> problems;
    PlotRequest request = {&bytes, &session, number, options.platform, options.tracePath};
    std::string svg;
    std::string error;
    bool plotted = plotSession(request, &svg, &problems, &error);
    printProblems(options.tracePath, problems);
    if (!plotted) {
        std::fprintf(stderr, "zor3dof-view: %s: session %d: %s\n", options.tracePath, number, error.c_str());
        return 2;
    }
    FILE* out = std::fopen(options.svgPath, "wb");
    bool written = out != nullptr && std::fwrite(svg.data(), 1, svg.size(), out) == svg.size();
    if (out != nullptr) written = std::fclose(out) == 0 && written;
    if (!written) {
        std::fprintf(stderr, "zor3dof-view: cannot write %s: %s\n", options.svgPath, std::strerror(errno));
        return 1;
    }
    return 0;
}

// The plot, the check and the list read the whole file at once.
int runOnWholeFile(const Options& options) {
    std::string bytes;
    std::string error;
    if (!readWholeFile(options.tracePath, &bytes, &error)) {
        std::fprintf(stderr, "zor3dof-view: %s\n", error.c_str());
        return 1;
    }
    std::vector<std::string> problems;
    TraceIndex index = indexSessions(bytes, &problems);
    printProblems(options.tracePath, problems);
    noteIncompleteEnd(options.tracePath, index);
    int count = static_cast<int>(index.sessions.size());
    if (count == 0) {
        std::fprintf(stderr, "zor3dof-view: %s: no session in it\n", options.tracePath);
        return options.mode == kList ? 0 : 1;
    }
    if (options.session > count) {
        std::fprintf(stderr, "zor3dof-view: %s has %d sessions: there is no session %d\n", options.tracePath, count,
                     options.session);
        return 2;
    }
    if (options.mode == kList) return listSessions(index);
    if (options.mode == kCheck) return checkSessions(options, bytes, index);
    return writePlot(options, bytes, index, options.session != 0 ? options.session : count);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    Options options;
    std::string error;
    if (!parseOptions(argc, argv, &options, &error)) {
        std::fprintf(stderr, "zor3dof-view: %s\n%s", error.c_str(), kUsage);
        return 2;
    }
    if (options.mode == kLive) return runLiveView(options.tracePath, options.session, options.platform);
    return runOnWholeFile(options);
}
