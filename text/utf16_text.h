// UTF-8 text as the UTF-16 the Windows wide functions take; for the Windows
// files only.
#ifndef ZOR3DOF_TEXT_UTF16_TEXT_H
#define ZOR3DOF_TEXT_UTF16_TEXT_H

#include <string>

// Empty when the text is not UTF-8.
std::wstring utf16Text(const std::string& text);

#endif
