// Start-up benchmark: starts the agent several times and measures the time
// from exec to the first answered Status.Status, then its idle threads and
// resident memory one second later. Prints medians.
//
// usage: startup --agent build/health-agent [--runs 7] [--port 30777]
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <grpcpp/grpcpp.h>
#include <thread>

#include "bench/bench_util.h"
#include "grpc.grpc.pb.h"
#include "tests/support/loopback.h"

int main(int argc, char** argv) {
    const std::string agent = bench::Arg(argc, argv, "--agent", "build/health-agent");
    const int runs = std::stoi(bench::Arg(argc, argv, "--runs", "7"));
    const int port = std::stoi(bench::Arg(argc, argv, "--port", "30777"));
    std::vector<double> startMs, rssMb, threads;
    for (int r = 0; r < runs; ++r) {
        const std::string portText = std::to_string(port);
        const auto t0 = bench::Clock::now();
        pid_t pid = fork();
        if (pid == 0) {
            int devnull = ::open("/dev/null", O_WRONLY);
            ::dup2(devnull, 2);
            ::execl(agent.c_str(), agent.c_str(), "-Port", portText.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        double ms = -1;
        while (bench::MsSince(t0) < 10000) {
            if (!testing_support::LoopbackAccepts(port)) {
                std::this_thread::sleep_for(std::chrono::microseconds(500));
                continue;
            }
            // A channel of its own each try, without the runtime's shared
            // reconnect back-off: a try that lands between the agent's port
            // check and its real listener must not cost the next one a second.
            grpc::ChannelArguments args;
            args.SetInt(GRPC_ARG_USE_LOCAL_SUBCHANNEL_POOL, 1);
            args.SetInt(GRPC_ARG_INITIAL_RECONNECT_BACKOFF_MS, 1);
            args.SetInt(GRPC_ARG_MIN_RECONNECT_BACKOFF_MS, 1);
            auto ch = grpc::CreateCustomChannel("127.0.0.1:" + portText, grpc::InsecureChannelCredentials(), args);
            grpc::ClientContext ctx;
            ctx.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(2));
            ::Empty in;
            ::Boolean out;
            if (::Status::NewStub(ch)->Status(&ctx, in, &out).ok()) {
                ms = bench::MsSince(t0);
                break;
            }
        }
        std::this_thread::sleep_for(std::chrono::seconds(1));
        auto s = bench::ReadProc(pid);
        ::kill(pid, SIGTERM);
        int status = 0;
        ::waitpid(pid, &status, 0);
        if (ms < 0) {
            std::fprintf(stderr, "the agent did not answer within 10 s\n");
            return 1;
        }
        startMs.push_back(ms);
        rssMb.push_back(static_cast<double>(s.rssKb) / 1024);
        threads.push_back(static_cast<double>(s.threads));
    }
    std::printf("| agent at rest (median of %d starts) | value |\n|---|---|\n", runs);
    std::printf("| exec to first answered Status.Status | %.1f ms (min %.1f, max %.1f) |\n", bench::Median(startMs),
                *std::min_element(startMs.begin(), startMs.end()), *std::max_element(startMs.begin(), startMs.end()));
    std::printf("| idle RSS 1 s after start | %.1f MiB |\n", bench::Median(rssMb));
    std::printf("| idle threads | %.0f |\n", bench::Median(threads));
    return 0;
}
