// Angle, scale and dotted version-number texts; see GeometTexts.h.
#include "geometry/GeometTexts.h"

#include <cmath>
#include <initializer_list>
#include <numbers>

#include "base/ZeSysUtils.h"
#include "platform/Exceptions.h"
#include "platform/RunTimeErrors.h"
#include "platform/SysUtils.h"

namespace korvo::Geomet {

namespace {

constexpr double kTwoPi = 2 * std::numbers::pi;
// Held as text because its encoding may take more than one byte. SplitAtMark steps over
// mark.size() bytes, so no part of the sign is left at the start of the minutes.
constexpr std::string_view kDegreeSign = "\u00B0";
constexpr int32_t kSecondsPerTurn = 360 * 3600;

// Truncation toward zero into 32 bits; the range error when it does not fit.
int32_t TruncToInt32(double x) {
    const double t = std::trunc(x);
    // The test is written as a negation so that a NaN, for which both comparisons are false,
    // raises the range error and never reaches the cast. Both bounds are inclusive because the
    // fraction is already gone: 2147483647.9 passes as 2147483647.
    if (!(t >= -2147483648.0 && t <= 2147483647.0)) RaiseRangeError();
    return static_cast<int32_t>(t);
}

// Splits s at the first occurrence of the first of marks that occurs in it:
// head is the text before it, tail the text after it. False when none occurs.
bool SplitAtMark(std::string_view s, std::initializer_list<std::string_view> marks, std::string_view& head,
                 std::string_view& tail) {
    // The order of marks decides, not their place in the text. "45 °30'" is split at the degree
    // sign although the blank comes first, which leaves the head "45 " and is why ParseAngle trims
    // it.
    for (const std::string_view mark : marks) {
        const size_t at = s.find(mark);
        if (at == std::string_view::npos) continue;
        head = s.substr(0, at);
        tail = s.substr(at + mark.size());
        return true;
    }
    // head and tail are left as they were, and ParseAngle relies on this: a text without a mark
    // stays whole as the degrees.
    return false;
}

// A part of an angle text; an empty minutes or seconds part is 0.
double AnglePart(std::string_view text, bool emptyIsZero) {
    if (emptyIsZero && text.empty()) return 0;
    return StrToFloatInvariant(text);
}

double ParseAngle(std::string_view text) {
    const std::string trimmed = Trim(text);
    std::string_view s = trimmed;
    int32_t sign = 1;
    // The sign is taken off as a number of its own. For "-0°30'" the degrees are 0, which would
    // lose the minus if it stayed with them.
    if (!s.empty() && s.front() == '-') {
        sign = -1;
        s.remove_prefix(1);
    }
    std::string_view degrees = s, minutes, seconds, head, tail;
    // These two strings own the characters that minutes and seconds point into, so they have to
    // live until the return statement has parsed the parts.
    std::string rest, remainder;
    if (SplitAtMark(s, {kDegreeSign, " "}, head, tail)) {
        degrees = head;
        // Trimming first lets several blanks separate the parts: "12  5" leaves the tail " 5",
        // whose leading blank would otherwise be taken as the mark that ends the minutes.
        rest = Trim(tail);
        minutes = rest;
        if (SplitAtMark(rest, {"'", " "}, head, tail)) {
            minutes = head;
            remainder = Trim(tail);
            seconds = remainder;
            if (SplitAtMark(remainder, {"\"", "''"}, head, tail)) seconds = head;
        }
    }
    return DMSToRadians(sign, AnglePart(Trim(degrees), false), AnglePart(Trim(minutes), true),
                        AnglePart(seconds, true));
}

} // namespace

void RadiansToDMS(double angle, int32_t& degrees, int32_t& minutes, int32_t& seconds) {
    // Adds one turn more than the whole turns in the angle: -pi/2 holds none, so it gains one and
    // becomes 270 degrees. Exactly -2 pi gains two and comes out as 360, which the last step folds
    // to 0.
    if (angle < 0) angle += (std::trunc(std::abs(angle / kTwoPi)) + 1) * kTwoPi;
    const double x = angle * 180 / std::numbers::pi;
    int32_t d = TruncToInt32(x);
    const double m = (x - std::trunc(x)) * 60;
    int32_t mm = TruncToInt32(m);
    // Only the seconds are rounded, so they can reach 60 and need the carry below: 29°59'59.7"
    // becomes 60 seconds, then 60 minutes, then 30°00'00".
    int32_t s = TruncToInt32(std::nearbyint((m - std::trunc(m)) * 60));
    if (s >= 60) {
        mm += s / 60;
        s %= 60;
    }
    if (mm >= 60) {
        d = CheckedAdd(d, mm / 60);
        mm %= 60;
    }
    // Folded after the carry, since 359°59'59.8" has just become 360. This also removes whole
    // turns from a large positive angle.
    degrees = d % 360;
    minutes = mm;
    seconds = s;
}

double DMSToRadians(int32_t sign, double degrees, double minutes, double seconds) {
    const double s = sign < 0 ? -1 : 1;
    // The parts count by magnitude and the sign applies to their sum: -1, 12, 30, 0 is -12.5
    // degrees, about -0.218.
    return s * (std::abs(degrees) + std::abs(minutes) / 60 + std::abs(seconds) / 3600) * std::numbers::pi /
           180;
}

std::string AngleToDMSStr(bool isSigned, TAngleFormat format, double angle) {
    int32_t d = 0, m = 0, s = 0;
    RadiansToDMS(angle, d, m, s);
    bool negative = false;
    // Works in whole seconds so that no borrowing between the fields is needed: 350°30' is 1261800
    // seconds, which leaves 34200, shown as -9°30'. Exactly 180 degrees becomes -180.
    if (format == afDegree180 && d >= 180) {
        // Shown as minus the rest of the turn, to the second.
        const int32_t rest = kSecondsPerTurn - (d * 3600 + m * 60 + s);
        negative = true;
        d = rest / 3600;
        m = rest / 60 % 60;
        s = rest % 60;
    }
    std::string text = negative ? "-" : isSigned ? "+" : "";
    text += Format(isSigned ? "%3.3d" : "%d", {d});
    text += kDegreeSign;
    // Minutes are written whenever there are seconds, even when they are 0, as in 5°00'07";
    // otherwise the seconds would be read as minutes.
    if (s != 0)
        text += Format("%2.2d'%2.2d\"", {m, s});
    else if (m != 0)
        text += Format("%2.2d'", {m});
    return text;
}

double StrToAngle(std::string_view text) {
    try {
        return ParseAngle(text);
    } catch (const Exception&) {
        throw Exception("Некорректное значение угла");
    }
}

std::string ScaleToStr(double scale) {
    if (scale == 0) return "0";
    if (scale < 1) return FloatToStrF(1 / scale, TFloatFormat::ffFixed, 10, 0);
    return FloatToStrF(1 / scale, TFloatFormat::ffGeneral, 1, 4);
}

std::string ScaleRangeToStr(double first, double second) {
    // The sign of a bound only chooses the bracket, and the number comes from its magnitude:
    // -0.00004 and 0.0001 give "(25000-10000]".
    std::string text(first >= 0 ? "[" : "(");
    text += ScaleToStr(std::abs(first));
    text += '-';
    text += ScaleToStr(std::abs(second));
    text += second >= 0 ? ']' : ')';
    return text;
}

bool SameValueRel(double a, double b) {
    // (b - a) / (a * b) equals 1/a - 1/b, so the denominators are compared without two divisions.
    // A zero argument gives infinity or NaN and so false.
    return std::abs((b - a) / (a * b)) <= 1e-9;
}

bool ScaleInRange(double scale, double upper, double lower) {
    if (scale == 0) return true;
    // An included bound also accepts a scale equal to it up to rounding, while an excluded one is
    // compared strictly: 0.00004 passes an upper bound of 0.00004 but not one of -0.00004. Scale
    // and bound are both nonzero where SameValueRel is called.
    const bool belowUpper =
        upper == 0 || (upper > 0 ? scale < upper || SameValueRel(scale, upper) : scale < -upper);
    const bool aboveLower =
        lower == 0 || (lower > 0 ? scale > lower || SameValueRel(scale, lower) : scale > -lower);
    return belowUpper && aboveLower;
}

TIntegerDynArray SplitDottedNumbers(std::string_view text) {
    TIntegerDynArray numbers;
    for (const std::string& part : SplitStr(text, "."))
        numbers.push_back(StrToIntDef(part, 0));
    return numbers;
}

bool IntArrayNotGreater(const TIntegerDynArray& a, const TIntegerDynArray& b) {
    // Each part is judged by itself and an earlier part decides nothing: [1, 9] against [2, 0] is
    // false because of 9. Parts of b past the end of a are not looked at, and an empty a gives
    // true.
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] > (i < b.size() ? b[i] : 0)) return false;
    return true;
}

} // namespace korvo::Geomet
