/*
 * Holds the console's Spanish wording as plain byte strings, and withCrLf rewrites such a text for
 * output whose line ends are CR LF.
 */
#include "console_texts.h"

const char kBanner[] = "\n *** INICIALIZANDO SISTEMAS ***\n";
const char kPause[] = "\n\n *** PULSE PARA CONTINUAR ***";
const char kMenu[] =
    "\n\n***************************"
    "\n*** ZOR3DOF_TESTPROGRAM ***"
    "\n***************************"
    "\n\n1. ENVIAR COMANDO 3DOF"
    "\n2. ENVIAR POSICION 3DOF"
    "\n3. OBTENER ESTADO 3DOF"
    "\n4. OBTENER ESTADO DRIVER"
    "\n5. ACTUALIZAR PARAMETROS MOTION"
    "\n6. ACTUALIZAR RUMBLING (MANUAL)"
    "\n7. ACTUALIZAR RUMBLING (FICHERO)"
    "\n8. LEER PARAMETROS PLATAFORMA"
    "\n0. SALIR\n\n";
// Moves the cursor to the top left corner, then erases the whole screen.
const char kClear[] = "\x1b[H\x1b[2J";
const char kStarted[] = "\nPlataforma de movimiento arrancada";
const char kStartFailed[] = "\nError al arrancar plataforma de movimiento";
const char kBroadcastIdPrompt[] = "\nESPECIFIQUE ID_PLATAFORMA [0=BROADCAST]: ";
const char kCommandCodePrompt[] = "\nINTRODUCIR CODIGO DE COMANDO: ";
const char kDone[] = "\nHECHO. ENTER PARA SEGUIR";
const char kDriverHungLine[] = "\nEl driver no ha vuelto de la llamada: no se ha cerrado\n";

// Puts a CR before every LF, whatever stands before it: "a\nb" becomes "a\r\nb", but "\r\n" would
// become "\r\r\n", so pass text with bare LF ends.
std::string withCrLf(const std::string& text) {
    std::string converted;
    for (char c : text) {
        if (c == '\n') converted += '\r';
        converted += c;
    }
    return converted;
}
