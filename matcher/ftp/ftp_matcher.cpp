#include "matcher/ftp/ftp_matcher.h"

#include <spdlog/spdlog.h>

#include "matcher/ftp/ftps.h"
#include "util/log/log.h"

namespace ftp {

packet::Packet SystPacket() {
    return packet::Packet::Of(std::string_view("SYST\r\n"));
}
packet::Packet PassPacket() {
    return packet::Packet::Of(std::string_view("PASS \r\n"));
}
packet::Packet QuitPacket() {
    return packet::Packet::Of(std::string_view("QUIT\r\n"));
}

bool ReplyCodeIn(const packet::Packet& reply, std::initializer_list<std::string_view> codes) {
    std::string_view text = reply.Text();
    if (text.size() < 3) return false;
    std::string_view code = text.substr(0, 3);
    for (std::string_view c : codes) {
        if (code == c) return true;
    }
    return false;
}

bool FTPMatcher::Match(int index, const packet::Packet* packet, scaninfo::ServiceScanInfo&) {
    if (packet == nullptr || packet->Buffer.empty() || packet->Len == 0) {
        hlog::Leveled().error("Packet nil");
        return false;
    }
    switch (index) {
        case 0:  // greeting: 220 service ready, 120 ready in a few minutes
            return ReplyCodeIn(*packet, {"120", "220"});
        case 1:  // SYST: 215 system type; 500-502 not understood or not
                 // implemented; 530 not logged in, from servers that allow
                 // nothing before login
            return ReplyCodeIn(*packet, {"215", "500", "501", "502", "530"});
        case 2:  // PASS without USER: 332 need account, 501/502, 503 bad
                 // sequence, 530 not logged in. 230 (logged in without a
                 // password) is not a server to trust.
            return ReplyCodeIn(*packet, {"332", "501", "502", "503", "530"});
        case 3:  // QUIT: 221 closing, 500 not understood
            return ReplyCodeIn(*packet, {"221", "500"});
        default:
            return false;
    }
}

asio::awaitable<bool> FTPMatcher::MatchAsync(int index, const packet::Packet* packet,
                                             scaninfo::ServiceScanInfo& info, engine::Engine& eng) {
    const bool ok = Match(index, packet, info);
    if (index == 3 && ok) {
        // The check's outcome only names the service; whatever happens to it
        // (an exception included) leaves the verdict as it is.
        Error err;
        try {
            auto [success, checkErr] =
                co_await StartCheckFTPS(info.GetIP(), info.GetPort(), eng.limits().connect);
            if (success && !checkErr) isFtps.store(true);
            err = std::move(checkErr);
        } catch (const std::exception& e) {
            err = e.what();
        }
        if (err) hlog::Leveled().warn("FTPS Check Error : {}", *err);
    }
    co_return ok;
}

std::unique_ptr<FTPMatcher> NewFTPMatcher() {
    auto m = std::make_unique<FTPMatcher>();
    m->AddPacket(SystPacket());
    m->AddPacket(PassPacket());
    m->AddPacket(QuitPacket());
    return m;
}

}  // namespace ftp
