// The motion analysis on synthetic series whose answers are known in
// closed form: sines with and without noise, first- and second-order steps,
// a turn-around with a known bump, and the second-order loop itself.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <vector>

#include "servo_loop.h"
#include "sine_fit.h"
#include "step_metrics.h"
#include "turnaround.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

struct Series {
    std::vector<double> seconds;
    std::vector<double> values;
};

// A noise of known spread: the sum of four uniform draws, scaled to unit variance.
struct Noise {
    std::uint64_t state = 12345;
    double uniform() {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<double>(state >> 11) / 9007199254740992.0 - 0.5;
    }
    double next() { return (uniform() + uniform() + uniform() + uniform()) * std::sqrt(3.0); }
};

template <typename Function>
Series sampled(double start, double period, std::size_t count, Function value) {
    Series series;
    for (std::size_t i = 0; i < count; ++i) {
        double t = start + static_cast<double>(i) * period;
        series.seconds.push_back(t);
        series.values.push_back(value(t));
    }
    return series;
}

SineFit fitOf(const Series& series, double frequencyHz) {
    return fitSine(series.seconds.data(), series.values.data(), series.values.size(), frequencyHz);
}

struct SineCase {
    double frequencyHz;
    double amplitude;
    double phaseDegrees;
    double offset;
    double noise;  // standard deviation
    double cycles;
    double samplePeriod;
    double start;
};

TEST(SineFitTest, FindsAmplitudePhaseOffsetAndResidual) {
    const SineCase cases[] = {
        {1.0, 2.0, 30.0, 0.5, 0.0, 4, 0.001, 0.0},
        {0.1, 0.004, -135.0, 0.5, 0.0, 1, 0.001, 12.5},   // a small motion about a large offset
        {10.0, 1.0, 180.0, -3.0, 0.0, 20, 0.001, 0.0},
        {7.3, 1.0, 90.0, 0.0, 0.0, 7, 0.0004, 0.0},       // a frequency that is no divisor of the rate
        {2.0, 1.0, 45.0, 0.2, 0.05, 10, 0.001, 0.0},
        {0.5, 0.01, -10.0, 0.0, 0.001, 5, 0.002, 3.0},
    };
    for (const SineCase& c : cases) {
        Noise noise;
        double omega = 2.0 * kPi * c.frequencyHz;
        auto count = static_cast<std::size_t>(std::lround(c.cycles / c.frequencyHz / c.samplePeriod));
        Series series = sampled(c.start, c.samplePeriod, count, [&](double t) {
            return c.offset + c.amplitude * std::sin(omega * t + c.phaseDegrees * kPi / 180.0) + c.noise * noise.next();
        });
        SineFit fit = fitOf(series, c.frequencyHz);
        // With noise the fit's errors shrink as the root of the samples.
        double tolerance = c.noise == 0.0 ? 1e-9 * c.amplitude : 4.0 * c.noise * std::sqrt(2.0 / static_cast<double>(count));
        SCOPED_TRACE(c.frequencyHz);
        EXPECT_NEAR(fit.amplitude, c.amplitude, tolerance);
        EXPECT_NEAR(fit.offset, c.offset, tolerance);
        EXPECT_NEAR(wrapDegrees(fit.phaseDegrees - c.phaseDegrees), 0.0, tolerance / c.amplitude * 180.0 / kPi + 1e-9);
        if (c.noise == 0.0) {
            EXPECT_LT(fit.residual, 1e-9 * c.amplitude);
        } else {
            EXPECT_NEAR(fit.residual, c.noise, 0.1 * c.noise);
        }
    }
}

TEST(SineFitTest, GivesNoAnswerWhereThereIsNone) {
    Series sine = sampled(0.0, 0.001, 1000, [](double t) { return std::sin(2.0 * kPi * t); });
    EXPECT_TRUE(std::isnan(fitSine(sine.seconds.data(), sine.values.data(), 2, 1.0).amplitude));
    EXPECT_TRUE(std::isnan(fitOf(sine, 0.0).amplitude));
    EXPECT_TRUE(std::isnan(fitOf(sine, NAN).phaseDegrees));
    // Every sample at one phase of the sine: its amplitude and its offset cannot be told apart.
    Series onePhase = sampled(0.0, 1.0, 10, [](double) { return 3.0; });
    EXPECT_TRUE(std::isnan(fitOf(onePhase, 1.0).offset));
}

TEST(SineFitTest, GainAndLagOfAResponse) {
    struct Case {
        double gain;
        double lagDegrees;
        double expectedDb;
        double expectedLag;
    };
    const Case cases[] = {
        {0.5, 30.0, -6.020599913, 30.0},
        {2.0, -10.0, 6.020599913, -10.0},   // a lead reads negative
        {1.0, 200.0, 0.0, -160.0},          // wrapped to (-180, 180]
        {1.0, 179.0, 0.0, 179.0},
        {1.0, -179.5, 0.0, -179.5},
    };
    for (const Case& c : cases) {
        double omega = 2.0 * kPi * 1.5;
        Series command = sampled(0.0, 0.001, 2000, [&](double t) { return std::sin(omega * t + 1.0); });
        Series response = sampled(0.0, 0.001, 2000, [&](double t) {
            return c.gain * std::sin(omega * t + 1.0 - c.lagDegrees * kPi / 180.0);
        });
        SineFit commandFit = fitOf(command, 1.5);
        SineFit responseFit = fitOf(response, 1.5);
        EXPECT_NEAR(gainDb(commandFit, responseFit), c.expectedDb, 1e-8);
        EXPECT_NEAR(wrapDegrees(phaseLagDegrees(commandFit, responseFit) - c.expectedLag), 0.0, 1e-8);
        EXPECT_GT(phaseLagDegrees(commandFit, responseFit), -180.0 + 1e-6);
    }
}

TEST(SineFitTest, WrapsAndUnwrapsPhases) {
    EXPECT_DOUBLE_EQ(wrapDegrees(-180.0), 180.0);
    EXPECT_DOUBLE_EQ(wrapDegrees(540.0), 180.0);
    EXPECT_DOUBLE_EQ(wrapDegrees(-190.0), 170.0);
    double lags[] = {10.0, 100.0, 170.0, -150.0, -60.0, 20.0};
    unwrapDegrees(lags, 6);
    const double expected[] = {10.0, 100.0, 170.0, 210.0, 300.0, 380.0};
    for (int i = 0; i < 6; ++i) EXPECT_DOUBLE_EQ(lags[i], expected[i]);
}

StepMetrics metricsOf(const Series& series, double command, double start, double target, double threshold) {
    return stepMetrics(series.seconds.data(), series.values.data(), series.values.size(), command, start, target,
                       threshold);
}

// A sampled time is the first sample at or after the true one.
void expectSnapped(double measured, double exact, double period) {
    EXPECT_GE(measured, exact - 1e-12);
    EXPECT_LT(measured, exact + period + 1e-12);
}

TEST(StepMetricsTest, FirstOrderStepAfterADeadTime) {
    // From 2 down to 1 at t = 0.5, with 30 ms of dead time and a 0.1 s time constant.
    const double period = 0.001;
    const double tau = 0.1;
    const double dead = 0.03;
    Series series = sampled(0.0, period, 4000, [&](double t) {
        double since = t - 0.5 - dead;
        return since <= 0.0 ? 2.0 : 2.0 - (1.0 - std::exp(-since / tau));
    });
    StepMetrics m = metricsOf(series, 0.5, 2.0, 1.0, 0.01);
    ASSERT_TRUE(m.moved);
    EXPECT_TRUE(m.settled);
    expectSnapped(m.delaySeconds, dead - tau * std::log(1.0 - 0.01), period);
    EXPECT_NEAR(m.riseSeconds, tau * std::log(9.0), period + 1e-12);
    EXPECT_NEAR(m.overshootPercent, 0.0, 1e-9);
    expectSnapped(m.settlingSeconds, dead - tau * std::log(0.02), period);
    EXPECT_NEAR(m.finalError, 0.0, 1e-9);
}

TEST(StepMetricsTest, SecondOrderStepOvershootsAndSettles) {
    const double period = 0.001;
    ServoLoop loop = {2.0, 0.3, 0.0};
    double wn = 2.0 * kPi * loop.naturalHz;
    double wd = wn * std::sqrt(1.0 - loop.damping * loop.damping);
    double theta = std::acos(loop.damping);
    Series series = sampled(0.0, period, 8000, [&](double t) {
        return 1.0 - std::exp(-loop.damping * wn * t) / std::sin(theta) * std::sin(wd * t + theta);
    });
    StepMetrics m = metricsOf(series, 0.0, 0.0, 1.0, 0.001);
    ASSERT_TRUE(m.moved);
    EXPECT_NEAR(m.overshootPercent, 100.0 * std::exp(-kPi * loop.damping / std::sqrt(1.0 - loop.damping * loop.damping)),
                1e-3);
    StepMetrics exact = servoLoopStepMetrics(loop, 1.0, 0.001);
    expectSnapped(m.delaySeconds, exact.delaySeconds, period);
    EXPECT_NEAR(m.riseSeconds, exact.riseSeconds, period + 1e-12);
    expectSnapped(m.settlingSeconds, exact.settlingSeconds, period);
    // The last extreme outside the band is the third (at 3 pi / wd) for this damping.
    EXPECT_GT(m.settlingSeconds, 3.0 * kPi / wd);
    EXPECT_LT(m.settlingSeconds, 4.0 * kPi / wd);
}

TEST(StepMetricsTest, ASeriesThatDoesNotAnswer) {
    Series still = sampled(0.0, 0.001, 1000, [](double) { return 0.5; });
    StepMetrics m = metricsOf(still, 0.1, 0.5, 0.6, 0.001);
    EXPECT_FALSE(m.moved);
    EXPECT_TRUE(std::isnan(m.delaySeconds));
    EXPECT_TRUE(std::isnan(m.riseSeconds));
    EXPECT_NEAR(m.finalError, -0.1, 1e-12);
    // Away from the target: the motion past the threshold is not toward it.
    Series wrongWay = sampled(0.0, 0.001, 1000, [](double t) { return 0.5 - 0.1 * t; });
    EXPECT_FALSE(metricsOf(wrongWay, 0.0, 0.5, 0.6, 0.001).moved);
    // Still moving at the end of the series: no settling time to give.
    Series ramp = sampled(0.0, 0.001, 1000, [](double t) { return t; });
    StepMetrics rising = metricsOf(ramp, 0.0, 0.0, 2.0, 0.001);
    EXPECT_TRUE(rising.moved);
    EXPECT_FALSE(rising.settled);
    EXPECT_FALSE(metricsOf(ramp, 0.0, 1.0, 1.0, 0.001).moved);  // a step of no size
}

TEST(TurnaroundTest, ACleanTurnReadsNothingAndABumpItsSize) {
    const double frequency = 0.5;
    const double period = 0.001;
    double omega = 2.0 * kPi * frequency;
    // Four whole cycles; reversals where omega t + 0.3 is a quarter turn plus half turns.
    auto sine = [&](double t) { return 0.2 + std::sin(omega * t + 0.3); };
    Series clean = sampled(0.0, period, 8000, sine);
    SineFit cleanFit = fitOf(clean, frequency);
    double cleanDeviation = turnaroundDeviation(clean.seconds.data(), clean.values.data(), 8000, frequency, cleanFit);
    EXPECT_LT(cleanDeviation, 1e-6 * omega * omega);

    // A triangle of 0.2 s either side of one reversal: the slope changes by
    // dv there and by dv/2 at its feet, which the operator (h = 40 samples)
    // reads as 1.5 dv / h at the reversal.
    double reversal = (kPi / 2.0 - 0.3 + 2.0 * kPi) / omega;
    const double dv = 0.01;
    Series bumped = sampled(0.0, period, 8000, [&](double t) {
        double away = std::fabs(t - reversal);
        return sine(t) + (away < 0.2 ? dv / 2.0 * (0.2 - away) : 0.0);
    });
    SineFit bumpedFit = fitOf(bumped, frequency);
    double deviation = turnaroundDeviation(bumped.seconds.data(), bumped.values.data(), 8000, frequency, bumpedFit);
    EXPECT_NEAR(deviation, 0.75 * dv / 0.04, 0.05 * 0.75 * dv / 0.04);

    EXPECT_TRUE(std::isnan(turnaroundDeviation(clean.seconds.data(), clean.values.data(), 3, frequency, cleanFit)));
}

TEST(SpreadTest, ValuesAndPhasesAcrossLegs) {
    const double gains[] = {-0.5, -0.2, -0.9};
    EXPECT_DOUBLE_EQ(valueSpread(gains, 3), 0.7);
    EXPECT_DOUBLE_EQ(valueSpread(gains, 1), 0.0);
    const double nan[] = {1.0, NAN};
    EXPECT_TRUE(std::isnan(valueSpread(nan, 2)));
    const double phases[] = {179.0, -179.0, 178.0};  // either side of 180: 3 degrees apart, not 358
    EXPECT_DOUBLE_EQ(phaseSpreadDegrees(phases, 3), 3.0);
}

TEST(ServoLoopTest, MovesExactlyWhateverTheSteps) {
    const ServoLoop loops[] = {{8.0, 0.7, 0.0}, {3.0, 1.0, 0.0}, {5.0, 2.5, 0.0}};
    for (const ServoLoop& loop : loops) {
        double once[2] = {0.1, -0.3};
        servoLoopAdvance(loop, 0.6, 0.25, &once[0], &once[1]);
        double pieces[2] = {0.1, -0.3};
        for (int i = 0; i < 250; ++i) servoLoopAdvance(loop, 0.6, 0.001, &pieces[0], &pieces[1]);
        EXPECT_NEAR(pieces[0], once[0], 1e-12);
        EXPECT_NEAR(pieces[1], once[1], 1e-11);
        // The acceleration the flow takes is the loop's.
        double p = 0.1;
        double v = -0.3;
        servoLoopAdvance(loop, 0.6, 1e-6, &p, &v);
        EXPECT_NEAR((v + 0.3) / 1e-6, servoLoopAcceleration(loop, 0.6, 0.1, -0.3), 1e-4 * std::fabs(servoLoopAcceleration(loop, 0.6, 0.1, -0.3)));
    }
}

TEST(ServoLoopTest, StepResponseAndItsMetrics) {
    ServoLoop loop = {4.0, 0.5, 0.02};
    EXPECT_EQ(servoLoopStepResponse(loop, 0.019), 0.0);
    double wd = 2.0 * kPi * 4.0 * std::sqrt(0.75);
    double overshoot = std::exp(-kPi * 0.5 / std::sqrt(0.75));
    EXPECT_NEAR(servoLoopStepResponse(loop, 0.02 + kPi / wd), 1.0 + overshoot, 1e-12);
    // The closed-form metrics against the same response sampled every microsecond.
    const ServoLoop cases[] = {loop, {2.0, 1.0, 0.0}, {6.0, 1.8, 0.05}, {10.0, 0.1, 0.0}};
    for (const ServoLoop& c : cases) {
        StepMetrics exact = servoLoopStepMetrics(c, -0.2, 0.002);
        Series fine = sampled(0.0, 1e-6, 3000000, [&](double t) { return 0.5 - 0.2 * servoLoopStepResponse(c, t); });
        StepMetrics m = metricsOf(fine, 0.0, 0.5, 0.3, 0.002);
        SCOPED_TRACE(c.damping);
        expectSnapped(m.delaySeconds, exact.delaySeconds, 1e-6);
        EXPECT_NEAR(m.riseSeconds, exact.riseSeconds, 2e-6);
        EXPECT_NEAR(m.overshootPercent, exact.overshootPercent, 1e-4);
        expectSnapped(m.settlingSeconds, exact.settlingSeconds, 1e-6);
    }
}

TEST(ServoLoopTest, HeldResponseIsTheLoopWithHalfASampleMore) {
    // At a sample period short against the loop, the hold is a half-sample delay.
    ServoLoop loop = {3.0, 0.6, 0.0123};
    for (double frequency : {0.1, 1.0, 3.0, 10.0}) {
        std::complex<double> continuous = servoLoopResponse(loop, frequency);
        std::complex<double> held = servoLoopHeldResponse(loop, frequency, 1e-4);
        double halfSample = 2.0 * kPi * frequency * 0.5e-4;
        EXPECT_NEAR(std::abs(held) / std::abs(continuous), 1.0, 1e-5) << frequency;
        EXPECT_NEAR(std::arg(held / continuous) + halfSample, 0.0, 1e-5) << frequency;
    }
    EXPECT_NEAR(std::abs(servoLoopHeldResponse(loop, 1e-4, 0.001)), 1.0, 1e-6);
}

}  // namespace
