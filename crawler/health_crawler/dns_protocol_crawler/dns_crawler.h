// The health crawler registered for the DNS check; its targets are reached
// over "udp".
#pragma once

#include <memory>

#include "crawler/socket_health_crawler.h"

namespace health_crawler {

class DNSHealthCrawler final : public crawler::SocketHeahthCrawler {
public:
    using SocketHeahthCrawler::SocketHeahthCrawler;
};

// A DNS crawler with its own DNS matcher.
std::unique_ptr<DNSHealthCrawler> NewDNSHealthCrawler(engine::Engine& eng);

}  // namespace health_crawler
