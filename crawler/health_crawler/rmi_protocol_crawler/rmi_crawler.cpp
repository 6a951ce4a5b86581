/*
 * Builds the RMI health crawler on the given engine with the matcher that rmi::NewRMIMatcher
 * returns.
 */
#include "crawler/health_crawler/rmi_protocol_crawler/rmi_crawler.h"

#include "matcher/rmi/rmi_matcher.h"

namespace health_crawler {

std::unique_ptr<RMIHeahthCrawler> NewRMIHeahthCrawler(engine::Engine& eng) {
    return crawler::MakeHealthCrawler<RMIHeahthCrawler>(eng, rmi::NewRMIMatcher());
}

}  // namespace health_crawler
