// What every end-to-end fixture shares: a folder of its own for the
// recording driver's call log, a console session that never outlives its
// test, and the calls the driver saw.
#ifndef ZOR3DOF_SESSION_FIXTURE_H
#define ZOR3DOF_SESSION_FIXTURE_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console_session.h"

class SessionTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The driver's calls in order, one line each, line ends stripped.
    std::vector<std::string> calls() const;
    std::vector<std::string> callsNamed(const std::string& entryPoint) const;
    // Where the recording driver looks before a blocked call returns.
    std::string releasePath() const { return directory + "/release"; }

    ConsoleSession session;
    std::string directory;
    std::string logPath;
};

#endif
