// The console's own texts, as the tests and the benchmarks expect them byte
// for byte, with the line feeds the console writes.
#ifndef ZOR3DOF_CONSOLE_TEXTS_H
#define ZOR3DOF_CONSOLE_TEXTS_H

#include <string>
#include <vector>

// The start and the menu.
extern const char kBanner[];
extern const char kStarted[];
extern const char kStartFailed[];
extern const char kPause[];
extern const char kMenuTitle[];
extern const char kMenu[];  // the title and every option
extern const char kClear[];
// Option 1, and the id that options 1, 3 and 5 ask for first.
extern const char kBroadcastIdPrompt[];
extern const char kCommandCodePrompt[];
extern const char kDone[];  // after options 1 and 2
// Option 2.
extern const char kFrontalPitchPrompt[];
extern const char kLateralPitchPrompt[];
extern const char kAccelerationXPrompt[];
extern const char kAccelerationYPrompt[];
extern const char kAccelerationZPrompt[];
// Options 3 and 4, each before the driver's answer.
extern const char kPlatformStatusShown[];
extern const char kDriverStatusShown[];
extern const char kNullTextShown[];  // option 4's answer for a driver text that is null
// Option 5.
extern const char kOptimizationPrompt[];
extern const char kBaseSpeedPrompt[];
extern const char kAccelerationCurvePrompt[];
extern const char kMotionTypePrompt[];
// Option 6 and its live loop.
extern const char kRumbleModePrompt[];
extern const char kRumbleFrequencyPrompt[];
extern const char kRumbleIntensityPrompt[];
extern const char kIntensityKeys[];
extern const char kFrequencyKeys[];
extern const char kIntensityShown[];
extern const char kFrequencyShown[];
extern const char kLoopEnd[];  // the last line of both live loops
// Option 7 and its live loop.
extern const char kRumbleEffectPrompt[];
extern const char kModulationBasePrompt[];
extern const char kModulationShown[];
extern const char kModulationKeys[];
// Option 8.
extern const char kDefaultIdPrompt[];
// A typed value that is refused, before its prompt comes again.
extern const char kInvalidValue[];
// Standard error, when a stop ends the run inside a driver call that never returned.
extern const char kDriverHungLine[];

// The message of a wrong argument count, with the a acute as the locale
// writes it ("\xe1" or "\xc3\xa1").
std::string argumentCountError(const std::string& acute);

// Option 8's eleven answers, each value as the console prints it ("%d",
// "%4f"): status, motion type, optimization type, base speed, acceleration
// curve, rumble mode, frequency and intensity, then axes 1 to 3.
std::string readBackShown(const std::vector<std::string>& values);
// Each line's label, before its value.
extern const char kReadBackStatusLabel[];
extern const char kReadBackMotionTypeLabel[];
extern const char kReadBackOptimizationLabel[];
extern const char kReadBackSpeedLabel[];
extern const char kReadBackCurveLabel[];
extern const char kReadBackRumbleModeLabel[];
extern const char kReadBackRumbleFrequencyLabel[];
extern const char kReadBackRumbleIntensityLabel[];
std::string axisPositionLabel(int axis);

// Option 6's frame after the clear, and the values in it.
std::string manualRumbleValues(float intensity, float frequency);
std::string manualRumbleFrame(float intensity, float frequency);
// Option 7's frame after the clear.
std::string rumbleEffectFrame(float modulation);

// The text with CR LF line ends, as a terminal shows it and as Windows text
// mode writes it.
std::string withCrLf(const std::string& text);

// The text's last line (line feeds at its end ignored), as a screen
// capture shows it.
std::string lastLineOf(const std::string& text);
// The text without the line feeds before and after it.
std::string withoutOuterLineFeeds(const std::string& text);

#endif
