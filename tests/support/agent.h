// Test helpers around the agent: run the real binary on a free loopback
// port and call it over gRPC; write target files; run one check in-process.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "crawler/socket_health_crawler.h"
#include "grpc.grpc.pb.h"

namespace testing_support {

// A free TCP port on 127.0.0.1 (bound once, then released).
int FreePort();

// The agent binary as a child process; killed (by its PID) on destruction.
class AgentProcess {
public:
    // Starts the agent with `-Port <free port>` plus extra arguments and waits
    // until Status answers (or the process exits).
    explicit AgentProcess(std::vector<std::string> extraArgs = {}, bool waitReady = true);
    ~AgentProcess();
    AgentProcess(const AgentProcess&) = delete;
    AgentProcess& operator=(const AgentProcess&) = delete;

    std::string address() const { return "localhost:" + std::to_string(port_); }
    int port() const { return port_; }
    pid_t pid() const { return pid_; }
    // Waits for the process to exit; returns its exit status or -1 on timeout.
    int WaitExit(std::chrono::milliseconds limit = std::chrono::seconds(10));
    // Everything the agent wrote on standard error so far.
    std::string Stderr() const;
    bool Alive();

    // RPC helpers (each with a deadline).
    std::string Get(int name, const std::string& id, std::chrono::seconds deadline = std::chrono::seconds(30));
    std::string Add(int name, const std::string& id);
    std::string Remove(int name, const std::string& id);
    std::string Init(const std::vector<std::pair<int, std::string>>& entries);
    bool Status();

private:
    std::shared_ptr<grpc::Channel> channel();
    int port_ = 0;
    pid_t pid_ = -1;
    std::filesystem::path stderrFile_;
    std::shared_ptr<grpc::Channel> channel_;
};

// Runs an agent binary with exactly these arguments (no port added); returns
// exit status and standard error. For command-line tests.
struct RunResult {
    int status = -1;
    std::string err;
};
RunResult RunAgent(const std::vector<std::string>& args, std::chrono::milliseconds limit);

// A temporary directory, removed on destruction. path() ends with '/'.
class TempDir {
public:
    TempDir();
    ~TempDir();
    std::string path() const { return dir_.string() + "/"; }
    // Writes a file with this text; returns its name.
    std::string Write(const std::string& name, const std::string& text) const;
    // Writes a target file for ip/port/portType/ssl.
    std::string Target(const std::string& name, const std::string& ip, const std::string& port,
                       const std::string& portType = "tcp", bool ssl = false) const;

private:
    std::filesystem::path dir_;
};

// JSON text of a target configuration file.
std::string TargetJson(const std::string& ip, const std::string& port, const std::string& portType = "tcp",
                       bool ssl = false);

// Runs one probe run of `c` on its engine and waits for the verdict.
crawler::Verdict RunCheck(crawler::SocketHeahthCrawler& c, const std::string& ip, const std::string& port,
                          const std::string& portType = "tcp", bool ssl = false, crawler::Trace trace = {});

// The value of an environment variable naming a test server's port, or empty.
std::string ServerPort(const char* envName);
// The same, recording a test failure when the variable is not set.
std::string RequirePort(const char* envName);

}  // namespace testing_support
