// A sine of known frequency fitted to sampled values by least squares (the
// three-parameter fit: amplitude, phase and offset at the given frequency),
// and the gain and phase lag of a response against its command.
#ifndef ZOR3DOF_MOTION_SINE_FIT_H
#define ZOR3DOF_MOTION_SINE_FIT_H

#include <cstddef>

// values ~ offset + amplitude * sin(2*pi*f*seconds + phase), in the values'
// unit; residual is the root mean square of what the fit leaves.
struct SineFit {
    double amplitude;     // >= 0
    double phaseDegrees;  // in (-180, 180]
    double offset;
    double residual;
};

// The fit over the samples given, at frequencyHz; the times are the
// samples' own, so two series fitted on one time base compare phase for
// phase. The caller passes whole cycles: over part of one the offset and
// the amplitude mix. Every field is NaN when the fit has no answer: fewer
// than three samples, a frequency not above 0 or not finite, or samples
// that cannot tell a sine from its offset (all at one phase).
SineFit fitSine(const double* seconds, const double* values, std::size_t count, double frequencyHz);

// 20 log10 of the response's amplitude over the command's.
double gainDb(const SineFit& command, const SineFit& response);

// How far the response's phase is behind the command's, in degrees,
// wrapped to (-180, 180]: positive for a response that lags (the phase a
// Bode plot draws is its negative).
double phaseLagDegrees(const SineFit& command, const SineFit& response);

// An angle in degrees wrapped to (-180, 180].
double wrapDegrees(double degrees);

// Makes a series of wrapped phases continuous: each one moved by whole
// turns to within 180 degrees of the one before (a sweep's lag growing past
// 180 degrees reads on).
void unwrapDegrees(double* degrees, std::size_t count);

#endif
