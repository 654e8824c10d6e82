// Files a program writes whole (the reports and the plots), and the checks
// made on their paths before any work that they would record: each is
// written beside its final name and renamed into place, so a reader sees the
// old file or the whole new one, never a part, and a write that fails (a
// full disk) leaves the old one. One file per system implements it.
#ifndef ZOR3DOF_TEXT_TEXT_FILE_H
#define ZOR3DOF_TEXT_TEXT_FILE_H

#include <string>

// Writes the bytes to a new file beside the path (UTF-8) and renames it over
// the path; false with the system's reason when it cannot, the old file
// then as it was.
bool writeTextFile(const std::string& path, const std::string& bytes, std::string* reason);

// What a path names, so that two paths of one file can be told apart: the
// folder's absolute path and the name in it (the file a link leads to). ""
// with the reason, naming the folder, when the folder does not exist.
std::string outputIdentity(const std::string& path, std::string* reason);

// True when the path exists and is not a regular file (a folder, a FIFO, a
// device), which an output must never be written to or opened.
bool existsAndIsNotRegular(const std::string& path);

// Creates and removes a file beside the path without touching the path:
// false with the system's reason when an output could not be written there.
bool probeFolderOf(const std::string& path, std::string* reason);

#endif
