// The words of the typed line, for the number reads: the part of the
// terminal layer that is the same on every system.
#include <cstdio>
#include <string>

#include "input_parse.h"
#include "terminal.h"

namespace {

struct TypedLine {
    std::string text;
    std::size_t pos;  // where the next word starts looking
};

TypedLine gTypedLine = {};

}  // namespace

bool terminalReadWord(std::string* word) {
    std::fflush(stdout);
    while (!takeWord(gTypedLine.text, &gTypedLine.pos, word)) {
        gTypedLine.pos = 0;
        if (!terminalReadLine(&gTypedLine.text)) {
            gTypedLine.text.clear();
            return false;
        }
    }
    return true;
}

void discardPendingInput() {
    gTypedLine.text.clear();
    gTypedLine.pos = 0;
}
