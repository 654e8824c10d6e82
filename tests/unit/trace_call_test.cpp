// The one decoder of trace calls: every entry point decoded from a trace
// line reaches its own typed entry with the values the line holds, and a
// line whose values do not fit its entry point reaches nothing.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <type_traits>

#include "trace_call.h"
#include "trace_format.h"

namespace {

// What a recording driver's entries were given: the entry's name, each
// argument's type (c signed char, i int, f float, s text) and its value as
// a trace writes it.
struct Received {
    int calls = 0;
    std::string text;
};

template <typename Type>
char typeLetter() {
    if constexpr (std::is_same<Type, signed char>::value) return 'c';
    if constexpr (std::is_same<Type, int>::value) return 'i';
    if constexpr (std::is_same<Type, float>::value) return 'f';
    if constexpr (std::is_same<Type, const char*>::value) return 's';
    return '?';
}

inline void appendReceived(std::string& text, signed char value) { traceAppendInt(text, value); }
template <typename Value>
void appendReceived(std::string& text, Value value) {
    traceAppendValue(text, value);
}

template <EntryPoint entryPoint, typename Signature>
struct Recording;
template <EntryPoint entryPoint, typename Result, typename... Parameters>
struct Recording<entryPoint, Result(Parameters...)> {
    static Result call(void* context, Parameters... arguments) {
        Received& received = *static_cast<Received*>(context);
        ++received.calls;
        std::string& text = received.text;
        text = kEntryPointNames[entryPoint];
        text += '(';
        const char* separator = "";
        ((text += separator, text += typeLetter<Parameters>(), text += ':', appendReceived(text, arguments),
          separator = ","),
         ...);
        (void)separator;
        text += ')';
        return Result();
    }
};

DriverApi recordingDriver(Received* received) {
    DriverApi driver = {};
    driver.context = received;
#define RECORDING_ENTRY(name, Result, parameters, arguments) \
    driver.name = Recording<kEntry_##name, Result parameters>::call;
    ZOR3DOF_ENTRY_POINTS(RECORDING_ENTRY)
#undef RECORDING_ENTRY
    return driver;
}

struct DecodeCase {
    const char* line;
    const char* received;
};

const DecodeCase kDecodeCases[] = {
    {"0.000000000 start_ZOR3DOF() -> 1", "start_ZOR3DOF()"},
    {"0.000000000 start_ZOR3DOF2(\"SIM\",\"3\",\"/tmp/t \\\"x\\\".txt\") -> 1",
     "start_ZOR3DOF2(s:\"SIM\",s:\"3\",s:\"/tmp/t \\\"x\\\".txt\")"},
    {"1.000000000 close_ZOR3DOF()", "close_ZOR3DOF()"},
    {"1.000000000 sendCommand_ZOR3DOF(-128,7)", "sendCommand_ZOR3DOF(c:-128,i:7)"},
    {"1.000000000 updateMotion_ZOR3DOF(1,-0.25,3.5e-05,nan,-inf)",
     "updateMotion_ZOR3DOF(f:1,f:-0.25,f:3.50000009e-05,f:nan,f:-inf)"},
    {"1.000000000 updateMotionParameters_ZOR3DOF(1,2,0.5,0.75,-2147483648)",
     "updateMotionParameters_ZOR3DOF(i:1,i:2,f:0.5,f:0.75,i:-2147483648)"},
    {"1.000000000 getStatus_ZOR3DOF(2147483647) -> 1", "getStatus_ZOR3DOF(i:2147483647)"},
    {"1.000000000 getLastCommError_ZOR3DOF() -> \"SIN ERRORES\"", "getLastCommError_ZOR3DOF()"},
    {"1.000000000 getMotionType_ZOR3DOF(1) -> 2", "getMotionType_ZOR3DOF(i:1)"},
    {"1.000000000 getOptimizationType_ZOR3DOF(2) -> 0", "getOptimizationType_ZOR3DOF(i:2)"},
    {"1.000000000 getRumbleMode_ZOR3DOF(3) -> 5", "getRumbleMode_ZOR3DOF(i:3)"},
    {"1.000000000 getBaseSpeed_ZOR3DOF(4) -> 0.5", "getBaseSpeed_ZOR3DOF(i:4)"},
    {"1.000000000 getBaseAccelerationCurve_ZOR3DOF(5) -> 1", "getBaseAccelerationCurve_ZOR3DOF(i:5)"},
    {"1.000000000 getRumbleFreq_ZOR3DOF(6) -> 0.25", "getRumbleFreq_ZOR3DOF(i:6)"},
    {"1.000000000 getRumbleIntensity_ZOR3DOF(0) -> 0", "getRumbleIntensity_ZOR3DOF(i:0)"},
    {"1.000000000 getAxisPosition_ZOR3DOF(3,1) -> 0.49999997", "getAxisPosition_ZOR3DOF(i:3,i:1)"},
    {"1.000000000 updateRumble_ZOR3DOF(10,0.5,2)", "updateRumble_ZOR3DOF(i:10,f:0.5,f:2)"},
    {"1.000000000 playRumble_ZOR3DOF(9,-1.5)", "playRumble_ZOR3DOF(i:9,f:-1.5)"},
};

TEST(TraceCallTest, EveryEntryPointReachesItsOwnEntryWithTheLinesValuesInTheirTypes) {
    std::set<std::string> covered;
    for (const DecodeCase& decode : kDecodeCases) {
        TraceRecord call;
        std::string error;
        ASSERT_TRUE(parseTraceLine(decode.line, &call, &error)) << decode.line << ": " << error;
        Received received;
        EXPECT_TRUE(traceCallDecode(recordingDriver(&received), call, &error)) << decode.line << ": " << error;
        EXPECT_EQ(received.calls, 1) << decode.line;
        EXPECT_EQ(received.text, decode.received) << decode.line;
        covered.insert(call.entryPoint);
    }
    EXPECT_EQ(covered.size(), static_cast<std::size_t>(kEntryPointCount)) << "an entry point without a case";
}

TEST(TraceCallTest, ANullTextReachesTheEntryAsANullPointer) {
    TraceRecord call;
    std::string error;
    ASSERT_TRUE(parseTraceLine("0.000000000 start_ZOR3DOF2(null,\"1\",null) -> 0", &call, &error)) << error;
    Received received;
    ASSERT_TRUE(traceCallDecode(recordingDriver(&received), call, &error)) << error;
    EXPECT_EQ(received.text, "start_ZOR3DOF2(s:null,s:\"1\",s:null)");
}

struct RefusedCase {
    const char* line;
    const char* error;
};

const RefusedCase kRefusedCases[] = {
    {"1.000000000 moveTo_ZOR3DOF(1)", "unknown entry point moveTo_ZOR3DOF"},
    {"1.000000000 getStatus_ZOR3DOF() -> 1", "getStatus_ZOR3DOF takes 1 arguments"},
    {"1.000000000 getAxisPosition_ZOR3DOF(1,1,1) -> 0.5", "getAxisPosition_ZOR3DOF takes 2 arguments"},
    {"1.000000000 getStatus_ZOR3DOF(2147483648) -> 1", "argument 1 of getStatus_ZOR3DOF has the wrong type"},
    {"1.000000000 getStatus_ZOR3DOF(-2147483649) -> 1", "argument 1 of getStatus_ZOR3DOF has the wrong type"},
    {"1.000000000 sendCommand_ZOR3DOF(128,1)", "argument 1 of sendCommand_ZOR3DOF has the wrong type"},
    {"1.000000000 sendCommand_ZOR3DOF(1,1.5)", "argument 2 of sendCommand_ZOR3DOF has the wrong type"},
    {"1.000000000 updateMotion_ZOR3DOF(1,2,\"3\",4,5)", "argument 3 of updateMotion_ZOR3DOF has the wrong type"},
    {"1.000000000 start_ZOR3DOF2(\"SIM\",3,\"-\") -> 1", "argument 2 of start_ZOR3DOF2 has the wrong type"},
    {"1.000000000 playRumble_ZOR3DOF(1,null)", "argument 2 of playRumble_ZOR3DOF has the wrong type"},
    {"1.000000000 close_ZOR3DOF() -> 1", "the result of close_ZOR3DOF does not fit it"},
    {"1.000000000 getStatus_ZOR3DOF(1) -> 0.5", "the result of getStatus_ZOR3DOF does not fit it"},
    {"1.000000000 getBaseSpeed_ZOR3DOF(1) -> \"fast\"", "the result of getBaseSpeed_ZOR3DOF does not fit it"},
    {"1.000000000 getLastCommError_ZOR3DOF() -> 3", "the result of getLastCommError_ZOR3DOF does not fit it"},
};

TEST(TraceCallTest, ACallWhoseValuesDoNotFitItsEntryPointReachesNothing) {
    for (const RefusedCase& refused : kRefusedCases) {
        TraceRecord call;
        std::string error;
        ASSERT_TRUE(parseTraceLine(refused.line, &call, &error)) << refused.line << ": " << error;
        Received received;
        EXPECT_FALSE(traceCallDecode(recordingDriver(&received), call, &error)) << refused.line;
        EXPECT_EQ(error, refused.error) << refused.line;
        EXPECT_EQ(received.calls, 0) << refused.line;
    }
}

TEST(TraceCallTest, AGetterWithoutAResultStillReachesItsEntry) {
    // A recording driver has no result to give when the vendor's library lacks the entry point.
    TraceRecord call;
    std::string error;
    ASSERT_TRUE(parseTraceLine("1.000000000 getRumbleFreq_ZOR3DOF(2)", &call, &error)) << error;
    Received received;
    EXPECT_TRUE(traceCallDecode(recordingDriver(&received), call, &error)) << error;
    EXPECT_EQ(received.text, "getRumbleFreq_ZOR3DOF(i:2)");
}

}  // namespace
