// The test console's entry routine and menu loop.
#include <cstdio>

#include "ZOR3DOF_HOSTDRIVER.h"
#include "actions.h"
#include "console_ops.h"
#include "termbase.h"

namespace {

// An action that leaves text to read needs WaitForKey, because the next pass clears the screen at
// once.
enum class AfterAction { WaitForKey, NextPass };

struct MenuOption {
    char key;
    bool (*action)(ConsoleState&);
    AfterAction after;
};

const MenuOption kMenuOptions[] = {
    {'1', sendCommandAction, AfterAction::WaitForKey},    {'2', sendPositionAction, AfterAction::WaitForKey},
    {'3', platformStatusAction, AfterAction::WaitForKey}, {'4', driverStatusAction, AfterAction::WaitForKey},
    {'5', motionParametersAction, AfterAction::NextPass}, {'6', manualRumbleAction, AfterAction::NextPass},
    {'7', rumbleEffectAction, AfterAction::NextPass},     {'8', readPlatformParametersAction, AfterAction::WaitForKey},
};

void printMenu() {
    std::fputs("\n\n***************************", stdout);
    std::fputs("\n*** ZOR3DOF_TESTPROGRAM ***", stdout);
    std::fputs("\n***************************", stdout);
    std::fputs("\n\n1. ENVIAR COMANDO 3DOF", stdout);
    std::fputs("\n2. ENVIAR POSICION 3DOF", stdout);
    std::fputs("\n3. OBTENER ESTADO 3DOF", stdout);
    std::fputs("\n4. OBTENER ESTADO DRIVER", stdout);
    std::fputs("\n5. ACTUALIZAR PARAMETROS MOTION", stdout);
    std::fputs("\n6. ACTUALIZAR RUMBLING (MANUAL)", stdout);
    std::fputs("\n7. ACTUALIZAR RUMBLING (FICHERO)", stdout);
    std::fputs("\n8. LEER PARAMETROS PLATAFORMA", stdout);
    std::fputs("\n0. SALIR\n\n", stdout);
}

// Returns nullptr for a key with no row, including kKeyOther (0x100), which no row's key equals.
// '0' has no row because runMenu handles it before the lookup.
const MenuOption* findOption(int key) {
    for (const MenuOption& option : kMenuOptions) {
        if (option.key == key) return &option;
    }
    return nullptr;
}

// Runs until key '0', the end of input or a stop signal.
void runMenu(ConsoleState& state) {
    for (;;) {
        clearScreen();
        printMenu();
        // The read also flushes standard output, so the menu text is visible before the wait.
        int key = readKeyEchoed();
        if (key == kKeyEnd || key == '0') return;
        // Words left over from the previous action's typed line are dropped here, so they cannot
        // answer this action's first prompt.
        discardPendingInput();
        const MenuOption* option = findOption(key);
        if (option == nullptr) continue;
        // False means input ended or a stop came during the action. Returning, not exiting, lets
        // main still close the driver.
        if (!option->action(state)) return;
        if (option->after == AfterAction::WaitForKey && waitForKey() == kKeyEnd) return;
    }
}

void printArgumentCountError() {
    // The accented letter is two bytes in UTF-8 and one byte, 0xE1, in Latin-1.
    const char* acute = terminalUsesUtf8() ? "\xC3\xA1" : "\xE1";
    std::printf("\nError al indicar el numero de par%smetros como argumentos de entrada...", acute);
}

}  // namespace

int main(int argc, char** argv) {
    consolePrepareOutput();
    std::fputs("\n *** INICIALIZANDO SISTEMAS ***\n", stdout);
    int argumentCount = argc - 1;
    // A wrong count leaves before the terminal or driver is touched, so there is nothing to undo.
    if (argumentCount != 0 && argumentCount != 3) {
        printArgumentCountError();
        std::fflush(stdout);
        return 1;
    }
    terminalOpen();
    // argv[1] to argv[3] are read only when the count is three.
    int started = argumentCount == 0 ? termbaseCallDriver(start_ZOR3DOF)
                                     : termbaseCallDriver(start_ZOR3DOF2, argv[1], argv[2], argv[3]);
    // Only 1 counts as started. Any other result still leads to the menu, where the driver's
    // status can be read.
    if (started == 1) {
        std::fputs("\nPlataforma de movimiento arrancada", stdout);
    } else {
        std::fputs("\nError al arrancar plataforma de movimiento", stdout);
    }
    std::fputs("\n\n *** PULSE PARA CONTINUAR ***", stdout);
    ConsoleState state;
    if (waitForKey() != kKeyEnd) runMenu(state);
    // The driver is closed first because terminalFinish does not return when a stop was asked for.
    termbaseCallDriver(close_ZOR3DOF);
    terminalFinish();
    return 0;
}
