// Feeds every input to the viewer's trace reading as a file would: cut into
// lines in two feeds split at a point the input picks, summed up into
// sessions, every call replayed through the platform model and the last
// session plotted. Checks what the reader promises: lines and sessions are
// the same however the bytes are cut, no line kept passes the limit, and a
// text made safe for a terminal holds only printable ASCII.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "replay.h"
#include "svg_plot.h"
#include "trace_input.h"
#include "text_escape.h"

namespace {

void require(bool holds, const char* what) {
    if (holds) return;
    std::fprintf(stderr, "broken promise: %s\n", what);
    std::abort();
}

struct Reading {
    LineReader reader;
    SessionIndex index;
    Replay replay;
    std::uint64_t marks = 0;
    TraceRecord record;
    std::string error;
    std::uint64_t lines = 0;
    std::string lastSession;  // the last session's lines after its header, for the plot
    std::size_t lastFirstLine = 0;
};

void takeLine(Reading& r, const std::string& line, std::uint64_t number, std::int64_t offset) {
    require(line.size() <= kReadLineLimit, "a line kept within the limit");
    require(line.find('\n') == std::string::npos, "a line without its line end");
    ++r.lines;
    IndexStep step = indexLine(r.index, line, number, offset);
    if (step == kIndexNewSession) {
        r.replay = Replay();
        r.replay.takeMark = [&r](const ReplayMark& mark) {
            require(mark.label != nullptr, "a mark with its label");
            ++r.marks;
        };
        replayBegin(r.replay, r.index.current.header);
        r.lastSession.clear();
        r.lastFirstLine = static_cast<std::size_t>(number + 1);
        // A shown text has nothing left to escape: no control byte, only whole UTF-8 characters.
        std::string shown = terminalText(r.index.current.header.source + r.index.current.header.started);
        require(terminalText(shown) == shown, "a shown text holds no byte a terminal acts on");
        return;
    }
    if (step != kIndexLine || r.index.sessions == 0) return;
    r.lastSession += line;
    r.lastSession += '\n';
    if (!parseTraceLine(line, &r.record, &r.error) || r.record.kind != TraceRecord::Call) return;
    replayCall(r.replay, r.record, static_cast<std::size_t>(number), &r.error);
    for (int index = 0; index < r.replay.platformCount && index < kMaxPlatforms; ++index) {
        replayStateAt(r.replay, index, r.replay.now);
    }
}

void read(Reading& r, const std::uint8_t* data, std::size_t size, std::size_t split) {
    const char* bytes = reinterpret_cast<const char*>(data);
    auto take = [&](const std::string& line, std::uint64_t number, std::int64_t offset) { takeLine(r, line, number, offset); };
    feedLines(r.reader, bytes, split, take);
    feedLines(r.reader, bytes + split, size - split, take);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Reading whole;
    read(whole, data, size, size);
    Reading cut;
    read(cut, data, size, size == 0 ? 0 : data[0] % size);
    require(whole.lines == cut.lines && whole.reader.number == cut.reader.number, "lines the same however cut");
    require(whole.index.sessions == cut.index.sessions, "sessions the same however cut");
    require(whole.index.current.length == cut.index.current.length, "a session's length the same however cut");
    require(whole.reader.offset == static_cast<std::int64_t>(size), "every byte fed");
    if (whole.index.sessions == 0) return 0;
    SessionSpan span = spanOf(whole.index.current);
    std::size_t at = 0;
    std::size_t number = whole.lastFirstLine;
    SessionLines lines = [&](std::string* line, std::size_t* lineNumber) {
        std::size_t end = whole.lastSession.find('\n', at);
        if (end == std::string::npos) return false;
        line->assign(whole.lastSession, at, end - at);
        at = end + 1;
        *lineNumber = number++;
        return true;
    };
    PlotRequest request = {lines, &span, 1, 0, "fuzz"};
    std::string svg;
    PlotProblems problems;
    std::string error;
    plotSession(request, &svg, &problems, &error);
    require(problems.first.size() <= kProblemsKept && problems.first.size() <= problems.count, "problems kept bounded");
    for (const std::string& each : problems.first) require(each.size() <= kProblemTextLimit + 3, "a problem cut");
    return 0;
}
