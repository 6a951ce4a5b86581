/*
 * Starts the agent binary as a child process with its standard error sent to a temporary file,
 * waits until it answers the gRPC Status call, and wraps the Data, Config and Status RPCs so that
 * each returns the reply's data text or a bracketed marker. AgentProcess owns the child's PID and
 * that file. Alive and WaitExit reap the child and set pid_ to -1, so a reaped PID is never waited
 * on or killed again. RunAgent reuses the same spawn for one-shot command-line runs. RunCheck runs
 * one probe in-process and blocks until its coroutine delivers a verdict.
 */
#include "tests/support/agent.h"

#include "tests/support/loopback.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <grpcpp/grpcpp.h>
#include <gtest/gtest.h>
#include <asio/co_spawn.hpp>
#include <cstdlib>
#include <fstream>
#include <future>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace testing_support {
namespace {

// The strings are copied so that argv can hold non-const char pointers into them; the copy lives
// until spawn returns, and the child calls execv before then. In the child, standard error goes to
// errFile and stdin and stdout go to /dev/null. When execv fails, the child exits with 127. A
// failed fork returns -1, and Alive treats that as no child.
pid_t spawn(const std::vector<std::string>& args, const std::filesystem::path& errFile) {
    std::vector<char*> argv;
    std::vector<std::string> copy = args;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = ::fork();
    if (pid == 0) {
        int fd = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0) {
            ::dup2(fd, 2);
            ::close(fd);
        }
        int devnull = ::open("/dev/null", O_RDWR);
        ::dup2(devnull, 0);
        ::dup2(devnull, 1);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    return pid;
}

// The PID plus a random 64-bit suffix keeps names apart across parallel test processes and across
// repeated calls in one process; the generator is static, so it is seeded only once.
std::filesystem::path tempFile(const std::string& stem) {
    static std::mt19937_64 rng{std::random_device{}()};
    return std::filesystem::temp_directory_path() /
           (stem + "-" + std::to_string(::getpid()) + "-" + std::to_string(rng()));
}

// Polls every 10 ms. It returns the exit code, or 128 plus the signal number when the child was
// killed (SIGKILL gives 137), or -1 when the limit passes first.
int waitPid(pid_t pid, std::chrono::milliseconds limit) {
    auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
        int status = 0;
        pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
}

}  // namespace

// Binding to port 0 on loopback lets the kernel choose a port, and getsockname reads that port
// back before the socket is closed.
int FreePort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

// With waitReady false, this returns right after spawning. Otherwise both waiting loops share one
// 20 s budget. It throws with the agent's stderr text when the agent exits, or when Status never
// answers in time.
AgentProcess::AgentProcess(std::vector<std::string> extraArgs, bool waitReady) {
    port_ = FreePort();
    stderrFile_ = tempFile("agent-stderr");
    std::vector<std::string> args{HA_AGENT_BINARY, "-Port", std::to_string(port_)};
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    pid_ = spawn(args, stderrFile_);
    if (!waitReady) return;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Wait for the listener with plain connects first: a gRPC channel that
    // fails early backs off for seconds before it tries again.
    while (std::chrono::steady_clock::now() < until && !LoopbackAccepts(port_) && Alive()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    while (std::chrono::steady_clock::now() < until) {
        if (Status()) return;
        if (!Alive()) throw std::runtime_error("agent exited: " + Stderr());
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    throw std::runtime_error("agent did not answer Status: " + Stderr());
}

// The child is killed with SIGKILL and then reaped. The error_code overload of remove keeps a
// missing file from throwing out of the destructor.
AgentProcess::~AgentProcess() {
    if (pid_ > 0 && Alive()) {
        ::kill(pid_, SIGKILL);
        waitPid(pid_, std::chrono::seconds(10));
    }
    std::error_code ec;
    std::filesystem::remove(stderrFile_, ec);
}

// WNOHANG makes this a non-blocking check. Once the child is reaped, pid_ becomes -1, so the
// destructor will not signal a PID that may have been reused. Both "still running" and a waitpid
// error count as alive.
bool AgentProcess::Alive() {
    if (pid_ <= 0) return false;
    int status = 0;
    pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
        pid_ = -1;
        return false;
    }
    return true;
}

// pid_ is cleared only when the child was actually reaped; a timeout (-1) leaves it set, so the
// destructor still kills the child.
int AgentProcess::WaitExit(std::chrono::milliseconds limit) {
    int r = waitPid(pid_, limit);
    if (r >= 0) pid_ = -1;
    return r;
}

// Rereads the whole file on each call. The file grows while the agent runs, so callers that wait
// for a message poll this method.
std::string AgentProcess::Stderr() const {
    std::ifstream in(stderrFile_);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Created on first use and then shared by every stub, so all RPCs of one AgentProcess go over one
// channel.
std::shared_ptr<grpc::Channel> AgentProcess::channel() {
    if (!channel_) channel_ = grpc::CreateChannel(address(), grpc::InsecureChannelCredentials());
    return channel_;
}

namespace {
// The deadline is measured from the moment of the call. A failed RPC gives "<rpc error: ...>", and
// a reply with startdate or enddate set gives "<dates set>". A test that compares data text fails
// in both cases, and otherwise sees only the data field.
template <typename Fn>
std::string call(std::chrono::seconds deadline, Fn fn) {
    grpc::ClientContext ctx;
    ctx.set_deadline(std::chrono::system_clock::now() + deadline);
    ::Output out;
    grpc::Status st = fn(ctx, out);
    if (!st.ok()) return "<rpc error: " + st.error_message() + ">";
    if (out.startdate() != 0 || out.enddate() != 0) return "<dates set>";
    return out.data();
}
}  // namespace

// Only Get takes a deadline, 30 s by default; Add, Remove and Init use a fixed 10 s.
std::string AgentProcess::Get(int name, const std::string& id, std::chrono::seconds deadline) {
    auto stub = ::Data::NewStub(channel());
    return call(deadline, [&](grpc::ClientContext& ctx, ::Output& out) {
        ::Input in;
        in.set_name(static_cast<::Crawlers>(name));
        in.set_id(id);
        return stub->Get(&ctx, in, &out);
    });
}

std::string AgentProcess::Add(int name, const std::string& id) {
    auto stub = ::Config::NewStub(channel());
    return call(std::chrono::seconds(10), [&](grpc::ClientContext& ctx, ::Output& out) {
        ::Input in;
        in.set_name(static_cast<::Crawlers>(name));
        in.set_id(id);
        return stub->Add(&ctx, in, &out);
    });
}

std::string AgentProcess::Remove(int name, const std::string& id) {
    auto stub = ::Config::NewStub(channel());
    return call(std::chrono::seconds(10), [&](grpc::ClientContext& ctx, ::Output& out) {
        ::Input in;
        in.set_name(static_cast<::Crawlers>(name));
        in.set_id(id);
        return stub->Remove(&ctx, in, &out);
    });
}

// Each pair becomes one entry of the request, kept in the given order; an empty vector sends an
// empty array.
std::string AgentProcess::Init(const std::vector<std::pair<int, std::string>>& entries) {
    auto stub = ::Config::NewStub(channel());
    return call(std::chrono::seconds(10), [&](grpc::ClientContext& ctx, ::Output& out) {
        ::InputArray in;
        for (const auto& [name, path] : entries) {
            auto* e = in.add_in();
            e->set_name(static_cast<::Crawlers>(name));
            e->set_path(path);
        }
        return stub->Init(&ctx, in, &out);
    });
}

// The 500 ms deadline keeps each try short, which matters inside the constructor's polling loop.
// The result is true only when the RPC succeeds and the reply's check field is true.
bool AgentProcess::Status() {
    auto stub = ::Status::NewStub(channel());
    grpc::ClientContext ctx;
    ctx.set_deadline(std::chrono::system_clock::now() + std::chrono::milliseconds(500));
    ::Empty in;
    ::Boolean out;
    return stub->Status(&ctx, in, &out).ok() && out.check();
}

// Unlike AgentProcess, this adds no -Port. On timeout the child is killed and reaped, and status
// stays -1. Standard error is read in both cases and the file is then removed.
RunResult RunAgent(const std::vector<std::string>& args, std::chrono::milliseconds limit) {
    auto errFile = tempFile("agent-run");
    std::vector<std::string> full{HA_AGENT_BINARY};
    full.insert(full.end(), args.begin(), args.end());
    pid_t pid = spawn(full, errFile);
    RunResult r;
    r.status = waitPid(pid, limit);
    if (r.status < 0) {
        ::kill(pid, SIGKILL);
        waitPid(pid, std::chrono::seconds(5));
    }
    std::ifstream in(errFile);
    std::stringstream ss;
    ss << in.rdbuf();
    r.err = ss.str();
    std::error_code ec;
    std::filesystem::remove(errFile, ec);
    return r;
}

TempDir::TempDir() {
    dir_ = tempFile("agent-targets");
    std::filesystem::create_directories(dir_);
}

// Owner permissions are restored on the directory itself so that remove_all can list and delete
// it; errors are ignored.
TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::permissions(dir_, std::filesystem::perms::owner_all, ec);
    std::filesystem::remove_all(dir_, ec);
}

// Binary mode writes the text byte for byte. The bare name is returned, not the full path, because
// tests pass it as the id in Get and Add.
std::string TempDir::Write(const std::string& name, const std::string& text) const {
    std::ofstream(dir_ / name, std::ios::binary) << text;
    return name;
}

std::string TargetJson(const std::string& ip, const std::string& port, const std::string& portType, bool ssl) {
    return R"({"id":"t","target":{"Auth":{},"Connection":{"ip":")" + ip + R"(","port":")" + port + R"(","portType":")" +
           portType + R"(","ssl":)" + (ssl ? "true" : "false") +
           R"(}},"schedule":{"interval":"10"},"crawler":{"name":"x","container":"y"},"items":[]})";
}

std::string TempDir::Target(const std::string& name, const std::string& ip, const std::string& port,
                            const std::string& portType, bool ssl) const {
    return Write(name, TargetJson(ip, port, portType, ssl));
}

// The completion handler fulfils the promise, and f.get blocks the calling thread until then. An
// exception from the coroutine becomes the verdict {false, "exception"}.
crawler::Verdict RunCheck(crawler::SocketHeahthCrawler& c, const std::string& ip, const std::string& port,
                          const std::string& portType, bool ssl, crawler::Trace trace) {
    config::Config cfg;
    cfg.Target.Connection = {ip, port, portType, ssl};
    std::promise<crawler::Verdict> p;
    auto f = p.get_future();
    asio::co_spawn(c.Engine().Next(), c.CheckHeahth(cfg, std::move(trace)),
                   [&p](std::exception_ptr e, crawler::Verdict v) {
                       if (e) v = {false, "exception"};
                       p.set_value(v);
                   });
    return f.get();
}

std::string ServerPort(const char* envName) {
    const char* v = std::getenv(envName);
    return v ? v : "";
}

// An unset variable records a non-fatal failure and returns an empty string, so the test keeps
// running.
std::string RequirePort(const char* envName) {
    std::string p = ServerPort(envName);
    if (p.empty()) ADD_FAILURE() << envName << " is not set: start the test servers (scripts/test.sh)";
    return p;
}

}  // namespace testing_support
