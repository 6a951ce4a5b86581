// The process entry: command line, crawler registry, RPC listener on loopback.
#pragma once

#include <string>

namespace service {

// Runs the agent; returns the process exit status (it serves until killed).
int start(int argc, char** argv);

// Tries to bind every loopback address of "localhost:port" the way the RPC
// listener will; returns the reason it cannot, or an empty string.
std::string CheckListen(const std::string& port);

}  // namespace service
