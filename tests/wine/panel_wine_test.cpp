// The Windows station's browser panel under wine: the station serves its
// panel, and a plain HTTP client from this side reads its state, hands it a
// serial and answers its question.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <httplib.h>

#include "session_fixture.h"
#include "test_files.h"

namespace {

// Runs the station as a child process and talks to its panel over loopback HTTP. The child's
// output goes to a file that the test polls, first for the serial prompt and then for the port.
// After that it polls /state for JSON fragments between the posts, because the answer names a
// dialog that must already be open. The pid kept in the fixture lets TearDown end the station even
// when an ASSERT has left the test early.
class WinePanelTest : public SessionTest {
protected:
    void TearDown() override {
        // The guard matters: kill(-1) would signal every process this user may signal, and -1 is
        // both the initial value and what a failed fork leaves here.
        if (station > 0) {
            kill(station, SIGKILL);
            waitpid(station, nullptr, 0);
        }
        SessionTest::TearDown();
    }

    // The station's output so far, once it holds the text; "" after the time.
    std::string waitForOutput(const std::string& text, int timeoutMs = 60000) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < deadline) {
            std::string written = readFile(outputPath());
            if (written.find(text) != std::string::npos) return written;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return "";
    }

    std::string state(int port) {
        httplib::Client client("127.0.0.1", port);
        auto response = client.Get("/state");
        // No connection and a status other than 200 both give "", so stateShows takes either as
        // "not yet" and tries again.
        return response && response->status == 200 ? response->body : "";
    }

    bool stateShows(int port, const std::string& text) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < deadline) {
            if (state(port).find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    std::string outputPath() const { return directory + "/station-output.txt"; }
    pid_t station = -1;
};

TEST_F(WinePanelTest, TheWindowsStationServesItsPanelAndTakesASerialAndAnAnswer) {
    std::string plan = directory + "/plan.toml";
    std::string folder = directory + "/station";
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    // The temporary stream is destroyed at the end of the statement, so the plan is flushed and
    // closed before the station starts.
    std::ofstream(plan) << "name = \"wine panel\"\nstart = [\"SIM\", \"1\", \"-\"]\n"
                           "[[step]]\nname = \"rumble\"\nask = \"Did the rumble motor run?\"\n";
    // Standard input at its end: with the panel the station goes on.
    std::string command = std::string("exec ") + WINE_PROGRAM + " " + shellQuoted(WINDOWS_BUILD_DIR "/zor3dof-plan.exe") +
                          " --station " + shellQuoted("Z:" + folder) + " --panel 0 " + shellQuoted("Z:" + plan) +
                          " </dev/null >" + shellQuoted(outputPath()) + " 2>&1";
    station = fork();
    ASSERT_GE(station, 0);
    if (station == 0) {
        setenv("WINEPREFIX", WINE_PREFIX, 1);
        setenv("WINEDEBUG", "-all", 1);
        execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        // Reached only if execl fails; _exit keeps the child from running the test program's exit
        // handlers or flushing its copied buffers.
        _exit(127);
    }
    std::string written = waitForOutput("serial (an empty line or q ends the session): ");
    ASSERT_FALSE(written.empty()) << readFile(outputPath());
    std::size_t at = written.find("panel: http://127.0.0.1:");
    ASSERT_NE(at, std::string::npos) << written;
    // 24 is the length of the text searched for, so the number starts there; stoi stops at the
    // first character that is not a digit.
    int port = std::stoi(written.substr(at + 24));
    std::string origin = "http://127.0.0.1:" + std::to_string(port);
    EXPECT_TRUE(stateShows(port, "\"status\":\"READY\"")) << state(port);

    httplib::Client client("127.0.0.1", port);
    // The same serial is posted twice: a foreign Origin must get 403, and the panel's own origin,
    // port included, 200.
    auto refused = client.Post("/serial", {{"Origin", "http://example.com"}}, httplib::Params{{"serial", "W-1"}});
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 403);
    auto serial = client.Post("/serial", {{"Origin", origin}}, httplib::Params{{"serial", "W-1"}});
    ASSERT_TRUE(serial);
    EXPECT_EQ(serial->status, 200);
    ASSERT_TRUE(stateShows(port, "\"id\":1,\"open\":true,\"kind\":\"ask\"")) << state(port);
    auto answer = client.Post("/answer", {{"Origin", origin}}, httplib::Params{{"dialog", "1"}, {"answer", "yes"}});
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
    ASSERT_TRUE(stateShows(port, "\"status\":\"PASS\"")) << state(port);
    // One read is enough here, since PASS has already been seen.
    EXPECT_NE(state(port).find("\"answer\":\"yes\",\"given\":\"\",\"answeredAt\":\"panel\""), std::string::npos) << state(port);
    EXPECT_FALSE(waitForOutput("yes (at the panel)", 10000).empty()) << readFile(outputPath());
}

}  // namespace
