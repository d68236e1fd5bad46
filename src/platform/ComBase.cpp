// GUID text forms and new GUIDs. The text form is the braced one of the
// registry: "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", 38 characters.
#include "platform/ComBase.h"

#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>

#include "platform/Exceptions.h"
#include "platform/SysUtils.h"

namespace korvo {

namespace {

constexpr size_t GuidTextLength = 38;
constexpr char HexDigits[] = "0123456789ABCDEF";

// The dashes of the text; the 32 hex digits between the braces give the bytes
// of D1, D2 and D3 most significant first, then D4[0..7].
constexpr size_t DashPositions[] = {9, 14, 19, 24};

// The 16 bytes of a GUID in text order.
std::array<uint8_t, 16> TextOrderBytes(const TGUID& g) {
    // Shifts take the bytes by value, so the order does not depend on how the machine stores
    // integers: D1 = 0x00020400 gives 00 02 04 00.
    std::array<uint8_t, 16> b{};
    for (size_t i = 0; i < 4; ++i)
        b[i] = uint8_t(g.D1 >> (24 - 8 * i));
    b[4] = uint8_t(g.D2 >> 8);
    b[5] = uint8_t(g.D2);
    b[6] = uint8_t(g.D3 >> 8);
    b[7] = uint8_t(g.D3);
    std::copy(g.D4.begin(), g.D4.end(), b.begin() + 8);
    return b;
}

TGUID FromTextOrderBytes(const std::array<uint8_t, 16>& b) {
    TGUID g;
    // b[0] is widened before the shift; as a plain int, a byte from 0x80 up would be shifted into
    // the sign bit.
    g.D1 = uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
    g.D2 = uint16_t(b[4] << 8 | b[5]);
    g.D3 = uint16_t(b[6] << 8 | b[7]);
    for (size_t i = 0; i < 8; ++i)
        g.D4[i] = b[8 + i];
    return g;
}

bool IsDashPosition(size_t pos) noexcept {
    for (size_t dash : DashPositions)
        if (pos == dash) return true;
    return false;
}

} // namespace

std::string GUIDToString(const TGUID& guid) {
    std::string text;
    text.reserve(GuidTextLength);
    text += '{';
    const auto bytes = TextOrderBytes(guid);
    for (size_t i = 0; i < bytes.size(); ++i) {
        // The size so far is the index of the next character. After the brace and four bytes it is
        // 9, the first dash position; every dash falls between two whole bytes.
        if (IsDashPosition(text.size())) text += '-';
        text += HexDigits[bytes[i] >> 4];
        text += HexDigits[bytes[i] & 0x0F];
    }
    text += '}';
    return text;
}

bool TryStringToGUID(std::string_view text, TGUID& guid) {
    // The length is tested first, since front and back need a text that is not empty.
    if (text.size() != GuidTextLength || text.front() != '{' || text.back() != '}') return false;
    std::array<uint8_t, 16> bytes{};
    size_t digit = 0;
    for (size_t pos = 1; pos + 1 < text.size(); ++pos) {
        if (IsDashPosition(pos)) {
            if (text[pos] != '-') return false;
            continue;
        }
        const int value = HexCharValue(text[pos]);
        if (value < 0) return false;
        // The first digit of a pair waits in the low half and the second pushes it up: "C0" gives
        // 0x0C, then 0xC0.
        bytes[digit / 2] = uint8_t(bytes[digit / 2] << 4 | value);
        ++digit;
    }
    // guid is written only here, so a refused text leaves the caller's value as it was.
    guid = FromTextOrderBytes(bytes);
    return true;
}

TGUID StringToGUID(std::string_view text) {
    TGUID guid;
    if (!TryStringToGUID(text, guid))
        throw EConvertError("'" + std::string(text) + "' is not a valid GUID value");
    return guid;
}

TGUID CreateGUID() {
    std::array<uint8_t, 16> bytes{};
    size_t filled = 0;
    // getrandom may deliver fewer bytes than asked or be interrupted by a signal; the loop goes on
    // from what is already filled.
    while (filled < bytes.size()) {
        const ssize_t got = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            RaiseLastOSError();
        }
        filled += size_t(got);
    }
    // Byte 6 is the high byte of D3, so the third group of the text starts with 4: 0xAB becomes
    // 0x4B.
    bytes[6] = uint8_t((bytes[6] & 0x0F) | 0x40); // version 4
    // The top two bits of D4[0] become 10, so the fourth group starts with 8, 9, A or B.
    bytes[8] = uint8_t((bytes[8] & 0x3F) | 0x80); // RFC 4122 variant
    return FromTextOrderBytes(bytes);
}

} // namespace korvo
