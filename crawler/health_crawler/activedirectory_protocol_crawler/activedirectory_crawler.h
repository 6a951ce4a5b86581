// The health crawler registered for the Active Directory check.
#pragma once

#include <memory>

#include "crawler/socket_health_crawler.h"

namespace health_crawler {

class ActiveDirectoryHealthCrawler final : public crawler::SocketHeahthCrawler {
public:
    using SocketHeahthCrawler::SocketHeahthCrawler;
};

// Makes the crawler together with a matcher of its own.
std::unique_ptr<ActiveDirectoryHealthCrawler> NewActiveDirectoryHealthCrawler(engine::Engine& eng);

}  // namespace health_crawler
