#include "report_page.h"

#include "text_escape.h"

std::string pageHead(const std::string& title, const char* style) {
    return "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>" + markupText(title) +
           "</title>\n<style>\n" + style + "</style>\n</head>\n<body>\n";
}

std::string pageEnd() { return "</body>\n</html>\n"; }

std::string pageCell(const std::string& text, const char* style) {
    std::string open = style != nullptr ? std::string("<td style=\"") + style + "\">" : "<td>";
    return open + markupText(text) + "</td>";
}
