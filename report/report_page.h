// The pieces every HTML page of the system is made of: one head with its
// style inline (no network and no script are needed to read a page), the
// end, and a table cell of text made safe for markup.
#pragma once

#include <string>

// From the document type to the opening <body>: the title as text, the
// style as CSS, one rule a line.
std::string pageHead(const std::string& title, const char* style);

std::string pageEnd();

// "<td>TEXT</td>", with an inline style when one is given.
std::string pageCell(const std::string& text, const char* style = nullptr);
