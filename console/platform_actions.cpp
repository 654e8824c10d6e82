// The one-shot platform actions behind menu options 1 to 5 and 8.
#include <cstdio>

#include "ZOR3DOF_HOSTDRIVER.h"
#include "console_ops.h"
#include "console_state.h"

namespace {

const char kBroadcastIdPrompt[] = "\nESPECIFIQUE ID_PLATAFORMA [0=BROADCAST]: ";

// Each read-back line is flushed before the next driver call, so a call
// that blocks leaves what came before it on the screen.
void showInt(const char* format, int value) {
    std::printf(format, value);
    std::fflush(stdout);
}

void showFloat(const char* format, float value) {
    std::printf(format, static_cast<double>(value));
    std::fflush(stdout);
}

}  // namespace

void sendCommandAction(ConsoleState& state) {
    clearScreen();
    if (!promptInt(kBroadcastIdPrompt, &state.platformId)) return;
    if (!promptInt("\nINTRODUCIR CODIGO DE COMANDO: ", &state.commandCode)) return;
    sendCommand_ZOR3DOF(commandByte(state.commandCode), state.platformId);
    std::fputs("\nHECHO. ENTER PARA SEGUIR", stdout);
}

void sendPositionAction(ConsoleState& state) {
    clearScreen();
    if (!promptFloat("\n\nFRONTAL PITCH [0-1]: ", &state.frontalPitch)) return;
    if (!promptFloat("LATERAL PITCH [0-1]: ", &state.lateralPitch)) return;
    if (!promptFloat("X ACCELERATION [0-1]: ", &state.accelerationX)) return;
    if (!promptFloat("Y ACCELERATION [0-1]: ", &state.accelerationY)) return;
    if (!promptFloat("Z ACCELERATION [0-1]: ", &state.accelerationZ)) return;
    updateMotion_ZOR3DOF(state.frontalPitch, state.lateralPitch, state.accelerationX,
                         state.accelerationY, state.accelerationZ);
    std::fputs("\nHECHO. ENTER PARA SEGUIR", stdout);
}

void platformStatusAction(ConsoleState& state) {
    clearScreen();
    if (!promptInt(kBroadcastIdPrompt, &state.platformId)) return;
    std::printf("\nESTADO ACTUAL 3DOF: %d", getStatus_ZOR3DOF(state.platformId));
}

void driverStatusAction(ConsoleState&) {
    clearScreen();
    const char* text = getLastCommError_ZOR3DOF();
    std::fputs("\nESTADO ACTUAL DRIVER: ", stdout);
    std::fputs(text != nullptr ? text : "(null)", stdout);
}

void motionParametersAction(ConsoleState& state) {
    clearScreen();
    if (!promptInt(kBroadcastIdPrompt, &state.platformId)) return;
    if (!promptInt("\nOPTIMIZACION [0,1]: ", &state.optimization)) return;
    if (!promptFloat("\nVALOR VELOCIDAD [0-1]: ", &state.baseSpeed)) return;
    if (!promptFloat("\nVALOR CURVA ACELERACION [0-1]: ", &state.accelerationCurve)) return;
    if (!promptInt("\nTIPO MOVIMIENTO [0,1,2]: ", &state.motionType)) return;
    updateMotionParameters_ZOR3DOF(state.optimization, state.motionType, state.baseSpeed,
                                   state.accelerationCurve, state.platformId);
}

void readPlatformParametersAction(ConsoleState& state) {
    clearScreen();
    if (!promptInt("\nESPECIFIQUE ID_PLATAFORMA (0=POR DEFECTO): ", &state.platformId)) return;
    int id = state.platformId;
    showInt("\nSTATUS: %d", getStatus_ZOR3DOF(id));
    showInt("\nMOTION_TYPE: %d", getMotionType_ZOR3DOF(id));
    showInt("\nOPTIMIZATION_TYPE: %d", getOptimizationType_ZOR3DOF(id));
    showFloat("\nVELOCIDAD BASE:   %4f", getBaseSpeed_ZOR3DOF(id));
    showFloat("\nCURVA ACELERACION: %4f", getBaseAccelerationCurve_ZOR3DOF(id));
    showInt("\nRUMBLE MODE: %d", getRumbleMode_ZOR3DOF(id));
    showFloat("\nRUMBLE FREQ: %4f", getRumbleFreq_ZOR3DOF(id));
    showFloat("\nRUMBLE INT: %4f", getRumbleIntensity_ZOR3DOF(id));
    for (int axis = 1; axis <= 3; ++axis) {
        std::printf("\nAXIS %d POSITION: %4f", axis,
                    static_cast<double>(getAxisPosition_ZOR3DOF(axis, id)));
        std::fflush(stdout);
    }
}
