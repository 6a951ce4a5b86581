// The health crawler registered for the SMTP check.
#pragma once

#include "crawler/socket_health_crawler.h"

namespace health_crawler {

class SMTPHeahthCrawler final : public crawler::SocketHeahthCrawler {
  public:
    using SocketHeahthCrawler::SocketHeahthCrawler;
};

}  // namespace health_crawler
