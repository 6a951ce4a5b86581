// The three RPC service objects. Each request names a crawler by its
// Crawlers value; the object looks it up in the registry and packs the answer.
#pragma once

#include "engine/heap_trim.h"
#include "grpc.grpc.pb.h"
#include "service/registry.h"

namespace service {

inline constexpr const char* kNotAssign = "Not Assign Crawler";

class ConfigServer final : public ::Config::CallbackService {
public:
    explicit ConfigServer(const Registry& registry) : registry_(registry) {}
    grpc::ServerUnaryReactor* Add(grpc::CallbackServerContext* ctx, const ::Input* req, ::Output* out) override;
    grpc::ServerUnaryReactor* Init(grpc::CallbackServerContext* ctx, const ::InputArray* req, ::Output* out) override;
    grpc::ServerUnaryReactor* Remove(grpc::CallbackServerContext* ctx, const ::Input* req, ::Output* out) override;

private:
    const Registry& registry_;
};

class DataServer final : public ::Data::CallbackService {
public:
    // `trimmer`, when given, is told when each call starts and ends.
    explicit DataServer(const Registry& registry, engine::HeapTrimmer* trimmer = nullptr)
        : registry_(registry), trimmer_(trimmer) {}
    // Finishes when the check completes; no thread waits for the target.
    grpc::ServerUnaryReactor* Get(grpc::CallbackServerContext* ctx, const ::Input* req, ::Output* out) override;

private:
    const Registry& registry_;
    engine::HeapTrimmer* trimmer_;
};

class StatusServer final : public ::Status::CallbackService {
public:
    grpc::ServerUnaryReactor* Status(grpc::CallbackServerContext* ctx, const ::Empty* req, ::Boolean* out) override;
};

}  // namespace service
