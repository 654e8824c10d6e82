// The live rumble loops behind menu options 6 and 7: every key redraws the
// screen and sends the values to the driver at once.
#include <cstdio>

#include "ZOR3DOF_HOSTDRIVER.h"
#include "actions.h"
#include "console_ops.h"
#include "termbase.h"

namespace {

constexpr double kRumbleStep = 0.0005;
constexpr double kModulationStep = 0.01;
constexpr int kNoKeyYet = kKeyOther;

// The step is taken in double precision and the result rounded back, with
// no clamping: the platform receives exactly what the keys made.
void step(float* value, double delta) { *value = static_cast<float>(static_cast<double>(*value) + delta); }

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

// A pass's text is formatted into one buffer and printed with one call:
// some C runtimes flush a console's output at every line end of a printf.
void printFrame(const char* format, double first, double second = 0.0) {
    char frame[256];
    std::snprintf(frame, sizeof frame, format, first, second);
    std::fputs(frame, stdout);
}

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
        printFrame(
            "\nMODIFIQUE INTENSIDAD CON 'Q' o 'A'"
            "\nMODIFIQUE FRECUENCIA CON 'W' o 'S'"
            "\n\nIntensidad: %7f"
            "\nFrecuencia: %7f"
            "\n--- PULSE ENTER PARA SALIR ---",
            static_cast<double>(state.rumbleIntensity), static_cast<double>(state.rumbleFrequency));
        termbaseCallDriver(updateRumble_ZOR3DOF, state.rumbleMode, state.rumbleFrequency, state.rumbleIntensity);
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
        printFrame(
            "\nFactor de modulacion: %5f"
            "\n\nMODIFIQUE MODULACION CON '+' o '-'"
            "\n--- PULSE ENTER PARA SALIR ---",
            static_cast<double>(state.modulationFactor));
        termbaseCallDriver(playRumble_ZOR3DOF, state.rumbleMode, state.modulationFactor);
        key = readKeyEchoed();
    } while (!endsLoop(key));
    return key != kKeyEnd;
}
