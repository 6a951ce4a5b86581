// Storm benchmark: N concurrent Data.Get calls on a silent target (accepts,
// never answers) while a second client, a process of its own, sends a steady
// stream of calls to a fast real target. Prints how long the storm took, its
// answers, the fast calls' latencies before, during and after, and the
// agent's threads, RSS and open sockets.
//
// usage: storm --addr localhost:50000 --pid AGENT_PID --fast-port 6379
//              [--storm 5000] [--rate 200] [--crawler 14] [--header 1] [--soak SECONDS]
//              [--timeline 1]
// Prints one table row (with the table head when --header 1).
#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <grpcpp/grpcpp.h>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_util.h"
#include "grpc.grpc.pb.h"

namespace {

using bench::Clock;

// Accepts connections and never answers; reads and drops what a client
// sends, and closes its side once the client has closed, as a server that
// just never replies would.
class SilentListener {
public:
    SilentListener() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        int one = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        ::listen(fd_, 65535);
        ep_ = ::epoll_create1(EPOLL_CLOEXEC);
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.fd = fd_;
        ::epoll_ctl(ep_, EPOLL_CTL_ADD, fd_, &ev);
        thread_ = std::thread([this] { run(); });
    }
    ~SilentListener() {
        stop_ = true;
        thread_.join();
        for (int c : held_) ::close(c);
        ::close(ep_);
        ::close(fd_);
    }
    int port() const { return port_; }

private:
    void run() {
        std::vector<epoll_event> events(1024);
        char sink[4096];
        while (!stop_) {
            const int n = ::epoll_wait(ep_, events.data(), static_cast<int>(events.size()), 50);
            for (int i = 0; i < n; ++i) {
                const int fd = events[static_cast<std::size_t>(i)].data.fd;
                if (fd == fd_) {
                    for (int c; (c = ::accept4(fd_, nullptr, nullptr, SOCK_NONBLOCK)) >= 0;) {
                        epoll_event ev{};
                        ev.events = EPOLLIN | EPOLLRDHUP;
                        ev.data.fd = c;
                        ::epoll_ctl(ep_, EPOLL_CTL_ADD, c, &ev);
                        held_.insert(c);
                    }
                    continue;
                }
                ssize_t got = 0;
                while ((got = ::read(fd, sink, sizeof sink)) > 0) {
                }
                if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
                    held_.erase(fd);
                    ::close(fd);  // also leaves the epoll set
                }
            }
        }
    }

    int fd_ = -1, ep_ = -1, port_ = 0;
    std::atomic<bool> stop_{false};
    std::set<int> held_;  // only touched by the thread, then by the destructor after join
    std::thread thread_;
};

// One call's state, kept alive by its completion callback.
struct Call {
    grpc::ClientContext ctx;
    ::Input req;
    ::Output resp;
};

// The fast stream's process. It starts sending when the first phase byte
// arrives on `ctl` (0 before, 1 during, 2 after the storm; 3 or end of input
// stops it) and writes one line per call to `out`:
// "<phase> <sent, ms of the monotonic clock> <latency ms> <1 if true>".
int FastStream(const std::string& addr, int crawler, int rate, int ctl, int out) {
    auto channel = grpc::CreateChannel(addr, grpc::InsecureChannelCredentials());
    auto stub = ::Data::NewStub(channel);
    char b = 0;
    if (::read(ctl, &b, 1) != 1) return 1;
    std::atomic<int> phase{b};
    std::thread control([&] {
        char c = 0;
        while (::read(ctl, &c, 1) == 1 && c < 3) phase = c;
        phase = 3;
    });
    std::mutex mu;
    std::string lines;
    std::atomic<int> inflight{0};
    const auto period = std::chrono::microseconds(1000000 / std::max(1, rate));
    auto next = Clock::now();
    while (phase.load() < 3) {
        next += period;
        std::this_thread::sleep_until(next);
        const int ph = phase.load();
        if (ph >= 3) break;
        auto call = std::make_shared<Call>();
        call->ctx.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(30));
        call->req.set_name(static_cast<::Crawlers>(crawler));
        call->req.set_id("fast.json");
        const auto t0 = Clock::now();
        ++inflight;
        stub->async()->Get(&call->ctx, &call->req, &call->resp, [&, call, t0, ph](grpc::Status st) {
            char line[96];
            std::snprintf(line, sizeof line, "%d %.3f %.3f %d\n", ph,
                          std::chrono::duration<double, std::milli>(t0.time_since_epoch()).count(), bench::MsSince(t0),
                          st.ok() && call->resp.data() == "true" ? 1 : 0);
            std::lock_guard l(mu);
            lines += line;
            --inflight;
        });
    }
    while (inflight.load() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    control.join();
    std::lock_guard l(mu);
    for (std::size_t at = 0; at < lines.size();) {
        ssize_t n = ::write(out, lines.data() + at, lines.size() - at);
        if (n <= 0) break;
        at += static_cast<std::size_t>(n);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    bench::RaiseFileLimit();

    const std::string addr = bench::Arg(argc, argv, "--addr", "localhost:50000");
    const int pid = std::stoi(bench::Arg(argc, argv, "--pid", "0"));
    const std::string fastPort = bench::Arg(argc, argv, "--fast-port", "6379");
    const int storm = std::stoi(bench::Arg(argc, argv, "--storm", "5000"));
    const int rate = std::stoi(bench::Arg(argc, argv, "--rate", "200"));
    const int crawler = std::stoi(bench::Arg(argc, argv, "--crawler", "14"));
    const std::string dir = bench::Arg(argc, argv, "--dir", "/tmp/storm-targets/");
    // With --soak SECONDS each answered storm call is replaced by a new one
    // until the time is up, so N calls stay in flight the whole time.
    const double soakSeconds = std::stod(bench::Arg(argc, argv, "--soak", "0"));

    // The second client forks before this process starts any RPC machinery.
    int ctl[2], res[2];
    if (::pipe(ctl) != 0 || ::pipe(res) != 0) return 2;
    const pid_t fastPid = ::fork();
    if (fastPid < 0) return 2;
    if (fastPid == 0) {
        ::close(ctl[1]);
        ::close(res[0]);
        _exit(FastStream(addr, crawler, rate, ctl[0], res[1]));
    }
    ::close(ctl[0]);
    ::close(res[1]);
    auto setPhase = [&](char p) { return ::write(ctl[1], &p, 1) == 1; };

    SilentListener silent;
    std::filesystem::create_directories(dir);
    auto target = [&](const std::string& name, int port) {
        std::ofstream(dir + name) << R"({"target":{"Connection":{"ip":"127.0.0.1","port":")" << port
                                  << R"(","portType":"tcp","ssl":false}}})";
    };
    target("silent.json", silent.port());
    target("fast.json", std::stoi(fastPort));

    std::vector<std::unique_ptr<::Data::Stub>> stubs;
    std::shared_ptr<grpc::Channel> first;
    for (int i = 0; i < 8; ++i) {
        grpc::ChannelArguments args;
        args.SetInt("storm.channel", i);  // distinct connections
        auto ch = grpc::CreateCustomChannel(addr, grpc::InsecureChannelCredentials(), args);
        if (!first) first = ch;
        stubs.push_back(::Data::NewStub(ch));
    }
    {
        grpc::ClientContext ctx;
        ::InputArray in;
        auto* e = in.add_in();
        e->set_name(static_cast<::Crawlers>(crawler));
        e->set_path(dir);
        ::Output out;
        auto st = ::Config::NewStub(first)->Init(&ctx, in, &out);
        if (!st.ok()) {
            std::fprintf(stderr, "Init failed: %s\n", st.error_message().c_str());
            return 2;
        }
    }

    setPhase(0);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const bench::ProcStats idle = bench::ReadProc(pid);

    std::mutex mu;
    std::condition_variable cv;
    std::map<std::string, int> answers;
    bench::Latencies stormLat;
    bench::ProcStats peak = idle;
    int outstanding = storm;
    const double clientCpu0 = bench::CpuSeconds(::getpid());
    setPhase(1);
    const auto t0 = Clock::now();
    const auto soakEnd = t0 + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(soakSeconds));
    std::function<void(std::size_t)> issue = [&](std::size_t i) {
        auto call = std::make_shared<Call>();
        call->ctx.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(60));
        call->req.set_name(static_cast<::Crawlers>(crawler));
        call->req.set_id("silent.json");
        auto& stub = stubs[i % stubs.size()];
        const auto sent = Clock::now();
        stub->async()->Get(&call->ctx, &call->req, &call->resp, [&, call, sent, i](grpc::Status st) {
            stormLat.Add(bench::MsSince(sent));
            const bool again = Clock::now() < soakEnd;
            {
                std::lock_guard l(mu);
                answers[st.ok() ? call->resp.data() : "rpc error: " + st.error_message()]++;
                if (!again) --outstanding;
                cv.notify_all();
            }
            if (again) issue(i);
        });
    };
    for (int i = 0; i < storm; ++i) issue(static_cast<std::size_t>(i));
    const double sentMs = bench::MsSince(t0);
    {
        std::unique_lock l(mu);
        while (outstanding > 0) {
            cv.wait_for(l, std::chrono::milliseconds(250));
            peak.PeakWith(bench::ReadProc(pid, false));
        }
    }
    const double stormMs = bench::MsSince(t0);
    setPhase(2);
    // The fast stream goes on; the agent has a few seconds to give memory back.
    for (int i = 0; i < 5; ++i) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        peak.PeakWith(bench::ReadProc(pid, false));
    }
    const bench::ProcStats after = bench::ReadProc(pid);
    setPhase(3);
    ::close(ctl[1]);

    // The fast stream's calls, by phase and by when they were sent.
    std::string text;
    char buf[65536];
    for (ssize_t n; (n = ::read(res[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
    int status = 0;
    ::waitpid(fastPid, &status, 0);
    bench::Latencies lat[3];
    int fastErrors = 0;
    std::map<long, double> worst;  // 100 ms of sending -> slowest call sent then
    const double stormAt = std::chrono::duration<double, std::milli>(t0.time_since_epoch()).count();
    std::istringstream lines(text);
    int ph = 0, ok = 0;
    double sentAt = 0, ms = 0;
    while (lines >> ph >> sentAt >> ms >> ok) {
        if (ph < 0 || ph > 2) continue;
        lat[ph].Add(ms);
        if (!ok) ++fastErrors;
        auto& w = worst[static_cast<long>(std::floor((sentAt - stormAt) / 100))];
        w = std::max(w, ms);
    }
    if (bench::Arg(argc, argv, "--timeline", "0") == "1") {
        std::fprintf(stderr, "slowest fast call per 100 ms of sending (ms since the storm began: ms)\n");
        for (auto& [bucket, w] : worst) std::fprintf(stderr, "%ld: %.1f\n", bucket * 100, w);
    }

    std::string ans;
    for (auto& [k, v] : answers) ans += k + "=" + std::to_string(v) + " ";
    auto fastText = [&](int i) {
        char out[96];
        std::snprintf(out, sizeof out, "%.1f / %.1f / %.1f", lat[i].Q(0.5), lat[i].Q(0.99), lat[i].Max());
        return std::string(out);
    };
    if (bench::Arg(argc, argv, "--header", "0") == "1") {
        std::printf(
            "| N | sent in | all answered after | storm call p50/p99/max ms | answers | fast "
            "p50/p99/max "
            "ms "
            "before | during | after | fast errors | threads idle/peak | RSS MiB idle/peak/after | "
            "sockets peak | CPU s agent / storm client |\n");
        std::printf("|---|---|---|---|---|---|---|---|---|---|---|---|---|\n");
    }
    const std::string label = std::to_string(storm) +
                              (soakSeconds > 0 ? " held " + std::to_string(static_cast<int>(soakSeconds)) + " s" : "");
    std::printf(
        "| %s | %.0f ms | %.0f ms | %.0f / %.0f / %.0f | %s| %s | %s | %s | %d | %ld/%ld | "
        "%.1f/%.1f/%.1f | %ld | %.2f / %.2f |\n",
        label.c_str(), sentMs, stormMs, stormLat.Q(0.5), stormLat.Q(0.99), stormLat.Max(), ans.c_str(),
        fastText(0).c_str(), fastText(1).c_str(), fastText(2).c_str(), fastErrors, idle.threads, peak.threads,
        static_cast<double>(idle.rssKb) / 1024, static_cast<double>(peak.rssKb) / 1024,
        static_cast<double>(after.rssKb) / 1024, idle.sockets + peak.fds - idle.fds, after.cpuSeconds - idle.cpuSeconds,
        bench::CpuSeconds(::getpid()) - clientCpu0);
    return 0;
}
