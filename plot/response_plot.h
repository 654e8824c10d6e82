// Plots of how a platform moves: a Bode plot (gain and phase against
// frequency on a log axis, limits as bands, a curve per actuator or per
// unit, a reference drawn under them) and a step response with its delay,
// rise, overshoot and settling marked. SVG for a page, from plain series.
#ifndef ZOR3DOF_PLOT_RESPONSE_PLOT_H
#define ZOR3DOF_PLOT_RESPONSE_PLOT_H

#include <string>
#include <vector>

struct ResponseCurve {
    std::string label;  // in the legend; "" for none (one of many units)
    std::string colour;
    double width = 1.5;
    bool dashed = false;
    std::vector<double> hz;
    std::vector<double> gainDb;  // NaN where there is none
    std::vector<double> phaseDeg;
};

// A limit at each frequency: drawn as a band from halfway to the frequency
// before to halfway to the next. NaN for none.
struct ResponseBand {
    std::vector<double> hz;
    std::vector<double> gainLow, gainHigh;
    std::vector<double> phaseLow, phaseHigh;
};

struct BodePlot {
    std::string title;
    std::vector<ResponseCurve> curves;  // drawn in order: the first underneath
    ResponseBand limits;
};

// The plot as an svg element for an HTML page.
std::string bodePlotSvg(const BodePlot& plot);

struct StepPlot {
    std::string title;
    std::string unit;
    std::vector<double> seconds;  // from the command
    std::vector<double> values;
    double start = 0.0;
    double target = 0.0;
    // Marked where they are numbers: the first motion, the rise from 10 %
    // to 90 %, the peak's overshoot, the settling into the 2 % band.
    double delayS = 0.0;
    double riseFromS = 0.0;
    double riseS = 0.0;
    double overshootPct = 0.0;
    double settlingS = 0.0;
};

std::string stepPlotSvg(const StepPlot& plot);

#endif
