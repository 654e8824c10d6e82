#include "servo_loop.h"

#include <cmath>
#include <limits>

#include "motion_numbers.h"

namespace {

constexpr double kCritical = 1e-9;  // |zeta - 1| below which the loop is taken as critically damped

double omegaOf(const ServoLoop& loop) { return 2.0 * kMotionPi * loop.naturalHz; }

// The unit step's response a time after the delay.
double stepAt(const ServoLoop& loop, double seconds) {
    if (seconds <= 0.0) return 0.0;
    double position = 0.0;
    double velocity = 0.0;
    servoLoopAdvance(loop, 1.0, seconds, &position, &velocity);
    return position;
}

// The first time in [low, high] the function reaches 0, given it is below
// 0 at low and at or above 0 at high (and below only before the time).
template <typename Function>
double firstReaching(Function f, double low, double high) {
    for (int i = 0; i < 200 && high - low > 1e-15 * (1.0 + high); ++i) {
        double middle = 0.5 * (low + high);
        if (f(middle) >= 0.0) high = middle;
        else low = middle;
    }
    return high;
}

// A time by which the monotone rise of an overdamped loop has passed the level.
double bracketAbove(const ServoLoop& loop, double level) {
    double high = 1.0 / omegaOf(loop);
    while (stepAt(loop, high) < level && high < 1e9) high *= 2.0;
    return high;
}

// The first time after the delay the unit response reaches the level (< 1).
double timeToLevel(const ServoLoop& loop, double level) {
    double wn = omegaOf(loop);
    double high = loop.damping < 1.0 ? kMotionPi / (wn * std::sqrt(1.0 - loop.damping * loop.damping))
                                     : bracketAbove(loop, level);
    return firstReaching([&](double t) { return stepAt(loop, t) - level; }, 0.0, high);
}

// The time after the delay from which the unit response stays within the band.
double timeToSettle(const ServoLoop& loop, double band) {
    double wn = omegaOf(loop);
    double zeta = loop.damping;
    auto outside = [&](double t) { return band - std::fabs(stepAt(loop, t) - 1.0); };
    if (zeta >= 1.0) return firstReaching(outside, 0.0, bracketAbove(loop, 1.0 - band));
    // The extremes are at k pi / wd, k >= 1, each exp(-zeta wn t) from 1:
    // the last one outside the band is followed by the band's last entry.
    double wd = wn * std::sqrt(1.0 - zeta * zeta);
    double k = std::floor(-std::log(band) * wd / (zeta * wn * kMotionPi));
    double low = k * kMotionPi / wd;
    if (std::exp(-zeta * wn * low) <= band && k >= 1.0) low = (k - 1.0) * kMotionPi / wd;
    return firstReaching(outside, low, low + kMotionPi / wd);
}

}  // namespace

void servoLoopAdvance(const ServoLoop& loop, double input, double seconds, double* position, double* velocity) {
    double wn = omegaOf(loop);
    double zeta = loop.damping;
    double e0 = *position - input;
    double v0 = *velocity;
    double e;
    double v;
    if (std::fabs(zeta - 1.0) < kCritical) {
        double decay = std::exp(-wn * seconds);
        double c = v0 + wn * e0;
        e = decay * (e0 + c * seconds);
        v = decay * (v0 - wn * c * seconds);
    } else if (zeta < 1.0) {
        double wd = wn * std::sqrt(1.0 - zeta * zeta);
        double decay = std::exp(-zeta * wn * seconds);
        double c = std::cos(wd * seconds);
        double s = std::sin(wd * seconds);
        e = decay * (e0 * c + (v0 + zeta * wn * e0) / wd * s);
        v = decay * (v0 * c - (wn * wn * e0 + zeta * wn * v0) / wd * s);
    } else {
        double root = wn * std::sqrt(zeta * zeta - 1.0);
        double r1 = -zeta * wn + root;
        double r2 = -zeta * wn - root;
        double c1 = (v0 - r2 * e0) / (r1 - r2);
        double c2 = (r1 * e0 - v0) / (r1 - r2);
        double x1 = std::exp(r1 * seconds);
        double x2 = std::exp(r2 * seconds);
        e = c1 * x1 + c2 * x2;
        v = c1 * r1 * x1 + c2 * r2 * x2;
    }
    *position = input + e;
    *velocity = v;
}

double servoLoopAcceleration(const ServoLoop& loop, double input, double position, double velocity) {
    double wn = omegaOf(loop);
    return wn * wn * (input - position) - 2.0 * loop.damping * wn * velocity;
}

std::complex<double> servoLoopHeldResponse(const ServoLoop& loop, double frequencyHz, double samplePeriodSeconds) {
    using Complex = std::complex<double>;
    double period = samplePeriodSeconds;
    // The delay as whole samples and a part of one: over each sample
    // interval the loop takes the target of `whole + 1` samples before for
    // the first `part` seconds and that of `whole` samples before after.
    double whole = std::floor(loop.delaySeconds / period);
    double part = loop.delaySeconds - whole * period;
    // One interval of the state: x' = phi x + early u[n-whole-1] + late u[n-whole].
    double phi[2][2];
    for (int column = 0; column < 2; ++column) {
        double p = column == 0 ? 1.0 : 0.0;
        double v = column == 0 ? 0.0 : 1.0;
        servoLoopAdvance(loop, 0.0, period, &p, &v);
        phi[0][column] = p;
        phi[1][column] = v;
    }
    double early[2] = {0.0, 0.0};
    servoLoopAdvance(loop, 1.0, part, &early[0], &early[1]);
    servoLoopAdvance(loop, 0.0, period - part, &early[0], &early[1]);
    double late[2] = {0.0, 0.0};
    servoLoopAdvance(loop, 1.0, period - part, &late[0], &late[1]);

    Complex z = std::polar(1.0, 2.0 * kMotionPi * frequencyHz * period);
    Complex delay = std::pow(z, -whole);
    Complex drive[2];
    for (int row = 0; row < 2; ++row) drive[row] = (early[row] / z + late[row]) * delay;
    // (z I - phi) x = drive, solved by Cramer's rule; the reading is x[0].
    Complex a = z - phi[0][0];
    Complex b = -phi[0][1];
    Complex c = -phi[1][0];
    Complex d = z - phi[1][1];
    return (drive[0] * d - b * drive[1]) / (a * d - b * c);
}

std::complex<double> servoLoopResponse(const ServoLoop& loop, double frequencyHz) {
    double wn = omegaOf(loop);
    double w = 2.0 * kMotionPi * frequencyHz;
    std::complex<double> denominator(wn * wn - w * w, 2.0 * loop.damping * wn * w);
    return wn * wn / denominator * std::polar(1.0, -w * loop.delaySeconds);
}

double servoLoopStepResponse(const ServoLoop& loop, double secondsAfterCommand) {
    return stepAt(loop, secondsAfterCommand - loop.delaySeconds);
}

StepMetrics servoLoopStepMetrics(const ServoLoop& loop, double step, double motionThreshold) {
    StepMetrics metrics = {kMotionNaN, kMotionNaN, kMotionNaN, kMotionNaN, 0.0, false, true};
    double size = std::fabs(step);
    if (!(size > 0.0)) return metrics;
    double zeta = loop.damping;
    metrics.overshootPercent = zeta < 1.0 ? 100.0 * std::exp(-kMotionPi * zeta / std::sqrt(1.0 - zeta * zeta)) : 0.0;
    metrics.riseSeconds = timeToLevel(loop, 0.9) - timeToLevel(loop, 0.1);
    metrics.settlingSeconds = loop.delaySeconds + timeToSettle(loop, 0.02);
    double level = motionThreshold / size;
    // A threshold at or past the peak is never passed.
    if (level < 1.0 + metrics.overshootPercent / 100.0) {
        metrics.moved = true;
        metrics.delaySeconds = loop.delaySeconds + (level <= 0.0 ? 0.0 : timeToLevel(loop, level));
    }
    return metrics;
}
