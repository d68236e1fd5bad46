/*
 * Tests the conversion between contours stored as lists of parts and contours stored as move,
 * line, arc and close commands. The first test turns parts into commands, checks the command
 * kinds, then converts back and compares the vertices exactly; the second feeds hand-made commands
 * to the way back to see where parts begin and end. In a part, a bulge belongs to the edge that
 * ends at its vertex, so the closing edge's bulge sits on vertex 0. Both conversions replace what
 * the target held before.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

#include "geometry/ContoursAndComplex.h"
#include "geometry/ContoursTestSupport.h"
#include "geometry/GeometTestSupport.h"

namespace korvo::ContoursAndComplex {
namespace {

using Geometry::TDVertex;
using test::AddRing;
using test::NewContour;

std::vector<uint8_t> Kinds(const TContour& c) {
    std::vector<uint8_t> kinds;
    for (int32_t i = 0; i < c.GetCommandCount(); ++i)
        kinds.push_back(c.GetCommandKind(i));
    return kinds;
}

TEST(ContoursAndComplex, RoundTripKeepsPartsAndDropsNegligibleBulges) {
    auto parts = NewContour();
    // The 1e-11 is written as a line and so comes back as 0, while the 2e-10 in the third ring
    // survives as an arc, which puts the limit between the two.
    AddRing(*parts, {{0, 0, 0.5}, {4, 0, 1e-11}, {4, 4, -0.3}, {0, 4, 0}}); // closing arc on vertex 0
    AddRing(*parts, {{10, 10, 0.7}, {12, 10, 0}}, false);                   // vertex 0's bulge means nothing
    AddRing(*parts, {{20, 20, 0}, {21, 20, 0}, {21, 21, 2e-10}});           // closing line
    parts->NewPart();                                                       // no vertex: no command

    TContour commands;
    commands.MoveTo({99, 99}); // replaced
    ContourToComplex(*parts, commands);
    EXPECT_EQ(Kinds(commands), (std::vector<uint8_t>{cmdMove, cmdLine, cmdArc, cmdLine, cmdCloseArc, cmdMove,
                                                     cmdLine, cmdMove, cmdLine, cmdArc, cmdCloseLine}));
    EXPECT_EQ(commands.GetCommand(4).Convexity, 0.5);
    // An update begun on the target has to be ended again, or the count would stay above 0.
    EXPECT_EQ(commands.UpdateCount(), 0);

    auto back = NewContour();
    AddRing(*back, {{1, 1, 0}}); // replaced
    ComplexToContour(&commands, *back);
    const struct {
        std::vector<TDVertex> vertices;
        bool closed;
    } expected[] = {
        {{{0, 0, 0.5}, {4, 0, 0}, {4, 4, -0.3}, {0, 4, 0}}, true},
        {{{10, 10, 0}, {12, 10, 0}}, false},
        {{{20, 20, 0}, {21, 20, 0}, {21, 21, 2e-10}}, true},
    };
    ASSERT_EQ(back->GetPartCount(), 3);
    for (int32_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const Contours::TContourPart& part = *back->GetPart(i);
        EXPECT_EQ(part.Closed(), expected[i].closed);
        ASSERT_EQ(part.GetVertexCount(), int32_t(expected[i].vertices.size()));
        for (int32_t v = 0; v < part.GetVertexCount(); ++v) {
            EXPECT_EQ(part.GetVertex(v).X, expected[i].vertices[v].X);
            EXPECT_EQ(part.GetVertex(v).Y, expected[i].vertices[v].Y);
            EXPECT_EQ(part.GetVertex(v).Convexity, expected[i].vertices[v].Convexity);
        }
    }
}

TEST(ContoursAndComplex, PartsStartAtMovesAndAfterClosingCommands) {
    TContour commands;
    commands.CloseLine(); // follows no part
    commands.MoveTo({0, 0});
    commands.LineTo({1, 0});
    commands.MoveTo({5, 5});
    commands.LineTo({6, 5});
    commands.CloseLine();
    // The end point of this line becomes vertex 0, so the arc after it ends at vertex 1 and the
    // closing arc's 0.25 lands on vertex 0. Nothing carries over from the part closed before.
    commands.LineTo({7, 7}); // a part without a move
    commands.ArcTo({8, 7}, 0.5);
    commands.CloseArc(0.25);
    auto parts = NewContour();
    ComplexToContour(&commands, *parts);
    ASSERT_EQ(parts->GetPartCount(), 3);
    EXPECT_FALSE(parts->GetPart(0)->Closed());
    EXPECT_EQ(parts->GetPart(0)->GetVertexCount(), 2);
    EXPECT_TRUE(parts->GetPart(1)->Closed());
    EXPECT_EQ(parts->GetPart(1)->GetVertex(0).X, 5);
    EXPECT_TRUE(parts->GetPart(2)->Closed());
    EXPECT_EQ(parts->GetPart(2)->GetVertex(0).Convexity, 0.25);
    EXPECT_EQ(parts->GetPart(2)->GetVertex(1).Convexity, 0.5);

    EXPECT_THROW(ComplexToContour(nullptr, *parts), EAssertionFailed);
}

} // namespace
} // namespace korvo::ContoursAndComplex
