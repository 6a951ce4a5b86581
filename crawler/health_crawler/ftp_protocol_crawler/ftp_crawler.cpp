/*
 * Builds the FTP health crawler on the engine with this crawler's own FTPMatcher, which sends
 * SYST, PASS and QUIT.
 */
#include "crawler/health_crawler/ftp_protocol_crawler/ftp_crawler.h"

#include "crawler/health_crawler/ftp_protocol_crawler/ftp_health_matcher.h"

namespace health_crawler {

std::unique_ptr<FTPHealthCrawler> NewFTPHealthCrawler(engine::Engine& eng) {
    return crawler::MakeHealthCrawler<FTPHealthCrawler>(eng, ftp_protocol_crawler::NewFTPMatcher());
}

}  // namespace health_crawler
