#include "crawler/config/config.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <nlohmann/json.hpp>
#include <optional>

namespace config {
namespace {

using Json = nlohmann::ordered_json;

bool equalFold(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               return std::tolower(x) == std::tolower(y);
           });
}

// Index of the field that `key` names: the exact spelling wins, otherwise the
// first field whose name equals the key with letter case ignored.
template <std::size_t N>
std::optional<std::size_t> fieldOf(const std::array<std::string_view, N>& fields,
                                   std::string_view key) {
    for (std::size_t i = 0; i < N; ++i) {
        if (fields[i] == key) return i;
    }
    for (std::size_t i = 0; i < N; ++i) {
        if (equalFold(fields[i], key)) return i;
    }
    return std::nullopt;
}

// Values of the wrong type are skipped and leave the field as it was; null
// leaves it as it was too.
void readString(const Json& v, std::string& out) {
    if (v.is_string()) out = v.get<std::string>();
}

void readBool(const Json& v, bool& out) {
    if (v.is_boolean()) out = v.get<bool>();
}

// Calls visit(fieldIndex, value) for each key of an object that names a field,
// in document order.
template <std::size_t N, typename Visit>
void readObject(const Json& v, const std::array<std::string_view, N>& fields, Visit visit) {
    if (!v.is_object()) return;
    for (const auto& [key, value] : v.items()) {
        if (auto f = fieldOf(fields, key)) visit(*f, value);
    }
}

void readConnection(const Json& v, Connection& c) {
    static constexpr std::array<std::string_view, 4> kFields{"ip", "port", "portType", "ssl"};
    readObject(v, kFields, [&](std::size_t f, const Json& value) {
        switch (f) {
            case 0: readString(value, c.Ip); break;
            case 1: readString(value, c.Port); break;
            case 2: readString(value, c.PortType); break;
            default: readBool(value, c.SSL); break;
        }
    });
}

void readTarget(const Json& v, Target& t) {
    static constexpr std::array<std::string_view, 2> kFields{"Auth", "Connection"};
    readObject(v, kFields, [&](std::size_t f, const Json& value) {
        if (f == 1) readConnection(value, t.Connection);
    });
}

void readItems(const Json& v, std::vector<Item>& items) {
    if (v.is_null()) {
        items.clear();
    } else if (v.is_array()) {
        items.assign(v.size(), Item{});
    }
}

// Nesting depth of arrays and objects, found without building anything, so
// that absurdly deep text is refused before the parser sees it.
std::size_t nestingDepth(std::string_view text) {
    std::size_t depth = 0, deepest = 0;
    bool inString = false, escaped = false;
    for (char ch : text) {
        if (inString) {
            if (escaped) {
                escaped = false;
            } else if (ch == '\\') {
                escaped = true;
            } else if (ch == '"') {
                inString = false;
            }
            continue;
        }
        switch (ch) {
            case '"': inString = true; break;
            case '[':
            case '{': deepest = std::max(deepest, ++depth); break;
            case ']':
            case '}':
                if (depth > 0) --depth;
                break;
            default: break;
        }
    }
    return deepest;
}

}  // namespace

Config Decode(std::string_view text) {
    Config cfg;
    if (nestingDepth(text) > kMaxJsonDepth) return cfg;
    Json doc = Json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (doc.is_discarded()) return cfg;

    static constexpr std::array<std::string_view, 5> kFields{"id", "target", "schedule", "crawler",
                                                             "items"};
    readObject(doc, kFields, [&](std::size_t f, const Json& value) {
        switch (f) {
            case 0: readString(value, cfg.Id); break;
            case 1: readTarget(value, cfg.Target); break;
            case 2: {
                static constexpr std::array<std::string_view, 1> kSchedule{"interval"};
                readObject(value, kSchedule,
                           [&](std::size_t, const Json& v) { readString(v, cfg.Schedule.Interval); });
                break;
            }
            case 3: {
                static constexpr std::array<std::string_view, 2> kCrawler{"name", "container"};
                readObject(value, kCrawler, [&](std::size_t g, const Json& v) {
                    readString(v, g == 0 ? cfg.Crawler.Name : cfg.Crawler.Container);
                });
                break;
            }
            default: readItems(value, cfg.Items); break;
        }
    });
    return cfg;
}

}  // namespace config
