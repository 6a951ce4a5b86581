// The health crawler registered for the http check.
#pragma once

#include "crawler/socket_health_crawler.h"

namespace health_crawler {

class HTTPHealthCrawler final : public crawler::SocketHeahthCrawler {
public:
    using SocketHeahthCrawler::SocketHeahthCrawler;
};

}  // namespace health_crawler
