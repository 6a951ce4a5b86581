#include "service/start.h"

#include <netdb.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <absl/synchronization/mutex.h>

#include <charconv>
#include <csignal>
#include <cstring>
#include <grpcpp/ext/proto_server_reflection_plugin.h>
#include <grpcpp/grpcpp.h>
#include <grpcpp/health_check_service_interface.h>
#include <iostream>

#include "service/registry.h"
#include "service/servers.h"
#include "util/log/log.h"

namespace service {
namespace {

// Thousands of probe sockets may be open at once.
void raiseOpenFileLimit() {
    struct rlimit rl {};
    if (getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur < rl.rlim_max) {
        rl.rlim_cur = rl.rlim_max;
        setrlimit(RLIMIT_NOFILE, &rl);
    }
}

}  // namespace

std::string CheckListen(const std::string& port) {
    const std::string addr = "localhost:" + port;
    unsigned value = 0;
    auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
    if (port.empty() || ec != std::errc() || end != port.data() + port.size()) {
        return "listen tcp " + addr + ": unknown port";
    }
    if (value > 65535) return "listen tcp " + addr + ": invalid port";

    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* res = nullptr;
    if (int rc = getaddrinfo("localhost", port.c_str(), &hints, &res); rc != 0) {
        return "listen tcp " + addr + ": lookup localhost: " + gai_strerror(rc);
    }
    std::string error;
    int bound = 0;
    bool inUse = false;
    for (addrinfo* ai = res; ai != nullptr; ai = ai->ai_next) {
        int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol);
        if (fd < 0) continue;
        int one = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        if (ai->ai_family == AF_INET6) ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
        if (::bind(fd, ai->ai_addr, ai->ai_addrlen) == 0 && ::listen(fd, 1) == 0) {
            ++bound;
        } else {
            const int err = errno;
            if (err == EADDRINUSE || error.empty()) {
                inUse = inUse || err == EADDRINUSE;
                char host[NI_MAXHOST] = "";
                getnameinfo(ai->ai_addr, ai->ai_addrlen, host, sizeof host, nullptr, 0, NI_NUMERICHOST);
                std::string h = ai->ai_family == AF_INET6 ? "[" + std::string(host) + "]" : host;
                error = "listen tcp " + h + ":" + port + ": bind: " + std::strerror(err);
            }
        }
        ::close(fd);
    }
    freeaddrinfo(res);
    // An address family the host lacks is no failure as long as one binds.
    if (bound == 0 && error.empty()) error = "listen tcp " + addr + ": no loopback address";
    if (bound > 0 && !inUse) error.clear();
    return error;
}

int start(int argc, char** argv) {
    const std::string program = argc > 0 ? argv[0] : "health-agent";
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    ParseOutcome parsed = ParseCommandLine(args, program);
    if (parsed.exitCode) {
        std::cerr << parsed.message;
        return *parsed.exitCode;
    }
    const Settings& settings = parsed.settings;
    raiseOpenFileLimit();
    // The RPC runtime's mutexes would otherwise record every lock order in a
    // global graph to look for deadlock cycles, a cost on every call.
    absl::SetMutexDeadlockDetectionMode(absl::OnDeadlockCycle::kIgnore);
    // A peer that closes while we write must cost that check, not the process.
    std::signal(SIGPIPE, SIG_IGN);

    engine::Engine eng(settings.threads, settings.limits);
    Registry registry;
    initCrawlers(registry, eng, settings);
    ConfigServer configServer(registry);
    DataServer dataServer(registry, &eng.Trimmer());
    StatusServer statusServer;

    const std::string address = "localhost:" + settings.Port;
    hlog::Println("address : " + address);
    if (auto err = CheckListen(settings.Port); !err.empty()) {
        hlog::Println("failed to listen: " + err);
        return 1;
    }

    // The standard health service (grpc.health.v1) and server reflection, so
    // that generic gRPC tools can find and call the agent.
    grpc::EnableDefaultHealthCheckService(true);
    grpc::reflection::InitProtoReflectionServerBuilderPlugin();
    grpc::ServerBuilder builder;
    // A second agent must not share the port with the first.
    builder.AddChannelArgument(GRPC_ARG_ALLOW_REUSEPORT, 0);
    int selected = 0;
    builder.AddListeningPort(address, grpc::InsecureServerCredentials(), &selected);
    builder.RegisterService(&configServer);
    builder.RegisterService(&dataServer);
    builder.RegisterService(&statusServer);
    std::unique_ptr<grpc::Server> server = builder.BuildAndStart();
    if (!server || selected == 0) {
        hlog::Println("failed to listen: listen tcp " + address + ": could not bind the address");
        return 1;
    }
    server->Wait();
    return 0;
}

}  // namespace service
