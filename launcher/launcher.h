// The process entry's work: log redirect, port search, the environment it
// publishes, and running the server until it stops.
#pragma once

#include "utils/paths.h"

#include <optional>
#include <string>

namespace quorvel::launcher {

// Whether an IPv4 stream socket with address reuse can be bound to host:port.
bool _is_port_available(const std::string& host, int port);
// desired_port, desired_port + 1, ... at most `attempts` candidates, never
// above 65535; the first available one.
std::optional<int> _find_available_port(const std::string& host, int desired_port, int attempts = 20);
// QUORVEL_PORT as a decimal integer; 8000 when unset or not a number.
int desired_port_setting();
// QUORVEL_HOST, default "127.0.0.1".
std::string host_setting();
// The steps before the server runs: find a port from `desired` (20
// candidates), warn when it is not the desired one, publish
// QUORVEL_ACTUAL_PORT and QUORVEL_ACTUAL_HOST, and announce the start (two
// lines in the LAN sharing mode, host exactly "0.0.0.0"). Returns the port;
// nullopt after logging and showing the all-ports-taken message.
// Not thread-safe: it writes the process environment.
std::optional<int> prepare_launch(const std::string& host, int desired);
// Packaged build only: the error box; logs when it cannot be shown.
void _show_error_dialog(const std::string& message);
// When standard output or standard error is missing (no console), points
// the missing ones at app.log in the log folder (appending), or at a sink
// that discards output when that file cannot be opened. Returns whether a
// stream was missing. Call it before anything else writes or opens files.
bool redirect_missing_streams(const paths::EnvLookup& env);
// The packaged build's early redirect; nothing in the development run.
void redirect_output_without_console();

// The whole start-up; returns the process exit status.
int main();

// Prints every API route of the application, one "METHOD pattern" a line,
// without opening a data folder or a port: the route table the API's
// written contract is checked against. Returns the exit status.
int list_routes();

}  // namespace quorvel::launcher
