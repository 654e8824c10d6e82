/*
 * Gets the name from GetComputerNameW, which sets size to the length without the NUL, and converts
 * it to UTF-8.
 */
#include "record_host.h"

#include <windows.h>

#include "utf16_text.h"

std::string hostName() {
    wchar_t name[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
    if (!GetComputerNameW(name, &size) || size == 0) return "localhost";
    return utf8Text(std::wstring(name, size));
}
