// The live view: follows a trace as it grows and draws each platform's
// actuators, pose, status, parameters and rumble in the terminal.
#ifndef ZOR3DOF_VIEW_LIVE_VIEW_H
#define ZOR3DOF_VIEW_LIVE_VIEW_H

#include <cstdint>

// Runs until 'q', Ctrl+C or the end of the terminal and returns the exit
// status; SIGTERM and SIGHUP end the program by that signal once the
// terminal is restored. session and platform are 1-based, 0 for the last
// session and for every platform.
int runLiveView(const char* tracePath, std::uint64_t session, int platform);

#endif
