// The target configuration record read from one JSON file, and its decoder.
// Keys match a field by exact text first, then with letter case ignored; a
// value of the wrong JSON type leaves only its own field empty, and text that
// is not JSON at all leaves the whole record empty.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace config {

struct Auth {
    bool operator==(const Auth&) const = default;
};

struct Connection {
    std::string Ip;
    std::string Port;
    std::string PortType;
    bool SSL = false;
    bool operator==(const Connection&) const = default;
};

struct Target {
    config::Auth Auth;  // "Auth": any keys, none kept
    config::Connection Connection;
    bool operator==(const Target&) const = default;
};

struct Schedule {
    std::string Interval;
    bool operator==(const Schedule&) const = default;
};

struct Crawler {
    std::string Name;
    std::string Container;
    bool operator==(const Crawler&) const = default;
};

// An entry of "items"; it has no fields, so only the count survives.
struct Item {
    bool operator==(const Item&) const = default;
};

struct Config {
    std::string Id;
    config::Target Target;
    config::Schedule Schedule;
    config::Crawler Crawler;
    std::vector<Item> Items;
    bool operator==(const Config&) const = default;
};

// Largest configuration file that is read; a target file is a few hundred bytes.
inline constexpr std::size_t kMaxConfigFileBytes = 1 << 20;

// Deepest nesting of JSON arrays and objects accepted; deeper text is treated
// like text that is not JSON (empty record).
inline constexpr std::size_t kMaxJsonDepth = 10000;

// Decodes one file's text. Never throws.
Config Decode(std::string_view text);

}  // namespace config
