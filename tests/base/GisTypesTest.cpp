// The shared identifier, point and field-name tests.
#include "base/GisTypes.h"

#include <gtest/gtest.h>

#include "support/TestSupport.h"

namespace korvo {
namespace {

// The last eight characters decide the kind, 00000003 for a user and 00000004 for a group, while
// the first four may differ, as ABCD00000003 shows. The length counts too: 0000000003 ends in the
// same eight digits but has ten characters and is refused.
TEST(GisTypes, SystemUserAndGroupIdentifiers) {
    const struct {
        const char* text;
        bool user, group;
    } cases[] = {
        {"000000000003", true, false},  {"000100000003", true, false}, {"ABCD00000003", true, false},
        {"000000000004", false, true},  {"FFFF00000004", false, true}, {"000000000005", false, false},
        {"000000000030", false, false}, {"0000000003", false, false},  {"", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsSystemUserID(c.text), c.user) << c.text;
        EXPECT_EQ(IsSystemGroupID(c.text), c.group) << c.text;
    }
}

TEST(GisTypes, FieldNames) {
    const struct {
        const char* name;
        bool id, simid;
    } cases[] = {
        {"ID", true, false},    {"id", true, false},   {"Id", true, false}, {"SIMID", false, true},
        {"simid", false, true}, {"IDX", false, false}, {"", false, false},  {"SIM ID", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsIDFieldName(c.name), c.id) << c.name;
        EXPECT_EQ(IsSIMIDFieldName(c.name), c.simid) << c.name;
        // The system test must agree with the two name tests, and the data test must be its exact
        // opposite. An empty name therefore counts as a data field.
        EXPECT_EQ(IsSystemFieldName(c.name), c.id || c.simid) << c.name;
        EXPECT_EQ(IsDataFieldName(c.name), !(c.id || c.simid)) << c.name;
    }
}

TEST(GisTypes, UndefinedPoint) {
    TPoint p;
    InitPoint(p, 3, -4);
    EXPECT_TRUE(IsPointDefined(p));
    EXPECT_TRUE(PointsEqual(p, TPoint{3, -4}));
    ClearPoint(p);
    EXPECT_FALSE(IsPointDefined(p));
    EXPECT_EQ(p.X, 2147483647);
    EXPECT_EQ(p.Y, 2147483647);
    // One coordinate at 2147483647, the largest 32-bit signed value, is enough to make the whole
    // point undefined.
    EXPECT_FALSE(IsPointDefined(TPoint{0, 2147483647}));
    EXPECT_FALSE(IsPointDefined(TPoint{2147483647, 0}));
}

TEST(GisTypes, ShortIdentifierString) {
    const auto id = AllocIDString("000100000002");
    // The identifier takes 13 bytes: a length byte, here 0C for 12, then the characters. A
    // thirteenth character is cut off, and an empty text leaves zeros throughout.
    EXPECT_EQ(test::ToHex(id->data(), id->size()), "0C 30 30 30 31 30 30 30 30 30 30 30 32");
    const auto cut = AllocIDString("0001000000020");
    EXPECT_EQ((*cut)[0], 12);
    const auto empty = AllocIDString("");
    EXPECT_EQ(test::ToHex(empty->data(), empty->size()), "00 00 00 00 00 00 00 00 00 00 00 00 00");
}

TEST(GisTypes, EnumerationNames) {
    EXPECT_EQ(NoIDText, "NOID");
    EXPECT_EQ(SymbolPlacementNames[8], "Arrow");
    EXPECT_EQ(PaintOrderNames[3], "AfterAll");
    EXPECT_EQ(OptionalSegmentKindNames[0], "None");
    EXPECT_EQ(int(mmEdit), 2);
    EXPECT_EQ(int(stLinkOneToMany), 1);
}

} // namespace
} // namespace korvo
