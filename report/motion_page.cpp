#include "motion_page.h"

#include <limits>

#include "plot_panel.h"
#include "response_plot.h"
#include "text_escape.h"

namespace {

const double kNoLimit = std::numeric_limits<double>::quiet_NaN();

std::string stepPlot(const RecordStep& step, const RecordMotion& motion) {
    const RecordStepResponse& s = *motion.step;
    StepPlot plot;
    plot.title = std::to_string(step.index) + ". " + step.name + ": step response of " + motion.dof;
    plot.unit = motion.dof + " (" + motion.unit + ")";
    plot.seconds = s.seconds;
    plot.values = s.values;
    plot.start = s.startValue;
    plot.target = s.targetValue;
    plot.delayS = s.delayS;
    plot.riseFromS = s.riseFromS;
    plot.riseS = s.riseS;
    plot.overshootPct = s.overshootPct;
    plot.settlingS = s.settlingS;
    return stepPlotSvg(plot);
}

}  // namespace

void addSweepCurves(const RecordMotion& motion, BodePlot& plot, bool withActuators) {
    if (withActuators) {
        for (int axis = 0; axis < 3; ++axis) {
            ResponseCurve c;
            c.label = "axis" + std::to_string(axis + 1);
            c.colour = kAxisColours[axis];  // as their strokes in the run's plot
            c.width = 1.2;
            for (const RecordResponsePoint& p : motion.points) {
                c.hz.push_back(p.hz);
                c.gainDb.push_back(p.axes[static_cast<std::size_t>(axis)].gainDb);
                c.phaseDeg.push_back(p.axes[static_cast<std::size_t>(axis)].phaseDeg);
            }
            plot.curves.push_back(c);
        }
    }
    ResponseCurve pose;
    pose.label = withActuators ? motion.dof : "";
    pose.colour = "#222222";
    pose.width = withActuators ? 2.5 : 1.2;
    for (const RecordResponsePoint& p : motion.points) {
        pose.hz.push_back(p.hz);
        pose.gainDb.push_back(p.gainDb);
        pose.phaseDeg.push_back(p.phaseDeg);
        plot.limits.hz.push_back(p.hz);
        plot.limits.gainLow.push_back(p.gainLimit ? p.gainLimit->first : kNoLimit);
        plot.limits.gainHigh.push_back(p.gainLimit ? p.gainLimit->second : kNoLimit);
        plot.limits.phaseLow.push_back(p.phaseLimit ? p.phaseLimit->first : kNoLimit);
        plot.limits.phaseHigh.push_back(p.phaseLimit ? p.phaseLimit->second : kNoLimit);
    }
    plot.curves.push_back(pose);
}

std::string motionPlotsHtml(const RunRecord& record) {
    std::string html;
    for (const RecordStep& step : record.steps) {
        if (!step.motion || step.verdict == Verdict::Skipped) continue;
        const RecordMotion& motion = *step.motion;
        if (motion.kind == "sweep" && !motion.points.empty()) {
            BodePlot plot;
            plot.title = std::to_string(step.index) + ". " + step.name + ": frequency response of " + motion.dof;
            if (motion.reference) {
                ResponseCurve reference;
                reference.label = "reference";
                reference.colour = "#999999";
                reference.width = 3.0;
                reference.dashed = true;
                reference.hz = motion.reference->hz;
                reference.gainDb = motion.reference->gainDb;
                reference.phaseDeg = motion.reference->phaseDeg;
                plot.curves.push_back(reference);
            }
            addSweepCurves(motion, plot, true);
            html += "<div class=\"bode\" data-step=\"" + std::to_string(step.index) + "\">\n" + bodePlotSvg(plot) +
                    "</div>\n";
        } else if (motion.kind == "step_response" && motion.step) {
            html += "<div class=\"step-response\" data-step=\"" + std::to_string(step.index) + "\">\n" +
                    stepPlot(step, motion) + "</div>\n";
        }
    }
    if (html.empty()) return html;
    return "<h2>Motion tests</h2>\n<p>Each sweep's gain and phase against frequency: the pose's (black) and each "
           "actuator's, the limits as green bands, a reference unit's response dashed under them; each step response "
           "with its delay, rise (shaded), overshoot and settling into its 2 % band marked.</p>\n" +
           html;
}
