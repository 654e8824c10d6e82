// What the panel answers, whatever HTTP server carries it: every request
// as plain values in, its reply as plain values out, and the events of a
// browser's stream one at a time. Each system's server (cpp-httplib on
// Linux, Winsock of its own on Windows) only moves the bytes.
#ifndef ZOR3DOF_PANEL_SITE_H
#define ZOR3DOF_PANEL_SITE_H

#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "panel.h"
#include "panel_state.h"

constexpr std::size_t kPanelLargestBody = 4096;

struct PanelSite {
    PanelState* state = nullptr;
    PanelAddress address;
    int port = 0;
    std::string token;  // "" when none is needed
    std::string folder;
    std::atomic<int> streams{0};
};

struct PanelRequest {
    std::string method;
    std::string path;                            // without the query
    std::map<std::string, std::string> headers;  // names in lower case, the first of each
    std::map<std::string, std::string> fields;   // the form's and the query's, decoded
};

struct PanelReply {
    int status = 200;
    std::string type;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    bool stream = false;  // the browser's event stream: panelNextEvent, then panelStreamEnds
};

PanelReply panelRespond(PanelSite* site, const PanelRequest& request);

// One browser's place in its stream.
struct PanelStreamCursor {
    std::uint64_t version = 0;
    std::uint64_t lastSample = 0;
    bool first = true;
};

// The next event of a stream: the whole state at once, then again when it
// changes, at most 20 times a second, or a comment every 5 s of quiet.
// False once the panel closes.
bool panelNextEvent(PanelSite* site, PanelStreamCursor* cursor, std::string* event);
void panelStreamEnds(PanelSite* site);

// "a=1&b=%20x+y" into its fields; false when it is not such a text.
bool panelFormFields(const std::string& text, std::map<std::string, std::string>* fields);

#endif
