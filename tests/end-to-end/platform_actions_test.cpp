// Menu options 1 to 5 and 8 end to end: the screens and the exact calls.
#include <fstream>
#include <sys/wait.h>

#include "console_fixture.h"

namespace {


class PlatformActionTest : public ConsoleTest {
protected:
    // The key after an action goes to the wait, not to the menu: the menu is
    // drawn once, after it, and the quitting '0' is all that follows.
    void continueAndQuit() {
        pressKey("z");
        ASSERT_TRUE(expectNext(std::string(kClear) + kMenu));
        EXPECT_EQ(quit(), 0);
        EXPECT_EQ(session.output.substr(session.mark), "0");
    }
};

struct CommandCase {
    const char* typed;
    int sent;
};

void PrintTo(const CommandCase& c, std::ostream* out) { *out << c.typed; }

class CommandCodeTest : public PlatformActionTest, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(CommandCodeTest, SendsTheLowEightBitsAsASignedByte) {
    startAtMenu();
    pressKey("1");
    ASSERT_TRUE(expectNext(std::string("1") + kClear + kBroadcastIdPrompt));
    typeLine("0");
    ASSERT_TRUE(expectNext(std::string("0\n") + kCommandCodePrompt));
    typeLine(GetParam().typed);
    ASSERT_TRUE(expectNext(std::string(GetParam().typed) + "\n" + kDone));
    continueAndQuit();
    EXPECT_EQ(callsNamed("sendCommand_ZOR3DOF"),
              std::vector<std::string>{"sendCommand_ZOR3DOF(" + std::to_string(GetParam().sent) + ",0)"});
}

INSTANTIATE_TEST_SUITE_P(Codes, CommandCodeTest,
                         ::testing::Values(CommandCase{"300", 44}, CommandCase{"200", -56},
                                           CommandCase{"255", -1}, CommandCase{"128", -128},
                                           CommandCase{"-1", -1}, CommandCase{"7", 7},
                                           CommandCase{"0", 0}, CommandCase{"127", 127},
                                           CommandCase{"256", 0}, CommandCase{"-129", 127}));

TEST_F(PlatformActionTest, PositionGoesOutAsTypedInItsOrderWithoutAnId) {
    startAtMenu();
    pressKey("2");
    ASSERT_TRUE(expectNext(std::string("2") + kClear + kFrontalPitchPrompt));
    typeLine("1.5");
    ASSERT_TRUE(expectNext(std::string("1.5\n") + kLateralPitchPrompt));
    typeLine("-0.2");
    ASSERT_TRUE(expectNext(std::string("-0.2\n") + kAccelerationXPrompt));
    typeLine("0.25");
    ASSERT_TRUE(expectNext(std::string("0.25\n") + kAccelerationYPrompt));
    typeLine("1e50");
    ASSERT_TRUE(expectNext(std::string("1e50\n") + kInvalidValue + kAccelerationYPrompt));
    typeLine("0");
    ASSERT_TRUE(expectNext(std::string("0\n") + kAccelerationZPrompt));
    typeLine("1");
    ASSERT_TRUE(expectNext(std::string("1\n") + kDone));
    continueAndQuit();
    EXPECT_EQ(callsNamed("updateMotion_ZOR3DOF"),
              std::vector<std::string>{"updateMotion_ZOR3DOF(1.5," + floatDigits(-0.2f) + ",0.25,0,1)"});
}

TEST_F(PlatformActionTest, SeveralNumbersOnOneLineFillTheNextPrompts) {
    startAtMenu();
    pressKey("2");
    typeLine("0.1 0.2 0.3 0.4 0.5 9");
    ASSERT_TRUE(expect(std::string("0.1 0.2 0.3 0.4 0.5 9\n") + kLateralPitchPrompt + kAccelerationXPrompt +
                       kAccelerationYPrompt + kAccelerationZPrompt + kDone));
    continueAndQuit();
    EXPECT_EQ(callsNamed("updateMotion_ZOR3DOF"),
              std::vector<std::string>{"updateMotion_ZOR3DOF(" + floatDigits(0.1f) + "," + floatDigits(0.2f) + "," +
                                       floatDigits(0.3f) + "," + floatDigits(0.4f) + "," + floatDigits(0.5f) + ")"});
}

TEST_F(PlatformActionTest, PlatformStatusShowsWhatTheDriverAnswers) {
    startAtMenu();
    pressKey("3");
    ASSERT_TRUE(expectNext(std::string("3") + kClear + kBroadcastIdPrompt));
    typeLine("-5");
    ASSERT_TRUE(expectNext(std::string("-5\n") + kPlatformStatusShown + "7"));
    continueAndQuit();
    EXPECT_EQ(calls(), (std::vector<std::string>{"start_ZOR3DOF()", "getStatus_ZOR3DOF(-5)",
                                                 "close_ZOR3DOF()"}));
}

struct DriverTextCase {
    const char* name;
    std::vector<std::string> environment;
    const char* shown;
};

void PrintTo(const DriverTextCase& c, std::ostream* out) { *out << c.name; }

class DriverStatusTest : public PlatformActionTest,
                         public ::testing::WithParamInterface<DriverTextCase> {};

TEST_P(DriverStatusTest, ShowsTheDriverTextAsDataAfterOneCall) {
    startAtMenu(GetParam().environment);
    pressKey("4");
    ASSERT_TRUE(expectNext(std::string("4") + kClear + kDriverStatusShown + GetParam().shown));
    continueAndQuit();
    EXPECT_EQ(calls(), (std::vector<std::string>{"start_ZOR3DOF()", "getLastCommError_ZOR3DOF()",
                                                 "close_ZOR3DOF()"}));
}

INSTANTIATE_TEST_SUITE_P(
    Texts, DriverStatusTest,
    ::testing::Values(DriverTextCase{"Plain", {}, "SIN ERRORES"},
                      DriverTextCase{"Null", {"ZOR3DOF_REC_ERROR=<null>"}, kNullTextShown},
                      DriverTextCase{"FormatLaden", {"ZOR3DOF_REC_ERROR=%s%n%d"}, "%s%n%d"}),
    [](const ::testing::TestParamInfo<DriverTextCase>& param) { return param.param.name; });

TEST_F(PlatformActionTest, MotionParametersGoOutInTheDriverOrderAndTheMenuReturnsAtOnce) {
    startAtMenu();
    pressKey("5");
    ASSERT_TRUE(expectNext(std::string("5") + kClear + kBroadcastIdPrompt));
    typeLine("2");
    ASSERT_TRUE(expectNext(std::string("2\n") + kOptimizationPrompt));
    typeLine("1");
    ASSERT_TRUE(expectNext(std::string("1\n") + kBaseSpeedPrompt));
    typeLine("0.3");
    ASSERT_TRUE(expectNext(std::string("0.3\n") + kAccelerationCurvePrompt));
    typeLine("0.7");
    ASSERT_TRUE(expectNext(std::string("0.7\n") + kMotionTypePrompt));
    typeLine("2");
    ASSERT_TRUE(expectNext(std::string("2\n") + kClear + kMenu));
    EXPECT_EQ(quit(), 0);
    EXPECT_EQ(session.output.substr(session.mark), "0");
    EXPECT_EQ(callsNamed("updateMotionParameters_ZOR3DOF"),
              std::vector<std::string>{"updateMotionParameters_ZOR3DOF(1,2," + floatDigits(0.3f) + "," +
                                       floatDigits(0.7f) + ",2)"});
}

const std::string kReadBack = readBackShown(
    {"7", "2", "1", "0.250000", "0.750000", "5", "0.125000", "0.062500", "1.500000", "2.500000", "3.500000"});

TEST_F(PlatformActionTest, ReadBackShowsElevenLinesInOrder) {
    startAtMenu();
    pressKey("8");
    ASSERT_TRUE(expectNext(std::string("8") + kClear + kDefaultIdPrompt));
    typeLine("0");
    ASSERT_TRUE(expectNext(std::string("0\n") + kReadBack));
    continueAndQuit();
    EXPECT_EQ(calls(),
              (std::vector<std::string>{
                  "start_ZOR3DOF()", "getStatus_ZOR3DOF(0)", "getMotionType_ZOR3DOF(0)",
                  "getOptimizationType_ZOR3DOF(0)", "getBaseSpeed_ZOR3DOF(0)",
                  "getBaseAccelerationCurve_ZOR3DOF(0)", "getRumbleMode_ZOR3DOF(0)",
                  "getRumbleFreq_ZOR3DOF(0)", "getRumbleIntensity_ZOR3DOF(0)",
                  "getAxisPosition_ZOR3DOF(1,0)", "getAxisPosition_ZOR3DOF(2,0)",
                  "getAxisPosition_ZOR3DOF(3,0)", "close_ZOR3DOF()"}));
}

TEST_F(PlatformActionTest, ReadBackLinesStayOnScreenWhileALaterCallBlocks) {
    startAtMenu({"ZOR3DOF_REC_BLOCK=getRumbleMode_ZOR3DOF"});
    pressKey("8");
    typeLine("4");
    ASSERT_TRUE(expect(kReadBackCurveLabel + std::string("0.750000")));
    std::ofstream(releasePath()) << "go";
    ASSERT_TRUE(expectNext(kReadBackRumbleModeLabel + std::string("5")));
    ASSERT_TRUE(expect(axisPositionLabel(3) + "3.500000"));
    continueAndQuit();
    EXPECT_EQ(callsNamed("getAxisPosition_ZOR3DOF").back(), "getAxisPosition_ZOR3DOF(3,4)");
}

}  // namespace
