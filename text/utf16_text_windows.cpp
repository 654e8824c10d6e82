/*
 * Converts between UTF-8 and UTF-16 and words system error codes; each conversion asks for the
 * length first, then fills a string of that size.
 */
#include "utf16_text.h"

#include <windows.h>

std::wstring utf16Text(const std::string& text) {
    int length = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
    if (length <= 0) return std::wstring();
    std::wstring result(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, &result[0], length);
    // Passing -1 as the input length makes the count include the terminating zero, dropped here:
    // "ab" counts 3 and keeps 2.
    result.resize(static_cast<std::size_t>(length - 1));
    return result;
}

std::string utf8Text(const std::wstring& text) {
    int length = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    if (length <= 0) return "";
    std::string out(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, &out[0], length, nullptr, nullptr);
    out.resize(static_cast<std::size_t>(length - 1));
    return out;
}

std::string windowsReason(unsigned long code) {
    wchar_t* text = nullptr;
    // The function allocates the buffer and stores its address through the cast pointer, hence
    // LocalFree below. If it fails, the pointer stays null and the number is shown, as in "error
    // 5".
    FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                   code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string why = text != nullptr ? utf8Text(text) : "error " + std::to_string(code);
    if (text != nullptr) LocalFree(text);
    while (!why.empty() && (why.back() == '\n' || why.back() == '\r' || why.back() == '.')) why.pop_back();
    return why;
}
