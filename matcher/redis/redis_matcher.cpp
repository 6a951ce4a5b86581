#include "matcher/redis/redis_matcher.h"

namespace redis {

packet::Packet PingPacket() {
    // "*1" array of one element, "$4" bulk string of 4 bytes, the data, CR LF
    // after each part.
    return packet::Packet::Of(std::string_view("*1\r\n$4\r\nping\r\n"));
}

bool RedisMatcher::Match(int, const packet::Packet* packet, scaninfo::ServiceScanInfo&) {
    if (packet == nullptr) return false;
    std::string_view text = packet->Text();
    auto eol = text.find("\r\n");
    // Without CR LF the line runs on into the zero bytes after the reply.
    std::string_view line = eol == std::string_view::npos ? text : text.substr(0, eol);
    if (line.empty()) return false;
    if (line == "+PONG" || line == "+OK") return true;
    // An error reply is its code, optionally a blank and a message:
    // "-NOAUTH Authentication required." from a server with a password.
    for (std::string_view code : {std::string_view("-NOAUTH"), std::string_view("-ERR")}) {
        if (line == code) return true;
        if (line.size() > code.size() && line.substr(0, code.size()) == code && line[code.size()] == ' ') {
            return true;
        }
    }
    return false;
}

}  // namespace redis
