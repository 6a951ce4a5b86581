// Shared pieces of the benchmark programs: reading an agent's figures from
// /proc, latency summaries and the command-line arguments.
#pragma once

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

// Thousands of connections need more descriptors than the usual soft limit.
inline void RaiseFileLimit() {
    rlimit rl{};
    getrlimit(RLIMIT_NOFILE, &rl);
    rl.rlim_cur = rl.rlim_max;
    setrlimit(RLIMIT_NOFILE, &rl);
}

inline double MsSince(Clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// What /proc says of a process: threads, resident memory, open descriptors
// and the sockets among them, and the CPU time it has used.
struct ProcStats {
    long threads = 0, rssKb = 0, hwmKb = 0, fds = 0, sockets = 0;
    double cpuSeconds = 0;  // user + system

    void PeakWith(const ProcStats& s) {
        threads = std::max(threads, s.threads);
        rssKb = std::max(rssKb, s.rssKb);
        hwmKb = std::max(hwmKb, s.hwmKb);
        fds = std::max(fds, s.fds);
        sockets = std::max(sockets, s.sockets);
    }
};

inline double CpuSeconds(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(in, line);
    // Fields after the command name, which is in parentheses and may hold blanks.
    auto close = line.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream rest(line.substr(close + 2));
    std::vector<std::string> f;
    std::string x;
    while (rest >> x) f.push_back(x);
    // utime and stime are fields 14 and 15 of the whole line: 11 and 12 here.
    if (f.size() < 13) return 0;
    return (std::stod(f[11]) + std::stod(f[12])) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Telling sockets from other descriptors costs a readlink each; with
// `sockets` false only the descriptors are counted.
inline ProcStats ReadProc(int pid, bool sockets = true) {
    ProcStats s;
    if (pid <= 0) return s;
    const std::string base = "/proc/" + std::to_string(pid);
    std::ifstream in(base + "/status");
    std::string key;
    while (in >> key) {
        if (key == "Threads:")
            in >> s.threads;
        else if (key == "VmRSS:")
            in >> s.rssKb;
        else if (key == "VmHWM:")
            in >> s.hwmKb;
        std::string rest;
        std::getline(in, rest);
    }
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator(base + "/fd", ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        ++s.fds;
        if (!sockets) continue;
        std::error_code lec;
        auto target = std::filesystem::read_symlink(it->path(), lec);
        if (!lec && target.string().rfind("socket:", 0) == 0) ++s.sockets;
    }
    s.cpuSeconds = CpuSeconds(pid);
    return s;
}

// Latencies of one run, in milliseconds.
struct Latencies {
    std::mutex mu;
    std::vector<double> ms;

    void Add(double v) {
        std::lock_guard l(mu);
        ms.push_back(v);
    }
    void Merge(const std::vector<double>& v) {
        std::lock_guard l(mu);
        ms.insert(ms.end(), v.begin(), v.end());
    }
    // The p-quantile (0..1); 0 when empty.
    double Q(double p) {
        std::lock_guard l(mu);
        if (ms.empty()) return 0;
        std::sort(ms.begin(), ms.end());
        return ms[std::min(ms.size() - 1, static_cast<std::size_t>(p * static_cast<double>(ms.size())))];
    }
    double Max() {
        std::lock_guard l(mu);
        return ms.empty() ? 0 : *std::max_element(ms.begin(), ms.end());
    }
    std::size_t Count() {
        std::lock_guard l(mu);
        return ms.size();
    }
    std::string Summary() {
        char buf[160];
        std::snprintf(buf, sizeof buf, "n=%zu p50=%.2fms p99=%.2fms max=%.2fms", Count(), Q(0.5), Q(0.99), Max());
        return buf;
    }
};

inline double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// "--name value" from the command line, or `def`.
inline std::string Arg(int argc, char** argv, const std::string& name, const std::string& def) {
    for (int i = 1; i + 1 < argc; ++i) {
        if (argv[i] == name) return argv[i + 1];
    }
    return def;
}

inline std::vector<int> IntList(const std::string& s) {
    std::vector<int> out;
    std::stringstream in(s);
    std::string x;
    while (std::getline(in, x, ',')) {
        if (!x.empty()) out.push_back(std::stoi(x));
    }
    return out;
}

}  // namespace bench
