/*
 * Builds the Active Directory health crawler by pairing the shared socket health crawler with a
 * new Active Directory matcher.
 */
#include "crawler/health_crawler/activedirectory_protocol_crawler/activedirectory_crawler.h"

#include "matcher/activedirectory/activedirectory_matcher.h"

namespace health_crawler {

std::unique_ptr<ActiveDirectoryHealthCrawler> NewActiveDirectoryHealthCrawler(engine::Engine& eng) {
    return crawler::MakeHealthCrawler<ActiveDirectoryHealthCrawler>(eng, activedirectory::NewActiveDirectoryMatcher());
}

}  // namespace health_crawler
