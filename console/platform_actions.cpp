// The one-shot platform actions behind menu options 1 to 5 and 8.
#include <cstdio>

#include "ZOR3DOF_HOSTDRIVER.h"
#include "actions.h"
#include "console_ops.h"
#include "termbase.h"

namespace {

const char kBroadcastIdPrompt[] = "\nESPECIFIQUE ID_PLATAFORMA [0=BROADCAST]: ";

// The format must hold exactly one int conversion, since printf takes the argument's type from it.
void showInt(const char* format, int value) { std::printf(format, value); }

void showFloat(const char* format, float value) { std::printf(format, static_cast<double>(value)); }

// The command code as the driver takes it: its low 8 bits, signed.
signed char commandByte(int commandCode) {
    // The unsigned cast keeps the low byte the same for negative codes: 300 gives 44, and -1 gives
    // 255.
    int low = static_cast<int>(static_cast<unsigned int>(commandCode) & 0xFFu);
    // Subtracting before the cast keeps the value within -128..127, so the conversion never has to
    // wrap: 200 becomes -56 and 127 stays 127.
    return static_cast<signed char>(low >= 0x80 ? low - 0x100 : low);
}

}  // namespace

// The state keeps the whole code as typed; only the byte made from it goes to the driver. A false
// from either prompt returns before the driver is called, so no command goes out half filled in.
bool sendCommandAction(ConsoleState& state) {
    clearScreen();
    if (!promptInt(kBroadcastIdPrompt, &state.platformId)) return false;
    if (!promptInt("\nINTRODUCIR CODIGO DE COMANDO: ", &state.commandCode)) return false;
    termbaseCallDriver(sendCommand_ZOR3DOF, commandByte(state.commandCode), state.platformId);
    std::fputs("\nHECHO. ENTER PARA SEGUIR", stdout);
    return true;
}

bool sendPositionAction(ConsoleState& state) {
    clearScreen();
    if (!promptFloat("\n\nFRONTAL PITCH [0-1]: ", &state.frontalPitch)) return false;
    if (!promptFloat("LATERAL PITCH [0-1]: ", &state.lateralPitch)) return false;
    if (!promptFloat("X ACCELERATION [0-1]: ", &state.accelerationX)) return false;
    if (!promptFloat("Y ACCELERATION [0-1]: ", &state.accelerationY)) return false;
    if (!promptFloat("Z ACCELERATION [0-1]: ", &state.accelerationZ)) return false;
    termbaseCallDriver(updateMotion_ZOR3DOF, state.frontalPitch, state.lateralPitch, state.accelerationX,
                       state.accelerationY, state.accelerationZ);
    std::fputs("\nHECHO. ENTER PARA SEGUIR", stdout);
    return true;
}

bool platformStatusAction(ConsoleState& state) {
    clearScreen();
    if (!promptInt(kBroadcastIdPrompt, &state.platformId)) return false;
    std::printf("\nESTADO ACTUAL 3DOF: %d", termbaseCallDriver(getStatus_ZOR3DOF, state.platformId));
    return true;
}

// The state is not needed, but the parameter stays because the menu table holds every action under
// one function type.
bool driverStatusAction(ConsoleState&) {
    clearScreen();
    // The text is fetched before the label is printed, and a null is replaced below because fputs
    // must not be given one.
    const char* text = termbaseCallDriver(getLastCommError_ZOR3DOF);
    std::fputs("\nESTADO ACTUAL DRIVER: ", stdout);
    std::fputs(text != nullptr ? text : "(null)", stdout);
    return true;
}

bool motionParametersAction(ConsoleState& state) {
    clearScreen();
    if (!promptInt(kBroadcastIdPrompt, &state.platformId)) return false;
    if (!promptInt("\nOPTIMIZACION [0,1]: ", &state.optimization)) return false;
    if (!promptFloat("\nVALOR VELOCIDAD [0-1]: ", &state.baseSpeed)) return false;
    if (!promptFloat("\nVALOR CURVA ACELERACION [0-1]: ", &state.accelerationCurve)) return false;
    if (!promptInt("\nTIPO MOVIMIENTO [0,1,2]: ", &state.motionType)) return false;
    termbaseCallDriver(updateMotionParameters_ZOR3DOF, state.optimization, state.motionType, state.baseSpeed,
                       state.accelerationCurve, state.platformId);
    return true;
}

bool readPlatformParametersAction(ConsoleState& state) {
    clearScreen();
    if (!promptInt("\nESPECIFIQUE ID_PLATAFORMA (0=POR DEFECTO): ", &state.platformId)) return false;
    // One id serves every read below, so the whole listing is about the same platform. Each value
    // is a separate driver call, not part of one snapshot.
    int id = state.platformId;
    showInt("\nSTATUS: %d", termbaseCallDriver(getStatus_ZOR3DOF, id));
    showInt("\nMOTION_TYPE: %d", termbaseCallDriver(getMotionType_ZOR3DOF, id));
    showInt("\nOPTIMIZATION_TYPE: %d", termbaseCallDriver(getOptimizationType_ZOR3DOF, id));
    // The 4 is only a minimum width and six decimals are still printed, so 0.5 shows as 0.500000.
    showFloat("\nVELOCIDAD BASE:   %4f", termbaseCallDriver(getBaseSpeed_ZOR3DOF, id));
    showFloat("\nCURVA ACELERACION: %4f", termbaseCallDriver(getBaseAccelerationCurve_ZOR3DOF, id));
    showInt("\nRUMBLE MODE: %d", termbaseCallDriver(getRumbleMode_ZOR3DOF, id));
    showFloat("\nRUMBLE FREQ: %4f", termbaseCallDriver(getRumbleFreq_ZOR3DOF, id));
    showFloat("\nRUMBLE INT: %4f", termbaseCallDriver(getRumbleIntensity_ZOR3DOF, id));
    // Axes count from 1, and the axis goes before the platform id in the call.
    for (int axis = 1; axis <= 3; ++axis) {
        std::printf("\nAXIS %d POSITION: %4f", axis,
                    static_cast<double>(termbaseCallDriver(getAxisPosition_ZOR3DOF, axis, id)));
    }
    return true;
}
