/*
 * Translates Crawlers enumeration numbers to names and back through the generated protobuf
 * descriptor, filling both maps once, on first use.
 */
#include <map>

#include "grpc.pb.h"
#include "service/registry.h"

namespace service {
namespace {

// Value to name and name to value, built once from the contract's enumeration.
struct NameTables {
    std::map<int, std::string> byValue;
    std::map<std::string, int, std::less<>> byName;
    NameTables() {
        const auto* desc = ::Crawlers_descriptor();
        for (int i = 0; i < desc->value_count(); ++i) {
            const auto* v = desc->value(i);
            // emplace keeps the first entry, so when numbers repeat the earliest name wins.
            byValue.emplace(v->number(), v->name());
            byName.emplace(v->name(), v->number());
        }
    }
};

const NameTables& tables() {
    static const NameTables t;
    return t;
}

}  // namespace

std::string CrawlerName(int value) {
    const auto& t = tables().byValue;
    auto it = t.find(value);
    // An unknown number falls back to its decimal text, so 42 gives "42".
    return it == t.end() ? std::to_string(value) : it->second;
}

std::optional<int> CrawlerValue(const std::string& name) {
    const auto& t = tables().byName;
    auto it = t.find(name);
    if (it == t.end()) return std::nullopt;
    return it->second;
}

}  // namespace service
