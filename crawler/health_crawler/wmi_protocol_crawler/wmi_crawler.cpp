/*
 * Builds the WMI health crawler on the given engine with the matcher that wmi::NewWMIMatcher
 * returns.
 */
#include "crawler/health_crawler/wmi_protocol_crawler/wmi_crawler.h"

#include "matcher/wmi/wmi_matcher.h"

namespace health_crawler {

std::unique_ptr<WMIHeahthCrawler> NewWMIHeahthCrawler(engine::Engine& eng) {
    return crawler::MakeHealthCrawler<WMIHeahthCrawler>(eng, wmi::NewWMIMatcher());
}

}  // namespace health_crawler
