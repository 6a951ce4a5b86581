// Storm benchmark: N concurrent Data.Get calls on a silent target (accepts,
// never answers) while a steady stream of calls goes to a fast real target.
// Prints how long the storm took, its answers, the fast calls' latencies
// before, during and after, and the agent's threads, RSS and open sockets.
//
// usage: storm --addr localhost:50000 --pid AGENT_PID --fast-port 6379
//              [--storm 5000] [--rate 200] [--crawler 14]
#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <grpcpp/grpcpp.h>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "grpc.grpc.pb.h"

namespace {

using Clock = std::chrono::steady_clock;

struct ProcStats {
    long threads = 0, rssKb = 0, hwmKb = 0, fds = 0;
};

ProcStats procStats(int pid) {
    ProcStats s;
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string key;
    while (in >> key) {
        if (key == "Threads:") in >> s.threads;
        else if (key == "VmRSS:") in >> s.rssKb;
        else if (key == "VmHWM:") in >> s.hwmKb;
        std::string rest;
        std::getline(in, rest);
    }
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        ++s.fds;
    }
    return s;
}

// Accepts connections and keeps them open without a word.
class SilentListener {
public:
    SilentListener() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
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
        thread_ = std::thread([this] {
            while (!stop_) {
                pollfd p{fd_, POLLIN, 0};
                if (::poll(&p, 1, 50) <= 0) continue;
                int c = ::accept(fd_, nullptr, nullptr);
                if (c >= 0) held_.push_back(c);
            }
        });
    }
    ~SilentListener() {
        stop_ = true;
        thread_.join();
        for (int c : held_) ::close(c);
        ::close(fd_);
    }
    int port() const { return port_; }

private:
    int fd_ = -1, port_ = 0;
    std::atomic<bool> stop_{false};
    std::vector<int> held_;
    std::thread thread_;
};

// One call's state, kept alive by its completion callback.
struct Call {
    grpc::ClientContext ctx;
    ::Input req;
    ::Output resp;
};

struct Latencies {
    std::mutex mu;
    std::vector<double> ms;
    void add(double v) {
        std::lock_guard l(mu);
        ms.push_back(v);
    }
    std::string summary() {
        std::lock_guard l(mu);
        if (ms.empty()) return "n=0";
        std::sort(ms.begin(), ms.end());
        auto q = [&](double p) { return ms[std::min(ms.size() - 1, static_cast<size_t>(p * ms.size()))]; };
        char buf[160];
        std::snprintf(buf, sizeof buf, "n=%zu p50=%.2fms p99=%.2fms max=%.2fms", ms.size(), q(0.5), q(0.99),
                      ms.back());
        return buf;
    }
};

std::string arg(int argc, char** argv, const std::string& name, const std::string& def) {
    for (int i = 1; i + 1 < argc; ++i) {
        if (argv[i] == name) return argv[i + 1];
    }
    return def;
}

}  // namespace

int main(int argc, char** argv) {
    struct rlimit rl {};
    getrlimit(RLIMIT_NOFILE, &rl);
    rl.rlim_cur = rl.rlim_max;
    setrlimit(RLIMIT_NOFILE, &rl);

    const std::string addr = arg(argc, argv, "--addr", "localhost:50000");
    const int pid = std::stoi(arg(argc, argv, "--pid", "0"));
    const std::string fastPort = arg(argc, argv, "--fast-port", "6379");
    const int storm = std::stoi(arg(argc, argv, "--storm", "5000"));
    const int rate = std::stoi(arg(argc, argv, "--rate", "200"));
    const int crawler = std::stoi(arg(argc, argv, "--crawler", "14"));
    const std::string dir = arg(argc, argv, "--dir", "/tmp/storm-targets/");

    SilentListener silent;
    std::filesystem::create_directories(dir);
    auto target = [&](const std::string& name, int port) {
        std::ofstream(dir + name) << R"({"target":{"Connection":{"ip":"127.0.0.1","port":")" << port
                                  << R"(","portType":"tcp","ssl":false}}})";
    };
    target("silent.json", silent.port());
    target("fast.json", std::stoi(fastPort));

    std::vector<std::shared_ptr<grpc::Channel>> channels;
    for (int i = 0; i < 8; ++i) {
        grpc::ChannelArguments args;
        args.SetInt("storm.channel", i);  // distinct connections
        channels.push_back(grpc::CreateCustomChannel(addr, grpc::InsecureChannelCredentials(), args));
    }
    {
        grpc::ClientContext ctx;
        ::InputArray in;
        auto* e = in.add_in();
        e->set_name(static_cast<::Crawlers>(crawler));
        e->set_path(dir);
        ::Output out;
        auto st = ::Config::NewStub(channels[0])->Init(&ctx, in, &out);
        if (!st.ok()) {
            std::fprintf(stderr, "Init failed: %s\n", st.error_message().c_str());
            return 2;
        }
    }
    std::vector<std::unique_ptr<::Data::Stub>> stubs;
    for (auto& c : channels) stubs.push_back(::Data::NewStub(c));

    // Steady fast calls in three phases.
    std::atomic<int> phase{0};  // 0 before, 1 during, 2 after, 3 stop
    Latencies lat[3];
    std::atomic<int> fastErrors{0};
    std::thread fast([&] {
        auto period = std::chrono::microseconds(1000000 / std::max(1, rate));
        auto next = Clock::now();
        std::atomic<int> inflight{0};
        while (phase.load() < 3) {
            next += period;
            std::this_thread::sleep_until(next);
            int ph = phase.load();
            if (ph >= 3) break;
            auto call = std::make_shared<Call>();
            call->ctx.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(30));
            call->req.set_name(static_cast<::Crawlers>(crawler));
            call->req.set_id("fast.json");
            auto t0 = Clock::now();
            ++inflight;
            stubs[0]->async()->Get(&call->ctx, &call->req, &call->resp, [&, call, t0, ph](grpc::Status st) {
                double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
                if (!st.ok() || call->resp.data() != "true") ++fastErrors;
                lat[ph].add(ms);
                --inflight;
            });
        }
        while (inflight.load() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    });

    std::this_thread::sleep_for(std::chrono::seconds(2));
    ProcStats idle = pid ? procStats(pid) : ProcStats{};

    phase = 1;
    std::mutex mu;
    std::condition_variable cv;
    int done = 0;
    std::map<std::string, int> answers;
    ProcStats peak;
    auto t0 = Clock::now();
    for (int i = 0; i < storm; ++i) {
        auto call = std::make_shared<Call>();
        call->ctx.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(60));
        call->req.set_name(static_cast<::Crawlers>(crawler));
        call->req.set_id("silent.json");
        auto& stub = stubs[1 + static_cast<std::size_t>(i) % (stubs.size() - 1)];
        stub->async()->Get(&call->ctx, &call->req, &call->resp, [&, call](grpc::Status st) {
            std::lock_guard l(mu);
            answers[st.ok() ? call->resp.data() : "rpc error: " + st.error_message()]++;
            ++done;
            cv.notify_all();
        });
    }
    double sentMs = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    {
        std::unique_lock l(mu);
        while (done < storm) {
            cv.wait_for(l, std::chrono::milliseconds(100));
            if (pid) {
                auto s = procStats(pid);
                peak.threads = std::max(peak.threads, s.threads);
                peak.rssKb = std::max(peak.rssKb, s.rssKb);
                peak.hwmKb = std::max(peak.hwmKb, s.hwmKb);
                peak.fds = std::max(peak.fds, s.fds);
            }
        }
    }
    double stormMs = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    phase = 2;
    std::this_thread::sleep_for(std::chrono::seconds(3));
    phase = 3;
    fast.join();
    ProcStats after = pid ? procStats(pid) : ProcStats{};

    std::printf("| storm calls | sent in | all answered after | answers |\n|---|---|---|---|\n");
    std::string ans;
    for (auto& [k, v] : answers) ans += k + "=" + std::to_string(v) + " ";
    std::printf("| %d | %.0f ms | %.0f ms | %s|\n\n", storm, sentMs, stormMs, ans.c_str());
    std::printf("| fast calls (rate %d/s) | latency |\n|---|---|\n", rate);
    const char* names[] = {"before", "during", "after"};
    for (int i = 0; i < 3; ++i) std::printf("| %s | %s |\n", names[i], lat[i].summary().c_str());
    std::printf("| errors or not \"true\" | %d |\n\n", fastErrors.load());
    if (pid) {
        std::printf("| agent | threads | RSS | open fds |\n|---|---|---|---|\n");
        std::printf("| idle | %ld | %ld KiB | %ld |\n", idle.threads, idle.rssKb, idle.fds);
        std::printf("| peak during storm | %ld | %ld KiB (HWM %ld KiB) | %ld |\n", peak.threads, peak.rssKb,
                    peak.hwmKb, peak.fds);
        std::printf("| after | %ld | %ld KiB | %ld |\n", after.threads, after.rssKb, after.fds);
    }
    return 0;
}
