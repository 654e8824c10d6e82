// Motion tests in process: sweeps, turn-arounds and step responses run by
// the plan runner on the platform model with a clock the test moves, their
// figures against the closed form of the model's loop, and the plans the
// reader refuses before any motion.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <complex>
#include <cstring>
#include <string>
#include <vector>

#include "model_driver.h"
#include "motion_reference.h"
#include "moved_clock.h"
#include "plan_record_fixture.h"
#include "plan_file.h"
#include "plan_motion_run.h"
#include "plan_record.h"
#include "run_phrases.h"
#include "run_report.h"
#include "plan_run.h"
#include "servo_loop.h"
#include "test_files.h"
#include "unit_profile.h"

namespace {

// Every motion target the run sent, and the model's driver behind it.
struct Watched {
    ModelDriver model;
    DriverApi inner;
    std::vector<float> heaveTargets;  // the fifth value of every updateMotion_ZOR3DOF
};
Watched* watched = nullptr;

void watchedMotion(float a, float b, float c, float d, float e) {
    watched->heaveTargets.push_back(e);
    watched->inner.updateMotion_ZOR3DOF(watched->inner.context, a, b, c, d, e);
}

const char kFast[] = "[[step]]\nname = \"fast\"\nparameters = { optimization = 0, speed = 1.0, curve = 1.0, type = 0 }\n";

class PlanMotionTest : public ::testing::Test {
protected:
    MovedClock time;
    Watched watch;
    RunResult result;
    Plan plan;

    void SetUp() override { watched = &watch; }
    void TearDown() override { watched = nullptr; }

    void run(const std::string& steps, const std::string& settings = "sample_ms = 1\n",
             const std::string& connection = "SIM") {
        std::string text = "name = \"motion\"\nstart = [\"" + connection + "\", \"1\", \"-\"]\n" + settings + steps;
        std::string error;
        ASSERT_TRUE(parsePlan(text, "plan.toml", &plan, &error)) << error;
        runParsed();
    }

    void runParsed() {
        time = MovedClock{0, time.stopAt};
        watch.heaveTargets.clear();
        modelDriverInit(&watch.model, modelNow, &time);
        watch.inner = modelDriverApi(&watch.model);
        DriverApi driver = watch.inner;
        driver.updateMotion_ZOR3DOF = [](void*, float a, float b, float c, float d, float e) {
            watchedMotion(a, b, c, d, e);
        };
        RunClock clock = {&time, runNow, runSleep, runStopAsked, nullptr};
        RunListener quiet = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
        OperatorApi noOne = {nullptr, nobody};
        runPlan(plan, driver, clock, quiet, noOne, &result);
        RunRecord parsed;
        std::string recordError;
        EXPECT_TRUE(parseRunRecord(runRecordJson(recordOf(plan, result)), &parsed, &recordError)) << recordError;
    }

    const StepResult& step(std::size_t index) const { return result.steps.at(index); }
};

std::string refusal(const std::string& steps) {
    Plan plan;
    std::string error;
    EXPECT_FALSE(parsePlan("name = \"p\"\nstart = [\"SIM\", \"1\", \"-\"]\n" + steps, "p.toml", &plan, &error));
    return error;
}

TEST(PlanMotionFile, ReadsEachTestWithItsLimits) {
    Plan plan;
    std::string error;
    ASSERT_TRUE(parsePlan(std::string("name = \"p\"\n") + kFast +
                              "[[step]]\nname = \"sweep\"\n"
                              "sweep = { dof = \"pitch\", amplitude = 1, frequencies_hz = [0.5, 1, 2], cycles = 2 }\n"
                              "limits = { gain_db = [-1, 0.5], balance_phase_deg = [0, 3] }\n"
                              "limits_at = [{ frequency_hz = 2, gain_db = [-3, 0.5] }]\n"
                              "[[step]]\nname = \"step\"\nstep_response = { dof = \"roll\", to = -3, watch_s = 1.5 }\n"
                              "limits = { delay_s = [0, 0.05] }\n",
                          "p.toml", &plan, &error))
        << error;
    const MotionTest& sweep = plan.steps[1].motion;
    EXPECT_EQ(sweep.kind, MotionKind::Sweep);
    EXPECT_EQ(sweep.dof, MotionDof::Pitch);
    EXPECT_EQ(sweep.frequencies, (std::vector<double>{0.5, 1, 2}));
    EXPECT_TRUE(sweep.limits[kFigureGainDb].set);
    EXPECT_DOUBLE_EQ(sweep.limits[kFigureBalancePhaseDeg].high, 3.0);
    ASSERT_EQ(sweep.at.size(), 1u);
    EXPECT_DOUBLE_EQ(sweep.at[0].gainDb.low, -3.0);
    // Each frequency: a cycle faded in, one settling, two measured, one faded out.
    EXPECT_DOUBLE_EQ(motionSeconds(sweep), 5 / 0.5 + 5 / 1.0 + 5 / 2.0);
    EXPECT_EQ(plan.steps[2].motion.kind, MotionKind::StepResponse);
    EXPECT_DOUBLE_EQ(plan.steps[2].motion.target, -3.0);
}

TEST(PlanMotionFile, RefusesWhatCannotBeRun) {
    struct Case {
        std::string steps;
        std::string says;
    };
    const std::string sweep = "[[step]]\nname = \"s\"\nsweep = { dof = \"heave\", amplitude = 5, frequencies_hz = [1] }\n";
    const Case cases[] = {
        {"[[step]]\nname = \"s\"\nsweep = { dof = \"yaw\", amplitude = 5, frequencies_hz = [1] }\n", "sweep.dof must be"},
        {"[[step]]\nname = \"s\"\nsweep = { dof = \"heave\", amplitude = 5, frequencies_hz = [2, 1] }\n", "must rise"},
        {"[[step]]\nname = \"s\"\nsweep = { dof = \"heave\", amplitude = 5, frequencies_hz = [1], cycles = 2.5 }\n",
         "whole number"},
        {"[[step]]\nname = \"s\"\nsweep = { dof = \"heave\", frequencies_hz = [1] }\n", "sweep needs \"amplitude\""},
        {sweep + "limits = { delay_s = [0, 1] }\n", "delay_s is not a figure of a sweep"},
        {sweep + "limits_at = [{ frequency_hz = 2, gain_db = [-1, 1] }]\n", "which the sweep does not run"},
        {sweep + "motion = { z = 1.0 }\n", "a step of its own"},
        {sweep + "limits = { reference_gain_db = [-1, 1] }\n", "need a reference file"},
        {sweep + "reference = \"/nonexistent/master.json\"\n", "cannot be read"},
        {"[[step]]\nname = \"s\"\nlimits = { gain_db = [0, 1] }\n", "belong to a sweep"},
        {"[[step]]\nname = \"s\"\nstep_response = { dof = \"heave\", to = 0 }\n", "must not be 0"},
    };
    for (const Case& c : cases) {
        EXPECT_NE(refusal(c.steps).find(c.says), std::string::npos) << c.steps << " gave: " << refusal(c.steps);
    }
}

// Before any motion: what the travel and the motion parameters cannot
// give is refused at the step's line, unless the step means it.
TEST(PlanMotionFile, RefusesADemandBeyondThePlatformAtItsLine) {
    const std::string slow = "[[step]]\nname = \"slow\"\nparameters = { optimization = 0, speed = 0.0, curve = 0.0, type = 0 }\n";
    struct Case {
        std::string steps;
        std::string says;  // "" when it is taken
    };
    const Case cases[] = {
        // 30 mm at 2 Hz: 0.15 stroke at 0.4 Hz... far above 0.1 stroke/s.
        {slow + "[[step]]\nname = \"s\"\nsweep = { dof = \"heave\", amplitude = 30, frequencies_hz = [2] }\n",
         "p.toml:6:1: step 2: the sweep asks "},
        {slow + "[[step]]\nname = \"s\"\nsweep = { dof = \"heave\", amplitude = 30, frequencies_hz = [2] }\n"
                "beyond_limits = true\n",
         ""},
        {std::string(kFast) + "[[step]]\nname = \"s\"\nstep_response = { dof = \"heave\", to = 120 }\n",
         "beyond the travel"},
        {std::string(kFast) + "[[step]]\nname = \"s\"\nsweep = { dof = \"heave\", amplitude = 1, frequencies_hz = [0.2] }\n",
         ""},
    };
    for (const Case& c : cases) {
        Plan plan;
        std::string error;
        bool read = parsePlan("name = \"p\"\nstart = [\"SIM\", \"1\", \"-\"]\n" + c.steps, "p.toml", &plan, &error);
        EXPECT_EQ(read, c.says.empty()) << c.steps << error;
        if (!c.says.empty()) {
            EXPECT_NE(error.find(c.says), std::string::npos) << error;
        }
    }
}

// The demand worked out from the command itself: a sine of amplitude A at
// f asks A w of speed and A w^2 of acceleration.
TEST(PlanMotionFile, TheDemandIsTheSinesPeaks) {
    MotionTest test;
    test.kind = MotionKind::Sweep;
    test.dof = MotionDof::Heave;
    test.amplitude = 20.0;  // mm: 0.1 stroke
    test.frequencies = {1.0};
    MotionDemand demand = motionDemand(test, simulatorGeometry());
    const double w = 2.0 * 3.14159265358979323846;
    EXPECT_NEAR(demand.highestStroke, 0.6, 1e-6);
    EXPECT_NEAR(demand.lowestStroke, 0.4, 1e-6);
    EXPECT_NEAR(demand.peakSpeed, 0.1 * w, 0.1 * w * 0.01);
    // The fades add a little to the acceleration of the plain sine.
    EXPECT_GE(demand.peakAcceleration, 0.1 * w * w * 0.99);
    EXPECT_LE(demand.peakAcceleration, 0.1 * w * w * 1.6);
}

TEST_F(PlanMotionTest, ASweepOnTheStandInGivesAPointPerFrequencyAndItsFigures) {
    run(std::string(kFast) +
        "[[step]]\nname = \"heave\"\nsweep = { dof = \"heave\", amplitude = 4, frequencies_hz = [0.5, 1], cycles = 2 }\n"
        "limits = { gain_db = [-0.5, 0.5], phase_deg = [-20, 1], balance_gain_db = [0, 0.01] }\n");
    ASSERT_EQ(step(1).verdict, Verdict::Pass) << step(1).summary << (step(1).details.empty() ? "" : step(1).details[0]);
    const MotionResult& motion = step(1).motion;
    ASSERT_EQ(motion.points.size(), 2u);
    EXPECT_DOUBLE_EQ(motion.points[1].hz, 1.0);
    for (const ResponsePoint& p : motion.points) {
        // A heave moves all three alike.
        EXPECT_NEAR(p.axisGainDb[0], p.axisGainDb[2], 1e-3);
        EXPECT_LT(p.phaseDeg, 0.0);
    }
    EXPECT_DOUBLE_EQ(step(1).end - step(1).start, motionSeconds(plan.steps[1].motion));
    // The sine ends faded out at level.
    ASSERT_FALSE(watch.heaveTargets.empty());
    EXPECT_FLOAT_EQ(watch.heaveTargets.back(), 0.5f);
}

TEST_F(PlanMotionTest, AFigureOutsideItsLimitFailsTheStepWithTheFigure) {
    run(std::string(kFast) +
        "[[step]]\nname = \"heave\"\nsweep = { dof = \"heave\", amplitude = 4, frequencies_hz = [1, 2], cycles = 1 }\n"
        "limits_at = [{ frequency_hz = 2, phase_deg = [-1, 0] }]\n");
    ASSERT_EQ(step(1).verdict, Verdict::Fail);
    ASSERT_EQ(step(1).details.size(), 1u);
    EXPECT_EQ(step(1).details[0].rfind("phase_deg@2Hz = ", 0), 0u) << step(1).details[0];
}

// A stop in the middle of a sine: the way back to level is smooth (no
// target jumps), and the run then parks.
TEST_F(PlanMotionTest, AStopInASineBringsThePlatformBackToLevelSmoothly) {
    time.stopAt = 2.3;
    run(std::string(kFast) +
        "[[step]]\nname = \"heave\"\nsweep = { dof = \"heave\", amplitude = 10, frequencies_hz = [1], cycles = 4 }\n");
    EXPECT_EQ(step(1).verdict, Verdict::Aborted);
    ASSERT_GT(watch.heaveTargets.size(), 10u);
    EXPECT_FLOAT_EQ(watch.heaveTargets.back(), 0.5f);
    // 10 mm at 1 Hz moves at most 63 mm/s: at 1 ms, 0.063 mm a target; in
    // target units (80 mm a unit) under 0.001 each, before and after the stop.
    for (std::size_t i = 1; i < watch.heaveTargets.size(); ++i) {
        EXPECT_LT(std::fabs(watch.heaveTargets[i] - watch.heaveTargets[i - 1]), 1e-3f) << "target " << i;
    }
    EXPECT_TRUE(result.park.sent);
    EXPECT_TRUE(result.closed);
}

TEST_F(PlanMotionTest, AStepResponseGivesItsMetrics) {
    run(std::string(kFast) +
        "[[step]]\nname = \"step\"\nstep_response = { dof = \"heave\", to = 10, watch_s = 1 }\n"
        "limits = { delay_s = [0, 0.01], settling_s = [0, 0.5], final_error = [-0.01, 0.01] }\n");
    ASSERT_EQ(step(1).verdict, Verdict::Pass) << step(1).summary;
    const StepResponseResult& s = step(1).motion.step;
    EXPECT_TRUE(s.moved);
    EXPECT_TRUE(s.settled);
    EXPECT_NEAR(s.startValue, 0.0, 1e-6);
    EXPECT_GT(s.riseS, 0.0);
    EXPECT_FALSE(s.seconds.empty());
    EXPECT_LE(s.seconds.size(), 1000u);
}

// Repeatability: a figure's spread over a block's iterations, against its limit.
TEST_F(PlanMotionTest, ARepeatedStepResponseIsHeldToItsSpread) {
    const std::string block =
        std::string(kFast) +
        "[[repeat]]\nname = \"again\"\ntimes = 3\n"
        "[[repeat.step]]\nname = \"up\"\nstep_response = { dof = \"heave\", to = 10, watch_s = 0.6, threshold = 0.1 }\n"
        "repeatability = { delay_s = SPREAD, final_error = 0.001 }\n"
        "[[repeat.step]]\nname = \"down\"\nstep_response = { dof = \"heave\", to = -10, watch_s = 0.6 }\n";
    std::string steady = block;
    steady.replace(steady.find("SPREAD"), 6, "0.002");
    run(steady);
    EXPECT_EQ(step(1).verdict, Verdict::Pass) << step(1).summary << ": " << step(1).details.back();
    EXPECT_EQ(step(1).iterations, 3);
    // The first step starts from level, the others from -10 mm: the
    // delay is one and the same, the rise is not; a limit of none fails.
    std::string strict = block;
    strict.replace(strict.find("delay_s = SPREAD"), 16, "rise_s = 0");
    run(strict);
    EXPECT_EQ(step(1).verdict, Verdict::Fail);
    ASSERT_FALSE(step(1).details.empty());
    EXPECT_NE(step(1).details.back().find("rise_s spread"), std::string::npos) << step(1).details.back();
}

}  // namespace

namespace {

std::size_t count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// The page draws a Bode plot per sweep with a band per limited frequency,
// and the step response with its figures marked.
TEST_F(PlanMotionTest, ThePageDrawsEachSweepAndStepResponse) {
    run(std::string(kFast) +
        "[[step]]\nname = \"heave\"\nsweep = { dof = \"heave\", amplitude = 3, frequencies_hz = [1, 2, 4], cycles = 1 }\n"
        "limits = { phase_deg = [-60, 5] }\nlimits_at = [{ frequency_hz = 4, gain_db = [-3, 0.5] }]\n"
        "[[step]]\nname = \"roll\"\nsweep = { dof = \"roll\", amplitude = 1, frequencies_hz = [1, 2], cycles = 1 }\n"
        "[[step]]\nname = \"step\"\nstep_response = { dof = \"pitch\", to = 3, watch_s = 0.5 }\n");
    std::string page = htmlReport(recordOf(plan, result), reportPlotOf(result.plot));
    EXPECT_EQ(count(page, "class=\"bode\""), 2u);
    EXPECT_NE(page.find("<td>1 Hz: gain "), std::string::npos);  // the step table's line per frequency
    EXPECT_EQ(count(page, "data-figure=\"phase\" fill"), 3u);  // a phase band at each frequency of the heave
    EXPECT_EQ(count(page, "data-figure=\"gain\" fill"), 1u);   // a gain band at 4 Hz only
    // Each actuator's gain and phase; a roll leaves axis 3 still, so it draws none there.
    EXPECT_EQ(count(page, "data-label=\"axis1\""), 4u);
    EXPECT_EQ(count(page, "data-label=\"axis3\""), 2u);
    for (const char* mark : {"data-mark=\"delay\"", "data-mark=\"rise\"", "data-mark=\"settling\""}) {
        EXPECT_EQ(count(page, mark), 1u) << mark;
    }
    // The record keeps every series, and reads back what it wrote: the
    // roll's still actuator as nothing measured.
    RunRecord record;
    std::string error;
    ASSERT_TRUE(parseRunRecord(runRecordJson(recordOf(plan, result)), &record, &error)) << error;
    ASSERT_TRUE(record.steps[2].motion);
    const RecordMotion& roll = *record.steps[2].motion;
    EXPECT_EQ(roll.dof, "roll");
    ASSERT_EQ(roll.points.size(), 2u);
    EXPECT_DOUBLE_EQ(roll.points[1].axes[0].gainDb, step(2).motion.points[1].axisGainDb[0]);
    EXPECT_TRUE(std::isnan(roll.points[1].axes[2].gainDb));
    ASSERT_TRUE(record.steps[3].motion && record.steps[3].motion->step);
    EXPECT_EQ(record.steps[3].motion->step->values.size(), step(3).motion.step.values.size());
    EXPECT_EQ(record.steps[3].action.kind, "step_response");
    std::string junit = junitReport(recordOf(plan, result));
    EXPECT_NE(junit.find("name=\"measurement.axis2.gain_db@4Hz\""), std::string::npos);
    EXPECT_NE(junit.find("name=\"measurement.delay_s\""), std::string::npos);
}

}  // namespace

namespace {

// A unit held to a reference unit: its own response as the reference
// passes, the reference a decibel higher fails, and the page draws it.
TEST_F(PlanMotionTest, ASweepIsHeldToItsReferenceWithinItsTolerance) {
    const std::string sweep =
        "[[step]]\nname = \"heave\"\nsweep = { dof = \"heave\", amplitude = 3, frequencies_hz = [1, 2], cycles = 1 }\n";
    run(std::string(kFast) + sweep);
    MotionReference own;
    own.serial = "MASTER";
    ReferenceResponse response = {"heave", "heave", {}, {}, {}};
    for (const ResponsePoint& p : step(1).motion.points) {
        response.hz.push_back(p.hz);
        response.gainDb.push_back(p.gainDb);
        response.phaseDeg.push_back(p.phaseDeg);
    }
    own.responses.push_back(response);
    MotionReference louder = own;
    for (double& gain : louder.responses[0].gainDb) gain += 1.0;
    std::string folder = makeTempFolder("zor3dof-reference");
    ASSERT_TRUE(writeFile(folder + "/own.json", motionReferenceJson(own)));
    ASSERT_TRUE(writeFile(folder + "/louder.json", motionReferenceJson(louder)));
    struct Case {
        const char* file;
        Verdict verdict;
    };
    for (const Case& c : {Case{"own.json", Verdict::Pass}, Case{"louder.json", Verdict::Fail}}) {
        std::string text = "name = \"motion\"\nstart = [\"SIM\", \"1\", \"-\"]\nsample_ms = 1\n" + std::string(kFast) +
                           sweep + "reference = \"" + c.file +
                           "\"\nlimits = { reference_gain_db = [-0.01, 0.01], reference_phase_deg = [-0.1, 0.1] }\n";
        std::string error;
        ASSERT_TRUE(parsePlan(text, folder + "/plan.toml", &plan, &error)) << error;
        runParsed();
        EXPECT_EQ(step(1).verdict, c.verdict) << c.file << ": " << step(1).summary;
        std::string page = htmlReport(recordOf(plan, result), reportPlotOf(result.plot));
        EXPECT_EQ(count(page, "data-label=\"reference\""), 2u) << c.file;  // its gain and its phase
    }
    EXPECT_EQ(step(1).details.size(), 2u);  // louder by a decibel at both frequencies
    removeFolder(folder);
}

}  // namespace

namespace {

// The model as the runner drives it, in closed form: each actuator's loop
// with the target held between readings (sample_ms = 1).
struct ClosedForm {
    double gainDb;
    double phaseDeg;
};

ClosedForm heldResponse(const char* profile, double hz) {
    const UnitProfile* unit = unitProfileNamed(profile, std::strlen(profile));
    std::complex<double> h = servoLoopHeldResponse(unitProfileLoop(*unit, 0), hz, 0.001);
    return {20.0 * std::log10(std::abs(h)), std::arg(h) * 180.0 / 3.14159265358979323846};
}

// Small enough that no speed or acceleration limit is reached at any of them.
const char kAccuracySweeps[] =
    "[[step]]\nname = \"slow\"\nsweep = { dof = \"heave\", amplitude = 1, frequencies_hz = [0.1, 0.2, 0.5], cycles = 2 }\n"
    "[[step]]\nname = \"middle\"\nsweep = { dof = \"heave\", amplitude = 1, frequencies_hz = [1, 2, 5], cycles = 10 }\n"
    "[[step]]\nname = \"fast\"\nsweep = { dof = \"heave\", amplitude = 0.25, frequencies_hz = [10], cycles = 40 }\n";

TEST_F(PlanMotionTest, GainAndPhaseMatchTheClosedFormFromATenthToTenHertz) {
    struct Case {
        const char* profile;
        double gainDb;  // the tolerance
        double phaseDeg;
    };
    for (const Case& c : {Case{"good", 0.05, 0.5}, Case{"noisy", 0.2, 1.5}}) {
        run(std::string(kFast) + kAccuracySweeps, "sample_ms = 1\n", std::string("SIM:") + c.profile);
        int points = 0;
        for (std::size_t s = 1; s <= 3; ++s) {
            ASSERT_EQ(step(s).verdict, Verdict::Pass) << c.profile << ": " << step(s).summary;
            for (const ResponsePoint& p : step(s).motion.points) {
                ClosedForm truth = heldResponse(c.profile, p.hz);
                EXPECT_NEAR(p.gainDb, truth.gainDb, c.gainDb) << c.profile << " at " << p.hz << " Hz";
                EXPECT_NEAR(p.phaseDeg, truth.phaseDeg, c.phaseDeg) << c.profile << " at " << p.hz << " Hz";
                ++points;
            }
        }
        EXPECT_EQ(points, 7) << c.profile;
    }
}

TEST_F(PlanMotionTest, StepMetricsAreWithinOneSampleOfTheClosedForm) {
    run(std::string(kFast) + "[[step]]\nname = \"step\"\nstep_response = { dof = \"heave\", to = 0.5, watch_s = 1.5, "
                             "threshold = 0.01 }\n",
        "sample_ms = 1\n", "SIM:good");
    ASSERT_EQ(step(1).verdict, Verdict::Pass) << step(1).summary;
    const StepResponseResult& s = step(1).motion.step;
    const UnitProfile* good = unitProfileNamed("good", 4);
    // A step of 0.5 mm is 0.0025 stroke; the threshold 0.01 mm, 0.00005 stroke.
    StepMetrics truth = servoLoopStepMetrics(unitProfileLoop(*good, 0), 0.5, 0.01);
    const double sample = 0.001;
    EXPECT_NEAR(s.delayS, truth.delaySeconds, sample);
    EXPECT_NEAR(s.riseS, truth.riseSeconds, sample);
    EXPECT_NEAR(s.settlingS, truth.settlingSeconds, sample);
    EXPECT_NEAR(s.overshootPct, truth.overshootPercent, 0.2);
    EXPECT_NEAR(s.finalError, 0.0, 1e-3);
}

}  // namespace

namespace {

// The example on each of the stand-in's units: the good one passes every
// step, each faulty one fails the steps that should catch it, for its
// fault, and passes the others.
TEST_F(PlanMotionTest, TheExampleFailsEachFaultyUnitWhereItShould) {
    struct Case {
        const char* profile;
        std::vector<std::string> failing;
    };
    const Case cases[] = {
        {"good", {}},
        {"slow-axis", {"heave response", "pitch response", "pitch step"}},
        {"late", {"heave response", "pitch response", "roll response", "heave step", "pitch step"}},
        // The leg with play moves less, so the sweeps' balance shows it too.
        {"backlash", {"heave response", "pitch response", "roll response", "heave turn-around"}},
        {"noisy", {"heave response", "pitch response", "roll response"}},
        {"uneven", {"heave response", "pitch response", "roll response", "heave step", "pitch step", "back to level"}},
    };
    for (const Case& c : cases) {
        std::string error;
        ASSERT_TRUE(readPlan(MOTION_PLAN, &plan, &error)) << error;
        plan.start[0] = std::string("SIM:") + c.profile;
        plan.keepGoing = true;
        runParsed();
        std::vector<std::string> failing;
        std::string why;
        for (std::size_t i = 0; i < result.steps.size(); ++i) {
            if (step(i).verdict == Verdict::Pass) continue;
            failing.push_back(plan.steps[i].name);
            why += "\n  " + plan.steps[i].name + ": " + step(i).summary;
            for (const std::string& detail : step(i).details) why += "\n    " + detail;
        }
        EXPECT_EQ(failing, c.failing) << c.profile << why;
        EXPECT_TRUE(result.park.confirmed) << c.profile;
    }
}

}  // namespace
