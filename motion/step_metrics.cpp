/*
 * Measures a step response in one pass of stages over the samples from the command on: the final
 * value first, then the first motion, the settling, and last the rise and overshoot. Each stage
 * returns early when the later ones have nothing to measure, and the fields not reached keep the
 * NaN or false they start with.
 */
#include "step_metrics.h"

#include <cmath>
#include <limits>

#include "motion_numbers.h"

namespace {

constexpr double kBand = 0.02;

}  // namespace

StepMetrics stepMetrics(const double* seconds, const double* values, std::size_t count, double commandSeconds,
                        double startValue, double targetValue, double motionThreshold) {
    StepMetrics metrics = {kMotionNaN, kMotionNaN, kMotionNaN, kMotionNaN, kMotionNaN, false, false};
    std::size_t first = 0;
    while (first < count && seconds[first] < commandSeconds) ++first;
    double step = targetValue - startValue;
    if (first == count || !(step != 0.0) || !std::isfinite(step)) return metrics;
    double direction = step > 0.0 ? 1.0 : -1.0;

    // 200 samples give a tail of 10; 15 give 0, which is raised to 1 so the mean has a divisor.
    std::size_t tail = (count - first) / 20;
    if (tail == 0) tail = 1;
    double final = 0.0;
    for (std::size_t i = count - tail; i < count; ++i) final += values[i];
    final /= static_cast<double>(tail);
    metrics.finalError = final - targetValue;

    // Every level below is an excursion from the start in the step's direction.
    auto excursionAt = [&](std::size_t i) { return direction * (values[i] - startValue); };
    std::size_t moved = first;
    while (moved < count && !(excursionAt(moved) > motionThreshold)) ++moved;
    // The final error is already set here, so a series that never moved still reports it.
    if (moved == count) return metrics;
    metrics.moved = true;
    metrics.delaySeconds = seconds[moved] - commandSeconds;

    double finalExcursion = direction * (final - startValue);
    double band = kBand * std::fabs(finalExcursion);
    // count stands for no sample outside the band; the series is then settled from its first
    // sample. If the last sample is outside, settledAt equals count and the series is not settled.
    std::size_t lastOutside = count;
    for (std::size_t i = first; i < count; ++i)
        if (std::fabs(values[i] - final) > band) lastOutside = i;
    std::size_t settledAt = lastOutside == count ? first : lastOutside + 1;
    metrics.settled = settledAt < count;
    if (metrics.settled) metrics.settlingSeconds = seconds[settledAt] - commandSeconds;

    if (!(finalExcursion > 0.0)) return metrics;
    // Starting from the final excursion keeps the overshoot from going below 0 when no sample
    // exceeds the mean.
    double peak = finalExcursion;
    std::size_t low = count;
    std::size_t high = count;
    for (std::size_t i = first; i < count; ++i) {
        double excursion = excursionAt(i);
        peak = std::fmax(peak, excursion);
        if (low == count && excursion >= 0.1 * finalExcursion) low = i;
        if (high == count && excursion >= 0.9 * finalExcursion) high = i;
    }
    metrics.overshootPercent = 100.0 * (peak - finalExcursion) / finalExcursion;
    if (low < count && high < count) metrics.riseSeconds = seconds[high] - seconds[low];
    return metrics;
}
