// The agent's command line: flags in the usual "-Name value", "-Name=value",
// "--Name value" or "--Name=value" forms.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "engine/engine.h"

namespace service {

struct Settings {
    std::string Port = "50000";
    engine::Limits limits;
    unsigned threads = 0;              // engine threads; 0 = one per core
    std::string community = "vorpal";  // SNMPv2c community
};

// Longest SNMPv2c community the one-byte BER lengths of the request can carry.
inline constexpr std::size_t kMaxCommunity = 95;

struct ParseOutcome {
    Settings settings;
    std::optional<int> exitCode;  // set: print `message` to stderr and exit with it
    std::string message;
};

ParseOutcome ParseCommandLine(const std::vector<std::string>& args, const std::string& program);

// "5s", "1500ms", "1m30s", "0.5s" or a plain number of seconds.
std::optional<std::chrono::milliseconds> ParseDuration(const std::string& text);

}  // namespace service
