#include "turnaround.h"

#include <cmath>
#include <limits>
#include <vector>

#include "motion_numbers.h"

namespace {

// Box means of width `width` samples ending at each index, by running sums.
struct RunningMean {
    std::vector<double> sums;  // sums[i] = sum of the first i values
    std::size_t width;
    double at(std::size_t last) const { return (sums[last + 1] - sums[last + 1 - width]) / static_cast<double>(width); }
};

RunningMean runningMean(const std::vector<double>& values, std::size_t width) {
    RunningMean mean{std::vector<double>(values.size() + 1, 0.0), width};
    for (std::size_t i = 0; i < values.size(); ++i) mean.sums[i + 1] = mean.sums[i] + values[i];
    return mean;
}

}  // namespace

double turnaroundDeviation(const double* seconds, const double* values, std::size_t count, double frequencyHz,
                           const SineFit& fit) {
    if (count < 4 || !(frequencyHz > 0.0) || !std::isfinite(fit.amplitude)) return kMotionNaN;
    double period = 1.0 / frequencyHz;
    double spacing = (seconds[count - 1] - seconds[0]) / static_cast<double>(count - 1);
    if (!(spacing > 0.0)) return kMotionNaN;
    std::size_t h = static_cast<std::size_t>(std::floor(period / 50.0 / spacing + 0.5));
    if (h < 1) h = 1;
    // The operator at sample i reads the means of h samples ending at
    // i - h + h/2, i + h/2 and i + h + h/2, so it spans 3h samples.
    std::size_t half = h / 2;
    if (count < 3 * h + 1) return kMotionNaN;

    double omega = 2.0 * kMotionPi * frequencyHz;
    double phase = fit.phaseDegrees * kMotionPi / 180.0;
    std::vector<double> measured(values, values + count);
    std::vector<double> fitted(count);
    for (std::size_t i = 0; i < count; ++i) fitted[i] = fit.amplitude * std::sin(omega * seconds[i] + phase);
    RunningMean measuredMean = runningMean(measured, h);
    RunningMean fittedMean = runningMean(fitted, h);
    double scale = 1.0 / (static_cast<double>(h) * spacing * static_cast<double>(h) * spacing);

    double deviation = kMotionNaN;
    for (std::size_t i = h + h - 1 - half; i + h + half < count; ++i) {
        // A reversal is where the fitted sine's argument is a quarter turn
        // plus whole half turns; within an eighth of a period is within a
        // quarter of a half turn of it.
        double turns = (omega * seconds[i] + phase - kMotionPi / 2.0) / kMotionPi;
        if (std::fabs(turns - std::round(turns)) > 0.25) continue;
        std::size_t before = i - h + half;
        std::size_t middle = i + half;
        std::size_t after = i + h + half;
        double a = (measuredMean.at(after) - 2.0 * measuredMean.at(middle) + measuredMean.at(before)) * scale;
        double b = (fittedMean.at(after) - 2.0 * fittedMean.at(middle) + fittedMean.at(before)) * scale;
        double d = std::fabs(a - b);
        if (std::isnan(deviation) || d > deviation) deviation = d;
    }
    return deviation;
}

double valueSpread(const double* values, std::size_t count) {
    if (count == 0) return 0.0;
    double low = values[0];
    double high = values[0];
    for (std::size_t i = 0; i < count; ++i) {
        if (std::isnan(values[i])) return kMotionNaN;
        low = std::fmin(low, values[i]);
        high = std::fmax(high, values[i]);
    }
    return high - low;
}

double phaseSpreadDegrees(const double* degrees, std::size_t count) {
    if (count == 0) return 0.0;
    std::vector<double> relative(count);
    for (std::size_t i = 0; i < count; ++i) relative[i] = wrapDegrees(degrees[i] - degrees[0]);
    return valueSpread(relative.data(), count);
}
