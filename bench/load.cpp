// Load benchmark: checks per second and latency of the agent (Data.Get over
// gRPC, like a controlling process) side by side with the floor, the same
// dialogue done directly over sockets by this program without the agent.
// Agent and floor runs alternate (A B A B ...) and the table shows medians,
// because a shared machine drifts.
//
// usage: load --addr localhost:50000 --pid AGENT_PID --dir /tmp/targets
//             --case redis:14:6379:0 [--case https:24:443:1 ...]
//             [--concurrency 1,16,64,256] [--seconds 3] [--rounds 3]
// A case is NAME:CRAWLER:PORT:SSL; NAME picks the dialogue (redis, http,
// https, mysql) and CRAWLER is the Crawlers value the agent is asked for.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <grpcpp/grpcpp.h>
#include <array>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <thread>

#include "bench/bench_util.h"
#include "grpc.grpc.pb.h"
#include "matcher/http/http_matcher.h"
#include "matcher/mysql/mysql_matcher.h"
#include "matcher/redis/redis_matcher.h"
#include "model/scaninfo/scaninfo.h"

namespace {

using bench::Clock;

// One benchmark target parsed from a --case argument. id() names both the target file main writes
// into the directory and the id Data.Get sends to the agent, so "redis" becomes "redis.json".
struct Case {
    std::string name;
    int crawler = 0;
    int port = 0;
    bool ssl = false;
    std::string id() const { return name + ".json"; }
};

// Figures of one run: latencies in ms, CPU in microseconds per check, and notTrue, the checks
// whose answer was not "true".
struct RunResult {
    double checksPerSec = 0, p50 = 0, p90 = 0, p99 = 0, max = 0;
    double cpuUsPerCheck = 0;
    long checks = 0, notTrue = 0;
};

// The rate divides by the measured elapsed time, not the requested seconds. For example, 6000
// latencies over 3.0 s give 2000 checks/s, and 0.3 s of CPU gives 50 us per check. A run with no
// checks reports 0 CPU per check instead of dividing by zero.
RunResult Summarise(bench::Latencies& lat, double seconds, double cpuSeconds, long notTrue) {
    RunResult r;
    r.checks = static_cast<long>(lat.Count());
    r.checksPerSec = static_cast<double>(r.checks) / seconds;
    r.p50 = lat.Q(0.5);
    r.p90 = lat.Q(0.9);
    r.p99 = lat.Q(0.99);
    r.max = lat.Max();
    r.cpuUsPerCheck = r.checks ? cpuSeconds * 1e6 / static_cast<double>(r.checks) : 0;
    r.notTrue = notTrue;
    return r;
}

// ---- A: through the agent -------------------------------------------------

struct Call {
    // Request, response and context share one heap object, so they live until the completion
    // callback that holds the shared_ptr has run.
    grpc::ClientContext ctx;
    ::Input req;
    ::Output resp;
};

class AgentClient {
public:
    // One Config and one Data stub per channel, at the same index. Only config_[0] is used, for
    // Init.
    AgentClient(const std::string& addr, int pid, int channels) : pid_(pid) {
        for (int i = 0; i < channels; ++i) {
            grpc::ChannelArguments args;
            args.SetInt("bench.channel", i);  // a distinct connection each
            auto ch = grpc::CreateCustomChannel(addr, grpc::InsecureChannelCredentials(), args);
            config_.push_back(::Config::NewStub(ch));
            data_.push_back(::Data::NewStub(ch));
        }
    }

    // A single Init lists every crawler with the same target directory and has a 10 s deadline. On
    // failure it prints the status and returns false, and main exits with 1.
    bool Init(const std::vector<int>& crawlers, const std::string& dir) {
        grpc::ClientContext ctx;
        ctx.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(10));
        ::InputArray in;
        for (int c : crawlers) {
            auto* e = in.add_in();
            e->set_name(static_cast<::Crawlers>(c));
            e->set_path(dir);
        }
        ::Output out;
        auto st = config_[0]->Init(&ctx, in, &out);
        if (!st.ok()) std::fprintf(stderr, "Config.Init: %s\n", st.error_message().c_str());
        return st.ok();
    }

    // Closed loop: each worker has exactly one call in flight. Its completion records the latency
    // and at once issues the next call for the same worker, until stop. The check count therefore
    // follows the agent's speed, not a fixed send rate.
    RunResult Run(const Case& c, int concurrency, double seconds) {
        bench::Latencies lat;
        std::atomic<bool> stop{false};
        std::atomic<long> notTrue{0};
        std::mutex mu;
        std::condition_variable cv;
        // Counts workers whose last call has not yet completed after stop. It is set before any
        // call is issued, so the wait below cannot see zero too early.
        int active = 0;
        // A std::function so the callback can call it again. It captures Run's locals by
        // reference, which is why Run blocks until active reaches 0 before returning.
        std::function<void(int)> issue = [&](int worker) {
            auto call = std::make_shared<Call>();
            call->ctx.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(30));
            call->req.set_name(static_cast<::Crawlers>(c.crawler));
            call->req.set_id(c.id());
            auto t0 = Clock::now();
            auto& stub = data_[static_cast<std::size_t>(worker) % data_.size()];
            stub->async()->Get(&call->ctx, &call->req, &call->resp, [&, call, t0, worker](grpc::Status st) {
                lat.Add(bench::MsSince(t0));
                // A failed RPC status and any answer other than "true" both count as not true.
                if (!st.ok() || call->resp.data() != "true") ++notTrue;
                // Once stop is seen, the worker issues nothing more. The last worker to finish
                // wakes Run.
                if (!stop.load()) {
                    issue(worker);
                    return;
                }
                std::lock_guard l(mu);
                if (--active == 0) cv.notify_all();
            });
        };
        // Reads the agent's CPU from /proc by pid. With the default --pid 0 the file does not
        // exist, CpuSeconds returns 0, and CPU per check reads 0.
        const double cpu0 = bench::CpuSeconds(pid_);
        const auto t0 = Clock::now();
        {
            std::lock_guard l(mu);
            active = concurrency;
        }
        for (int w = 0; w < concurrency; ++w) issue(w);
        // The run lasts the sleep plus the time to drain calls in flight. Elapsed is taken after
        // the drain, so calls that finish late are counted in both checks and time.
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        stop = true;
        std::unique_lock l(mu);
        cv.wait(l, [&] { return active == 0; });
        const double elapsed = bench::MsSince(t0) / 1000;
        return Summarise(lat, elapsed, bench::CpuSeconds(pid_) - cpu0, notTrue.load());
    }

private:
    // The agent's pid, used only to read its CPU time.
    int pid_;
    std::vector<std::unique_ptr<::Config::Stub>> config_;
    std::vector<std::unique_ptr<::Data::Stub>> data_;
};

// ---- B: the floor, the same dialogue over plain sockets --------------------

std::unique_ptr<matcher::Matcher> MatcherFor(const std::string& name) {
    // Builds a fresh matcher loaded with the probe packets for the named dialogue. http and https
    // share one matcher, and TLS is chosen by Case.ssl. mysql gets no packet added here.
    if (name == "redis") {
        auto m = std::make_unique<redis::RedisMatcher>();
        m->AddPacket(redis::PingPacket());
        return m;
    }
    if (name == "http" || name == "https") {
        auto m = std::make_unique<http::HTTPMatcher>();
        m->AddPacket(http::GetRootPacket());
        return m;
    }
    if (name == "mysql") return std::make_unique<mysql::MySqlMatcher>();
    return nullptr;
}

// The same checks done in this process: one thread per concurrency slot, and a new connection for
// every check.
class Floor {
public:
    // One TLS client context is shared by every check. Verification is off, so loopback targets
    // with any certificate complete the handshake.
    Floor() : tls_(SSL_CTX_new(TLS_client_method()), SSL_CTX_free) {
        SSL_CTX_set_verify(tls_.get(), SSL_VERIFY_NONE, nullptr);
    }

    // Threads loop until a shared end time. Each keeps its latencies locally and merges them once
    // at the end, so the mutex is not taken per check. CPU is this whole process's user plus
    // system time from getrusage, thread start-up included.
    RunResult Run(const Case& c, int concurrency, double seconds) {
        bench::Latencies lat;
        std::atomic<long> notTrue{0};
        const auto end =
            Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
        rusage r0{};
        getrusage(RUSAGE_SELF, &r0);
        const auto t0 = Clock::now();
        std::vector<std::thread> threads;
        for (int w = 0; w < concurrency; ++w) {
            // Each thread builds its own matcher from MatcherFor.
            threads.emplace_back([&] {
                auto m = MatcherFor(c.name);
                std::vector<double> mine;
                while (Clock::now() < end) {
                    auto s = Clock::now();
                    if (!Check(c, *m)) ++notTrue;
                    mine.push_back(bench::MsSince(s));
                }
                lat.Merge(mine);
            });
        }
        for (auto& t : threads) t.join();
        const double elapsed = bench::MsSince(t0) / 1000;
        rusage r1{};
        getrusage(RUSAGE_SELF, &r1);
        // Difference of two timevals in seconds. For example, from 2 s 900000 us to 3 s 100000 us
        // gives 1 - 0.8 = 0.2 s.
        auto secs = [](const timeval& a, const timeval& b) {
            return static_cast<double>(b.tv_sec - a.tv_sec) + static_cast<double>(b.tv_usec - a.tv_usec) / 1e6;
        };
        const double cpu = secs(r0.ru_utime, r1.ru_utime) + secs(r0.ru_stime, r1.ru_stime);
        return Summarise(lat, elapsed, cpu, notTrue.load());
    }

private:
    // Closes the socket on every return path out of Check.
    struct Fd {
        int fd;
        ~Fd() {
            if (fd >= 0) ::close(fd);
        }
    };
    using Ssl = std::unique_ptr<SSL, decltype(&SSL_free)>;

    // connect, [TLS handshake], [read the greeting], write each probe and read
    // its answer once, close: what one check does, with 5 s limits.
    bool Check(const Case& c, matcher::Matcher& m) {
        Fd s{::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)};
        if (s.fd < 0) return false;
        // The timeouts bound each blocking read and write, so a target that stays silent stalls a
        // step for about 5 s rather than indefinitely.
        timeval tv{5, 0};
        ::setsockopt(s.fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        ::setsockopt(s.fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
        // Sends small probes at once instead of holding them back.
        int one = 1;
        ::setsockopt(s.fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<std::uint16_t>(c.port));
        // Targets are always on the loopback address; only the port comes from the case.
        if (::connect(s.fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return false;
        Ssl ssl(nullptr, SSL_free);
        if (c.ssl) {
            ssl.reset(SSL_new(tls_.get()));
            SSL_set_fd(ssl.get(), s.fd);
            // The OpenSSL error queue is cleared on a failed handshake so stale errors are not
            // left on this thread for its next check.
            if (SSL_connect(ssl.get()) != 1) {
                ERR_clear_error();
                return false;
            }
        }
        // A single read of at most 1024 bytes, so a longer answer is cut short. An error or a
        // closed connection yields a packet of length 0, which still goes to Match.
        auto readOnce = [&]() {
            std::vector<std::uint8_t> buf(1024, 0);
            long n = ssl ? SSL_read(ssl.get(), buf.data(), static_cast<int>(buf.size()))
                         : ::read(s.fd, buf.data(), buf.size());
            if (ssl && n <= 0) ERR_clear_error();
            return packet::Packet(std::move(buf), n > 0 ? n : 0);
        };
        scaninfo::ScanInfoImpl info("127.0.0.1", std::to_string(c.port));
        // When the matcher expects the server to speak first, answer index 0 is the greeting and
        // probe i's answer is index i+1. With a greeting and one probe, Match sees indices 0 and
        // 1.
        bool greeting = m.IsPrePacket();
        if (greeting) {
            auto reply = readOnce();
            if (!m.Match(0, &reply, info)) return false;
        }
        for (int i = 0; i < m.PacketCount(); ++i) {
            const auto& bytes = m.Packet(i)->Buffer;
            long w = ssl ? SSL_write(ssl.get(), bytes.data(), static_cast<int>(bytes.size()))
                         : ::write(s.fd, bytes.data(), bytes.size());
            (void)w;
            auto reply = readOnce();
            if (!m.Match(greeting ? i + 1 : i, &reply, info)) return false;
        }
        return true;
    }

    std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> tls_;
};

// Splits NAME:CRAWLER:PORT:SSL at colons. "https:24:443:1" gives https, 24, 443 and ssl true. A
// missing SSL field leaves f[3] empty, so ssl is false. Text after a fifth colon is ignored. A
// missing or non-numeric CRAWLER or PORT makes stoi throw.
Case ParseCase(const std::string& s) {
    Case c;
    std::array<std::string, 4> f;
    std::size_t i = 0, from = 0;
    for (; i < 4; ++i) {
        auto to = s.find(':', from);
        f[i] = s.substr(from, to == std::string::npos ? std::string::npos : to - from);
        if (to == std::string::npos) break;
        from = to + 1;
    }
    c.name = f[0];
    c.crawler = std::stoi(f[1]);
    c.port = std::stoi(f[2]);
    c.ssl = f[3] == "1" || f[3] == "true";
    return c;
}

// Pulls one member from every run through a pointer to member, so the median can be taken per
// column.
std::vector<double> Field(const std::vector<RunResult>& v, double RunResult::*f) {
    std::vector<double> out;
    for (auto& r : v) out.push_back(r.*f);
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    bench::RaiseFileLimit();

    const std::string addr = bench::Arg(argc, argv, "--addr", "localhost:50000");
    // With the default 0 for --pid, no agent CPU is read.
    const int pid = std::stoi(bench::Arg(argc, argv, "--pid", "0"));
    const std::string dir = bench::Arg(argc, argv, "--dir", "/tmp/bench-targets/");
    const auto concurrency = bench::IntList(bench::Arg(argc, argv, "--concurrency", "1,16,64,256"));
    const double seconds = std::stod(bench::Arg(argc, argv, "--seconds", "3"));
    const int rounds = std::stoi(bench::Arg(argc, argv, "--rounds", "3"));
    std::vector<Case> cases;
    // --case may be repeated; Arg would return only the first one.
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::string(argv[i]) == "--case") cases.push_back(ParseCase(argv[i + 1]));
    }
    if (cases.empty()) {
        std::fprintf(stderr, "no --case given\n");
        return 2;
    }

    std::filesystem::create_directories(dir);
    std::vector<int> crawlers;
    // Writes one target file per case, named by its id. Crawlers are deduplicated, so Init names
    // each one only once.
    for (auto& c : cases) {
        std::ofstream(std::filesystem::path(dir) / c.id())
            << R"({"target":{"Connection":{"ip":"127.0.0.1","port":")" << c.port << R"(","portType":"tcp","ssl":)"
            << (c.ssl ? "true" : "false") << "}}}";
        if (std::find(crawlers.begin(), crawlers.end(), c.crawler) == crawlers.end()) crawlers.push_back(c.crawler);
    }
    // Four channels, so calls are spread over four connections by worker index.
    AgentClient agent(addr, pid, 4);
    if (!agent.Init(crawlers, dir)) return 1;
    Floor floor;
    // Warm-up runs whose results are discarded.
    for (auto& c : cases) agent.Run(c, 4, 0.2);  // connections up, caches warm

    std::printf(
        "Agent (A) and floor (B) alternate, %d rounds of %.1f s each; medians over rounds, max "
        "over all.\n"
        "CPU/check: the agent process's user+system time per check (A); this program's per check "
        "(B).\n\n",
        rounds, seconds);
    std::printf(
        "| case | conc | A checks/s | B checks/s | A/B | A p50 ms | A p90 | A p99 | A max | B p50 "
        "ms | B p99 "
        "| A CPU/check | B CPU/check | not true A/B |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|---|---|---|---|---|\n");
    for (auto& c : cases) {
        for (int conc : concurrency) {
            std::vector<RunResult> a, b;
            // A and B runs alternate within each round, so drift on the machine affects both sides
            // alike.
            for (int r = 0; r < rounds; ++r) {
                a.push_back(agent.Run(c, conc, seconds));
                b.push_back(floor.Run(c, conc, seconds));
            }
            auto med = [](const std::vector<RunResult>& v, double RunResult::*f) { return bench::Median(Field(v, f)); };
            auto maxOf = [](const std::vector<RunResult>& v) {
                double m = 0;
                for (auto& r : v) m = std::max(m, r.max);
                return m;
            };
            // Not-true counts are summed over all rounds, while the other columns are medians.
            long aBad = 0, bBad = 0;
            for (auto& r : a) aBad += r.notTrue;
            for (auto& r : b) bBad += r.notTrue;
            // When the floor recorded no checks, the A/B ratio prints 0 instead of dividing by
            // zero.
            const double aRate = med(a, &RunResult::checksPerSec), bRate = med(b, &RunResult::checksPerSec);
            std::printf(
                "| %s | %d | %.0f | %.0f | %.2f | %.2f | %.2f | %.2f | %.1f | %.2f | %.2f | %.0f "
                "us | %.0f us "
                "| %ld/%ld |\n",
                c.name.c_str(), conc, aRate, bRate, bRate > 0 ? aRate / bRate : 0, med(a, &RunResult::p50),
                med(a, &RunResult::p90), med(a, &RunResult::p99), maxOf(a), med(b, &RunResult::p50),
                med(b, &RunResult::p99), med(a, &RunResult::cpuUsPerCheck), med(b, &RunResult::cpuUsPerCheck), aBad,
                bBad);
            std::fflush(stdout);
        }
    }
    return 0;
}
