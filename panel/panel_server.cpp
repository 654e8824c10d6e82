#include "panel_server.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include <httplib.h>

#include "panel_page.h"
#include "panel_threads.h"

struct PanelServer {
    httplib::Server http;
    std::thread thread;
    PanelState* state = nullptr;
    PanelAddress address;
    int port = 0;
    std::string token;
    std::string folder;
    std::atomic<int> streams{0};
};

namespace {

constexpr std::size_t kLargestBody = 4096;
constexpr int kMostStreams = 8;
constexpr std::uintmax_t kLargestPage = 64u << 20;
// Browsers need at least 10 pictures a second; more than 20 is wasted.
constexpr auto kLeastBetweenEvents = std::chrono::milliseconds(50);
constexpr auto kQuietEvent = std::chrono::seconds(5);
const char kPageSecurity[] =
    "default-src 'none'; script-src 'self'; style-src 'self'; connect-src 'self'; img-src 'self'; "
    "frame-ancestors 'none'; base-uri 'none'; form-action 'none'";
// A unit's page is the station's HTML report: its own style, no script.
const char kUnitPageSecurity[] = "default-src 'none'; style-src 'unsafe-inline'; img-src data:; frame-ancestors 'none'";

void refuse(httplib::Response& res, int status, const std::string& why) {
    res.status = status;
    res.set_content(why + "\n", "text/plain; charset=utf-8");
}

bool sameText(const std::string& a, const std::string& b) {
    unsigned difference = a.size() == b.size() ? 0u : 1u;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
        difference |= static_cast<unsigned>(a[i] ^ b[i]);
    }
    return difference == 0;
}

// On the loopback address a request must name it as its host: a page of
// another site that a name of its own leads here (DNS rebinding) is refused.
bool hostAllowed(const PanelServer& server, const std::string& host) {
    if (host.empty()) return false;
    if (!server.address.loopback) return true;
    std::string port = ":" + std::to_string(server.port);
    for (const char* name : {"127.0.0.1", "localhost", "[::1]"}) {
        if (host == name + port) return true;
    }
    return host == server.address.host + port;
}

// A request that changes anything comes from the panel's own page: its
// Origin is the Host it asked, and off the loopback address it carries the
// token.
bool changeAllowed(const PanelServer& server, const httplib::Request& req, httplib::Response& res) {
    std::string host = req.get_header_value("Host");
    if (req.get_header_value("Origin") != "http://" + host) {
        refuse(res, 403, "the request does not come from the panel's page");
        return false;
    }
    if (!server.token.empty() && !sameText(req.get_header_value("X-Panel-Token"), server.token)) {
        refuse(res, 403, "the panel's token is missing or wrong");
        return false;
    }
    return true;
}

void answerWith(httplib::Response& res, int status, const std::string& why) {
    if (status == 200) {
        res.set_content("{\"taken\":true}\n", "application/json");
    } else {
        refuse(res, status, why);
    }
}

void servePage(httplib::Response& res, const char* text, const char* type) {
    res.set_header("Content-Security-Policy", kPageSecurity);
    res.set_header("Cache-Control", "no-store");
    res.set_content(text, type);
}

// The unit's page, when it is one the panel lists.
void serveUnitPage(PanelServer* server, const std::string& name, httplib::Response& res) {
    bool listed = false;
    {
        std::lock_guard<std::mutex> hold(server->state->lock);
        listed = server->state->pages.count(name) > 0;
    }
    std::filesystem::path path = std::filesystem::path(server->folder) / name;
    std::error_code failed;
    if (!listed || !std::filesystem::is_regular_file(path, failed) ||
        std::filesystem::file_size(path, failed) > kLargestPage) {
        refuse(res, 404, "no such unit page");
        return;
    }
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    res.set_header("Content-Security-Policy", kUnitPageSecurity);
    res.set_content(text.str(), "text/html; charset=utf-8");
}

// One browser's stream: the whole state at once, then again whenever it
// changes, at most every kLeastBetweenEvents, with the samples it has not had.
struct StreamCursor {
    std::uint64_t version = 0;
    std::uint64_t lastSample = 0;
    bool first = true;
};

bool streamNext(PanelServer* server, StreamCursor* cursor, httplib::DataSink& sink) {
    PanelState* state = server->state;
    {
        std::unique_lock<std::mutex> hold(state->lock);
        if (!cursor->first) {
            state->changed.wait_for(hold, kLeastBetweenEvents, [state] { return state->closing; });
            bool changed = state->changed.wait_for(hold, kQuietEvent, [state, cursor] {
                return state->closing || state->version != cursor->version;
            });
            if (state->closing) return false;
            if (!changed) {
                hold.unlock();
                return sink.write(": still here\n\n", 14);
            }
        }
    }
    cursor->first = false;
    std::string json = panelStateJson(state, cursor->lastSample, &cursor->version, &cursor->lastSample);
    std::string event = "data: " + json + "\n\n";
    return sink.write(event.data(), event.size());
}

void serveEvents(PanelServer* server, httplib::Response& res) {
    if (server->streams.fetch_add(1) >= kMostStreams) {
        server->streams.fetch_sub(1);
        refuse(res, 503, "too many browsers watch this station");
        return;
    }
    auto cursor = std::make_shared<StreamCursor>();
    res.set_header("Cache-Control", "no-store");
    res.set_chunked_content_provider(
        "text/event-stream",
        [server, cursor](std::size_t, httplib::DataSink& sink) {
            if (streamNext(server, cursor.get(), sink)) return true;
            sink.done();
            return true;
        },
        [server](bool) { server->streams.fetch_sub(1); });
}

bool dialogNumber(const std::string& text, std::int64_t* id) {
    if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    *id = std::strtoll(text.c_str(), nullptr, 10);
    return true;
}

void addRoutes(PanelServer* server) {
    httplib::Server& http = server->http;
    http.set_pre_routing_handler([server](const httplib::Request& req, httplib::Response& res) {
        if (!hostAllowed(*server, req.get_header_value("Host"))) {
            refuse(res, 421, "this is not a host the panel answers for");
            return httplib::Server::HandlerResponse::Handled;
        }
        res.set_header("X-Content-Type-Options", "nosniff");
        res.set_header("Referrer-Policy", "no-referrer");
        if (req.method != "GET" && req.method != "HEAD" && !changeAllowed(*server, req, res)) {
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });
    http.Get("/", [](const httplib::Request&, httplib::Response& res) {
        servePage(res, kPanelPageHtml, "text/html; charset=utf-8");
    });
    http.Get("/panel.js", [](const httplib::Request&, httplib::Response& res) {
        servePage(res, kPanelPageScript, "text/javascript; charset=utf-8");
    });
    http.Get("/panel.css", [](const httplib::Request&, httplib::Response& res) {
        servePage(res, kPanelPageStyle, "text/css; charset=utf-8");
    });
    http.Get("/state", [server](const httplib::Request&, httplib::Response& res) {
        std::uint64_t version = 0;
        std::uint64_t last = 0;
        res.set_header("Cache-Control", "no-store");
        res.set_content(panelStateJson(server->state, 0, &version, &last), "application/json");
    });
    http.Get("/events", [server](const httplib::Request&, httplib::Response& res) { serveEvents(server, res); });
    http.Get(R"(/unit/([A-Za-z0-9_.-]+\.html))", [server](const httplib::Request& req, httplib::Response& res) {
        serveUnitPage(server, req.matches[1], res);
    });
    http.Post("/serial", [server](const httplib::Request& req, httplib::Response& res) {
        std::string why;
        if (!req.has_param("serial")) return refuse(res, 400, "no serial given");
        answerWith(res, panelHandSerial(server->state, req.get_param_value("serial"), &why), why);
    });
    http.Post("/answer", [server](const httplib::Request& req, httplib::Response& res) {
        std::string why;
        std::int64_t dialog = 0;
        if (!req.has_param("answer") || !dialogNumber(req.get_param_value("dialog"), &dialog)) {
            return refuse(res, 400, "an answer takes dialog and answer");
        }
        answerWith(res, panelHandAnswer(server->state, dialog, req.get_param_value("answer"), &why), why);
    });
    http.Post("/stop", [server](const httplib::Request&, httplib::Response& res) {
        std::string why;
        answerWith(res, panelHandStop(server->state, &why), why);
    });
}

}  // namespace

PanelServer* startPanelServer(PanelState* state, const PanelAddress& address, const std::string& token,
                              const std::string& folder, int* port, std::string* error) {
    PanelServer* server = new PanelServer;
    server->state = state;
    server->address = address;
    server->token = token;
    server->folder = folder;
    server->http.set_payload_max_length(kLargestBody);
    server->http.set_keep_alive_max_count(20);
    server->http.set_keep_alive_timeout(2);
    server->http.set_read_timeout(5, 0);
    server->http.new_task_queue = [] { return new httplib::ThreadPool(kMostStreams + 8); };
    addRoutes(server);
    int bound = address.port == 0 ? server->http.bind_to_any_port(address.host)
                                  : (server->http.bind_to_port(address.host, address.port) ? address.port : -1);
    if (bound < 0) {
        *error = "the panel cannot listen on " + address.host + ":" + std::to_string(address.port) +
                 ": the port is taken, or the address is not one of this machine's";
        delete server;
        return nullptr;
    }
    server->port = bound;
    *port = bound;
    server->thread = std::thread([server] {
        keepSignalsFromServerThreads();
        server->http.listen_after_bind();
    });
    return server;
}

void stopPanelServer(PanelServer* server) {
    if (server == nullptr) return;
    server->http.stop();
    if (server->thread.joinable()) server->thread.join();
    delete server;
}
