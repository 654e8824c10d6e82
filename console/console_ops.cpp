#include "console_ops.h"

#include <cstdio>
#include <string>

namespace {

template <typename T>
ReadResult readNumber(T* field, bool (*parse)(const std::string&, T*)) {
    std::string word;
    if (!terminalReadWord(&word)) return ReadResult::Ended;
    if (parse(word, field)) return ReadResult::Stored;
    // The field keeps its old value, and the words left on the line can't answer the repeated
    // prompt.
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
    // The buffer is static because stdout goes on using it after this returns; setvbuf must come
    // before any output.
    std::setvbuf(stdout, outputBuffer, _IOFBF, sizeof outputBuffer);
}

ReadResult readInt(int* field) { return readNumber(field, parseIntToken); }

ReadResult readFloat(float* field) { return readNumber(field, parseFloatToken); }

bool promptInt(const char* prompt, int* field) { return promptNumber(prompt, field, readInt); }

bool promptFloat(const char* prompt, float* field) { return promptNumber(prompt, field, readFloat); }
