/*
 * Gets the name from gethostname, whose buffer keeps its zeroed last byte so that even a cut name
 * ends.
 */
#include "record_host.h"

#include <unistd.h>

std::string hostName() {
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "localhost";
    return name;
}
