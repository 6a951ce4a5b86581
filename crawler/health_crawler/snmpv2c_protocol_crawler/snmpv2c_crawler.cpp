/*
 * Builds the SNMPv2c crawler, handing the community string to snmp::NewSNMPv2Matcher, which builds
 * the request that carries it.
 */
#include "crawler/health_crawler/snmpv2c_protocol_crawler/snmpv2c_crawler.h"

#include "matcher/snmp/snmpv2_matcher.h"

namespace health_crawler {

std::unique_ptr<SNMPV2CHeahthCrawler> NewSNMPV2CHeahthCrawler(engine::Engine& eng, const std::string& community) {
    return crawler::MakeHealthCrawler<SNMPV2CHeahthCrawler>(eng, snmp::NewSNMPv2Matcher(community));
}

}  // namespace health_crawler
