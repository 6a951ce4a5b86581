/*
 * Builds the Oracle crawler; the database tests expect its matcher to be named "OracleMatcher" and
 * to send 252 bytes.
 */
#include "crawler/health_crawler/oracle_protocol_crawler/oracle_crawler.h"

#include "matcher/oracle/oracle_matcher.h"

namespace health_crawler {

std::unique_ptr<OracleHeahthCrawler> NewOracleHeahthCrawler(engine::Engine& eng) {
    return crawler::MakeHealthCrawler<OracleHeahthCrawler>(eng, oracle::NewOracleMatcher());
}

}  // namespace health_crawler
