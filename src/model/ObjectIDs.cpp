// Packed object identifiers and their text form.
#include "model/ObjectIDs.h"

#include "platform/Exceptions.h"
#include "platform/SysUtils.h"

namespace korvo {

namespace {

constexpr size_t kObjectIDSpaceDigits = 4;

[[noreturn]] void RaiseObjectIDError(std::string_view text) {
    throw Exception(Format("Ошибка преобразования ID [%s]", {std::string(text)}));
}

} // namespace

// On failure value keeps what the caller had in it.
bool TryHexDigitsToNumber(std::string_view text, uint32_t& value) {
    if (text.empty()) return false;
    // One test after the loop: a character that is no digit makes bad negative.
    uint32_t result = 0;
    int bad = 0;
    for (const char c : text) {
        const int digit = HexCharValue(c);
        // HexCharValue gives a negative number for a character that is no digit. OR keeps the sign
        // bit once it is set, so later good digits cannot hide an earlier bad one.
        bad |= digit;
        // Unsigned arithmetic wraps at 32 bits, so a ninth digit pushes the first one out:
        // 123456789 gives 23456789 (hexadecimal).
        result = result * 16 + static_cast<uint32_t>(digit);
    }
    if (bad < 0) return false;
    value = result;
    return true;
}

uint32_t HexDigitValue(char ch, int shift) {
    const int digit = HexCharValue(ch);
    if (digit < 0) RaiseObjectIDError(std::string_view(&ch, 1));
    return static_cast<uint32_t>(digit) << shift;
}

void SplitObjectID(std::string_view id, int16_t& space, int32_t& number) {
    uint32_t high = 0, low = 0;
    // The length is tested first, so both parts lie inside the text. The outputs are written only
    // when both parts have parsed: 0001000000FF gives space 1 and number 255.
    if (id.size() != PackedObjectIDTextLength || !TryHexDigitsToNumber(id.substr(0, kObjectIDSpaceDigits), high) ||
        !TryHexDigitsToNumber(id.substr(kObjectIDSpaceDigits), low))
        RaiseObjectIDError(id);
    space = static_cast<int16_t>(static_cast<uint16_t>(high));
    number = static_cast<int32_t>(low);
}

TPackedObjectID SplitObjectID(std::string_view id) {
    TPackedObjectID packed;
    SplitObjectID(id, packed.Space, packed.Number);
    return packed;
}

std::string MakeObjectID(int16_t space, int32_t number) {
    // The cast to uint16_t drops the sign extension: space -1 has to give FFFF, because FFFFFFFF
    // would make the text longer than the 12 digits SplitObjectID accepts.
    return IntToHex(static_cast<uint16_t>(space), 4) + IntToHex(static_cast<uint32_t>(number), 8);
}

std::string ObjectIDToStr(const TPackedObjectID& id) { return MakeObjectID(id.Space, id.Number); }

bool SameObjectID(const TPackedObjectID& a, const TPackedObjectID& b) {
    return a.Space == b.Space && a.Number == b.Number;
}

} // namespace korvo
