/*
 * Builds the SQL Server crawler; its matcher's single 67-byte packet is the request size the test
 * peers wait for.
 */
#include "crawler/health_crawler/mssql_protocol_crawler/mssql_crawler.h"

#include "matcher/mssql/mssql_matcher.h"

namespace health_crawler {

std::unique_ptr<MSSqlHeahthCrawler> NewMSSqlHeahthCrawler(engine::Engine& eng) {
    return crawler::MakeHealthCrawler<MSSqlHeahthCrawler>(eng, mssql::NewMSSqlMatcher());
}

}  // namespace health_crawler
