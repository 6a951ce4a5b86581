/*
 * Builds the SNMPv3 health crawler on the given engine with the matcher that
 * snmp::NewSNMPv3Matcher returns.
 */
#include "crawler/health_crawler/snmpv3_protocol_crawler/snmpv3_crawler.h"

#include "matcher/snmp/snmpv3_matcher.h"

namespace health_crawler {

std::unique_ptr<SNMPV3HeahthCrawler> NewSNMPV3HeahthCrawler(engine::Engine& eng) {
    return crawler::MakeHealthCrawler<SNMPV3HeahthCrawler>(eng, snmp::NewSNMPv3Matcher());
}

}  // namespace health_crawler
