/*
 * Holds a fixed table of servo settings and turns a connection text into a pointer to one of its
 * rows and a noise seed. parseSimConnection takes the text from left to right, prefix, name, then
 * seed, and gives up at the first part that does not fit. The profiles handed out are rows of the
 * constant table, so a caller never frees them.
 */
#include "unit_profile.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "ZOR3DOF_HOSTDRIVER.h"

namespace {

constexpr AxisServo kGoodAxis = {8.0, 0.7, 1.0, 0.0, 0.0, 0.0};
constexpr double kGoodDelay = 0.008;

constexpr AxisServo slowAxis() { return {3.0, 0.9, 1.0, 0.0, 0.0, 0.0}; }
// The table's texts give the scale: 0.0025 of stroke is 0.5 mm, so a whole unit is 200 mm, and an
// offset of -0.004 comes to 0.8 mm low.
constexpr AxisServo backlashAxis() { return {8.0, 0.7, 1.0, 0.0, 0.0025, 0.0}; }
constexpr AxisServo noisyAxis() { return {8.0, 0.7, 1.0, 0.0, 0.0, 0.0005}; }
constexpr AxisServo unevenAxis() { return {8.0, 0.7, 0.9, -0.004, 0.0, 0.0}; }

}  // namespace

const UnitProfile kUnitProfiles[] = {
    {"good", "every axis an 8 Hz loop damped 0.7, 8 ms late", kGoodDelay, {kGoodAxis, kGoodAxis, kGoodAxis}},
    {"slow-axis", "axis 3 a 3 Hz loop damped 0.9", kGoodDelay, {kGoodAxis, kGoodAxis, slowAxis()}},
    {"late", "the controller 60 ms late", 0.060, {kGoodAxis, kGoodAxis, kGoodAxis}},
    {"backlash", "axis 1 with 0.5 mm of play", kGoodDelay, {backlashAxis(), kGoodAxis, kGoodAxis}},
    {"noisy", "every reading with 0.1 mm of noise", kGoodDelay, {noisyAxis(), noisyAxis(), noisyAxis()}},
    {"uneven", "axis 2 moving 90 % of the stroke asked, 0.8 mm low", kGoodDelay, {kGoodAxis, unevenAxis(), kGoodAxis}},
};
const int kUnitProfileCount = static_cast<int>(sizeof kUnitProfiles / sizeof kUnitProfiles[0]);

const UnitProfile* unitProfileNamed(const char* name, std::size_t length) {
    for (const UnitProfile& profile : kUnitProfiles) {
        // The name may run on into ":<seed>", so only its length bounds it; without equal lengths
        // "slow" would match "slow-axis".
        if (std::strlen(profile.name) == length && std::strncmp(profile.name, name, length) == 0) return &profile;
    }
    return nullptr;
}

bool parseSimConnection(const char* text, const UnitProfile** profile, std::uint64_t* seed, bool* unknownName) {
    *profile = nullptr;
    *seed = 0;
    *unknownName = false;
    std::size_t prefix = std::strlen(ZOR3DOF_SIM_CONNECTION);
    if (std::strncmp(text, ZOR3DOF_SIM_CONNECTION, prefix) != 0) return false;
    if (text[prefix] == '\0') return true;
    if (text[prefix] != ':') return false;
    const char* name = text + prefix + 1;
    const char* end = std::strchr(name, ':');
    std::size_t length = end != nullptr ? static_cast<std::size_t>(end - name) : std::strlen(name);
    *profile = unitProfileNamed(name, length);
    if (*profile == nullptr) {
        *unknownName = length > 0;
        return false;
    }
    if (end == nullptr) return true;
    const char* digits = end + 1;
    // strtoull itself would take leading blanks or a sign, and turn "-1" into a huge seed.
    if (*digits < '0' || *digits > '9') return false;
    char* after = nullptr;
    errno = 0;
    unsigned long long value = std::strtoull(digits, &after, 10);
    // errno catches a seed too large for the type, *after one with trailing text such as "12x".
    if (errno != 0 || *after != '\0') return false;
    *seed = value;
    return true;
}

ServoLoop unitProfileLoop(const UnitProfile& profile, int axis) {
    return {profile.axes[axis].naturalHz, profile.axes[axis].damping, profile.delaySeconds};
}
