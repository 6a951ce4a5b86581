// Recognises an Oracle database listener by the TNS protocol: a CONNECT for
// a service that no listener serves draws a REFUSE of a fixed shape.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "matcher/matcher.h"

namespace oracle {

// The three variable parts of the connect descriptor. The address is a
// documentation address (TEST-NET-2) and the service name ends in the
// reserved top-level name ".invalid", so no listener serves it and every
// listener refuses the CONNECT.
inline constexpr std::string_view kDescriptorHost = "198.51.100.7";
inline constexpr std::string_view kDescriptorUser = "health_probe";
inline constexpr std::string_view kDescriptorService = "probe-only.invalid";

// TNS packet header, big-endian, 8 bytes.
struct header_packet {
    std::uint16_t Length = 0;
    std::uint16_t Check_sum = 0;
    std::uint8_t Types = 0;
    std::uint8_t Reserved_byte = 0;
    std::uint16_t Header_sum = 0;

    void Write(std::vector<std::uint8_t>& out) const;
};

// CONNECT body, big-endian, 62 bytes; the connect data follows it.
struct body_connect {
    std::uint16_t Version = 0;
    std::uint16_t Version_compatible = 0;
    std::array<std::uint8_t, 2> Service_options{};
    std::uint16_t Session_unit_size = 0;
    std::uint16_t Maxumum_trans_data_unit_size = 0;
    std::array<std::uint8_t, 2> Nt_protocol_characteristics{};
    std::uint16_t Line_turnaround_value = 0;
    std::uint16_t Value_of_1_in_hardware = 0;
    std::uint16_t Length_of_connect_data = 0;
    std::uint16_t Offset_to_connect_data = 0;
    std::uint32_t Maximum_receivable_connect_data = 0;
    std::uint8_t Connect_flag0 = 0;
    std::uint8_t Connect_flag1 = 0;
    std::uint32_t Trace_cross_facility_item_1 = 0;
    std::uint32_t Trace_cross_facility_item_2 = 0;
    std::uint64_t Trace_unique_connection_id = 0;
    std::array<std::uint8_t, 20> Unknown_data{};

    void Write(std::vector<std::uint8_t>& out) const;
};

// Start of a REFUSE body: the refusal reasons and the length of the text.
struct body_refuse {
    std::uint8_t Reason_user = 0;
    std::uint8_t Reason_system = 0;
    std::uint16_t Data_len = 0;
};

class OracleMatcher final : public matcher::PacketListMatcher {
public:
    bool IsPrePacket() override { return false; }
    bool Match(int index, const packet::Packet* packet, scaninfo::ServiceScanInfo& info) override;
    std::string ServiceName() override { return "OracleMatcher"; }
};

// The connect descriptor text (no terminating zero).
std::string ConnectDescriptor(std::string_view host, std::string_view user, std::string_view service);

// A matcher holding the CONNECT packet.
std::unique_ptr<OracleMatcher> NewOracleMatcher();

}  // namespace oracle
