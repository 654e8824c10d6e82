// The floor for the live rumble loop of option 6: the same bytes on the
// terminal and the same driver calls as the console, with the least work a
// program can do for them. Keys are read in chunks; each key's echo and the
// next frame go out in one write, then the driver gets the values. Starts
// in the loop with mode 1, frequency and intensity 0.5; ends on Enter.
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "ZOR3DOF_HOSTDRIVER.h"
#include "live_loop_frame.h"

namespace {

// As the console steps a value: in double precision, rounded back.
float stepped(float value, double delta) { return static_cast<float>(static_cast<double>(value) + delta); }

// The pass's bytes after the echo: clearing and the loop's text.
int frameInto(char* at, std::size_t room, float intensity, float frequency) {
    const char clear[] = "\x1b[H\x1b[2J";
    std::memcpy(at, clear, sizeof clear - 1);
    return static_cast<int>(sizeof clear - 1) + std::snprintf(at + sizeof clear - 1, room - (sizeof clear - 1),
                                                              kManualFrameFormat, static_cast<double>(intensity),
                                                              static_cast<double>(frequency));
}

bool writeAll(const char* bytes, std::size_t length) {
    while (length > 0) {
        ssize_t wrote = write(STDOUT_FILENO, bytes, length);
        if (wrote <= 0) return false;
        bytes += wrote;
        length -= static_cast<std::size_t>(wrote);
    }
    return true;
}

}  // namespace

int main() {
    termios saved;
    if (tcgetattr(STDIN_FILENO, &saved) != 0) return 1;
    termios keys = saved;
    keys.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    keys.c_iflag &= static_cast<tcflag_t>(~(ICRNL | INLCR | IGNCR | IXON | IXOFF));
    keys.c_cc[VMIN] = 1;
    keys.c_cc[VTIME] = 0;
    tcsetattr(STDIN_FILENO, TCSANOW, &keys);
    const int mode = 1;
    float frequency = 0.5f;
    float intensity = 0.5f;
    char frame[512];
    int length = frameInto(frame, sizeof frame, intensity, frequency);
    bool going = writeAll(frame, static_cast<std::size_t>(length));
    updateRumble_ZOR3DOF(mode, frequency, intensity);
    char chunk[4096];
    while (going) {
        ssize_t got = read(STDIN_FILENO, chunk, sizeof chunk);
        if (got <= 0) break;
        for (ssize_t at = 0; at < got && going; ++at) {
            char key = chunk[at];
            if (key == '\r') {
                going = false;
                break;
            }
            if (key == 'Q') intensity = stepped(intensity, 0.0005);
            frame[0] = key;
            length = 1 + frameInto(frame + 1, sizeof frame - 1, intensity, frequency);
            going = writeAll(frame, static_cast<std::size_t>(length));
            updateRumble_ZOR3DOF(mode, frequency, intensity);
        }
    }
    tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    return 0;
}
