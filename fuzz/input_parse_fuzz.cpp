// Feeds every input to each of the console's input parsers and checks what
// each promises: keys are taken whole and never beyond the bytes given,
// numbers are taken only when all of their text is the number, lines and
// words are found where they are, and line editing leaves no editing key.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "input_parse.h"
#include "line_input.h"

namespace {

// Aborting is what makes libFuzzer count the input as a crash and save it, and the text on stderr
// tells which check failed.
void require(bool holds, const char* what) {
    if (holds) return;
    std::fprintf(stderr, "broken promise: %s\n", what);
    std::abort();
}

// The flag says whether more bytes may still come. With true, a length of 0 means the key is not
// yet whole; with false, non-empty bytes must give up a key at once.
void checkKeys(const std::string& bytes) {
    DecodedKey waiting = decodeKey(bytes, true);
    DecodedKey taken = decodeKey(bytes, false);
    require(waiting.length <= bytes.size() && taken.length <= bytes.size(), "a key within the bytes");
    require(bytes.empty() || taken.length >= 1, "a key taken when no more can come");
    if (waiting.length > 0) {
        require(taken.length == waiting.length && taken.key == waiting.key, "a whole key is the same key");
    }
    // Once a key is whole, the bytes after it do not change it.
    for (std::size_t cut = 1; cut <= bytes.size() && cut <= 32; ++cut) {
        // Growing prefixes stand in for slow reads. The first one that yields a key must match the
        // decoding of the full bytes, and the limit of 32 keeps long inputs cheap.
        DecodedKey early = decodeKey(bytes.substr(0, cut), true);
        if (early.length > 0) {
            require(early.length == waiting.length && early.key == waiting.key, "a key decided early stays");
            break;
        }
    }
    // The bytes always part into keys, one at least per step.
    std::string rest = bytes;
    while (!rest.empty()) {
        DecodedKey next = decodeKey(rest, false);
        require(next.length >= 1 && next.length <= rest.size(), "every step takes a key");
        require(next.key == kKeyOther || (next.key >= 0 && next.key <= 0xFF), "a key value");
        rest.erase(0, next.length);
    }
}

// A sign needs a digit after it, so "+" alone gives digits == 1 == size and is refused.
bool spellsInteger(const std::string& token) {
    std::size_t digits = token[0] == '+' || token[0] == '-' ? 1 : 0;
    if (digits == token.size()) return false;
    for (std::size_t i = digits; i < token.size(); ++i) {
        if (token[i] < '0' || token[i] > '9') return false;
    }
    return true;
}

void checkNumbers(const std::string& token) {
    // The odd starting value shows whether a refusal wrote to its output.
    int integer = 12345;
    bool tookInteger = parseIntToken(token, &integer);
    if (!tookInteger) require(integer == 12345, "a refused integer stores nothing");
    if (tookInteger) {
        require(!token.empty() && spellsInteger(token), "an integer is all digits");
        // Comparing in 64 bits exposes a wrapped result: "4294967297" stored as 1 would fail here.
        require(std::strtoll(token.c_str(), nullptr, 10) == integer, "the integer typed");
    } else if (!token.empty() && spellsInteger(token) && token.size() < 12) {
        long long wide = std::strtoll(token.c_str(), nullptr, 10);
        require(wide < INT32_MIN || wide > INT32_MAX, "an integer that fits is taken");
    }
    float real = 7.0f;
    bool tookReal = parseFloatToken(token, &real);
    if (!tookReal) require(real == 7.0f, "a refused number stores nothing");
    if (!tookReal) return;
    // strtof below stops at a zero byte and skips leading blanks, so both are ruled out separately
    // here and on the next line.
    require(!token.empty() && token.find('\0') == std::string::npos, "a number with no hidden end");
    require(!std::isspace(static_cast<unsigned char>(token[0])), "a number starts with itself");
    char* end = nullptr;
    float again = std::strtof(token.c_str(), &end);
    require(end == token.c_str() + token.size(), "all of the text is the number");
    // NaN never equals itself, so it needs its own comparison.
    require(std::isnan(real) ? std::isnan(again) : again == real, "the number typed");
    if (std::isinf(real)) {
        std::size_t sign = token[0] == '+' || token[0] == '-' ? 1 : 0;
        require((token[sign] | 0x20) == 'i', "an infinity only when typed");
    }
}

void checkLines(const std::string& bytes, std::size_t from) {
    std::size_t endLength = 0;
    std::size_t length = findLineEnd(bytes, &endLength, from);
    std::size_t first = bytes.find_first_of("\r\n", from);
    require(length == first, "the first line end from the start given");
    if (length == std::string::npos) return;
    // A CR that is the last byte counts as a line end of length 1. In "a\r\nb" the end is at 1
    // with length 2.
    bool crlf = bytes[length] == '\r' && length + 1 < bytes.size() && bytes[length + 1] == '\n';
    require(endLength == (crlf ? 2u : 1u), "the line end's length");
}

void checkWords(const std::string& line) {
    std::string joined;
    std::size_t pos = 0;
    std::string word;
    for (;;) {
        std::size_t before = pos;
        if (!takeWord(line, &pos, &word)) break;
        require(pos > before && pos <= line.size(), "each word moves on");
        require(!word.empty() && word.find_first_of(" \t\v\f") == std::string::npos, "a word without blanks");
        joined += word;
    }
    require(pos == line.size(), "the words end at the line's end");
    std::string unblanked;
    for (char b : line) {
        // strchr also matches the zero that ends its blank list, so a zero byte in the line has to
        // be kept explicitly.
        if (std::strchr(" \t\v\f", b) == nullptr || b == '\0') unblanked += b;
    }
    require(joined == unblanked, "the words are the line without its blanks");
}

void checkLineEdits(const std::string& bytes) {
    // The first three bytes become the editing keys and the low bit of the fourth sets the last
    // flag, which lets the fuzzer vary the settings along with the text.
    if (bytes.size() < 4) return;
    LineEditKeys keys = {bytes[0], bytes[1], bytes[2], (bytes[3] & 1) != 0};
    std::string typed = bytes.substr(4);
    std::string line = applyLineEdits(typed, keys);
    require(line.size() <= typed.size(), "editing only removes");
    for (char key : {keys.erase, keys.kill, keys.wordErase}) {
        require(key == '\0' || line.find(key) == std::string::npos, "no editing key is left");
    }
    require(applyLineEdits(line, keys) == line, "an edited line has nothing left to edit");
    // The check needs a kill byte with no second role. With kill 'K', "abKcd" must edit to the
    // same line as "cd".
    bool killOnly = keys.kill != '\0' && keys.kill != keys.erase && keys.kill != keys.wordErase;
    std::size_t lastKill = killOnly ? typed.rfind(keys.kill) : std::string::npos;
    if (lastKill != std::string::npos) {
        require(line == applyLineEdits(typed.substr(lastKill + 1), keys), "a kill forgets what came before it");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string bytes(reinterpret_cast<const char*>(data), size);
    checkKeys(bytes);
    checkNumbers(bytes);
    checkLines(bytes, 0);
    // The modulus is size + 1 so that a start just past the last byte is tried too: "abc" starts
    // at 97 % 4 = 1.
    if (!bytes.empty()) checkLines(bytes, static_cast<unsigned char>(bytes[0]) % (bytes.size() + 1));
    checkWords(bytes);
    checkLineEdits(bytes);
    return 0;
}
