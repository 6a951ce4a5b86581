/*
 * Fills the crawler registry with one crawler per health-check kind, keyed by the strings that
 * CrawlerName produces. Most entries come from a per-protocol factory that takes the engine. The
 * matcher-based entries are built with MakeHealthCrawler from a new matcher, and some of those
 * matchers are first given packets with AddPacket. Only the SNMPv2c crawler takes a value from
 * Settings. Each entry is assigned through operator[], so calling this twice on one registry
 * replaces the crawlers and still leaves one per name.
 */
#include "service/registry.h"

#include "crawler/health_crawler/activedirectory_protocol_crawler/activedirectory_crawler.h"
#include "crawler/health_crawler/cassandra_protocol_crawler/cassandra_crawler.h"
#include "crawler/health_crawler/dns_protocol_crawler/dns_crawler.h"
#include "crawler/health_crawler/ftp_protocol_crawler/ftp_crawler.h"
#include "crawler/health_crawler/ftps_protocol_crawler/ftps_crawler.h"
#include "crawler/health_crawler/http_protocol_crawler/http_crawler.h"
#include "crawler/health_crawler/imap_protocol_crawler/imap_crawler.h"
#include "crawler/health_crawler/ldap_protocol_crawler/ldap_crawler.h"
#include "crawler/health_crawler/mongodb_protocol_crawler/mongodb_crawler.h"
#include "crawler/health_crawler/mssql_protocol_crawler/mssql_crawler.h"
#include "crawler/health_crawler/mysql_protocol_crawler/mysql_crawler.h"
#include "crawler/health_crawler/netbios_protocol_crawler/netbios_crawler.h"
#include "crawler/health_crawler/oracle_protocol_crawler/oracle_crawler.h"
#include "crawler/health_crawler/pgsql_protocol_crawler/pgsql_crawler.h"
#include "crawler/health_crawler/pop3_protocol_crawler/pop3_crawler.h"
#include "crawler/health_crawler/redis_protocol_crawler/redis_crawler.h"
#include "crawler/health_crawler/rmi_protocol_crawler/rmi_crawler.h"
#include "crawler/health_crawler/smb_protocol_crawler/smb_crawler.h"
#include "crawler/health_crawler/smtp_protocol_crawler/smtp_crawler.h"
#include "crawler/health_crawler/snmpv2c_protocol_crawler/snmpv2c_crawler.h"
#include "crawler/health_crawler/snmpv3_protocol_crawler/snmpv3_crawler.h"
#include "crawler/health_crawler/ssh_protocol_crawler/ssh_crawler.h"
#include "crawler/health_crawler/telnet_protocol_crawler/telnet_crawler.h"
#include "crawler/health_crawler/wmi_protocol_crawler/wmi_crawler.h"
#include "matcher/http/http_matcher.h"
#include "matcher/imap/imap_matcher.h"
#include "matcher/mysql/mysql_matcher.h"
#include "matcher/pop/pop_matcher.h"
#include "matcher/redis/redis_matcher.h"
#include "matcher/smtp/smtp_matcher.h"
#include "matcher/ssh/ssh_matcher.h"
#include "matcher/telnet/telnet_matcher.h"

namespace service {

using crawler::MakeHealthCrawler;
using namespace health_crawler;

// Every key must be exactly the CrawlerName of its enumeration value, because the servers look
// crawlers up only by that string. A key spelled any other way can never be reached by a request.
// The registry owns every crawler through unique_ptr.
void initCrawlers(Registry& r, engine::Engine& eng, const Settings& settings) {
    // One row per registered crawler name, in the order of the Crawlers values.
    r["HEALTH_ACTIVEDIRECTORY"] = NewActiveDirectoryHealthCrawler(eng);
    r["HEALTH_DNS"] = NewDNSHealthCrawler(eng);
    r["HEALTH_FTP"] = NewFTPHealthCrawler(eng);
    r["HEALTH_FTPS"] = NewFTPSHealthCrawler(eng);
    {
        // The matcher is set up before it is moved into the crawler. After std::move, m is empty,
        // which is why each such crawler gets its own block and its own m.
        auto m = std::make_unique<imap::IMAPMatcher>();
        m->AddPacket(imap::LogoutPacket());
        r["HEALTH_IMAP"] = MakeHealthCrawler<IMAPHealthCrawler>(eng, std::move(m));
    }
    r["HEALTH_LDAP"] = NewLDAPHealthCrawler(eng);
    r["HEALTH_MONGODB"] = NewMongoDBHealthCrawler(eng);
    r["HEALTH_MSSQL"] = NewMSSqlHeahthCrawler(eng);
    // Two crawler objects, each with its own matcher and config store.
    r["HEALTH_MYSQL"] = MakeHealthCrawler<MysqlHeahthCrawler>(eng, std::make_unique<mysql::MySqlMatcher>());
    // Keeping these two apart is what lets an id that was given only to HEALTH_MYSQL answer false
    // under HEALTH_MARIADB.
    r["HEALTH_MARIADB"] = MakeHealthCrawler<MysqlHeahthCrawler>(eng, std::make_unique<mysql::MySqlMatcher>());
    r["HEALTH_PGSQL"] = NewPGSqlHeahthCrawler(eng);
    r["HEALTH_NETBIOS"] = NewNetbiosHeahthCrawler(eng);
    r["HEALTH_ORACLE"] = NewOracleHeahthCrawler(eng);
    {
        auto m = std::make_unique<pop::POPMatcher>();
        m->AddPacket(pop::QuitPacket());
        r["HEALTH_POP3"] = MakeHealthCrawler<POP3HeahthCrawler>(eng, std::move(m));
    }
    {
        auto m = std::make_unique<redis::RedisMatcher>();
        m->AddPacket(redis::PingPacket());
        r["HEALTH_REDIS"] = MakeHealthCrawler<RedisHeahthCrawler>(eng, std::move(m));
    }
    r["HEALTH_RMI"] = NewRMIHeahthCrawler(eng);
    r["HEALTH_SMB"] = NewSMBHeahthCrawler(eng);
    {
        auto m = std::make_unique<smtp::SmtpMatcher>();
        // HELO is added before QUIT. This is the only matcher here that gets two packets.
        m->AddPacket(smtp::HeloPacket());
        m->AddPacket(smtp::QuitPacket());
        r["HEALTH_SMTP"] = MakeHealthCrawler<SMTPHeahthCrawler>(eng, std::move(m));
    }
    // The community comes from -Community. The command-line parser rejects any value longer than
    // kMaxCommunity (95) characters before it gets here.
    r["HEALTH_SNMPV2C"] = NewSNMPV2CHeahthCrawler(eng, settings.community);
    r["HEALTH_SNMPV3"] = NewSNMPV3HeahthCrawler(eng);
    // The SSH and Telnet matchers get no packets here; they are handed over as soon as they are
    // made.
    r["HEALTH_SSH"] = MakeHealthCrawler<SSHHeahthCrawler>(eng, std::make_unique<ssh::SSHMatcher>());
    r["HEALTH_TELNET"] =
        MakeHealthCrawler<TelnetHeahthCrawler>(eng, std::make_unique<telnet::TelnetMatcher>());
    r["HEALTH_WMI"] = NewWMIHeahthCrawler(eng);
    // The order in which entries are added does not affect lookup, because the map is keyed by
    // name.
    r["HEALTH_CASSANDRA"] = NewCassandraHealthCrawler(eng);
    {
        auto m = std::make_unique<http::HTTPMatcher>();
        // This follows the same steps as IMAP, POP3, Redis and SMTP: make the matcher, add its
        // packet, then hand it over.
        m->AddPacket(http::GetRootPacket());
        r["HEALTH_HTTP"] = MakeHealthCrawler<HTTPHealthCrawler>(eng, std::move(m));
    }
}

}  // namespace service
