// The session viewer replays what the real console made the stand-in
// driver do, and agrees with every result the driver recorded.
#include <cstdio>
#include <sys/wait.h>

#include "console_fixture.h"

namespace {

class ViewerOnConsoleTest : public ConsoleTest {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        // Points the console at the simulator's driver. The trace lies in the base fixture's
        // folder, so TearDown removes it before that fixture does its own.
        driverDirectory = SIMULATOR_DRIVER_DIR;
        tracePath = directory + "/trace.txt";
    }
    void TearDown() override {
        std::remove(tracePath.c_str());
        ConsoleTest::TearDown();
    }
    void backToMenu() { ASSERT_TRUE(expect(std::string(kClear) + kMenu)); }
    void readBack() {
        pressKey("8");
        typeLine("0");
        pressKey(" ");
        backToMenu();
    }
    std::string tracePath;
};

TEST_F(ViewerOnConsoleTest, CheckAgreesWithARealConsoleSession) {
    start({"SIM", "2", tracePath});
    ASSERT_TRUE(expect(kPause));
    pressKey(" ");
    backToMenu();
    pressKey("5");
    typeLine("0 1 0.2 0.3 2");
    backToMenu();
    pressKey("2");
    // Pitch, surge and heave at full ask the front for 0.7 + 1.5 * 0.342 = 1.213 of the travel.
    typeLine("1 0.5 1 0.5 1");  // beyond the travel: clamped
    ASSERT_TRUE(expect(kDone));
    pressKey(" ");
    backToMenu();
    for (int read = 0; read < 3; ++read) readBack();  // while it moves
    pressKey("1");
    typeLine("2 1");
    ASSERT_TRUE(expect(kDone));
    pressKey(" ");
    backToMenu();
    readBack();
    pressKey("3");
    typeLine("2");
    pressKey(" ");
    backToMenu();
    // The console has ended before the check, so the viewer reads a finished trace. These calls
    // ran on real time, and the replay must reach the same positions from the recorded times
    // alone.
    EXPECT_EQ(quit(), 0);

    PipedRun run = runPiped(VIEWER_PROGRAM, {"--check", tracePath}, {}, "");
    ASSERT_TRUE(WIFEXITED(run.waitStatus));
    EXPECT_EQ(WEXITSTATUS(run.waitStatus), 0) << run.output;
    EXPECT_NE(run.output.find("all the same"), std::string::npos) << run.output;
    // Agreement over no results at all would pass the check above.
    EXPECT_EQ(run.output.find(" 0 results"), std::string::npos) << run.output;
}

}  // namespace
