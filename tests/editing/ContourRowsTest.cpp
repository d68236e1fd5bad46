// The rows of the contour description: numbering, icons, and the texts of
// lengths, angles, directions, curvature and arc geometry.
#include <gtest/gtest.h>

#include "ContourTesting.h"

namespace korvo {
namespace {

using namespace contour_test;

// Every row computed with format "0.00", not mirrored.
TCommandInfoList ComputedRows(const TTopoContour* contour, bool mirrored = false) {
    // Build must come first: it makes the rows, and Count() then bounds the loop that fills in
    // their texts.
    TCommandInfoList rows;
    rows.Build(contour);
    for (int32_t i = 0; i < rows.Count(); ++i)
        EnsureRowComputed(rows, i, mirrored, "0.00");
    return rows;
}

// Reads a text by column type, which is used directly as the index into Values. A value that is
// not valid comes back as "<invalid>", so a test can tell a missing value from an empty text.
std::string Text(const TCommandInfoList& rows, int32_t row, uint8_t type) {
    const TColValue& value = rows.Get(row).Values[type];
    return value.Valid ? value.Text : "<invalid>";
}

TEST(ContourRowsTest, ClosedTriangleIsNumberedOneTwoThreeOne) {
    // The separator goes into the texts while the rows are computed, so the scope has to be open
    // before ComputedRows runs.
    DecimalSeparatorScope point('.');
    ContourRig rig(Ring({{0, 0}, {10, 0}, {0, 10}}));
    const TCommandInfoList rows = ComputedRows(rig.Contour());
    // Three vertices give four rows, because the closing edge has a row of its own that ends at
    // the first vertex again.
    ASSERT_EQ(rows.Count(), 4);
    const int32_t numbers[] = {1, 2, 3, 1};
    // 0 marks the row that starts a part, 1 a straight edge and 3 the closing edge. The arc icon,
    // 2, is checked in the arc test below.
    const int32_t icons[] = {0, 1, 1, 3};
    const char* const xs[] = {"0.00", "10.00", "0.00", "0.00"};
    for (int32_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(PointNumber(rows, i), numbers[i]);
        EXPECT_EQ(Text(rows, i, ctPointNumber), std::to_string(numbers[i]));
        EXPECT_EQ(RowIcon(rows.Get(i)), icons[i]);
        EXPECT_EQ(Text(rows, i, ctSegmentNumber), "1");
        EXPECT_EQ(Text(rows, i, ctX), xs[i]);
    }
    // The closing row leads back to the vertex of row 0, which is why its number is 1 again and
    // not 4.
    EXPECT_EQ(RowVertex(rows.Get(3)), RowVertex(rows.Get(0)));
    EXPECT_TRUE(IsClosingRow(rows.Get(3)));
    EXPECT_FALSE(IsClosingRow(rows.Get(2)));
}

TEST(ContourRowsTest, SecondPartShowsTheGapAndTheNextNumber) {
    DecimalSeparatorScope point('.');
    ContourRig rig(Concat(Ring({{0, 0}, {10, 0}, {0, 10}}), Chain({{20, 0}, {30, 0}})));
    const TCommandInfoList rows = ComputedRows(rig.Contour());
    ASSERT_EQ(rows.Count(), 6);
    // The ring takes rows 0 to 3 with numbers 1, 2, 3, 1, so the chain starts in row 4. Its first
    // number is 4, since the closing row used up no new one.
    EXPECT_EQ(Text(rows, 4, ctPointNumber), "4");
    EXPECT_EQ(Text(rows, 4, ctSegmentNumber), "2");
    // From the closing row's vertex (0, 0).
    EXPECT_EQ(Text(rows, 4, ctLength), "20.00");
    EXPECT_EQ(Text(rows, 5, ctPointNumber), "5");
    EXPECT_EQ(Text(rows, 5, ctLength), "10.00");
    EXPECT_EQ(RowIcon(rows.Get(4)), 0);
}

TEST(ContourRowsTest, FirstRowsLackWhatTheyHaveNoVerticesFor) {
    DecimalSeparatorScope comma(',');
    ContourRig rig(Chain({{0, 0}, {10, 0}, {0, 10}}));
    const TCommandInfoList rows = ComputedRows(rig.Contour());
    // Row 0 has no vertex before it, so there is no edge to measure and no direction to give.
    for (uint8_t type : {ctLength, ctLeftAngle, ctRightAngle, ctAzimuth, ctDirAngle, ctArcConvexity})
        EXPECT_EQ(Text(rows, 0, type), "<invalid>") << int(type);
    EXPECT_EQ(Text(rows, 1, ctLength), "10,00");
    EXPECT_EQ(Text(rows, 1, ctAzimuth), "0°");
    EXPECT_EQ(Text(rows, 1, ctDirAngle), "0°");
    // An angle needs two edges and row 1 has only the one that leads to it. The first angle
    // appears in row 2.
    EXPECT_EQ(Text(rows, 1, ctLeftAngle), "<invalid>");
    EXPECT_EQ(Text(rows, 1, ctRightAngle), "<invalid>");
    // A straight edge has no curvature at all, which is shown as invalid and not as zero.
    EXPECT_EQ(Text(rows, 1, ctArcConvexity), "<invalid>");
    EXPECT_EQ(Text(rows, 1, ctArcRadius), "<invalid>");
}

TEST(ContourRowsTest, LeftAndRightAnglesMakeAFullTurn) {
    struct Case {
        std::vector<TDPoint> Points;
        const char* Left;
        const char* Right;
    };
    // Row 2 shows the angle at the middle vertex. Left is the direction onward minus the direction
    // back, brought into 0 to 360°. In the first case that is 135 - 180 = -45, so 315°, and right
    // is the remaining 45°. In the third, atan(1/10) is 5°42'38", and 5°42'38" - 180° gives
    // 185°42'38".
    const Case cases[] = {
        {{{0, 0}, {10, 0}, {0, 10}}, "315°", "45°"},
        {{{0, 0}, {10, 0}, {10, 10}}, "270°", "90°"},
        {{{0, 0}, {10, 0}, {20, 1}}, "185°42'38\"", "174°17'22\""},
        // Both edges leave (10, 0) in one direction.
        {{{0, 0}, {10, 0}, {5, 0}}, "0°", "0°"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Left);
        ContourRig rig(Chain(c.Points));
        const TCommandInfoList rows = ComputedRows(rig.Contour());
        EXPECT_EQ(Text(rows, 2, ctLeftAngle), c.Left);
        EXPECT_EQ(Text(rows, 2, ctRightAngle), c.Right);
    }
}

TEST(ContourRowsTest, DirectionsFollowTheMirroring) {
    ContourRig rig(Chain({{0, 0}, {10, 0}, {0, 10}}));
    // The edge from (10, 0) to (0, 10) lies at 135° counter-clockwise from the x axis with y up.
    // Unmirrored rows count the other way round, 360 - 135 = 225; mirrored rows give the 135
    // itself.
    EXPECT_EQ(Text(ComputedRows(rig.Contour(), false), 2, ctAzimuth), "225°");
    EXPECT_EQ(Text(ComputedRows(rig.Contour(), true), 2, ctAzimuth), "135°");
    EXPECT_EQ(Text(ComputedRows(rig.Contour(), true), 2, ctDirAngle), "135°");
}

TEST(ContourRowsTest, ArcsShowCurvatureCentreAndRadius) {
    DecimalSeparatorScope point('.');
    // Convexity 1 makes the arc a half circle. Over a chord of 10 the centre is the chord's middle
    // (5, 0), the radius is 5 and the length is 5π = 15.71.
    ContourRig rig({cc::MoveToCommand({0, 0}), cc::ArcToCommand({10, 0}, 1), cc::LineToCommand({10, 10})});
    TCommandInfoList rows = ComputedRows(rig.Contour());
    EXPECT_EQ(RowIcon(rows.Get(1)), 2);
    EXPECT_EQ(Text(rows, 1, ctArcConvexity), "1.00");
    EXPECT_EQ(Text(rows, 1, ctArcCenterX), "5.00");
    EXPECT_EQ(Text(rows, 1, ctArcCenterY), "0.00");
    EXPECT_EQ(Text(rows, 1, ctArcRadius), "5.00");
    EXPECT_EQ(Text(rows, 1, ctLength), "15.71");
    for (uint8_t type : {ctArcConvexity, ctArcCenterX, ctArcCenterY, ctArcRadius})
        EXPECT_EQ(Text(rows, 2, type), "<invalid>") << int(type);

    // A convexity too small for a centre still shows as curvature.
    rows.Get(1).Edge->Edge()->SetConvexity(1e-16);
    // Row 1 already has its texts, so they are dropped before EnsureRowComputed is asked for it
    // again with the changed edge.
    rows.ClearComputed();
    EnsureRowComputed(rows, 1, false, "0.00");
    EXPECT_EQ(Text(rows, 1, ctArcConvexity), "0.00");
    EXPECT_EQ(Text(rows, 1, ctArcCenterX), "<invalid>");
    EXPECT_EQ(Text(rows, 1, ctArcRadius), "<invalid>");
}

TEST(ContourRowsTest, NumbersFollowTheFormatAndTheUsersSeparator) {
    ContourRig rig(Chain({{12.346, -0.001}, {1, 1}}));
    const struct {
        char Separator;
        const char* Format;
        const char* X;
        const char* Y;
    } cases[] = {{',', "0.00", "12,35", "0,00"},
                 {'.', "0.00", "12.35", "0.00"},
                 {'.', "0", "12", "0"},
                 {',', "0.0000000", "12,3460000", "-0,0010000"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Format);
        DecimalSeparatorScope separator(c.Separator);
        // A new list for each case, so no text made with the previous format or separator can be
        // read.
        TCommandInfoList rows;
        rows.Build(rig.Contour());
        ComputeRow(rows.Get(0), rows, 0, false, c.Format);
        EXPECT_EQ(Text(rows, 0, ctX), c.X);
        // The minus sign goes when no digit but zero is left: -0.001 is "0,00" with two decimals,
        // yet "-0,0010000" with seven.
        EXPECT_EQ(Text(rows, 0, ctY), c.Y);
    }
}

TEST(ContourRowsTest, NumbersRoundAsTheyAreWritten) {
    DecimalSeparatorScope point('.');
    // Halves round away from zero on the decimal digits as written. 2.675 is stored as a double
    // slightly below that value, so rounding the binary number would give 2.67 where "2.68" is
    // wanted.
    const struct {
        const char* Format;
        double Value;
        const char* Text;
    } cases[] = {
        {"0.00", 0.125, "0.13"},      {"0.00", 2.675, "2.68"},
        {"0.00", 9.995, "10.00"},     {"0.00", -0.004, "0.00"},
        {"0.00", -0.005, "-0.01"},    {"0", 0.5, "1"},
        {"0", 99.5, "100"},           {"0.0", 1e20, "100000000000000000000.0"},
        {"0.0000", 1e-300, "0.0000"}, {"0.0000000", -1.5, "-1.5000000"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatDecimalPattern(c.Format, c.Value), c.Text) << c.Value;
}

TEST(ContourRowsTest, ColumnsKnowTheirTypesAndCaptions) {
    const TColInfoList cols;
    ASSERT_EQ(cols.Count(), kContourColCount);
    EXPECT_EQ(cols.GetFromType(0).Caption, "№ Сегмента");
    EXPECT_EQ(cols.GetFromType(8).Caption, "Дирекционный угол");
    EXPECT_EQ(cols.GetFromType(12).Caption, "Радиус дуги");
    EXPECT_EQ(cols.GetFromType(4).Width, 100);
    // Type 13 lies just past the last one used above, 12. IndexOfType answers an unknown type with
    // -1, while GetFromType raises.
    EXPECT_EQ(cols.IndexOfType(13), -1);
    try {
        cols.GetFromType(13);
        // Reached only if GetFromType returns, so a missing exception fails the test.
        ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Не найден столбец заданного типа (TColInfoList.GetFromType)");
    }
}

TEST(ContourRowsTest, NoContourGivesNoRows) {
    TCommandInfoList rows;
    // A null contour is valid input and leaves the list empty.
    rows.Build(nullptr);
    EXPECT_EQ(rows.Count(), 0);
}

} // namespace
} // namespace korvo
