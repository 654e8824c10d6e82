// The panel's HTTP server, on threads of its own: the page and its files,
// the state as JSON and as server-sent events, the requests that hand the
// station a serial, an answer or a stop, and the units' pages.
#ifndef ZOR3DOF_PANEL_SERVER_H
#define ZOR3DOF_PANEL_SERVER_H

#include <string>

#include "panel.h"
#include "panel_state.h"

struct PanelServer;

// Listens (on a free port for port 0, *port the one taken) and serves on a
// thread of its own; nullptr with the reason when it cannot listen. token
// "" for none needed (the loopback address).
PanelServer* startPanelServer(PanelState* state, const PanelAddress& address, const std::string& token,
                              const std::string& folder, int* port, std::string* error);

void stopPanelServer(PanelServer* server);

#endif
