/*
 * Builds the SMB health crawler on the given engine with the matcher that smb::NewSMBMatcher
 * returns.
 */
#include "crawler/health_crawler/smb_protocol_crawler/smb_crawler.h"

#include "matcher/smb/smb_matcher.h"

namespace health_crawler {

std::unique_ptr<SMBHeahthCrawler> NewSMBHeahthCrawler(engine::Engine& eng) {
    return crawler::MakeHealthCrawler<SMBHeahthCrawler>(eng, smb::NewSMBMatcher());
}

}  // namespace health_crawler
