// The crawler interface the RPC dispatcher calls, the judging interface, and
// CrawlerImpl: the base of every crawler, holding its config store.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "crawler/config/config.h"

namespace crawler {

// Bytes and an error text; an empty error means success.
struct Result {
    std::string bytes;
    std::string error;
};

// Receives the outcome of an operation that may complete later, on any
// thread. Called exactly once.
using Done = std::function<void(Result)>;

class Crawler {
public:
    virtual ~Crawler() = default;
    virtual Result Add(const std::string& id) = 0;
    // Completes through done, possibly after returning; never blocks on a target.
    virtual void Get(const std::string& id, Done done) = 0;
    virtual Result Init(const std::string& path) = 0;
    virtual Result Remove(const std::string& id) = 0;
};

// A crawler's judging operation: checks one configuration.
class Internal {
public:
    virtual ~Internal() = default;
    virtual void Judge(config::Config cfg, Done done) = 0;
};

// The JSON encoding of a boolean: "true" or "false".
inline std::string EncodeBool(bool v) { return v ? "true" : "false"; }

// Why an id cannot name a file of the crawler's directory, or empty if it can.
// A config id is a file name, never a path.
std::string CheckConfigId(const std::string& id);

class CrawlerImpl : public Crawler {
public:
    Result Add(const std::string& id) override;
    void Get(const std::string& id, Done done) override;
    Result Init(const std::string& path) override;
    Result Remove(const std::string& id) override;

    config::Config GetConfig(const std::string& id) const;
    void PutConfig(const std::string& id, const config::Config& cfg);
    void SetInternal(Internal* internal);

private:
    mutable std::mutex mu_;
    std::map<std::string, config::Config> configs;
    Internal* internal = nullptr;
    std::string configPath;
};

// Reads a whole configuration file: regular files only, at most
// config::kMaxConfigFileBytes, never blocking on special files.
Result ReadConfigFile(const std::string& path);

}  // namespace crawler
