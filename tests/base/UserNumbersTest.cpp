// Numbers as the user reads and types them: every double the program shows
// reads back through the reader every number input shares, the extremes of
// the double's range included.
#include "base/UserNumbers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "platform/Exceptions.h"
#include "platform/SysUtils.h"

namespace korvo {
namespace {

using Limits = std::numeric_limits<double>;

// The user's Russian forms while a test runs.
class UserNumbersTest : public ::testing::Test {
protected:
    UserNumbersTest() : previous_(UserFormatSettings()) { SetUserFormatSettings(RussianFormatSettings()); }
    ~UserNumbersTest() override { SetUserFormatSettings(previous_); }

private:
    const TFormatSettings previous_;
};

// The extremes of the range, both signs: the largest doubles, the smallest
// normal ones, the subnormals down to the smallest.
const double kExtremes[] = {
    Limits::max(),
    std::nextafter(Limits::max(), 0.0),
    1.7976931348623155e308,
    9.999999999999999e307,
    Limits::min(),
    std::nextafter(Limits::min(), 0.0), // the largest subnormal
    Limits::denorm_min(),
    3 * Limits::denorm_min(),
    1e-320,
    123456.789,
};

// back holds value to the 15 digits the text shows.
::testing::AssertionResult ReadsBackAs(const std::string& text, double back, double value) {
    if (std::isfinite(back) && std::signbit(back) == std::signbit(value) &&
        std::fabs(back - value) <= std::fabs(value) * 1e-14)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "«" << text << "» reads back as " << back << ", not " << value;
}

TEST_F(UserNumbersTest, EveryDoubleShownReadsBack) {
    for (const double magnitude : kExtremes) {
        for (const double value : {magnitude, -magnitude}) {
            const std::string shown = VarToUserText(Variant(value));
            double back = 0;
            ASSERT_NO_THROW(back = UserTextToFloat(shown)) << shown;
            EXPECT_TRUE(ReadsBackAs(shown, back, value));
            EXPECT_EQ(UserTextToNumber(shown, varDouble).AsDouble(), back) << shown;

            // The system's own texts and the other float formats read back as well
            // (a fixed format may show a tiny number as a zero without sign).
            const TFormatSettings& invariant = InvariantFormatSettings();
            for (const std::string& text :
                 {FloatToStr(value, invariant), FloatToStrF(value, TFloatFormat::ffExponent, 15, 0, invariant),
                  FloatToStrF(value, TFloatFormat::ffFixed, 15, 2, invariant),
                  Format("%g", {value}, invariant), Format("%e", {value}, invariant)}) {
                ASSERT_TRUE(TryStrToFloat(text, back, invariant)) << text;
                EXPECT_TRUE(std::isfinite(back)) << text;
            }
        }
    }
}

TEST_F(UserNumbersTest, TheLargestDoubleIsShownWithinTheRange) {
    // Rounded up to 15 digits it would lie beyond the largest double.
    EXPECT_EQ(VarToUserText(Variant(Limits::max())), "1,79769313486231E308");
    EXPECT_EQ(VarToUserText(Variant(-Limits::max())), "-1,79769313486231E308");
    EXPECT_EQ(FloatToStrF(Limits::max(), TFloatFormat::ffExponent, 4, 0, InvariantFormatSettings()), "1.797E+308");
    // Where rounding up stays inside, it rounds as before.
    EXPECT_EQ(VarToUserText(Variant(1.797693134862306e308)), "1,79769313486231E308");
    EXPECT_EQ(VarToUserText(Variant(9.999999999999999e307)), "1E308");
    EXPECT_EQ(VarToUserText(Variant(Limits::denorm_min())), "5E-324");
    // Typed beyond the range, a number is still refused.
    EXPECT_THROW(UserTextToFloat("1,79769313486232E308"), EConvertError);
}

TEST_F(UserNumbersTest, SinglesShownReadBackAsSingles) {
    for (const float magnitude : {std::numeric_limits<float>::max(), std::numeric_limits<float>::min(),
                                  std::numeric_limits<float>::denorm_min()})
        for (const float value : {magnitude, -magnitude}) {
            const std::string shown = VarToUserText(Variant(value));
            Variant back;
            ASSERT_NO_THROW(back = UserTextToNumber(shown, varSingle)) << shown;
            EXPECT_EQ(back.Type(), varSingle) << shown;
            EXPECT_TRUE(std::isfinite(back.AsDouble())) << shown;
        }
}

} // namespace
} // namespace korvo
