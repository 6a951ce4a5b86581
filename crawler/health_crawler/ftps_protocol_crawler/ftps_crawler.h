// The health crawler registered for the FTPS check: the FTP dialogue, then
// the explicit-TLS check of the library FTP matcher.
#pragma once

#include <memory>

#include "crawler/socket_health_crawler.h"

namespace health_crawler {

class FTPSHealthCrawler final : public crawler::SocketHeahthCrawler {
  public:
    using SocketHeahthCrawler::SocketHeahthCrawler;
};

std::unique_ptr<FTPSHealthCrawler> NewFTPSHealthCrawler(engine::Engine& eng);

}  // namespace health_crawler
