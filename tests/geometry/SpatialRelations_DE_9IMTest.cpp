/*
 * Exercises the DE-9IM code from single characters up to whole predicates. Text patterns become
 * numeric matrices, cells are matched one against one, and the predicates are then run on matrices
 * written as nine-character strings. Nearly all inputs pass through the parser, so a parsing fault
 * can make the later tests fail too.
 */
#include <gtest/gtest.h>

#include <string>

#include "geometry/SpatialRelations_DE_9IM.h"
#include "platform/Exceptions.h"

namespace korvo {
namespace {

TDE9IMMatrix Parsed(std::string_view text) {
    TDE9IMMatrix m{};
    ParseDE9IM(m, text);
    return m;
}

// An empty result means nothing was raised, so comparing with a non-empty message also proves that
// the parse failed.
std::string ParseError(std::string_view text) {
    try {
        Parsed(text);
    } catch (const Exception& e) {
        return e.Message();
    }
    return "";
}

TEST(SpatialRelationsDE9IM, ParsesCodesRowByRow) {
    const TDE9IMMatrix m = Parsed("F012T*F01");
    // The codes run F = 0, '0' = 1, '1' = 2, '2' = 3, T = 4 and * = 5, so a digit is stored as its
    // dimension plus one.
    const TDE9IMMatrix expected{{{0, 1, 2}, {3, 4, 5}, {0, 1, 2}}};
    EXPECT_EQ(m, expected);
    // Characters after the ninth are ignored, whatever they are.
    EXPECT_EQ(Parsed("F012T*F01?"), expected);
}

TEST(SpatialRelationsDE9IM, BadPatternsRaise) {
    EXPECT_EQ(ParseError("T*****FF"), "Parse: некорректно заданная строка \"T*****FF\"");
    EXPECT_EQ(ParseError(""), "Parse: некорректно заданная строка \"\"");
    // Nine characters get past the length check, so the error names the single bad character:
    // codes are case-sensitive, and the last cell is read as well.
    EXPECT_EQ(ParseError("t********"), "ParseDimension: неизвестное значение \"t\"");
    EXPECT_EQ(ParseError("FFFFFFFF3"), "ParseDimension: неизвестное значение \"3\"");
}

// Values are stored codes, not dimensions: value 2 means dimension 1 and so matches '1' but not
// '2'.
TEST(SpatialRelationsDE9IM, CellMatching) {
    const struct {
        uint8_t value;
        char pattern;
        bool matches;
    } cases[] = {
        {4, 'T', true},  {4, '*', true},  {4, '0', false}, {4, '1', false}, {4, '2', false},
        {0, 'T', false}, {1, 'T', true},  {3, 'T', true},  {0, 'F', true},  {1, 'F', false},
        {2, '1', true},  {2, '2', false}, {0, '*', true},  {5, 'T', false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DE9IMCellMatches(c.value, ParseDE9IMValue(c.pattern)), c.matches)
            << int(c.value) << " against " << c.pattern;
    EXPECT_FALSE(DE9IMCellMatches(0, 6)); // not a pattern code
}

TEST(SpatialRelationsDE9IM, EmptyMatrixAgainstTheSets) {
    // No cell starts as F, so a cell that clearing missed would show.
    TDE9IMMatrix m = Parsed("212101212");
    ClearDE9IM(m);
    EXPECT_EQ(m, Parsed("FFFFFFFFF"));
    EXPECT_FALSE(DE9IMIntersects(m));
    EXPECT_FALSE(DE9IMTouches(m));
    EXPECT_FALSE(DE9IMContains(m));
    EXPECT_FALSE(DE9IMWithin(m));
    EXPECT_TRUE(DE9IMMatches(m, Parsed("*********")));
    EXPECT_TRUE(DE9IMMatches(m, Parsed("F********")));
    // With no patterns to try, nothing can match.
    EXPECT_FALSE(DE9IMMatchesAny(m, {}));
}

TEST(SpatialRelationsDE9IM, Predicates) {
    const struct {
        const char* matrix;
        bool intersects, touches, contains, within;
    } cases[] = {
        {"FF2F11212", true, true, false, false},  // squares side by side
        {"212FF1FF2", true, false, true, false},  // B inside A
        {"2FF1FF212", true, false, false, true},  // A inside B
        {"2FFF1FFF2", true, false, true, true},   // equal
        {"FF1FF0212", false, false, false, false}, // apart
        {"F0FFFF212", true, true, false, false},  // point on the boundary
        {"2FFFFFFFF", true, false, true, true},   // the bare contains / within minimum
    };
    for (const auto& c : cases) {
        const TDE9IMMatrix m = Parsed(c.matrix);
        EXPECT_EQ(DE9IMIntersects(m), c.intersects) << c.matrix;
        EXPECT_EQ(DE9IMTouches(m), c.touches) << c.matrix;
        EXPECT_EQ(DE9IMContains(m), c.contains) << c.matrix;
        EXPECT_EQ(DE9IMWithin(m), c.within) << c.matrix;
    }
    EXPECT_EQ(DE9IMIntersectsPatterns().size(), 4u);
    EXPECT_EQ(DE9IMTouchesPatterns().size(), 3u);
    // Order matters here. Side-by-side squares, FF2F11212, fit this pattern: the first cell is F
    // and the centre cell is 1, which T accepts.
    EXPECT_EQ(DE9IMTouchesPatterns()[2], Parsed("F***T****"));
}

} // namespace
} // namespace korvo
