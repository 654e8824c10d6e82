// The recorder between a program and a driver library: every call reaches
// the library with its arguments as given and comes back with the library's
// answer, each call is traced, and the bad cases end as documented.
#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "console_fixture.h"
#include "recorder_support.h"
#include "trace_file.h"

namespace {

const char kVendorFile[] = "libZOR3DOF_HOSTDRIVER_VENDOR.so";
const char kTraceFile[] = "ZOR3DOF_HOSTDRIVER.trace.txt";
// Texts with bytes that the trace must escape.
const char kStartText[] = "caf\xe9 \"x\" \\";
const char kErrorText[] = "fallo \"eje\" 1\n\t\xe1";

template <typename Function>
Function entry(void* library, const char* name) {
    void* address = dlsym(library, name);
    Function function = nullptr;
    std::memcpy(&function, &address, sizeof function);
    return function;
}

std::string answer(int value) { return std::to_string(value); }
std::string answer(float value) { return floatDigits(value); }
std::string answer(const char* text) { return text != nullptr ? "<" + std::string(text) + ">" : "null"; }

std::string missingFromVendor(const char* entryPoint) {
    return std::string(entryPoint) + ": entry point missing from " + kVendorFile;
}

// One call of each entry point, in the order a session makes them; close last.
struct EntryCase {
    const char* name;        // as the trace and the log name it
    const char* exportName;  // as the library exports it
    std::string (*call)(void* library);  // returns the answer, "" for none
    std::string logged;      // the call as the recording driver logs it
    std::string answer;      // the recording driver's answer
    std::string missingAnswer;  // the recorder's answer without the vendor's entry point
};

const std::vector<EntryCase>& entryCases() {
    static const std::vector<EntryCase> cases = {
        {"start_ZOR3DOF", "start_ZOR3DOF",
         [](void* l) { return answer(entry<int (*)()>(l, "start_ZOR3DOF")()); }, "start_ZOR3DOF()", "1", "0"},
        {"start_ZOR3DOF2", "start_ZOR3DOF2",
         [](void* l) {
             return answer(entry<int (*)(const char*, const char*, const char*)>(l, "start_ZOR3DOF2")(
                 "SIM", "", kStartText));
         },
         std::string("start_ZOR3DOF2(<SIM>,<>,<") + kStartText + ">)", "1", "0"},
        {"sendCommand_ZOR3DOF", "sendCommand_ZOR3DOF",
         [](void* l) {
             entry<void (*)(signed char, int)>(l, "sendCommand_ZOR3DOF")(-56, 3);
             return std::string();
         },
         "sendCommand_ZOR3DOF(-56,3)", "", ""},
        {"updateMotion_ZOR3DOF", "updateMotion_ZOR3DOF",
         [](void* l) {
             entry<void (*)(float, float, float, float, float)>(l, "updateMotion_ZOR3DOF")(
                 0.1f, -0.0f, std::nanf(""), 1e-10f, -1e30f);
             return std::string();
         },
         "updateMotion_ZOR3DOF(0.100000001,-0,nan,1.00000001e-10,-1.00000002e+30)", "", ""},
        {"updateMotionParameters_ZOR3DOF", "updateMotionParameters_ZOR3DOF",
         [](void* l) {
             entry<void (*)(int, int, float, float, int)>(l, "updateMotionParameters_ZOR3DOF")(1, 2, 0.3f, 0.7f,
                                                                                             -4);
             return std::string();
         },
         "updateMotionParameters_ZOR3DOF(1,2,0.300000012,0.699999988,-4)", "", ""},
        {"getStatus_ZOR3DOF", "getStatus_ZOR3DOF",
         [](void* l) { return answer(entry<int (*)(int)>(l, "getStatus_ZOR3DOF")(2)); }, "getStatus_ZOR3DOF(2)",
         "7", "-1"},
        {"getLastCommError_ZOR3DOF", "getLastCommError_ZOR3DOF",
         [](void* l) { return answer(entry<const char* (*)()>(l, "getLastCommError_ZOR3DOF")()); },
         "getLastCommError_ZOR3DOF()", answer(kErrorText),
         answer(("ZOR3DOF recorder: " + missingFromVendor("getLastCommError_ZOR3DOF")).c_str())},
        {"getMotionType_ZOR3DOF", "getMotionType_ZOR3DOF",
         [](void* l) { return answer(entry<int (*)(int)>(l, "getMotionType_ZOR3DOF")(1)); },
         "getMotionType_ZOR3DOF(1)", "2", "-1"},
        {"getOptimizationType_ZOR3DOF", "_Z27getOptimizationType_ZOR3DOFi",
         [](void* l) { return answer(entry<int (*)(int)>(l, "_Z27getOptimizationType_ZOR3DOFi")(-1)); },
         "getOptimizationType_ZOR3DOF(-1)", "1", "-1"},
        {"getRumbleMode_ZOR3DOF", "getRumbleMode_ZOR3DOF",
         [](void* l) { return answer(entry<int (*)(int)>(l, "getRumbleMode_ZOR3DOF")(0)); },
         "getRumbleMode_ZOR3DOF(0)", "5", "-1"},
        {"getBaseSpeed_ZOR3DOF", "getBaseSpeed_ZOR3DOF",
         [](void* l) { return answer(entry<float (*)(int)>(l, "getBaseSpeed_ZOR3DOF")(1)); },
         "getBaseSpeed_ZOR3DOF(1)", "0.25", "0"},
        {"getBaseAccelerationCurve_ZOR3DOF", "getBaseAccelerationCurve_ZOR3DOF",
         [](void* l) { return answer(entry<float (*)(int)>(l, "getBaseAccelerationCurve_ZOR3DOF")(1)); },
         "getBaseAccelerationCurve_ZOR3DOF(1)", "0.75", "0"},
        {"getRumbleFreq_ZOR3DOF", "getRumbleFreq_ZOR3DOF",
         [](void* l) { return answer(entry<float (*)(int)>(l, "getRumbleFreq_ZOR3DOF")(1)); },
         "getRumbleFreq_ZOR3DOF(1)", "0.125", "0"},
        {"getRumbleIntensity_ZOR3DOF", "getRumbleIntensity_ZOR3DOF",
         [](void* l) { return answer(entry<float (*)(int)>(l, "getRumbleIntensity_ZOR3DOF")(1)); },
         "getRumbleIntensity_ZOR3DOF(1)", "0.0625", "0"},
        {"getAxisPosition_ZOR3DOF", "getAxisPosition_ZOR3DOF",
         [](void* l) { return answer(entry<float (*)(int, int)>(l, "getAxisPosition_ZOR3DOF")(2, 1)); },
         "getAxisPosition_ZOR3DOF(2,1)", "2.5", "0"},
        {"updateRumble_ZOR3DOF", "updateRumble_ZOR3DOF",
         [](void* l) {
             entry<void (*)(int, float, float)>(l, "updateRumble_ZOR3DOF")(4, 0.5f, 0.001f);
             return std::string();
         },
         "updateRumble_ZOR3DOF(4,0.5,0.00100000005)", "", ""},
        {"playRumble_ZOR3DOF", "playRumble_ZOR3DOF",
         [](void* l) {
             entry<void (*)(int, float)>(l, "playRumble_ZOR3DOF")(9, 1.5f);
             return std::string();
         },
         "playRumble_ZOR3DOF(9,1.5)", "", ""},
        {"close_ZOR3DOF", "close_ZOR3DOF",
         [](void* l) {
             entry<void (*)()>(l, "close_ZOR3DOF")();
             return std::string();
         },
         "close_ZOR3DOF()", "", ""},
    };
    return cases;
}

std::vector<std::string> allLogged() {
    std::vector<std::string> lines;
    for (const EntryCase& c : entryCases()) lines.push_back(c.logged);
    return lines;
}

// The recorder loaded by a program, with the vendor's library beside it in
// a folder of their own.
class RecorderLibraryTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = makeTempFolder();
        ASSERT_FALSE(folder.empty());
        logPath = folder + "/calls.log";
        setenv("ZOR3DOF_REC_LOG", logPath.c_str(), 1);
        setenv("ZOR3DOF_REC_ERROR", kErrorText, 1);
        unsetenv("ZOR3DOF_REC_START");
    }

    void TearDown() override {
        if (recorder != nullptr) dlclose(recorder);
        removeFolder(folder);
    }

    std::string vendorPath() const { return folder + "/" + kVendorFile; }
    std::string tracePath() const { return folder + "/" + kTraceFile; }

    void openRecorder() {
        std::string path = folder + "/libZOR3DOF_HOSTDRIVER.so";
        ASSERT_TRUE(copyFile(RECORDER_LIBRARY, path));
        recorder = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(recorder, nullptr) << dlerror();
    }

    // Makes every call of the table in order, the one at `twice` two times
    // in a row, and returns the answers in the same order.
    std::vector<std::string> callAll(std::size_t twice = SIZE_MAX) {
        std::vector<std::string> answers;
        for (std::size_t i = 0; i < entryCases().size(); ++i) {
            for (int round = 0; round < (i == twice ? 2 : 1); ++round) {
                answers.push_back(entryCases()[i].call(recorder));
            }
        }
        return answers;
    }

    std::string folder;
    std::string logPath;
    void* recorder = nullptr;
};

TEST_F(RecorderLibraryTest, ForwardsEveryCallUnchangedAndTracesItWithItsAnswer) {
    ASSERT_TRUE(copyFile(RECORDING_DRIVER_LIBRARY, vendorPath()));
    openRecorder();
    std::vector<std::string> answers = callAll();
    const std::vector<EntryCase>& cases = entryCases();
    ASSERT_EQ(answers.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(answers[i], cases[i].answer) << cases[i].name;
    EXPECT_EQ(fileLines(logPath), allLogged());
    // The text is the vendor's own, not a copy.
    EXPECT_EQ(entry<const char* (*)()>(recorder, "getLastCommError_ZOR3DOF")(), std::getenv("ZOR3DOF_REC_ERROR"));

    // Each start call begins a session, and so does the first call after a
    // close; the calls follow with their answers.
    std::vector<TraceRecord> records = readTrace(tracePath());
    ASSERT_EQ(records.size(), cases.size() + 4);
    std::size_t call = 0;
    std::int64_t previous = 0;
    for (const TraceRecord& record : records) {
        if (record.kind == TraceRecord::Header) {
            EXPECT_EQ(record.source, "recorder");
            EXPECT_EQ(record.library, vendorPath());
            previous = 0;
            continue;
        }
        ASSERT_EQ(record.kind, TraceRecord::Call) << record.note;
        const EntryCase& c = call < cases.size() ? cases[call] : cases.back();
        EXPECT_EQ(asLogged(record), call < cases.size() ? c.logged : "getLastCommError_ZOR3DOF()");
        EXPECT_EQ(record.hasResult ? loggedValue(record.result) : "", call < cases.size() ? c.answer : answer(kErrorText));
        EXPECT_GE(record.nanoseconds, previous);
        if (record.entryPoint.compare(0, 6, "start_") == 0) {
            EXPECT_EQ(record.nanoseconds, 0);
        }
        previous = record.nanoseconds;
        ++call;
    }
    EXPECT_EQ(records[0].kind, TraceRecord::Header);
    EXPECT_EQ(records[2].kind, TraceRecord::Header);
    EXPECT_EQ(records[cases.size() + 2].kind, TraceRecord::Header);
}

class MissingEntryPointTest : public RecorderLibraryTest, public ::testing::WithParamInterface<std::size_t> {};

TEST_P(MissingEntryPointTest, IsNotedOnceASessionAndAnswersItsFallback) {
    const EntryCase& missing = entryCases()[GetParam()];
    ASSERT_TRUE(copyFile(RECORDING_DRIVER_LIBRARY, vendorPath()));
    std::string exported = std::string(missing.exportName) + '\0';
    std::string renamed = exported;
    renamed[renamed.size() - 2] = '@';
    ASSERT_GE(patchFile(vendorPath(), exported, renamed), 1);
    openRecorder();

    std::vector<std::string> answers = callAll(GetParam());
    std::vector<std::string> expected;
    std::vector<std::string> expectedLog;
    for (const EntryCase& c : entryCases()) {
        expected.push_back(&c == &missing ? c.missingAnswer : c.answer);
        if (&c == &missing) expected.push_back(c.missingAnswer);
        if (&c != &missing) expectedLog.push_back(c.logged);
    }
    EXPECT_EQ(answers, expected);
    EXPECT_EQ(fileLines(logPath), expectedLog);

    // In each session that calls it, one note before its first call.
    int sessions = 0;
    int notes = 0;
    int callsInSession = 0;
    for (const TraceRecord& record : readTrace(tracePath())) {
        if (record.kind == TraceRecord::Header) {
            sessions += callsInSession > 0 ? 1 : 0;
            callsInSession = 0;
        } else if (record.kind == TraceRecord::Note) {
            EXPECT_EQ(record.note, missingFromVendor(missing.name));
            EXPECT_EQ(callsInSession, 0) << "noted after the call";
            ++notes;
        } else if (record.entryPoint == missing.name) {
            EXPECT_EQ(record.hasResult ? loggedValue(record.result) : "", missing.missingAnswer);
            ++callsInSession;
        }
    }
    sessions += callsInSession > 0 ? 1 : 0;
    EXPECT_GE(sessions, 1);
    EXPECT_EQ(notes, sessions);
}

INSTANTIATE_TEST_SUITE_P(EveryEntryPoint, MissingEntryPointTest,
                         ::testing::Range<std::size_t>(0, entryCases().size()),
                         [](const ::testing::TestParamInfo<std::size_t>& param) {
                             return std::string(entryCases()[param.param].name);
                         });

struct LoadCase {
    const char* name;
    void (*place)(const std::string& vendorPath);
    const char* reason;  // what the system says about it
};

void PrintTo(const LoadCase& c, std::ostream* out) { *out << c.name; }

class VendorNotLoadableTest : public RecorderLibraryTest, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(VendorNotLoadableTest, StartsFailAndTheErrorTextNamesTheFileAndTheReason) {
    GetParam().place(vendorPath());
    openRecorder();
    std::vector<std::string> answers = callAll();
    std::string problem = "cannot load " + vendorPath() + ": " + GetParam().reason;
    for (std::size_t i = 0; i < answers.size(); ++i) {
        const EntryCase& c = entryCases()[i];
        std::string expected = c.missingAnswer;
        if (std::strcmp(c.name, "getLastCommError_ZOR3DOF") == 0) expected = "<ZOR3DOF recorder: " + problem + ">";
        EXPECT_EQ(answers[i], expected) << c.name;
    }
    EXPECT_TRUE(fileLines(logPath).empty());

    std::vector<TraceRecord> records = readTrace(tracePath());
    ASSERT_GE(records.size(), 3u);
    EXPECT_EQ(records[0].kind, TraceRecord::Header);
    EXPECT_EQ(records[0].library, vendorPath());
    EXPECT_EQ(records[1].kind, TraceRecord::Note);
    EXPECT_EQ(records[1].note, problem);
    EXPECT_EQ(traceCalls(records).size(), entryCases().size());
}

void placeNothing(const std::string&) {}

void placeOtherBitness(const std::string& path) {
    ASSERT_TRUE(copyFile(SIMULATOR_LIBRARY, path));
    // The ELF class byte: 2 for 64-bit objects, 1 for 32-bit ones.
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(4);
    file.put(sizeof(void*) == 8 ? 1 : 2);
}

const char* const kOtherBitness = sizeof(void*) == 8 ? "wrong ELF class: ELFCLASS32" : "wrong ELF class: ELFCLASS64";

void placeText(const std::string& path) { ASSERT_TRUE(writeFile(path, std::string(4096, 'x'))); }

INSTANTIATE_TEST_SUITE_P(
    Cases, VendorNotLoadableTest,
    ::testing::Values(LoadCase{"Missing", placeNothing, "cannot open shared object file: No such file or directory"},
                      LoadCase{"OtherBitness", placeOtherBitness, kOtherBitness},
                      LoadCase{"NotALibrary", placeText, "invalid ELF header"}),
    [](const ::testing::TestParamInfo<LoadCase>& param) { return std::string(param.param.name); });

TEST_F(RecorderLibraryTest, ARecorderInTheVendorsPlaceFailsTheStartInsteadOfCallingItself) {
    ASSERT_TRUE(copyFile(RECORDER_LIBRARY, vendorPath()));
    openRecorder();
    EXPECT_EQ(entry<int (*)()>(recorder, "start_ZOR3DOF")(), 0);
    EXPECT_EQ(entry<int (*)(int)>(recorder, "getStatus_ZOR3DOF")(1), -1);
    EXPECT_EQ(std::string(entry<const char* (*)()>(recorder, "getLastCommError_ZOR3DOF")()),
              "ZOR3DOF recorder: cannot load " + vendorPath() + ": it is the recorder, not the vendor's library");
    entry<void (*)()>(recorder, "close_ZOR3DOF")();
    // Both recorders wrote to the one trace, each line whole.
    for (const TraceRecord& record : readTrace(tracePath())) {
        EXPECT_EQ(record.note.find("unparsed"), std::string::npos) << record.note;
    }
}

// A second console in front of the same recorder folder: the trace the
// other process holds is left alone, this process's calls go to a trace
// of its own beside it, and the console gets every answer as it came,
// a vendor's text of 1 MiB too, whose trace line is cut with a note.
TEST_F(RecorderLibraryTest, ABusyTraceIsLeftAloneForOneNamedWithThisProcess) {
    ASSERT_TRUE(copyFile(RECORDING_DRIVER_LIBRARY, vendorPath()));
    TraceFile* other = nullptr;
    std::string reason;
    ASSERT_EQ(traceFileOpen(tracePath(), false, &other, &reason), kTraceOpened) << reason;
    const std::string huge(1 << 20, 'e');
    setenv("ZOR3DOF_REC_ERROR", huge.c_str(), 1);
    openRecorder();
    std::vector<std::string> answers = callAll();
    traceFileClose(other);
    for (std::size_t i = 0; i < answers.size(); ++i) {
        if (entryCases()[i].name != std::string("getLastCommError_ZOR3DOF")) {
            EXPECT_EQ(answers[i], entryCases()[i].answer);
        } else {
            EXPECT_EQ(answers[i], answer(huge.c_str())) << "the console sees the whole text";
        }
    }
    EXPECT_TRUE(fileLines(tracePath()).empty()) << "the other process's trace is untouched";
    std::string own = folder + "/ZOR3DOF_HOSTDRIVER.trace." + std::to_string(getpid()) + ".txt";
    std::vector<TraceRecord> records = readTrace(own);
    ASSERT_FALSE(records.empty()) << own;
    EXPECT_EQ(records[0].kind, TraceRecord::Header);
    EXPECT_EQ(traceCalls(records).size(), entryCases().size());
    std::size_t cutNotes = 0;
    for (const TraceRecord& record : records) {
        EXPECT_EQ(record.note.find("unparsed"), std::string::npos) << record.note.substr(0, 80);
        if (record.kind == TraceRecord::Note && record.note.find("cut") != std::string::npos) ++cutNotes;
        if (record.kind == TraceRecord::Call && record.entryPoint == "getLastCommError_ZOR3DOF") {
            EXPECT_EQ(record.result.text, huge.substr(0, kTraceTextLimit));
        }
    }
    EXPECT_EQ(cutNotes, 1u);
}

// Each line reaches the kernel before its call returns: a process killed
// without a close has lost none of the calls it made.
TEST_F(RecorderLibraryTest, AKilledProcessLosesNoCallItMade) {
    ASSERT_TRUE(copyFile(RECORDING_DRIVER_LIBRARY, vendorPath()));
    std::string path = folder + "/libZOR3DOF_HOSTDRIVER.so";
    ASSERT_TRUE(copyFile(RECORDER_LIBRARY, path));
    std::fflush(nullptr);
    pid_t child = fork();
    if (child == 0) {
        void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) _exit(1);
        entry<int (*)()>(library, "start_ZOR3DOF")();
        auto move = entry<void (*)(float, float, float, float, float)>(library, "updateMotion_ZOR3DOF");
        for (int call = 0; call < 100; ++call) move(0.5f, 0.5f, 0.5f, 0.5f, static_cast<float>(call) / 100.0f);
        raise(SIGKILL);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    std::vector<TraceRecord> calls = traceCalls(readTrace(tracePath()));
    ASSERT_EQ(calls.size(), 101u);
    EXPECT_EQ(calls.back().entryPoint, "updateMotion_ZOR3DOF");
    EXPECT_EQ(calls.back().args[4].f, 0.99f);
}

// A full disk can leave the last line cut: the next session still begins
// on a line of its own, so that a reader sees two sessions.
TEST_F(RecorderLibraryTest, ASessionAfterACutLineBeginsOnALineOfItsOwn) {
    ASSERT_TRUE(copyFile(RECORDING_DRIVER_LIBRARY, vendorPath()));
    {
        std::ofstream cut(tracePath(), std::ios::binary);
        cut << traceSessionHeader(kTraceSourceRecorder, nullptr) << "\n0.214318827 getStatus_ZOR3DOF(1";
    }
    openRecorder();
    entry<int (*)()>(recorder, "start_ZOR3DOF")();
    entry<void (*)()>(recorder, "close_ZOR3DOF")();
    std::vector<TraceRecord> records = readTrace(tracePath());
    std::size_t headers = 0;
    for (const TraceRecord& record : records) headers += record.kind == TraceRecord::Header ? 1 : 0;
    EXPECT_EQ(headers, 2u);
    std::vector<std::string> lines = fileLines(tracePath());
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[1], "0.214318827 getStatus_ZOR3DOF(1");
    EXPECT_EQ(lines[2].rfind("#ZOR3DOF-TRACE 1 source=recorder", 0), 0u) << lines[2];
}

struct TraceCase {
    const char* name;
    bool (*block)(const std::string& tracePath);
};

void PrintTo(const TraceCase& c, std::ostream* out) { *out << c.name; }

class UnwritableTraceTest : public RecorderLibraryTest, public ::testing::WithParamInterface<TraceCase> {};

TEST_P(UnwritableTraceTest, CallsAreStillForwardedAndAnswered) {
    ASSERT_TRUE(copyFile(RECORDING_DRIVER_LIBRARY, vendorPath()));
    ASSERT_TRUE(GetParam().block(tracePath()));
    openRecorder();
    std::vector<std::string> answers = callAll();
    for (std::size_t i = 0; i < answers.size(); ++i) EXPECT_EQ(answers[i], entryCases()[i].answer);
    EXPECT_EQ(fileLines(logPath), allLogged());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnwritableTraceTest,
    // A folder where the file should be cannot be opened even by root.
    ::testing::Values(TraceCase{"FolderInTheWay", [](const std::string& p) { return mkdir(p.c_str(), 0755) == 0; }},
                      TraceCase{"DiskFull", [](const std::string& p) { return symlink("/dev/full", p.c_str()) == 0; }}),
    [](const ::testing::TestParamInfo<TraceCase>& param) { return std::string(param.param.name); });


struct SessionRun {
    std::string screen;  // every byte the console wrote to its terminal
    std::vector<std::string> calls;
};

class RecorderConsoleTest : public ConsoleTest {
protected:
    void TearDown() override {
        ConsoleTest::TearDown();
        removeFolder(folder);
    }

    // The recorder as the driver, with a copy of the library as the vendor's.
    void putRecorderInFrontOf(const std::string& vendorLibrary) {
        folder = makeTempFolder();
        ASSERT_FALSE(folder.empty());
        ASSERT_TRUE(copyFile(RECORDER_LIBRARY, folder + "/libZOR3DOF_HOSTDRIVER.so"));
        if (!vendorLibrary.empty()) {
            ASSERT_TRUE(copyFile(vendorLibrary, vendorPath()));
        }
        driverDirectory = folder;
    }

    std::string vendorPath() const { return folder + "/" + kVendorFile; }
    std::string tracePath() const { return folder + "/" + kTraceFile; }

    void startPastThePause(const std::vector<std::string>& arguments, const std::vector<std::string>& environment) {
        start(arguments, environment);
        ASSERT_TRUE(expect(kPause));
        pressKey(" ");
        ASSERT_TRUE(expect(kMenu));
    }

    // One session through every option; the console is left ready for the next.
    SessionRun runEveryOption(const std::vector<std::string>& arguments, const std::vector<std::string>& environment) {
        SessionRun run;
        startPastThePause(arguments, environment);
        for (const SessionStep& step : kEveryOption) {
            if (step.line) {
                typeLine(step.input);
            } else {
                pressKey(step.input);
            }
            EXPECT_TRUE(expect(step.waitFor)) << "after " << ::testing::PrintToString(std::string(step.input));
            if (::testing::Test::HasFailure()) break;
        }
        EXPECT_EQ(quit(), 0);
        run.screen = session.output;
        run.calls = calls();
        if (session.master >= 0) close(session.master);
        session = ConsoleSession();
        std::remove(logPath.c_str());
        return run;
    }

    std::string folder;
};

TEST_F(RecorderConsoleTest, OnTheStandInTheScreenIsTheSameAndTheTraceHoldsWhatWasShown) {
    const std::vector<std::string> arguments = {"SIM", "2", "-"};
    driverDirectory = SIMULATOR_DRIVER_DIR;
    SessionRun direct = runEveryOption(arguments, {});
    putRecorderInFrontOf(SIMULATOR_LIBRARY);
    SessionRun recorded = runEveryOption(arguments, {});
    EXPECT_EQ(recorded.screen, direct.screen);

    std::vector<TraceRecord> records = readTrace(tracePath());
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records[0].kind, TraceRecord::Header);
    EXPECT_EQ(records[0].source, "recorder");
    EXPECT_EQ(records[0].library, vendorPath());
    std::vector<TraceRecord> calls = traceCalls(records);
    EXPECT_EQ(calls.size() + 1, records.size()) << "only the header and calls";
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(asLogged(calls.front()), "start_ZOR3DOF2(<SIM>,<2>,<->)");
    EXPECT_EQ(asLogged(calls.back()), "close_ZOR3DOF()");
    // Every answer the console printed is the one traced, in order.
    std::size_t from = 0;
    int shown = 0;
    for (std::size_t i = 0; i < calls.size(); ++i) {
        std::string text = onScreen(shownByConsole(calls, i));
        if (text.empty()) continue;
        std::size_t at = recorded.screen.find(text, from);
        EXPECT_NE(at, std::string::npos) << ::testing::PrintToString(text);
        if (at != std::string::npos) from = at + text.size();
        ++shown;
    }
    EXPECT_EQ(shown, 14);

    // The session viewer lists the recording and plots the positions read.
    PipedRun list = runPiped(VIEWER_PROGRAM, {"--list", tracePath()}, {}, "");
    EXPECT_EQ(list.waitStatus, 0) << list.output;
    EXPECT_NE(list.output.find("recorder"), std::string::npos) << list.output;
    PipedRun check = runPiped(VIEWER_PROGRAM, {"--check", tracePath()}, {}, "");
    EXPECT_EQ(check.waitStatus, 0) << check.output;
    std::string plotPath = folder + "/plot.svg";
    PipedRun plot = runPiped(VIEWER_PROGRAM, {"--svg", plotPath, tracePath()}, {}, "");
    EXPECT_EQ(plot.waitStatus, 0) << plot.output;
    std::string svg = readFile(plotPath);
    EXPECT_EQ(svg.compare(0, 5, "<?xml") == 0 || svg.compare(0, 4, "<svg") == 0, true) << svg.substr(0, 80);
    EXPECT_NE(svg.find("</svg>"), std::string::npos);
    std::remove(plotPath.c_str());
}

TEST_F(RecorderConsoleTest, OnTheRecordingDriverTheScreenAndTheCallsAreTheSame) {
    const std::vector<std::string> environment = {std::string("ZOR3DOF_REC_ERROR=") + kErrorText};
    SessionRun direct = runEveryOption({}, environment);
    putRecorderInFrontOf(RECORDING_DRIVER_LIBRARY);
    SessionRun recorded = runEveryOption({}, environment);
    EXPECT_EQ(recorded.screen, direct.screen);
    EXPECT_EQ(recorded.calls, direct.calls);

    std::vector<std::string> traced;
    for (const TraceRecord& call : traceCalls(readTrace(tracePath()))) traced.push_back(asLogged(call));
    EXPECT_EQ(traced, recorded.calls);
}

TEST_F(RecorderConsoleTest, AVendorLibraryOfTheOtherBitnessFailsTheStartAndOptionFourSaysWhy) {
    putRecorderInFrontOf("");
    placeOtherBitness(vendorPath());
    start();
    ASSERT_TRUE(expect(kStartFailed));
    ASSERT_TRUE(expect(kPause));
    pressKey(" ");
    ASSERT_TRUE(expect(kMenu));
    pressKey("4");
    ASSERT_TRUE(expect(kDriverStatusShown + std::string("ZOR3DOF recorder: cannot load ") + vendorPath() + ": " +
                       kOtherBitness));
    pressKey(" ");
    ASSERT_TRUE(expect(kMenu));
    EXPECT_EQ(quit(), 0);
}

}  // namespace
