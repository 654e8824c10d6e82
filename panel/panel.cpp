/*
 * Puts a web page beside the terminal of a test station: the page shows the units as they run, and
 * it can answer dialogs and stop a unit. One PanelState is shared by the server, which is given it
 * at opening, and by the callbacks here, which write the progress of the run to it and read the
 * page's stop and lines from it. The address is parsed first, then the panel opened, then attached
 * to the unit setup, where it wraps the clock and the operator. Closing comes last, since the
 * callbacks hold a pointer to the panel.
 */
#include "panel.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>

#include "panel_server.h"
#include "panel_state.h"
#include "plan_store.h"
#include "record_host.h"
#include "run_record.h"
#include "termbase.h"
#include "text_escape.h"
#include "utc_text.h"

// The context of every callback installed by attachPanel, so it must outlive their use. innerClock
// and innerOperator keep what the setup held before, and the wrappers here call on them.
struct StationPanel {
    PanelState state;
    PanelAddress address;
    std::string token;
    std::string url;
    PanelServer* server = nullptr;
    RunClock innerClock = {};
    OperatorApi innerOperator = {};
};

namespace {

bool wholePort(const std::string& text, int* port) {
    // Five digits at most keep stoi within range; the limit of 65535 is then checked on the
    // number, so 70000 is refused there.
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    *port = std::stoi(text);
    return *port <= 65535;
}

bool isLoopback(const std::string& host) { return host == "localhost" || host == "::1" || host.rfind("127.", 0) == 0; }

// Four draws of eight hex digits each give 32 characters; the padding with zeros keeps the length
// fixed.
std::string newToken() {
    std::random_device random;
    std::string token;
    char hex[9];
    for (int i = 0; i < 4; ++i) {
        std::snprintf(hex, sizeof hex, "%08x", static_cast<unsigned>(random()));
        token += hex;
    }
    return token;
}

// The units of before this session: the newest kPanelUnitsKept of the
// station's database, else of the records in its folder; each with its page
// where the folder has it (the record's name, .html for .json).
void addUnitsOfBefore(PanelState* state, const std::string& folder, const UnitSetup& setup) {
    std::vector<std::pair<std::string, PanelUnitRow>> found;
    // Filled from the folder even when the database supplies the rows, because the page names are
    // looked up here by run id.
    std::map<std::string, std::string> pages;  // run id: page
    forEachRecordIn(folder, [&](const std::filesystem::path& path, const RunRecord& record) {
        std::filesystem::path page = path;
        page.replace_extension(".html");
        std::error_code failed;
        std::string pageName = std::filesystem::is_regular_file(page, failed) ? page.filename().string() : "";
        found.push_back({record.startedUtc, {record.serial, verdictName(record.verdict), record.startedUtc, pageName}});
        pages[record.runId] = pageName;
    });
    std::vector<StoredRun> stored;
    std::string why;
    if (!setup.database.empty() &&
        lastRunsInDatabase(setup.database, setup.stationName, kPanelUnitsKept, &stored, &why)) {
        // The database's rows replace the folder's rather than join them, so a run held in both is
        // not listed twice. When the database is not set or cannot be read, the folder's rows
        // stay.
        found.clear();
        for (const StoredRun& run : stored) {
            auto page = pages.find(run.runId);
            found.push_back(
                {run.startedUtc, {run.serial, run.verdict, run.startedUtc, page == pages.end() ? "" : page->second}});
        }
    }
    // Oldest first, so that the cut below drops from the front: with 12 found and 10 kept, it
    // would start at index 2.
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::size_t from = found.size() > kPanelUnitsKept ? found.size() - kPanelUnitsKept : 0;
    for (std::size_t i = from; i < found.size(); ++i) panelAddUnit(state, found[i].second);
}

StationPanel* panelOf(void* context) { return static_cast<StationPanel*>(context); }

void waitsForSerial(void* context) { panelWaitsForSerial(&panelOf(context)->state); }

void unitStarts(void* context, const Plan& plan, const std::string& serial, bool retest) {
    panelUnitStarts(&panelOf(context)->state, plan, serial, retest);
}

void unitEnds(void* context, const Plan&, const RunResult& result, const std::string&, const PlanOutputs& outputs) {
    // Only the file name is kept, as for the units of before; it is empty when the unit has no
    // page.
    std::string page = outputs.html.empty() ? "" : std::filesystem::path(outputs.html).filename().string();
    panelUnitEnds(&panelOf(context)->state, result, page, utcText(unixNanosecondsNow(), kUtcSeconds));
}

void stepEnds(void* context, const Plan&, const RunResult& result, int step) {
    // step indexes the results directly, so the step's result must already be in the list when
    // this is called.
    panelStepEnds(&panelOf(context)->state, result.steps[static_cast<std::size_t>(step)], step);
}

void blockGoesOn(void* context, const Plan& plan, int block, int iteration, int failedIterations) {
    panelBlockGoesOn(&panelOf(context)->state, plan, block, iteration, failedIterations);
}

void readingTaken(void* context, const Plan& plan, int step, const Reading& reading, const StepResult* result) {
    panelReadingTaken(&panelOf(context)->state, plan, step, reading, result);
}

// The terminal's clock, with the page's Stop as a stop of the unit.
double clockNow(void* context) {
    const RunClock& inner = panelOf(context)->innerClock;
    return inner.now(inner.context);
}

bool clockStopAsked(void* context) { return termbaseStopAsked() || panelStopHanded(&panelOf(context)->state); }

// True when the time has passed, false when a stop came from the terminal or the page. The
// deadline is on the steady clock, so a change of the wall clock does not stretch or shorten the
// sleep.
bool clockSleep(void* context, double seconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        // Asked before the time left is looked at, so even a sleep of 0 seconds reports a stop.
        if (clockStopAsked(context)) return false;
        double left = std::chrono::duration<double>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0.0) return true;
        // Rounded up so that a remainder such as 0.4 ms waits 1 ms and not 0, which would spin. A
        // wake that is neither a stop, a timeout nor a failure goes round again for the time still
        // left.
        int woke = termbaseWait(nullptr, 0, static_cast<int>(std::ceil(left * 1000.0)));
        if (woke == kTermBaseStopped) return false;
        if (woke == kTermBaseTimeout || woke == kTermBaseFailed) return !clockStopAsked(context);
    }
}

void clockPause(void* context, double seconds) {
    const RunClock& inner = panelOf(context)->innerClock;
    if (inner.pause != nullptr) {
        inner.pause(inner.context, seconds);
    } else {
        clockSleep(context, seconds);
    }
}

// The dialog is open on the page while the terminal's (or the answers
// file's) operator asks; the page's answer reaches it as a line.
OperatorAnswer ask(void* context, const PlanStep& step, double timeoutSeconds, std::string* given) {
    StationPanel* panel = panelOf(context);
    panelDialogOpens(&panel->state, step);
    // The dialog has to be open before this call and closed after it, as the call lasts until the
    // operator's answer is in. given is read afterwards, so it must not be null.
    OperatorAnswer answer = panel->innerOperator.ask(panel->innerOperator.context, step, timeoutSeconds, given);
    panelDialogCloses(&panel->state, answer, *given);
    return answer;
}

// Timeout here means only that the page has no line at the moment. A stop is looked at first, so a
// line handed in along with it is not taken.
LineRead lineFromPanel(void* context, std::string* line) {
    StationPanel* panel = panelOf(context);
    if (panelStopHanded(&panel->state)) return LineRead::Stopped;
    if (!panelTakeLine(&panel->state, line)) return LineRead::Timeout;
    // Echoes the page's answer so that the terminal shows what was entered; an empty line is shown
    // as Enter.
    std::printf("%s (at the panel)\n", terminalText(line->empty() ? "Enter" : *line).c_str());
    std::fflush(stdout);
    return LineRead::Line;
}

}  // namespace

bool parsePanelAddress(const std::string& text, PanelAddress* address, std::string* error) {
    std::string host = "127.0.0.1";
    std::string port = text;
    if (!text.empty() && text[0] == '[') {
        std::size_t close = text.find("]:");
        if (close == std::string::npos) {
            *error = "--panel takes [ADDRESS:]PORT, an IPv6 address in brackets: [::1]:8080";
            return false;
        }
        // For [::1]:8080 the bracket closes at index 4, so the host is the 3 characters from index
        // 1 and the port starts at index 6.
        host = text.substr(1, close - 1);
        port = text.substr(close + 2);
    } else if (text.find(':') != std::string::npos) {
        std::size_t colon = text.rfind(':');
        host = text.substr(0, colon);
        port = text.substr(colon + 1);
    }
    // The port may be written before a text is refused, so address is not to be used after false.
    if (host.empty() || !wholePort(port, &address->port) ||
        host.find_first_not_of("0123456789abcdefABCDEF.:-_abcdefghijklmnopqrstuvwxyz") != std::string::npos) {
        *error = "--panel takes [ADDRESS:]PORT, a port from 0 to 65535: --panel 8080 or --panel 0.0.0.0:8080";
        return false;
    }
    // Decides in openPanel whether the page's address carries a token.
    address->loopback = isLoopback(host);
    address->host = host == "localhost" ? "127.0.0.1" : host;
    return true;
}

// The state is filled before the server starts, so the first page served already has the station
// and its earlier units. The caller owns the panel returned and gives it back to closePanel; on
// null there is nothing to close.
StationPanel* openPanel(const PanelAddress& address, const Plan& plan, const std::string& folder,
                        const UnitSetup& setup, std::string* error) {
    StationPanel* panel = new StationPanel;
    panel->address = address;
    if (!address.loopback) panel->token = newToken();
    panelSetStation(&panel->state, plan, setup.stationName, setup.overrides);
    addUnitsOfBefore(&panel->state, folder, setup);
    int port = address.port;
    panel->server = startPanelServer(&panel->state, address, panel->token, folder, &port, error);
    if (panel->server == nullptr) {
        delete panel;
        return nullptr;
    }
    bool anyAddress = address.host == "0.0.0.0" || address.host == "::";
    // The any address is one to listen on, not one to open in a browser, so the URL names the
    // machine instead.
    std::string host = anyAddress ? hostName() : address.host;
    if (host.find(':') != std::string::npos) host = "[" + host + "]";
    // Built from port as the server call left it, not from address.port, which matters when port 0
    // was asked for.
    panel->url = "http://" + host + ":" + std::to_string(port) + "/";
    if (!panel->token.empty()) panel->url += "?token=" + panel->token;
    return panel;
}

std::string panelUrl(const StationPanel* panel) { return panel->url; }

// Call it once for a setup: a second call would save the panel's own wrappers as the inner ones,
// and clockNow would then call itself without end. The clock and the operator are wrapped, while
// the watch entries set here replace what was there.
void attachPanel(StationPanel* panel, UnitSetup* setup, OperatorInput* input) {
    panel->innerClock = setup->clock;
    setup->clock = {panel, clockNow, clockSleep, clockStopAsked, clockPause};
    panel->innerOperator = setup->operatorApi;
    setup->operatorApi = {panel, ask};
    setup->watch.context = panel;
    setup->watch.waitsForSerial = waitsForSerial;
    setup->watch.unitStarts = unitStarts;
    setup->watch.unitEnds = unitEnds;
    setup->watch.listener = {panel, nullptr, nullptr, stepEnds, blockGoesOn, readingTaken};
    input->elsewhere = lineFromPanel;
    input->elsewhereContext = panel;
}

// The server works on the panel's state, so it is stopped before the panel is deleted. The setup
// and the input still point to the panel afterwards and must not be used with it again. Null is
// accepted.
void closePanel(StationPanel* panel) {
    if (panel == nullptr) return;
    panelClosing(&panel->state);
    stopPanelServer(panel->server);
    delete panel;
}
