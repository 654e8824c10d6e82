// The platform model as a driver, on a clock the test moves: the stand-in's
// answers and problem texts, and the actuators moving with the clock alone.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "model_driver.h"
#include "servo_loop.h"
#include "sine_fit.h"
#include "step_metrics.h"
#include "turnaround.h"

namespace {

// Clock readings are in nanoseconds: a reading divided by 1e9 gives seconds, and kSecond / 1000 is
// a tick of one millisecond.
constexpr std::int64_t kSecond = 1000000000;

// The context is the address of the test's own counter, so model time stands still until a test
// writes to that counter.
std::int64_t movedClock(void* context) { return *static_cast<std::int64_t*>(context); }

// The model is given the address of now, so a test advances time by adding to the member. SetUp
// initialises the model before asking for its table of entry points, and the tests call through
// that table.
class ModelDriverTest : public ::testing::Test {
protected:
    void SetUp() override {
        modelDriverInit(&model, movedClock, &now);
        driver = modelDriverApi(&model);
    }
    // Reading the problem also clears it: a second call answers "SIN ERRORES". A test must
    // therefore read it once after the call it checks, and keep the text if it needs it again.
    std::string problem() { return driverCall(driver, &DriverApi::getLastCommError_ZOR3DOF); }
    std::int64_t now = 5 * kSecond;
    ModelDriver model;
    DriverApi driver;
};

TEST_F(ModelDriverTest, EveryEntryPointHasAnEntry) {
// The entry point list is expanded with this macro, one check for each entry, so a name added to
// the list is covered without a change here. #name puts the entry's name in the failure message.
#define EXPECT_ENTRY(name, Result, parameters, arguments) EXPECT_NE(driver.name, nullptr) << #name;
    ZOR3DOF_ENTRY_POINTS(EXPECT_ENTRY)
#undef EXPECT_ENTRY
}

struct StartCase {
    const char* connection;
    const char* platforms;
    const char* tracePath;
    int answer;
    const char* problem;
};

TEST_F(ModelDriverTest, StartTakesTheStandInsTextsAndRefusesWhatItRefuses) {
    // Two refusals look alike but differ in text: a well-formed name that is no profile
    // ("SIM:fast") gets the list of profiles, while a malformed one, such as an empty name, an
    // empty seed or a negative seed, is an unsupported connection.
    const StartCase cases[] = {
        {"SIM", "8", "-", 1, "SIN ERRORES"},
        {"SIM", "1", "/the/stand-in/traces/this", 1, "SIN ERRORES"},
        {"TCP", "1", "-", 0, "conexion no soportada: \"TCP\" (use SIM)"},
        {"SIM", "9", "-", 0, "numero de plataformas no valido: \"9\" (1 a 8)"},
        {"SIM", "0", "-", 0, "numero de plataformas no valido: \"0\" (1 a 8)"},
        {"SIM", "2x", "-", 0, "numero de plataformas no valido: \"2x\" (1 a 8)"},
        {"SIM", nullptr, "-", 0, "start_ZOR3DOF2: faltan textos de arranque"},
        {"SIM:good", "2", "-", 1, "SIN ERRORES"},
        {"SIM:noisy:42", "1", "-", 1, "SIN ERRORES"},
        {"SIM:fast", "1", "-", 0,
         "perfil de unidad desconocido: \"SIM:fast\" (good, slow-axis, late, backlash, noisy, uneven)"},
        {"SIM:", "1", "-", 0, "conexion no soportada: \"SIM:\" (use SIM)"},
        {"SIM:noisy:", "1", "-", 0, "conexion no soportada: \"SIM:noisy:\" (use SIM)"},
        {"SIM:noisy:-1", "1", "-", 0, "conexion no soportada: \"SIM:noisy:-1\" (use SIM)"},
        {"SIMX", "1", "-", 0, "conexion no soportada: \"SIMX\" (use SIM)"},
    };
    for (const StartCase& start : cases) {
        SCOPED_TRACE(std::string(start.connection) + " " + (start.platforms != nullptr ? start.platforms : "null"));
        // Each row needs a fresh model, since a driver started by an earlier row would refuse the
        // next start whatever its texts.
        modelDriverInit(&model, movedClock, &now);
        EXPECT_EQ(driverCall(driver, &DriverApi::start_ZOR3DOF2, start.connection, start.platforms, start.tracePath),
                  start.answer);
        EXPECT_EQ(problem(), start.problem);
        EXPECT_EQ(model.started, start.answer == 1);
    }
}

TEST_F(ModelDriverTest, ASecondStartIsRefusedAndLeavesTheSessionAsItWas) {
    ASSERT_EQ(driverCall(driver, &DriverApi::start_ZOR3DOF2, "SIM", "3", "-"), 1);
    EXPECT_EQ(driverCall(driver, &DriverApi::start_ZOR3DOF), 0);
    EXPECT_EQ(problem(), "el driver ya esta arrancado");
    EXPECT_EQ(driverCall(driver, &DriverApi::start_ZOR3DOF2, "SIM", "1", "-"), 0);
    EXPECT_EQ(problem(), "el driver ya esta arrancado");
    // Platform 3 exists only in the first session. Had the refused start with "1" taken effect,
    // this call would not answer 1.
    EXPECT_EQ(driverCall(driver, &DriverApi::getStatus_ZOR3DOF, 3), 1) << "still three platforms";
}

TEST_F(ModelDriverTest, BeforeTheStartAndAfterTheCloseEveryCallIsRefused) {
    EXPECT_EQ(driverCall(driver, &DriverApi::getStatus_ZOR3DOF, 1), -1);
    EXPECT_EQ(problem(), "getStatus_ZOR3DOF: driver no arrancado");
    EXPECT_EQ(problem(), "SIN ERRORES") << "a problem is read once";
    ASSERT_EQ(driverCall(driver, &DriverApi::start_ZOR3DOF), 1);
    driverCall(driver, &DriverApi::close_ZOR3DOF);
    EXPECT_EQ(driverCall(driver, &DriverApi::getAxisPosition_ZOR3DOF, 1, 1), 0.0f);
    EXPECT_EQ(problem(), "getAxisPosition_ZOR3DOF: driver no arrancado");
    // A close without a session is itself a refused call and leaves its own problem text, as the
    // second close shows.
    driverCall(driver, &DriverApi::close_ZOR3DOF);
    EXPECT_EQ(problem(), "close_ZOR3DOF: driver no arrancado");
}

TEST_F(ModelDriverTest, TheActuatorsMoveWithTheClockAlone) {
    ASSERT_EQ(driverCall(driver, &DriverApi::start_ZOR3DOF2, "SIM", "2", "-"), 1);
    driverCall(driver, &DriverApi::updateMotion_ZOR3DOF, 0.75f, 0.5f, 0.5f, 0.5f, 0.5f);
    EXPECT_EQ(model.targetOutcome, 0);
    // Status 2 is seen while the platform is on its way to the target, and 1 once it has arrived,
    // as after the 60 s below.
    EXPECT_EQ(driverCall(driver, &DriverApi::getStatus_ZOR3DOF, 1), 2);
    float before = driverCall(driver, &DriverApi::getAxisPosition_ZOR3DOF, 1, 1);
    // Exact equality is intended: with the clock still, a read must not advance the motion,
    // however often it is made.
    EXPECT_EQ(driverCall(driver, &DriverApi::getAxisPosition_ZOR3DOF, 1, 1), before) << "the clock did not move";
    now += kSecond / 10;
    float moving = driverCall(driver, &DriverApi::getAxisPosition_ZOR3DOF, 1, 1);
    EXPECT_NE(moving, before);
    now += 60 * kSecond;
    EXPECT_EQ(driverCall(driver, &DriverApi::getStatus_ZOR3DOF, 1), 1);
    EXPECT_EQ(driverCall(driver, &DriverApi::getStatus_ZOR3DOF, 2), 1);
    EXPECT_EQ(problem(), "SIN ERRORES");
}

TEST_F(ModelDriverTest, ATargetIgnoredByAParkedPlatformSaysWhich) {
    ASSERT_EQ(driverCall(driver, &DriverApi::start_ZOR3DOF2, "SIM", "3", "-"), 1);
    // Command 1 parks platform 2 of the three. The target that follows is addressed to no single
    // platform, and the problem text has to name the one that ignored it.
    driverCall(driver, &DriverApi::sendCommand_ZOR3DOF, static_cast<signed char>(1), 2);
    driverCall(driver, &DriverApi::updateMotion_ZOR3DOF, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f);
    EXPECT_EQ(model.targetOutcome, kTargetRefused);
    EXPECT_EQ(model.targetRefusedBy, 2u);
    EXPECT_EQ(problem(), "plataforma 2 aparcada: objetivo ignorado");
    driverCall(driver, &DriverApi::sendCommand_ZOR3DOF, static_cast<signed char>(9), 1);
    EXPECT_EQ(problem(), "comando desconocido: 9");
}

// A unit of a profile driven as a runner drives it: every millisecond a
// heave target (in mm, through the kinematics as the driver takes it) and
// a read of each axis at the same instant.
struct UnitRun {
    ModelDriver model;
    DriverApi driver;
    std::int64_t now = 0;
    std::vector<double> seconds;
    std::vector<double> command;               // the stroke asked of every axis
    std::vector<double> strokes[kAxisCount];  // as read

    explicit UnitRun(const std::string& connection) {
        modelDriverInit(&model, movedClock, &now);
        driver = modelDriverApi(&model);
        EXPECT_EQ(driverCall(driver, &DriverApi::start_ZOR3DOF2, connection.c_str(), "1", "-"), 1);
        // The fastest limits, which the small motions below stay within.
        driverCall(driver, &DriverApi::updateMotionParameters_ZOR3DOF, 0, 0, 1.0f, 1.0f, 0);
    }
    void drive(double duration, const std::function<double(double)>& heaveMm) {
        // Rounded rather than truncated, so that a product a hair below a whole number does not
        // lose a tick. A duration of 0.1 s gives 100 ticks.
        auto ticks = static_cast<std::int64_t>(std::llround(duration * 1000.0));
        for (std::int64_t tick = 0; tick < ticks; ++tick) {
            // The clock moves first, then the target is sent and the axes are read at that same
            // instant. A new target can therefore show in the readings one tick later at the
            // earliest, and it is held for the whole millisecond.
            now += kSecond / 1000;
            double t = static_cast<double>(now) / 1e9;
            // The driver's heave runs about 0.5 with 80 mm to the unit: 0 mm gives 0.5, 10 mm
            // gives 0.625 and 40 mm gives 1.0.
            float z = static_cast<float>(0.5 + heaveMm(t) / 80.0);
            driverCall(driver, &DriverApi::updateMotion_ZOR3DOF, 0.5f, 0.5f, 0.5f, 0.5f, z);
            double asked[kAxisCount];
            // The command is worked out from z after its rounding to float, the value the driver
            // received, so that rounding does not appear as an error of the unit.
            strokesForPose(poseFromTarget(0.5, 0.5, 0.5, 0.5, static_cast<double>(z)), asked);
            seconds.push_back(t);
            command.push_back(asked[0]);
            for (int axis = 0; axis < kAxisCount; ++axis)
                strokes[axis].push_back(driverCall(driver, &DriverApi::getAxisPosition_ZOR3DOF, axis + 1, 1));
        }
    }
    // Drops the records only. The clock, the loops and the motion under way go on, which is how a
    // run discards its settling part.
    void clear() {
        seconds.clear();
        command.clear();
        for (std::vector<double>& axis : strokes) axis.clear();
    }
    SineFit fit(const std::vector<double>& values, double frequency) const {
        return fitSine(seconds.data(), values.data(), values.size(), frequency);
    }
    // The first reading kept is taken as the stroke before the step, so the records must begin
    // with the unit at rest and must not be empty.
    StepMetrics step(int axis, double commandSeconds, double target, double threshold) const {
        return stepMetrics(seconds.data(), strokes[axis].data(), seconds.size(), commandSeconds, strokes[axis][0],
                           target, threshold);
    }
};

// A sine of heave at the frequency, run through settling cycles (at least
// 0.6 s, the loops' start forgotten) and then the cycles measured, which
// are kept.
void runSine(UnitRun& run, double frequency, double amplitudeMm, double measuredSeconds) {
    // The phase counts from here and the sine uses absolute time, so the settling and measured
    // parts join without a jump.
    double start = static_cast<double>(run.now) / 1e9;
    auto sine = [&](double t) { return amplitudeMm * std::sin(2.0 * 3.14159265358979323846 * frequency * (t - start)); };
    // Rounded up to whole cycles: at 3 Hz, 0.6 s is 1.8 cycles, so 2 are run, about 0.667 s; at
    // 0.1 Hz one cycle of 10 s is run. The measured part is rounded the same way.
    double settling = std::ceil(0.6 * frequency) / frequency;
    run.drive(settling, sine);
    run.clear();
    run.drive(std::ceil(measuredSeconds * frequency) / frequency, sine);
}

struct ResponseCase {
    const char* connection;
    double gainToleranceDb;
    double lagToleranceDegrees;
    double measuredSeconds;
};

TEST(ServoModelTest, FrequencyResponseIsTheLoopsClosedFormUnderTheHold) {
    // The noisy unit gets wider tolerances and ten times the measuring time, because the fit's
    // error shrinks as samples are added.
    const ResponseCase cases[] = {
        {"SIM:good", 0.05, 0.5, 2.0},
        {"SIM:slow-axis", 0.05, 0.5, 2.0},
        {"SIM:late", 0.05, 0.5, 2.0},
        {"SIM:noisy:7", 0.2, 1.0, 20.0},
    };
    for (const ResponseCase& c : cases) {
        // Skips the four characters of "SIM:" and stops at the colon before a seed, so
        // "SIM:noisy:7" looks up the five characters "noisy".
        const UnitProfile* profile = unitProfileNamed(c.connection + 4, std::strcspn(c.connection + 4, ":"));
        ASSERT_NE(profile, nullptr);
        for (double frequency : {0.1, 0.3, 1.0, 3.0, 10.0}) {
            UnitRun run(c.connection);
            // A new unit for each frequency, so no motion carries over. The 0.4 mm amplitude keeps
            // the loop clear of its speed and acceleration limits, where the closed form would no
            // longer hold.
            runSine(run, frequency, 0.4, c.measuredSeconds);
            SineFit command = run.fit(run.command, frequency);
            for (int axis = 0; axis < kAxisCount; ++axis) {
                SineFit response = run.fit(run.strokes[axis], frequency);
                // The hold of 0.001 s is the tick of drive. The two must change together.
                std::complex<double> exact = servoLoopHeldResponse(unitProfileLoop(*profile, axis), frequency, 0.001);
                SCOPED_TRACE(std::string(c.connection) + " axis " + std::to_string(axis + 1) + " at " +
                             std::to_string(frequency) + " Hz");
                EXPECT_NEAR(gainDb(command, response), 20.0 * std::log10(std::abs(exact)), c.gainToleranceDb);
                // A lag counts positive and the argument of the response is negative for the same
                // delay, so their sum is zero. The wrap covers the seam at 180: 179.9 and 179.9
                // add to 359.8, which is really -0.2.
                EXPECT_NEAR(wrapDegrees(phaseLagDegrees(command, response) + std::arg(exact) * 180.0 / 3.14159265358979323846),
                            0.0, c.lagToleranceDegrees);
            }
        }
    }
}

TEST(ServoModelTest, StepMetricsAreTheClosedFormsWithinOneSample) {
    for (const char* connection : {"SIM:good", "SIM:slow-axis", "SIM:late"}) {
        const UnitProfile* profile = unitProfileNamed(connection + 4, std::strlen(connection + 4));
        UnitRun run(connection);
        run.drive(0.1, [](double) { return 0.0; });
        // drive advances the clock before it sends, so the first new target goes out one tick
        // after now: at 0.101 s following 0.1 s of rest.
        double commandSeconds = static_cast<double>(run.now) / 1e9 + 0.001;
        run.drive(2.0, [](double) { return 0.4; });
        double target = run.command.back();
        double step = target - kNeutralStroke;
        for (int axis = 0; axis < kAxisCount; ++axis) {
            StepMetrics measured = run.step(axis, commandSeconds, target, 0.05 * step);
            StepMetrics exact = servoLoopStepMetrics(unitProfileLoop(*profile, axis), step, 0.05 * step);
            SCOPED_TRACE(std::string(connection) + " axis " + std::to_string(axis + 1));
            ASSERT_TRUE(measured.moved);
            EXPECT_TRUE(measured.settled);
            // A sampled time is the first sample at or after the true one, so these two may be
            // late by up to 1 ms but not early. The rise is a span between two crossings and may
            // err either way.
            for (auto field : {&StepMetrics::delaySeconds, &StepMetrics::settlingSeconds}) {
                EXPECT_GE(measured.*field, exact.*field - 1e-9);
                EXPECT_LE(measured.*field, exact.*field + 0.001 + 1e-9);
            }
            EXPECT_NEAR(measured.riseSeconds, exact.riseSeconds, 0.001 + 1e-9);
            EXPECT_NEAR(measured.overshootPercent, exact.overshootPercent, 0.05);
            EXPECT_NEAR(measured.finalError, 0.0, 1e-6);
        }
    }
}

TEST(ServoModelTest, ALargeStepKeepsToTheSpeedAndAccelerationLimits) {
    UnitRun run("SIM:good");
    // Base speed and curve 0.5: 0.55 stroke/s and 5.25 stroke/s2.
    driverCall(run.driver, &DriverApi::updateMotionParameters_ZOR3DOF, 0, 0, 0.5f, 0.5f, 0);
    run.drive(3.0, [](double) { return 40.0; });
    const std::vector<double>& stroke = run.strokes[0];
    double fastest = 0.0;
    double hardest = 0.0;
    // First and second differences of the stroke, over 0.001 s and its square 1e-6, give speed and
    // acceleration. The second needs a neighbour on both sides, hence the bounds.
    for (std::size_t i = 1; i + 1 < stroke.size(); ++i) {
        fastest = std::fmax(fastest, std::fabs(stroke[i + 1] - stroke[i]) / 0.001);
        hardest = std::fmax(hardest, std::fabs(stroke[i + 1] - 2.0 * stroke[i] + stroke[i - 1]) / 1e-6);
    }
    EXPECT_LE(fastest, 0.55 * 1.001);
    EXPECT_GT(fastest, 0.5) << "it reaches its top speed";
    // The wider margin is for float readings: rounding near 0.7 is up to 3e-8, which the second
    // difference can raise to 1.2e-7, or 0.12 stroke/s2 after the division. Five percent allows
    // about 0.26.
    EXPECT_LE(hardest, 5.25 * 1.05);
    EXPECT_NEAR(stroke.back(), 0.7, 1e-5);
    EXPECT_EQ(driverCall(run.driver, &DriverApi::getStatus_ZOR3DOF, 1), ZOR3DOF_STATUS_READY);
}

// What each profile shows in the measures of a motion test: every fault in
// the one that should catch it, and a good unit in none.
struct ProfileCase {
    const char* connection;
    bool unevenLegs;  // a leg's gain or phase apart from the others' at 1 Hz
    bool late;        // the first motion later than a good unit's
    bool bumpy;       // a bump at the turn of a slow sine
    bool noisy;       // readings that scatter while the unit holds still
    bool off;         // a final error after a step
};

struct ProfileMeasures {
    double gainSpreadDb;
    double phaseSpreadDegrees;
    double scatter;        // the largest of the legs' readings held still, strokes RMS
    double delaySeconds;   // the latest leg's
    double turnaround;     // the largest of the legs', strokes/s2
    double finalError;     // the largest of the legs', strokes
};

// Three fresh units are driven, one each for the sweep, the slow turn and the step, so that no
// measure sees what an earlier motion left behind. The held readings reuse the step's unit on
// purpose, once it has come to rest.
ProfileMeasures measure(const char* connection) {
    ProfileMeasures measures = {};
    UnitRun sweep(connection);
    runSine(sweep, 1.0, 10.0, 4.0);
    SineFit command = sweep.fit(sweep.command, 1.0);
    double gains[kAxisCount];
    double lags[kAxisCount];
    for (int axis = 0; axis < kAxisCount; ++axis) {
        SineFit response = sweep.fit(sweep.strokes[axis], 1.0);
        gains[axis] = gainDb(command, response);
        lags[axis] = phaseLagDegrees(command, response);
    }
    // Only differences between legs are kept. A gain or lag shared by all of them cancels, which
    // is why a late unit does not count as uneven.
    measures.gainSpreadDb = valueSpread(gains, kAxisCount);
    measures.phaseSpreadDegrees = phaseSpreadDegrees(lags, kAxisCount);

    UnitRun turn(connection);
    // At 0.2 Hz this is one settling cycle of 5 s and two measured ones, slow enough for a bump at
    // the reversal to stand out from the sine fitted to the same readings.
    runSine(turn, 0.2, 10.0, 10.0);
    for (int axis = 0; axis < kAxisCount; ++axis) {
        const std::vector<double>& values = turn.strokes[axis];
        SineFit fit = turn.fit(values, 0.2);
        measures.turnaround = std::fmax(
            measures.turnaround, turnaroundDeviation(turn.seconds.data(), values.data(), values.size(), 0.2, fit));
    }

    UnitRun step(connection);
    step.drive(0.1, [](double) { return 0.0; });
    double commandSeconds = static_cast<double>(step.now) / 1e9 + 0.001;
    step.drive(2.0, [](double) { return 10.0; });
    for (int axis = 0; axis < kAxisCount; ++axis) {
        StepMetrics m = step.step(axis, commandSeconds, step.command.back(), 0.0025);
        measures.delaySeconds = std::fmax(measures.delaySeconds, m.delaySeconds);
        measures.finalError = std::fmax(measures.finalError, std::fabs(m.finalError));
    }
    // The target stays the same and the 2 s step is over, so the 500 readings that follow vary by
    // noise alone.
    step.clear();
    step.drive(0.5, [](double) { return 10.0; });
    for (const std::vector<double>& held : step.strokes) {
        double mean = 0.0;
        for (double stroke : held) mean += stroke / static_cast<double>(held.size());
        double squares = 0.0;
        // Taken about each leg's own mean, so a leg resting at a wrong stroke adds to the final
        // error but not to the scatter.
        for (double stroke : held) squares += (stroke - mean) * (stroke - mean) / static_cast<double>(held.size());
        measures.scatter = std::fmax(measures.scatter, std::sqrt(squares));
    }
    return measures;
}

TEST(ServoModelTest, EachProfileShowsItsFaultWhereATestWouldCatchIt) {
    const ProfileCase cases[] = {
        {"SIM:good", false, false, false, false, false},
        {"SIM:slow-axis", true, false, false, false, false},
        {"SIM:late", false, true, false, false, false},
        {"SIM:backlash", false, false, true, false, false},
        {"SIM:noisy", false, false, false, true, false},
        {"SIM:uneven", true, false, false, false, true},
    };
    // The delay is judged against a good unit, since even that one needs time to pass the
    // threshold. Late means more than 20 ms beyond it.
    ProfileMeasures good = measure("SIM:good");
    for (const ProfileCase& c : cases) {
        ProfileMeasures m = measure(c.connection);
        SCOPED_TRACE(c.connection);
        // Each measure is compared with its flag both ways, so a fault that goes unseen fails, and
        // so does a false alarm on another profile.
        EXPECT_EQ(m.gainSpreadDb > 0.3 || m.phaseSpreadDegrees > 3.0, c.unevenLegs)
            << m.gainSpreadDb << " dB, " << m.phaseSpreadDegrees << " degrees";
        EXPECT_EQ(m.delaySeconds > good.delaySeconds + 0.02, c.late) << m.delaySeconds << " s";
        EXPECT_EQ(m.turnaround > 0.08, c.bumpy) << m.turnaround << " strokes/s2";
        EXPECT_EQ(m.scatter > 1e-4, c.noisy) << m.scatter << " strokes";
        EXPECT_EQ(m.finalError > 0.002, c.off) << m.finalError << " strokes";
    }
}

TEST(ServoModelTest, TheNoiseFollowsItsSeedAndNothingElse) {
    // Each call builds its own unit with the clock at 0 and gives it the same 50 ticks at rest, so
    // only the connection text can make two series differ.
    auto readings = [](const char* connection) {
        UnitRun run(connection);
        run.drive(0.05, [](double) { return 0.0; });
        return run.strokes[1];
    };
    EXPECT_EQ(readings("SIM:noisy:3"), readings("SIM:noisy:3"));
    EXPECT_NE(readings("SIM:noisy:3"), readings("SIM:noisy:4"));
    std::vector<double> quiet = readings("SIM:good");
    // The neutral stroke goes through float as the readings do, so exact equality holds even if
    // its double value has no exact float.
    for (double stroke : quiet) EXPECT_EQ(stroke, static_cast<double>(static_cast<float>(kNeutralStroke)));
}

}  // namespace
