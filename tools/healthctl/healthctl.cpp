// healthctl: command-line client of the agent, and an in-process probe that
// shows each step of one check's dialogue.
//
// Exit status: 0 when the answer is "true", 1 for any other answer, 2 for a
// usage error or a failed RPC.
#include <asio/co_spawn.hpp>
#include <cctype>
#include <cstdio>
#include <future>
#include <grpcpp/grpcpp.h>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "grpc.grpc.pb.h"
#include "crawler/socket_health_crawler.h"
#include "service/registry.h"

namespace {

// Printed on standard error by usage() and on standard output for -h. The list command asks about
// numbers 0 through 30, which are the 31 names this text promises, so the two must change
// together.
constexpr const char* kUsage = R"(usage: healthctl [--addr HOST:PORT] [--json] COMMAND ...

commands:
  status                          ask whether the agent is serving
  list                            the 31 crawler names, their numbers, and whether the agent has them
  init NAME DIR/ [NAME DIR/ ...]  load every target file of DIR/ into crawler NAME
  add NAME ID                     load (or reload) target file ID of NAME's directory
  remove NAME ID                  drop target ID
  get NAME ID                     check target ID: prints true or false
  probe NAME HOST:PORT [--udp] [--ssl] [-v]
                                  run one check here, without an agent, with the agent's code;
                                  -v prints every byte sent and received and each judgement

NAME is a crawler name (HEALTH_REDIS), its short form (redis) or its number (14).
--addr defaults to localhost:50000. Exit status: 0 for true, 1 for false, 2 for errors.
)";

// Filled by main's argument loop. Flags are recognised anywhere on the line, and every other token
// lands in args in its original order, so args[0] is always the command.
struct Options {
    std::string addr = "localhost:50000";
    bool json = false;
    bool verbose = false;
    bool udp = false;
    bool ssl = false;
    std::vector<std::string> args;
};

// Returns 2 so that callers can write "return usage(...)" and hand it straight back as the exit
// status. An empty reason prints only the usage text.
int usage(const std::string& why) {
    if (!why.empty()) std::cerr << "healthctl: " << why << "\n";
    std::cerr << kUsage;
    return 2;
}

std::string upper(std::string s) {
    // Each char is cast to unsigned char first, because toupper is undefined for negative values
    // other than EOF.
    for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// HEALTH_REDIS, redis or 14.
std::optional<int> crawlerValue(const std::string& name) {
    // A leading digit or '-' selects the numeric path. stoi must consume the whole string, so "14"
    // gives 14, while "14x" or an out-of-range value gives nullopt with no fallback to a name
    // lookup. The number itself is not checked against the known crawlers here.
    if (!name.empty() && (std::isdigit(static_cast<unsigned char>(name[0])) || name[0] == '-')) {
        try {
            std::size_t used = 0;
            int v = std::stoi(name, &used);
            if (used == name.size()) return v;
        } catch (const std::exception&) {
        }
        return std::nullopt;
    }
    // The prefixed form is tried first, so "redis" is looked up as "HEALTH_REDIS". Only if that
    // fails is the uppercased input tried as given, which lets "HEALTH_REDIS" or "health_redis"
    // resolve too.
    if (auto v = service::CrawlerValue("HEALTH_" + upper(name))) return v;
    return service::CrawlerValue(upper(name));
}

// Prints 16 bytes per row: a hex offset, the hex bytes, then printable characters with '.' for the
// rest. For example, 20 bytes give rows 0000 and 0010. The second row has 4 bytes and 12 blank
// three-space slots, so its text column lines up with the first.
void printHex(const char* dir, std::span<const std::uint8_t> bytes) {
    std::printf("  %s %zu bytes\n", dir, bytes.size());
    for (std::size_t off = 0; off < bytes.size(); off += 16) {
        std::printf("    %04zx  ", off);
        for (std::size_t i = 0; i < 16; ++i) {
            if (off + i < bytes.size()) {
                std::printf("%02x ", bytes[off + i]);
            } else {
                std::printf("   ");
            }
        }
        std::printf(" |");
        for (std::size_t i = off; i < std::min(bytes.size(), off + 16); ++i) {
            std::putchar(std::isprint(bytes[i]) ? bytes[i] : '.');
        }
        std::printf("|\n");
    }
}

// Prints data either as a bare line or as a JSON object in which name and id appear only when
// non-empty. The exit status is 0 only when data is exactly "true", so any other reply text gives
// 1.
int answer(const Options& o, const std::string& command, const std::string& name, const std::string& id,
           const std::string& data) {
    if (o.json) {
        nlohmann::json j{{"command", command}, {"data", data}};
        if (!name.empty()) j["name"] = name;
        if (!id.empty()) j["id"] = id;
        std::cout << j.dump() << "\n";
    } else {
        std::cout << data << "\n";
    }
    return data == "true" ? 0 : 1;
}

// With --json an error object is also written to standard output, so a JSON reader still gets one
// line. The human message always goes to standard error, and the exit status is 2.
int rpcError(const Options& o, const grpc::Status& st) {
    if (o.json) {
        std::cout << nlohmann::json{{"error", st.error_message()}, {"code", static_cast<int>(st.error_code())}}.dump()
                  << "\n";
    }
    std::cerr << "healthctl: rpc to " << o.addr << " failed: " << st.error_message() << "\n";
    return 2;
}

// A grpc::ClientContext must not be reused across calls, so each RPC, including every iteration of
// list, gets a fresh one. The deadline is an absolute point: now plus the given seconds.
std::unique_ptr<grpc::ClientContext> context(int seconds) {
    auto ctx = std::make_unique<grpc::ClientContext>();
    ctx->set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(seconds));
    return ctx;
}

// Builds the crawler set in this process on a one-thread engine, in the same way initCrawlers
// does, then runs a single check without contacting an agent. The named entry must exist and must
// be a SocketHeahthCrawler, otherwise the exit status is 2.
int probe(const Options& o, int value, const std::string& target) {
    engine::Engine eng(1);
    service::Registry registry;
    service::Settings settings;
    service::initCrawlers(registry, eng, settings);
    auto it = registry.find(service::CrawlerName(value));
    if (it == registry.end()) return usage("no check is registered as " + service::CrawlerName(value));
    auto* c = dynamic_cast<crawler::SocketHeahthCrawler*>(it->second.get());
    if (c == nullptr) return usage("not a health check: " + service::CrawlerName(value));

    // The split is at the last colon, so "::1:6379" gives host "::1" and port "6379". The port is
    // not validated here.
    auto colon = target.rfind(':');
    if (colon == std::string::npos) return usage("target must be HOST:PORT");
    config::Config cfg;
    cfg.Target.Connection = {target.substr(0, colon), target.substr(colon + 1), o.udp ? "udp" : "tcp", o.ssl};

    crawler::Trace trace;
    if (o.verbose) {
        std::printf("probe %s %s over %s%s, matcher %s\n", service::CrawlerName(value).c_str(), target.c_str(),
                    o.udp ? "udp" : "tcp", o.ssl ? "+tls" : "", c->GetMatcher()->ServiceName().c_str());
        // The printing callback is installed only with -v; otherwise the default-constructed trace
        // is passed unchanged to CheckHeahth.
        trace = [](const crawler::TraceEvent& ev) {
            using K = crawler::TraceEvent::Kind;
            switch (ev.kind) {
                case K::Dial:
                    std::printf(ev.ok ? "connected\n" : "connect failed: %s\n", ev.text.c_str());
                    break;
                case K::Sent:
                    std::printf("packet %d:\n", ev.index);
                    printHex("sent", ev.bytes);
                    break;
                case K::Received: printHex("received", ev.bytes); break;
                case K::NoResponse:
                    std::printf("  index %d needs no judgement: the check ends true\n", ev.index);
                    break;
                case K::Judged:
                    std::printf("  judged at index %d: %s\n", ev.index, ev.ok ? "pass" : "FAIL");
                    break;
                case K::Verdict: std::printf("verdict: %s\n", ev.ok ? "true" : "false"); break;
            }
        };
    }
    // The check runs as a coroutine on the engine's thread. The promise carries its verdict back,
    // and get() blocks this thread until the completion handler runs, which is also why capturing
    // done by reference is sound. If the coroutine throws, the verdict becomes unhealthy with
    // "internal error".
    std::promise<crawler::Verdict> done;
    asio::co_spawn(eng.Next(), c->CheckHeahth(cfg, trace), [&](std::exception_ptr e, crawler::Verdict v) {
        if (e) v = {false, "internal error"};
        done.set_value(v);
    });
    crawler::Verdict v = done.get_future().get();
    // Error text is printed only with -v; the printed answer is still just the encoded boolean,
    // and the target takes the id slot.
    if (!v.error.empty() && o.verbose) std::printf("error: %s\n", v.error.c_str());
    return answer(o, "probe", service::CrawlerName(value), target, crawler::EncodeBool(v.healthy));
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    // A token that starts with '-' followed by a digit is kept as an argument rather than rejected
    // as an option, so a number such as "-1" still reaches crawlerValue. A lone "-" is kept as
    // well.
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--addr" || a == "-addr") {
            if (++i >= argc) return usage("--addr needs a value");
            o.addr = argv[i];
        } else if (a.rfind("--addr=", 0) == 0) {
            // Skips the seven characters of "--addr=".
            o.addr = a.substr(7);
        } else if (a == "--json") {
            o.json = true;
        } else if (a == "-v" || a == "--verbose") {
            o.verbose = true;
        } else if (a == "--udp") {
            o.udp = true;
        } else if (a == "--ssl") {
            o.ssl = true;
        } else if (a == "-h" || a == "--help") {
            std::cout << kUsage;
            return 0;
        } else if (a.size() > 1 && a[0] == '-' && !std::isdigit(static_cast<unsigned char>(a[1]))) {
            return usage("unknown option " + a);
        } else {
            o.args.push_back(a);
        }
    }
    if (o.args.empty()) return usage("");
    const std::string cmd = o.args[0];
    const std::vector<std::string> rest(o.args.begin() + 1, o.args.end());
    // The channel is created before dispatch, even for probe, which never uses it. It has no TLS.
    auto channel = grpc::CreateChannel(o.addr, grpc::InsecureChannelCredentials());

    if (cmd == "status") {
        if (!rest.empty()) return usage("status takes no arguments");
        ::Empty in;
        ::Boolean out;
        auto ctx = context(10);
        auto st = ::Status::NewStub(channel)->Status(ctx.get(), in, &out);
        if (!st.ok()) return rpcError(o, st);
        return answer(o, cmd, "", "", out.check() ? "true" : "false");
    }
    if (cmd == "list") {
        if (!rest.empty()) return usage("list takes no arguments");
        auto stub = ::Data::NewStub(channel);
        nlohmann::json rows = nlohmann::json::array();
        // Sends 31 Get calls one after another, each with its own 10-second deadline. A failed
        // call stops with status 2, and in text mode the rows already printed stay on screen.
        for (int v = 0; v <= 30; ++v) {
            // An empty id is never stored: a registered crawler answers false at
            // once, an unregistered name "Not Assign Crawler".
            ::Input in;
            in.set_name(static_cast<::Crawlers>(v));
            ::Output out;
            auto ctx = context(10);
            auto st = stub->Get(ctx.get(), in, &out);
            if (!st.ok()) return rpcError(o, st);
            // Registration is judged only by an exact match on this reply string.
            bool registered = out.data() != "Not Assign Crawler";
            if (o.json) {
                rows.push_back({{"name", service::CrawlerName(v)}, {"value", v}, {"registered", registered}});
            } else {
                std::printf("%2d  %-24s %s\n", v, service::CrawlerName(v).c_str(),
                            registered ? "registered" : "-");
            }
        }
        if (o.json) std::cout << rows.dump() << "\n";
        return 0;
    }
    if (cmd == "init") {
        // There must be at least one NAME DIR/ pair and no odd argument left over; every name is
        // resolved before any RPC is sent.
        if (rest.empty() || rest.size() % 2 != 0) return usage("init needs NAME DIR/ pairs");
        ::InputArray in;
        for (std::size_t i = 0; i < rest.size(); i += 2) {
            auto v = crawlerValue(rest[i]);
            if (!v) return usage("unknown crawler name " + rest[i]);
            auto* e = in.add_in();
            e->set_name(static_cast<::Crawlers>(*v));
            e->set_path(rest[i + 1]);
        }
        ::Output out;
        auto ctx = context(60);
        auto st = ::Config::NewStub(channel)->Init(ctx.get(), in, &out);
        if (!st.ok()) return rpcError(o, st);
        return answer(o, cmd, "", "", out.data());
    }
    if (cmd == "add" || cmd == "remove" || cmd == "get") {
        if (rest.size() != 2) return usage(cmd + " needs NAME ID");
        auto v = crawlerValue(rest[0]);
        if (!v) return usage("unknown crawler name " + rest[0]);
        ::Input in;
        in.set_name(static_cast<::Crawlers>(*v));
        in.set_id(rest[1]);
        ::Output out;
        // Deadlines are 120 s for get and 30 s for add and remove, against 60 s for init and 10 s
        // for status and list.
        auto ctx = context(cmd == "get" ? 120 : 30);
        grpc::Status st;
        if (cmd == "get") {
            st = ::Data::NewStub(channel)->Get(ctx.get(), in, &out);
        } else if (cmd == "add") {
            st = ::Config::NewStub(channel)->Add(ctx.get(), in, &out);
        } else {
            st = ::Config::NewStub(channel)->Remove(ctx.get(), in, &out);
        }
        if (!st.ok()) return rpcError(o, st);
        // The canonical crawler name is echoed, even when the user typed the short form or the
        // number.
        return answer(o, cmd, service::CrawlerName(*v), rest[1], out.data());
    }
    if (cmd == "probe") {
        // --udp, --ssl and -v were already taken out by the option loop, so exactly NAME and
        // HOST:PORT must remain.
        if (rest.size() != 2) return usage("probe needs NAME HOST:PORT");
        auto v = crawlerValue(rest[0]);
        if (!v) return usage("unknown crawler name " + rest[0]);
        return probe(o, *v, rest[1]);
    }
    return usage("unknown command " + cmd);
}
