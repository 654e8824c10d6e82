// The console on the stand-in driver: what a tester without hardware sees.
#include <chrono>

#include "console_fixture.h"

namespace {

// What option 8 shows after option 5 set optimization 1, speed 1, curve 1
// and motion type 2, with every actuator at the stroke.
std::string readBackAt(const char* stroke) {
    return onScreen(readBackShown(
        {"1", "2", "1", "1.000000", "1.000000", "0", "0.000000", "0.000000", stroke, stroke, stroke}));
}

class SimulatedPlatformTest : public ConsoleTest {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        driverDirectory = SIMULATOR_DRIVER_DIR;
    }
    // Option 8 for the default platform; returns all it showed.
    std::string readBack() {
        std::size_t from = session.output.size();
        pressKey("8");
        typeLine("0");
        pressKey(" ");
        EXPECT_TRUE(expect(std::string(kClear) + kMenu));
        return session.output.substr(from, session.mark - from);
    }
};

TEST_F(SimulatedPlatformTest, ReadBackFollowsTheParametersAndTheMotionSent) {
    startAtMenu();
    pressKey("5");
    typeLine("0 1 1 1 2");
    ASSERT_TRUE(expect(std::string(kClear) + kMenu));
    ASSERT_TRUE(readBack().find(readBackAt("0.500000")) != std::string::npos);

    pressKey("2");
    typeLine("0.5 0.5 0.5 0.5 1");  // full heave: every actuator rises 40 mm
    ASSERT_TRUE(expect(kDone));
    pressKey(" ");
    ASSERT_TRUE(expect(std::string(kClear) + kMenu));
    const std::string settled = readBackAt("0.700000");
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    bool reached = false;
    while (!reached && std::chrono::steady_clock::now() < deadline) {
        reached = readBack().find(settled) != std::string::npos;
    }
    EXPECT_TRUE(reached) << "the platform never settled at full heave";
    EXPECT_EQ(quit(), 0);
}

TEST_F(SimulatedPlatformTest, ABadStartTextFailsTheStartAndOptionFourSaysWhy) {
    start({"COM1", "1", "-"});
    ASSERT_TRUE(expect(kStartFailed));
    pressKey(" ");
    pressKey("4");
    ASSERT_TRUE(expect(kDriverStatusShown + std::string("conexion no soportada: \"COM1\" (use SIM)")));
    pressKey(" ");
    EXPECT_EQ(quit(), 0);
}

}  // namespace
