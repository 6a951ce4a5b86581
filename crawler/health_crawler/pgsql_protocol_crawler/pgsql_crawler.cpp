/*
 * Builds the PostgreSQL crawler; the database tests expect its matcher to send one packet of 101
 * bytes.
 */
#include "crawler/health_crawler/pgsql_protocol_crawler/pgsql_crawler.h"

#include "matcher/pgsql/pgsql_matcher.h"

namespace health_crawler {

std::unique_ptr<PGSqlHeahthCrawler> NewPGSqlHeahthCrawler(engine::Engine& eng) {
    return crawler::MakeHealthCrawler<PGSqlHeahthCrawler>(eng, pgsql::NewPostgreSQLMatcher());
}

}  // namespace health_crawler
