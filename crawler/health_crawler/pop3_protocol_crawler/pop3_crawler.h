// The health crawler registered for the POP3 check.
#pragma once

#include "crawler/socket_health_crawler.h"

namespace health_crawler {

class POP3HeahthCrawler final : public crawler::SocketHeahthCrawler {
  public:
    using SocketHeahthCrawler::SocketHeahthCrawler;
};

}  // namespace health_crawler
