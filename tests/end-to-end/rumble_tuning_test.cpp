// Menu options 6 and 7 end to end: live keys, the values shown and sent.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "console_fixture.h"

namespace {

// Every test keeps its own float copy of the value being tuned and moves it by the step that the
// pressed key should cause. That copy is checked twice: against the screen redrawn after the key,
// and, once quit() has ended the console, against the driver calls in the log. Each expected call
// list therefore begins with the call made on entering the loop, before a key is pressed. The
// comparisons are on exact text, so the copy has to round just as the console's value does.
std::string manualScreen(float intensity, float frequency) {
    return kClear + manualRumbleFrame(intensity, frequency);
}

std::string effectScreen(float modulation) { return kClear + rumbleEffectFrame(modulation); }

// Adds in double and rounds back to float on each press. The rounding error builds up from press
// to press, so a hundred steps of 0.01 may differ in the last digits from one step of 1.0;
// expected values must be stepped one key at a time.
float stepped(float value, double delta) {
    return static_cast<float>(static_cast<double>(value) + delta);
}

// Frequency comes before intensity here, the reverse of manualScreen. Both are floats, so the
// compiler accepts a swapped pair.
std::string rumbleCall(int mode, float frequency, float intensity) {
    return "updateRumble_ZOR3DOF(" + std::to_string(mode) + "," + floatDigits(frequency) + "," +
           floatDigits(intensity) + ")";
}

class RumbleTest : public ConsoleTest {
protected:
    // Stops at the echo of the intensity line and leaves the first screen unread, so that the
    // caller can match it with expectNext and its own numbers.
    void startManual(const std::string& mode, const std::string& frequency, const std::string& intensity) {
        startAtMenu();
        pressKey("6");
        ASSERT_TRUE(expectNext(std::string("6") + kClear + kRumbleModePrompt));
        typeLine(mode);
        ASSERT_TRUE(expectNext(mode + "\n" + kRumbleFrequencyPrompt));
        typeLine(frequency);
        ASSERT_TRUE(expectNext(frequency + "\n" + kRumbleIntensityPrompt));
        typeLine(intensity);
        ASSERT_TRUE(expect(intensity + "\n"));
    }
};

TEST_F(RumbleTest, IntensityStepsDownPastZeroAndEachValueIsShownAndSent) {
    startManual("3", "0.25", "0.001");
    float intensity = 0.001f;
    std::vector<std::string> expected = {rumbleCall(3, 0.25f, intensity)};
    ASSERT_TRUE(expectNext(manualScreen(intensity, 0.25f)));
    for (int press = 0; press < 3; ++press) {
        pressKey("A");
        intensity = stepped(intensity, -0.0005);
        expected.push_back(rumbleCall(3, 0.25f, intensity));
        ASSERT_TRUE(expectNext("A" + manualScreen(intensity, 0.25f)));
    }
    // The steps run 0.001, 0.0005, about 0, -0.0005. Rounding may leave the last float slightly
    // off, but six decimals hide that.
    EXPECT_NE(session.output.rfind(lastLineOf(kIntensityShown) + "-0.000500"), std::string::npos);
    pressKey("\r");
    ASSERT_TRUE(expectNext(std::string(kClear) + kMenu));
    EXPECT_EQ(quit(), 0);
    std::vector<std::string> sent = callsNamed("updateRumble_ZOR3DOF");
    EXPECT_EQ(sent, expected);
    ASSERT_FALSE(sent.empty());
    // Intensity is the last argument, so its digits start after the last comma; strtof stops at
    // the closing parenthesis.
    std::size_t lastComma = sent.back().rfind(',');
    EXPECT_NEAR(std::strtof(sent.back().c_str() + lastComma + 1, nullptr), -0.0005f, 1e-6f)
        << "three steps down from 0.001 pass below zero";
}

TEST_F(RumbleTest, OnlyTheUpperCaseKeysStepAndEveryOtherKeyResends) {
    startManual("1", "0.5", "0.5");
    ASSERT_TRUE(expectNext(manualScreen(0.5f, 0.5f)));
    float frequency = 0.5f;
    float intensity = 0.5f;
    std::vector<std::string> expected = {rumbleCall(1, frequency, intensity)};
    struct Key {
        std::string bytes;
        std::string echo;
        double intensityStep;
        double frequencyStep;
    };
    // The two escape sequences end in A and S. Read byte by byte, those letters would step a value
    // down, so an unchanged screen shows that each sequence was taken as one key.
    const Key keys[] = {{"q", "q", 0, 0},       {"a", "a", 0, 0},         {"w", "w", 0, 0},
                        {"s", "s", 0, 0},       {"Q", "Q", 0.0005, 0},    {"W", "W", 0, 0.0005},
                        {"S", "S", 0, -0.0005}, {"\x1b[A", "", 0, 0},     {"\x1bOS", "", 0, 0},
                        {"+", "+", 0, 0}};
    for (const Key& key : keys) {
        pressKey(key.bytes);
        if (key.intensityStep != 0) intensity = stepped(intensity, key.intensityStep);
        if (key.frequencyStep != 0) frequency = stepped(frequency, key.frequencyStep);
        expected.push_back(rumbleCall(1, frequency, intensity));
        ASSERT_TRUE(expectNext(key.echo + manualScreen(intensity, frequency)))
            << ::testing::PrintToString(key.bytes);
    }
    pressKey("\r");
    ASSERT_TRUE(expectNext(std::string(kClear) + kMenu));
    EXPECT_EQ(quit(), 0);
    EXPECT_EQ(callsNamed("updateRumble_ZOR3DOF"), expected);
}

TEST_F(RumbleTest, EnterAsTheFirstKeyLeavesAfterOneCall) {
    // Neither the negative frequency nor the intensity above 1 is clamped or refused: both reach
    // the driver as typed.
    startManual("10", "-1", "2");
    ASSERT_TRUE(expectNext(manualScreen(2.0f, -1.0f)));
    pressKey("\r");
    ASSERT_TRUE(expectNext(std::string(kClear) + kMenu));
    EXPECT_EQ(quit(), 0);
    EXPECT_EQ(callsNamed("updateRumble_ZOR3DOF"), std::vector<std::string>{rumbleCall(10, -1.0f, 2.0f)});
}

TEST_F(RumbleTest, EffectModulationStepsTypedAheadAreEachHandledInOrder) {
    startAtMenu();
    pressKey("7");
    ASSERT_TRUE(expectNext(std::string("7") + kClear + kRumbleEffectPrompt));
    typeLine("4");
    ASSERT_TRUE(expectNext(std::string("4\n") + kModulationBasePrompt));
    typeLine("0");
    ASSERT_TRUE(expectNext("0\n" + effectScreen(0.0f)));
    // The keys must not arrive while the terminal is still in line mode, where it would hold them
    // back until a line end.
    ASSERT_TRUE(waitForLineMode(session, false));
    typeBytes(session, std::string(100, '+') + "-" + "\r");
    float modulation = 0.0f;
    // The base modulation is sent once on entry, so the list ends with 1 + 100 + 1 = 102 calls;
    // the closing Enter adds none.
    std::vector<std::string> expected = {"playRumble_ZOR3DOF(4,0)"};
    for (int press = 0; press < 100; ++press) {
        modulation = stepped(modulation, 0.01);
        expected.push_back("playRumble_ZOR3DOF(4," + floatDigits(modulation) + ")");
        ASSERT_TRUE(expectNext("+" + effectScreen(modulation))) << press;
    }
    modulation = stepped(modulation, -0.01);
    expected.push_back("playRumble_ZOR3DOF(4," + floatDigits(modulation) + ")");
    ASSERT_TRUE(expectNext("-" + effectScreen(modulation)));
    ASSERT_TRUE(expectNext(std::string(kClear) + kMenu));
    EXPECT_EQ(quit(), 0);
    EXPECT_EQ(callsNamed("playRumble_ZOR3DOF"), expected);
}

TEST_F(RumbleTest, ALineEndSplitBetweenItsCrAndLfIsOneEnter) {
    startAtMenu();
    ASSERT_TRUE(waitForLineMode(session, false));
    typeBytes(session, "6" "1 0.5 0.5\r");  // typed ahead: the line ends in a CR alone
    ASSERT_TRUE(expect(manualScreen(0.5f, 0.5f)));
    typeBytes(session, "\n");  // the LF of that line end, read apart from it
    // Had the LF counted as a second Enter, the loop would have ended and Q would have met the
    // menu instead of stepping the intensity.
    pressKey("Q");
    ASSERT_TRUE(expectNext("Q" + manualScreen(stepped(0.5f, 0.0005), 0.5f)));
    pressKey("\r");
    ASSERT_TRUE(expectNext(std::string(kClear) + kMenu));
    EXPECT_EQ(quit(), 0);
    EXPECT_EQ(callsNamed("updateRumble_ZOR3DOF").size(), 2u);
}

TEST_F(RumbleTest, AnEscapeSequenceWhoseBytesComeSlowlyIsStillOneKey) {
    startManual("1", "0.5", "0.5");
    ASSERT_TRUE(expectNext(manualScreen(0.5f, 0.5f)));
    pressKey("\x1b");
    // The rest of an arrow key, as a slow network link would bring it.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    // If the console had given up waiting after the escape byte, this A would be a key of its own
    // and lower the intensity.
    typeBytes(session, "[A");
    ASSERT_TRUE(expectNext(manualScreen(0.5f, 0.5f))) << "the arrow is one key that changes nothing";
    pressKey("Q");
    ASSERT_TRUE(expectNext("Q" + manualScreen(stepped(0.5f, 0.0005), 0.5f)));
    pressKey("\r");
    ASSERT_TRUE(expectNext(std::string(kClear) + kMenu));
    EXPECT_EQ(quit(), 0);
    EXPECT_EQ(callsNamed("updateRumble_ZOR3DOF"),
              (std::vector<std::string>{rumbleCall(1, 0.5f, 0.5f), rumbleCall(1, 0.5f, 0.5f),
                                        rumbleCall(1, 0.5f, stepped(0.5f, 0.0005))}));
}

}  // namespace
