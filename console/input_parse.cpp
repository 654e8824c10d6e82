#include "input_parse.h"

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
    while (i < wanted && i < bytes.size() &&
           isUtf8Continuation(static_cast<unsigned char>(bytes[i]))) {
        ++i;
    }
    if (i < wanted && i == bytes.size() && moreMayCome) return {kKeyOther, 0};
    return {kKeyOther, i};
}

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
    if (token.empty()) return false;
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
    if (token.empty()) return false;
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

std::size_t findLineEnd(const std::string& bytes, std::size_t* endLength) {
    std::size_t pos = bytes.find_first_of("\r\n");
    if (pos == std::string::npos) return pos;
    bool crlf = bytes[pos] == '\r' && pos + 1 < bytes.size() && bytes[pos + 1] == '\n';
    *endLength = crlf ? 2 : 1;
    return pos;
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
