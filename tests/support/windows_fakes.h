// Loopback stand-ins for Windows services that have no counterpart in
// Debian, each answering as a Windows server does on the wire:
// - a domain controller's LDAP port (root DSE search and anonymous bind,
//   encoded the way that directory encodes its messages),
// - the DCE/RPC endpoint mapper port offering the DCOM object exporter
//   (IOXIDResolver: bind and ServerAlive),
// - the NetBIOS session service, which refuses names it does not hold.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "tests/support/peer.h"

namespace testing_support {

class DirectoryControllerFake {
public:
    DirectoryControllerFake();
    std::string port() const { return peer_->port(); }
    // Unbind requests received, over all connections.
    int unbinds() const { return unbinds_->load(); }

private:
    std::shared_ptr<std::atomic<int>> unbinds_ = std::make_shared<std::atomic<int>>(0);
    std::unique_ptr<TcpPeer> peer_;
};

class ObjectExporterFake {
public:
    ObjectExporterFake();
    std::string port() const { return peer_->port(); }
    // ServerAlive calls answered.
    int alives() const { return alives_->load(); }

private:
    std::shared_ptr<std::atomic<int>> alives_ = std::make_shared<std::atomic<int>>(0);
    std::unique_ptr<TcpPeer> peer_;
};

class NetBiosSessionFake {
public:
    // `hostName`: the one NetBIOS name (server service, suffix 0x20) held.
    explicit NetBiosSessionFake(std::string hostName = "DC1");
    std::string port() const { return peer_->port(); }

private:
    std::unique_ptr<TcpPeer> peer_;
};

}  // namespace testing_support
