// The health crawler registered for the IMAP check.
#pragma once

#include "crawler/socket_health_crawler.h"

namespace health_crawler {

class IMAPHealthCrawler final : public crawler::SocketHeahthCrawler {
  public:
    using SocketHeahthCrawler::SocketHeahthCrawler;
};

}  // namespace health_crawler
