// The words of the typed line, for the number reads: the part of the
// terminal layer that is the same on every system.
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
    while (!takeWord(gTypedLine.text, &gTypedLine.pos, word)) {
        gTypedLine.pos = 0;
        LineRead got = terminalReadLine(&gTypedLine.text);
        if (got == LineRead::Line) continue;
        gTypedLine.text.clear();
        if (got == LineRead::Ended) return false;
        word->clear();  // no number parse takes it: the line is refused
        return true;
    }
    return true;
}

void discardPendingInput() {
    gTypedLine.text.clear();
    gTypedLine.pos = 0;
}
