/*
 * Builds the DNS health crawler on the given engine with the matcher that dns::NewDnsMatcher
 * returns.
 */
#include "crawler/health_crawler/dns_protocol_crawler/dns_crawler.h"

#include "matcher/dns/dns_matcher.h"

namespace health_crawler {

std::unique_ptr<DNSHealthCrawler> NewDNSHealthCrawler(engine::Engine& eng) {
    return crawler::MakeHealthCrawler<DNSHealthCrawler>(eng, dns::NewDnsMatcher());
}

}  // namespace health_crawler
