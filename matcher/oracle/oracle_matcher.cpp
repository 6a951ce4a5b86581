#include "matcher/oracle/oracle_matcher.h"

#include "matcher/packet/byte_order.h"
#include "matcher/packet/record_writer.h"

#include <string>

namespace oracle {
namespace {

// TNS packet types.
constexpr std::uint8_t kTypeConnect = 1;
constexpr std::uint8_t kTypeRefuse = 4;

// Reasons a listener gives in a REFUSE for a connect request it cannot
// hand to any service.
constexpr std::uint8_t kRefuseReasonUser = 0x22;
constexpr std::uint8_t kRefuseReasonSystem = 0x00;

constexpr std::size_t kHeaderSize = 8;
constexpr std::size_t kConnectBodySize = 62;
constexpr std::size_t kRefuseFixedSize = 12;  // header, two reasons, text length

}  // namespace

void header_packet::Write(std::vector<std::uint8_t>& out) const {
    packet::PutBE16(out, Length);
    packet::PutBE16(out, Check_sum);
    packet::PutU8(out, Types);
    packet::PutU8(out, Reserved_byte);
    packet::PutBE16(out, Header_sum);
}

void body_connect::Write(std::vector<std::uint8_t>& out) const {
    packet::PutBE16(out, Version);
    packet::PutBE16(out, Version_compatible);
    packet::PutAll(out, Service_options);
    packet::PutBE16(out, Session_unit_size);
    packet::PutBE16(out, Maxumum_trans_data_unit_size);
    packet::PutAll(out, Nt_protocol_characteristics);
    packet::PutBE16(out, Line_turnaround_value);
    packet::PutBE16(out, Value_of_1_in_hardware);
    packet::PutBE16(out, Length_of_connect_data);
    packet::PutBE16(out, Offset_to_connect_data);
    packet::PutBE32(out, Maximum_receivable_connect_data);
    packet::PutU8(out, Connect_flag0);
    packet::PutU8(out, Connect_flag1);
    packet::PutBE32(out, Trace_cross_facility_item_1);
    packet::PutBE32(out, Trace_cross_facility_item_2);
    packet::PutBE64(out, Trace_unique_connection_id);
    packet::PutAll(out, Unknown_data);
}

std::string ConnectDescriptor(std::string_view host, std::string_view user, std::string_view service) {
    std::string d = "(DESCRIPTION=(ADDRESS=(PROTOCOL=TCP)(HOST=";
    d += host;
    d += ")(PORT=1521))(CONNECT_DATA=(CID=(PROGRAM=JDBC Thin Client)(HOST=__jdbc__)(USER=";
    d += user;
    d += "))(SERVICE_NAME=";
    d += service;
    d += ")))";
    return d;
}

std::unique_ptr<OracleMatcher> NewOracleMatcher() {
    const std::string descriptor = ConnectDescriptor(kDescriptorHost, kDescriptorUser, kDescriptorService);
    const auto dataLen = static_cast<std::uint16_t>(descriptor.size());

    header_packet h;
    h.Length = static_cast<std::uint16_t>(kHeaderSize + kConnectBodySize + descriptor.size());
    h.Types = kTypeConnect;

    body_connect b;
    b.Version = 315;
    b.Version_compatible = 300;
    b.Service_options = {0x0C, 0x41};
    b.Session_unit_size = 8192;
    b.Maxumum_trans_data_unit_size = 65535;
    b.Nt_protocol_characteristics = {0x4F, 0x98};
    b.Value_of_1_in_hardware = 1;
    b.Length_of_connect_data = dataLen;
    b.Offset_to_connect_data = static_cast<std::uint16_t>(kHeaderSize + kConnectBodySize);
    b.Connect_flag0 = 0x81;
    b.Connect_flag1 = 0x81;
    b.Unknown_data[10] = 0x20;
    b.Unknown_data[13] = 0x20;

    std::vector<std::uint8_t> bytes;
    h.Write(bytes);
    b.Write(bytes);
    bytes.insert(bytes.end(), descriptor.begin(), descriptor.end());
    auto m = std::make_unique<OracleMatcher>();
    m->AddPacket(packet::Packet::Of(std::move(bytes)));
    return m;
}

bool OracleMatcher::Match(int, const packet::Packet* packet, scaninfo::ServiceScanInfo&) {
    if (packet == nullptr) return false;
    const auto& buf = packet->Buffer;
    // Records the buffer is too short for stay all zero.
    header_packet h;
    if (buf.size() >= kHeaderSize) {
        h.Length = packet::BE16(&buf[0]);
        h.Check_sum = packet::BE16(&buf[2]);
        h.Types = buf[4];
        h.Reserved_byte = buf[5];
        h.Header_sum = packet::BE16(&buf[6]);
    }
    body_refuse r;
    if (buf.size() >= kRefuseFixedSize) {
        r.Reason_user = buf[8];
        r.Reason_system = buf[9];
        r.Data_len = packet::BE16(&buf[10]);
    }
    if (h.Check_sum != 0 || h.Types != kTypeRefuse || h.Reserved_byte != 0 || h.Header_sum != 0) return false;
    if (r.Reason_user != kRefuseReasonUser || r.Reason_system != kRefuseReasonSystem) return false;
    // The refusal text fills the rest of what was received, or all of it but
    // ten bytes.
    const std::int64_t textLen = r.Data_len;
    return textLen == packet->Len - 12 || textLen == packet->Len - 22;
}

}  // namespace oracle
