// UTF-8 text as the UTF-16 the Windows wide functions take, and back; for
// the Windows files only.
#ifndef ZOR3DOF_TEXT_UTF16_TEXT_H
#define ZOR3DOF_TEXT_UTF16_TEXT_H

#include <string>

// Empty when the text is not UTF-8.
std::wstring utf16Text(const std::string& text);

// The UTF-16 text as UTF-8.
std::string utf8Text(const std::wstring& text);

// The system's words for an error code of GetLastError, without the
// trailing full stop and line end.
std::string windowsReason(unsigned long code);

#endif
