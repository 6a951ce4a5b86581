#include "matcher/telnet/telnet_matcher.h"

#include <cstdint>
#include <vector>

namespace telnet {
namespace {

constexpr std::uint8_t IAC = 0xFF;
constexpr std::uint8_t WILL = 0xFB;
constexpr std::uint8_t DO = 0xFD;
constexpr std::uint8_t DONT = 0xFE;
constexpr std::uint8_t K = 0x4B;

}  // namespace

bool TelnetMatcher::Match(int, const packet::Packet* packet, scaninfo::ServiceScanInfo&) {
    if (packet == nullptr || packet->Buffer.empty() || packet->Len == 0) return false;
    // Zero bytes are dropped; the walk ends at the fourth one, whether it lies
    // inside the received bytes or in the zero fill after them.
    std::vector<std::uint8_t> list;
    int zeros = 0;
    for (std::uint8_t b : packet->Buffer) {
        if (b != 0) {
            list.push_back(b);
        } else if (++zeros > 3) {
            break;
        }
    }
    if (list.empty()) return false;
    // Only the last three-byte group decides.
    std::size_t last = (list.size() - 1) / 3 * 3;
    if (list[last] != IAC || last + 1 >= list.size()) return false;
    std::uint8_t verb = list[last + 1];
    return verb == WILL || verb == DO || verb == DONT || verb == K;
}

}  // namespace telnet
