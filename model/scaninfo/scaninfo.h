// The view of a probe run's target that a matcher is given.
#pragma once

#include <string>

namespace scaninfo {

class ServiceScanInfo {
public:
    virtual ~ServiceScanInfo() = default;
    virtual std::string GetIP() const = 0;
    virtual std::string GetPort() const = 0;
    virtual void SetHistory(const std::string& history) = 0;
};

struct ScanInfoImpl final : ServiceScanInfo {
    std::string Ip;
    std::string Port;

    ScanInfoImpl(std::string ip, std::string port) : Ip(std::move(ip)), Port(std::move(port)) {}
    std::string GetIP() const override { return Ip; }
    std::string GetPort() const override { return Port; }
    void SetHistory(const std::string&) override {}
};

}  // namespace scaninfo
