#include "console_ops.h"

#include <cstdio>
#include <string>

#include "terminal.h"

namespace {

// The rest of the last typed line, from which the number reads take their
// values as "%d" and "%f" reads would.
std::string gTypedLine;
std::size_t gTypedPos = 0;

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }

// Next blank-separated token of the typed line, reading new lines while
// the current one holds nothing more.
bool nextToken(std::string* token) {
    for (;;) {
        while (gTypedPos < gTypedLine.size() && isBlank(gTypedLine[gTypedPos])) ++gTypedPos;
        if (gTypedPos < gTypedLine.size()) break;
        std::fflush(stdout);
        gTypedPos = 0;
        if (!terminalReadLine(&gTypedLine)) {
            gTypedLine.clear();
            return false;
        }
    }
    std::size_t start = gTypedPos;
    while (gTypedPos < gTypedLine.size() && !isBlank(gTypedLine[gTypedPos])) ++gTypedPos;
    *token = gTypedLine.substr(start, gTypedPos - start);
    return true;
}

template <typename T>
ReadResult readNumber(T* field, bool (*parse)(const std::string&, T*)) {
    std::string token;
    if (!nextToken(&token)) return ReadResult::Ended;
    if (parse(token, field)) return ReadResult::Stored;
    discardPendingInput();
    return ReadResult::Refused;
}

template <typename T>
bool promptNumber(const char* prompt, T* field, ReadResult (*read)(T*)) {
    for (;;) {
        std::fputs(prompt, stdout);
        ReadResult result = read(field);
        if (result != ReadResult::Refused) return result == ReadResult::Stored;
        std::fputs("\nVALOR NO VALIDO\n", stdout);
    }
}

}  // namespace

void consolePrepareOutput() {
    // Full buffering, flushed before every read: a live-loop pass then
    // reaches the terminal in one write.
    static char outputBuffer[8192];
    std::setvbuf(stdout, outputBuffer, _IOFBF, sizeof outputBuffer);
}

void consoleOpen() { terminalOpen(); }

void consoleFinish() { terminalFinish(); }

bool consoleEnded() { return terminalEnded(); }

bool consoleUsesUtf8() { return terminalUsesUtf8(); }

void clearScreen() { terminalClear(); }

int waitForKey() {
    std::fflush(stdout);
    return terminalReadKey(nullptr);
}

int readKeyEchoed() {
    std::fflush(stdout);
    std::string bytes;
    int key = terminalReadKey(&bytes);
    if (key != kKeyEnd && isEchoableKey(bytes)) terminalEcho(bytes);
    return key;
}

ReadResult readInt(int* field) { return readNumber(field, parseIntToken); }

ReadResult readFloat(float* field) { return readNumber(field, parseFloatToken); }

void discardPendingInput() {
    gTypedLine.clear();
    gTypedPos = 0;
}

bool promptInt(const char* prompt, int* field) { return promptNumber(prompt, field, readInt); }

bool promptFloat(const char* prompt, float* field) {
    return promptNumber(prompt, field, readFloat);
}
