// The typed preference forms over a store kept in a map, and the base store.
#include "base/Prefs.h"

#include <gtest/gtest.h>

#include "platform/Exceptions.h"
#include "support/MapPrefs.h"

namespace korvo {
namespace {

// The names are looked up by enumerator value, so their order in the table must follow the order
// of the scopes.
TEST(Prefs, ScopeNames) {
    EXPECT_EQ(PrefsScopeNames[psGlobal], "Global");
    EXPECT_EQ(PrefsScopeNames[psUser], "User");
    EXPECT_EQ(PrefsScopeNames[psProject], "Project");
    EXPECT_EQ(PrefsScopeNames[psUserAndProject], "UserAndProject");
}

TEST(Prefs, WrittenTexts) {
    TMapPrefs prefs;
    prefs.WriteInteger(psUser, "NOID", "i", -42);
    prefs.WriteBool(psUser, "NOID", "b", true);
    prefs.WriteFloat(psUser, "NOID", "f", 1.5);
    prefs.WriteRect(psUser, "NOID", "r", TRect{-8, -8, 1288, 1008});
    // Points are written with exactly two decimals, so 1.004 becomes "1.00" and reads back as 1.0,
    // while WriteFloat adds no padding.
    prefs.WriteDoublePoint(psUser, "NOID", "p", TDoublePoint{1.004, -2.5});
    prefs.WriteString(psUser, "NOID", "s", "Раскрыта");
    EXPECT_EQ(prefs.At("i"), "-42");
    EXPECT_EQ(prefs.At("b"), "1");
    EXPECT_EQ(prefs.At("f"), "1.5");
    EXPECT_EQ(prefs.At("r"), "-8 -8 1288 1008");
    EXPECT_EQ(prefs.At("p"), "1.00 -2.50");
    EXPECT_EQ(prefs.At("s"), "Раскрыта");

    TRect rect;
    prefs.ReadRect(psUser, "NOID", "r", TRect{}, rect);
    EXPECT_EQ(rect, (TRect{-8, -8, 1288, 1008}));
    TDoublePoint point;
    prefs.ReadDoublePoint(psUser, "NOID", "p", TDoublePoint{}, point);
    EXPECT_EQ(point, (TDoublePoint{1.0, -2.5}));
}

TEST(Prefs, ScalarReads) {
    TMapPrefs prefs;
    // A present text is judged on its own and the default is ignored: "true" reads as false even
    // with a default of true.
    prefs.At("b") = "true";
    EXPECT_FALSE(prefs.ReadBool(psUser, "NOID", "b", true));
    prefs.At("b") = "1";
    EXPECT_TRUE(prefs.ReadBool(psUser, "NOID", "b", false));
    EXPECT_TRUE(prefs.ReadBool(psUser, "NOID", "missing", true));

    // A comma is accepted as the decimal separator.
    prefs.At("f") = "2,25";
    EXPECT_EQ(prefs.ReadFloat(psUser, "NOID", "f", 0), 2.25);
    // One third has no finite decimal form, so equality shows that the default comes back
    // unrounded.
    EXPECT_EQ(prefs.ReadFloat(psUser, "NOID", "missing", 1.0 / 3), 1.0 / 3);
    EXPECT_EQ(prefs.ReadInteger(psUser, "NOID", "missing", 7), 7);

    // The scalar readers raise on malformed text even though a default is given; the rectangle and
    // point readers do not.
    prefs.At("bad") = "x1";
    EXPECT_THROW(prefs.ReadInteger(psUser, "NOID", "bad", 7), EConvertError);
    EXPECT_THROW(prefs.ReadFloat(psUser, "NOID", "bad", 7), EConvertError);
}

TEST(Prefs, RectAndPointFallBackPartByPart) {
    const TRect defRect{1, 2, 3, 4};
    // Reading stops at the first part that is not a number, and that part and all later ones keep
    // their defaults: "10 x 30 40" gives 10 2 3 4. A lone minus, a plus sign and a value beyond 32
    // bits count as unreadable, and a fifth number is ignored.
    const struct {
        const char* text;
        TRect rect;
    } rects[] = {
        {"10 20", {10, 20, 3, 4}},
        {"10 x 30 40", {10, 2, 3, 4}},
        {"", {1, 2, 3, 4}},
        {" -5\t6 7 8 9", {-5, 6, 7, 8}},
        {"5 - 6", {5, 2, 3, 4}},
        {"5 +6 7 8", {5, 2, 3, 4}},
        {"5 99999999999 7 8", {5, 2, 3, 4}},
        {"-2147483648 2147483647", {-2147483648, 2147483647, 3, 4}},
    };
    TMapPrefs prefs;
    for (const auto& c : rects) {
        prefs.At("r") = c.text;
        TRect rect;
        prefs.ReadRect(psUser, "NOID", "r", defRect, rect);
        EXPECT_EQ(rect, c.rect) << c.text;
    }

    const TDoublePoint defPoint{1.5, 2.5};
    // The same rule with two parts: "7,5" is one number, so the second part stays 2.5, and "x 4"
    // loses the readable 4 as well.
    const struct {
        const char* text;
        TDoublePoint point;
    } points[] = {
        {"10.25 -3", {10.25, -3}},
        {"7,5", {7.5, 2.5}},
        {"x 4", {1.5, 2.5}},
        {"", {1.5, 2.5}},
    };
    for (const auto& c : points) {
        prefs.At("p") = c.text;
        TDoublePoint point;
        prefs.ReadDoublePoint(psUser, "NOID", "p", defPoint, point);
        EXPECT_EQ(point, c.point) << c.text;
    }
}

TEST(Prefs, BaseStoreHoldsNothing) {
    // The base store accepts writes and drops them, so each read below returns its default.
    TPrefs prefs;
    prefs.WriteString(psGlobal, "NOID", "s", "v");
    prefs.WriteInteger(psGlobal, "NOID", "i", 5);
    EXPECT_EQ(prefs.ReadString(psGlobal, "NOID", "s", "d"), "d");
    EXPECT_EQ(prefs.ReadInteger(psGlobal, "NOID", "i", -3), -3);
    EXPECT_EQ(prefs.ReadFloat(psGlobal, "NOID", "f", 0.1), 0.1);
    TRect rect;
    prefs.ReadRect(psGlobal, "NOID", "r", TRect{1, 2, 3, 4}, rect);
    EXPECT_EQ(rect, (TRect{1, 2, 3, 4}));
    // Removing a key is quietly ignored, but asking whether one exists raises, so a store has to
    // supply its own answer.
    prefs.DoRemoveKey(psGlobal, "NOID", "s");
    EXPECT_THROW(prefs.DoKeyExists(psGlobal, "NOID", "s"), EAbstractError);
}

} // namespace
} // namespace korvo
