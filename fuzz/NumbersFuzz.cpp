// The shared number reader and the display of doubles: a text typed by the
// user is read as every number type or refused with a conversion error, and
// whatever double the program shows (the one read, or a double of the
// input's bytes) reads back through the same reader as a finite number of
// the same sign (a zero's sign is not shown).
//
// Input: a mode byte, then 0: eight bytes of a double (little-endian); 1: a
// text in UTF-8.

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "FuzzSupport.h"
#include "base/UserNumbers.h"
#include "platform/SysUtils.h"

using namespace korvo;

namespace {

constexpr TVarType kNumberTypes[] = {varSmallint, varInteger, varShortInt, varByte,   varWord,    varLongWord,
                                     varInt64,    varUInt64,  varSingle,   varDouble, varCurrency};

std::string DoubleBytes(double value) {
    const uint64_t bits = std::bit_cast<uint64_t>(value);
    std::string bytes(8, '\0');
    for (int i = 0; i < 8; ++i) bytes[size_t(i)] = char((bits >> (8 * i)) & 0xFF);
    return bytes;
}

void RequireShownReadsBack(double value) {
    if (!std::isfinite(value)) return;
    const std::string shown = VarToUserText(Variant(value));
    double back = 0;
    try {
        back = UserTextToFloat(shown);
    } catch (const EConvertError&) {
        fuzz::Require(false, "a shown double reads back");
    }
    // A zero is shown without its sign.
    fuzz::Require(std::isfinite(back) && (value == 0 || std::signbit(back) == std::signbit(value)),
                  "a shown double reads back with its sign");
    const TFormatSettings& invariant = InvariantFormatSettings();
    fuzz::Require(TryStrToFloat(FloatToStr(value, invariant), back, invariant) && std::isfinite(back),
                  "a written double reads back");
}

} // namespace

std::vector<std::string> fuzz::Seeds() {
    using Limits = std::numeric_limits<double>;
    std::vector<std::string> seeds;
    for (const double value : {Limits::max(), -Limits::max(), std::nextafter(Limits::max(), 0.0), Limits::min(),
                               Limits::denorm_min(), -Limits::denorm_min(), 1234.5})
        seeds.push_back(WithMode(0, DoubleBytes(value)));
    for (const char* text : {"1,79769313486232E308", "1,79769313486231E308", " 1234,5 ", "1234.5", "-0,0",
                             "4,94065645841247E-324", "1e-400", "12,5 га", "9223372036854775808"})
        seeds.push_back(WithMode(1, text));
    return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 4096) return 0;
    const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (data[0] % 2 == 0) {
        if (input.size() != 8) return 0;
        uint64_t bits = 0;
        for (int i = 7; i >= 0; --i) bits = bits << 8 | uint8_t(input[size_t(i)]);
        RequireShownReadsBack(std::bit_cast<double>(bits));
        return 0;
    }
    for (const TVarType type : kNumberTypes) {
        Variant number;
        try {
            number = UserTextToNumber(input, type);
        } catch (const EConvertError&) {
            continue;
        }
        fuzz::Require(number.Type() == type, "a typed number has the type asked");
        if (type == varDouble) RequireShownReadsBack(number.AsDouble());
    }
    return 0;
}
