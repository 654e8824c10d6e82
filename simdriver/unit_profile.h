// The units the stand-in can be: a connection text of "SIM" moves every
// actuator as it always has (straight to its target within the speed and
// acceleration limits); "SIM:<profile>" puts a servo of the named profile
// behind each actuator, a position loop behind a transport delay with the
// same limits, and with the faults the profile has.
#ifndef ZOR3DOF_SIM_UNIT_PROFILE_H
#define ZOR3DOF_SIM_UNIT_PROFILE_H

#include <cstdint>

#include "kinematics.h"
#include "servo_loop.h"

struct AxisServo {
    double naturalHz;       // the position loop's natural frequency
    double damping;         // and its damping ratio
    double gain;            // stroke reached per stroke asked, about the level stroke (1: none)
    double offsetStroke;    // added to the stroke asked (0: none)
    double deadBandStroke;  // play between the loop and the stroke, backlash (0: none)
    double noiseStroke;     // standard deviation of the reading's noise (0: none)
};

struct UnitProfile {
    const char* name;
    const char* what;     // a line for a person
    double delaySeconds;  // from a target (or a command that moves) to the loop taking it
    AxisServo axes[kAxisCount];
};

extern const UnitProfile kUnitProfiles[];
extern const int kUnitProfileCount;

// The profile of the name, or nullptr.
const UnitProfile* unitProfileNamed(const char* name, std::size_t length);

// Reads a connection text: "SIM" (*profile nullptr), "SIM:<profile>" or
// "SIM:<profile>:<seed>" (the noise's seed, decimal, 0 when not given).
// False when the text is none of them; *unknownName is then set when the
// text was "SIM:" with a name that is no profile.
bool parseSimConnection(const char* text, const UnitProfile** profile, std::uint64_t* seed, bool* unknownName);

// The loop of one axis (0 to 2) as the closed forms of servo_loop.h take it.
ServoLoop unitProfileLoop(const UnitProfile& profile, int axis);

#endif
