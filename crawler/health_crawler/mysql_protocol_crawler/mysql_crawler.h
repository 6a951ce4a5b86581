// The health crawler registered for the MySQL and MariaDB checks.
#pragma once

#include "crawler/socket_health_crawler.h"

namespace health_crawler {

class MysqlHeahthCrawler final : public crawler::SocketHeahthCrawler {
public:
    using SocketHeahthCrawler::SocketHeahthCrawler;
};

}  // namespace health_crawler
