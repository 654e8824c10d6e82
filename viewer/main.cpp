// zor3dof-view: shows a trace of the ZOR3DOF driver. Live in a terminal by
// default; --svg writes a plot, --check replays and compares, --list lists
// the sessions.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "live_view.h"
#include "svg_plot.h"
#include "text_escape.h"
#include "text_file.h"
#include "trace_input.h"
#include "zor3dof_version.h"

namespace {

const char kUsage[] =
    "usage: zor3dof-view [--session N] [--platform N] TRACE        live view\n"
    "       zor3dof-view --svg OUT.svg [--session N] [--platform N] TRACE\n"
    "       zor3dof-view --check [--session N] TRACE\n"
    "       zor3dof-view --list TRACE\n"
    "       zor3dof-view --version | --help\n"
    "Sessions are numbered from 1; the live view and the plot show the last\n"
    "by default, --check checks every session.\n"
    "Exit status:\n"
    "  0  done: the view was left with q, Ctrl+C or the end of its terminal; the\n"
    "     plot was written; every result checked was the same; the list was written\n"
    "  1  the trace cannot be read (missing, unreadable, a folder, a FIFO, a device)\n"
    "     or holds no session; a check found a result that differs or had to skip\n"
    "     a line; the plot or the list or the check's report cannot be written\n"
    "  2  unusable arguments, or a session or platform the trace does not have\n"
    "The live view ends by the signal itself on SIGTERM and SIGHUP, with the\n"
    "terminal restored.\n";

enum Mode { kLive, kSvg, kCheck, kList };

struct Options {
    Mode mode = kLive;
    int modes = 0;
    const char* svgPath = nullptr;
    const char* tracePath = nullptr;
    std::uint64_t session = 0;  // 0: the default
    int platform = 0;           // 0: every platform
};

// A whole decimal number from low to high, digits only.
bool parseCount(const char* text, std::uint64_t low, std::uint64_t high, std::uint64_t* value) {
    if (*text < '0' || *text > '9') return false;
    char* end = nullptr;
    errno = 0;
    unsigned long long parsed = std::strtoull(text, &end, 10);
    if (errno != 0 || *end != '\0' || parsed < low || parsed > high) return false;
    *value = parsed;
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
            std::uint64_t number = 0;
            bool platform = arg == "--platform";
            if (arg == "--svg") {
                options->mode = kSvg;
                ++options->modes;
                options->svgPath = value;
            } else if (!parseCount(value, 1, platform ? kMaxPlatforms : UINT64_MAX, &number)) {
                *error = arg + " takes a number from 1" + (platform ? " to 8" : "") + ", not \"" + terminalText(value) +
                         "\"";
                return false;
            } else if (platform) {
                options->platform = static_cast<int>(number);
            } else {
                options->session = number;
            }
        } else if (arg == "--check" || arg == "--list") {
            options->mode = arg == "--check" ? kCheck : kList;
            ++options->modes;
        } else if (arg.size() > 1 && arg[0] == '-') {
            *error = "unknown option " + terminalText(arg);
            return false;
        } else if (options->tracePath != nullptr) {
            *error = "one trace file at a time";
            return false;
        } else {
            options->tracePath = argv[at];
        }
    }
    const char* refused = nullptr;
    if (options->modes > 1) refused = "--svg, --check and --list go one at a time";
    else if (options->tracePath == nullptr) refused = "no trace file named";
    else if (options->mode == kList && (options->session != 0 || options->platform != 0))
        refused = "--list lists every session";
    else if (options->mode == kCheck && options->platform != 0) refused = "--check checks every platform";
    if (refused != nullptr) *error = refused;
    return refused == nullptr;
}

// One pass over a whole trace: the file, its reader, the sessions as they
// go by, and what was reported on the way.
struct TraceReading {
    const Options* options;
    std::string path;  // as shown
    TraceSource file;
    LineReader reader;
    SessionIndex index;
    std::uint64_t longSeen = 0;
    std::uint64_t problems = 0;       // in the session being read
    std::uint64_t problemsNoted = 0;  // of them, those already counted in a line
};

// The first few skipped lines are shown and the rest counted, as the plot
// does, so that a file of bad lines does not flood the terminal.
void problem(TraceReading& pass, std::uint64_t line, const std::string& reason) {
    std::string shown = terminalText(reason);
    if (!keepSkippedLine(&pass.problems, &shown)) return;
    std::fprintf(stderr, "zor3dof-view: %s: line %llu: %s, skipped\n", pass.path.c_str(),
                 static_cast<unsigned long long>(line), shown.c_str());
}

void printMoreSkipped(const std::string& path, std::uint64_t more) {
    std::fprintf(stderr, "zor3dof-view: %s: and %llu more lines skipped\n", path.c_str(),
                 static_cast<unsigned long long>(more));
}

void noteMoreProblems(TraceReading& pass) {
    if (pass.problems > kProblemsKept && pass.problems > pass.problemsNoted) {
        printMoreSkipped(pass.path, pass.problems - kProblemsKept);
    }
    pass.problemsNoted = pass.problems;
}

// Reports a line skipped for its length since the last look.
void noteLongLines(TraceReading& pass) {
    if (pass.reader.longLines == pass.longSeen) return;
    pass.longSeen = pass.reader.longLines;
    problem(pass, pass.reader.lastLongLine,
            "longer than the " + std::to_string(kReadLineLimit >> 20) + " MiB line limit");
}

// Opens the trace; false (with the message written) when it cannot be read.
bool openPass(TraceReading& pass, const Options& options) {
    pass.options = &options;
    pass.path = terminalText(options.tracePath);
    std::string error;
    SourceOpen opened = traceSourceOpen(options.tracePath, &pass.file, &error);
    if (opened == kSourceMissing) error = std::string("cannot open ") + options.tracePath + ": no such file";
    if (opened != kSourceOpened) std::fprintf(stderr, "zor3dof-view: %s\n", terminalText(error).c_str());
    return opened == kSourceOpened;
}

// Reads the whole trace, each line through take; false when a read fails.
bool readPass(TraceReading& pass, const std::function<void(const std::string&, std::uint64_t, IndexStep)>& take) {
    std::string error;
    bool read = readTraceLines(
        pass.file, pass.reader, -1,
        [&](const std::string& line, std::uint64_t number, std::int64_t offset) {
            noteLongLines(pass);
            IndexStep step = indexLine(pass.index, line, number, offset);
            if (step == kIndexBadHeader) problem(pass, number, pass.index.error);
            take(line, number, step);
        },
        &error);
    noteLongLines(pass);
    if (!read) std::fprintf(stderr, "zor3dof-view: cannot read %s: %s\n", pass.path.c_str(), error.c_str());
    return read;
}

// The notes at the end of a pass, and whether it found a session. A
// session asked for that is not there ends with status 2.
int endPass(TraceReading& pass) {
    noteMoreProblems(pass);
    if (lineUnfinished(pass.reader)) {
        std::fprintf(stderr, "zor3dof-view: %s: the last line is not complete yet and is not read\n",
                     pass.path.c_str());
    }
    if (pass.index.linesBeforeFirstHeader > 0) {
        std::fprintf(stderr, "zor3dof-view: %s: %llu lines before the first session header, skipped\n",
                     pass.path.c_str(), static_cast<unsigned long long>(pass.index.linesBeforeFirstHeader));
    }
    if (pass.index.sessions == 0) {
        std::fprintf(stderr, "zor3dof-view: %s: no session in it\n", pass.path.c_str());
        return 1;
    }
    if (pass.options->session > pass.index.sessions) {
        std::fprintf(stderr, "zor3dof-view: %s has %llu sessions: there is no session %llu\n", pass.path.c_str(),
                     static_cast<unsigned long long>(pass.index.sessions),
                     static_cast<unsigned long long>(pass.options->session));
        return 2;
    }
    return 0;
}

// Standard output is checked once it is all written: a full disk is a failure.
int outputStatus(int status) {
    bool written = std::fflush(stdout) == 0 && std::ferror(stdout) == 0;
    if (written) return status;
    std::fprintf(stderr, "zor3dof-view: cannot write the output: %s\n", std::strerror(errno));
    return 1;
}

std::string seconds(std::int64_t nanoseconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f s", static_cast<double>(nanoseconds) / 1e9);
    return text;
}

void listRow(const SessionSummary& s) {
    if (s.number == 1) {
        std::printf("%-8s %-31s %-10s %-10s %9s %14s\n", "session", "started (UTC)", "source", "platforms", "lines",
                    "length");
    }
    std::printf("%-8llu %-31s %-10s %-10s %9llu %14s\n", static_cast<unsigned long long>(s.number),
                terminalText(s.header.started).c_str(), terminalText(s.header.source).c_str(),
                terminalText(s.platforms).c_str(), static_cast<unsigned long long>(s.lines), seconds(s.length).c_str());
}

// Each session is listed once the next header (or the end) shows it whole.
int listSessions(TraceReading& pass) {
    bool read = readPass(pass, [&](const std::string&, std::uint64_t, IndexStep step) {
        if (step == kIndexNewSession && pass.index.sessions > 1) listRow(pass.index.ended);
    });
    if (pass.index.sessions > 0) listRow(pass.index.current);
    int status = endPass(pass);
    return outputStatus(read ? status : 1);
}

// The check of the session being read.
struct Check {
    bool wanted = false;  // this session is checked
    Replay replay;
    std::string mismatchLine;  // the line that first differed, as read
    bool same = true;          // every session so far
    TraceRecord record;
    std::string error;
};

// Reports the session that ended; false when it did not check out.
bool reportCheck(TraceReading& pass, Check& check, const SessionSummary& session) {
    noteMoreProblems(pass);
    unsigned long long number = static_cast<unsigned long long>(session.number);
    if (session.header.source != kTraceSourceSimulator) {
        std::printf("session %llu: source=%s has no motion model to replay: nothing checked\n", number,
                    terminalText(session.header.source).c_str());
        return true;
    }
    const Replay& replay = check.replay;
    if (replay.mismatchLine != 0) {
        std::printf("session %llu: line %zu differs: %s\n%zu: %s\n", number, replay.mismatchLine,
                    terminalText(replay.mismatch).c_str(), replay.mismatchLine,
                    terminalText(check.mismatchLine).c_str());
        return false;
    }
    std::printf("session %llu: %zu results replayed, all the same%s\n", number, replay.checked,
                pass.problems == 0 ? "" : " (lines were left out: the check is incomplete)");
    return pass.problems == 0;
}

void checkLine(TraceReading& pass, Check& check, const std::string& line, std::uint64_t number) {
    bool matched = check.replay.mismatchLine == 0;
    if (!replayLine(check.replay, line, static_cast<std::size_t>(number), &check.record, &check.error)) {
        problem(pass, number, check.error);
        return;
    }
    if (matched && check.replay.mismatchLine != 0) check.mismatchLine = line;
}

// Replays each session (or the one asked for) as it is read.
int checkSessions(TraceReading& pass) {
    Check check;
    auto finish = [&](const SessionSummary& session) {
        if (check.wanted) check.same = reportCheck(pass, check, session) && check.same;
        check.wanted = false;
    };
    bool read = readPass(pass, [&](const std::string& line, std::uint64_t number, IndexStep step) {
        if (step == kIndexNewSession) {
            if (pass.index.sessions > 1) finish(pass.index.ended);
            const SessionSummary& session = pass.index.current;
            check.wanted = pass.options->session == 0 || pass.options->session == session.number;
            check.replay = Replay();
            check.mismatchLine.clear();
            pass.problems = 0;
            pass.problemsNoted = 0;
            if (check.wanted) replayBegin(check.replay, session.header);
            return;
        }
        bool simulated = pass.index.sessions > 0 && pass.index.current.header.source == kTraceSourceSimulator;
        if (step == kIndexLine && check.wanted && simulated) checkLine(pass, check, line, number);
    });
    if (pass.index.sessions > 0) finish(pass.index.current);
    int status = endPass(pass);
    if (status == 0 && !check.same) status = 1;
    return outputStatus(read ? status : 1);
}

// The plot: the session is found in one pass, then its lines are read again.
int writePlot(TraceReading& pass) {
    SessionSummary chosen;
    std::uint64_t wanted = pass.options->session;
    bool read = readPass(pass, [&](const std::string&, std::uint64_t, IndexStep step) {
        if (step == kIndexNewSession && pass.index.sessions > 1 && pass.index.ended.number == wanted) {
            chosen = pass.index.ended;
        }
    });
    int status = endPass(pass);
    if (!read || status != 0) return read ? status : 1;
    if (wanted == 0 || wanted == pass.index.current.number) chosen = pass.index.current;
    // The session's lines are read again as the plot asks for them.
    LinePuller puller;
    pullSession(puller, pass.file, chosen);
    SessionSpan span = spanOf(chosen);
    std::string error;
    PlotProblems problems;
    int number = static_cast<int>(std::min<std::uint64_t>(chosen.number, INT32_MAX));
    PlotRequest request = {[&](std::string* line, std::size_t* at) { return pullLine(puller, line, at); }, &span,
                           number, pass.options->platform, pass.options->tracePath};
    std::string svg;
    bool plotted = plotSession(request, &svg, &problems, &error);
    if (puller.failed) {
        std::fprintf(stderr, "zor3dof-view: cannot read %s: a read failed\n", pass.path.c_str());
        return 1;
    }
    for (const std::string& each : problems.first) {
        std::fprintf(stderr, "zor3dof-view: %s: %s, skipped\n", pass.path.c_str(), terminalText(each).c_str());
    }
    if (problems.count > problems.first.size()) printMoreSkipped(pass.path, problems.count - problems.first.size());
    if (!plotted) {
        std::fprintf(stderr, "zor3dof-view: %s: session %d: %s\n", pass.path.c_str(), number,
                     terminalText(error).c_str());
        return 2;
    }
    std::string reason;
    if (!writeTextFile(pass.options->svgPath, svg, &reason)) {
        std::fprintf(stderr, "zor3dof-view: cannot write %s: %s\n", terminalText(pass.options->svgPath).c_str(),
                     reason.c_str());
        return 1;
    }
    return 0;
}

// The plot, the check and the list read the trace as a stream.
int runOnWholeFile(const Options& options) {
    TraceReading pass;
    if (!openPass(pass, options)) return 1;
    int status = options.mode == kList    ? listSessions(pass)
                 : options.mode == kCheck ? checkSessions(pass)
                                          : writePlot(pass);
    traceSourceClose(&pass.file);
    return status;
}

// Both paths of one file (the same name, a link): the plot would replace it.
bool plotIsItsTrace(const Options& options) {
    std::string reason;
    std::string plot = outputIdentity(options.svgPath, &reason);
    return !plot.empty() && plot == outputIdentity(options.tracePath, &reason);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(kUsage, stdout);
        return outputStatus(0);
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::fputs("zor3dof-view " ZOR3DOF_VERSION "\n", stdout);
        return outputStatus(0);
    }
    Options options;
    std::string error;
    if (!parseOptions(argc, argv, &options, &error)) {
        std::fprintf(stderr, "zor3dof-view: %s\n%s", error.c_str(), kUsage);
        return 2;
    }
    if (options.mode == kSvg && plotIsItsTrace(options)) {
        std::fprintf(stderr, "zor3dof-view: the plot %s is the trace it is drawn from: name another file\n",
                     terminalText(options.svgPath).c_str());
        return 2;
    }
    if (options.mode == kLive) return runLiveView(options.tracePath, options.session, options.platform);
    return runOnWholeFile(options);
}
