// The crawler registry: crawler name (the text name of a Crawlers value) to
// crawler. Filled once at start-up by initCrawlers, only read afterwards.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "crawler/crawler.h"
#include "engine/engine.h"
#include "service/options.h"

namespace service {

using Registry = std::map<std::string, std::unique_ptr<crawler::Crawler>, std::less<>>;

// The text name of a Crawlers value, or its decimal digits when the
// enumeration has no such value (never a registry key).
std::string CrawlerName(int value);
// The value of a crawler name, if the enumeration has it.
std::optional<int> CrawlerValue(const std::string& name);

// Makes every registered crawler, each with its own config store and matcher.
void initCrawlers(Registry& registry, engine::Engine& eng, const Settings& settings);

}  // namespace service
