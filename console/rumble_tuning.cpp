// The live rumble loops behind menu options 6 and 7: every key redraws the
// screen and sends the values to the driver at once.
#include <cstdio>

#include "ZOR3DOF_HOSTDRIVER.h"
#include "console_ops.h"
#include "actions.h"

namespace {

constexpr double kRumbleStep = 0.0005;
constexpr double kModulationStep = 0.01;
constexpr int kNoKeyYet = kKeyOther;

// The step is taken in double precision and the result rounded back, with
// no clamping: the platform receives exactly what the keys made.
void step(float* value, double delta) {
    *value = static_cast<float>(static_cast<double>(*value) + delta);
}

void applyManualKey(int key, ConsoleState& state) {
    switch (key) {
        case 'Q': step(&state.rumbleIntensity, kRumbleStep); break;
        case 'A': step(&state.rumbleIntensity, -kRumbleStep); break;
        case 'W': step(&state.rumbleFrequency, kRumbleStep); break;
        case 'S': step(&state.rumbleFrequency, -kRumbleStep); break;
        default: break;
    }
}

void applyEffectKey(int key, ConsoleState& state) {
    if (key == '+') step(&state.modulationFactor, kModulationStep);
    if (key == '-') step(&state.modulationFactor, -kModulationStep);
}

bool endsLoop(int key) { return key == kKeyEnter || key == kKeyEnd; }

}  // namespace

bool manualRumbleAction(ConsoleState& state) {
    clearScreen();
    if (!promptInt("\nRUMBLE MODE [0-10]: ", &state.rumbleMode)) return false;
    if (!promptFloat("\nFRECUENCIA RUMBLING [0-1]: ", &state.rumbleFrequency)) return false;
    if (!promptFloat("\nINTENSIDAD RUMBLING [0-1]: ", &state.rumbleIntensity)) return false;
    int key = kNoKeyYet;
    do {
        clearScreen();
        applyManualKey(key, state);
        std::fputs("\nMODIFIQUE INTENSIDAD CON 'Q' o 'A'", stdout);
        std::fputs("\nMODIFIQUE FRECUENCIA CON 'W' o 'S'", stdout);
        std::printf("\n\nIntensidad: %7f", static_cast<double>(state.rumbleIntensity));
        std::printf("\nFrecuencia: %7f", static_cast<double>(state.rumbleFrequency));
        std::fputs("\n--- PULSE ENTER PARA SALIR ---", stdout);
        callDriver(updateRumble_ZOR3DOF, state.rumbleMode, state.rumbleFrequency, state.rumbleIntensity);
        key = readKeyEchoed();
    } while (!endsLoop(key));
    return key != kKeyEnd;
}

bool rumbleEffectAction(ConsoleState& state) {
    clearScreen();
    if (!promptInt("\nRUMBLE EFFECT NUMBER [0-9]: ", &state.rumbleMode)) return false;
    if (!promptFloat("\nMODULATION BASE [0-1]: ", &state.modulationFactor)) return false;
    int key = kNoKeyYet;
    do {
        clearScreen();
        applyEffectKey(key, state);
        std::printf("\nFactor de modulacion: %5f", static_cast<double>(state.modulationFactor));
        std::fputs("\n\nMODIFIQUE MODULACION CON '+' o '-'", stdout);
        std::fputs("\n--- PULSE ENTER PARA SALIR ---", stdout);
        callDriver(playRumble_ZOR3DOF, state.rumbleMode, state.modulationFactor);
        key = readKeyEchoed();
    } while (!endsLoop(key));
    return key != kKeyEnd;
}
