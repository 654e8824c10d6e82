/*
 * Fits a sine of known frequency by summing the 3x3 normal equations for a sine, a cosine and a
 * constant and solving them by elimination; gain and lag then compare two such fits. Input that
 * gives no answer comes out as NaN fields, which the gain and the lag carry on as NaN. One
 * wrapping rule serves the fitted phase, the lag and the unwrapping of a series. Nothing is kept
 * between calls.
 */
#include "sine_fit.h"

#include <cmath>

#include "motion_numbers.h"

namespace {

// Solves the symmetric 3x3 system by Gaussian elimination with partial
// pivoting; false when it is singular to working precision.
bool solve3(double m[3][3], double rhs[3], double out[3]) {
    double scale = 0.0;
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col) scale = std::fmax(scale, std::fabs(m[row][col]));
    // fmax passes over NaN, so a matrix of nothing but NaN ends here too, as one of zeros does.
    if (!(scale > 0.0)) return false;
    for (int col = 0; col < 3; ++col) {
        int pivot = col;
        for (int row = col + 1; row < 3; ++row)
            if (std::fabs(m[row][col]) > std::fabs(m[pivot][col])) pivot = row;
        // Judged against the largest entry, so the number of samples does not shift the limit:
        // with a scale of 500, a pivot of 5e-10 or less counts as zero. Samples all at one phase
        // end here.
        if (std::fabs(m[pivot][col]) <= scale * 1e-12) return false;
        if (pivot != col) {
            for (int k = 0; k < 3; ++k) std::swap(m[col][k], m[pivot][k]);
            std::swap(rhs[col], rhs[pivot]);
        }
        for (int row = col + 1; row < 3; ++row) {
            double factor = m[row][col] / m[col][col];
            for (int k = col; k < 3; ++k) m[row][k] -= factor * m[col][k];
            rhs[row] -= factor * rhs[col];
        }
    }
    // Back substitution from the last unknown up; it reads only the diagonal and what is above it.
    for (int row = 2; row >= 0; --row) {
        double sum = rhs[row];
        for (int k = row + 1; k < 3; ++k) sum -= m[row][k] * out[k];
        out[row] = sum / m[row][row];
    }
    return true;
}

SineFit noFit() { return {kMotionNaN, kMotionNaN, kMotionNaN, kMotionNaN}; }

}  // namespace

SineFit fitSine(const double* seconds, const double* values, std::size_t count, double frequencyHz) {
    if (count < 3 || !(frequencyHz > 0.0) || !std::isfinite(frequencyHz)) return noFit();
    double omega = 2.0 * kMotionPi * frequencyHz;
    // The mean is taken out first so the normal equations stay well scaled
    // for a small motion about a large offset.
    double mean = 0.0;
    for (std::size_t i = 0; i < count; ++i) mean += values[i];
    mean /= static_cast<double>(count);
    double m[3][3] = {};
    double rhs[3] = {};
    for (std::size_t i = 0; i < count; ++i) {
        double s = std::sin(omega * seconds[i]);
        double c = std::cos(omega * seconds[i]);
        double basis[3] = {s, c, 1.0};
        double y = values[i] - mean;
        for (int row = 0; row < 3; ++row) {
            for (int col = 0; col < 3; ++col) m[row][col] += basis[row] * basis[col];
            rhs[row] += basis[row] * y;
        }
    }
    double p[3];
    // solve3 works in place, so m and rhs no longer hold the equations after this call.
    if (!solve3(m, rhs, p)) return noFit();
    double squares = 0.0;
    for (std::size_t i = 0; i < count; ++i) {
        double model = p[0] * std::sin(omega * seconds[i]) + p[1] * std::cos(omega * seconds[i]) + p[2];
        double error = values[i] - mean - model;
        squares += error * error;
    }
    SineFit fit;
    // a sin + b cos = R sin(wt + phase) with R cos(phase) = a, R sin(phase) = b.
    fit.amplitude = std::hypot(p[0], p[1]);
    fit.phaseDegrees = wrapDegrees(std::atan2(p[1], p[0]) * 180.0 / kMotionPi);
    // p[2] is what the fit finds about the mean; it is not 0 when the samples do not balance over
    // a cycle.
    fit.offset = mean + p[2];
    fit.residual = std::sqrt(squares / static_cast<double>(count));
    return fit;
}

double gainDb(const SineFit& command, const SineFit& response) {
    return 20.0 * std::log10(response.amplitude / command.amplitude);
}

double phaseLagDegrees(const SineFit& command, const SineFit& response) {
    // A command at 170 and a response at -170 differ by 340, which wraps to -20: the response
    // leads by 20.
    return wrapDegrees(command.phaseDegrees - response.phaseDegrees);
}

double wrapDegrees(double degrees) {
    if (!std::isfinite(degrees)) return degrees;
    // fmod keeps the sign and leaves less than one turn, so a single correction is enough: 190
    // becomes -170, and -180 becomes 180.
    double wrapped = std::fmod(degrees, 360.0);
    if (wrapped > 180.0) wrapped -= 360.0;
    if (wrapped <= -180.0) wrapped += 360.0;
    return wrapped;
}

void unwrapDegrees(double* degrees, std::size_t count) {
    // Runs forward because each phase is placed against the one already moved: 170, -170 becomes
    // 170, 190. A NaN spreads to every phase after it.
    for (std::size_t i = 1; i < count; ++i) {
        degrees[i] = degrees[i - 1] + wrapDegrees(degrees[i] - degrees[i - 1]);
    }
}
