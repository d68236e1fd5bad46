// Base64 codec: three bytes to four characters of the standard alphabet.
#include "base/Base64.h"

#include <algorithm>
#include <array>

namespace korvo {

namespace {

// Converts bytes to Base64 text and back. The encoder works on groups of up to three bytes; the
// decoder drops blanks, then reads groups of four characters through a table derived from the
// encoder's alphabet, so the two directions cannot disagree.
constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr uint8_t kInvalid = 0xFF;

// The 6-bit value of each character, kInvalid for the others.
constexpr std::array<uint8_t, 256> kDecodeTable = [] {
    std::array<uint8_t, 256> table{};
    table.fill(kInvalid);
    for (size_t i = 0; i < kAlphabet.size(); ++i)
        table[static_cast<uint8_t>(kAlphabet[i])] = static_cast<uint8_t>(i);
    return table;
}();

bool IsSkipped(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

} // namespace

std::string Base64Encode(std::span<const uint8_t> bytes) {
    std::string text;
    text.reserve((bytes.size() + 2) / 3 * 4);
    for (size_t i = 0; i < bytes.size(); i += 3) {
        const size_t n = std::min<size_t>(3, bytes.size() - i);
        uint32_t group = uint32_t(bytes[i]) << 16;
        if (n > 1) group |= uint32_t(bytes[i + 1]) << 8;
        if (n > 2) group |= bytes[i + 2];
        // n bytes fill n + 1 characters and "=" fills the rest: the single byte 0x4D gives the
        // values 19 and 16, hence "TQ==".
        for (size_t k = 0; k < 4; ++k)
            text += k <= n ? kAlphabet[(group >> (18 - 6 * k)) & 0x3F] : '=';
    }
    return text;
}

// On false, bytes may still hold the groups decoded before the bad one. Empty or blank text
// succeeds with no bytes.
bool TryBase64Decode(std::string_view text, std::vector<uint8_t>& bytes) {
    std::string compact;
    compact.reserve(text.size());
    for (const char c : text)
        if (!IsSkipped(c)) compact += c;
    bytes.clear();
    if (compact.size() % 4 != 0) return false;
    bytes.reserve(compact.size() / 4 * 3);
    for (size_t i = 0; i < compact.size(); i += 4) {
        const bool last = i + 4 == compact.size();
        // "=" may only end the last group, at most twice.
        size_t padding = 0;
        // Counted from the end of the group; an "=" anywhere else is not in the table and fails
        // below.
        while (padding < 2 && compact[i + 3 - padding] == '=')
            ++padding;
        if (padding > 0 && !last) return false;
        uint32_t group = 0;
        for (size_t k = 0; k < 4; ++k) {
            // Padded places count as 0 so that the group still spans 24 bits and the shifts below
            // hold.
            const uint8_t value = k < 4 - padding ? kDecodeTable[static_cast<uint8_t>(compact[i + k])] : 0;
            if (value == kInvalid) return false;
            group = group << 6 | value;
        }
        for (size_t k = 0; k < 3 - padding; ++k)
            bytes.push_back(static_cast<uint8_t>(group >> (16 - 8 * k)));
    }
    return true;
}

} // namespace korvo
