// Packed object identifiers: text to packed form and back, and the error
// that names a text which is not 12 hexadecimal digits.
#include "model/ObjectIDs.h"

#include <gtest/gtest.h>

#include "model/IDSpaces.h"
#include "platform/Exceptions.h"

namespace korvo {
namespace {

struct TObjectIDCase {
    const char* Text;
    int16_t Space;
    int32_t Number;
    const char* Made;
};

// The first four digits are the signed 16-bit space and the last eight the signed 32-bit number,
// so 7FFF80000000 gives 32767 and INT32_MIN. Text and Made differ just in the lower-case row,
// which shows that the way back writes capitals.
TEST(ObjectIDTest, TextsSplitIntoSpaceAndNumberAndComeBackInUpperCase) {
    const TObjectIDCase cases[] = {
        {"00010000000A", 1, 10, "00010000000A"},
        {"0001abcdef01", 1, static_cast<int32_t>(0xABCDEF01), "0001ABCDEF01"},
        {"FFFFFFFFFFFF", -1, -1, "FFFFFFFFFFFF"},
        {"000000000000", 0, 0, "000000000000"},
        {"7FFF80000000", 32767, INT32_MIN, "7FFF80000000"},
    };
    for (const TObjectIDCase& c : cases) {
        SCOPED_TRACE(c.Text);
        // 7 is a value that no case expects, so a split that left its outputs untouched would be
        // noticed.
        int16_t space = 7;
        int32_t number = 7;
        SplitObjectID(c.Text, space, number);
        EXPECT_EQ(space, c.Space);
        EXPECT_EQ(number, c.Number);
        EXPECT_EQ(MakeObjectID(c.Space, c.Number), c.Made);
        const TPackedObjectID packed = SplitObjectID(c.Text);
        EXPECT_EQ(ObjectIDToStr(packed), c.Made);
        EXPECT_TRUE(SameObjectID(packed, TPackedObjectID{c.Space, c.Number}));
    }
}

TEST(ObjectIDTest, TextsThatAreNot12HexDigitsRaiseTheErrorNamingThem) {
    // Besides wrong lengths (13, 11, 4 and 0 characters), these are 12 characters long with one
    // bad character: at the start, in the middle, a leading space, and a byte above 0x7F, which is
    // negative where char is signed.
    const char* const texts[] = {"NOID", "", "00010000000A1", "0001000G000A", "00010000000", " 0010000000A",
                                 "00010000000\xFF", "G00100000000"};
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        try {
            SplitObjectID(text);
            // ADD_FAILURE records the failure without throwing, so the handler below is not
            // entered and the loop goes on.
            ADD_FAILURE() << "no error";
        } catch (const Exception& error) {
            EXPECT_EQ(error.Message(), std::string("Ошибка преобразования ID [") + text + "]");
        }
    }
}

TEST(ObjectIDTest, SameObjectIDComparesBothFields) {
    EXPECT_TRUE(SameObjectID({1, 10}, {1, 10}));
    EXPECT_FALSE(SameObjectID({1, 10}, {2, 10}));
    EXPECT_FALSE(SameObjectID({1, 10}, {1, 11}));
}

TEST(ObjectIDTest, HexDigitValueShiftsAndRefusesOtherCharacters) {
    EXPECT_EQ(HexDigitValue('0', 0), 0u);
    EXPECT_EQ(HexDigitValue('9', 4), 0x90u);
    EXPECT_EQ(HexDigitValue('a', 8), 0xA00u);
    // The second argument is a shift in bits: 15 << 28 fills the top four bits, which needs an
    // unsigned result.
    EXPECT_EQ(HexDigitValue('F', 28), 0xF0000000u);
    EXPECT_THROW(HexDigitValue('G', 0), Exception);
    EXPECT_THROW(HexDigitValue(' ', 0), Exception);
}

TEST(ObjectIDTest, LocalIdentifiersShareTheDigitParser) {
    int32_t group = 0, number = 0;
    SplitLocalID("0001abcdef01", group, number);
    EXPECT_EQ(group, 1);
    EXPECT_EQ(number, static_cast<int32_t>(0xABCDEF01));
    EXPECT_THROW(SplitLocalID("0001000G000A", group, number), EConvertError);
}

} // namespace
} // namespace korvo
