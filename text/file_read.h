// Whole files a program reads (a plan, an answers file, a run's record),
// read at once and refused without blocking when they are not what a file
// of text should be. One file per system implements it.
#ifndef ZOR3DOF_TEXT_FILE_READ_H
#define ZOR3DOF_TEXT_FILE_READ_H

#include <cstddef>
#include <string>

// Reads the whole regular file at `path`, of at most `limit` bytes, into
// `contents`. Refuses (false) what is not a regular file (a FIFO, a device, a
// folder; never blocks opening one), what is larger than `limit`, and what
// cannot be read; `reason` then says why in words fit to show after the path
// ("not a regular file", "larger than 16777216 bytes", or the system's
// reason). Paths are UTF-8, opened through UTF-16 on Windows.
bool readWholeFile(const std::string& path, std::size_t limit, std::string& contents, std::string& reason);

// The reason readWholeFile gives for a file larger than `limit`, for a caller
// that words that refusal its own way.
std::string largerThanReason(std::size_t limit);

// The reason readWholeFile gives for what is not a regular file.
extern const char kNotRegularFileReason[];

#endif
