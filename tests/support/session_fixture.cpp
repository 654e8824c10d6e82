/*
 * Each test runs in its own temporary folder; afterwards a child still running is killed, its
 * terminal closed and the folder deleted. The call log is read from disk at each query, so a later
 * query sees newer calls.
 */
#include "session_fixture.h"

#include <csignal>
#include <fstream>
#include <unistd.h>

void SessionTest::SetUp() {
    directory = makeTempFolder();
    ASSERT_FALSE(directory.empty());
    logPath = directory + "/calls.log";
}

void SessionTest::TearDown() {
    // Killing is limited to a pid with no wait status yet, since a collected pid may already
    // belong to another process.
    if (session.pid > 0 && session.waitStatus == -1) {
        kill(session.pid, SIGKILL);
        waitForExit(session, 2000);
    }
    if (session.master >= 0) close(session.master);
    removeFolder(directory);
}

std::vector<std::string> SessionTest::calls() const {
    std::vector<std::string> lines;
    std::ifstream log(logPath);
    for (std::string line; std::getline(log, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

std::vector<std::string> SessionTest::callsNamed(const std::string& entryPoint) const {
    std::vector<std::string> named;
    for (const std::string& call : calls()) {
        // The parenthesis is part of the match, so "Set" does not pick up "SetAll(1)".
        if (call.compare(0, entryPoint.size() + 1, entryPoint + "(") == 0) named.push_back(call);
    }
    return named;
}
