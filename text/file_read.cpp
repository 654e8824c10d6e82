/*
 * Builds the refusal wording that the POSIX and Windows readers share.
 */
#include "file_read.h"

const char kNotRegularFileReason[] = "not a regular file";

std::string largerThanReason(std::size_t limit) { return "larger than " + std::to_string(limit) + " bytes"; }
