// Writes fixed-layout wire records field by field, with nothing between the
// fields, each integer in the byte order its protocol uses.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <span>
#include <string_view>
#include <vector>

namespace packet {

// Appenders for records that write themselves into a byte vector, each
// integer in the named byte order.
inline void AppendBE(std::vector<std::uint8_t>& out, std::uint64_t v, int width) {
    for (int i = width - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
inline void AppendLE(std::vector<std::uint8_t>& out, std::uint64_t v, int width) {
    for (int i = 0; i < width; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
inline void PutU8(std::vector<std::uint8_t>& out, std::uint8_t v) {
    out.push_back(v);
}
inline void PutBE16(std::vector<std::uint8_t>& out, std::uint16_t v) {
    AppendBE(out, v, 2);
}
inline void PutBE32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    AppendBE(out, v, 4);
}
inline void PutBE64(std::vector<std::uint8_t>& out, std::uint64_t v) {
    AppendBE(out, v, 8);
}
inline void PutLE16(std::vector<std::uint8_t>& out, std::uint16_t v) {
    AppendLE(out, v, 2);
}
inline void PutLE32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    AppendLE(out, v, 4);
}
// Copies a fixed-size field (bytes or characters) as it stands.
template <typename Array>
void PutAll(std::vector<std::uint8_t>& out, const Array& a) {
    out.insert(out.end(), std::begin(a), std::end(a));
}

// A fixed-size character field holding `s`, cut to leave room for the zero
// terminator; zero past the text.
template <std::size_t N>
std::array<char, N> FixedText(std::string_view s) {
    std::array<char, N> a{};
    std::copy_n(s.begin(), std::min(s.size(), N - 1), a.begin());
    return a;
}

// The bytes a record with a Write(std::vector<std::uint8_t>&) member puts on
// the wire; their count is what a length field covering the record holds.
template <typename Record>
std::vector<std::uint8_t> Written(const Record& r) {
    std::vector<std::uint8_t> out;
    r.Write(out);
    return out;
}

class RecordWriter {
public:
    RecordWriter& U8(std::uint8_t v) {
        bytes_.push_back(v);
        return *this;
    }
    RecordWriter& U16BE(std::uint16_t v) { return BE(v, 2); }
    RecordWriter& U32BE(std::uint32_t v) { return BE(v, 4); }
    RecordWriter& U16LE(std::uint16_t v) { return LE(v, 2); }
    RecordWriter& U32LE(std::uint32_t v) { return LE(v, 4); }
    RecordWriter& U64LE(std::uint64_t v) { return LE(v, 8); }
    // Copied as they stand.
    RecordWriter& Bytes(std::span<const std::uint8_t> b) {
        bytes_.insert(bytes_.end(), b.begin(), b.end());
        return *this;
    }
    RecordWriter& Text(std::string_view t) {
        bytes_.insert(bytes_.end(), t.begin(), t.end());
        return *this;
    }

    const std::vector<std::uint8_t>& bytes() const { return bytes_; }
    std::vector<std::uint8_t> Take() { return std::move(bytes_); }

private:
    RecordWriter& BE(std::uint64_t v, int width) {
        AppendBE(bytes_, v, width);
        return *this;
    }
    RecordWriter& LE(std::uint64_t v, int width) {
        AppendLE(bytes_, v, width);
        return *this;
    }
    std::vector<std::uint8_t> bytes_;
};

}  // namespace packet
