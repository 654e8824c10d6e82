/*
 * Decides what each request gets without touching a socket, so the httplib and Winsock servers
 * share the same rules. panelRespond checks the host, then the origin and token of requests other
 * than GET and HEAD, then the path and the method, and only then builds a page, hands a change to
 * the state or returns it as JSON. For /events it returns a reply without a body; the server then
 * calls panelNextEvent with one cursor per browser until that returns false, and panelStreamEnds
 * once. Requests run on several threads at once, so shared data is reached under state->lock, and
 * streams are counted in site->streams.
 */
#include "panel_site.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "file_read.h"
#include "panel_page.h"

namespace {

// Each stream keeps a server thread or connection busy, so this must stay below kServerThreads and
// kMostConnections, or other requests would wait or be refused.
constexpr int kMostStreams = 8;
// 64 MiB: the page is read into memory whole.
constexpr std::size_t kLargestUnitPage = std::size_t{64} << 20;
// Browsers need at least 10 pictures a second; more than 20 is wasted.
constexpr auto kLeastBetweenEvents = std::chrono::milliseconds(50);
// Sending something even when nothing changes is what lets the server notice a browser that has
// gone.
constexpr auto kQuietEvent = std::chrono::seconds(5);
// Script and style load only from the panel itself, so neither works when written inline in the
// page; connect-src covers its event stream and its posts.
const char kPageSecurity[] =
    "default-src 'none'; script-src 'self'; style-src 'self'; connect-src 'self'; img-src 'self'; "
    "frame-ancestors 'none'; base-uri 'none'; form-action 'none'";
// A unit's page is the station's HTML report: its own style, no script.
const char kUnitPageSecurity[] = "default-src 'none'; style-src 'unsafe-inline'; img-src data:; frame-ancestors 'none'";

PanelReply refused(int status, const std::string& why) {
    PanelReply reply;
    reply.status = status;
    reply.type = "text/plain; charset=utf-8";
    reply.body = why + "\n";
    return reply;
}

PanelReply page(const char* text, const char* type) {
    PanelReply reply;
    reply.type = type;
    reply.body = text;
    reply.headers = {{"Content-Security-Policy", kPageSecurity}, {"Cache-Control", "no-store"}};
    return reply;
}

// name must be in lower case, as both servers store header names. A missing header reads as "".
std::string header(const PanelRequest& request, const char* name) {
    auto found = request.headers.find(name);
    return found == request.headers.end() ? "" : found->second;
}

// given tells an empty field from a missing one: "answer=" is given, with the value "".
std::string field(const PanelRequest& request, const char* name, bool* given) {
    auto found = request.fields.find(name);
    *given = found != request.fields.end();
    return *given ? found->second : "";
}

bool sameText(const std::string& a, const std::string& b) {
    unsigned difference = a.size() == b.size() ? 0u : 1u;
    // Goes through all shared positions instead of stopping at the first difference, so the time
    // taken does not tell how much of a token matched.
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) difference |= static_cast<unsigned>(a[i] ^ b[i]);
    return difference == 0;
}

// On the loopback address a request must name it as its host: a page of
// another site that a name of its own leads here (DNS rebinding) is refused.
bool hostAllowed(const PanelSite& site, const std::string& host) {
    if (host.empty()) return false;
    if (!site.address.loopback) return true;
    std::string port = ":" + std::to_string(site.port);
    // With port 8080, "localhost:8080" passes, while "example.com:8080" does not, even if that
    // name leads to this machine.
    for (const char* name : {"127.0.0.1", "localhost", "[::1]"}) {
        if (host == name + port) return true;
    }
    return host == site.address.host + port;
}

// Why a request that changes anything is refused, "" when it comes from
// the panel's own page: its Origin is the Host it asked, and off the
// loopback address it carries the token.
std::string changeRefused(const PanelSite& site, const PanelRequest& request) {
    if (header(request, "origin") != "http://" + header(request, "host")) {
        return "the request does not come from the panel's page";
    }
    if (!site.token.empty() && !sameText(header(request, "x-panel-token"), site.token)) {
        return "the panel's token is missing or wrong";
    }
    return "";
}

PanelReply handed(int status, const std::string& why) {
    if (status != 200) return refused(status, why);
    PanelReply reply;
    reply.type = "application/json";
    reply.body = "{\"taken\":true}\n";
    return reply;
}

bool dialogNumber(const std::string& text, std::int64_t* id) {
    // Eighteen digits always fit in 64 bits, so strtoll cannot overflow; a sign or a blank is
    // refused.
    if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    *id = std::strtoll(text.c_str(), nullptr, 10);
    return true;
}

// Without slashes, backslashes or a leading dot the name cannot lead out of the folder:
// "U-12.html" passes, "../U-12.html" does not. More than 5 characters means something stands
// before ".html".
bool unitPageName(const std::string& name) {
    return name.size() > 5 && name.size() <= 200 && name.compare(name.size() - 5, 5, ".html") == 0 &&
           name.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_.-") ==
               std::string::npos &&
           name[0] != '.';
}

// The unit's page, when it is one the panel lists.
PanelReply unitPage(PanelSite* site, const std::string& name) {
    bool listed = false;
    {
        // Held for the lookup only, so reading a large file does not keep the station waiting for
        // its state.
        std::lock_guard<std::mutex> hold(site->state->lock);
        listed = site->state->pages.count(name) > 0;
    }
    std::string text;
    std::string why;
    // A page not listed and one that cannot be read get the same answer.
    if (!listed ||
        !readWholeFile((std::filesystem::u8path(site->folder) / name).u8string(), kLargestUnitPage, text, why)) {
        return refused(404, "no such unit page");
    }
    PanelReply reply;
    reply.type = "text/html; charset=utf-8";
    reply.body = std::move(text);
    reply.headers = {{"Content-Security-Policy", kUnitPageSecurity}};
    return reply;
}

PanelReply stream(PanelSite* site) {
    // Adding before comparing keeps two browsers from both taking the last place: the eighth sees
    // 7 and stays, a ninth sees 8 and is refused. The refused one takes itself off here, since its
    // reply is no stream and panelStreamEnds will not be called for it.
    if (site->streams.fetch_add(1) >= kMostStreams) {
        site->streams.fetch_sub(1);
        return refused(503, "too many browsers watch this station");
    }
    PanelReply reply;
    reply.type = "text/event-stream";
    reply.stream = true;
    reply.headers = {{"Cache-Control", "no-store"}};
    return reply;
}

// panelRespond lets only /serial, /answer and /stop through to here, so what is left at the end is
// the stop.
PanelReply change(PanelSite* site, const PanelRequest& request) {
    std::string why;
    bool given = false;
    if (request.path == "/serial") {
        std::string serial = field(request, "serial", &given);
        if (!given) return refused(400, "no serial given");
        return handed(panelHandSerial(site->state, serial, &why), why);
    }
    if (request.path == "/answer") {
        bool answerGiven = false;
        std::string answer = field(request, "answer", &answerGiven);
        std::int64_t dialog = 0;
        // A missing dialog reads as "", which dialogNumber refuses, so given needs no check of its
        // own.
        if (!answerGiven || !dialogNumber(field(request, "dialog", &given), &dialog)) {
            return refused(400, "an answer takes dialog and answer");
        }
        return handed(panelHandAnswer(site->state, dialog, answer, &why), why);
    }
    return handed(panelHandStop(site->state, &why), why);
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool decoded(const std::string& text, std::string* out) {
    out->clear();
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (text[at] == '+') {
            *out += ' ';
        } else if (text[at] != '%') {
            *out += text[at];
        } else {
            // Both digits must lie within the text: "%2F" gives 2 and 15, so 2 * 16 + 15 = 47, a
            // slash, while "%2" at the end is refused.
            int high = at + 2 < text.size() ? hexValue(text[at + 1]) : -1;
            int low = at + 2 < text.size() ? hexValue(text[at + 2]) : -1;
            if (high < 0 || low < 0) return false;
            *out += static_cast<char>(high * 16 + low);
            at += 2;
        }
    }
    return true;
}

}  // namespace

// "serial=A+1&x" gives serial "A 1" and x "". On false, the pairs before the malformed one are
// already in fields.
bool panelFormFields(const std::string& text, std::map<std::string, std::string>* fields) {
    std::size_t from = 0;
    while (from < text.size()) {
        std::size_t end = text.find('&', from);
        if (end == std::string::npos) end = text.size();
        std::string pair = text.substr(from, end - from);
        std::size_t equals = pair.find('=');
        std::string name;
        std::string value;
        if (!decoded(pair.substr(0, equals), &name) ||
            !decoded(equals == std::string::npos ? "" : pair.substr(equals + 1), &value)) {
            return false;
        }
        // Skips the empty pair in "a=1&&b=2". emplace keeps a value that is already there, so the
        // first of a repeated name counts.
        if (!name.empty()) fields->emplace(name, value);
        from = end + 1;
    }
    return true;
}

PanelReply panelRespond(PanelSite* site, const PanelRequest& request) {
    if (!hostAllowed(*site, header(request, "host"))) return refused(421, "this is not a host the panel answers for");
    bool reads = request.method == "GET" || request.method == "HEAD";
    // Anything but GET and HEAD is held to the rules for changes before its path is looked at, so
    // a foreign POST gets 403 even for an unknown page.
    if (!reads) {
        std::string why = changeRefused(*site, request);
        if (!why.empty()) return refused(403, why);
    }
    const std::string& path = request.path;
    bool changes = path == "/serial" || path == "/answer" || path == "/stop";
    bool isUnitPage = path.rfind("/unit/", 0) == 0 && unitPageName(path.substr(6));
    bool known = changes || isUnitPage || path == "/" || path == "/panel.js" || path == "/panel.css" ||
                 path == "/state" || path == "/events";
    if (!known) return refused(404, "no such page");
    // GET /stop and POST /state fail the first test. PUT /state passes it, being neither a change
    // nor a POST, and fails the second.
    if (changes != (request.method == "POST") || (!changes && !reads)) return refused(405, "not with that method");
    if (changes) return change(site, request);
    if (path == "/") return page(kPanelPageHtml, "text/html; charset=utf-8");
    if (path == "/panel.js") return page(kPanelPageScript, "text/javascript; charset=utf-8");
    if (path == "/panel.css") return page(kPanelPageStyle, "text/css; charset=utf-8");
    if (path == "/events") return stream(site);
    if (isUnitPage) return unitPage(site, path.substr(6));
    PanelReply reply;
    std::uint64_t version = 0;
    std::uint64_t last = 0;
    reply.type = "application/json";
    // A single reading has no cursor to keep, so version and last go unused.
    reply.body = panelStateJson(site->state, 0, &version, &last);
    reply.headers = {{"Cache-Control", "no-store"}};
    return reply;
}

bool panelNextEvent(PanelSite* site, PanelStreamCursor* cursor, std::string* event) {
    PanelState* state = site->state;
    {
        std::unique_lock<std::mutex> hold(state->lock);
        if (state->closing) return false;
        // The first call skips the waits, so a new browser sees the state at once.
        if (!cursor->first) {
            // Only closing cuts this wait short. Changes made during it gather into one event,
            // which keeps a stream to about 20 a second.
            state->changed.wait_for(hold, kLeastBetweenEvents, [state] { return state->closing; });
            // Returns at once if the version moved on during the wait above.
            bool changed = state->changed.wait_for(
                hold, kQuietEvent, [state, cursor] { return state->closing || state->version != cursor->version; });
            if (state->closing) return false;
            // A line that begins with a colon is a comment in an event stream, which browsers
            // ignore. The cursor stays as it was.
            if (!changed) {
                *event = ": still here\n\n";
                return true;
            }
        }
    }
    // The lock is released by now, as it is when panelRespond calls panelStateJson. The version
    // stored in the cursor is what the next call compares with. The JSON must hold no line break,
    // because a data line ends at one and the blank line ends the event.
    cursor->first = false;
    *event = "data: " + panelStateJson(state, cursor->lastSample, &cursor->version, &cursor->lastSample) + "\n\n";
    return true;
}

// Must be called exactly once for each reply with stream set, or places are lost or counted free
// twice.
void panelStreamEnds(PanelSite* site) { site->streams.fetch_sub(1); }
