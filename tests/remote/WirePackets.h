// Packets of the transport built and parsed by hand from the byte layout
// (five little-endian Int32: kind, sequence, receiver, command, body length;
// then the body), independently of the code under test. Shared by the remote
// and the server tests.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace korvo::test {

struct RawPacket {
    int32_t Kind = 0;
    int32_t Sequence = 0;
    int32_t Receiver = 0;
    int32_t Command = 0;
    std::string Body;
};

// The four little-endian bytes of value.
inline std::string Int32Bytes(int32_t value) {
    std::string out;
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<char>((static_cast<uint32_t>(value) >> shift) & 0xFF));
    return out;
}

// The little-endian Int32 at p.
inline int32_t Int32At(const char* p) {
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    return static_cast<int32_t>(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 |
                                uint32_t(b[3]) << 24);
}

// The header with any length word, and a whole packet.
inline std::string HeaderBytes(int32_t kind, int32_t sequence, int32_t receiver, int32_t command,
                               int32_t length) {
    return Int32Bytes(kind) + Int32Bytes(sequence) + Int32Bytes(receiver) + Int32Bytes(command) +
           Int32Bytes(length);
}

inline std::string PacketBytes(int32_t kind, int32_t sequence, int32_t receiver, int32_t command,
                               std::string_view body = {}) {
    return HeaderBytes(kind, sequence, receiver, command, static_cast<int32_t>(body.size())) +
           std::string(body);
}

// The packet whose 20 header bytes start at header (the body is not filled in).
inline RawPacket ParseHeader(const char* header) {
    return {Int32At(header), Int32At(header + 4), Int32At(header + 8), Int32At(header + 12), {}};
}

} // namespace korvo::test
