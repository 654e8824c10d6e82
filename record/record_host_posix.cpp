/*
 * Reads the host name; the last byte stays zero to end it.
 */
#include "record_host.h"

#include <unistd.h>

std::string recordHostName() {
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0) return "";
    return name;
}
