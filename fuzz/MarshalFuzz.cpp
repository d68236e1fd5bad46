// Unmarshalling of remote call arguments and results: a few values of kinds
// chosen by the input, read from the rest of it. A variant that is read is
// marshalled and read back to the same bytes.
#include <algorithm>
#include <cstring>
#include <span>

#include "FuzzSupport.h"
#include "remote/StrMarshals.h"
#include "remote/SimpleNet.h"

using namespace korvo;

namespace {

void CheckVariant(const Variant& value, uint8_t flags) {
    TStrMarshal first(flags);
    try {
        first.WriteVariant(value);
    } catch (const Exception&) {
        return; // read forms that cannot travel back (a by-reference kind)
    }
    TStrUnmarshal again(first.GetBytes(), flags);
    TStrMarshal second(flags);
    second.WriteVariant(again.ReadVariant());
    fuzz::Require(again.Remaining() == 0, "a marshalled variant is read whole");
    fuzz::Require(second.GetBytes() == first.GetBytes(), "a marshalled variant reads back the same");
}

} // namespace

std::vector<std::string> fuzz::Seeds() {
    std::vector<std::string> seeds;
    for (const uint8_t flags : {uint8_t(0), uint8_t(MarshalAnsiStrings)}) {
        TStrMarshal out(flags);
        out.WriteVariant(Variant(int32_t(5)));
        out.WriteString("строка");
        const std::vector<std::string> strings{"a", "bc"};
        out.WriteStringArray(strings);
        const std::vector<uint8_t> bytes{1, 2, 3};
        out.WriteBytes(bytes);
        const auto& written = out.GetBytes();
        // kinds 0, 1, 2, 3: a variant, a string, a string array, bytes
        seeds.push_back(std::string(1, char(flags)) + char(0xE4) + std::string(written.begin(), written.end()));
    }
    return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > 1 << 16) return 0;
    const uint8_t flags = data[0] & MarshalAnsiStrings;
    const uint8_t kinds = data[1];
    TStrUnmarshal in(std::span(data + 2, size - 2), flags);
    try {
        for (int step = 0; step < 4; ++step) {
            switch ((kinds >> (2 * step)) & 3) {
            case 0: CheckVariant(in.ReadVariant(), flags); break;
            case 1: (void)in.ReadString(); break;
            case 2: (void)in.ReadStringArray(); break;
            case 3: (void)in.ReadBytes(); break;
            }
        }
    } catch (const Exception&) {
    }
    // A packet header announces a body; the packet received for it, its bytes
    // arriving in pieces of a size the input chooses, holds that body.
    if (size >= size_t(PacketHeaderSize)) {
        const int32_t length = int32_t(uint32_t(data[16]) | uint32_t(data[17]) << 8 | uint32_t(data[18]) << 16 |
                                       uint32_t(data[19]) << 24);
        if (length >= 0 && size_t(length) <= size - PacketHeaderSize) {
            const uint8_t* body = data + PacketHeaderSize;
            const size_t piece = 1 + size_t(data[0]) * 97;
            TIncomingPacket incoming(data);
            for (size_t given = 0; !incoming.Complete();) {
                const std::span<uint8_t> room = incoming.Room();
                const size_t count = std::min({room.size(), size_t(length) - given, piece});
                std::memcpy(room.data(), body + given, count);
                incoming.RoomFilled(count);
                given += count;
            }
            const TPacket packet = incoming.Take();
            fuzz::Require(packet.Length() == length && packet.Size() == PacketHeaderSize + size_t(length) &&
                              std::memcmp(packet.Body(), body, size_t(length)) == 0,
                          "a packet holds what its header announces");
        }
    }
    return 0;
}
