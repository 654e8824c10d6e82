#include "live_view.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "replay.h"
#include "trace_input.h"
#include "view_terminal.h"

namespace {

constexpr std::int64_t kFrameNs = 1000000000 / 30;   // at most 30 frames a second
constexpr std::int64_t kLongestMotionNs = 60000000000;  // every motion has ended by then
constexpr int kPlatformRows = 5;
const char* const kAxisNames[kAxisCount] = {"front left ", "front right", "rear centre"};

std::int64_t steadyNow() {
    using namespace std::chrono;
    return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
}

struct Live {
    const char* path;
    int wantedSession;    // 0: the last
    int wantedPlatform;   // 0: every platform
    TraceFollower follower;
    bool fileSeen = false;
    int sessions = 0;
    bool active = false;  // the lines read belong to the session shown
    TraceRecord header;
    Replay replay;
    std::int64_t arrival = 0;  // when the last call line was read
    PlatformModel moved;       // the model carried on to the present
    bool movedFresh = false;
    std::size_t skipped = 0;
    std::string lastSkipped;
    int page = 0;
};

void takeLine(Live& live, const std::string& line, std::size_t number) {
    TraceRecord record;
    std::string error;
    bool parsed = parseTraceLine(line, &record, &error);
    if (parsed && record.kind == TraceRecord::Header) {
        ++live.sessions;
        live.active = live.wantedSession == 0 || live.wantedSession == live.sessions;
        if (live.active) {
            live.header = record;
            replayBegin(live.replay, record);
            live.movedFresh = false;
        }
        return;
    }
    if (!live.active || (parsed && record.kind == TraceRecord::Note)) return;
    if (!parsed || !replayCall(live.replay, record, number, &error)) {
        ++live.skipped;
        live.lastSkipped = "line " + std::to_string(number) + ": " + error;
        return;
    }
    live.movedFresh = false;
}

// Reads what was appended; true when it changed what is shown.
bool readAppended(Live& live) {
    std::vector<std::string> lines;
    std::size_t first = 0;
    if (!followTrace(live.follower, &lines, &first)) return false;
    bool changed = !live.fileSeen || live.follower.restarted;
    live.fileSeen = true;
    if (live.follower.restarted) {
        live.sessions = 0;
        live.active = false;
        live.replay = Replay();
    }
    for (std::size_t at = 0; at < lines.size(); ++at) takeLine(live, lines[at], first + at);
    if (!lines.empty()) live.arrival = steadyNow();
    return changed || !lines.empty();
}

// The session time now: the last call's time plus what has passed since it
// was read, while the session is open and the model can move on.
bool carriesOn(const Live& live) {
    const Replay& r = live.replay;
    return live.active && r.modelled && r.started && !r.closed;
}

PlatformState shownState(Live& live, int index, std::int64_t now) {
    if (!carriesOn(live)) return replayState(live.replay, index);
    if (!live.movedFresh) {
        live.moved = live.replay.model;
        live.movedFresh = true;
    }
    std::int64_t ahead = std::min(now - live.arrival, kLongestMotionNs);
    modelAdvance(live.moved, live.replay.now + ahead);
    return platformState(live.moved.platforms[index]);
}

std::string format(const char* pattern, double a, double b = 0.0, double c = 0.0) {
    char text[128];
    std::snprintf(text, sizeof text, pattern, a, b, c);
    return text;
}

std::string valueOr(double value, const char* pattern) {
    return std::isnan(value) ? std::string("-") : format(pattern, value);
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
        title += format("pitch %+6.2f deg  roll %+6.2f deg  heave %+6.1f mm", pose.pitchDeg, pose.rollDeg, pose.heaveMm);
    }
    out.push_back(title);
    int width = std::max(10, columns - 48);
    for (int axis = 0; axis < kAxisCount; ++axis) {
        out.push_back("  " + std::to_string(axis + 1) + " " + kAxisNames[axis] + " 0 mm |" +
                      bar(s.position[axis], s.target[axis], width) + "| 200 mm " +
                      valueOr(s.position[axis], "%.3f") + " -> " + valueOr(s.target[axis], "%.3f"));
    }
    out.push_back("  speed " + valueOr(static_cast<double>(s.baseSpeed), "%.2f") + "  curve " +
                  valueOr(static_cast<double>(s.accelerationCurve), "%.2f") + "  type " + intOr(s.motionType) +
                  "  opt " + intOr(s.optimization) + "   rumble mode " + intOr(s.rumbleMode) + "  freq " +
                  valueOr(static_cast<double>(s.rumbleFrequency), "%.2f") + "  int " +
                  valueOr(static_cast<double>(s.rumbleIntensity), "%.2f"));
}

// The screen as lines of text, and whether an actuator is still moving.
std::vector<std::string> screenLines(Live& live, int columns, int rows, std::int64_t now, bool* moving) {
    std::vector<std::string> out;
    *moving = false;
    const Replay& r = live.replay;
    std::string top = "zor3dof-view " + std::string(live.path);
    if (live.active) {
        top += "  session " + std::to_string(live.wantedSession ? live.wantedSession : live.sessions) + "/" +
               std::to_string(live.sessions) + "  " + live.header.source + "  last call " +
               format("%.3f s", static_cast<double>(r.now) / 1e9) + (r.closed ? "  closed" : "");
    }
    out.push_back(top);
    if (!live.fileSeen) out.push_back("waiting for the file to be written...");
    else if (!live.active && live.wantedSession > live.sessions) out.push_back("waiting for session " + std::to_string(live.wantedSession) + "...");
    else if (!live.active) out.push_back("waiting for a session to start...");
    else if (!r.started) out.push_back("waiting for the start call...");
    else out.push_back(r.modelled ? "" : "recorded results only: no motion model for source=" + live.header.source);
    int first = live.wantedPlatform > 0 ? live.wantedPlatform - 1 : 0;
    int count = live.wantedPlatform > 0 ? (live.wantedPlatform <= r.platformCount ? 1 : 0) : r.platformCount;
    int perPage = std::max(1, (rows - 5) / kPlatformRows);
    int pages = std::max(1, (count + perPage - 1) / perPage);
    live.page = std::min(live.page, pages - 1);
    if (live.active && r.started) {
        for (int shown = live.page * perPage; shown < std::min(count, (live.page + 1) * perPage); ++shown) {
            PlatformState state = shownState(live, first + shown, now);
            *moving = *moving || stateMoving(state);
            platformLines(out, first + shown, state, columns);
        }
        if (live.wantedPlatform > r.platformCount) out.push_back("the session has no platform " + std::to_string(live.wantedPlatform));
    }
    while (static_cast<int>(out.size()) < rows - 3) out.push_back("");
    out.push_back("last problem: " + (r.lastProblem.empty() ? std::string("none") : r.lastProblem));
    out.push_back(live.skipped == 0 ? "" : std::to_string(live.skipped) + " lines skipped, last " + live.lastSkipped);
    out.push_back(pages > 1 ? "q quits   n/p: next/previous platforms (page " + std::to_string(live.page + 1) + "/" +
                                  std::to_string(pages) + ")"
                            : "q quits");
    *moving = *moving && carriesOn(live);
    return out;
}

std::string frameOf(const std::vector<std::string>& lines, int columns, int rows) {
    std::string frame = "\x1b[H";
    for (int at = 0; at < rows && at < static_cast<int>(lines.size()); ++at) {
        std::string line = lines[static_cast<std::size_t>(at)];
        for (char& byte : line) {
            if (static_cast<unsigned char>(byte) < 0x20 || static_cast<unsigned char>(byte) >= 0x7F) byte = '?';
        }
        // The last column stays empty: a full line makes the Windows console wrap.
        if (static_cast<int>(line.size()) >= columns) line.resize(static_cast<std::size_t>(std::max(0, columns - 1)));
        frame += line + "\x1b[K";
        if (at + 1 < rows && at + 1 < static_cast<int>(lines.size())) frame += "\r\n";
    }
    return frame + "\x1b[J";
}

}  // namespace

int runLiveView(const char* tracePath, int session, int platform) {
    Live live;
    live.path = tracePath;
    live.wantedSession = session;
    live.wantedPlatform = platform;
    live.follower.path = tracePath;
    std::string error;
    if (!viewTerminalOpen(tracePath, &error)) {
        std::fprintf(stderr, "zor3dof-view: %s\n", error.c_str());
        return 1;
    }
    bool dirty = true;
    std::string shown;
    std::int64_t lastFrame = 0;
    for (;;) {
        dirty = readAppended(live) || dirty;
        std::int64_t now = steadyNow();
        bool moving = false;
        int timeout = -1;
        if (dirty || carriesOn(live)) {
            if (now - lastFrame >= kFrameNs) {
                int columns = 80;
                int rows = 24;
                viewTerminalSize(&columns, &rows);
                std::string frame = frameOf(screenLines(live, columns, rows, now, &moving), columns, rows);
                if (frame != shown) viewTerminalWrite(frame);
                shown = frame;
                lastFrame = now;
                dirty = false;
            } else {
                moving = true;
            }
            if (moving || dirty) timeout = static_cast<int>((lastFrame + kFrameNs - steadyNow()) / 1000000) + 1;
        }
        char key = 0;
        ViewEvent event = viewTerminalWait(timeout, &key);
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
    return 0;
}
