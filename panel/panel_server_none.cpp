#include "panel_server.h"

// The Windows programs are built without an HTTP server library: the
// station runs at its terminal alone.
PanelServer* startPanelServer(PanelState*, const PanelAddress&, const std::string&, const std::string&, int*,
                              std::string* error) {
    *error = "this build of zor3dof-plan has no panel: run the station at its terminal";
    return nullptr;
}

void stopPanelServer(PanelServer*) {}
