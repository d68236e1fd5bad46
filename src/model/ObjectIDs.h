// Packed object identifiers. The text form of an identifier is 12
// hexadecimal digits: 4 of its identifier space, then 8 of its object
// number, read in either case and written in upper case. Binary files keep
// it packed as an Int16 space and an Int32 number (6 bytes, little-endian);
// the exchange files and the object set files go through these routines.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace korvo {

struct TPackedObjectID {
    int16_t Space = 0;
    int32_t Number = 0;
};

constexpr size_t PackedObjectIDTextLength = 12;

// The hexadecimal digits of text as a number (wider texts keep the low 32
// bits); false for an empty text or one with a character that is no digit.
// The one parser of identifier digits, shared with SplitLocalID.
bool TryHexDigitsToNumber(std::string_view text, uint32_t& value);

// The digit's value shifted left by shift bits; any character that is not a
// hexadecimal digit raises the conversion error naming that character.
uint32_t HexDigitValue(char ch, int shift);

// Raises Exception "Ошибка преобразования ID [<id>]" unless id is exactly 12
// hexadecimal digits. FFFF and FFFFFFFF become -1.
void SplitObjectID(std::string_view id, int16_t& space, int32_t& number);
TPackedObjectID SplitObjectID(std::string_view id);
// 12 upper-case digits; both parts are taken as unsigned.
std::string MakeObjectID(int16_t space, int32_t number);
std::string ObjectIDToStr(const TPackedObjectID& id);
bool SameObjectID(const TPackedObjectID& a, const TPackedObjectID& b);

} // namespace korvo
