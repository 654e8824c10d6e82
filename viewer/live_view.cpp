#include "live_view.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "replay.h"
#include "text_escape.h"
#include "trace_input.h"
#include "view_terminal.h"

namespace {

constexpr std::int64_t kFrameNs = 1000000000 / 30;      // at most 30 frames a second
constexpr std::int64_t kLongestMotionNs = 60000000000;  // every motion has ended by then
constexpr int kPlatformRows = 5;
constexpr std::size_t kProblemRows = 4;  // the most the last problem takes
const char* const kAxisNames[kAxisCount] = {"front left ", "front right", "rear centre"};

std::int64_t steadyNow() {
    using namespace std::chrono;
    return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
}

// How much of the file one step reads before the keys are looked at again.
constexpr std::size_t kStepBytes = std::size_t{1} << 20;
// Where a folder watch cannot see the writes (a link to a file elsewhere, a
// folder made after the start, a network file system), a look this often.
constexpr int kLookMs = 250;

struct LiveView {
    const char* path;
    std::uint64_t wantedSession;  // 0: the last
    int wantedPlatform;           // 0: every platform
    TraceFollower follower;
    bool fileSeen = false;
    // The last session of a file is found from its end; the lines and
    // sessions before it are counted meanwhile, a step at a time.
    bool searching = false;
    HeaderSearch search;
    bool counting = false;
    std::int64_t countUntil = 0;
    LineReader counter;
    std::uint64_t sessionsBefore = 0;  // counted before where the follower began
    std::uint64_t sessions = 0;        // headers the follower read
    bool active = false;               // the lines read belong to the session shown
    TraceRecord header;
    TraceRecord record;  // reused for each line
    Replay replay;
    std::int64_t arrival = 0;  // when the last call line was read
    PlatformModel moved;       // the model carried on to the present
    bool movedFresh = false;
    std::uint64_t skipped = 0;
    std::uint64_t lastSkippedLine = 0;
    std::string lastSkipped;
    bool skippedBeforeCount = false;  // its number is counted from where the follower began
    std::uint64_t longSeen = 0;
    int page = 0;
};

void skipLine(LiveView& live, std::uint64_t number, const std::string& reason) {
    ++live.skipped;
    live.skippedBeforeCount = live.counting;
    live.lastSkippedLine = number;
    live.lastSkipped = reason;
}

void takeLine(LiveView& live, const std::string& line, std::uint64_t number) {
    if (live.follower.reader.longLines != live.longSeen) {
        live.longSeen = live.follower.reader.longLines;
        if (live.active) skipLine(live, live.follower.reader.lastLongLine, "longer than the line limit");
    }
    bool header = isHeaderLine(line);
    if (!header && !live.active) return;
    std::string error;
    bool parsed = parseTraceLine(line, &live.record, &error);
    const TraceRecord& record = live.record;
    if (parsed && record.kind == TraceRecord::Header) {
        ++live.sessions;
        live.active = live.wantedSession == 0 || live.wantedSession == live.sessions;
        if (live.active) {
            live.header = record;
            live.replay = Replay();
            replayBegin(live.replay, record);
            live.movedFresh = false;
            live.skipped = 0;
        }
        return;
    }
    if (!live.active || (parsed && record.kind == TraceRecord::Note)) return;
    if (!parsed || !replayCall(live.replay, record, static_cast<std::size_t>(number), &error)) {
        skipLine(live, number, error);
        return;
    }
    live.movedFresh = false;
    live.arrival = steadyNow();
}

void forgetAll(LiveView& live) {
    live.searching = live.counting = false;
    live.search = HeaderSearch();
    live.sessionsBefore = live.sessions = 0;
    live.active = false;
    live.replay = Replay();
    live.skipped = 0;
    live.longSeen = 0;
}

// Counts the lines and sessions ahead of where the follower began.
void countStep(LiveView& live) {
    std::string error;
    std::int64_t until = std::min(live.countUntil, live.counter.offset + static_cast<std::int64_t>(kStepBytes));
    TraceRecord record;
    readTraceLines(
        live.follower.file, live.counter, until,
        [&](const std::string& line, std::uint64_t, std::int64_t) {
            if (isHeaderLine(line) && parseTraceLine(line, &record, &error)) ++live.sessionsBefore;
        },
        &error);
    if (live.counter.offset < live.countUntil) return;
    live.counting = false;
    // The follower's line numbers were counted from where it began.
    live.follower.reader.number += live.counter.number;
    live.follower.reader.lastLongLine += live.counter.number;
    if (live.skipped > 0 && live.skippedBeforeCount) live.lastSkippedLine += live.counter.number;
}

// One step of reading; true when it changed what is shown. *busy is set
// while there is more to read.
bool readStep(LiveView& live, bool* busy) {
    *busy = false;
    if (live.searching) {
        searchLastHeader(live.follower.file, live.follower.size, live.search, kStepBytes);
        *busy = true;
        if (!live.search.done) return false;
        live.searching = false;
        std::int64_t from = std::max<std::int64_t>(0, live.search.found);
        followFrom(live.follower, from, 0);
        live.counting = from > 0;
        live.countUntil = from;
        live.counter = LineReader();
        return true;
    }
    bool took = false;
    bool seen =
        followTrace(live.follower, kStepBytes, [&](const std::string& line, std::uint64_t number, std::int64_t) {
            takeLine(live, line, number);
            took = true;
        });
    if (!seen) {
        bool changed = live.fileSeen;
        live.fileSeen = false;
        return changed;
    }
    bool changed = !live.fileSeen || took;
    live.fileSeen = true;
    if (live.follower.restarted) {
        forgetAll(live);
        live.searching = live.wantedSession == 0 && live.follower.size > static_cast<std::int64_t>(kStepBytes);
        *busy = true;
        return true;
    }
    if (!followerBehind(live.follower) && live.counting) {
        countStep(live);
        changed = changed || !live.counting;
    }
    *busy = followerBehind(live.follower) || live.counting;
    return changed;
}

// The number of a line read, once the lines before the follower's start are counted.
std::string lineNumberText(const LiveView& live, std::uint64_t number) {
    return live.counting ? "?" : std::to_string(number);
}

// The session time now: the last call's time plus what has passed since it
// was read, while the model can move on (after a close the park goes on to
// its end).
bool carriesOn(const LiveView& live) {
    const Replay& r = live.replay;
    return live.active && r.modelled && r.started;
}

PlatformState shownState(LiveView& live, int index, std::int64_t now) {
    if (!carriesOn(live)) return replayState(live.replay, index);
    if (live.replay.closed) {
        return replayStateAt(live.replay, index, live.replay.now + std::min(now - live.arrival, kLongestMotionNs));
    }
    std::int64_t ahead = std::min(now - live.arrival, kLongestMotionNs);
    if (!live.movedFresh) {
        replayModelAt(live.replay, live.replay.now + ahead, kEveryPlatform, &live.moved);
        live.movedFresh = true;
    } else {
        modelAdvance(live.moved, live.replay.now + ahead);
    }
    return platformState(live.moved.platforms[index]);
}

std::string format(const char* pattern, double a, double b = 0.0, double c = 0.0) {
    char text[128];
    std::snprintf(text, sizeof text, pattern, a, b, c);
    return text;
}

// A value too large for its field (a speed of 3.4e+38 from a trace) is
// written with an exponent, so that the rest of its line stays in place.
std::string fitted(const char* pattern, double value, std::size_t width) {
    std::string text = format(pattern, value);
    if (text.size() > width) text = format("%.1e", value);
    if (text.size() > width) text = format("%.0e", value);
    return text;
}

std::string valueOr(double value, const char* pattern, std::size_t width) {
    return std::isnan(value) ? std::string("-") : fitted(pattern, value, width);
}

// -1 is what a getter answers when it cannot tell.
std::string intOr(int value) { return value == -1 ? "-" : std::to_string(value); }

// One actuator over its travel: '#' filled up to its stroke, 'T' at its target.
std::string bar(double position, double target, int width) {
    std::string cells(static_cast<std::size_t>(width), '.');
    auto clamped = [](double stroke) { return std::min(1.0, std::max(0.0, stroke)); };
    if (!std::isnan(position)) {
        long filled = std::lround(clamped(position) * width);
        for (long at = 0; at < filled; ++at) cells[static_cast<std::size_t>(at)] = '#';
    }
    if (!std::isnan(target)) {
        long at = std::min<long>(width - 1, static_cast<long>(clamped(target) * width));
        cells[static_cast<std::size_t>(at)] = 'T';
    }
    return cells;
}

void platformLines(std::vector<std::string>& out, int index, const PlatformState& s, int columns) {
    std::string title = "Platform " + std::to_string(index + 1) + ": " + statusName(s.status);
    bool known = !std::isnan(s.position[0]) && !std::isnan(s.position[1]) && !std::isnan(s.position[2]);
    if (known) {
        Pose pose = poseFromStrokes(s.position);
        title.resize(std::max<std::size_t>(title.size(), 27), ' ');
        title += "pitch " + fitted("%+6.2f", pose.pitchDeg, 7) + " deg  roll " + fitted("%+6.2f", pose.rollDeg, 7) +
                 " deg  heave " + fitted("%+6.1f", pose.heaveMm, 7) + " mm";
    }
    out.push_back(title);
    int width = std::max(10, columns - 48);
    for (int axis = 0; axis < kAxisCount; ++axis) {
        out.push_back("  " + std::to_string(axis + 1) + " " + kAxisNames[axis] + " 0 mm |" +
                      bar(s.position[axis], s.target[axis], width) + "| 200 mm " +
                      valueOr(s.position[axis], "%.3f", 8) + " -> " + valueOr(s.target[axis], "%.3f", 8));
    }
    const PlatformSettings& set = s.settings;
    out.push_back("  speed " + valueOr(static_cast<double>(set.baseSpeed), "%.2f", 6) + "  curve " +
                  valueOr(static_cast<double>(set.accelerationCurve), "%.2f", 6) + "  type " + intOr(set.motionType) +
                  "  opt " + intOr(set.optimization) + "   rumble mode " + intOr(set.rumbleMode) + "  freq " +
                  valueOr(static_cast<double>(set.rumbleFrequency), "%.2f", 6) + "  int " +
                  valueOr(static_cast<double>(set.rumbleIntensity), "%.2f", 6));
}

// The top line: the trace's name, then the session, its source, the last
// call's time and whether it closed. What does not fit is taken from the
// left of the path, so the session's state stays in sight.
std::string topLine(const LiveView& live, int columns) {
    std::string tail;
    const Replay& r = live.replay;
    if (live.active) {
        bool known = !live.counting && !live.searching;
        std::string count = known ? std::to_string(live.sessionsBefore + live.sessions) : "?";
        std::string shown = live.wantedSession != 0 ? std::to_string(live.wantedSession) : count;
        tail = "  session " + shown + "/" + count + "  " + live.header.source + "  last call " +
               format("%.3f s", static_cast<double>(r.now) / 1e9) + (r.closed ? "  closed" : "");
    }
    std::size_t room = static_cast<std::size_t>(std::max(1, columns - 1));
    std::string path = live.path;
    std::string top = "zor3dof-view " + path + tail;
    if (top.size() <= room) return top;
    if (path.size() + tail.size() <= room) return path + tail;
    std::size_t keep = room > tail.size() + 3 ? room - tail.size() - 3 : 0;
    if (keep == 0) return tail.substr(2);
    return "..." + path.substr(path.size() - std::min(keep, path.size())) + tail;
}

std::string statusLine(const LiveView& live) {
    const Replay& r = live.replay;
    if (!live.fileSeen) {
        return live.follower.problem.empty() ? "waiting for the file to be written..."
                                             : "waiting: " + live.follower.problem;
    }
    if (live.searching || followerBehind(live.follower) || live.counting) {
        const TraceFollower& f = live.follower;
        return format("reading the trace: %.0f of %.0f MB...", static_cast<double>(f.reader.offset) / 1e6,
                      static_cast<double>(f.size) / 1e6);
    }
    if (!live.active && live.wantedSession > live.sessions)
        return "waiting for session " + std::to_string(live.wantedSession) + "...";
    if (!live.active) return "waiting for a session to start...";
    if (!r.started) return "waiting for the start call...";
    if (r.modelled) return "";
    return "recorded results only: no motion model for source=" + live.header.source + "; positions as last read";
}

// The text in lines one column short of the width, at most kProblemRows
// of them, the last ending in "..." when the text goes on.
std::vector<std::string> wrapped(std::string text, int columns) {
    std::size_t room = static_cast<std::size_t>(std::max(4, columns - 1));
    std::vector<std::string> lines;
    while (text.size() > room && lines.size() + 1 < kProblemRows) {
        std::string line = text;
        cutWholeCharacters(&line, room);
        text.erase(0, line.size());
        lines.push_back(line);
    }
    if (text.size() > room) {
        cutWholeCharacters(&text, room - 3);
        text += "...";
    }
    lines.push_back(text);
    return lines;
}

// The screen as lines of text, and whether an actuator is still moving.
// The last lines (the last problem, the skipped lines and the keys) are
// always shown; platforms take the rows left between.
std::vector<std::string> screenLines(LiveView& live, int columns, int rows, std::int64_t now, bool* moving) {
    std::vector<std::string> out;
    *moving = false;
    const Replay& r = live.replay;
    out.push_back(topLine(live, columns));
    out.push_back(statusLine(live));
    int first = live.wantedPlatform > 0 ? live.wantedPlatform - 1 : 0;
    int count = live.wantedPlatform > 0 ? (live.wantedPlatform <= r.platformCount ? 1 : 0) : r.platformCount;
    std::vector<std::string> footer = wrapped(
        "last problem: " + (r.lastProblem.empty() ? std::string("none") : terminalText(r.lastProblem)), columns);
    // The top, the status, the problem, the skipped lines and the keys.
    int perPage = std::max(1, (rows - 4 - static_cast<int>(footer.size())) / kPlatformRows);
    int pages = std::max(1, (count + perPage - 1) / perPage);
    live.page = std::min(live.page, pages - 1);
    if (live.active && r.started) {
        for (int shown = live.page * perPage; shown < std::min(count, (live.page + 1) * perPage); ++shown) {
            PlatformState state = shownState(live, first + shown, now);
            *moving = *moving || stateMoving(state);
            platformLines(out, first + shown, state, columns);
        }
        if (live.wantedPlatform > r.platformCount)
            out.push_back("the session has no platform " + std::to_string(live.wantedPlatform));
    }
    footer.insert(footer.end(),
                  {live.skipped == 0 ? ""
                                     : std::to_string(live.skipped) + " lines skipped, last line " +
                                           lineNumberText(live, live.lastSkippedLine) + ": " + live.lastSkipped,
                   pages > 1 ? "q quits   n/p: next/previous platforms (page " + std::to_string(live.page + 1) + "/" +
                                   std::to_string(pages) + ")"
                             : "q quits"});
    int body = std::max(0, rows - static_cast<int>(footer.size()));
    out.resize(static_cast<std::size_t>(body));
    std::size_t from =
        footer.size() > static_cast<std::size_t>(rows) ? footer.size() - static_cast<std::size_t>(rows) : 0;
    out.insert(out.end(), footer.begin() + static_cast<long>(from), footer.end());
    *moving = *moving && carriesOn(live);
    return out;
}

// For a console that shows escape sequences as text: every row written
// whole, blanks to one column short of the width, from the window's top
// left corner where viewTerminalHome puts the cursor.
std::string plainFrameOf(const std::vector<std::string>& lines, int columns, int rows) {
    std::size_t room = static_cast<std::size_t>(std::max(0, columns - 1));
    std::string frame;
    for (int at = 0; at < rows; ++at) {
        std::string line = at < static_cast<int>(lines.size()) ? terminalText(lines[static_cast<std::size_t>(at)]) : "";
        cutWholeCharacters(&line, room);
        std::size_t characters = 0;
        for (char c : line) characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
        line.append(room - characters, ' ');
        frame += line;
        if (at + 1 < rows) frame += "\r\n";
    }
    return frame;
}

std::string frameOf(const std::vector<std::string>& lines, int columns, int rows) {
    std::string frame = "\x1b[H";
    for (int at = 0; at < rows && at < static_cast<int>(lines.size()); ++at) {
        std::string line = terminalText(lines[static_cast<std::size_t>(at)]);
        // The last column stays empty: a full line makes the Windows console wrap.
        cutWholeCharacters(&line, static_cast<std::size_t>(std::max(0, columns - 1)));
        frame += line + "\x1b[K";
        if (at + 1 < rows && at + 1 < static_cast<int>(lines.size())) frame += "\r\n";
    }
    return frame + "\x1b[J";
}

}  // namespace

int runLiveView(const char* tracePath, std::uint64_t session, int platform) {
    LiveView live;
    live.path = tracePath;
    live.wantedSession = session;
    live.wantedPlatform = platform;
    live.follower.path = tracePath;
    std::string error;
    // A path that names something other than a trace file is refused at
    // once; one that names nothing yet is waited for.
    TraceSource probe;
    if (traceSourceOpen(tracePath, &probe, &error) == kSourceUnusable) {
        std::fprintf(stderr, "zor3dof-view: %s\n", terminalText(error).c_str());
        return 1;
    }
    traceSourceClose(&probe);
    if (!viewTerminalOpen(tracePath, &error)) {
        std::fprintf(stderr, "zor3dof-view: %s\n", error.c_str());
        return 1;
    }
    bool dirty = true;
    std::string shown;
    std::int64_t lastFrame = 0;
    for (;;) {
        bool busy = false;
        dirty = readStep(live, &busy) || dirty;
        std::int64_t now = steadyNow();
        bool moving = false;
        int timeout = kLookMs;
        if (dirty || carriesOn(live)) {
            if (now - lastFrame >= kFrameNs) {
                int columns = 80;
                int rows = 24;
                viewTerminalSize(&columns, &rows);
                bool escapes = viewTerminalInterpretsEscapes();
                std::vector<std::string> lines = screenLines(live, columns, rows, now, &moving);
                std::string frame = escapes ? frameOf(lines, columns, rows) : plainFrameOf(lines, columns, rows);
                if (frame != shown) {
                    if (!escapes) viewTerminalHome();
                    viewTerminalWrite(frame);
                }
                shown = frame;
                lastFrame = now;
                dirty = false;
            } else {
                moving = true;
            }
            if (moving || dirty) {
                timeout = std::min<int>(timeout, static_cast<int>((lastFrame + kFrameNs - steadyNow()) / 1000000) + 1);
            }
        }
        // While the file holds more, the keys are only looked at between steps.
        if (busy) timeout = 0;
        char key = 0;
        ViewEvent event = viewTerminalWait(std::max(0, timeout), &key);
        if (event == kViewEnd || (event == kViewKey && (key == 'q' || key == 'Q' || key == 3))) break;
        if (event == kViewKey && (key == 'n' || key == 'p')) {
            live.page = std::max(0, live.page + (key == 'n' ? 1 : -1));
            dirty = true;
        }
        if (event == kViewResized) {
            shown.clear();
            dirty = true;
        }
    }
    viewTerminalRestore();
    closeFollower(live.follower);
    int endSignal = viewTerminalEndSignal();
    if (endSignal != 0) {
        std::signal(endSignal, SIG_DFL);
        std::raise(endSignal);
    }
    return 0;
}
