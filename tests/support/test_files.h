// Files and folders for the tests and the benchmarks: read whole, written,
// copied and patched, in folders of their own under /tmp.
#ifndef ZOR3DOF_TEST_FILES_H
#define ZOR3DOF_TEST_FILES_H

#include <string>
#include <vector>

// Every byte of the file; empty when it cannot be read.
std::string readFile(const std::string& path);
// The file's lines, line feeds taken off (a CR before one stays).
std::vector<std::string> fileLines(const std::string& path);
bool writeFile(const std::string& path, const std::string& bytes);
bool copyFile(const std::string& from, const std::string& to);

// Replaces every occurrence of the bytes in the file; returns how many.
int patchFile(const std::string& path, const std::string& from, const std::string& to);

// A new empty folder /tmp/<name>-XXXXXX; empty when none can be made.
std::string makeTempFolder(const std::string& name = "zor3dof-test");
// The folder and everything in it.
void removeFolder(const std::string& path);
// The names of the files in the folder, sorted.
std::vector<std::string> filesIn(const std::string& folder);

// The text as one word for /bin/sh, quoted.
std::string shellQuoted(const std::string& text);

#endif
