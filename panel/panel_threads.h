// What the server's threads need of the operating system: one file per
// system, chosen by the build.
#ifndef ZOR3DOF_PANEL_THREADS_H
#define ZOR3DOF_PANEL_THREADS_H

// Called first on the server's thread, whose threads inherit it: signals
// meant for the station (a stop, a resize) go to the station's thread, and
// a write to a browser that went away fails rather than raising a broken
// pipe, which the terminal base would take as a stop.
void keepSignalsFromServerThreads();

#endif
