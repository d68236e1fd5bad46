// Unmarshalling of remote call arguments and results: a few values of kinds
// chosen by the input, read from the rest of it. A variant that is read is
// marshalled and read back to the same bytes.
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
    // A packet header announces a body; the packet made for it holds that much.
    if (size >= size_t(PacketHeaderSize)) {
        const int32_t length = int32_t(uint32_t(data[16]) | uint32_t(data[17]) << 8 | uint32_t(data[18]) << 16 |
                                       uint32_t(data[19]) << 24);
        if (length >= 0 && size_t(length) <= size) {
            const TPacket packet = ClonePacketHeader(data);
            fuzz::Require(packet.Length() == length && packet.Size() == PacketHeaderSize + size_t(length),
                          "a packet holds what its header announces");
        }
    }
    return 0;
}
