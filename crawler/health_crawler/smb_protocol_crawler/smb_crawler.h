// The health crawler registered for the SMB check.
#pragma once

#include <memory>

#include "crawler/socket_health_crawler.h"

namespace health_crawler {

class SMBHeahthCrawler final : public crawler::SocketHeahthCrawler {
public:
    using SocketHeahthCrawler::SocketHeahthCrawler;
};

// Makes the crawler together with a matcher of its own.
std::unique_ptr<SMBHeahthCrawler> NewSMBHeahthCrawler(engine::Engine& eng);

}  // namespace health_crawler
