// How smoothly a sine turns round, and how alike several legs move.
#ifndef ZOR3DOF_MOTION_TURNAROUND_H
#define ZOR3DOF_MOTION_TURNAROUND_H

#include <cstddef>

#include "sine_fit.h"

// The largest deviation of the measured acceleration from the fitted
// sine's, around the reversals (the fit's extremes), in the values' unit
// per second squared: a bump when an actuator turns round (backlash, a
// sticking seal) shows in it, a clean turn gives about 0.
//
// The acceleration is the second difference, at a spacing h of a fiftieth
// of the period (at least one sample), of the samples each averaged over
// the h about it, so a fine noise of the reading is not taken for a bump;
// the fit's acceleration is the same operator on the fitted sine at the
// same times, so the operator's own smoothing cancels. Only the samples
// within an eighth of a period of a reversal count, with the whole
// operator inside the series. The samples are evenly spaced (the spacing
// is taken from the whole series). NaN when the series is shorter than
// the operator, the fit has no answer, or no reversal falls inside.
double turnaroundDeviation(const double* seconds, const double* values, std::size_t count, double frequencyHz,
                           const SineFit& fit);

// The largest less the smallest of the values (the spread of the legs'
// gains, say); 0 for fewer than two, NaN when one is NaN.
double valueSpread(const double* values, std::size_t count);

// The spread of phases in degrees, each taken as its wrapped difference
// from the first, so phases either side of 180 degrees compare.
double phaseSpreadDegrees(const double* degrees, std::size_t count);

#endif
