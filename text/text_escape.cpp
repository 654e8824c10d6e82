/*
 * Escapes or trims strings before they are written out. terminalText and markupText walk the input
 * with utf8Length, which validates one sequence, then isShownCharacter, which relies on that
 * sequence being valid; they differ in how they replace what is refused. appendTraceText treats
 * its input as plain bytes and cutWholeCharacters looks only at continuation bits, so neither
 * validates UTF-8.
 */
#include "text_escape.h"

namespace {

const char kHex[] = "0123456789ABCDEF";

void appendHex(std::string& out, unsigned char byte) {
    out += "\\x";
    out += kHex[byte >> 4];
    out += kHex[byte & 15];
}

// Length of the UTF-8 sequence starting at text[at], or 0 when it is not one.
std::size_t utf8Length(std::string_view text, std::size_t at) {
    unsigned char lead = static_cast<unsigned char>(text[at]);
    std::size_t length = lead < 0x80           ? 1
                         : (lead >> 5) == 0x6  ? 2
                         : (lead >> 4) == 0xE  ? 3
                         : (lead >> 3) == 0x1E ? 4
                                               : 0;
    if (length == 0 || at + length > text.size()) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((static_cast<unsigned char>(text[at + i]) >> 6) != 0x2) return 0;
    }
    // Overlong forms and surrogates are not characters.
    if (length == 2 && lead < 0xC2) return 0;
    unsigned char second = static_cast<unsigned char>(text[at + 1]);
    // E0 9F BF would spell U+07FF, which fits in two bytes; ED A0 80 would be the surrogate
    // U+D800.
    if (length == 3 && ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second >= 0xA0))) return 0;
    // These limits on the first two bytes keep the value from U+10000 to U+10FFFF.
    if (length == 4 && ((lead == 0xF0 && second < 0x90) || lead > 0xF4 || (lead == 0xF4 && second >= 0x90))) return 0;
    return length;
}

// Whether the valid sequence at text[at] is a character shown as text: not
// a C0 or C1 control, DEL, U+FFFE or U+FFFF.
bool isShownCharacter(std::string_view text, std::size_t at, std::size_t length) {
    unsigned char lead = static_cast<unsigned char>(text[at]);
    if (length == 1) return lead >= 0x20 && lead != 0x7F;
    if (length == 2) return !(lead == 0xC2 && static_cast<unsigned char>(text[at + 1]) < 0xA0);
    if (length == 3) return text.compare(at, 3, "\xEF\xBF\xBE") != 0 && text.compare(at, 3, "\xEF\xBF\xBF") != 0;
    return true;
}

}  // namespace

std::string terminalText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        std::size_t length = utf8Length(text, at);
        if (length == 0 || !isShownCharacter(text, at, length)) {
            appendHex(out, static_cast<unsigned char>(text[at]));
            // One byte is consumed even for a valid control: C2 85 gives \xC2, then the lone 85 is
            // invalid and gives \x85.
            ++at;
            continue;
        }
        out.append(text, at, length);
        at += length;
    }
    return out;
}

std::string markupText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        char byte = text[at];
        std::size_t length = utf8Length(text, at);
        // Tested first, because isShownCharacter would refuse both as controls and turn them into
        // '?'.
        if (byte == '\t' || byte == '\n') {
            out += byte == '\t' ? "&#9;" : "&#10;";
            ++at;
            continue;
        }
        if (length == 0 || !isShownCharacter(text, at, length)) {
            out += '?';
            // A valid but refused character such as C2 85 gives one '?' in all; invalid bytes give
            // one each.
            at += length == 0 ? 1 : length;
            continue;
        }
        switch (byte) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out.append(text, at, length);
        }
        at += length;
    }
    return out;
}

bool appendTraceText(std::string& line, const char* text, std::size_t limit) {
    line += '"';
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    // The limit counts input bytes, not output: limit 2 on three line feeds writes two escapes and
    // returns true.
    for (std::size_t count = 0; *p != '\0' && count < limit; ++p, ++count) {
        unsigned char byte = *p;
        switch (byte) {
            case '\\': line += "\\\\"; break;
            case '"': line += "\\\""; break;
            case '\n': line += "\\n"; break;
            case '\r': line += "\\r"; break;
            case '\t': line += "\\t"; break;
            default:
                if (byte < 0x20 || byte >= 0x7F) appendHex(line, byte);
                else line += static_cast<char>(byte);
        }
    }
    line += '"';
    // p rests on the first unwritten byte, so a text of exactly limit bytes returns false.
    return *p != '\0';
}

void cutWholeCharacters(std::string* text, std::size_t most) {
    if (text->size() <= most) return;
    // The byte at cut is the first one dropped; while it is a continuation byte the cut moves
    // back. Bytes 61 C3 A9 with most 2 step from A9 to C3, leaving 61.
    std::size_t cut = most;
    while (cut > 0 && (static_cast<unsigned char>((*text)[cut]) & 0xC0) == 0x80) --cut;
    text->resize(cut);
}
