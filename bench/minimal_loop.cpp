// The least a live-loop pass can do: clear the screen, write the loop's
// text and read one key, in the same key mode as the console. Ends on Enter.
#include <termios.h>
#include <unistd.h>

#include <cstring>

int main() {
    termios saved;
    if (tcgetattr(STDIN_FILENO, &saved) != 0) return 1;
    termios keys = saved;
    keys.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    keys.c_iflag &= static_cast<tcflag_t>(~(ICRNL | INLCR | IGNCR));
    keys.c_cc[VMIN] = 1;
    keys.c_cc[VTIME] = 0;
    tcsetattr(STDIN_FILENO, TCSANOW, &keys);
    const char screen[] =
        "\x1b[H\x1b[2J"
        "\nMODIFIQUE INTENSIDAD CON 'Q' o 'A'"
        "\nMODIFIQUE FRECUENCIA CON 'W' o 'S'"
        "\n\nIntensidad: 0.500000"
        "\nFrecuencia: 0.500000"
        "\n--- PULSE ENTER PARA SALIR ---";
    char key = 0;
    do {
        if (write(STDOUT_FILENO, screen, std::strlen(screen)) < 0) break;
        if (read(STDIN_FILENO, &key, 1) != 1) break;
        if (key != '\r' && write(STDOUT_FILENO, &key, 1) < 0) break;
    } while (key != '\r');
    tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    return 0;
}
