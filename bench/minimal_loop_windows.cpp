// The least a live-loop pass can do in a Windows console: clear the window
// with the console calls the console uses, write the loop's text in one
// write through a fully buffered standard output as the console does, read
// one key with _getch and echo it. Ends on Enter. Like the console, it
// first waits for a key, so that both are timed once wine has settled.
#include <conio.h>
#include <windows.h>

#include <cstdio>

namespace {

void clearWindow(HANDLE output) {
    CONSOLE_SCREEN_BUFFER_INFO screen;
    if (!GetConsoleScreenBufferInfo(output, &screen)) return;
    DWORD cells = static_cast<DWORD>(screen.dwSize.X) * static_cast<DWORD>(screen.dwSize.Y);
    COORD home = {0, 0};
    DWORD done = 0;
    FillConsoleOutputCharacterA(output, ' ', cells, home, &done);
    FillConsoleOutputAttribute(output, screen.wAttributes, cells, home, &done);
    SetConsoleCursorPosition(output, home);
}

}  // namespace

int main() {
    HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    static char buffer[8192];
    std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
    const char screen[] =
        "\nMODIFIQUE INTENSIDAD CON 'Q' o 'A'"
        "\nMODIFIQUE FRECUENCIA CON 'W' o 'S'"
        "\n\nIntensidad: 0.500000"
        "\nFrecuencia: 0.500000"
        "\n--- PULSE ENTER PARA SALIR ---";
    std::fputs("\n\n *** PULSE PARA CONTINUAR ***", stdout);
    std::fflush(stdout);
    _getch();
    int key = 0;
    do {
        clearWindow(output);
        std::fputs(screen, stdout);
        std::fflush(stdout);
        key = _getch();
        if (key != '\r') _putch(key);
    } while (key != '\r');
    return 0;
}
