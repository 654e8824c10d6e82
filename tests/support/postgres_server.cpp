/*
 * Starts one PostgreSQL cluster on the first request and creates a numbered database in it for
 * each later call. All functions share gServer: startServer fills it step by step,
 * testPostgresServer hands out its connection string, and the stop functions read its folder and
 * binaries. The first attempt is final for the process, so a failure is remembered and its reason
 * given again to every caller that passes error. Cleanup runs at exit after a good start, at once
 * after a failed one, and in a later process if the owner was killed.
 */
#include "postgres_server.h"

#include <glob.h>
#include <signal.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include <libpq-fe.h>

#include "test_files.h"

namespace {

// An empty folder means there is nothing to stop, and an empty connection means no server can be
// used. The binaries must be set before any stop, since pg_ctl is run from there.
struct Server {
    bool tried = false;
    std::string folder;
    std::string binaries;
    std::string connection;
    std::string error;
    int databases = 0;
};
Server gServer;

// initdb and pg_ctl of the newest installed PostgreSQL.
std::string postgresBinaries() {
    glob_t found{};
    std::string newest;
    if (glob("/usr/lib/postgresql/*/bin/initdb", 0, nullptr, &found) == 0)
        for (size_t i = 0; i < found.gl_pathc; ++i) newest = found.gl_pathv[i];
    globfree(&found);
    // Cuts the program name off and keeps the folder: "/usr/lib/postgresql/15/bin/initdb" gives
    // "/usr/lib/postgresql/15/bin".
    return newest.empty() ? "" : newest.substr(0, newest.size() - std::string("/initdb").size());
}

// PostgreSQL refuses to run as root: as root, the commands run as nobody.
std::string asServerUser(const std::string& command) {
    // Only the program itself runs as nobody. A redirection in the command belongs to the shell
    // that std::system starts, so its log file is opened by root.
    return geteuid() == 0 ? "runuser -u nobody -- " + command : command;
}

void stopServerIn(const std::string& folder);

void stopServer() {
    if (!gServer.folder.empty()) stopServerIn(gServer.folder);
}

void stopServerIn(const std::string& folder) {
    // An immediate stop skips the shutdown checkpoint, which is no loss as the data is deleted
    // next. With -w the command waits for the server to end before its folder is removed.
    const std::string stop = asServerUser(shellQuoted(gServer.binaries + "/pg_ctl") + " -D " +
                                          shellQuoted(folder + "/data") + " -m immediate -w stop >/dev/null 2>&1");
    if (std::system(stop.c_str()) != 0) {
        // Not running: the folder goes either way.
    }
    removeFolder(folder);
}

// A test process killed before its end (a timeout) leaves its server
// running: the next one stops the servers whose owner is gone.
void stopOrphanedServers() {
    glob_t found{};
    if (glob("/tmp/zor3dof-postgres-*/owner", 0, nullptr, &found) == 0) {
        for (size_t i = 0; i < found.gl_pathc; ++i) {
            const std::string owner = found.gl_pathv[i];
            const long pid = std::strtol(readFile(owner).c_str(), nullptr, 10);
            // Signal 0 sends nothing and only asks whether the process exists. ESRCH alone proves
            // it is gone; EPERM means it runs under another user, so its server stays. An empty
            // owner file reads as 0 and is skipped, because kill would take 0 as the caller's own
            // process group.
            if (pid > 0 && kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)
                stopServerIn(owner.substr(0, owner.size() - std::string("/owner").size()));
        }
    }
    globfree(&found);
}

bool startServer() {
    gServer.binaries = postgresBinaries();
    if (gServer.binaries.empty()) {
        gServer.error = "PostgreSQL's initdb is not in /usr/lib/postgresql/*/bin (Debian: postgresql)";
        return false;
    }
    stopOrphanedServers();
    gServer.folder = makeTempFolder("zor3dof-postgres");
    if (gServer.folder.empty()) {
        gServer.error = "cannot make a folder for the server";
        return false;
    }
    // Written before the server starts, so that a process killed during the start can still be
    // recognised by a later one.
    writeFile(gServer.folder + "/owner", std::to_string(getpid()) + "\n");
    // The change of owner has to come before initdb, which creates the data folder inside this one
    // as nobody.
    if (geteuid() == 0) {
        const passwd* nobody = getpwnam("nobody");
        if (!nobody || chown(gServer.folder.c_str(), nobody->pw_uid, nobody->pw_gid) != 0) {
            gServer.error = "cannot give the server's folder to the user nobody";
            return false;
        }
    }
    const std::string data = gServer.folder + "/data";
    const std::string init = asServerUser(shellQuoted(gServer.binaries + "/initdb") + " -D " + shellQuoted(data) +
                                          " -U zor3dof --auth=trust -E UTF8 --no-sync >" +
                                          shellQuoted(gServer.folder + "/initdb.log") + " 2>&1");
    if (std::system(init.c_str()) != 0) {
        gServer.error = "initdb failed: " + readFile(gServer.folder + "/initdb.log");
        return false;
    }
    // The port only names the socket file inside the folder, so test processes running side by
    // side can all use 5432 without a clash.
    const std::string options = "-k " + gServer.folder + " -c listen_addresses= -p 5432";
    const std::string start = asServerUser(shellQuoted(gServer.binaries + "/pg_ctl") + " -D " + shellQuoted(data) +
                                           " -l " + shellQuoted(gServer.folder + "/server.log") + " -w -t 60 -o " +
                                           shellQuoted(options) + " start >/dev/null 2>&1");
    if (std::system(start.c_str()) != 0) {
        gServer.error = "the server did not start: " + readFile(gServer.folder + "/server.log");
        return false;
    }
    // Registered only once the server runs; after a failed start testPostgresServer calls
    // stopServer itself.
    std::atexit(stopServer);
    gServer.connection = "postgresql://zor3dof@/postgres?host=" + gServer.folder + "&port=5432";
    return true;
}

}  // namespace

std::string testPostgresServer(std::string* error) {
    if (!gServer.tried) {
        gServer.tried = true;
        if (!startServer()) {
            stopServer();
            gServer.folder.clear();
            gServer.connection.clear();
        }
    }
    if (gServer.connection.empty() && error) *error = gServer.error;
    return gServer.connection;
}

std::string newTestPostgresDatabase(std::string* error) {
    const std::string server = testPostgresServer(error);
    if (server.empty()) return "";
    const std::string name = "test_" + std::to_string(getpid()) + "_" + std::to_string(++gServer.databases);
    PGconn* connection = PQconnectdb(server.c_str());
    // A failed connection needs no check of its own: PQexec then returns null, PQresultStatus
    // reads null as a fatal error, and PQclear accepts it. The message is copied before PQfinish
    // frees the connection that owns it.
    PGresult* result = PQexec(connection, ("CREATE DATABASE " + name).c_str());
    const bool made = PQresultStatus(result) == PGRES_COMMAND_OK;
    if (!made && error) *error = PQerrorMessage(connection);
    PQclear(result);
    PQfinish(connection);
    return made ? "postgresql://zor3dof@/" + name + "?host=" + gServer.folder + "&port=5432" : "";
}

bool runningInCi() {
    const char* ci = std::getenv("CI");
    // Only the exact text "true" counts, so CI=1 gives false. The null test comes first because a
    // std::string cannot be built from a null pointer.
    return ci && std::string(ci) == "true";
}
