// Texts of angles, map scales and dotted version numbers: an angle in radians
// as degrees, minutes and seconds and back, a scale kept as a fraction
// (1/25000 is 0.00004) as its denominator, a scale range as an interval, and
// the comparison of dotted version numbers. Nothing here keeps state.
//
// Scale bounds: 0 means no bound; a negative bound is abs(value) with the
// value itself excluded. Numbers are written with "." whatever the locale.
#pragma once

#include <cstdint>
#include <numbers>
#include <string>
#include <string_view>

#include "base/ArrayUtils.h"

namespace korvo::Geomet {

constexpr double kDegreesPerRadian = 180 / std::numbers::pi;

// afDegree360 shows angles from 0 to 360 degrees; afDegree180 shows angles of
// 180 degrees and more as minus (360 degrees - angle).
enum TAngleFormat : uint8_t { afDegree360 = 0, afDegree180 = 1 };

// Whole degrees (0..359), minutes and seconds (rounded half to even, carried
// upward at 60). A negative angle is first raised by whole turns. Raises the
// range error when the degrees do not fit 32 bits.
void RadiansToDMS(double angle, int32_t& degrees, int32_t& minutes, int32_t& seconds);
// sign * (|degrees| + |minutes| / 60 + |seconds| / 3600) in radians, where
// sign is -1 when Sign < 0, else +1.
double DMSToRadians(int32_t sign, double degrees, double minutes, double seconds);
// "45°30'", "12°05'07\"", "+045°" when signed (at least three digits).
std::string AngleToDMSStr(bool isSigned, TAngleFormat format, double angle);
// Reads "[-]D[° or blank]M[' or blank]S[\" or '']" with "." or "," decimals;
// raises Exception "Некорректное значение угла" for anything else.
double StrToAngle(std::string_view text);

// "25000" for 0.00004, "0.5" for 2, "0" for 0.
std::string ScaleToStr(double scale);
// "[a-b]", with "(" or ")" at an end whose bound is negative (excluded).
std::string ScaleRangeToStr(double first, double second);
// The denominators 1/a and 1/b differ by at most 1e-9.
bool SameValueRel(double a, double b);
// A scale of 0 is in every range; see the bounds above.
bool ScaleInRange(double scale, double upper, double lower);

// "1.2.x" -> [1, 2, 0]: every part between "." as an integer, 0 when it is not one.
TIntegerDynArray SplitDottedNumbers(std::string_view text);
// Every a[i] <= b[i], where an index past the end of b counts as 0.
bool IntArrayNotGreater(const TIntegerDynArray& a, const TIntegerDynArray& b);

} // namespace korvo::Geomet
