/*
 * Parses flags written as -Name value, -Name=value or with two dashes into Settings. flags()
 * builds a table keyed by name whose setters validate a value and write it into Settings; usage()
 * prints that table with defaults taken from a default-constructed Settings. ParseCommandLine
 * walks the arguments in order and returns on the first error with exit code 2, or on -h or -help
 * with exit code 0. ParseDuration turns texts such as 1m30s into milliseconds for the timeout
 * flags.
 */
#include "service/options.h"

#include <charconv>
#include <cmath>
#include <functional>
#include <map>
#include <sstream>

namespace service {
namespace {

// Whole seconds print as seconds, anything else as milliseconds: 5000 gives "5s", 1500 gives
// "1500ms".
std::string formatDuration(std::chrono::milliseconds d) {
    auto ms = d.count();
    if (ms % 1000 == 0) return std::to_string(ms / 1000) + "s";
    return std::to_string(ms) + "ms";
}

struct Flag {
    std::string kind;     // shown after the name in the usage text
    std::string usage;
    std::string defText;  // shown as "(default ...)"
    std::function<bool(Settings&, const std::string&)> set;
};

std::map<std::string, Flag> flags() {
    // Takes a pointer to a Limits member so one setter serves all four timeouts; unparsable, zero
    // or rounded-to-zero durations are refused.
    auto duration = [](std::chrono::milliseconds engine::Limits::*field) {
        return [field](Settings& s, const std::string& v) {
            auto d = ParseDuration(v);
            if (!d || d->count() <= 0) return false;
            s.limits.*field = *d;
            return true;
        };
    };
    Settings def;
    std::map<std::string, Flag> f;
    f["Port"] = {"string", "RPC Port Default 50000", "\"" + def.Port + "\"",
                 [](Settings& s, const std::string& v) {
                     s.Port = v;
                     return true;
                 }};
    f["ConnectTimeout"] = {"duration", "Limit for resolving and connecting to a target",
                           formatDuration(def.limits.connect), duration(&engine::Limits::connect)};
    f["HandshakeTimeout"] = {"duration", "Limit for a TLS handshake with a target",
                             formatDuration(def.limits.handshake), duration(&engine::Limits::handshake)};
    f["ReadTimeout"] = {"duration", "Limit for each read from a target; an expired read counts as 0 bytes",
                        formatDuration(def.limits.read), duration(&engine::Limits::read)};
    f["WriteTimeout"] = {"duration", "Limit for each write to a target", formatDuration(def.limits.write),
                         duration(&engine::Limits::write)};
    f["Threads"] = {"uint", "Probe engine threads (0: one per core)", "0",
                    [](Settings& s, const std::string& v) {
                        unsigned n = 0;
                        auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
                        // from_chars must consume the whole text and accepts no sign for an
                        // unsigned target, so "8x", "-1" and "+8" fail, as does anything above
                        // 1024.
                        if (ec != std::errc() || end != v.data() + v.size() || n > 1024) return false;
                        s.threads = n;
                        return true;
                    }};
    f["Community"] = {"string", "SNMPv2c community sent by the SNMPv2c check (at most 95 bytes)",
                      "\"" + def.community + "\"", [](Settings& s, const std::string& v) {
                          if (v.size() > kMaxCommunity) return false;
                          s.community = v;
                          return true;
                      }};
    return f;
}

std::string usage(const std::string& program) {
    std::ostringstream out;
    out << "Usage of " << program << ":\n";
    // The map is ordered, so flags are listed in alphabetical order of name.
    for (const auto& [name, flag] : flags()) {
        out << "  -" << name << " " << flag.kind << "\n    \t" << flag.usage << " (default " << flag.defText
            << ")\n";
    }
    return out.str();
}

}  // namespace

std::optional<std::chrono::milliseconds> ParseDuration(const std::string& text) {
    if (text.empty()) return std::nullopt;
    const char* p = text.data();
    const char* end = p + text.size();
    double total = 0;
    bool any = false;
    // Each round reads a number then a unit: "1m30s" is 60000 + 30000 = 90000 ms, and "1.5" alone
    // is 1500 ms.
    while (p < end) {
        double value = 0;
        auto [next, ec] = std::from_chars(p, end, value);
        // Negative numbers stop here; a NaN passes this test and is caught by the finiteness check
        // below.
        if (ec != std::errc() || value < 0) return std::nullopt;
        p = next;
        double scale = 0;
        auto rest = std::string_view(p, static_cast<std::size_t>(end - p));
        if (rest.empty()) {
            // A bare number is allowed only as the whole text, so "5s3" is refused.
            if (any) return std::nullopt;
            scale = 1000;  // a plain number is seconds
        } else if (rest.starts_with("ms")) {
            scale = 1, p += 2;
        } else if (rest.starts_with("s")) {
            scale = 1000, p += 1;
        } else if (rest.starts_with("m")) {
            scale = 60000, p += 1;
        } else if (rest.starts_with("h")) {
            scale = 3600000, p += 1;
        } else {
            return std::nullopt;
        }
        total += value * scale;
        any = true;
    }
    // Caps the total at 24 hours, 86,400,000 ms; llround then rounds to whole milliseconds, so
    // "0.4ms" becomes 0.
    if (!std::isfinite(total) || total > 24.0 * 3600000) return std::nullopt;
    return std::chrono::milliseconds(static_cast<long long>(std::llround(total)));
}

ParseOutcome ParseCommandLine(const std::vector<std::string>& args, const std::string& program) {
    ParseOutcome out;
    const auto known = flags();
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // A lone "-" also ends the flags; arguments from here on are not read.
        if (arg.size() < 2 || arg[0] != '-') break;  // first non-flag ends the flags
        if (arg == "--") break;
        std::string name = arg.substr(arg[1] == '-' ? 2 : 1);
        // Three leading dashes, or a name starting with '=', is a syntax error.
        if (name.empty() || name[0] == '-' || name[0] == '=') {
            out.exitCode = 2;
            out.message = "bad flag syntax: " + arg + "\n" + usage(program);
            return out;
        }
        std::optional<std::string> value;
        // With "=" the value may be empty: "-Port=" sets Port to an empty string.
        if (auto eq = name.find('='); eq != std::string::npos) {
            value = name.substr(eq + 1);
            name = name.substr(0, eq);
        }
        auto it = known.find(name);
        if (it == known.end()) {
            // -h and -help are handled only when no defined flag has those names.
            if (name == "h" || name == "help") {
                out.exitCode = 0;
                out.message = usage(program);
                return out;
            }
            out.exitCode = 2;
            out.message = "flag provided but not defined: -" + name + "\n" + usage(program);
            return out;
        }
        if (!value) {
            if (i + 1 >= args.size()) {
                out.exitCode = 2;
                out.message = "flag needs an argument: -" + name + "\n" + usage(program);
                return out;
            }
            // Every flag takes a value, so the next argument is consumed even if it starts with a
            // dash: "-Port -Threads" sets Port to "-Threads".
            value = args[++i];
        }
        if (!it->second.set(out.settings, *value)) {
            out.exitCode = 2;
            out.message = "invalid value \"" + *value + "\" for flag -" + name;
            if (name == "Community") {
                // The request's one-byte BER lengths cannot carry a longer one.
                out.message += ": the community is " + std::to_string(value->size()) +
                               " bytes long; an SNMPv2c request can carry at most " +
                               std::to_string(kMaxCommunity) + " bytes";
            }
            out.message += "\n" + usage(program);
            return out;
        }
    }
    return out;
}

}  // namespace service
