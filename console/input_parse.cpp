#include "input_parse.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>

namespace {

constexpr unsigned char kEscape = 0x1B;

bool isCsiFinal(unsigned char b) { return b >= 0x40 && b <= 0x7E; }
bool isCsiBody(unsigned char b) { return b >= 0x20 && b <= 0x3F; }
bool isUtf8Continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

std::size_t utf8Continuations(unsigned char lead) {
    if (lead >= 0xF0) return 3;
    if (lead >= 0xE0) return 2;
    return 1;
}

DecodedKey unfinished(const std::string& bytes, bool moreMayCome) {
    if (moreMayCome) return {kKeyOther, 0};
    return {kKeyOther, bytes.size()};
}

// ESC [ ... final, with the Linux console's ESC [ [ x for F1 to F5.
DecodedKey decodeCsi(const std::string& bytes, std::size_t start, bool moreMayCome) {
    std::size_t i = start + 2;
    if (i < bytes.size() && bytes[i] == '[') {
        if (i + 1 < bytes.size()) return {kKeyOther, i + 2};
        return unfinished(bytes, moreMayCome);
    }
    for (; i < bytes.size(); ++i) {
        unsigned char b = static_cast<unsigned char>(bytes[i]);
        if (isCsiFinal(b)) return {kKeyOther, i + 1};
        if (!isCsiBody(b)) return {kKeyOther, i};
    }
    return unfinished(bytes, moreMayCome);
}

DecodedKey decodeEscape(const std::string& bytes, std::size_t start, bool moreMayCome) {
    if (start + 1 >= bytes.size()) {
        if (moreMayCome) return {kKeyOther, 0};
        return {start == 0 ? kEscape : kKeyOther, bytes.size()};
    }
    unsigned char next = static_cast<unsigned char>(bytes[start + 1]);
    if (next == '[') return decodeCsi(bytes, start, moreMayCome);
    if (next == 'O') {
        if (start + 2 < bytes.size()) return {kKeyOther, start + 3};
        return unfinished(bytes, moreMayCome);
    }
    // Some terminals send Alt+arrow as ESC followed by the arrow's sequence.
    if (next == kEscape) {
        DecodedKey inner = decodeEscape(bytes, start + 1, moreMayCome);
        if (inner.length == 0) return inner;
        return {kKeyOther, inner.length};
    }
    return {kKeyOther, start + 2};
}

DecodedKey decodeUtf8(const std::string& bytes, bool moreMayCome) {
    std::size_t wanted = 1 + utf8Continuations(static_cast<unsigned char>(bytes[0]));
    std::size_t i = 1;
    while (i < wanted && i < bytes.size() && isUtf8Continuation(static_cast<unsigned char>(bytes[i]))) {
        ++i;
    }
    if (i < wanted && i == bytes.size() && moreMayCome) return {kKeyOther, 0};
    return {kKeyOther, i};
}

// strtoll and strtof would skip it, and take a token that is not all number.
bool startsWithSpace(const std::string& token) { return std::isspace(static_cast<unsigned char>(token[0])) != 0; }

bool isContinuation(unsigned char b, bool utf8) { return utf8 && isUtf8Continuation(b); }

// Letters, digits and '_' in the Linux kernel's own table, which counts
// the Latin-1 letters (and so the lead bytes of most UTF-8 letters) in.
bool isWordByte(unsigned char b) {
    bool ascii = (b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || b == '_';
    return ascii || (b >= 0xC0 && b != 0xD7 && b != 0xF7);
}

// Where the last whole character of the line starts; npos when there is
// none, as when only UTF-8 continuation bytes are left.
std::size_t lastCharacterStart(const std::string& line, bool utf8) {
    std::size_t head = line.size();
    while (head > 0) {
        --head;
        if (!isContinuation(static_cast<unsigned char>(line[head]), utf8)) return head;
    }
    return std::string::npos;
}

void eraseCharacter(std::string& line, bool utf8) {
    std::size_t start = lastCharacterStart(line, utf8);
    if (start != std::string::npos) line.resize(start);
}

// The blanks and signs after the last word go first, then the word.
void eraseWord(std::string& line, bool utf8) {
    bool seenWord = false;
    for (;;) {
        std::size_t start = lastCharacterStart(line, utf8);
        if (start == std::string::npos) return;
        if (isWordByte(static_cast<unsigned char>(line[start]))) {
            seenWord = true;
        } else if (seenWord) {
            return;
        }
        line.resize(start);
    }
}

bool isEditKey(char b, char key) { return key != '\0' && b == key; }

}  // namespace

DecodedKey decodeKey(const std::string& bytes, bool moreMayCome) {
    if (bytes.empty()) return {kKeyOther, 0};
    unsigned char first = static_cast<unsigned char>(bytes[0]);
    if (first == kEscape) return decodeEscape(bytes, 0, moreMayCome);
    if (first >= 0xC0) return decodeUtf8(bytes, moreMayCome);
    // Enter typed while the terminal was in line mode arrives translated to
    // a line feed; it is still Enter.
    if (first == '\n') return {kKeyEnter, 1};
    return {first, 1};
}

bool isEchoableKey(const std::string& keyBytes) {
    if (keyBytes.empty()) return false;
    unsigned char first = static_cast<unsigned char>(keyBytes[0]);
    return (first >= 0x20 && first <= 0x7E) || first >= 0xC0;
}

bool parseIntToken(const std::string& token, int* value) {
    if (token.empty() || startsWithSpace(token)) return false;
    const char* begin = token.c_str();
    char* end = nullptr;
    errno = 0;
    long long parsed = std::strtoll(begin, &end, 10);
    if (errno != 0 || end != begin + token.size()) return false;
    if (parsed < INT_MIN || parsed > INT_MAX) return false;
    *value = static_cast<int>(parsed);
    return true;
}

bool parseFloatToken(const std::string& token, float* value) {
    if (token.empty() || startsWithSpace(token)) return false;
    const char* begin = token.c_str();
    char* end = nullptr;
    errno = 0;
    float parsed = std::strtof(begin, &end);
    if (end != begin + token.size()) return false;
    // Underflow rounds towards zero, which still is the number typed;
    // overflow would send an infinity nobody typed.
    if (errno == ERANGE && std::isinf(parsed)) return false;
    *value = parsed;
    return true;
}

bool takeWord(const std::string& line, std::size_t* pos, std::string* word) {
    const char* blanks = " \t\v\f";
    std::size_t start = line.find_first_not_of(blanks, *pos);
    if (start == std::string::npos) {
        *pos = line.size();
        return false;
    }
    std::size_t end = line.find_first_of(blanks, start);
    if (end == std::string::npos) end = line.size();
    word->assign(line, start, end - start);
    *pos = end;
    return true;
}

std::string applyLineEdits(const std::string& typed, const LineEditKeys& keys) {
    std::string line;
    line.reserve(typed.size());
    for (char b : typed) {
        if (isEditKey(b, keys.erase)) {
            eraseCharacter(line, keys.utf8);
        } else if (isEditKey(b, keys.wordErase)) {
            eraseWord(line, keys.utf8);
        } else if (isEditKey(b, keys.kill)) {
            line.clear();
        } else {
            line.push_back(b);
        }
    }
    return line;
}
