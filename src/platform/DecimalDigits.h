// Decimal digit strings of doubles and currency values: the common ground of
// the number texts (SysUtils) and the currency conversion of variants. A
// number is kept as 0.<Digits> x 10^Exponent, Digits without leading or
// trailing zeros; empty Digits is zero. A double starts from its shortest
// round-trip text, so rounding works on the decimal the value stands for
// (2.675 rounds to 2.68 at two places).
#pragma once

#include <string>

#include "platform/Variant.h"

namespace korvo {

struct DecimalDigits {
    bool Negative = false;
    std::string Digits;
    int Exponent = 0;

    bool IsZero() const noexcept { return Digits.empty(); }
};

// The value must be finite.
DecimalDigits ShortestDigits(double value);
DecimalDigits CurrencyDigits(Currency value);

// Keeps at most count significant digits (count <= 0 leaves zero or a single
// carried 1), rounding half away from zero or half to even.
void RoundDigits(DecimalDigits& number, int count, bool halfToEven = false);
// RoundDigits half away from zero for the digits of a double, except that a
// rounding which would carry the number past the largest finite double cuts
// the digits instead: the text of the rounded number reads back as a double.
void RoundDoubleDigits(DecimalDigits& number, int count);

// The digit at a power of ten: position 0 is the units, 1 the tens, -1 the tenths.
char DigitAt(const DecimalDigits& number, int power) noexcept;

} // namespace korvo
