// The same database cases on both engines: a test parameterised by
// "sqlite" (a file in the test's own folder) or "postgresql" (a new
// database on the tests' own server, skipped where none can start, a
// failure in continuous integration).
#ifndef ZOR3DOF_ENGINE_FIXTURE_H
#define ZOR3DOF_ENGINE_FIXTURE_H

#include <gtest/gtest.h>

#include <string>

#include "postgres_server.h"
#include "test_files.h"

class BothEnginesTest : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        folder = makeTempFolder("zor3dof-results");
        ASSERT_FALSE(folder.empty());
        if (!postgres()) {
            database = folder + "/results.db";
            return;
        }
        std::string error;
        database = newTestPostgresDatabase(&error);
        if (database.empty()) {
            if (runningInCi()) FAIL() << "no PostgreSQL server for the tests: " << error;
            GTEST_SKIP() << "no PostgreSQL server for the tests: " << error;
        }
    }
    void TearDown() override { removeFolder(folder); }

    bool postgres() const { return std::string(GetParam()) == "postgresql"; }

    std::string folder;
    std::string database;
};

#endif
