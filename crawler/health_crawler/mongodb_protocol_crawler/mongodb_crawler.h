// The health crawler registered for the MongoDB check.
#pragma once

#include <memory>

#include "crawler/socket_health_crawler.h"

namespace health_crawler {

class MongoDBHealthCrawler final : public crawler::SocketHeahthCrawler {
public:
    using SocketHeahthCrawler::SocketHeahthCrawler;
};

// A MongoDBHealthCrawler with its own MongoDB matcher.
std::unique_ptr<MongoDBHealthCrawler> NewMongoDBHealthCrawler(engine::Engine& eng);

}  // namespace health_crawler
