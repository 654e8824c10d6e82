#include "console_session.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

int remainingMs(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

Clock::time_point deadlineIn(int timeoutMs) {
    return Clock::now() + std::chrono::milliseconds(timeoutMs);
}

[[noreturn]] void execInChild(const std::string& program, const std::vector<std::string>& arguments,
                              const std::vector<std::string>& environment) {
    for (const std::string& variable : environment) putenv(strdup(variable.c_str()));
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
}

// Reads what is available within the time; false once the other end is gone.
bool readSome(int fd, std::string& into, int timeoutMs) {
    pollfd entry = {fd, POLLIN, 0};
    int ready = poll(&entry, 1, timeoutMs);
    if (ready <= 0) return true;
    char chunk[65536];
    ssize_t got = read(fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) return true;
    if (got <= 0) return false;
    into.append(chunk, static_cast<std::size_t>(got));
    return true;
}

bool reap(ConsoleSession& session, int options) {
    if (session.waitStatus != -1) return true;
    int status = 0;
    if (waitpid(session.pid, &status, options) == session.pid) {
        session.waitStatus = status;
        return true;
    }
    return false;
}

}  // namespace

bool startInTerminal(ConsoleSession& session, const std::string& program,
                     const std::vector<std::string>& arguments,
                     const std::vector<std::string>& environment) {
    winsize size = {40, 120, 0, 0};
    std::fflush(nullptr);
    session.pid = forkpty(&session.master, nullptr, nullptr, &size);
    if (session.pid < 0) return false;
    if (session.pid == 0) execInChild(program, arguments, environment);
    return true;
}

bool waitForText(ConsoleSession& session, const std::string& text, int timeoutMs) {
    Clock::time_point deadline = deadlineIn(timeoutMs);
    for (;;) {
        std::size_t found = session.output.find(text, session.mark);
        if (found != std::string::npos) {
            session.mark = found + text.size();
            return true;
        }
        if (remainingMs(deadline) == 0) return false;
        // A terminal that has gone away brings nothing more.
        if (!readSome(session.master, session.output, remainingMs(deadline))) return false;
    }
}

bool waitForLineMode(ConsoleSession& session, bool lineMode, int timeoutMs) {
    Clock::time_point deadline = deadlineIn(timeoutMs);
    for (;;) {
        termios settings;
        if (tcgetattr(session.master, &settings) != 0) return false;
        if (((settings.c_lflag & ICANON) != 0) == lineMode) return true;
        if (remainingMs(deadline) == 0) return false;
        readOutput(session, 2);
    }
}

void readOutput(ConsoleSession& session, int timeoutMs) { readSome(session.master, session.output, timeoutMs); }

void typeBytes(ConsoleSession& session, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t wrote = write(session.master, bytes.data() + done, bytes.size() - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) return;
        done += static_cast<std::size_t>(wrote);
    }
}

bool typeUntilText(ConsoleSession& session, const std::string& bytes, const std::string& text,
                   std::size_t times, int timeoutMs) {
    Clock::time_point deadline = deadlineIn(timeoutMs);
    std::size_t written = 0;
    std::size_t seen = 0;
    std::size_t searched = session.mark;  // no sighting starts before this
    for (;;) {
        for (std::size_t found = session.output.find(text, std::max(searched, session.mark));
             found != std::string::npos && seen < times; found = session.output.find(text, session.mark)) {
            session.mark = found + text.size();
            ++seen;
        }
        if (seen >= times) return true;
        if (session.output.size() >= text.size()) searched = session.output.size() - text.size() + 1;
        if (remainingMs(deadline) == 0) return false;
        short events = static_cast<short>(POLLIN | (written < bytes.size() ? POLLOUT : 0));
        pollfd entry = {session.master, events, 0};
        if (poll(&entry, 1, remainingMs(deadline)) <= 0) continue;
        if ((entry.revents & POLLOUT) != 0) {
            ssize_t wrote = write(session.master, bytes.data() + written, bytes.size() - written);
            if (wrote > 0) written += static_cast<std::size_t>(wrote);
        }
        if ((entry.revents & (POLLIN | POLLHUP)) != 0 && !readSome(session.master, session.output, 0)) return false;
    }
}

int waitForExit(ConsoleSession& session, int timeoutMs) {
    Clock::time_point deadline = deadlineIn(timeoutMs);
    bool terminalOpen = true;
    while (!reap(session, WNOHANG)) {
        if (remainingMs(deadline) == 0) {
            kill(session.pid, SIGKILL);
            reap(session, 0);
            return -1;
        }
        if (terminalOpen) {
            terminalOpen = readSome(session.master, session.output, 10);
        } else {
            poll(nullptr, 0, 2);
        }
    }
    while (terminalOpen) {
        std::size_t before = session.output.size();
        terminalOpen = readSome(session.master, session.output, 0);
        if (session.output.size() == before) break;
    }
    return session.waitStatus;
}

bool terminalLineModeNow(ConsoleSession& session, bool* lineMode, bool* echo) {
    termios settings;
    if (tcgetattr(session.master, &settings) != 0) return false;
    *lineMode = (settings.c_lflag & ICANON) != 0;
    *echo = (settings.c_lflag & ECHO) != 0;
    return true;
}

bool terminalAsFound(ConsoleSession& session) {
    termios settings;
    if (tcgetattr(session.master, &settings) != 0) return false;
    tcflag_t flowControl = IXON;
    return (settings.c_lflag & (ICANON | ECHO)) == (ICANON | ECHO) && (settings.c_iflag & flowControl) == flowControl;
}

bool waitForTextInFile(ConsoleSession& session, const std::string& path, const std::string& text,
                       std::size_t* mark, int timeoutMs, std::string* written) {
    Clock::time_point deadline = deadlineIn(timeoutMs);
    for (;;) {
        *written = readFile(path);
        std::size_t found = written->find(text, *mark);
        if (found != std::string::npos) {
            *mark = found + text.size();
            return true;
        }
        if (remainingMs(deadline) == 0) return false;
        readOutput(session, 5);
    }
}

PipedRun runPiped(const std::string& program, const std::vector<std::string>& arguments,
                  const std::vector<std::string>& environment, const std::string& input,
                  int timeoutMs) {
    PipedRun run;
    int toChild[2];
    int fromChild[2];
    if (pipe(toChild) != 0 || pipe(fromChild) != 0) return run;
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(toChild[0], STDIN_FILENO);
        dup2(fromChild[1], STDOUT_FILENO);
        close(toChild[0]);
        close(toChild[1]);
        close(fromChild[0]);
        close(fromChild[1]);
        setsid();  // no controlling terminal: the program must not find one
        execInChild(program, arguments, environment);
    }
    close(toChild[0]);
    close(fromChild[1]);
    signal(SIGPIPE, SIG_IGN);
    if (write(toChild[1], input.data(), input.size()) < 0) {
        // The program may end before it reads everything; that is its right.
    }
    close(toChild[1]);
    Clock::time_point deadline = deadlineIn(timeoutMs);
    while (remainingMs(deadline) > 0 && readSome(fromChild[0], run.output, remainingMs(deadline))) {
    }
    close(fromChild[0]);
    int status = 0;
    if (remainingMs(deadline) == 0) kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    run.waitStatus = remainingMs(deadline) == 0 ? -1 : status;
    return run;
}
