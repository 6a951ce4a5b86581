/*
 * Implements the handlers of the three RPC services with the gRPC callback API. Each handler turns
 * the crawler value in the request into a name with CrawlerName and looks it up in the shared
 * registry. Add, Remove and Init finish their reactor before they return. Get passes a completion
 * callback to the crawler and returns its reactor unfinished. An unknown crawler value is not an
 * RPC error: the reply carries kNotAssign and the status is OK.
 */
#include "service/servers.h"

namespace service {
namespace {

// A value that has no enumeration name becomes its decimal digits, which are never a key. It
// therefore gives nullptr, just as a known but unregistered name does.
crawler::Crawler* find(const Registry& registry, int value) {
    auto it = registry.find(CrawlerName(value));
    return it == registry.end() ? nullptr : it->second.get();
}

template <typename Op>
grpc::ServerUnaryReactor* dispatch(const Registry& registry, grpc::CallbackServerContext* ctx, const ::Input* req,
                                   ::Output* out, Op op) {
    auto* reactor = ctx->DefaultReactor();
    if (auto* c = find(registry, req->name())) {
        // A crawler's error is dropped: data is whatever bytes came with it.
        out->set_data(op(*c, req->id()).bytes);
    } else {
        out->set_data(kNotAssign);
    }
    reactor->Finish(grpc::Status::OK);
    return reactor;
}

}  // namespace

grpc::ServerUnaryReactor* ConfigServer::Add(grpc::CallbackServerContext* ctx, const ::Input* req, ::Output* out) {
    return dispatch(registry_, ctx, req, out, [](crawler::Crawler& c, const std::string& id) { return c.Add(id); });
}

grpc::ServerUnaryReactor* ConfigServer::Remove(grpc::CallbackServerContext* ctx, const ::Input* req, ::Output* out) {
    return dispatch(registry_, ctx, req, out, [](crawler::Crawler& c, const std::string& id) { return c.Remove(id); });
}

grpc::ServerUnaryReactor* ConfigServer::Init(grpc::CallbackServerContext* ctx, const ::InputArray* req, ::Output* out) {
    auto* reactor = ctx->DefaultReactor();
    // Each entry's outcome replaces the last; an empty list leaves data empty.
    for (const auto& entry : req->in()) {
        if (auto* c = find(registry_, entry.name())) {
            out->set_data(c->Init(entry.path()).bytes);
        } else {
            out->set_data(kNotAssign);
        }
    }
    reactor->Finish(grpc::Status::OK);
    return reactor;
}

grpc::ServerUnaryReactor* DataServer::Get(grpc::CallbackServerContext* ctx, const ::Input* req, ::Output* out) {
    auto* reactor = ctx->DefaultReactor();
    auto* c = find(registry_, req->name());
    if (c == nullptr) {
        out->set_data(kNotAssign);
        reactor->Finish(grpc::Status::OK);
        return reactor;
    }
    // Begin runs before the check is handed off and End runs after Finish inside the callback, so
    // together they bracket each check. The not-found path returns earlier and calls neither.
    if (trimmer_) trimmer_->Begin();
    // The reply and the call stay alive until Finish.
    c->Get(req->id(), [reactor, out, trimmer = trimmer_](crawler::Result r) {
        out->set_data(std::move(r.bytes));
        reactor->Finish(grpc::Status::OK);
        if (trimmer) trimmer->End();
    });
    return reactor;
}

grpc::ServerUnaryReactor* StatusServer::Status(grpc::CallbackServerContext* ctx, const ::Empty*, ::Boolean* out) {
    out->set_check(true);
    auto* reactor = ctx->DefaultReactor();
    reactor->Finish(grpc::Status::OK);
    return reactor;
}

}  // namespace service
