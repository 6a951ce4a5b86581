/*
 * Builds the FTPS crawler with the library ftp::NewFTPMatcher, not the ftp_protocol_crawler
 * matcher that the plain FTP crawler uses.
 */
#include "crawler/health_crawler/ftps_protocol_crawler/ftps_crawler.h"

#include "matcher/ftp/ftp_matcher.h"

namespace health_crawler {

std::unique_ptr<FTPSHealthCrawler> NewFTPSHealthCrawler(engine::Engine& eng) {
    return crawler::MakeHealthCrawler<FTPSHealthCrawler>(eng, ftp::NewFTPMatcher());
}

}  // namespace health_crawler
