// The station's operator panel in a browser: `--panel [ADDRESS:]PORT`
// serves a page, its script and its style from the program itself, the run
// state as server-sent events (GET /events, and GET /state once), and takes
// serials, answers and a stop by POST (/serial, /answer, /stop), handing
// them to the station through its state's lock and termbaseWake. It listens
// on the loopback address unless given another; on any other, every request
// that changes anything needs the token printed with the panel's address.
#ifndef ZOR3DOF_PANEL_H
#define ZOR3DOF_PANEL_H

#include <string>

#include "plan_station.h"

struct PanelAddress {
    std::string host;  // as listened on: "127.0.0.1", "0.0.0.0", "192.168.1.20"
    int port = 0;      // 0: any free port, told by panelUrl
    bool loopback = true;
};

// "8080", "localhost:8080", "0.0.0.0:8080", "192.168.1.20:8080" or
// "[::1]:8080"; false with the reason for anything else.
bool parsePanelAddress(const std::string& text, PanelAddress* address, std::string* error);

struct StationPanel;

// Listens and starts serving the station in `folder` on the plan; nullptr
// with the reason when it cannot listen (the port is taken).
StationPanel* openPanel(const PanelAddress& address, const Plan& plan, const std::string& folder,
                        const UnitSetup& setup, std::string* error);

// Where a browser opens it: with ?token=... when it needs the token.
std::string panelUrl(const StationPanel* panel);

// Hooks the panel into the station: its watch, its clock (the panel's
// Stop), its operator (the page's dialog), and the terminal's input (the
// serials and answers the page hands over).
void attachPanel(StationPanel* panel, UnitSetup* setup, OperatorInput* input);

// Stops serving, ends every browser's stream and frees the panel.
void closePanel(StationPanel* panel);

#endif
