// The station's browser panel end to end: the real program in a
// pseudo-terminal with --panel, and plain HTTP requests from the test, as a
// page (or another page, or another machine) would make them.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <httplib.h>

#include "console_session.h"
#include "session_fixture.h"

namespace {

const char kSerialPrompt[] = "serial (an empty line or q ends the session): ";
const char kStationPlan[] =
    "name = \"panel check\"\nstart = [\"SIM\", \"1\", \"-\"]\n"
    "[[step]]\nname = \"fitted\"\nprompt = \"Fit the <b>unit</b>, then press Enter\"\n"
    "[[step]]\nname = \"rumble\"\nask = \"Did the rumble motor run?\"\n"
    "[[step]]\nname = \"level\"\nexpect = { status = 1 }\n";
// A motion the recording driver never makes: the step waits until stopped.
const char kLongMotionPlan[] =
    "name = \"long\"\nstart = [\"SIM\", \"1\", \"-\"]\n"
    "[[step]]\nname = \"up\"\nmotion = { z = 1.0 }\nexpect = { heave_mm = [39, 41] }\nwithin_s = 60\n";
const std::vector<std::string> kSafeEnd = {"updateRumble_ZOR3DOF(0,0,0)", "sendCommand_ZOR3DOF(1,1)",
                                           "close_ZOR3DOF()"};

class PanelTest : public SessionTest {
protected:
    std::string folder() const { return directory + "/station"; }

    // Starts a station with the panel and waits for its address.
    void startStation(const std::string& plan, const std::string& panel, const std::string& driver,
                      const std::vector<std::string>& extra = {}) {
        std::ofstream(directory + "/plan.toml", std::ios::binary) << plan;
        ASSERT_TRUE(mkdir(folder().c_str(), 0700) == 0 || errno == EEXIST);
        std::vector<std::string> arguments = {"--station", folder(), "--station-name", "bench <1>", "--panel", panel};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        arguments.push_back(directory + "/plan.toml");
        ASSERT_TRUE(startInTerminal(session, PLAN_PROGRAM, arguments,
                                    {"LD_LIBRARY_PATH=" + driver, "ZOR3DOF_REC_LOG=" + logPath,
                                     "ZOR3DOF_REC_STATUS=0"}));
        ASSERT_TRUE(waitForText(session, "panel: http://", 10000)) << session.output;
        ASSERT_TRUE(waitForText(session, "\n")) << session.output;
        std::string line = session.output.substr(session.output.find("panel: http://") + 14);
        line = line.substr(0, line.find_first_of("\r\n"));
        std::size_t slash = line.find('/');
        std::size_t colon = line.rfind(':', slash);
        port = std::stoi(line.substr(colon + 1, slash - colon - 1));
        std::size_t tokenAt = line.find("?token=");
        if (tokenAt != std::string::npos) token = line.substr(tokenAt + 7);
        host = "127.0.0.1:" + std::to_string(port);
        ASSERT_TRUE(waitForText(session, kSerialPrompt, 10000)) << session.output;
    }

    httplib::Headers pageHeaders() const {
        httplib::Headers headers = {{"Origin", "http://" + host}};
        if (!token.empty()) headers.insert({"X-Panel-Token", token});
        return headers;
    }

    // A POST as the panel's page makes it; the status, -1 when none came.
    int post(const std::string& path, const httplib::Params& fields, httplib::Headers headers = {}) {
        if (headers.empty()) headers = pageHeaders();
        httplib::Client client("127.0.0.1", port);
        auto response = client.Post(path.c_str(), headers, fields);
        return response ? response->status : -1;
    }

    std::string state() {
        httplib::Client client("127.0.0.1", port);
        auto response = client.Get("/state");
        return response && response->status == 200 ? response->body : "";
    }

    // Waits for the text in the state the panel serves, reading the
    // terminal meanwhile.
    bool stateShows(const std::string& text, int timeoutMs = 10000) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < deadline) {
            if (state().find(text) != std::string::npos) return true;
            readOutput(session, 20);
        }
        return false;
    }

    std::vector<std::string> actionCalls() const {
        std::vector<std::string> actions;
        for (const std::string& call : calls()) {
            if (call.rfind("get", 0) != 0) actions.push_back(call);
        }
        return actions;
    }

    int port = 0;
    std::string host;
    std::string token;
};

TEST_F(PanelTest, AUnitRunsFromThePanelAndTheTerminalAnswersTooTheFirstAnswerWinning) {
    startStation(kStationPlan, "0", SIMULATOR_DRIVER_DIR);
    EXPECT_TRUE(token.empty()) << "the loopback address needs no token";
    EXPECT_TRUE(stateShows("\"station\":\"bench <1>\""));
    EXPECT_EQ(post("/serial", {{"serial", "SN-\"1\""}}), 200);
    ASSERT_TRUE(waitForText(session, "SN-\"1\" (at the panel)")) << session.output;
    ASSERT_TRUE(stateShows("\"open\":true,\"kind\":\"prompt\""));
    EXPECT_TRUE(stateShows("\"serial\":\"SN-\\\"1\\\"\"")) << state();
    EXPECT_EQ(post("/answer", {{"dialog", "1"}, {"answer", "confirmed"}}), 200);
    ASSERT_TRUE(waitForText(session, "Did the rumble motor run? [y/n] ")) << session.output;
    ASSERT_TRUE(stateShows("\"id\":2,\"open\":true,\"kind\":\"ask\""));
    // The terminal answers first: the page's late answer is refused, and
    // both show who answered.
    typeBytes(session, "y\r");
    ASSERT_TRUE(stateShows("\"answer\":\"yes\",\"given\":\"\",\"answeredAt\":\"terminal\"")) << state();
    EXPECT_EQ(post("/answer", {{"dialog", "2"}, {"answer", "no"}}), 409);
    ASSERT_TRUE(stateShows("\"status\":\"PASS\"")) << state();
    std::string shown = state();
    EXPECT_NE(shown.find("\"counts\":{\"passed\":1,\"failed\":0"), std::string::npos) << shown;
    std::size_t page = shown.find("\"page\":\"");
    ASSERT_NE(page, std::string::npos) << shown;
    std::string name = shown.substr(page + 8, shown.find('"', page + 8) - page - 8);
    httplib::Client client("127.0.0.1", port);
    auto unitPage = client.Get(("/unit/" + name).c_str());
    ASSERT_TRUE(unitPage);
    EXPECT_EQ(unitPage->status, 200);
    EXPECT_NE(unitPage->body.find("<svg"), std::string::npos);
    auto notListed = client.Get("/unit/results.sqlite.html");
    ASSERT_TRUE(notListed);
    EXPECT_EQ(notListed->status, 404);
    ASSERT_TRUE(waitForText(session, kSerialPrompt)) << session.output;
    typeBytes(session, "q\r");
    int status = waitForExit(session, 10000);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST_F(PanelTest, ChoicesAndTypedNumbersAreAnsweredFromThePanel) {
    startStation("name = \"asks\"\nstart = [\"SIM\", \"1\", \"-\"]\n"
                 "[[step]]\nname = \"sound\"\nask = \"What did it sound like?\"\nchoices = [\"none\", \"hum\"]\n"
                 "[[step]]\nname = \"gap\"\nask = \"The front gap?\"\nenter = { unit = \"mm\", limits = [1, 2] }\n",
                 "0", RECORDING_DRIVER_DIR);
    EXPECT_EQ(post("/serial", {{"serial", "SN-C"}}), 200);
    ASSERT_TRUE(stateShows("\"kind\":\"choice\",\"step\":\"sound\",\"text\":\"What did it sound like?\","
                           "\"choices\":[\"none\",\"hum\"]"))
        << state();
    EXPECT_EQ(post("/answer", {{"dialog", "1"}, {"answer", "buzz"}}), 400);
    EXPECT_EQ(post("/answer", {{"dialog", "1"}, {"answer", "hum"}}), 200);
    ASSERT_TRUE(stateShows("\"kind\":\"number\",\"step\":\"gap\"")) << state();
    EXPECT_TRUE(stateShows("\"unit\":\"mm\"")) << state();
    EXPECT_EQ(post("/answer", {{"dialog", "2"}, {"answer", "wide"}}), 400);
    EXPECT_EQ(post("/answer", {{"dialog", "2"}, {"answer", "1.5"}}), 200);
    ASSERT_TRUE(stateShows("\"status\":\"PASS\"")) << state();
    EXPECT_NE(state().find("\"answer\":\"entered\",\"given\":\"1.5\",\"answeredAt\":\"panel\""), std::string::npos)
        << state();
    EXPECT_NE(session.output.find("hum (at the panel)"), std::string::npos) << session.output;
    EXPECT_NE(session.output.find("1.5 (at the panel)"), std::string::npos) << session.output;
    typeBytes(session, "q\r");
    waitForExit(session, 10000);
}

// Requests the page would never make, or another page would: each gets its
// HTTP error and the station goes on waiting for a serial.
TEST_F(PanelTest, BadRequestsGetAnErrorAndChangeNothing) {
    startStation(kStationPlan, "0", RECORDING_DRIVER_DIR);
    struct Bad {
        const char* what;
        std::string path;
        httplib::Params fields;
        httplib::Headers headers;
        int status;
    };
    std::string origin = "http://" + host;
    const std::vector<Bad> cases = {
        {"another site's page", "/serial", {{"serial", "SN1"}}, {{"Origin", "http://example.com"}}, 403},
        {"no origin", "/serial", {{"serial", "SN1"}}, {{"User-Agent", "test"}}, 403},
        {"a page from a file", "/serial", {{"serial", "SN1"}}, {{"Origin", "null"}}, 403},
        {"another host's name", "/serial", {{"serial", "SN1"}}, {{"Host", "evil.example:80"}, {"Origin", "http://evil.example:80"}}, 421},
        {"no serial", "/serial", {{"code", "SN1"}}, {{"Origin", origin}}, 400},
        {"a serial that ends the session", "/serial", {{"serial", "q"}}, {{"Origin", origin}}, 400},
        {"a serial of two lines", "/serial", {{"serial", "SN1\nq"}}, {{"Origin", origin}}, 400},
        {"a serial too long", "/serial", {{"serial", std::string(129, 'x')}}, {{"Origin", origin}}, 400},
        {"a body too large", "/serial", {{"serial", std::string(5000, 'x')}}, {{"Origin", origin}}, 413},
        {"an answer with no question", "/answer", {{"dialog", "1"}, {"answer", "yes"}}, {{"Origin", origin}}, 409},
        {"an answer to no dialog", "/answer", {{"dialog", "x1"}, {"answer", "yes"}}, {{"Origin", origin}}, 400},
        {"a stop with no unit", "/stop", {}, {{"Origin", origin}}, 409},
        {"an unknown request", "/reset", {}, {{"Origin", origin}}, 404},
    };
    for (const Bad& bad : cases) EXPECT_EQ(post(bad.path, bad.fields, bad.headers), bad.status) << bad.what;
    httplib::Client client("127.0.0.1", port);
    auto rebound = client.Get("/state", {{"Host", "evil.example:" + std::to_string(port)}});
    ASSERT_TRUE(rebound);
    EXPECT_EQ(rebound->status, 421) << "a name that leads here from another site";
    std::string shown = state();
    EXPECT_NE(shown.find("\"unit\":0,\"status\":\"READY\""), std::string::npos) << shown;
    readOutput(session, 200);
    EXPECT_EQ(session.output.find("(at the panel)"), std::string::npos) << session.output;
    EXPECT_TRUE(calls().empty());
    typeBytes(session, "q\r");
    waitForExit(session, 10000);
}

TEST_F(PanelTest, AnotherAddressNeedsTheTokenOnEveryChange) {
    startStation(kStationPlan, "0.0.0.0:0", RECORDING_DRIVER_DIR);
    ASSERT_EQ(token.size(), 32u) << session.output;
    httplib::Headers noToken = {{"Origin", "http://" + host}};
    httplib::Headers wrongToken = {{"Origin", "http://" + host}, {"X-Panel-Token", std::string(32, '0')}};
    EXPECT_EQ(post("/serial", {{"serial", "SN1"}}, noToken), 403);
    EXPECT_EQ(post("/serial", {{"serial", "SN1"}}, wrongToken), 403);
    EXPECT_NE(state().find("\"status\":\"READY\""), std::string::npos) << "reading needs no token";
    EXPECT_EQ(post("/serial", {{"serial", "SN1"}}), 200);
    ASSERT_TRUE(waitForText(session, "SN1 (at the panel)")) << session.output;
    // The token is printed once, with the address, and nowhere else.
    std::size_t first = session.output.find(token);
    EXPECT_EQ(session.output.find(token, first + 1), std::string::npos);
    kill(session.pid, SIGINT);
    waitForExit(session, 10000);
}

TEST_F(PanelTest, StopFromThePanelEndsTheUnitSafelyAndTheStationGoesOn) {
    startStation(kLongMotionPlan, "0", RECORDING_DRIVER_DIR);
    EXPECT_EQ(post("/serial", {{"serial", "SN9"}}), 200);
    ASSERT_TRUE(stateShows("\"running\":0")) << state();
    EXPECT_EQ(post("/stop", {}), 200);
    ASSERT_TRUE(stateShows("\"status\":\"STOPPED\"")) << state();
    ASSERT_TRUE(waitForText(session, kSerialPrompt, 10000)) << session.output;
    std::vector<std::string> made = actionCalls();
    ASSERT_GE(made.size(), kSafeEnd.size());
    EXPECT_TRUE(std::equal(kSafeEnd.begin(), kSafeEnd.end(), made.end() - 3)) << ::testing::PrintToString(made);
    EXPECT_EQ(callsNamed("close_ZOR3DOF").size(), 1u);
    EXPECT_NE(state().find("\"stopped\":1"), std::string::npos) << state();
    // Ctrl+C still ends the station itself.
    kill(session.pid, SIGINT);
    int status = waitForExit(session, 10000);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
}

// The last units of before the session come from the station's database;
// a unit whose page is in the folder links to it.
TEST_F(PanelTest, TheLastUnitsOfBeforeComeFromTheStationsDatabase) {
    startStation(kLongMotionPlan, "0", RECORDING_DRIVER_DIR);
    for (const char* serial : {"SN-A", "SN-B"}) {
        typeBytes(session, std::string(serial) + "\r");
        ASSERT_TRUE(stateShows(std::string("\"serial\":\"") + serial + "\",\"retest\":false,\"inUnit\":true"));
        EXPECT_EQ(post("/stop", {}), 200);
        ASSERT_TRUE(waitForText(session, kSerialPrompt, 10000)) << session.output;
    }
    typeBytes(session, "q\r");
    waitForExit(session, 10000);
    // SN-A's files go: the database still has the unit, with no page.
    for (const std::string& name : filesIn(folder())) {
        if (name.rfind("SN-A_", 0) == 0) unlink((folder() + "/" + name).c_str());
    }
    session = ConsoleSession();
    startStation(kLongMotionPlan, "0", RECORDING_DRIVER_DIR);
    std::string shown = state();
    std::size_t b = shown.find("{\"serial\":\"SN-B\",\"verdict\":\"ABORTED\"");
    std::size_t a = shown.find("{\"serial\":\"SN-A\",\"verdict\":\"ABORTED\"");
    ASSERT_NE(b, std::string::npos) << shown;
    ASSERT_NE(a, std::string::npos) << shown;
    EXPECT_LT(b, a) << "the newest first";
    EXPECT_NE(shown.find("\"page\":\"SN-B_", b), std::string::npos) << shown;
    EXPECT_NE(shown.find("\"page\":\"\"}", a), std::string::npos) << shown;
    kill(session.pid, SIGINT);
    waitForExit(session, 10000);
}

// After a station fault the station waits for the operator's Enter: the
// page shows it as a dialog of its own and takes no serial until then.
TEST_F(PanelTest, AStationFaultIsADialogThatTheNextSerialWaitsFor) {
    startStation(kStationPlan, "0", SIMULATOR_DRIVER_DIR, {"--platform", "5"});
    EXPECT_EQ(post("/serial", {{"serial", "SN-F"}}), 200);
    ASSERT_TRUE(stateShows("\"status\":\"STATION FAULT\"")) << state();
    ASSERT_TRUE(stateShows("\"open\":true,\"kind\":\"fault\"")) << state();
    ASSERT_TRUE(waitForText(session, "then press Enter to go on (q ends the session): ")) << session.output;
    EXPECT_EQ(post("/serial", {{"serial", "SN-G"}}), 409) << "not taken as the Enter";
    std::string shown = state();
    const std::string key = "\"dialog\":{\"id\":";
    std::size_t id = shown.find(key);
    ASSERT_NE(id, std::string::npos) << shown;
    std::string dialog = shown.substr(id + key.size(), shown.find(',', id) - id - key.size());
    EXPECT_EQ(post("/answer", {{"dialog", dialog}, {"answer", "confirmed"}}), 200);
    ASSERT_TRUE(waitForText(session, kSerialPrompt)) << session.output;
    ASSERT_TRUE(stateShows("\"open\":false,\"kind\":\"fault\"")) << state();
    EXPECT_EQ(post("/serial", {{"serial", "SN-G"}}), 200);
    ASSERT_TRUE(waitForText(session, "SN-G (at the panel)")) << session.output;
    kill(session.pid, SIGINT);
    waitForExit(session, 10000);
}

TEST_F(PanelTest, APanelAddressThatCannotBeUsedEndsWithStatusTwoBeforeAnyUnit) {
    std::ofstream(directory + "/plan.toml", std::ios::binary) << kStationPlan;
    ASSERT_EQ(mkdir(folder().c_str(), 0700), 0);
    struct Refused {
        std::vector<std::string> arguments;
        const char* says;
    };
    const std::vector<Refused> cases = {
        {{"--panel", "8080"}, "--panel shows a station: it needs --station DIR"},
        {{"--station", folder(), "--panel", "65536"}, "--panel takes [ADDRESS:]PORT"},
        {{"--station", folder(), "--panel", "host:port"}, "--panel takes [ADDRESS:]PORT"},
        {{"--station", folder(), "--panel", "[::1]8080"}, "an IPv6 address in brackets"},
        {{"--station", folder(), "--panel", "192.0.2.1:8080"}, "the panel cannot listen on 192.0.2.1:8080"},
    };
    for (const Refused& c : cases) {
        std::vector<std::string> arguments = {"-c", "exec \"$0\" \"$@\" 2>&1", PLAN_PROGRAM};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        arguments.push_back(directory + "/plan.toml");
        PipedRun run = runPiped("/bin/sh", arguments,
                                {"LD_LIBRARY_PATH=" RECORDING_DRIVER_DIR, "ZOR3DOF_REC_LOG=" + logPath}, "", 10000);
        EXPECT_TRUE(WIFEXITED(run.waitStatus) && WEXITSTATUS(run.waitStatus) == 2) << run.output;
        EXPECT_NE(run.output.find(c.says), std::string::npos) << run.output;
    }
    EXPECT_TRUE(calls().empty());
}

TEST_F(PanelTest, APortTakenIsAnErrorBeforeAnyUnit) {
    int taken = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(taken, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(taken, 1), 0);
    socklen_t length = sizeof address;
    getsockname(taken, reinterpret_cast<sockaddr*>(&address), &length);
    std::string takenPort = std::to_string(ntohs(address.sin_port));
    std::ofstream(directory + "/plan.toml", std::ios::binary) << kStationPlan;
    ASSERT_EQ(mkdir(folder().c_str(), 0700), 0);
    PipedRun run = runPiped("/bin/sh", {"-c", "exec \"$0\" \"$@\" 2>&1", PLAN_PROGRAM, "--station", folder(), "--panel",
                                        "127.0.0.1:" + takenPort, directory + "/plan.toml"},
                            {"LD_LIBRARY_PATH=" RECORDING_DRIVER_DIR, "ZOR3DOF_REC_LOG=" + logPath}, "", 10000);
    close(taken);
    EXPECT_TRUE(WIFEXITED(run.waitStatus) && WEXITSTATUS(run.waitStatus) == 2) << run.output;
    EXPECT_NE(run.output.find("the panel cannot listen on 127.0.0.1:" + takenPort + ": the port is taken"),
              std::string::npos)
        << run.output;
    EXPECT_EQ(run.output.find("serial"), std::string::npos) << run.output;
    EXPECT_TRUE(calls().empty());
}

}  // namespace
