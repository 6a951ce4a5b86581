/*
 * Builds the NetBIOS session service crawler on the engine with the matcher that
 * netbios::NewNetBiosMatcher returns.
 */
#include "crawler/health_crawler/netbios_protocol_crawler/netbios_crawler.h"

#include "matcher/netbios/netbios_matcher.h"

namespace health_crawler {

std::unique_ptr<NetbiosHeahthCrawler> NewNetbiosHeahthCrawler(engine::Engine& eng) {
    return crawler::MakeHealthCrawler<NetbiosHeahthCrawler>(eng, netbios::NewNetBiosMatcher());
}

}  // namespace health_crawler
