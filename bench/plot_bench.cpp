// Times the session plot on traces that once made it slow or crash: many
// distinct parameter changes (each a mark of its own), and times that jump
// back and forth. Prints the time, the marks drawn and the picture's size.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "svg_plot.h"
#include "trace_format.h"

namespace {

// A simulator session of one platform, started.
std::string sessionStart() {
    return traceSessionHeaderAt(kTraceSourceSimulator, nullptr, 0) + "\n" +
           "0.000000000 start_ZOR3DOF2(\"SIM\",\"1\",\"t\") -> 1\n";
}

std::string distinctParameterChanges(long count) {
    std::string trace = sessionStart();
    char line[128];
    for (long at = 1; at <= count; ++at) {
        std::snprintf(line, sizeof line, "%ld.%09ld updateMotionParameters_ZOR3DOF(1,2,%.6f,1,0)\n", at / 1000,
                      at % 1000 * 1000000, static_cast<double>(at) / static_cast<double>(count));
        trace += line;
    }
    return trace;
}

// Targets and reads whose times alternate between the start and 3000 s.
std::string timesBackAndForth(long count) {
    std::string trace = sessionStart();
    char line[128];
    for (long at = 1; at <= count; ++at) {
        std::snprintf(line, sizeof line, "%s updateMotion_ZOR3DOF(%.3f,0.5,0.5,0.5,1)\n",
                      at % 2 != 0 ? "3000.000000000" : "0.000000000", static_cast<double>(at % 7) / 7.0);
        trace += line;
    }
    return trace;
}

std::size_t occurrences(const std::string& text, const char* word) {
    std::size_t count = 0;
    for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++count;
    return count;
}

bool timePlot(const char* name, const std::string& trace) {
    std::size_t lineEnd = trace.find('\n');
    TraceRecord header;
    std::string error;
    if (!parseTraceLine(trace.substr(0, lineEnd), &header, &error)) return false;
    auto start = std::chrono::steady_clock::now();
    auto plot = std::make_unique<SessionPlot>();
    plotBegin(*plot, header, PlotOptions{1, 0, "bench", 0});
    std::size_t lines = 0;
    bool fed = true;
    std::string line;
    std::string problem;
    for (std::size_t at = lineEnd + 1; at < trace.size(); at = lineEnd + 1) {
        lineEnd = trace.find('\n', at);
        line.assign(trace, at, lineEnd - at);
        fed = plotFeed(*plot, line, ++lines + 1, &problem) && fed;
    }
    std::string svg;
    bool plotted = plotFinish(*plot, &svg, &error);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%-36s %8zu lines  %7.3f s  %6zu marks  %8zu bytes\n", name, lines, seconds,
                occurrences(svg, "class=\"mark\""), svg.size());
    return plotted && fed;
}

}  // namespace

int main(int argc, char** argv) {
    long count = argc > 1 ? std::atol(argv[1]) : 80000;
    bool good = timePlot("distinct parameter changes", distinctParameterChanges(count));
    good = timePlot("distinct parameter changes, x4", distinctParameterChanges(4 * count)) && good;
    good = timePlot("times back and forth (0 s, 3000 s)", timesBackAndForth(count)) && good;
    good = timePlot("times back and forth, x4", timesBackAndForth(4 * count)) && good;
    return good ? 0 : 1;
}
