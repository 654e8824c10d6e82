/*
 * Supplies the console output a test expects, as fixed byte strings and as functions that join
 * those strings with values. The frame builders return what follows a screen clear, so a caller
 * that compares a whole redraw puts kClear in front itself. Line ends here are bare line feeds;
 * withCrLf turns finished text into the form a terminal shows. The last two functions go the other
 * way and cut a text down to the part worth comparing. Nothing here keeps state, so the calls can
 * come in any order.
 */
#include "console_texts.h"

#include <cstdio>

// A macro rather than an array, because only literals join at compile time: kMenuTitle and the
// head of kMenu then stay the same bytes, and a wait for the title also matches the full menu.
#define ZOR3DOF_MENU_TITLE \
    "\n\n***************************" \
    "\n*** ZOR3DOF_TESTPROGRAM ***" \
    "\n***************************"

// A const array at namespace scope is local to its file unless an earlier declaration says extern.
// The header included above has those declarations, so a new text needs one there before other
// files can use it.
const char kBanner[] = "\n *** INICIALIZANDO SISTEMAS ***\n";
const char kStarted[] = "\nPlataforma de movimiento arrancada";
const char kStartFailed[] = "\nError al arrancar plataforma de movimiento";
const char kPause[] = "\n\n *** PULSE PARA CONTINUAR ***";
const char kMenuTitle[] = ZOR3DOF_MENU_TITLE;
const char kMenu[] =
    ZOR3DOF_MENU_TITLE
    "\n\n1. ENVIAR COMANDO 3DOF"
    "\n2. ENVIAR POSICION 3DOF"
    "\n3. OBTENER ESTADO 3DOF"
    "\n4. OBTENER ESTADO DRIVER"
    "\n5. ACTUALIZAR PARAMETROS MOTION"
    "\n6. ACTUALIZAR RUMBLING (MANUAL)"
    "\n7. ACTUALIZAR RUMBLING (FICHERO)"
    "\n8. LEER PARAMETROS PLATAFORMA"
    "\n0. SALIR\n\n";
const char kClear[] = "\x1b[H\x1b[2J";
const char kBroadcastIdPrompt[] = "\nESPECIFIQUE ID_PLATAFORMA [0=BROADCAST]: ";
const char kCommandCodePrompt[] = "\nINTRODUCIR CODIGO DE COMANDO: ";
const char kDone[] = "\nHECHO. ENTER PARA SEGUIR";
const char kFrontalPitchPrompt[] = "\n\nFRONTAL PITCH [0-1]: ";
const char kLateralPitchPrompt[] = "LATERAL PITCH [0-1]: ";
const char kAccelerationXPrompt[] = "X ACCELERATION [0-1]: ";
const char kAccelerationYPrompt[] = "Y ACCELERATION [0-1]: ";
const char kAccelerationZPrompt[] = "Z ACCELERATION [0-1]: ";
const char kPlatformStatusShown[] = "\nESTADO ACTUAL 3DOF: ";
const char kDriverStatusShown[] = "\nESTADO ACTUAL DRIVER: ";
const char kNullTextShown[] = "(null)";
const char kOptimizationPrompt[] = "\nOPTIMIZACION [0,1]: ";
const char kBaseSpeedPrompt[] = "\nVALOR VELOCIDAD [0-1]: ";
const char kAccelerationCurvePrompt[] = "\nVALOR CURVA ACELERACION [0-1]: ";
const char kMotionTypePrompt[] = "\nTIPO MOVIMIENTO [0,1,2]: ";
const char kRumbleModePrompt[] = "\nRUMBLE MODE [0-10]: ";
const char kRumbleFrequencyPrompt[] = "\nFRECUENCIA RUMBLING [0-1]: ";
const char kRumbleIntensityPrompt[] = "\nINTENSIDAD RUMBLING [0-1]: ";
const char kIntensityKeys[] = "\nMODIFIQUE INTENSIDAD CON 'Q' o 'A'";
const char kFrequencyKeys[] = "\nMODIFIQUE FRECUENCIA CON 'W' o 'S'";
const char kIntensityShown[] = "\n\nIntensidad: ";
const char kFrequencyShown[] = "\nFrecuencia: ";
const char kLoopEnd[] = "\n--- PULSE ENTER PARA SALIR ---";
const char kRumbleEffectPrompt[] = "\nRUMBLE EFFECT NUMBER [0-9]: ";
const char kModulationBasePrompt[] = "\nMODULATION BASE [0-1]: ";
const char kModulationShown[] = "\nFactor de modulacion: ";
const char kModulationKeys[] = "\n\nMODIFIQUE MODULACION CON '+' o '-'";
const char kDefaultIdPrompt[] = "\nESPECIFIQUE ID_PLATAFORMA (0=POR DEFECTO): ";
const char kInvalidValue[] = "\nVALOR NO VALIDO\n";
const char kDriverHungLine[] = "\nEl driver no ha vuelto de la llamada: no se ha cerrado\n";

const char kReadBackStatusLabel[] = "\nSTATUS: ";
const char kReadBackMotionTypeLabel[] = "\nMOTION_TYPE: ";
const char kReadBackOptimizationLabel[] = "\nOPTIMIZATION_TYPE: ";
const char kReadBackSpeedLabel[] = "\nVELOCIDAD BASE:   ";
const char kReadBackCurveLabel[] = "\nCURVA ACELERACION: ";
const char kReadBackRumbleModeLabel[] = "\nRUMBLE MODE: ";
const char kReadBackRumbleFrequencyLabel[] = "\nRUMBLE FREQ: ";
const char kReadBackRumbleIntensityLabel[] = "\nRUMBLE INT: ";

namespace {

// The order is that of the values given to readBackShown, which pairs label and value by index
// alone. A label moved or inserted here shifts every value after it to another label.
const char* const kReadBackLabels[] = {
    kReadBackStatusLabel, kReadBackMotionTypeLabel, kReadBackOptimizationLabel,    kReadBackSpeedLabel,
    kReadBackCurveLabel,  kReadBackRumbleModeLabel, kReadBackRumbleFrequencyLabel, kReadBackRumbleIntensityLabel};

// The widths in use, 5 and 7, are minimums and change no ordinary number: with six decimals even 0
// takes eight characters, "0.000000". The largest float needs 47 characters with its sign, so 64
// hold any value.
std::string formatted(const char* format, float value) {
    char text[64];
    std::snprintf(text, sizeof text, format, static_cast<double>(value));
    return text;
}

}  // namespace

// The accented letter comes from the caller because its bytes depend on the encoding: "\xe1" is
// one byte in Latin-1, "\xc3\xa1" are two in UTF-8.
std::string argumentCountError(const std::string& acute) {
    return "\nError al indicar el numero de par" + acute + "metros como argumentos de entrada...";
}

std::string axisPositionLabel(int axis) { return "\nAXIS " + std::to_string(axis) + " POSITION: "; }

std::string readBackShown(const std::vector<std::string>& values) {
    std::string shown;
    const std::size_t labels = sizeof kReadBackLabels / sizeof kReadBackLabels[0];
    for (std::size_t i = 0; i < values.size(); ++i) {
        // Past the eight fixed labels the index becomes an axis number counted from 1: i = 8 gives
        // 8 - 8 + 1 = 1, and i = 10 gives axis 3. Fewer values give a shorter text, and none give
        // an empty one.
        shown += i < labels ? std::string(kReadBackLabels[i]) : axisPositionLabel(static_cast<int>(i - labels + 1));
        shown += values[i];
    }
    return shown;
}

// Intensity comes first, and both parameters are floats, so swapped arguments still compile. With
// 0.25 and 0.001 the lines end in "Intensidad: 0.250000" and "Frecuencia: 0.001000".
std::string manualRumbleValues(float intensity, float frequency) {
    return kIntensityShown + formatted("%7f", intensity) + kFrequencyShown + formatted("%7f", frequency);
}

std::string manualRumbleFrame(float intensity, float frequency) {
    return std::string(kIntensityKeys) + kFrequencyKeys + manualRumbleValues(intensity, frequency) + kLoopEnd;
}

std::string rumbleEffectFrame(float modulation) {
    return kModulationShown + formatted("%5f", modulation) + kModulationKeys + kLoopEnd;
}

// Every line feed gets a carriage return, even one that already has it: "\r\n" would become
// "\r\r\n". Convert a text once only.
std::string withCrLf(const std::string& text) {
    std::string converted;
    for (char c : text) {
        if (c == '\n') converted += '\r';
        converted += c;
    }
    return converted;
}

std::string lastLineOf(const std::string& text) {
    std::size_t end = text.find_last_not_of('\n');
    if (end == std::string::npos) return "";
    // The search runs backwards from the last character that is not a line feed. For "a\nbc\n\n"
    // end is 3, the line feed found is at 1, and the result is the two characters from 2, "bc". A
    // text of one line has none to find and starts at 0.
    std::size_t lineFeed = text.rfind('\n', end);
    std::size_t start = lineFeed == std::string::npos ? 0 : lineFeed + 1;
    return text.substr(start, end + 1 - start);
}

// Inner line feeds stay, and so do spaces and carriage returns at the ends: "\n\nx\ny\n" gives
// "x\ny". A text of line feeds alone gives an empty string, and the early return keeps npos out of
// substr.
std::string withoutOuterLineFeeds(const std::string& text) {
    std::size_t start = text.find_first_not_of('\n');
    if (start == std::string::npos) return "";
    return text.substr(start, text.find_last_not_of('\n') + 1 - start);
}
