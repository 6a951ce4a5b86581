// The protocol matcher contract: which packets to send, whether the server
// speaks first, and whether each reply is what a genuine server answers.
// One instance serves every run of its crawler, so calls may overlap.
#pragma once

#include <asio/awaitable.hpp>
#include <string>

#include "engine/engine.h"
#include "matcher/packet/packet.h"
#include "model/scaninfo/scaninfo.h"

namespace matcher {

class Matcher {
public:
    virtual ~Matcher() = default;

    virtual bool IsError(int index, const packet::Packet* packet, scaninfo::ServiceScanInfo& info) = 0;
    // True: the reply at this index ends the run with true, unjudged.
    virtual bool IsNoResponse(int index) = 0;
    // True: the server speaks first; its greeting is judged at index 0.
    virtual bool IsPrePacket() = 0;
    virtual bool Match(int index, const packet::Packet* packet, scaninfo::ServiceScanInfo& info) = 0;
    virtual const packet::Packet* Packet(int index) = 0;
    virtual int PacketCount() = 0;
    virtual std::string ServiceName() = 0;

    // What the probe driver calls to judge a reply. Matchers whose judgement
    // does network I/O of its own override this so that the I/O runs on the
    // probe's event loop instead of blocking it.
    virtual asio::awaitable<bool> MatchAsync(int index, const packet::Packet* packet,
                                             scaninfo::ServiceScanInfo& info, engine::Engine& eng) {
        (void)eng;
        co_return Match(index, packet, info);
    }
};

// Base for matchers with a fixed list of probe packets and no other state.
class PacketListMatcher : public Matcher {
public:
    bool IsError(int, const packet::Packet*, scaninfo::ServiceScanInfo&) override { return false; }
    bool IsNoResponse(int) override { return false; }
    const packet::Packet* Packet(int index) override {
        return index >= 0 && index < PacketCount() ? &packets_[static_cast<std::size_t>(index)] : nullptr;
    }
    int PacketCount() override { return static_cast<int>(packets_.size()); }

    void AddPacket(packet::Packet p) { packets_.push_back(std::move(p)); }

protected:
    std::vector<packet::Packet> packets_;
};

}  // namespace matcher
