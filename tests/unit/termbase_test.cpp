// The terminal base as a program without key reads uses it (the plan
// runner): a stop ends a sleep at once, whether it came before the sleep or
// during it, and the finish ends the process by the stop's signal. Each case
// runs in a child of its own, since handlers belong to the whole process.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include "termbase.h"

namespace {

using Clock = std::chrono::steady_clock;

long long millisecondsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// What the child reports through its exit status.
enum ChildResult { kAsExpected = 0, kSleptThrough = 10, kWokeEarly, kNoStopSeen, kFinishReturned };

struct SleepCase {
    const char* name;
    bool stopBefore;  // raised before the sleep, or sent by the parent during it
    int signalNumber;
};

void PrintTo(const SleepCase& c, std::ostream* out) { *out << c.name; }

class TermbaseSleepTest : public ::testing::TestWithParam<SleepCase> {};

TEST_P(TermbaseSleepTest, AStopEndsTheSleepAtOnceAndTheFinishEndsByItsSignal) {
    const SleepCase& c = GetParam();
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    std::fflush(nullptr);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(ready[0]);
        termbaseOpen();
        if (c.stopBefore) raise(c.signalNumber);
        ssize_t ignored = write(ready[1], "r", 1);
        (void)ignored;
        Clock::time_point start = Clock::now();
        bool slept = termbaseSleep(20000);
        if (slept) _exit(kSleptThrough);
        if (millisecondsSince(start) > 2000) _exit(kSleptThrough);
        if (!termbaseStopAsked()) _exit(kNoStopSeen);
        termbaseFinish();
        _exit(kFinishReturned);
    }
    close(ready[1]);
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    close(ready[0]);
    if (!c.stopBefore) {
        usleep(50000);  // let the child reach its sleep; the test passes either way
        kill(child, c.signalNumber);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "child status " << (WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    EXPECT_EQ(WTERMSIG(status), c.signalNumber);
}

INSTANTIATE_TEST_SUITE_P(
    Stops, TermbaseSleepTest,
    ::testing::Values(SleepCase{"TerminateBefore", true, SIGTERM}, SleepCase{"InterruptDuring", false, SIGINT},
                      SleepCase{"HangUpDuring", false, SIGHUP}, SleepCase{"BrokenPipeBefore", true, SIGPIPE}),
    [](const ::testing::TestParamInfo<SleepCase>& param) { return param.param.name; });

TEST(TermbaseTest, WithoutAStopTheSleepLastsItsTimeAndTheFinishReturns) {
    std::fflush(nullptr);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        termbaseOpen();
        Clock::time_point start = Clock::now();
        if (!termbaseSleep(100)) _exit(kNoStopSeen);
        long long took = millisecondsSince(start);
        if (took < 100) _exit(kWokeEarly);
        if (took > 2000) _exit(kSleptThrough);
        termbaseFinish();
        _exit(kAsExpected);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), kAsExpected);
}

}  // namespace
