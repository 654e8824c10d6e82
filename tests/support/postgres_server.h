// A throw-away PostgreSQL server for the tests and the benchmarks: a new
// cluster in a folder of /tmp, on a socket in that folder only, run by an
// unprivileged user (nobody, when the tests run as root), stopped and
// removed when the process ends. Never the system's own service.
#pragma once

#include <string>

// Starts the server once per process. Returns a connection string to its
// "postgres" database, or "" with *error when the server cannot start.
std::string testPostgresServer(std::string* error);

// A new empty database on that server; its connection string, or "".
std::string newTestPostgresDatabase(std::string* error);

// True when the tests run in continuous integration (CI=true), where a
// server that cannot start is a failure, not a skip.
bool runningInCi();
