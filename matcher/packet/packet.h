// A byte buffer with the count of its meaningful bytes: probe packets a
// matcher sends, and replies the driver reads (1024 bytes, zero-filled after
// the received ones).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <vector>

namespace packet {

struct Packet {
    std::vector<std::uint8_t> Buffer;
    std::int64_t Len = 0;

    Packet() = default;
    Packet(std::vector<std::uint8_t> buffer, std::int64_t len) : Buffer(std::move(buffer)), Len(len) {}

    // A probe packet holding exactly these bytes.
    static Packet Of(std::vector<std::uint8_t> bytes) {
        auto n = static_cast<std::int64_t>(bytes.size());
        return Packet(std::move(bytes), n);
    }
    static Packet Of(std::string_view text) {
        return Of(std::vector<std::uint8_t>(text.begin(), text.end()));
    }

    // The whole buffer as text (zero bytes included).
    std::string_view Text() const {
        return {reinterpret_cast<const char*>(Buffer.data()), Buffer.size()};
    }
};

}  // namespace packet
