/*
 * Pins down the conversions between radians, degree-minute-second text, scale text and dotted
 * number lists. Most tests walk a table of inputs with hand-worked results and stream the input or
 * the expected text into the failure message, so a failing row can be told from its neighbours.
 * The angle tests build their radians with one shared helper; the tests keep no common state and
 * may run in any order.
 */
#include <gtest/gtest.h>

#include <numbers>

#include "support/MessageOf.h"
#include "geometry/GeometTexts.h"

namespace korvo::Geomet {
namespace {

using std::numbers::pi;
using test::MessageOf;

// Minutes and seconds are added to d, so a minus on d alone does not cover them: Deg(-12, 30) is
// -11.5 degrees. Negate the whole result instead, as in -Deg(12, 30, 15.5).
double Deg(double d, double m = 0, double s = 0) {
    return (d + m / 60 + s / 3600) * pi / 180;
}

// Results fall in 0 to 359 degrees: -90 becomes 270 and 765 becomes 45. Rounding to whole seconds
// carries upwards, so 10°59'59.6" gives 60 seconds, then 60 minutes, then 11°, and 359°59'59.7"
// wraps to 0. The half-second rows expect 0.5 to give 0 and 1.5 to give 2.
TEST(GeometTexts, RadiansToDMSRaisesNegativeAnglesAndCarries) {
    const struct {
        double angle;
        int32_t d, m, s;
    } cases[] = {
        {-pi / 2, 270, 0, 0},
        {Deg(10, 59, 59.6), 11, 0, 0},
        {Deg(359, 59, 59.7), 0, 0, 0},
        {Deg(12, 5, 7), 12, 5, 7},
        {-2 * pi, 0, 0, 0},
        {Deg(-30), 330, 0, 0},
        {Deg(720 + 45), 45, 0, 0},
        {Deg(0, 0, 0.5), 0, 0, 0},
        {Deg(0, 0, 1.5), 0, 0, 2},
    };
    for (const auto& c : cases) {
        // No row expects -1, so an output left unwritten fails the comparison.
        int32_t d = -1, m = -1, s = -1;
        RadiansToDMS(c.angle, d, m, s);
        EXPECT_EQ(d, c.d) << c.angle;
        EXPECT_EQ(m, c.m) << c.angle;
        EXPECT_EQ(s, c.s) << c.angle;
    }
    int32_t d, m, s;
    // 1e8 radians is about 5.7e9 degrees, beyond int32_t; the outputs may stay uninitialised
    // because they are not read afterwards.
    EXPECT_THROW(RadiansToDMS(1e8, d, m, s), ERangeError);
}

// The signed form adds a plus or minus and pads degrees to three digits. Trailing zero parts are
// dropped, but zero minutes stay when seconds follow, as in 12°00'07". In afDegree180, angles from
// 180° up turn negative: 200°10'20" is 360° less 159°49'40". The sign survives zero degrees, as in
// -000°30'.
TEST(GeometTexts, AngleToDMSStr) {
    const struct {
        bool isSigned;
        TAngleFormat format;
        double angle;
        const char* text;
    } cases[] = {
        {true, afDegree360, pi / 4, "+045°"},
        {false, afDegree360, Deg(45.5), "45°30'"},
        {false, afDegree360, Deg(10, 59, 59.6), "11°"},
        {false, afDegree360, Deg(12, 5, 7), "12°05'07\""},
        {false, afDegree360, Deg(12, 0, 7), "12°00'07\""},
        {true, afDegree360, 0, "+000°"},
        {true, afDegree360, Deg(1234), "+154°"},
        {false, afDegree360, -pi / 2, "270°"},
        {false, afDegree180, Deg(179, 59), "179°59'"},
        {false, afDegree180, Deg(180), "-180°"},
        {false, afDegree180, Deg(270), "-90°"},
        {true, afDegree180, Deg(270), "-090°"},
        {false, afDegree180, Deg(200, 10, 20), "-159°49'40\""},
        {true, afDegree180, Deg(359, 30), "-000°30'"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AngleToDMSStr(c.isSigned, c.format, c.angle), c.text) << c.text;
}

// Spaces or unit marks may separate the parts, two apostrophes count as a seconds mark and a comma
// works as decimal point. The minus belongs to the whole angle, so "-0 30" is minus half a degree
// although its degrees are zero.
TEST(GeometTexts, StrToAngle) {
    const struct {
        const char* text;
        double angle;
    } cases[] = {
        {"12 30 15", Deg(12, 30, 15)},
        {"12°30'15\"", Deg(12, 30, 15)},
        {" 12° 30' 15'' ", Deg(12, 30, 15)},
        {"-0 30", -pi / 360},
        {"45", pi / 4},
        {"1,5", Deg(1.5)},
        {"12°", Deg(12)},
        {"12 30", Deg(12, 30)},
        {"12°30'", Deg(12, 30)},
        {"-12°30'15.5\"", -Deg(12, 30, 15.5)},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(StrToAngle(c.text), c.angle, 1e-15) << c.text;
    // Minutes without degrees, trailing letters and a lone minus are refused with the same message
    // as an empty text.
    for (const char* bad : {"", "-", "abc", "12°x", "12 30 x", "°30'"})
        EXPECT_EQ(MessageOf<Exception>([&] { StrToAngle(bad); }), "Некорректное значение угла") << bad;
    // Three negative arguments still give one minus: -(1 + 30/60) = -1.5 degrees.
    EXPECT_DOUBLE_EQ(DMSToRadians(-5, -1, -30, 0), -Deg(1.5));
}

// The text is the reciprocal of the scale, so 0.00004 reads 25000, while scale 0 prints as 0
// instead of dividing.
TEST(GeometTexts, ScaleTexts) {
    const struct {
        double scale;
        const char* text;
    } cases[] = {
        {0.00004, "25000"}, {2, "0.5"},     {0, "0"},          {1, "1"},
        {3, "0.3"},         {1.0 / 3, "3"}, {1e-6, "1000000"}, {200000, "5E-0006"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ScaleToStr(c.scale), c.text) << c.scale;
    // A negative bound marks an excluded end and prints a round bracket; its magnitude is used for
    // the number.
    EXPECT_EQ(ScaleRangeToStr(0.0001, -0.00004), "[10000-25000)");
    EXPECT_EQ(ScaleRangeToStr(-0.0001, 0), "(10000-0]");
}

// The sign of a bound says whether the bound itself belongs to the range, and a zero bound sets no
// limit. With 1/25000 as the scale, upper 1/25000 accepts it and -1/25000 does not. Scale 0 passes
// even a range it lies below.
TEST(GeometTexts, ScaleInRange) {
    const struct {
        double scale, upper, lower;
        bool in;
    } cases[] = {
        {1.0 / 25000, -1.0 / 10000, 0, true},
        {1.0 / 25000, -1.0 / 25000, 0, false},
        {1.0 / 25000, 1.0 / 25000, 0, true}, // equal within the relative tolerance
        {1.0 / 25000, 1.0 / 25001, 0, false},
        {1.0 / 25000, 0, 1.0 / 25000, true},
        {1.0 / 25000, 0, -1.0 / 25000, false},
        {1.0 / 25000, 0, 1.0 / 50000, true},
        {1.0 / 25000, 1.0 / 10000, 1.0 / 20000, false},
        {0, 1.0 / 10000, 1.0 / 5000, true},
        {5, 0, 0, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ScaleInRange(c.scale, c.upper, c.lower), c.in)
            << c.scale << " " << c.upper << " " << c.lower;
    // These differ by about 4e-15 of their value, whereas 1/25000 and 1/25001 above differ by 4e-5
    // and must stay distinct.
    EXPECT_TRUE(SameValueRel(1.0 / 25000, 1.0 / 25000.0000000001));
}

// A part that is not a number becomes 0 and keeps its place, so later parts do not shift.
TEST(GeometTexts, DottedNumbers) {
    EXPECT_EQ(SplitDottedNumbers("1.2.x.-4"), (TIntegerDynArray{1, 2, 0, -4}));
    EXPECT_EQ(SplitDottedNumbers(""), TIntegerDynArray{});
    const struct {
        TIntegerDynArray a, b;
        bool notGreater;
    } cases[] = {
        {{1, 2, 3}, {1, 2}, false}, {{1, 2}, {1, 2, 3}, true}, {{}, {}, true},
        {{1, 3}, {2, 0}, false},    {{1, 0}, {1}, true},
    };
    // The comparison goes element by element, not by the first difference: {1, 3} against {2, 0}
    // is false because 3 > 0, although 1 < 2. A missing element counts as 0, which makes {1, 0}
    // not greater than {1}.
    for (const auto& c : cases)
        EXPECT_EQ(IntArrayNotGreater(c.a, c.b), c.notGreater);
}

} // namespace
} // namespace korvo::Geomet
