// The panel's server on Linux: cpp-httplib on threads of its own.
#include "panel_server.h"

#include <cctype>
#include <memory>
#include <thread>

#include <httplib.h>

#include "panel_site.h"
#include "panel_threads.h"

// The handlers and streams keep a pointer to site, so the server stays in one place on the heap
// and is freed only after its thread is joined.
struct PanelServer {
    httplib::Server http;
    std::thread thread;
    PanelSite site;
};

namespace {

// An event stream holds a pool thread for as long as it lasts: with kMostStreams at 8, half of
// these stay free for other requests.
constexpr int kServerThreads = 16;

std::string lowerCase(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Header names go over in lower case, as panelRespond looks them up that way. Of a field given
// twice the first value is kept.
void serve(PanelSite* site, const httplib::Request& req, httplib::Response& res) {
    PanelRequest request;
    request.method = req.method;
    request.path = req.path;
    for (const auto& [name, value] : req.headers) request.headers.emplace(lowerCase(name), value);
    for (const auto& [name, value] : req.params) request.fields.emplace(name, value);
    PanelReply reply = panelRespond(site, request);
    res.status = reply.status;
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_header("Referrer-Policy", "no-referrer");
    for (const auto& [name, value] : reply.headers) res.set_header(name.c_str(), value);
    if (!reply.stream) {
        res.set_content(reply.body, reply.type.c_str());
        return;
    }
    // The cursor carries one browser's place from one event to the next. The last function below
    // gives the stream's place back however the stream ended.
    auto cursor = std::make_shared<PanelStreamCursor>();
    res.set_chunked_content_provider(
        reply.type.c_str(),
        [site, cursor](std::size_t, httplib::DataSink& sink) {
            std::string event;
            if (!panelNextEvent(site, cursor.get(), &event) || !sink.write(event.data(), event.size())) sink.done();
            // True even at the end: sink.done() finishes the response, while false would tell
            // httplib to cancel it.
            return true;
        },
        [site](bool) { panelStreamEnds(site); });
}

}  // namespace

PanelServer* startPanelServer(PanelState* state, const PanelAddress& address, const std::string& token,
                              const std::string& folder, int* port, std::string* error) {
    PanelServer* server = new PanelServer;
    PanelSite* site = &server->site;
    site->state = state;
    site->address = address;
    site->token = token;
    site->folder = folder;
    httplib::Server& http = server->http;
    http.set_payload_max_length(kPanelLargestBody);
    http.set_keep_alive_max_count(20);
    http.set_keep_alive_timeout(2);
    http.set_read_timeout(5, 0);
    http.new_task_queue = [] { return new httplib::ThreadPool(kServerThreads); };
    auto handler = [site](const httplib::Request& req, httplib::Response& res) { serve(site, req, res); };
    http.Get(".*", handler);
    http.Post(".*", handler);
    http.Put(".*", handler);
    http.Patch(".*", handler);
    http.Delete(".*", handler);
    http.Options(".*", handler);
    int bound = address.port == 0 ? http.bind_to_any_port(address.host)
                                  : (http.bind_to_port(address.host, address.port) ? address.port : -1);
    if (bound < 0) {
        *error = "the panel cannot listen on " + address.host + ":" + std::to_string(address.port) +
                 ": the port is taken, or the address is not one of this machine's";
        delete server;
        return nullptr;
    }
    // Set before the thread starts, because hostAllowed compares each request's Host with the port
    // really taken, which differs from address.port when that is 0.
    site->port = bound;
    *port = bound;
    server->thread = std::thread([server] {
        keepSignalsFromServerThreads();
        server->http.listen_after_bind();
    });
    return server;
}

void stopPanelServer(PanelServer* server) {
    if (server == nullptr) return;
    // The join waits for the pool's threads too. A stream asleep in panelNextEvent holds it up
    // until it wakes, at once if state->closing is set and notified.
    server->http.stop();
    if (server->thread.joinable()) server->thread.join();
    delete server;
}
