// The health crawler registered for the SNMPv3 check; its targets are
// reached over "udp".
#pragma once

#include <memory>

#include "crawler/socket_health_crawler.h"

namespace health_crawler {

class SNMPV3HeahthCrawler final : public crawler::SocketHeahthCrawler {
public:
    using SocketHeahthCrawler::SocketHeahthCrawler;
};

// An SNMPv3 crawler with its own discovery-request matcher.
std::unique_ptr<SNMPV3HeahthCrawler> NewSNMPV3HeahthCrawler(engine::Engine& eng);

}  // namespace health_crawler
