// Writing a whole file at once: the reports and the plots.
#ifndef ZOR3DOF_TEXT_TEXT_FILE_H
#define ZOR3DOF_TEXT_TEXT_FILE_H

#include <string>

// Writes the bytes to the file (UTF-8 path), replacing what it held; false
// with the system's reason when it cannot be opened, written or closed.
bool writeTextFile(const std::string& path, const std::string& bytes, std::string* reason);

#endif
