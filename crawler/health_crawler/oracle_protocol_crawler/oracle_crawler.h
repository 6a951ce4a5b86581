// The health crawler registered for the Oracle check.
#pragma once

#include <memory>

#include "crawler/socket_health_crawler.h"

namespace health_crawler {

class OracleHeahthCrawler final : public crawler::SocketHeahthCrawler {
public:
    using SocketHeahthCrawler::SocketHeahthCrawler;
};

// An OracleHeahthCrawler with its own Oracle matcher.
std::unique_ptr<OracleHeahthCrawler> NewOracleHeahthCrawler(engine::Engine& eng);

}  // namespace health_crawler
