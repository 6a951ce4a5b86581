// The health crawler registered for the FTP check, with its own FTP matcher.
#pragma once

#include <memory>

#include "crawler/socket_health_crawler.h"

namespace health_crawler {

class FTPHealthCrawler final : public crawler::SocketHeahthCrawler {
  public:
    using SocketHeahthCrawler::SocketHeahthCrawler;
};

// An FTPHealthCrawler joined to the FTP matcher kept beside it.
std::unique_ptr<FTPHealthCrawler> NewFTPHealthCrawler(engine::Engine& eng);

}  // namespace health_crawler
