// The health crawler registered for the NetBIOS session service check.
#pragma once

#include <memory>

#include "crawler/socket_health_crawler.h"

namespace health_crawler {

class NetbiosHeahthCrawler final : public crawler::SocketHeahthCrawler {
public:
    using SocketHeahthCrawler::SocketHeahthCrawler;
};

// Makes the crawler together with a matcher of its own.
std::unique_ptr<NetbiosHeahthCrawler> NewNetbiosHeahthCrawler(engine::Engine& eng);

}  // namespace health_crawler
