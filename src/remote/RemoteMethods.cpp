// Coding of the raw forms and the look-up of a method row.
#include "remote/RemoteMethods.h"

#include <algorithm>

#include "platform/CodePages.h"

namespace korvo {

namespace {

// The rest of the buffer, from the reader's position.
std::span<const uint8_t> TakeRest(TStrUnmarshal& in) {
    const size_t count = in.Remaining();
    return {in.Take(static_cast<int64_t>(count)), count};
}

} // namespace

namespace wire {

void RawS::Write(TStrMarshal& out, In value) {
    const std::string bytes = Utf8ToCp1251(value);
    out.WriteBuffer(bytes.data(), bytes.size());
}

RawS::Value RawS::Read(TStrUnmarshal& in) {
    const std::span<const uint8_t> rest = TakeRest(in);
    return Cp1251ToUtf8(std::string_view(reinterpret_cast<const char*>(rest.data()), rest.size()));
}

void RawX::Write(TStrMarshal& out, In value) {
    out.WriteBuffer(value.data(), value.size());
}

RawX::Value RawX::Read(TStrUnmarshal& in) {
    return in.TakeRest();
}

} // namespace wire

const TRemoteMethodInfo* FindRemoteMethod(std::span<const TRemoteMethodInfo> methods,
                                          int32_t number) noexcept {
    const auto found =
        std::find_if(methods.begin(), methods.end(),
                     [number](const TRemoteMethodInfo& method) { return method.Number == number; });
    return found == methods.end() ? nullptr : &*found;
}

} // namespace korvo
