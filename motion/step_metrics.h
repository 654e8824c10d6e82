// How a sampled series answers a step of its command: the delay to the
// first motion, the rise, the overshoot, the settling and the error left.
#ifndef ZOR3DOF_MOTION_STEP_METRICS_H
#define ZOR3DOF_MOTION_STEP_METRICS_H

#include <cstddef>

// Times are in seconds from the command. On sampled data every time is a
// sample's, so each is late by less than one sample period. A value that
// cannot be measured is NaN.
struct StepMetrics {
    double delaySeconds;      // to the first sample moved past the threshold toward the target
    double riseSeconds;       // from the first sample at 10 % of the final value to the first at 90 %
    double overshootPercent;  // 100 * (peak - final) / final, in the step's direction, from the start value
    double settlingSeconds;   // to the first sample after the last one outside a 2 % band about the final value
    double finalError;        // final value - target, in the values' unit
    bool moved;               // a sample went past the threshold
    bool settled;             // the series ends inside the band, so the settling time is real
};

// The metrics of the samples at or after commandSeconds, for a step from
// startValue to targetValue. The final value is the mean of the last
// twentieth of those samples (at least one), so measurement noise does not
// set it; overshoot, rise and the band are taken from the start value to
// it. A step of no size, or a series that never moves past
// motionThreshold toward the target, gives moved false and NaN times;
// a final value on the start's side gives NaN rise and overshoot.
StepMetrics stepMetrics(const double* seconds, const double* values, std::size_t count, double commandSeconds,
                        double startValue, double targetValue, double motionThreshold);

#endif
