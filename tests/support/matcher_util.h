// Helpers for matcher tests: replies as the probe driver makes them.
#pragma once

#include <string_view>
#include <vector>

#include "matcher/packet/packet.h"
#include "model/scaninfo/scaninfo.h"

namespace testing_support {

// A reply as the driver hands it over: the bytes, then zero bytes up to 1024.
inline packet::Packet Reply(std::string_view bytes) {
    std::vector<std::uint8_t> buf(1024, 0);
    std::size_t n = std::min<std::size_t>(bytes.size(), buf.size());
    std::copy_n(bytes.begin(), n, buf.begin());
    return packet::Packet(std::move(buf), static_cast<std::int64_t>(n));
}

inline packet::Packet Reply(const std::vector<std::uint8_t>& bytes) {
    return Reply(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

inline scaninfo::ScanInfoImpl Info() { return scaninfo::ScanInfoImpl("127.0.0.1", "1"); }

}  // namespace testing_support
