/*
 * Builds the MongoDB health crawler on the engine; the database tests expect its matcher's one
 * packet to be 55 bytes.
 */
#include "crawler/health_crawler/mongodb_protocol_crawler/mongodb_crawler.h"

#include "matcher/mongodb/mongodb_matcher.h"

namespace health_crawler {

std::unique_ptr<MongoDBHealthCrawler> NewMongoDBHealthCrawler(engine::Engine& eng) {
    return crawler::MakeHealthCrawler<MongoDBHealthCrawler>(eng, mongodb::NewMongoDBMatcher());
}

}  // namespace health_crawler
