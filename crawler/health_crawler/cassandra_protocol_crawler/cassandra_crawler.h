// The health crawler registered for the Cassandra check.
#pragma once

#include <memory>

#include "crawler/socket_health_crawler.h"

namespace health_crawler {

class CassandraHealthCrawler final : public crawler::SocketHeahthCrawler {
public:
    using SocketHeahthCrawler::SocketHeahthCrawler;
};

// A CassandraHealthCrawler with its own Cassandra matcher.
std::unique_ptr<CassandraHealthCrawler> NewCassandraHealthCrawler(engine::Engine& eng);

}  // namespace health_crawler
