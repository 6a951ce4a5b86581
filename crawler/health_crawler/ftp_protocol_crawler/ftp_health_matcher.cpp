#include "crawler/health_crawler/ftp_protocol_crawler/ftp_health_matcher.h"

#include "matcher/ftp/ftp_matcher.h"
#include "util/log/log.h"

namespace ftp_protocol_crawler {

bool FTPMatcher::Match(int index, const packet::Packet* packet, scaninfo::ServiceScanInfo&) {
    if (packet == nullptr || packet->Buffer.empty() || packet->Len == 0) {
        hlog::Println("Packet nil");
        return false;
    }
    switch (index) {
        case 0:  // greeting: 220 service ready, 120 ready in a few minutes
            return ftp::ReplyCodeIn(*packet, {"120", "220"});
        case 1:  // SYST: 215 system type, 500-502 refused, 530 not logged in
            return ftp::ReplyCodeIn(*packet, {"215", "500", "501", "502", "530"});
        case 2:  // PASS without USER: 332 need account, 501/502, 503 bad
                 // sequence, 530 not logged in; 230 (no password needed) fails
            return ftp::ReplyCodeIn(*packet, {"332", "501", "502", "503", "530"});
        case 3:  // QUIT: 221 closing, 500 not understood
            return ftp::ReplyCodeIn(*packet, {"221", "500"});
        default:
            return false;
    }
}

std::unique_ptr<FTPMatcher> NewFTPMatcher() {
    auto m = std::make_unique<FTPMatcher>();
    m->AddPacket(ftp::SystPacket());
    m->AddPacket(ftp::PassPacket());
    m->AddPacket(ftp::QuitPacket());
    return m;
}

}  // namespace ftp_protocol_crawler
