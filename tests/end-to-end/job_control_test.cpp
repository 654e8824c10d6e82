// Ctrl+Z and fg with a real shell in tmux: the shell gets its terminal
// back while the console or the viewer's live view is stopped, and the
// program its mode (and the view its screen) after fg.
#include <chrono>
#include <fcntl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <thread>

#include "console_fixture.h"

namespace {

using Clock = std::chrono::steady_clock;

struct ShellCase {
    const char* name;
    const char* shell;
    // The shell leaves the terminal as the stopped job left it, so that
    // the console's own restore shows; bash puts back its own settings.
    bool showsTheRestore;
};

void PrintTo(const ShellCase& c, std::ostream* out) { *out << c.name; }

// Drives one tmux session named "t" by running a separate tmux client for each step. Nothing
// signals a change on the screen or in the terminal's mode, so the helpers poll until the wanted
// state shows or a deadline passes.
class JobControlTest : public ConsoleTest, public ::testing::WithParamInterface<ShellCase> {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        // The skip returns from here with socketPath still empty, which tells TearDown that there
        // is no server to kill.
        if (std::string(TMUX_PROGRAM).empty()) GTEST_SKIP() << "tmux is not installed";
        socketPath = directory + "/tmux";
    }

    void TearDown() override {
        if (!socketPath.empty()) tmux({"kill-server"});
        std::remove(socketPath.c_str());
        ConsoleTest::TearDown();
    }

    // Runs tmux on the test's own server and gives what it printed.
    std::string tmux(const std::vector<std::string>& arguments) {
        // The private socket keeps kill-server away from any tmux the user is running, and the
        // empty configuration keeps the user's key bindings and options out of the test.
        std::vector<std::string> all = {TMUX_PROGRAM, "-S", socketPath, "-f", "/dev/null"};
        all.insert(all.end(), arguments.begin(), arguments.end());
        int out[2];
        if (pipe(out) != 0) return "";
        std::fflush(nullptr);
        pid_t pid = fork();
        if (pid == 0) {
            dup2(out[1], STDOUT_FILENO);
            close(out[0]);
            close(out[1]);
            std::vector<char*> argv;
            // The pointers lead into the strings of all, which must stay unchanged until execv.
            for (std::string& argument : all) argv.push_back(&argument[0]);
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            // _exit rather than exit, so that a failed exec does not run the test process's exit
            // handlers or write out its copied buffers.
            _exit(127);
        }
        // While the parent holds a write end, read never reports the end of the output and the
        // loop below would not finish.
        close(out[1]);
        std::string text;
        char chunk[4096];
        for (ssize_t got; (got = read(out[0], chunk, sizeof chunk)) > 0;) text.append(chunk, static_cast<std::size_t>(got));
        close(out[0]);
        waitpid(pid, nullptr, 0);
        return text;
    }

    // With -l the text is typed letter by letter; without it, as in key, tmux looks up names such
    // as "Enter" or "C-z".
    void keys(const std::string& text) { tmux({"send-keys", "-t", "t", "-l", text}); }
    void key(const char* name) { tmux({"send-keys", "-t", "t", name}); }

    ::testing::AssertionResult screenShows(const std::string& text, int timeoutMs = 5000) {
        Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        std::string screen;
        while (Clock::now() < deadline) {
            // Captures just the visible part of the pane, so text that has scrolled off is not
            // found and text still standing from an earlier step matches at once.
            screen = tmux({"capture-pane", "-p", "-t", "t"});
            if (screen.find(text) != std::string::npos) return ::testing::AssertionSuccess();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return ::testing::AssertionFailure() << "no " << text << " on\n" << screen;
    }

    // Waits for the pane's terminal to be in line mode with echo, or in key mode.
    ::testing::AssertionResult paneInLineMode(bool lineMode, int timeoutMs = 5000) {
        std::string tty = tmux({"display-message", "-p", "-t", "t", "#{pane_tty}"});
        // Cuts the line end off the path: "/dev/pts/3\n" has its last other character at 9, so
        // erasing starts at 10. Empty output stays empty, because npos + 1 is 0.
        tty.erase(tty.find_last_not_of('\n') + 1);
        // O_NOCTTY keeps the pane's terminal from becoming the test's controlling terminal.
        int fd = open(tty.c_str(), O_RDWR | O_NOCTTY);
        if (fd < 0) return ::testing::AssertionFailure() << "cannot open " << tty;
        Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        bool found = false;
        while (!found && Clock::now() < deadline) {
            termios settings;
            // Line mode needs both ICANON and ECHO; with either one off the terminal counts as
            // being in key mode. A failed tcgetattr matches neither and is tried again.
            found = tcgetattr(fd, &settings) == 0 &&
                    ((settings.c_lflag & (ICANON | ECHO)) == (ICANON | ECHO)) == lineMode;
            if (!found) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        close(fd);
        if (found) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the terminal never went to " << (lineMode ? "line" : "key") << " mode";
    }

    // One of tmux's flags for the pane, such as alternate_on or cursor_flag.
    std::string paneFlag(const std::string& name) {
        std::string value = tmux({"display-message", "-p", "-t", "t", "#{" + name + "}"});
        return value.substr(0, value.find('\n'));
    }

    ::testing::AssertionResult paneFlagBecomes(const std::string& name, const std::string& value) {
        Clock::time_point deadline = Clock::now() + std::chrono::seconds(5);
        std::string now;
        while ((now = paneFlag(name)) != value && Clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (now == value) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << name << " stayed " << now;
    }

    std::string socketPath;
};

TEST_P(JobControlTest, AfterCtrlZAndFgKeysWorkAsBefore) {
    const ShellCase& c = GetParam();
    // tmux hands this one string to a shell, so it may carry quotes and options. PS1 gives both
    // shells the same prompt to wait for.
    tmux({"new-session", "-d", "-s", "t", "-x", "120", "-y", "40",
          std::string("env PS1='shell> ' ENV= ") + c.shell});
    ASSERT_TRUE(screenShows("shell>"));
    keys(std::string("env LD_LIBRARY_PATH=") + RECORDING_DRIVER_DIR + " ZOR3DOF_REC_LOG=" + logPath + " " +
         CONSOLE_PROGRAM);
    key("Enter");
    ASSERT_TRUE(screenShows(lastLineOf(kPause)));
    ASSERT_TRUE(paneInLineMode(false));
    keys(" ");
    ASSERT_TRUE(screenShows(lastLineOf(kMenu)));
    keys("6");
    // The console reads the values as a line, so they are typed once the terminal has left key
    // mode.
    ASSERT_TRUE(paneInLineMode(true));
    keys("1 0.5 0.5");
    key("Enter");
    ASSERT_TRUE(screenShows(lastLineOf(kLoopEnd)));
    ASSERT_TRUE(paneInLineMode(false));

    key("C-z");
    ASSERT_TRUE(screenShows("Stopped"));
    if (c.showsTheRestore) {
        ASSERT_TRUE(paneInLineMode(true)) << "the shell got the terminal in key mode";
    }
    keys("fg");
    key("Enter");
    // In line mode the Q below would sit in the terminal's buffer until Enter, so the mode has to
    // be back first.
    ASSERT_TRUE(paneInLineMode(false)) << "key mode did not come back";
    keys("Q");
    // Q adds 0.0005 to the intensity of 0.5, shown with six decimals as 0.500500.
    ASSERT_TRUE(screenShows(lastLineOf(kIntensityShown) + "0.500500"));
    key("Enter");
    ASSERT_TRUE(screenShows(lastLineOf(kMenu)));
    keys("0");
    ASSERT_TRUE(screenShows("shell>")) << "the shell's prompt after the console ended";
    // The driver logs floats by %.9g. 0.5 is exact in binary and prints as it is, but 0.5005 is
    // not, so its digits come from the same sum narrowed to float.
    EXPECT_EQ(callsNamed("updateRumble_ZOR3DOF"),
              (std::vector<std::string>{"updateRumble_ZOR3DOF(1,0.5,0.5)",
                                        "updateRumble_ZOR3DOF(1,0.5," + floatDigits(static_cast<float>(0.5 + 0.0005)) + ")"}));
    // Stopping and resuming must not close the driver; the single close belongs to the exit by 0.
    EXPECT_EQ(callsNamed("close_ZOR3DOF").size(), 1u);
}

TEST_P(JobControlTest, AfterCtrlZAndFgTheLiveViewIsBack) {
    const ShellCase& c = GetParam();
    tmux({"new-session", "-d", "-s", "t", "-x", "120", "-y", "40",
          std::string("env PS1='shell> ' ENV= ") + c.shell});
    ASSERT_TRUE(screenShows("shell>"));
    // The trace file does not exist yet, which holds the view on its waiting message, a steady
    // text to look for before and after the stop.
    keys(std::string(VIEWER_PROGRAM) + " " + directory + "/trace.txt");
    key("Enter");
    ASSERT_TRUE(screenShows("waiting for the file to be written"));
    ASSERT_TRUE(paneInLineMode(false));
    // alternate_on is 1 while the pane shows the alternate screen, and cursor_flag is 0 while the
    // cursor is hidden.
    ASSERT_TRUE(paneFlagBecomes("alternate_on", "1"));
    ASSERT_TRUE(paneFlagBecomes("cursor_flag", "0"));

    key("C-z");
    ASSERT_TRUE(screenShows("Stopped"));
    EXPECT_TRUE(paneFlagBecomes("alternate_on", "0")) << "the shell got the view's screen";
    EXPECT_TRUE(paneFlagBecomes("cursor_flag", "1")) << "the shell got a hidden cursor";
    if (c.showsTheRestore) {
        ASSERT_TRUE(paneInLineMode(true)) << "the shell got the terminal in key mode";
    }
    keys("fg");
    key("Enter");
    ASSERT_TRUE(paneInLineMode(false)) << "key mode did not come back";
    EXPECT_TRUE(paneFlagBecomes("alternate_on", "1"));
    EXPECT_TRUE(paneFlagBecomes("cursor_flag", "0"));
    // Looked for after alternate_on is back at 1, so the text is found on the view's screen and
    // not on the shell's.
    EXPECT_TRUE(screenShows("waiting for the file to be written")) << "the view was not drawn again";
    keys("q");
    ASSERT_TRUE(screenShows("shell>")) << "the shell's prompt after the view ended";
    EXPECT_TRUE(paneFlagBecomes("alternate_on", "0"));
    EXPECT_TRUE(paneFlagBecomes("cursor_flag", "1"));
}

// The generator's names end the test names, as in AfterCtrlZAndFgTheLiveViewIsBack/Dash, and
// googletest accepts just letters, digits and underscores there.
INSTANTIATE_TEST_SUITE_P(Shells, JobControlTest,
                         ::testing::Values(ShellCase{"Bash", "bash --norc --noprofile -i", false},
                                           ShellCase{"Dash", "dash -i", true}),
                         [](const ::testing::TestParamInfo<ShellCase>& param) { return param.param.name; });

}  // namespace
