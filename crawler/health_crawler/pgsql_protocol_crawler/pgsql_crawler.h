// The health crawler registered for the PostgreSQL check.
#pragma once

#include <memory>

#include "crawler/socket_health_crawler.h"

namespace health_crawler {

class PGSqlHeahthCrawler final : public crawler::SocketHeahthCrawler {
public:
    using SocketHeahthCrawler::SocketHeahthCrawler;
};

// A PGSqlHeahthCrawler with its own PostgreSQL matcher.
std::unique_ptr<PGSqlHeahthCrawler> NewPGSqlHeahthCrawler(engine::Engine& eng);

}  // namespace health_crawler
