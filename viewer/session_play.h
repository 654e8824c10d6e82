// Plays the call lines of one session of a whole trace file through a
// replay, with a look before and after each call.
#ifndef ZOR3DOF_VIEW_SESSION_PLAY_H
#define ZOR3DOF_VIEW_SESSION_PLAY_H

#include <string>
#include <vector>

#include "replay.h"
#include "trace_input.h"

// before(record) runs ahead of each call, after() once it has been played.
// Lines that do not parse, or do not fit their entry point, are left out
// and reported in *problems as "line N: reason".
template <typename Before, typename After>
void playSession(const std::string& bytes, const SessionSpan& span, Replay& replay,
                 std::vector<std::string>* problems, Before before, After after) {
    replayBegin(replay, span.header);
    LineCursor cursor = {&bytes, span.begin, span.end, span.firstLine - 1};
    TraceRecord record;
    std::string line;
    std::string error;
    while (nextLine(cursor, &line)) {
        bool parsed = parseTraceLine(line, &record, &error);
        if (parsed && record.kind != TraceRecord::Call) continue;
        if (parsed) before(record);
        if (!parsed || !replayCall(replay, record, cursor.number, &error)) {
            problems->push_back("line " + std::to_string(cursor.number) + ": " + error);
            continue;
        }
        after();
    }
}

#endif
