// The simulated platform through the driver's own entry points, with time
// stepped by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "ZOR3DOF_HOSTDRIVER.h"
#include "kinematics.h"
#include "sim_clock.h"
#include "test_files.h"
#include "trace_file.h"

namespace {

// Simulated time in nanoseconds. It stands still unless a test moves it with wait(), so calls made
// without a wait between them see the same instant and a run gives the same numbers each time.
std::int64_t gNow = 0;
std::int64_t handClock() { return gNow; }
double seconds(std::int64_t nanoseconds) { return static_cast<double>(nanoseconds) / 1e9; }

// What getStatus_ZOR3DOF answers for a platform that exists. An unknown id or a driver that is not
// started gives -1 instead.
constexpr int kReady = 1;
constexpr int kMoving = 2;
constexpr int kParked = 0;
constexpr int kParking = 3;
constexpr int kEmergencyStop = 4;

class SimulatorTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The clock starts at 100 s, not 0, while trace times count from the start call: the trace
        // test below still expects its first call at 0.000000000.
        gNow = 100000000000;
        simUseClock(handClock);
        // Reading the error text also empties it, so this drops what an earlier test left behind.
        getLastCommError_ZOR3DOF();
    }
    void TearDown() override {
        // The close comes first, still on the hand clock, so that the trace has its close line
        // before the viewer replays it. It also runs after tests that closed the driver themselves
        // or never had it started. tracePath is set by startPlatforms() alone; tests that call
        // start_ZOR3DOF2 directly skip the replay and remove their own files.
        close_ZOR3DOF();
        simUseClock(nullptr);
        if (!tracePath.empty()) expectTheViewerReplaysTheTrace();
    }
    // Every test's platforms write a trace, which the session viewer then
    // replays with the same times: it must give every recorded result.
    void startPlatforms(const char* count) {
        // mkstemp writes the chosen name over the six X's, so this has to be a writable array. It
        // leaves an empty file, which the driver accepts as a trace not yet written; the
        // descriptor is closed because the driver opens the file by name.
        char path[] = "/tmp/zor3dof-sim-trace-XXXXXX";
        int fd = mkstemp(path);
        ASSERT_GE(fd, 0);
        close(fd);
        tracePath = path;
        ASSERT_EQ(start_ZOR3DOF2("SIM", count, path), 1);
    }
    // Standard error is joined to the pipe so that a failed check prints the viewer's own
    // explanation.
    void expectTheViewerReplaysTheTrace() {
        std::string command = std::string(VIEWER_PROGRAM) + " --check " + tracePath + " 2>&1";
        FILE* viewer = popen(command.c_str(), "r");
        ASSERT_NE(viewer, nullptr);
        std::string output;
        char chunk[512];
        // The output is read to its end before pclose, which waits for the viewer to exit: a
        // viewer blocked on a full pipe would never get there.
        for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, viewer)) > 0;) output.append(chunk, got);
        int status = pclose(viewer);
        // pclose returns a wait status, not an exit code; 0 means a normal exit with code 0. The
        // text is looked for as well, because a check that finds nothing to replay also ends with
        // 0.
        EXPECT_EQ(status, 0) << output;
        EXPECT_NE(output.find("all the same"), std::string::npos) << output;
        std::remove(tracePath.c_str());
    }
    std::string tracePath;
    // Rounded, not cut off, so that a time without an exact binary form, such as 0.3 s, still
    // moves the clock by the whole number of nanoseconds meant.
    static void wait(double time) { gNow += std::llround(time * 1e9); }
    // Hands out the text once: a second call with no new problem in between gives "SIN ERRORES". A
    // test that checks one text twice has to keep it in a variable.
    static std::string lastError() { return getLastCommError_ZOR3DOF(); }
    static void expectAxes(int platformId, const double expected[3], double tolerance = 1e-6) {
        for (int axis = 1; axis <= 3; ++axis) {
            EXPECT_NEAR(getAxisPosition_ZOR3DOF(axis, platformId), expected[axis - 1], tolerance)
                << "axis " << axis << " of platform " << platformId;
        }
    }
};

// The target holds the five values in the order updateMotion_ZOR3DOF takes them, 0.5 being
// neutral: the first pitches, the second rolls, the third adds pitch and the fifth heaves. Strokes
// are fractions of the travel for axes 1 to 3.
struct PoseCase {
    const char* name;
    float target[5];
    double strokes[3];
};

TEST(Kinematics, ActuatorStrokesFollowThePose) {
    // Expected strokes come from the angle's sine. Nose up is 15 degrees: the front pair goes to
    // 0.5 + 1.5 * 0.2588 = 0.888 and the rear to 0.5 - 1.75 * 0.2588 = 0.047. Full surge adds 5
    // degrees, which gives 1.013 in front and -0.099 at the rear: strokesForPose does not clamp,
    // so values beyond the travel are expected here.
    const double s15 = std::sin(15.0 * M_PI / 180.0);
    const double s20 = std::sin(20.0 * M_PI / 180.0);
    const PoseCase cases[] = {
        {"level", {0.5f, 0.5f, 0.5f, 0.5f, 0.5f}, {0.5, 0.5, 0.5}},
        {"nose up", {1, 0.5f, 0.5f, 0.5f, 0.5f}, {0.5 + 1.5 * s15, 0.5 + 1.5 * s15, 0.5 - 1.75 * s15}},
        {"nose down", {0, 0.5f, 0.5f, 0.5f, 0.5f}, {0.5 - 1.5 * s15, 0.5 - 1.5 * s15, 0.5 + 1.75 * s15}},
        {"right side up", {0.5f, 1, 0.5f, 0.5f, 0.5f}, {0.5 - 1.25 * s15, 0.5 + 1.25 * s15, 0.5}},
        {"surge adds pitch", {1, 0.5f, 1, 0.5f, 0.5f}, {0.5 + 1.5 * s20, 0.5 + 1.5 * s20, 0.5 - 1.75 * s20}},
        {"heave up", {0.5f, 0.5f, 0.5f, 0.5f, 1}, {0.7, 0.7, 0.7}},
        {"heave down", {0.5f, 0.5f, 0.5f, 0.5f, 0}, {0.3, 0.3, 0.3}},
    };
    for (const PoseCase& c : cases) {
        double strokes[3];
        strokesForPose(poseFromTarget(c.target[0], c.target[1], c.target[2], c.target[3], c.target[4]),
                       strokes);
        for (int axis = 0; axis < 3; ++axis) EXPECT_NEAR(strokes[axis], c.strokes[axis], 1e-6) << c.name;
        // The viewer shows the pose back from the strokes.
        Pose pose = poseFromTarget(c.target[0], c.target[1], c.target[2], c.target[3], c.target[4]);
        // Three strokes give back exactly three values: pitch, roll and heave. The surge case
        // therefore returns one pitch of 20 degrees, not 15 plus a surge.
        Pose back = poseFromStrokes(strokes);
        EXPECT_NEAR(back.pitchDeg, pose.pitchDeg, 1e-9) << c.name;
        EXPECT_NEAR(back.rollDeg, pose.rollDeg, 1e-9) << c.name;
        EXPECT_NEAR(back.heaveMm, pose.heaveMm, 1e-9) << c.name;
    }
    // The table tilts or lifts in one direction at a time; here pitch, roll and heave are all off
    // neutral, so a term that leaks from one into another would show.
    const Pose combined = {-9.0, 7.5, 12.0};
    double strokes[3];
    strokesForPose(combined, strokes);
    Pose back = poseFromStrokes(strokes);
    EXPECT_NEAR(back.pitchDeg, combined.pitchDeg, 1e-9);
    EXPECT_NEAR(back.rollDeg, combined.rollDeg, 1e-9);
    EXPECT_NEAR(back.heaveMm, combined.heaveMm, 1e-9);
}

TEST_F(SimulatorTest, MotionTakesTimeThatFollowsTheBaseSpeed) {
    startPlatforms("1");
    double settledAt[2] = {0, 0};
    const float speeds[2] = {1.0f, 0.2f};
    // The first run goes from 0.5 up to 0.7, the second from there down to 0.3, twice the distance
    // at the lower speed.
    for (int run = 0; run < 2; ++run) {
        updateMotionParameters_ZOR3DOF(0, 0, speeds[run], 1.0f, 0);
        updateMotion_ZOR3DOF(0.5f, 0.5f, 0.5f, 0.5f, run == 0 ? 1.0f : 0.0f);
        EXPECT_EQ(getStatus_ZOR3DOF(1), kMoving);
        std::int64_t start = gNow;
        double previous = getAxisPosition_ZOR3DOF(1, 1);
        // The 30 s limit is simulated time. A platform that never settles leaves the loop and
        // fails the status check after it, where it would otherwise spin forever.
        while (getStatus_ZOR3DOF(1) == kMoving && seconds(gNow - start) < 30.0) {
            wait(0.01);
            double now = getAxisPosition_ZOR3DOF(1, 1);
            // Never faster than the top speed: 1 stroke/s at speed 1, 0.28 at 0.2.
            EXPECT_LE(std::fabs(now - previous), (0.1 + 0.9 * speeds[run]) * 0.01 + 1e-6);
            previous = now;
        }
        settledAt[run] = seconds(gNow - start);
        EXPECT_EQ(getStatus_ZOR3DOF(1), kReady);
        double expected = run == 0 ? 0.7 : 0.3;
        const double axes[3] = {expected, expected, expected};
        expectAxes(1, axes);
    }
    // 0.2 stroke at 1/s with 10/s² takes 0.3 s; 0.4 stroke at 0.28/s takes about 1.46 s.
    EXPECT_NEAR(settledAt[0], 0.3, 0.03);
    // The 0.028 is 0.28 / 10, what speeding up and braking at 10/s² add to a move at constant
    // speed: 1.429 + 0.028 = 1.457 s. The first run works the same way, 0.2 / 1 + 1 / 10 = 0.3 s.
    // The tolerance leaves room for the 0.01 s steps in which settling is noticed.
    EXPECT_NEAR(settledAt[1], 0.4 / 0.28 + 0.028, 0.03);
}

TEST_F(SimulatorTest, BroadcastReachesEveryPlatformAndUnknownIdsChangeNothing) {
    startPlatforms("3");
    updateMotionParameters_ZOR3DOF(1, 2, 0.25f, 0.75f, 0);
    // Id 0 in the call above set all three platforms; this one changes platform 2 alone, and id 4
    // does not exist, so the motion types end as 2, 1, 2.
    updateMotionParameters_ZOR3DOF(0, 1, 0.5f, 0.5f, 2);
    updateMotionParameters_ZOR3DOF(1, 1, 0.9f, 0.9f, 4);
    EXPECT_NE(lastError().find("plataforma desconocida: 4"), std::string::npos);
    const int motionTypes[] = {2, 1, 2};
    for (int id = 1; id <= 3; ++id) EXPECT_EQ(getMotionType_ZOR3DOF(id), motionTypes[id - 1]) << id;
    EXPECT_EQ(getOptimizationType_ZOR3DOF(0), 1) << "0 reads the default platform";
    EXPECT_FLOAT_EQ(getBaseSpeed_ZOR3DOF(0), 0.25f);
    EXPECT_FLOAT_EQ(getBaseAccelerationCurve_ZOR3DOF(2), 0.5f);
    EXPECT_EQ(lastError(), "SIN ERRORES");
    EXPECT_EQ(getStatus_ZOR3DOF(-1), -1);
    EXPECT_EQ(getMotionType_ZOR3DOF(9), -1);
    EXPECT_NE(lastError().find("plataforma desconocida: 9"), std::string::npos);
    sendCommand_ZOR3DOF(1, 3);
    EXPECT_EQ(getStatus_ZOR3DOF(3), kParking);
    EXPECT_EQ(getStatus_ZOR3DOF(2), kReady);
}

TEST_F(SimulatorTest, EmergencyStopHoldsTheActuatorsUntilReset) {
    startPlatforms("1");
    // Speed 0.2 allows at most 0.28 stroke/s, so after 0.3 s the actuators have risen by no more
    // than 0.084 of the 0.2 asked for. The stop is sure to catch them on the way.
    updateMotionParameters_ZOR3DOF(0, 0, 0.2f, 0.5f, 1);
    updateMotion_ZOR3DOF(0.5f, 0.5f, 0.5f, 0.5f, 1.0f);
    wait(0.3);
    sendCommand_ZOR3DOF(3, 0);
    EXPECT_EQ(getStatus_ZOR3DOF(1), kEmergencyStop);
    double held = getAxisPosition_ZOR3DOF(2, 1);
    EXPECT_GT(held, 0.5);
    EXPECT_LT(held, 0.7);
    updateMotion_ZOR3DOF(0.5f, 0.5f, 0.5f, 0.5f, 0.0f);
    EXPECT_NE(lastError().find("parada de emergencia"), std::string::npos);
    sendCommand_ZOR3DOF(1, 1);
    EXPECT_NE(lastError().find("comando 1 ignorado"), std::string::npos);
    // Long enough for the refused target or the refused park to have run its course, had either
    // been taken. The position is compared as equal, without a tolerance: a stopped actuator may
    // not creep.
    wait(5.0);
    EXPECT_DOUBLE_EQ(getAxisPosition_ZOR3DOF(2, 1), held);
    sendCommand_ZOR3DOF(4, 1);
    EXPECT_EQ(getStatus_ZOR3DOF(1), kReady) << "a reset holds the pose it stopped in";
    updateMotion_ZOR3DOF(0.5f, 0.5f, 0.5f, 0.5f, 0.5f);
    wait(10.0);
    const double level[3] = {0.5, 0.5, 0.5};
    expectAxes(1, level);
}

TEST_F(SimulatorTest, ParkAndReadyMoveBetweenTheEndsOfTravel) {
    startPlatforms("1");
    sendCommand_ZOR3DOF(1, 1);
    EXPECT_EQ(getStatus_ZOR3DOF(1), kParking);
    wait(10.0);
    EXPECT_EQ(getStatus_ZOR3DOF(1), kParked);
    const double parked[3] = {0, 0, 0};
    expectAxes(1, parked);
    // A parked platform refuses targets and says so; command 2 has to lift it to mid travel first.
    updateMotion_ZOR3DOF(1, 1, 1, 1, 1);
    EXPECT_NE(lastError().find("aparcada"), std::string::npos);
    sendCommand_ZOR3DOF(2, 1);
    wait(10.0);
    EXPECT_EQ(getStatus_ZOR3DOF(1), kReady);
    const double level[3] = {0.5, 0.5, 0.5};
    expectAxes(1, level);
    sendCommand_ZOR3DOF(99, 1);
    EXPECT_EQ(lastError(), "comando desconocido: 99");
    EXPECT_EQ(getStatus_ZOR3DOF(1), kReady);
}

TEST_F(SimulatorTest, TargetsBeyondTheTravelAreClampedAndReported) {
    startPlatforms("1");
    updateMotionParameters_ZOR3DOF(0, 0, 1.0f, 1.0f, 0);
    // Full pitch with full heave asks the front actuators for 0.7 + 1.5 * 0.2588 = 1.088, so both
    // stop at 1. The rear one needs 0.247 and keeps it: clamping is per actuator, and the pose
    // reached is not the one asked for.
    updateMotion_ZOR3DOF(1.0f, 0.5f, 0.5f, 0.5f, 1.0f);
    EXPECT_EQ(lastError(), "objetivo fuera de recorrido: eje 1 limitado a 1.000000, eje 2 limitado a 1.000000")
        << "every actuator clamped is named";
    wait(10.0);
    const double s15 = std::sin(15.0 * M_PI / 180.0);
    const double clamped[3] = {1.0, 1.0, 0.7 - 1.75 * s15};
    expectAxes(1, clamped);
    updateMotion_ZOR3DOF(NAN, 0.5f, 0.5f, 0.5f, 0.5f);
    EXPECT_NE(lastError().find("no finito"), std::string::npos);
    wait(10.0);
    expectAxes(1, clamped);
}

TEST_F(SimulatorTest, RumbleGettersReportWhatIsPlaying) {
    startPlatforms("2");
    updateRumble_ZOR3DOF(3, 0.25f, 0.5f);
    EXPECT_EQ(getRumbleMode_ZOR3DOF(2), 3);
    EXPECT_FLOAT_EQ(getRumbleFreq_ZOR3DOF(0), 0.25f);
    EXPECT_FLOAT_EQ(getRumbleIntensity_ZOR3DOF(1), 0.5f);
    // An effect is translated into a mode, a frequency and an intensity: effect 4 at 0.5 reads
    // back as 2, 0.4 and 0.4. An unknown effect leaves these as they are.
    playRumble_ZOR3DOF(4, 0.5f);
    EXPECT_EQ(getRumbleMode_ZOR3DOF(1), 2);
    EXPECT_FLOAT_EQ(getRumbleFreq_ZOR3DOF(1), 0.4f);
    EXPECT_FLOAT_EQ(getRumbleIntensity_ZOR3DOF(2), 0.4f);
    playRumble_ZOR3DOF(10, 1.0f);
    EXPECT_EQ(lastError(), "efecto de rumble desconocido: 10 (0 a 9)");
    EXPECT_EQ(getRumbleMode_ZOR3DOF(1), 2);
    updateRumble_ZOR3DOF(1, 0.5f, -0.0005f);
    EXPECT_FLOAT_EQ(getRumbleIntensity_ZOR3DOF(1), -0.0005f);
    std::string kept = lastError();
    EXPECT_NE(kept.find("intensidad de rumble fuera de [0,1]"), std::string::npos);
    EXPECT_EQ(kept.find("limitado"), std::string::npos) << "the value is kept, not limited: " << kept;
}

TEST_F(SimulatorTest, CallsOutsideAStartReportThatTheDriverIsNotStarted) {
    EXPECT_EQ(getStatus_ZOR3DOF(1), -1);
    EXPECT_EQ(lastError(), "getStatus_ZOR3DOF: driver no arrancado");
    updateMotion_ZOR3DOF(1, 1, 1, 1, 1);
    sendCommand_ZOR3DOF(3, 0);
    // The position getter answers 0 where the others give -1. As 0 is also the parked position,
    // only the status or the error text tells the two apart.
    EXPECT_EQ(getAxisPosition_ZOR3DOF(1, 1), 0.0f);
    ASSERT_EQ(start_ZOR3DOF(), 1);
    EXPECT_EQ(start_ZOR3DOF(), 0) << "one start at a time";
    EXPECT_EQ(getStatus_ZOR3DOF(0), kReady);
    close_ZOR3DOF();
    EXPECT_EQ(getRumbleMode_ZOR3DOF(1), -1);
    EXPECT_EQ(lastError(), "getRumbleMode_ZOR3DOF: driver no arrancado");
}

TEST_F(SimulatorTest, StartTextsItCannotUseFailWithAReason) {
    struct Case {
        const char* texts[3];
        const char* reason;
    };
    // Each row has one unusable text among usable ones, so the reason can come from that one
    // alone. The connection is case-sensitive, and a count with anything after the digits is
    // refused.
    const Case cases[] = {
        {{"COM3", "1", "-"}, "conexion no soportada"},
        {{"sim", "1", "-"}, "conexion no soportada"},
        {{"SIM", "0", "-"}, "numero de plataformas no valido"},
        {{"SIM", "9", "-"}, "numero de plataformas no valido"},
        {{"SIM", "2x", "-"}, "numero de plataformas no valido"},
        {{"SIM", "", "-"}, "numero de plataformas no valido"},
        {{"SIM", "1", "/nonexistent-folder/trace.txt"}, "no se puede abrir la traza"},
    };
    for (const Case& c : cases) {
        EXPECT_NE(start_ZOR3DOF2(c.texts[0], c.texts[1], c.texts[2]), 1) << c.reason;
        // The reason is read before the status is asked: getStatus_ZOR3DOF on a closed driver
        // reports a problem of its own.
        EXPECT_NE(lastError().find(c.reason), std::string::npos) << c.reason;
        EXPECT_EQ(getStatus_ZOR3DOF(1), -1) << "a failed start leaves the driver closed";
    }
}

// Two sessions in one file would read as one that did not happen.
TEST_F(SimulatorTest, ATraceAnotherWriterHoldsRefusesTheStartWithAReason) {
    char path[] = "/tmp/zor3dof-sim-busy-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    TraceFile* other = nullptr;
    std::string reason;
    // The other writer is opened in this same process, so the hold on the file has to work between
    // two opens of one process as well as between processes.
    ASSERT_EQ(traceFileOpen(path, false, &other, &reason), kTraceOpened) << reason;
    EXPECT_EQ(start_ZOR3DOF2("SIM", "1", path), 0);
    EXPECT_EQ(lastError(), "la traza \"" + std::string(path) + "\" esta en uso por otro proceso");
    EXPECT_EQ(getStatus_ZOR3DOF(1), -1) << "the driver stays closed";
    traceFileClose(other);
    ASSERT_EQ(start_ZOR3DOF2("SIM", "1", path), 1) << "free again once the other writer is gone";
    close_ZOR3DOF();
    std::ifstream trace(path);
    std::string header;
    std::getline(trace, header);
    // rfind with position 0 asks whether the line begins with the text. The header being the first
    // line shows that the refused start wrote nothing ahead of it.
    EXPECT_EQ(header.rfind("#ZOR3DOF-TRACE 1 source=simulator", 0), 0u) << "one session, and only the one";
    std::remove(path);
}

// A start that names some other file by mistake (a shell profile) must not
// append trace lines to it; an empty file is a trace not yet written.
TEST_F(SimulatorTest, AFileThatIsNotATraceRefusesTheStartAndStaysAsItWas) {
    char path[] = "/tmp/zor3dof-sim-other-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    const char profile[] = "export PATH=$HOME/bin:$PATH\n";
    // The size less one leaves out the string's closing zero, so the file holds just the text that
    // readFile() has to give back below.
    ASSERT_EQ(write(fd, profile, sizeof profile - 1), static_cast<ssize_t>(sizeof profile - 1));
    close(fd);
    EXPECT_EQ(start_ZOR3DOF2("SIM", "1", path), 0);
    EXPECT_EQ(lastError(), "\"" + std::string(path) + "\" no es una traza: no se le anaden lineas");
    EXPECT_EQ(getStatus_ZOR3DOF(1), -1) << "the driver stays closed";
    EXPECT_EQ(readFile(path), profile);
    std::ofstream(path, std::ios::trunc).close();
    ASSERT_EQ(start_ZOR3DOF2("SIM", "1", path), 1) << "an empty file is fine";
    close_ZOR3DOF();
    std::ifstream trace(path);
    std::string header;
    std::getline(trace, header);
    EXPECT_EQ(header.rfind("#ZOR3DOF-TRACE 1 source=simulator", 0), 0u);
    std::remove(path);
}

TEST_F(SimulatorTest, TraceHasOneLinePerCallWithFloatsThatReadBackExactly) {
    // Quotes, a backslash and a byte above ASCII in the path are escaped in the start line.
    const std::string prefix = "/tmp/zor3dof \"tr\\ace\xc3\xa9\"-";
    std::string path = prefix + "XXXXXX";
    int fd = mkstemp(&path[0]);
    ASSERT_GE(fd, 0);
    close(fd);
    ASSERT_EQ(start_ZOR3DOF2("SIM", "1", path.c_str()), 1);
    wait(0.5);
    // One third has no short decimal form, so it shows whether the trace writes enough digits to
    // get the same float back.
    updateMotion_ZOR3DOF(0.1f, 0.2f, 0.3f, 0.4f, 1.0f / 3.0f);
    wait(0.000000001);
    getStatus_ZOR3DOF(1);
    close_ZOR3DOF();
    std::ifstream traceFile(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(traceFile, line);) lines.push_back(line);
    std::remove(path.c_str());
    // Header, start, motion, status and close, in the order of the calls.
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0].rfind("#ZOR3DOF-TRACE 1 source=simulator started=", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1], "0.000000000 start_ZOR3DOF2(\"SIM\",\"1\",\"/tmp/zor3dof \\\"tr\\\\ace\\xC3\\xA9\\\"-" +
                            path.substr(prefix.size()) + "\") -> 1");
    EXPECT_EQ(lines[3], "0.500000001 getStatus_ZOR3DOF(1) -> 2");
    EXPECT_EQ(lines[4], "0.500000001 close_ZOR3DOF()");
    float values[5];
    // The time and the entry point are part of the format, so all five values are read only if
    // these match too.
    ASSERT_EQ(std::sscanf(lines[2].c_str(), "0.500000000 updateMotion_ZOR3DOF(%f,%f,%f,%f,%f)", &values[0],
                          &values[1], &values[2], &values[3], &values[4]),
              5);
    EXPECT_EQ(values[0], 0.1f);
    EXPECT_EQ(values[4], 1.0f / 3.0f);
}

}  // namespace
