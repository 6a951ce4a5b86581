/*
 * Pairs the socket health crawler with a new Cassandra matcher through MakeHealthCrawler.
 */
#include "crawler/health_crawler/cassandra_protocol_crawler/cassandra_crawler.h"

#include "matcher/cassandra/cassandra_matcher.h"

namespace health_crawler {

std::unique_ptr<CassandraHealthCrawler> NewCassandraHealthCrawler(engine::Engine& eng) {
    return crawler::MakeHealthCrawler<CassandraHealthCrawler>(eng, cassandra::NewCassandraMatcher());
}

}  // namespace health_crawler
