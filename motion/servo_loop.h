// A second-order position loop (natural frequency, damping) behind a
// transport delay: its exact motion over an interval with the input held,
// and its closed-form responses, so that a model built on it and measured
// through the analysis of this library can be checked against the truth:
//   position'' = wn^2 (input - position) - 2 zeta wn position'
#ifndef ZOR3DOF_MOTION_SERVO_LOOP_H
#define ZOR3DOF_MOTION_SERVO_LOOP_H

#include <complex>

#include "step_metrics.h"

struct ServoLoop {
    double naturalHz;     // wn / (2 pi), above 0
    double damping;       // zeta, above 0
    double delaySeconds;  // from a target sent to the loop's input taking it, at least 0
};

// Moves position and velocity exactly over `seconds` with the input held.
void servoLoopAdvance(const ServoLoop& loop, double input, double seconds, double* position, double* velocity);

// The acceleration the loop asks for at a state.
double servoLoopAcceleration(const ServoLoop& loop, double input, double position, double velocity);

// The loop's frequency response as a runner drives it: a target sent every
// samplePeriodSeconds and held until the next (a zero-order hold, with its
// half-sample lag), taken by the loop after the delay, the position read
// at the instants the targets are sent (each read before that instant's
// target has had any time to act). Exact for the sampled series: the ratio
// of the reads' phasor to the targets'. Its magnitude is the gain, minus
// its argument the phase lag.
std::complex<double> servoLoopHeldResponse(const ServoLoop& loop, double frequencyHz, double samplePeriodSeconds);

// The continuous response G(jw) e^(-jw delay), without the hold.
std::complex<double> servoLoopResponse(const ServoLoop& loop, double frequencyHz);

// The position after a unit step of the input from rest, at a time from
// the target sent (0 until the delay has passed).
double servoLoopStepResponse(const ServoLoop& loop, double secondsAfterCommand);

// The step metrics of a step of `step` from rest in continuous time, as
// stepMetrics defines them (the final value is the target; moved is
// whether the threshold is below the step). Sampled metrics of the same
// step are each late by less than one sample period.
StepMetrics servoLoopStepMetrics(const ServoLoop& loop, double step, double motionThreshold);

#endif
