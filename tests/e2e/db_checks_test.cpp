// MySQL, MariaDB and PostgreSQL checks through gRPC against real servers that
// tests/servers/start-db.sh starts on loopback; SQL Server, Oracle, MongoDB
// and Cassandra checks against loopback peers that answer as those servers do.
#include <gtest/gtest.h>

#include <future>
#include <string>

#include "tests/support/agent.h"
#include "tests/support/peer.h"

namespace {

using namespace std::chrono_literals;
using testing_support::AgentProcess;
using testing_support::PeerSocket;
using testing_support::RequirePort;
using testing_support::TcpPeer;
using testing_support::TempDir;

// These are the crawler enumeration values that the agent expects in Input.name. They must match
// the service's Crawlers numbering.
constexpr int HEALTH_MONGODB = 6, HEALTH_MSSQL = 7, HEALTH_MYSQL = 8, HEALTH_MARIADB = 9, HEALTH_PGSQL = 10,
              HEALTH_ORACLE = 12, HEALTH_CASSANDRA = 23;

// Appends v as two bytes, high byte first. be32 uses it to write two big-endian halves, high half
// first.
void be16(std::string& s, std::uint16_t v) {
    s += static_cast<char>(v >> 8);
    s += static_cast<char>(v);
}
void be32(std::string& s, std::uint32_t v) {
    be16(s, static_cast<std::uint16_t>(v >> 16));
    be16(s, static_cast<std::uint16_t>(v));
}
// Appends v as four bytes, low byte first, which is the byte order of the MongoDB wire header and
// of BSON.
void le32(std::string& s, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) s += static_cast<char>(v >> (8 * i));
}
// Reads the bytes at at and at+1 as one big-endian value. The caller must make sure both bytes
// exist.
std::uint16_t readBe16(const std::string& s, std::size_t at) {
    return static_cast<std::uint16_t>((static_cast<std::uint8_t>(s[at]) << 8) | static_cast<std::uint8_t>(s[at + 1]));
}
std::uint32_t readLe32(const std::string& s, std::size_t at) {
    std::uint32_t v = 0;
    // Walks from the highest index down, shifting left each time, so the byte at at ends up
    // lowest: the bytes 01 00 00 00 give 1.
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<std::uint8_t>(s[at + static_cast<std::size_t>(i)]);
    return v;
}

// --- SQL Server: a TDS listener answering PRELOGIN. ---------------------------
// The response carries VERSION (15.0.2000), ENCRYPTION, INSTOPT, THREADID
// (empty) and MARS, as a SQL Server 2019 instance sends them.
testing_support::Script sqlServer(std::uint8_t encryption) {
    // Reads the eight-byte header, then the rest of the packet, using the length at offset 2,
    // which counts the header. A first byte other than 0x12, a length under 8, or a short read
    // ends the script without a reply.
    return [encryption](PeerSocket& s) {
        std::string header = s.RecvExactly(8, 3s);
        if (header.size() != 8 || static_cast<std::uint8_t>(header[0]) != 0x12) return;  // not PRELOGIN
        const std::uint16_t len = readBe16(header, 2);
        if (len < 8 || s.RecvExactly(len - 8u, 3s).size() != len - 8u) return;
        std::string table, data;
        // The table has five entries of five bytes each (a token, a two-byte offset and a two-byte
        // length) plus a one-byte terminator. The data therefore starts at payload offset 26.
        const std::uint16_t tableSize = 5 * 5 + 1;
        auto option = [&](std::uint8_t token, const std::string& value) {
            table += static_cast<char>(token);
            // Each offset is the table size plus the data written so far. VERSION lands at 26,
            // ENCRYPTION at 32, INSTOPT at 33, and both THREADID and MARS at 34, because THREADID
            // is empty.
            be16(table, static_cast<std::uint16_t>(tableSize + data.size()));
            be16(table, static_cast<std::uint16_t>(value.size()));
            data += value;
        };
        option(0x00, std::string("\x0f\x00\x07\xd0\x00\x00", 6));  // VERSION
        option(0x01, std::string(1, static_cast<char>(encryption)));  // ENCRYPTION
        option(0x02, std::string(1, '\0'));                            // INSTOPT: default instance
        option(0x03, "");                                               // THREADID
        option(0x04, std::string(1, '\0'));                            // MARS off
        table += '\xff';
        const std::string payload = table + data;
        std::string reply = "\x04\x01";  // tabular result, end of message
        // The length counts the eight-byte header plus the payload. The 26 table bytes and 9 data
        // bytes make 35, so the length is 43.
        be16(reply, static_cast<std::uint16_t>(8 + payload.size()));
        reply += std::string("\x00\x00\x01\x00", 4);  // SPID 0, packet 1, window 0
        s.Send(reply + payload);
        s.Recv(3s);  // a client that got no TLS handshake or LOGIN7 goes away
    };
}

// --- Oracle: a TNS listener that serves one service. ---------------------------
// A CONNECT for any other service name is refused with TNS-12514.
testing_support::Script tnsListener(std::string served) {
    return [served](PeerSocket& s) {
        std::string header = s.RecvExactly(8, 3s);
        if (header.size() != 8 || header[4] != 1) return;  // not CONNECT
        // The first two header bytes hold the whole packet length, header included. That is why
        // the body read is the length minus 8.
        const std::uint16_t len = readBe16(header, 0);
        // Packets shorter than 34 bytes are dropped before the body is read. The fields read later
        // at offsets 24 and 26 fall within that length.
        if (len < 34) return;
        std::string body = s.RecvExactly(len - 8u, 3s);
        if (body.size() != len - 8u) return;
        const std::string packet = header + body;
        const std::uint16_t dataLen = readBe16(packet, 24), dataOff = readBe16(packet, 26);
        // The descriptor must lie inside the packet. An offset or length that points past the end
        // stops the script without a reply.
        if (dataOff + std::size_t{dataLen} > packet.size()) return;
        const std::string descriptor = packet.substr(dataOff, dataLen);
        const std::string key = "(SERVICE_NAME=";
        auto at = descriptor.find(key);
        std::string service;
        // The service name runs from the end of the key to the next ')'. A descriptor without the
        // key leaves the name empty, which never equals the non-empty names served here, so such a
        // CONNECT is refused.
        if (at != std::string::npos) service = descriptor.substr(at + key.size(), descriptor.find(')', at) - at - key.size());
        std::string reply;
        if (service == served) {
            // ACCEPT: version 315, service options, SDU 8192, TDU 65535, hardware 1, no data.
            std::string accept = std::string("\x01\x3b\x0c\x41\x20\x00\xff\xff\x00\x01\x00\x00\x00\x20\x01\x01", 16);
            accept += std::string(8, '\0');
            be16(reply, static_cast<std::uint16_t>(8 + accept.size()));
            reply += std::string("\x00\x00\x02\x00\x00\x00", 6);
            reply += accept;
        } else {
            const std::string text =
                "(DESCRIPTION=(TMP=)(VSNNUM=318767104)(ERR=12514)(ERROR_STACK=(ERROR=(CODE=12514)(EMFI=4))))";
            // The REFUSE length is the 8-byte header, the two reason bytes and the two-byte text
            // length, plus the text itself: 12 + size.
            be16(reply, static_cast<std::uint16_t>(12 + text.size()));
            reply += std::string("\x00\x00\x04\x00\x00\x00", 6);  // REFUSE, no checksums
            reply += "\x22";                                      // user reason
            reply += '\0';                                         // system reason
            be16(reply, static_cast<std::uint16_t>(text.size()));
            reply += text;
        }
        s.Send(reply);
        s.Recv(3s);
    };
}

// --- MongoDB: answers OP_QUERY isMaster on admin.$cmd with an OP_REPLY. -------
std::string bsonDoc(const std::string& elements) {
    std::string d;
    // The BSON document length counts its own four bytes, the elements and the closing zero byte,
    // so 10 bytes of elements give a length of 15.
    le32(d, static_cast<std::uint32_t>(4 + elements.size() + 1));
    return d + elements + '\0';
}
// Each element is a type byte, then the key with its terminating zero, then the value. A boolean
// value takes one byte.
std::string bsonBool(const std::string& k, bool v) { return "\x08" + k + '\0' + static_cast<char>(v); }
std::string bsonInt(const std::string& k, std::uint32_t v) {
    std::string e = "\x10" + k + '\0';
    le32(e, v);
    return e;
}
// Only the ok field uses this helper; it is the one double in the reply.
std::string bsonDouble1(const std::string& k) { return "\x01" + k + '\0' + std::string("\0\0\0\0\0\0\xf0\x3f", 8); }
std::string bsonDate(const std::string& k, std::uint64_t ms) {
    std::string e = "\x09" + k + '\0';
    // A date is a 64-bit little-endian count of milliseconds, written as the low 32 bits and then
    // the high 32 bits.
    le32(e, static_cast<std::uint32_t>(ms));
    le32(e, static_cast<std::uint32_t>(ms >> 32));
    return e;
}

testing_support::Script mongoServer() {
    return [](PeerSocket& s) {
        std::string header = s.RecvExactly(16, 3s);
        if (header.size() != 16) return;
        // The header fields are little-endian: total length, request id, responseTo and opcode, at
        // offsets 0, 4, 8 and 12.
        const std::uint32_t len = readLe32(header, 0), requestId = readLe32(header, 4), op = readLe32(header, 12);
        // The upper bound is the same 48000000 that the reply below advertises as
        // maxMessageSizeBytes.
        if (len < 16 || len > 48000000 || op != 2004) return;  // only legacy OP_QUERY here
        std::string rest = s.RecvExactly(len - 16, 3s);
        // After the four flag bytes, the query starts with the collection name. Only admin.$cmd,
        // compared together with its trailing zero byte, gets a reply.
        if (rest.size() != len - 16 || rest.compare(4, 11, std::string("admin.$cmd\0", 11)) != 0) return;
        const std::string doc =
            bsonDoc(bsonBool("ismaster", true) + bsonInt("maxBsonObjectSize", 16777216) +
                    bsonInt("maxMessageSizeBytes", 48000000) + bsonInt("maxWriteBatchSize", 100000) +
                    bsonDate("localTime", 1700000000000ULL) + bsonInt("logicalSessionTimeoutMinutes", 30) +
                    bsonInt("connectionId", 7) + bsonInt("minWireVersion", 0) + bsonInt("maxWireVersion", 9) +
                    bsonBool("readOnly", false) + bsonDouble1("ok"));
        std::string reply;
        // The OP_REPLY length is the 16-byte header plus flags (4), cursor id (8), starting from
        // (4) and number returned (4), which is 36 bytes, plus the document.
        le32(reply, static_cast<std::uint32_t>(36 + doc.size()));
        le32(reply, 91);         // the server's own request id
        le32(reply, requestId);  // responseTo
        le32(reply, 1);          // OP_REPLY
        le32(reply, 8);          // AwaitCapable
        reply += std::string(8, '\0');  // cursor id
        le32(reply, 0);          // starting from
        le32(reply, 1);          // number returned
        s.Send(reply + doc);
        s.Recv(3s);
    };
}

// --- Cassandra: a node answering OPTIONS with SUPPORTED. -----------------------
std::string cqlString(const std::string& v) {
    std::string s;
    be16(s, static_cast<std::uint16_t>(v.size()));
    return s + v;
}
std::string cqlMultimap(const std::vector<std::pair<std::string, std::vector<std::string>>>& m) {
    std::string s;
    be16(s, static_cast<std::uint16_t>(m.size()));
    for (const auto& [k, vs] : m) {
        s += cqlString(k);
        be16(s, static_cast<std::uint16_t>(vs.size()));
        for (const auto& v : vs) s += cqlString(v);
    }
    return s;
}

// Nodes 3.0 to 3.9 list CQL_VERSION and COMPRESSION; 3.10 and 4.x add
// PROTOCOL_VERSIONS. Protocol versions outside 3..maxVersion draw a protocol
// ERROR frame.
testing_support::Script cassandraNode(bool four) {
    return [four](PeerSocket& s) {
        std::string h = s.RecvExactly(9, 3s);
        if (h.size() != 9) return;
        // The top bit of the first byte marks a response, so a request's version is held in the
        // low seven bits.
        const std::uint8_t version = static_cast<std::uint8_t>(h[0]) & 0x7f;
        // The body length is a four-byte big-endian field at offset 5, read here as two halves.
        const std::uint32_t bodyLen = (static_cast<std::uint32_t>(readBe16(h, 5)) << 16) | readBe16(h, 7);
        const std::uint8_t maxVersion = four ? 5 : 4;
        std::string frame;
        // A body larger than 256 MiB also gets the protocol error instead of being read.
        if (version < 3 || version > maxVersion || bodyLen > 256 * 1024 * 1024) {
            std::string body;
            be32(body, 0x000A);  // protocol error
            body += cqlString("Invalid or unsupported protocol version (" + std::to_string(version) + ")");
            // The error frame carries the request's version, capped at maxVersion, with the
            // response bit set: a version-6 request to a node built with four set gets 0x85.
            frame = std::string(1, static_cast<char>(0x80 | std::min<std::uint8_t>(version, maxVersion)));
            frame += '\0';
            // Bytes 2 and 3 are the stream id, echoed back so the client can match the reply to
            // its request.
            frame += h.substr(2, 2);
            frame += '\0';  // ERROR
            be32(frame, static_cast<std::uint32_t>(body.size()));
            frame += body;
        } else {
            // The whole body is read before the opcode check, so the request is fully consumed.
            // Any opcode other than OPTIONS then gets no reply.
            if (bodyLen > 0 && s.RecvExactly(bodyLen, 3s).size() != bodyLen) return;
            if (h[4] != 0x05) return;  // only OPTIONS here
            const std::string body =
                four ? cqlMultimap({{"PROTOCOL_VERSIONS", {"3/v3", "4/v4", "5/v5-beta"}},
                                    {"COMPRESSION", {"snappy", "lz4"}},
                                    {"CQL_VERSION", {"3.4.5"}}})
                     : cqlMultimap({{"CQL_VERSION", {"3.4.4"}}, {"COMPRESSION", {"snappy", "lz4"}}});
            frame = std::string(1, static_cast<char>(0x80 | version));
            frame += '\0';
            frame += h.substr(2, 2);  // the request's stream id
            frame += '\x06';          // SUPPORTED
            be32(frame, static_cast<std::uint32_t>(body.size()));
            frame += body;
        }
        s.Send(frame);
        s.Recv(3s);
    };
}

struct DbChecks : ::testing::Test {
    // These statics are shared by the whole suite: one agent process, one target directory and one
    // set of peers serve every test, and each is started once and torn down once.
    static inline std::unique_ptr<AgentProcess> agent;
    static inline std::unique_ptr<TempDir> dir;
    static inline std::unique_ptr<TcpPeer> silent, mssqlOff, mssqlRequired, oracle, oracleServing, mongo,
        cassandra3, cassandra4;
    static void SetUpTestSuite() {
        // The 2 s read limit keeps the silent-peer checks short. The timing assertions below allow
        // one second on top of it.
        agent = std::make_unique<AgentProcess>(std::vector<std::string>{"-ReadTimeout", "2s"});
        dir = std::make_unique<TempDir>();
        // Holds the connection for up to 5 s without sending anything. That is longer than the
        // agent's read limit, so the agent gives up first.
        silent = std::make_unique<TcpPeer>([](PeerSocket& s) { s.Recv(5s); });
        mssqlOff = std::make_unique<TcpPeer>(sqlServer(0x00));
        mssqlRequired = std::make_unique<TcpPeer>(sqlServer(0x03));
        // The agent's CONNECT names a service that oracle does not serve, so oracle refuses it.
        // oracleServing serves that name and accepts instead.
        oracle = std::make_unique<TcpPeer>(tnsListener("FREEPDB1"));
        oracleServing = std::make_unique<TcpPeer>(tnsListener("probe-only.invalid"));
        mongo = std::make_unique<TcpPeer>(mongoServer());
        cassandra3 = std::make_unique<TcpPeer>(cassandraNode(false));
        cassandra4 = std::make_unique<TcpPeer>(cassandraNode(true));
    }
    static void TearDownTestSuite() {
        agent.reset();
        silent.reset();
        mssqlOff.reset();
        mssqlRequired.reset();
        oracle.reset();
        oracleServing.reset();
        mongo.reset();
        cassandra3.reset();
        cassandra4.reset();
        dir.reset();
    }
    // Adds a target for `name` and asks for its verdict.
    static std::string check(int name, const std::string& port) {
        // The counter is shared across threads and atomic, so every call gets a new id and checks
        // run in parallel never overwrite each other's target file.
        std::string id = "t" + std::to_string(++counter) + ".json";
        dir->Target(id, "127.0.0.1", port);
        // Add is sent after the target file has been written into the directory that SetUp gave
        // each kind with Init.
        agent->Add(name, id);
        return agent->Get(name, id);
    }
    static inline std::atomic<int> counter = 0;
    void SetUp() override {
        // Before every test, each kind gets its own Init with the suite directory. This also
        // points HEALTH_MYSQL back to that directory after MySqlAndMariaDbHaveSeparateStores gave
        // it another one.
        for (int name : {HEALTH_MONGODB, HEALTH_MSSQL, HEALTH_MYSQL, HEALTH_MARIADB, HEALTH_PGSQL, HEALTH_ORACLE,
                         HEALTH_CASSANDRA}) {
            agent->Init({{name, dir->path()}});
        }
    }
};

TEST_F(DbChecks, RealServersAnswerTrue) {
    const std::string mariadb = RequirePort("HA_MARIADB_PORT");
    EXPECT_EQ(check(HEALTH_MYSQL, mariadb), "true");
    EXPECT_EQ(check(HEALTH_MARIADB, mariadb), "true");
    // The server refuses our host with an error packet (1130) in place of
    // the greeting: still a MySQL-protocol server.
    const std::string refusing = RequirePort("HA_MARIADB_REFUSE_PORT");
    EXPECT_EQ(check(HEALTH_MYSQL, refusing), "true");
    EXPECT_EQ(check(HEALTH_MARIADB, refusing), "true");
    // A startup without a user name draws FATAL 28000.
    EXPECT_EQ(check(HEALTH_PGSQL, RequirePort("HA_PGSQL_PORT")), "true");
}

TEST_F(DbChecks, ServerRepliesAnswerTrue) {
    // Both encryption settings in the PRELOGIN reply must be accepted as a healthy server.
    EXPECT_EQ(check(HEALTH_MSSQL, mssqlOff->port()), "true");
    EXPECT_EQ(check(HEALTH_MSSQL, mssqlRequired->port()), "true");
    EXPECT_EQ(check(HEALTH_ORACLE, oracle->port()), "true");
    EXPECT_EQ(check(HEALTH_MONGODB, mongo->port()), "true");
    EXPECT_EQ(check(HEALTH_CASSANDRA, cassandra3->port()), "true");
    EXPECT_EQ(check(HEALTH_CASSANDRA, cassandra4->port()), "true");
}

TEST_F(DbChecks, WrongProtocolAnswersFalse) {
    const std::string pg = RequirePort("HA_PGSQL_PORT"), mariadb = RequirePort("HA_MARIADB_PORT");
    // PostgreSQL drops a connection whose first packet is no startup packet;
    // MariaDB greets first, which no other kind here accepts.
    EXPECT_EQ(check(HEALTH_PGSQL, mariadb), "false");
    EXPECT_EQ(check(HEALTH_MSSQL, pg), "false");
    EXPECT_EQ(check(HEALTH_ORACLE, pg), "false");
    EXPECT_EQ(check(HEALTH_MONGODB, pg), "false");
    EXPECT_EQ(check(HEALTH_CASSANDRA, pg), "false");
    EXPECT_EQ(check(HEALTH_MSSQL, mariadb), "false");
    EXPECT_EQ(check(HEALTH_CASSANDRA, mariadb), "false");
    // Each kind against another kind's server.
    EXPECT_EQ(check(HEALTH_MYSQL, pg), "false");  // PostgreSQL waits for the client
    EXPECT_EQ(check(HEALTH_MARIADB, mongo->port()), "false");
    EXPECT_EQ(check(HEALTH_PGSQL, mssqlOff->port()), "false");
    EXPECT_EQ(check(HEALTH_MSSQL, oracle->port()), "false");
    EXPECT_EQ(check(HEALTH_ORACLE, mongo->port()), "false");
    EXPECT_EQ(check(HEALTH_MONGODB, cassandra4->port()), "false");
    EXPECT_EQ(check(HEALTH_CASSANDRA, mssqlOff->port()), "false");
    // A listener that serves the service asked for accepts instead of refusing.
    EXPECT_EQ(check(HEALTH_ORACLE, oracleServing->port()), "false");
}

TEST_F(DbChecks, ClosedPortAndSilentPeerAnswerFalse) {
    const std::string closed = testing_support::ClosedPort();
    const int names[] = {HEALTH_MONGODB, HEALTH_MSSQL, HEALTH_MYSQL, HEALTH_MARIADB,
                         HEALTH_PGSQL,   HEALTH_ORACLE, HEALTH_CASSANDRA};
    // Every kind must answer false when the port is closed.
    for (int name : names) EXPECT_EQ(check(name, closed), "false") << name;
    // The silent checks run side by side; each must end within the 2 s read
    // limit plus one second.
    std::vector<std::future<std::pair<std::string, std::chrono::steady_clock::duration>>> runs;
    for (int name : names) {
        // The lambda captures name by value and otherwise uses only statics, so it stays valid
        // after the loop has moved on.
        runs.push_back(std::async(std::launch::async, [name] {
            auto t0 = std::chrono::steady_clock::now();
            std::string v = check(name, silent->port());
            return std::make_pair(v, std::chrono::steady_clock::now() - t0);
        }));
    }
    // The futures are read in launch order, so names[i] labels each result correctly.
    for (std::size_t i = 0; i < runs.size(); ++i) {
        auto [verdict, took] = runs[i].get();
        EXPECT_EQ(verdict, "false") << names[i];
        EXPECT_LT(took, 3s) << names[i];
    }
}

TEST_F(DbChecks, MySqlAndMariaDbHaveSeparateStores) {
    // A private directory holds one target and is given only to HEALTH_MYSQL. HEALTH_MARIADB keeps
    // the suite directory from SetUp, which has no file of that name.
    TempDir own;
    own.Target("only-mysql.json", "127.0.0.1", RequirePort("HA_MARIADB_PORT"));
    agent->Init({{HEALTH_MYSQL, own.path()}});
    EXPECT_EQ(agent->Get(HEALTH_MYSQL, "only-mysql.json"), "true");
    EXPECT_EQ(agent->Get(HEALTH_MARIADB, "only-mysql.json"), "false");
}

}  // namespace
