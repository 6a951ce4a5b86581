// healthctl against a running agent and a real redis-server; the standard
// health and reflection services of the agent.
#include <gtest/gtest.h>

#include <grpcpp/generic/generic_stub.h>
#include <grpcpp/grpcpp.h>

#include <sys/wait.h>

#include <array>
#include <condition_variable>
#include <mutex>
#include <cstdio>
#include <memory>

#include "tests/support/agent.h"
#include "tests/support/peer.h"

namespace {

using testing_support::AgentProcess;
using testing_support::TempDir;

// Holds one healthctl run: `status` is its exit code, or -1 when it did not exit normally, and
// `out` is everything it wrote to standard output.
struct Run {
    int status;
    std::string out;
};

// Runs the binary through the shell with `args` appended unquoted. It collects standard output in
// chunks of up to 4095 bytes, so a longer line arrives in pieces that are joined again in `out`.
Run healthctl(const std::string& args) {
    // Standard output only: what scripts read. Errors go to standard error.
    std::string cmd = std::string(HA_HEALTHCTL_BINARY) + " " + args + " 2>/dev/null";
    Run r{-1, {}};
    // pclose is the deleter, so the pipe is closed even if reading throws. The release below hands
    // the pointer over so that pclose runs only once.
    std::unique_ptr<FILE, int (*)(FILE*)> p(::popen(cmd.c_str(), "r"), ::pclose);
    std::array<char, 4096> buf{};
    while (std::fgets(buf.data(), buf.size(), p.get())) r.out += buf.data();
    int st = ::pclose(p.release());
    // A run ended by a signal gives -1, which matches none of the statuses the tests expect.
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

// ADD_FAILURE records the failure but lets the test go on. With an empty port the later checks
// then fail on their own rather than aborting here.
std::string redisPort() {
    std::string p = testing_support::ServerPort("HA_REDIS_PORT");
    if (p.empty()) ADD_FAILURE() << "HA_REDIS_PORT is not set: start the test servers (scripts/test.sh)";
    return p;
}

// The steps depend on their order: init creates the redis target, remove makes the next get fail
// with 1, and add restores it for the --json get.
TEST(Healthctl, SubcommandsAndExitStatuses) {
    AgentProcess agent;
    TempDir dir;
    dir.Target("redis.json", "127.0.0.1", redisPort());
    dir.Target("closed.json", "127.0.0.1", testing_support::ClosedPort());
    // The trailing space lets each subcommand be appended directly.
    const std::string addr = "--addr " + agent.address() + " ";

    EXPECT_EQ(healthctl(addr + "status").status, 0);
    auto init = healthctl(addr + "init redis " + dir.path());
    EXPECT_EQ(init.status, 0) << init.out;
    EXPECT_EQ(init.out, "true\n");
    EXPECT_EQ(healthctl(addr + "get HEALTH_REDIS redis.json").out, "true\n");
    // 14 is the number that `list` prints beside HEALTH_REDIS, so a name can be given either way.
    EXPECT_EQ(healthctl(addr + "get 14 redis.json").status, 0);
    auto closed = healthctl(addr + "get redis closed.json");
    EXPECT_EQ(closed.status, 1);
    EXPECT_EQ(closed.out, "false\n");
    EXPECT_EQ(healthctl(addr + "remove redis redis.json").status, 0);
    EXPECT_EQ(healthctl(addr + "get redis redis.json").status, 1);
    EXPECT_EQ(healthctl(addr + "add redis redis.json").status, 0);
    auto json = healthctl(addr + "--json get redis redis.json");
    EXPECT_EQ(json.out, R"({"command":"get","data":"true","id":"redis.json","name":"HEALTH_REDIS"})"
                        "\n");
    // Name 25 shows "-" in the list below; a get on it exits 1 with this text on standard output.
    auto unassigned = healthctl(addr + "get sql x");
    EXPECT_EQ(unassigned.status, 1);
    EXPECT_EQ(unassigned.out, "Not Assign Crawler\n");

    auto list = healthctl(addr + "list");
    EXPECT_EQ(list.status, 0);
    EXPECT_NE(list.out.find("14  HEALTH_REDIS"), std::string::npos) << list.out;
    EXPECT_NE(list.out.find("25  SQL                      -"), std::string::npos) << list.out;
}

// The empty string, an unknown subcommand, missing arguments, an unknown name and an unknown flag
// each exit 2. So does an agent that cannot be reached.
TEST(Healthctl, UsageAndRpcErrorsExitTwo) {
    for (const char* args : {"", "bogus", "get redis", "get nosuchname x", "--frobnicate status", "init redis"}) {
        EXPECT_EQ(healthctl(args).status, 2) << args;
    }
    auto down = healthctl("--addr 127.0.0.1:" + testing_support::ClosedPort() + " status");
    EXPECT_EQ(down.status, 2) << down.out;
}

// probe needs no agent: it talks to redis itself, and -v prints the bytes sent in hex.
TEST(Healthctl, ProbeShowsTheDialogue) {
    auto r = healthctl("probe redis 127.0.0.1:" + redisPort() + " -v");
    EXPECT_EQ(r.status, 0) << r.out;
    // The PING as sent: *1\r\n$4\r\nping\r\n
    EXPECT_NE(r.out.find("2a 31 0d 0a 24 34 0d 0a 70 69 6e 67 0d 0a"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("+PONG"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("verdict: true"), std::string::npos) << r.out;

    // The http check against redis judges the first reply as FAIL, so probe exits 1.
    auto wrong = healthctl("probe http 127.0.0.1:" + redisPort() + " -v");
    EXPECT_EQ(wrong.status, 1) << wrong.out;
    EXPECT_NE(wrong.out.find("judged at index 0: FAIL"), std::string::npos) << wrong.out;
}

// A generic stub is used, so the test needs no generated message code; requests and replies are
// handled as raw protobuf bytes.
TEST(StandardServices, HealthAndReflection) {
    AgentProcess agent;
    auto channel = grpc::CreateChannel(agent.address(), grpc::InsecureChannelCredentials());
    grpc::GenericStub stub(channel);

    // grpc.health.v1.Health/Check with an empty request (all services):
    // the answer's field 1 is SERVING (1), on the wire 08 01.
    grpc::ClientContext ctx;
    // The deadline bounds the wait below. The callback sets `done` under the mutex, and the wait
    // loops until it is set.
    ctx.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(10));
    grpc::Slice empty(std::string{});
    // A buffer made of one empty slice is an empty protobuf message, which asks about all
    // services.
    grpc::ByteBuffer request(&empty, 1), response;
    grpc::Status st;
    std::mutex mu;
    std::condition_variable cv;
    bool done = false;
    stub.UnaryCall(&ctx, "/grpc.health.v1.Health/Check", grpc::StubOptions(), &request, &response,
                   [&](grpc::Status s) {
                       std::lock_guard l(mu);
                       st = s;
                       done = true;
                       cv.notify_all();
                   });
    {
        std::unique_lock l(mu);
        cv.wait(l, [&] { return done; });
    }
    ASSERT_TRUE(st.ok()) << st.error_message();
    std::vector<grpc::Slice> slices;
    ASSERT_TRUE(response.Dump(&slices).ok());
    std::string bytes;
    for (auto& s : slices) bytes.append(reinterpret_cast<const char*>(s.begin()), s.size());
    // 0x08 is the tag of field 1 as a varint (1<<3 | 0), and 0x01 is SERVING.
    EXPECT_EQ(bytes, std::string("\x08\x01", 2));

    // Server reflection: list_services (field 7, "*") names the agent's services.
    grpc::CompletionQueue cq;
    grpc::ClientContext rctx;
    rctx.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(10));
    // The bidirectional stream is driven on the completion queue one operation at a time, so each
    // cq.Next belongs to the operation just started and its tag is not compared.
    auto call = stub.PrepareCall(&rctx, "/grpc.reflection.v1alpha.ServerReflection/ServerReflectionInfo", &cq);
    void* tag = nullptr;
    bool ok = false;
    call->StartCall(reinterpret_cast<void*>(1));
    ASSERT_TRUE(cq.Next(&tag, &ok) && ok);
    // 0x3a is field 7 with wire type 2 (7<<3 | 2 = 58), followed by length 1 and "*".
    grpc::Slice req(std::string("\x3a\x01\x2a", 3));
    grpc::ByteBuffer reqBuf(&req, 1);
    call->Write(reqBuf, reinterpret_cast<void*>(2));
    ASSERT_TRUE(cq.Next(&tag, &ok) && ok);
    grpc::ByteBuffer respBuf;
    call->Read(&respBuf, reinterpret_cast<void*>(3));
    ASSERT_TRUE(cq.Next(&tag, &ok) && ok);
    std::vector<grpc::Slice> rs;
    ASSERT_TRUE(respBuf.Dump(&rs).ok());
    std::string names;
    for (auto& s : rs) names.append(reinterpret_cast<const char*>(s.begin()), s.size());
    // A plain substring search on the raw reply bytes is enough to find each service name.
    for (const char* svc : {"Config", "Data", "Status", "grpc.health.v1.Health"}) {
        EXPECT_NE(names.find(svc), std::string::npos) << svc;
    }
    // WritesDone and then Finish close the stream. The queue is then shut down and drained until
    // Next returns false, which is required before the queue is destroyed.
    call->WritesDone(reinterpret_cast<void*>(4));
    cq.Next(&tag, &ok);
    grpc::Status fin;
    call->Finish(&fin, reinterpret_cast<void*>(5));
    cq.Next(&tag, &ok);
    cq.Shutdown();
    while (cq.Next(&tag, &ok)) {
    }
}

}  // namespace
