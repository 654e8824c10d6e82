// What the plan runner asks of the operating system: one file per system
// implements it.
#ifndef ZOR3DOF_PLAN_SYSTEM_H
#define ZOR3DOF_PLAN_SYSTEM_H

#include <string>

// The machine's name, or "localhost" when it cannot be had.
std::string hostName();

// The time now in UTC, as "2026-12-18T20:30:00".
std::string utcTimestamp();

// What a path names, for telling two paths of one file apart: the folder's
// absolute path and the name in it. "" with *error when the folder does
// not exist.
std::string outputIdentity(const std::string& path, std::string* error);

// True when the path exists and is not a regular file (a folder, a FIFO, a
// device), which a report must never be written to or opened.
bool existsAndIsNotRegular(const std::string& path);

// Creates and removes a file beside the path, without touching the path:
// false with the system's reason when a report could not be written there.
bool probeFolderOf(const std::string& path, std::string* error);

// Writes the bytes to a new file beside the path and renames it over the
// path, so that a reader sees the old file or the whole new one, never a
// part, and a failed write leaves the old one. False with the reason.
bool replaceFileWith(const std::string& path, const std::string& bytes, std::string* error);

#endif
