// Plays the call lines of one session, as a line source gives them,
// through a replay, with a look before and after each call.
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
void playSession(const SessionLines& lines, const TraceRecord& header, Replay& replay,
                 std::vector<std::string>* problems, Before before, After after) {
    replayBegin(replay, header);
    TraceRecord record;
    std::string line;
    std::size_t number = 0;
    std::string error;
    while (lines(&line, &number)) {
        bool parsed = parseTraceLine(line, &record, &error);
        if (parsed && record.kind != TraceRecord::Call) continue;
        if (parsed) before(record);
        if (!parsed || !replayCall(replay, record, number, &error)) {
            problems->push_back("line " + std::to_string(number) + ": " + error);
            continue;
        }
        after();
    }
}

#endif
