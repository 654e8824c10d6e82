/*
 * File helpers that report failure through their return value, or swallow it, instead of throwing
 * filesystem errors. Files are handled as raw bytes, and patching is a read, an in-memory
 * replacement and a full rewrite.
 */
#include <algorithm>
#include "test_files.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdlib.h>

std::string readFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

std::vector<std::string> fileLines(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream file(path, std::ios::binary);
    for (std::string line; std::getline(file, line);) lines.push_back(line);
    return lines;
}

bool writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << bytes;
    return static_cast<bool>(file);
}

bool copyFile(const std::string& from, const std::string& to) {
    std::error_code error;
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, error);
    return !error;
}

int patchFile(const std::string& path, const std::string& from, const std::string& to) {
    std::string bytes = readFile(path);
    int count = 0;
    // The search resumes after the inserted bytes, so a replacement that contains the searched
    // text is not replaced again: "a" to "aa" turns "aba" into "aabaa" and counts 2.
    for (std::size_t at = bytes.find(from); at != std::string::npos; at = bytes.find(from, at + to.size())) {
        bytes.replace(at, from.size(), to);
        ++count;
    }
    // A count of 0 means nothing matched, though the file is still rewritten; -1 means the write
    // failed.
    return writeFile(path, bytes) ? count : -1;
}

std::string makeTempFolder(const std::string& name) {
    std::string pattern = "/tmp/" + name + "-XXXXXX";
    // mkdtemp writes the chosen name over the X's in place, so pattern then holds the real path.
    return mkdtemp(&pattern[0]) != nullptr ? pattern : std::string();
}

void removeFolder(const std::string& path) {
    std::error_code ignored;
    if (!path.empty()) std::filesystem::remove_all(path, ignored);
}

std::vector<std::string> filesIn(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code failed;
    // The error_code forms of the constructor and increment end the loop on failure, so an
    // unreadable folder gives an empty list.
    for (std::filesystem::directory_iterator entry(folder, failed), end; !failed && entry != end;
         entry.increment(failed)) {
        names.push_back(entry->path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string shellQuoted(const std::string& text) {
    std::string quoted = "'";
    // A single quote cannot appear inside single quotes, so it closes them, adds an escaped quote
    // and reopens them: it's becomes 'it'\''s'.
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}
