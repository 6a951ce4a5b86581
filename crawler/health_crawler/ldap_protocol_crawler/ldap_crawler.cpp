/*
 * Builds the LDAP health crawler on the given engine with the matcher that ldap::NewLDAPMatcher
 * returns.
 */
#include "crawler/health_crawler/ldap_protocol_crawler/ldap_crawler.h"

#include "matcher/ldap/ldap_matcher.h"

namespace health_crawler {

std::unique_ptr<LDAPHealthCrawler> NewLDAPHealthCrawler(engine::Engine& eng) {
    return crawler::MakeHealthCrawler<LDAPHealthCrawler>(eng, ldap::NewLDAPMatcher());
}

}  // namespace health_crawler
