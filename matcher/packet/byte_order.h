// Reads the integers of fixed-layout wire records, each in the byte order
// its protocol uses. The caller has checked that the bytes are there.
#pragma once

#include <cstdint>

namespace packet {

inline std::uint32_t ReadBE(const std::uint8_t* p, int width) {
    std::uint32_t v = 0;
    for (int i = 0; i < width; ++i) v = v << 8 | p[i];
    return v;
}
inline std::uint32_t ReadLE(const std::uint8_t* p, int width) {
    std::uint32_t v = 0;
    for (int i = width - 1; i >= 0; --i) v = v << 8 | p[i];
    return v;
}
inline std::uint16_t BE16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(ReadBE(p, 2));
}
inline std::uint32_t BE24(const std::uint8_t* p) {
    return ReadBE(p, 3);
}
inline std::uint32_t BE32(const std::uint8_t* p) {
    return ReadBE(p, 4);
}
inline std::uint16_t LE16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(ReadLE(p, 2));
}
inline std::uint32_t LE24(const std::uint8_t* p) {
    return ReadLE(p, 3);
}
inline std::uint32_t LE32(const std::uint8_t* p) {
    return ReadLE(p, 4);
}

}  // namespace packet
