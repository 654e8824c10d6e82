// The console started with a standard descriptor closed, on the simulator,
// whose trace file would otherwise be opened as that descriptor.
#include <fstream>
#include <sys/wait.h>

#include "console_fixture.h"

namespace {

struct ClosedCase {
    const char* name;
    // Shell syntax appended to the command line; "<&-", for example, closes standard input.
    const char* redirection;
    bool readsKeys;  // standard input is still the terminal
};

void PrintTo(const ClosedCase& c, std::ostream* out) { *out << c.name; }

class ClosedDescriptorTest : public ConsoleTest, public ::testing::WithParamInterface<ClosedCase> {
protected:
    void TearDown() override {
        std::remove(tracePath().c_str());
        ConsoleTest::TearDown();
    }
    std::string tracePath() const { return directory + "/trace.txt"; }
};

TEST_P(ClosedDescriptorTest, OpensItOnTheNullDeviceBeforeTheDriverStarts) {
    const ClosedCase& c = GetParam();
    driverDirectory = SIMULATOR_DRIVER_DIR;
    // The shell takes the words after its script as $0 and $@, here the program and its arguments.
    // exec then puts the program in the shell's place with the descriptor closed, so the exit
    // status is the program's own.
    launcher = {"/bin/sh", "-c", std::string("exec \"$0\" \"$@\" ") + c.redirection};
    start({"SIM", "1", tracePath()});
    if (c.readsKeys) {
        pressKey(" ");
        pressKey("0");
    }
    int status = exitStatus();
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    std::ifstream trace(tracePath());
    std::vector<std::string> entryPoints;
    for (std::string line; std::getline(trace, line);) {
        if (line.compare(0, 14, "#ZOR3DOF-TRACE") == 0) continue;  // the session's header
        std::size_t space = line.find(' ');
        // Keeps what stands between the first space and the first parenthesis: in "12
        // close_ZOR3DOF()" the space is at 2 and the parenthesis at 16, which leaves 13
        // characters. A line without a space is kept whole, so stray console output makes the
        // comparison below fail.
        entryPoints.push_back(space == std::string::npos ? line : line.substr(space + 1, line.find('(') - space - 1));
    }
    EXPECT_EQ(entryPoints, (std::vector<std::string>{"start_ZOR3DOF2", "close_ZOR3DOF"}))
        << "nothing but the trace goes into the trace file";
}

INSTANTIATE_TEST_SUITE_P(Descriptors, ClosedDescriptorTest,
                         ::testing::Values(ClosedCase{"Input", "<&-", false}, ClosedCase{"Output", ">&-", true},
                                           ClosedCase{"Error", "2>&-", true}),
                         [](const ::testing::TestParamInfo<ClosedCase>& param) { return param.param.name; });

}  // namespace
