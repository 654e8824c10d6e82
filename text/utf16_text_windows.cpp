/*
 * Converts UTF-8 to UTF-16 in two calls, one to measure and one to fill, then drops the NUL that
 * both count.
 */
#include "utf16_text.h"

#include <windows.h>

std::wstring utf16Text(const std::string& text) {
    int length = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
    if (length <= 0) return std::wstring();
    std::wstring result(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, &result[0], length);
    result.resize(static_cast<std::size_t>(length - 1));
    return result;
}
