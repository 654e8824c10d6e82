// The floor for the Windows live rumble loop of option 6: the same text and
// the same driver calls as the console, with the least a console-API
// program can do for them. Each pass clears the window with the console
// calls (the colours filled once, as they never change), formats its text
// into one buffer and writes it with one call through the same buffered
// standard output, calls the driver, and reads one key with _getch and
// echoes it. Ends on Enter. Like the console, it first waits for a key, so
// that both are timed once wine has settled.
#include <conio.h>
#include <windows.h>

#include <cstdio>

#include "ZOR3DOF_HOSTDRIVER.h"
#include "live_loop_frame.h"

namespace {

void clearWindow(HANDLE output, bool fillColours) {
    CONSOLE_SCREEN_BUFFER_INFO screen;
    if (!GetConsoleScreenBufferInfo(output, &screen)) return;
    DWORD cells = static_cast<DWORD>(screen.dwSize.X) * static_cast<DWORD>(screen.dwSize.Y);
    COORD home = {0, 0};
    DWORD done = 0;
    FillConsoleOutputCharacterA(output, ' ', cells, home, &done);
    if (fillColours) FillConsoleOutputAttribute(output, screen.wAttributes, cells, home, &done);
    SetConsoleCursorPosition(output, home);
}

}  // namespace

int main() {
    HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    static char buffer[8192];
    std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
    std::fputs("\n\n *** PULSE PARA CONTINUAR ***", stdout);
    std::fflush(stdout);
    _getch();
    const int mode = 1;
    float frequency = 0.5f;
    float intensity = 0.5f;
    bool first = true;
    int key = 0;
    do {
        if (key == 'Q') intensity = static_cast<float>(static_cast<double>(intensity) + 0.0005);
        clearWindow(output, first);
        first = false;
        char frame[256];
        std::snprintf(frame, sizeof frame, kManualFrameFormat, static_cast<double>(intensity),
                      static_cast<double>(frequency));
        std::fputs(frame, stdout);
        std::fflush(stdout);
        updateRumble_ZOR3DOF(mode, frequency, intensity);
        key = _getch();
        if (key != '\r') _putch(key);
    } while (key != '\r');
    return 0;
}
