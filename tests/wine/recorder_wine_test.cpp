// The Windows recorder under wine, in front of the Windows stand-in and the
// Windows recording driver: the console's output and calls unchanged, the
// trace readable, and a vendor DLL that cannot be loaded. Keys go in through
// a terminal; standard output goes to a file, compared byte for byte.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "console_session.h"
#include "console_texts.h"
#include "recorder_support.h"

namespace {

using Clock = std::chrono::steady_clock;

// Runs the console once directly on a driver DLL and once with the recorder in front of the same
// DLL, then compares what the two runs left behind. Each run has a folder of its own for the
// programs, stdout.txt, calls.log and the trace. The fixture types keys into a terminal and waits
// for each answer in the output file before it goes on, with a shared mark for how far the file
// has been searched. The load tests use the same helpers with a vendor DLL that is absent or
// altered.
const std::string kBuild = WINDOWS_BUILD_DIR;
// Strings in one source file are initialized from top to bottom, so kBuild must stay above the
// paths made from it.
const std::string kConsole = kBuild + "/zor3dof-testprogram.exe";
const std::string kStandIn = kBuild + "/ZOR3DOF_HOSTDRIVER.dll";
const std::string kRecorder = kBuild + "/recorder/ZOR3DOF_HOSTDRIVER.dll";
const std::string kRecordingDriver = kBuild + "/recording/ZOR3DOF_HOSTDRIVER.dll";
// The recorder takes the driver's usual file name, so the real driver has to lie beside it under
// this one.
const char kVendorFile[] = "ZOR3DOF_HOSTDRIVER_VENDOR.dll";
const char kTraceFile[] = "ZOR3DOF_HOSTDRIVER.trace.txt";

// The path as wine shows it to the program: drive Z: and backslashes.
std::string windowsPath(const std::string& path) {
    // For example, /tmp/a/x.dll becomes Z:\tmp\a\x.dll.
    std::string converted = "Z:" + path;
    for (char& c : converted) c = c == '/' ? '\\' : c;
    return converted;
}

bool exists(const std::string& path) { return access(path.c_str(), R_OK) == 0; }

struct WineRun {
    std::string output;  // the console's standard output
    std::vector<std::string> calls;
};

class RecorderWineTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const std::string& file : {kConsole, kStandIn, kRecorder, kRecordingDriver}) {
            // A skip returns from SetUp at once and the test body does not run, but TearDown still
            // does, with folder still empty.
            if (!exists(file)) GTEST_SKIP() << file << " is not built";
        }
        folder = makeTempFolder();
        ASSERT_FALSE(folder.empty());
    }

    void TearDown() override {
        // The console must be gone before its folder is removed, as it may still be writing there.
        endSession();
        removeFolder(folder);
    }

    void endSession() {
        // A waitStatus of -1 means that the process has not been waited for. Once it has, its pid
        // may belong to another process and must not be signalled.
        if (session.pid > 0 && session.waitStatus == -1) {
            kill(session.pid, SIGKILL);
            waitForExit(session, 2000);
        }
        if (session.master >= 0) close(session.master);
        // A fresh session makes a second call harmless, which TearDown relies on after
        // runEveryOption has already ended its own. The mark goes back to 0 because the next run
        // writes a new file.
        session = ConsoleSession();
        mark = 0;
    }

    // A folder of its own with the console and the driver beside it, as a
    // tester sets it up; with a vendor library, the recorder is the driver.
    std::string placeConsole(const std::string& name, const std::string& driver, const std::string& vendor) {
        std::string place = folder + "/" + name;
        // EXPECT and not ASSERT, since ASSERT cannot be used in a function that returns a value.
        // mkdir fails on a name already used, so each call in a test needs its own.
        EXPECT_EQ(mkdir(place.c_str(), 0755), 0);
        EXPECT_TRUE(copyFile(kConsole, place + "/zor3dof-testprogram.exe"));
        EXPECT_TRUE(copyFile(driver, place + "/ZOR3DOF_HOSTDRIVER.dll"));
        if (!vendor.empty()) {
            EXPECT_TRUE(copyFile(vendor, place + "/" + kVendorFile));
        }
        return place;
    }

    void start(const std::string& place, const std::vector<std::string>& arguments = {}) {
        std::string command = "exec " WINE_PROGRAM " " + shellQuoted(place + "/zor3dof-testprogram.exe");
        for (const std::string& argument : arguments) command += " " + shellQuoted(argument);
        outputPath = place + "/stdout.txt";
        // Only standard output is redirected; the keys still come through the terminal. The shell
        // quotes guard the path, and expect reads the same file through outputPath.
        command += " > " + shellQuoted(outputPath);
        std::vector<std::string> environment = {"WINEPREFIX=" WINE_PREFIX, "WINEDEBUG=-all",
                                                "ZOR3DOF_REC_LOG=Z:" + place + "/calls.log"};
        ASSERT_TRUE(startInTerminal(session, "/bin/sh", {"-c", command}, environment));
    }

    ::testing::AssertionResult expect(const std::string& text, int timeoutMs = 20000) {
        std::string wanted = withCrLf(text);
        std::string written;
        if (waitForTextInFile(session, outputPath, wanted, &mark, timeoutMs, &written)) {
            return ::testing::AssertionSuccess();
        }
        // The mark can lie past the end of what was read, and substr would throw there; min turns
        // that into an empty rest.
        return ::testing::AssertionFailure() << "no " << ::testing::PrintToString(wanted) << " after "
                                             << ::testing::PrintToString(written.substr(std::min(mark, written.size())));
    }

    void startAtMenu(const std::string& place, const std::vector<std::string>& arguments = {}) {
        start(place, arguments);
        ASSERT_TRUE(expect(kPause));
        // While the terminal is in line mode, a space without Enter would not reach the program,
        // so the key must wait until wine has switched the mode off.
        ASSERT_TRUE(waitForLineMode(session, false, 20000)) << "wine never took the terminal's keys";
        typeBytes(session, " ");
        ASSERT_TRUE(expect(kMenu));
    }

    WineRun runEveryOption(const std::string& place, const std::vector<std::string>& arguments) {
        WineRun run;
        startAtMenu(place, arguments);
        for (const SessionStep& step : kEveryOption) {
            // An ASSERT that fails in startAtMenu returns only from that function, so this check
            // keeps the steps from typing into a console that is not at its menu.
            if (::testing::Test::HasFailure()) break;
            typeBytes(session, std::string(step.input) + (step.line ? "\r" : ""));
            EXPECT_TRUE(expect(step.waitFor)) << "after " << ::testing::PrintToString(std::string(step.input));
        }
        typeBytes(session, "0");
        // The exit is awaited before the files are read, so that the output and the log are
        // complete.
        int status = waitForExit(session, 20000);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        run.output = readFile(outputPath);
        std::ifstream log(place + "/calls.log");
        for (std::string line; std::getline(log, line);) {
            // The log is written under Windows with CRLF, and getline removes only the line feed.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            run.calls.push_back(line);
        }
        endSession();
        return run;
    }

    std::string folder;
    std::string outputPath;
    ConsoleSession session;
    std::size_t mark = 0;
};

TEST_F(RecorderWineTest, OnTheStandInTheOutputIsTheSameAndTheTraceHoldsWhatWasShown) {
    const std::vector<std::string> arguments = {"SIM", "2", "-"};
    WineRun direct = runEveryOption(placeConsole("direct", kStandIn, ""), arguments);
    std::string recorded = placeConsole("recorded", kRecorder, kStandIn);
    WineRun through = runEveryOption(recorded, arguments);
    EXPECT_EQ(through.output, direct.output);

    std::vector<TraceRecord> records = readTrace(recorded + "/" + kTraceFile);
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records[0].kind, TraceRecord::Header);
    EXPECT_EQ(records[0].source, "recorder");
    EXPECT_EQ(records[0].library, windowsPath(recorded + "/" + kVendorFile));
    std::vector<TraceRecord> calls = traceCalls(records);
    EXPECT_EQ(calls.size() + 1, records.size()) << "only the header and calls";
    std::size_t from = 0;
    int shown = 0;
    for (std::size_t i = 0; i < calls.size(); ++i) {
        std::string text = withCrLf(shownByConsole(calls, i));
        if (text.empty()) continue;
        // Each search starts where the last match ended, so the texts must appear in the order of
        // the calls and one stretch of output cannot count for two.
        std::size_t at = through.output.find(text, from);
        EXPECT_NE(at, std::string::npos) << ::testing::PrintToString(text);
        if (at != std::string::npos) from = at + text.size();
        ++shown;
    }
    // Without this count the loop would also pass if every call gave an empty text and was left
    // out.
    EXPECT_EQ(shown, 14);
}

TEST_F(RecorderWineTest, OnTheRecordingDriverTheOutputAndTheCallsAreTheSame) {
    WineRun direct = runEveryOption(placeConsole("direct", kRecordingDriver, ""), {});
    std::string recorded = placeConsole("recorded", kRecorder, kRecordingDriver);
    WineRun through = runEveryOption(recorded, {});
    EXPECT_EQ(through.output, direct.output);
    EXPECT_EQ(through.calls, direct.calls);
    // Two empty lists would be equal too, so the comparison above needs at least one call.
    ASSERT_FALSE(through.calls.empty());

    std::vector<std::string> traced;
    for (const TraceRecord& call : traceCalls(readTrace(recorded + "/" + kTraceFile))) traced.push_back(asLogged(call));
    EXPECT_EQ(traced, through.calls);
}

// The machine field of the PE header: x86-64 made i386.
void markAs32Bit(const std::string& path) {
    // Opening for both reading and writing keeps the existing contents; writing alone would empty
    // the file.
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    unsigned char offset[4] = {};
    file.seekg(0x3c);
    file.read(reinterpret_cast<char*>(offset), sizeof offset);
    // The offset at 0x3c is little-endian: bytes 80 00 00 00 give 0x80. The last byte is cast
    // before its shift, since a signed int could overflow there.
    std::uint32_t header = offset[0] | offset[1] << 8 | offset[2] << 16 | static_cast<std::uint32_t>(offset[3]) << 24;
    // The machine field follows the four-byte signature, so with a header at 0x80 it is at 0x84.
    // The two bytes written make 0x014c. A seek is also required between reading and writing on
    // one stream.
    file.seekp(static_cast<std::streamoff>(header) + 4);
    file.put(0x4c);
    file.put(0x01);
}

struct LoadCase {
    const char* name;
    bool vendorPresent;
    const char* reason;
};

void PrintTo(const LoadCase& c, std::ostream* out) { *out << c.name; }

class RecorderWineLoadTest : public RecorderWineTest, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(RecorderWineLoadTest, TheStartFailsAndOptionFourNamesTheFileAndTheReason) {
    std::string place = placeConsole("recorded", kRecorder, GetParam().vendorPresent ? kStandIn : "");
    if (GetParam().vendorPresent) markAs32Bit(place + "/" + kVendorFile);
    start(place);
    // Awaited before kPause, because startAtMenu would look for kPause alone and a missing failure
    // message would go unnoticed.
    ASSERT_TRUE(expect(kStartFailed));
    ASSERT_TRUE(expect(kPause));
    ASSERT_TRUE(waitForLineMode(session, false, 20000));
    typeBytes(session, " ");
    ASSERT_TRUE(expect(kMenu));
    typeBytes(session, "4");
    ASSERT_TRUE(expect(kDriverStatusShown + std::string("ZOR3DOF recorder: cannot load ") + windowsPath(place + "/" + kVendorFile) +
                       ": " + GetParam().reason));
    typeBytes(session, " ");
    ASSERT_TRUE(expect(kMenu));
    typeBytes(session, "0");
    int status = waitForExit(session, 20000);
    // A driver that could not be loaded does not end the console: the menu comes back and option 0
    // still leaves with status 0.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// The numbers are Windows error codes: 126 for a module that was not found, 193 for a file that is
// not a valid program for this process.
INSTANTIATE_TEST_SUITE_P(Cases, RecorderWineLoadTest,
                         ::testing::Values(LoadCase{"Missing", false, "error 126"},
                                           LoadCase{"OtherBitness", true, "error 193"}),
                         [](const ::testing::TestParamInfo<LoadCase>& param) { return std::string(param.param.name); });

}  // namespace
