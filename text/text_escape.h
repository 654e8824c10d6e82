// Text from outside (a trace, a driver, a plan file) made safe for where it
// is written, one function per destination.
#ifndef ZOR3DOF_TEXT_ESCAPE_H
#define ZOR3DOF_TEXT_ESCAPE_H

#include <cstddef>
#include <string>
#include <string_view>

// For a terminal: printable ASCII and valid UTF-8 characters from U+00A0
// up kept; every other byte (C0 and C1 controls, DEL, bytes that are not
// UTF-8) shown as \xHH, so nothing reaches the terminal that it acts on.
std::string terminalText(std::string_view text);

// Cuts the text to at most `most` bytes, never inside a UTF-8 character.
void cutWholeCharacters(std::string* text, std::size_t most);

// For XML and HTML, text or attribute value: markup characters as
// entities, tab and line feed as character references, valid UTF-8 kept;
// every character XML 1.0 forbids or a page shows as a control (C0 and C1
// controls, DEL, U+FFFE, U+FFFF, surrogates, bytes that are not UTF-8)
// shown as '?'.
std::string markupText(std::string_view text);

// For a trace line: the text quoted, '\\', '"', '\n', '\r' and '\t' as
// backslash escapes, every other byte outside printable ASCII as \xHH.
// At most `limit` bytes of the text are written; true when it was longer.
bool appendTraceText(std::string& line, const char* text, std::size_t limit);

#endif
