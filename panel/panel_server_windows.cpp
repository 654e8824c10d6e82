// The panel's server on Windows: Winsock, a thread that accepts and a
// thread for each browser's connection, one request on each (the reply
// closes it), and the browser's event stream until it goes away.
#include "panel_server.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <cctype>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <set>
#include <thread>

#include "panel_site.h"

// lock guards open and stopping. The connection threads are detached, so open stands in for
// joining them: stopPanelServer waits until it is empty before it frees the server they use.
struct PanelServer {
    PanelSite site;
    SOCKET listener = INVALID_SOCKET;
    std::thread acceptor;
    std::mutex lock;
    std::condition_variable ended;
    std::set<SOCKET> open;  // each served on a thread of its own
    bool stopping = false;
};

namespace {

constexpr std::size_t kLargestHead = 8192;
// Event streams can take 8 of these (kMostStreams), which leaves 16 for short requests.
constexpr std::size_t kMostConnections = 24;
// Limits each recv, not the whole request.
constexpr DWORD kReadTimeoutMs = 5000;

// The default covers 503; a new status needs a case here, or it goes out with that phrase.
const char* reasonOf(int status) {
    switch (status) {
        case 200: return "OK";
        case 400: return "Bad Request";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 409: return "Conflict";
        case 413: return "Payload Too Large";
        case 421: return "Misdirected Request";
        case 431: return "Request Header Fields Too Large";
        default: return "Service Unavailable";
    }
}

// send may take fewer bytes than it is given, so this goes on from where it stopped. False means
// the connection is gone, which is how an event stream learns that its browser left.
bool sendAll(SOCKET socket, const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        int chunk = static_cast<int>(std::min<std::size_t>(bytes.size() - sent, 1 << 20));
        int wrote = send(socket, bytes.data() + sent, chunk, 0);
        if (wrote <= 0) return false;
        sent += static_cast<std::size_t>(wrote);
    }
    return true;
}

std::string lowerCase(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string trimmed(const std::string& text) {
    std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return "";
    // At least one character is not blank here, so the last one is found too: " 12 " has first 1
    // and last 2, which gives length 2.
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// An event stream has no length to tell; there the browser reads until the connection closes, as
// the Connection header announces.
std::string headOf(const PanelReply& reply, bool withLength) {
    std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " " + reasonOf(reply.status) + "\r\n";
    head += "Content-Type: " + reply.type + "\r\n";
    if (withLength) head += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
    head += "Connection: close\r\nX-Content-Type-Options: nosniff\r\nReferrer-Policy: no-referrer\r\n";
    for (const auto& [name, value] : reply.headers) head += name + ": " + value + "\r\n";
    return head + "\r\n";
}

bool sendRefusal(SOCKET socket, int status, const char* why) {
    PanelReply reply;
    reply.status = status;
    reply.type = "text/plain; charset=utf-8";
    reply.body = std::string(why) + "\n";
    return sendAll(socket, headOf(reply, true) + reply.body);
}

// Reads the request's head and body; false with the status to refuse it with.
bool readRequest(SOCKET socket, PanelRequest* request, int* status) {
    std::string bytes;
    std::size_t headEnd = std::string::npos;
    char buffer[4096];
    while ((headEnd = bytes.find("\r\n\r\n")) == std::string::npos) {
        // Checked between reads, so a head may pass the limit by up to one buffer before it is
        // refused, or be taken if its end came in that read.
        if (bytes.size() > kLargestHead) return (*status = 431), false;
        int got = recv(socket, buffer, sizeof buffer, 0);
        // The browser closed the connection, or sent nothing for kReadTimeoutMs. Status 0 tells
        // serveConnection to close without a reply.
        if (got <= 0) return (*status = 0), false;
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    std::string head = bytes.substr(0, headEnd);
    // The read that brought the end of the head may have brought some or all of the body.
    std::string body = bytes.substr(headEnd + 4);
    std::size_t lineEnd = head.find("\r\n");
    std::string line = head.substr(0, lineEnd);
    std::size_t space = line.find(' ');
    std::size_t secondSpace = line.find(' ', space + 1);
    *status = 400;
    // The status is already 400, so a plain false from here on refuses the request as malformed;
    // other outcomes set their own. In "GET /state HTTP/1.1" the spaces are at 3 and 10, and the
    // target is the 6 characters from 4.
    if (space == std::string::npos || secondSpace == std::string::npos ||
        line.compare(secondSpace + 1, 5, "HTTP/") != 0) {
        return false;
    }
    request->method = line.substr(0, space);
    std::string target = line.substr(space + 1, secondSpace - space - 1);
    std::size_t query = target.find('?');
    request->path = target.substr(0, query);
    if (request->path.empty() || request->path[0] != '/') return false;
    // at stands on the line break before a field, so the field begins two further on: after "GET /
    // HTTP/1.1" the break is at 14 and the first field at 16. The blank line was cut off with the
    // head's end, so the last field has no break after it.
    for (std::size_t at = lineEnd; at != std::string::npos && at < head.size();) {
        std::size_t next = head.find("\r\n", at + 2);
        std::string field = head.substr(at + 2, next == std::string::npos ? std::string::npos : next - at - 2);
        std::size_t colon = field.find(':');
        if (colon == std::string::npos || colon == 0) return false;
        request->headers.emplace(lowerCase(field.substr(0, colon)), trimmed(field.substr(colon + 1)));
        at = next;
    }
    // Only bodies measured by Content-Length are read; a chunked one would be taken for something
    // else.
    if (request->headers.count("transfer-encoding") > 0) return false;
    std::size_t length = 0;
    auto given = request->headers.find("content-length");
    if (given != request->headers.end()) {
        const std::string& text = given->second;
        // Digits alone shut out signs and blanks, and nine of them, at most 999999999, fit the
        // 32-bit unsigned long of Windows.
        if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) return false;
        length = static_cast<std::size_t>(std::strtoul(text.c_str(), nullptr, 10));
    }
    // Refused before the rest of the body is read, so a large length costs no memory.
    if (length > kPanelLargestBody) return (*status = 413), false;
    while (body.size() < length) {
        int got = recv(socket, buffer, sizeof buffer, 0);
        if (got <= 0) return (*status = 0), false;
        body.append(buffer, static_cast<std::size_t>(got));
    }
    // Bytes past the stated length are dropped: a connection carries one request.
    body.resize(length);
    // The query goes in first and panelFormFields keeps a name's first value, so the query wins
    // over a form field of the same name.
    if (query != std::string::npos && !panelFormFields(target.substr(query + 1), &request->fields)) return false;
    auto type = request->headers.find("content-type");
    // A match at position 0 is enough, which allows a "; charset=utf-8" after the type. A body of
    // another type is left unread and is no error.
    bool form =
        type != request->headers.end() && lowerCase(type->second).rfind("application/x-www-form-urlencoded", 0) == 0;
    return !form || panelFormFields(body, &request->fields);
}

// Owns the socket from here on and closes it on every path.
void serveConnection(PanelServer* server, SOCKET socket) {
    DWORD timeout = kReadTimeoutMs;
    setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout), sizeof timeout);
    PanelRequest request;
    int status = 0;
    if (!readRequest(socket, &request, &status)) {
        if (status != 0) sendRefusal(socket, status, "the request cannot be read");
    } else {
        PanelReply reply = panelRespond(&server->site, request);
        if (!reply.stream) {
            sendAll(socket, headOf(reply, true) + (request.method == "HEAD" ? "" : reply.body));
        } else {
            PanelStreamCursor cursor;
            std::string event;
            // panelRespond has already counted the stream, so panelStreamEnds must follow even
            // when this first send fails.
            bool going = sendAll(socket, headOf(reply, false));
            while (going && panelNextEvent(&server->site, &cursor, &event)) going = sendAll(socket, event);
            panelStreamEnds(&server->site);
        }
    }
    shutdown(socket, SD_BOTH);
    closesocket(socket);
    std::lock_guard<std::mutex> hold(server->lock);
    server->open.erase(socket);
    // Notified with the lock still held: stopPanelServer cannot wake and delete the server until
    // this thread has finished with ended.
    server->ended.notify_all();
}

void acceptConnections(PanelServer* server) {
    for (;;) {
        SOCKET socket = accept(server->listener, nullptr, nullptr);
        if (socket == INVALID_SOCKET) {
            std::lock_guard<std::mutex> hold(server->lock);
            // stopPanelServer closes the listener to end the accept; after any other failure the
            // loop goes on.
            if (server->stopping) return;
            continue;
        }
        std::unique_lock<std::mutex> hold(server->lock);
        if (server->stopping || server->open.size() >= kMostConnections) {
            // The refusal may block on a slow browser, and the lock must not be held meanwhile:
            // ending connections need it.
            hold.unlock();
            sendRefusal(socket, 503, "too many connections");
            closesocket(socket);
            continue;
        }
        // Entered before the thread starts, so that its erase finds the socket and stopPanelServer
        // never overlooks a connection.
        server->open.insert(socket);
        std::thread(serveConnection, server, socket).detach();
    }
}

SOCKET listenOn(const PanelAddress& address, int* port) {
    addrinfo hints = {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // The host must be a numeric address; no name is looked up.
    hints.ai_flags = AI_PASSIVE | AI_NUMERICHOST;
    addrinfo* found = nullptr;
    if (getaddrinfo(address.host.c_str(), std::to_string(address.port).c_str(), &hints, &found) != 0) {
        return INVALID_SOCKET;
    }
    SOCKET listener = socket(found->ai_family, found->ai_socktype, found->ai_protocol);
    // Without this Windows can let another program bind the same port and take its connections.
    BOOL exclusive = TRUE;
    bool listening = listener != INVALID_SOCKET &&
                     setsockopt(listener, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive),
                                sizeof exclusive) == 0 &&
                     bind(listener, found->ai_addr, static_cast<int>(found->ai_addrlen)) == 0 &&
                     listen(listener, SOMAXCONN) == 0;
    freeaddrinfo(found);
    // For port 0 the system picks the port, so it is read back from the socket. sockaddr_storage
    // has room for an IPv4 or an IPv6 address.
    sockaddr_storage bound = {};
    int length = sizeof bound;
    if (listening && getsockname(listener, reinterpret_cast<sockaddr*>(&bound), &length) == 0) {
        *port = ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port
                                                  : reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
        return listener;
    }
    if (listener != INVALID_SOCKET) closesocket(listener);
    return INVALID_SOCKET;
}

}  // namespace

PanelServer* startPanelServer(PanelState* state, const PanelAddress& address, const std::string& token,
                              const std::string& folder, int* port, std::string* error) {
    WSADATA data;
    // Each successful WSAStartup is paired with one WSACleanup: below when listening fails,
    // otherwise in stopPanelServer.
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) {
        *error = "the panel cannot start Winsock";
        return nullptr;
    }
    PanelServer* server = new PanelServer;
    server->site.state = state;
    server->site.address = address;
    server->site.token = token;
    server->site.folder = folder;
    server->listener = listenOn(address, &server->site.port);
    if (server->listener == INVALID_SOCKET) {
        *error = "the panel cannot listen on " + address.host + ":" + std::to_string(address.port) +
                 ": the port is taken, or the address is not one of this machine's";
        delete server;
        WSACleanup();
        return nullptr;
    }
    *port = server->site.port;
    // Started last, when site is complete with its port, since a request may come at once.
    server->acceptor = std::thread(acceptConnections, server);
    return server;
}

void stopPanelServer(PanelServer* server) {
    if (server == nullptr) return;
    {
        std::unique_lock<std::mutex> hold(server->lock);
        // Set under the lock before the listener closes, so the acceptor, whose accept then fails,
        // finds it true and returns.
        server->stopping = true;
        closesocket(server->listener);
        // Shutting down ends a recv or send in progress; each thread then closes its own socket.
        for (SOCKET socket : server->open) shutdown(socket, SD_BOTH);
        // Waiting lets go of the lock, which the threads need to leave open. A stream asleep in
        // panelNextEvent leaves after it wakes.
        server->ended.wait(hold, [server] { return server->open.empty(); });
    }
    server->acceptor.join();
    delete server;
    WSACleanup();
}
