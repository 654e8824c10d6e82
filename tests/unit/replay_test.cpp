// The platform model and the replay of a simulator session in process:
// what a close leaves behind, and times anywhere in their type's range.
#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>

#include "platform_model.h"
#include "replay.h"
#include "trace_format.h"

namespace {

const char kHeader[] = "#ZOR3DOF-TRACE 1 source=simulator started=2026-12-18T16:40:00.000000000Z";

// Replays the lines of one session; every line must parse and fit.
void replayLines(Replay& replay, const std::string& lines) {
    TraceRecord record;
    std::string error;
    ASSERT_TRUE(parseTraceLine(kHeader, &record, &error)) << error;
    replayBegin(replay, record);
    std::istringstream input(lines);
    std::size_t number = 1;
    for (std::string line; std::getline(input, line);) {
        ++number;
        ASSERT_TRUE(parseTraceLine(line, &record, &error)) << line << ": " << error;
        ASSERT_TRUE(replayCall(replay, record, number, &error)) << line << ": " << error;
    }
}

constexpr std::int64_t kSecond = 1000000000;

TEST(PlatformModel, ACloseParksEveryPlatformButOneInEmergencyStop) {
    PlatformModel model = {};
    modelOpen(model, 2, 0);
    modelSetMotionParameters(model, 0, 0, 1.0f, 1.0f, 0);
    modelSetTarget(model, 0.5f, 0.5f, 0.5f, 0.5f, 1.0f);
    modelAdvance(model, kSecond / 10);
    modelSendCommand(model, ZOR3DOF_COMMAND_EMERGENCY_STOP, 2);
    double held = model.platforms[1].axes[0].position;
    ASSERT_GT(held, 0.5);
    ASSERT_LT(held, 0.7);
    modelClose(model);
    modelAdvance(model, 60 * kSecond);
    EXPECT_EQ(modelStatus(model.platforms[0]), ZOR3DOF_STATUS_PARKED);
    EXPECT_EQ(model.platforms[0].axes[0].position, 0.0);
    EXPECT_EQ(modelStatus(model.platforms[1]), ZOR3DOF_STATUS_EMERGENCY_STOP) << "the stop latches through the close";
    EXPECT_EQ(model.platforms[1].axes[0].position, held);
    EXPECT_EQ(model.platforms[1].settings.rumbleMode, 0) << "the rumble stops all the same";
    modelSendCommand(model, ZOR3DOF_COMMAND_RESET, 2);
    EXPECT_EQ(modelStatus(model.platforms[1]), ZOR3DOF_STATUS_READY) << "only a reset moves it again";
}

TEST(Replay, AfterACloseTheParkGoesOnUntilTheActuatorsAreDown) {
    Replay replay;
    replayLines(replay,
                "0.000000000 start_ZOR3DOF2(\"SIM\",\"2\",\"t.txt\") -> 1\n"
                "0.000000000 updateMotionParameters_ZOR3DOF(0,0,0.2,0.5,0)\n"
                "0.100000000 updateMotion_ZOR3DOF(0.5,0.5,0.5,0.5,1)\n"
                "0.200000000 sendCommand_ZOR3DOF(3,2)\n"
                "2.000000000 close_ZOR3DOF()\n");
    ASSERT_TRUE(replay.closed);
    const std::int64_t closedAt = 2 * kSecond;
    PlatformState justAfter = replayStateAt(replay, 0, closedAt + kSecond / 100);
    EXPECT_STREQ(statusName(justAfter.status), "parking");
    EXPECT_GT(justAfter.position[0], 0.0);

    std::int64_t end = replayMotionEnd(replay);
    EXPECT_GT(end, closedAt + kSecond) << "a park from the top at speed 0.2 takes seconds";
    EXPECT_LT(end, closedAt + 10 * kSecond);
    PlatformState down = replayStateAt(replay, 0, end);
    EXPECT_STREQ(statusName(down.status), "closed");
    for (double position : down.position) EXPECT_EQ(position, 0.0);
    EXPECT_FALSE(stateMoving(down));
    PlatformState stopped = replayStateAt(replay, 1, end);
    EXPECT_STREQ(statusName(stopped.status), "emergency stop");
    EXPECT_EQ(stopped.position[0], replayState(replay, 1).position[0]) << "held where it stopped";
    EXPECT_EQ(replayMotionEnd(replay), end) << "asked again, the same end";
}

// Times that go backwards, jump across the whole range or sit at its ends
// are valid input: nothing overflows (the sanitizer build traps if it does).
// Also for a unit with a servo, whose targets fall due after a delay and
// whose loops, once at rest, wait for the next however long it is.
TEST(Replay, TimesAtTheEndsOfTheirRangeReplayWithoutOverflow) {
    for (const char* connection : {"SIM", "SIM:good"}) {
        SCOPED_TRACE(connection);
        Replay replay;
        replayLines(replay, "-9223372036.854775807 start_ZOR3DOF2(\"" + std::string(connection) +
                                "\",\"1\",\"t.txt\") -> 1\n"
                                "9223372036.854775807 updateMotion_ZOR3DOF(0.5,0.5,0.5,0.5,1)\n"
                                "-9223372036.854775807 getAxisPosition_ZOR3DOF(1,1) -> 0.5\n"
                                "9223372036.854775807 getStatus_ZOR3DOF(1) -> 2\n"
                                "9223372036.854775807 sendCommand_ZOR3DOF(1,1)\n"
                                "-1.000000000 close_ZOR3DOF()\n");
        EXPECT_EQ(replay.calls, 6u);
        EXPECT_LE(replayMotionEnd(replay), INT64_MAX);
        PlatformState last = replayStateAt(replay, 0, INT64_MAX);
        EXPECT_STREQ(statusName(last.status), connection == std::string("SIM") ? "closed" : "parking")
            << "a servo's park falls due past the end of time";
        PlatformModel model = {};
        modelOpen(model, 1, INT64_MIN, replay.driver.model.profile);
        modelAdvance(model, INT64_MAX);
        modelAdvance(model, INT64_MIN);
        EXPECT_EQ(model.lastUpdate, INT64_MIN);
    }
}

TEST(Replay, AUnitMovingWhenTheCallsStopComesToRestWithinItsMotion) {
    Replay replay;
    replayLines(replay,
                "0.000000000 start_ZOR3DOF2(\"SIM:slow-axis\",\"1\",\"t.txt\") -> 1\n"
                "0.000000000 updateMotion_ZOR3DOF(0.5,0.5,0.5,0.5,1)\n"
                "0.100000000 getStatus_ZOR3DOF(1) -> 2\n");
    std::int64_t end = replayMotionEnd(replay);
    EXPECT_GT(end, kSecond / 2);
    EXPECT_LT(end, 10 * kSecond);
    // A day later, in one step: the loops stopped long before, at their strokes.
    PlatformState later = replayStateAt(replay, 0, 86400 * kSecond);
    EXPECT_STREQ(statusName(later.status), "ready");
    for (double position : later.position) EXPECT_EQ(position, 0.7);
}

}  // namespace
