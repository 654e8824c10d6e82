// The plot of one session as an SVG picture: per platform, the actuator
// strokes and their targets over time with the travel ends and labelled
// marks, and a rumble panel under it. Every curve is thinned to one column
// per pixel, keeping each column's lowest and highest value, so its size
// follows the picture and not the number of calls.
#ifndef ZOR3DOF_VIEW_SVG_PLOT_H
#define ZOR3DOF_VIEW_SVG_PLOT_H

#include <string>
#include <vector>

#include "trace_input.h"

struct PlotRequest {
    SessionLines lines;        // the session's lines after its header, read once
    const SessionSpan* session;
    int sessionNumber;
    int platform;              // 1 to 8, or 0 for every platform of the session
    std::string title;         // the trace's name, shown on top
};

// The picture as text; lines left out go to *problems. False with the
// reason when the session has no platform of that number.
bool plotSession(const PlotRequest& request, std::string* svg, std::vector<std::string>* problems,
                 std::string* error);

#endif
