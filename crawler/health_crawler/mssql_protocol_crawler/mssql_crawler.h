// The health crawler registered for the SQL Server check.
#pragma once

#include <memory>

#include "crawler/socket_health_crawler.h"

namespace health_crawler {

class MSSqlHeahthCrawler final : public crawler::SocketHeahthCrawler {
public:
    using SocketHeahthCrawler::SocketHeahthCrawler;
};

// An MSSqlHeahthCrawler with its own SQL Server matcher.
std::unique_ptr<MSSqlHeahthCrawler> NewMSSqlHeahthCrawler(engine::Engine& eng);

}  // namespace health_crawler
