// The health crawler registered for the SNMPv2c check; its targets are
// reached over "udp".
#pragma once

#include <memory>
#include <string>

#include "crawler/socket_health_crawler.h"

namespace health_crawler {

class SNMPV2CHeahthCrawler final : public crawler::SocketHeahthCrawler {
public:
    using SocketHeahthCrawler::SocketHeahthCrawler;
};

// An SNMPv2c crawler whose GetRequest carries `community` (at most 95 bytes).
std::unique_ptr<SNMPV2CHeahthCrawler> NewSNMPV2CHeahthCrawler(engine::Engine& eng, const std::string& community);

}  // namespace health_crawler
