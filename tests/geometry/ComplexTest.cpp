/*
 * Checks how a contour's commands pass between three forms: the packed byte image, the decoded
 * command list and the arc records (centre, sweep, radius) derived from it. The helpers build
 * images by hand, load them under a chosen stream version and turn a contour back into bytes or
 * readable text. Loading in the current version keeps the image packed, and reading the commands
 * decodes it, so a test has to check the packed state before it describes the contour. Edits are
 * judged against the same contour built directly, with and without an update bracket. The last
 * tests lend contours from a cache and look for anything left over from an earlier use.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <numbers>
#include <sstream>
#include <string>

#include "support/MessageOf.h"
#include "base/AClassesStreams.h"
#include "base/XLists.h"
#include "geometry/Complex.h"
#include "geometry/GeometTestSupport.h"
#include "platform/Streams.h"
#include "support/TestSupport.h"

namespace korvo::ContoursAndComplex {
namespace {

using Geomet::DPoint;
using Geomet::DRect;
using Geomet::TStreamVersionSaver;
using test::HexString;
using test::MessageOf;
using test::ToHex;
using testing::HasSubstr;

// ---- Helpers ----------------------------------------------------------------------

// Little-endian field bytes for images built by hand.
std::string I32(int32_t v) {
    // The shifts work on the unsigned value, so a negative length keeps its two's complement
    // bytes: I32(-16) gives F0 FF FF FF.
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i)
        s[i] = char(uint32_t(v) >> (8 * i));
    return s;
}

// The low half comes first in little-endian order, so the first two bytes of the 32-bit form are
// the 16-bit form, for negative values too: -1 gives FF FF.
std::string I16(int16_t v) {
    return I32(v).substr(0, 2);
}

// Copies the bit pattern instead of converting the value, so NaN, infinities and denormals reach
// the image unchanged. 1.0 gives six zero bytes, then F0 3F.
std::string D(double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, 8);
    std::string s(8, '\0');
    for (int i = 0; i < 8; ++i)
        s[i] = char(bits >> (8 * i));
    return s;
}

// A point takes 16 bytes, X before Y, which is why a point section length must be a multiple of
// 16.
std::string P(double x, double y) {
    return D(x) + D(y);
}

// Appending byte by byte keeps zeros inside the string, which a C string literal would end at. 255
// becomes the single byte FF.
std::string Bytes(std::initializer_list<int> bytes) {
    std::string s;
    for (const int b : bytes)
        s += char(b);
    return s;
}

// A packed image: the points, then the runs.
std::string Image(const std::string& points, const std::string& runs) {
    // Both lengths count bytes, not points or runs: the four points of the rectangle give 64,
    // written 40 00 00 00.
    return I32(int32_t(points.size())) + points + I32(int32_t(runs.size())) + runs;
}

// The string is a copy, since the stream ends with this function. A contour that is still packed
// stays packed when saved.
std::string Saved(const TContour& c) {
    TMemoryStream s;
    c.SaveToStream(s);
    return std::string(s.View());
}

// The saver has to live until LoadFromStream returns, because the version decides which form the
// bytes are read as. The position goes back to 0 since writing leaves it at the end.
void Load(TContour& c, const std::string& bytes, uint16_t version = Geomet::kCurrentStreamVersion) {
    const TStreamVersionSaver saver(version);
    TMemoryStream s;
    s.WriteBuffer(bytes);
    s.SetPosition(0);
    c.LoadFromStream(s);
}

// Load from a block with a shared owner, which the contour may keep a share
// of; the block's other owners have let go of it when this returns.
void LoadShared(TContour& c, const std::string& bytes, uint16_t version = Geomet::kCurrentStreamVersion) {
    const TStreamVersionSaver saver(version);
    // The block is one byte longer than the data, so it is not empty even for an empty image. The
    // stream is told only the real size, so that byte is not part of what it holds.
    auto block = std::make_shared<uint8_t[]>(bytes.size() + 1);
    std::memcpy(block.get(), bytes.data(), bytes.size());
    // The pointer is moved, not copied, so no share stays behind in this function. A contour that
    // keeps using the bytes has to hold a share of its own.
    TSharedMemoryStream s(std::move(block), static_cast<int32_t>(bytes.size()));
    c.LoadFromStream(s);
}

// "M x y", "L x y", "A x y c", "Z" (close-line), "X c" (close-arc), joined by " | ".
std::string Describe(const TContour& c) {
    // Numbers are printed with the stream's default six digits, so this text can hide small
    // differences; tests that need more compare bytes or arc records.
    std::ostringstream out;
    // Indexed by the command kind, whose values are also the kind bytes of a packed run: 0 move, 1
    // line, 2 arc, 3 close-line, 4 close-arc.
    static const char* const kNames[] = {"M", "L", "A", "Z", "X"};
    for (int32_t i = 0; i < c.GetCommandCount(); ++i) {
        const TContourCommand cmd = c.GetCommand(i);
        out << (i ? " | " : "") << kNames[cmd.Kind];
        if (IsPointCommand(cmd.Kind)) out << " " << cmd.Point.X << " " << cmd.Point.Y;
        if (IsArcCommand(cmd.Kind)) out << " " << cmd.Convexity;
    }
    return out.str();
}

// Kinds equal and every arc command's record (centre, sweep, radius) equal.
void ExpectSameArcs(const TContour& actual, const TContour& expected) {
    // Records are reached through each command's ArcIndex, not by their place in the arc array, so
    // two contours can agree here even if one also holds a record that no command uses.
    const auto a = actual.GetCommandData();
    const auto e = expected.GetCommandData();
    ASSERT_EQ(a.size(), e.size());
    for (size_t i = 0; i < a.size(); ++i) {
        // The kinds must agree before the records are read, because a line carries kNoArc, which
        // is not an index into the arc array. A failed ASSERT leaves only this helper, not the
        // calling test.
        ASSERT_EQ(a[i].Kind, e[i].Kind) << "command " << i;
        if (!IsArcCommand(a[i].Kind)) continue;
        const TContourArcRec& x = actual.GetArcData()[a[i].ArcIndex];
        const TContourArcRec& y = expected.GetArcData()[e[i].ArcIndex];
        EXPECT_EQ(x.Convexity, y.Convexity) << "command " << i;
        EXPECT_TRUE(test::Near(x.Center, y.Center)) << "command " << i;
        EXPECT_NEAR(x.Sweep, y.Sweep, 1e-12) << "command " << i;
        EXPECT_NEAR(x.Radius, y.Radius, 1e-12) << "command " << i;
    }
}

// The images of the two example shapes, byte by byte.
const char* const kRectImage = "40000000"
                               "0000000000000000 0000000000000000" // (0, 0)
                               "0000000000000040 0000000000000000" // (2, 0)
                               "0000000000000040 000000000000F03F" // (2, 1)
                               "0000000000000000 000000000000F03F" // (0, 1)
                               "05000000 0001 0103 03";
// The 21 bytes of runs (15 hex) are a move with count 1 (2 bytes), an arc run with count 1 and its
// convexity (10), and a close-arc with its convexity but no count (9).
const char* const kCircleImage = "20000000"
                                 "000000000000F0BF 0000000000000000" // (-1, 0)
                                 "000000000000F03F 0000000000000000" // (1, 0)
                                 "15000000 0001 0201 000000000000F03F 04 000000000000F03F";

// ---- Packed form ------------------------------------------------------------------

// A memory stream that does not tell its size, as a streamed server answer.
class TComplexUnsizedStream : public TMemoryStream {
public:
    explicit TComplexUnsizedStream(const std::string& bytes) {
        WriteBuffer(bytes);
        SetPosition(0);
    }
    // The bytes are the same as in the plain memory stream, so a different result could come only
    // from how the loader treats an unknown size.
    bool SizeKnown() override { return false; }
};

TEST(ComplexContour, SavedImages) {
    TContour rect;
    rect.AddRect(DRect(0, 0, 2, 1), true);
    EXPECT_EQ(ToHex(Saved(rect)), ToHex(HexString(kRectImage)));
    // Two length fields of 4 bytes, 64 bytes of points and 5 bytes of runs make 77. For the circle
    // it is 8 + 32 + 21 = 61.
    EXPECT_EQ(Saved(rect).size(), 77u);

    TContour circle;
    circle.AddCircle(DPoint(0, 0), true, 1);
    EXPECT_EQ(ToHex(Saved(circle)), ToHex(HexString(kCircleImage)));
    EXPECT_EQ(Saved(circle).size(), 61u);

    // An empty contour still writes both length fields, each 0.
    EXPECT_EQ(ToHex(Saved(TContour())), "00 00 00 00 00 00 00 00");
}

TEST(ComplexContour, RunsSplitAtKindChangeClosingAnd255) {
    std::string manyPoints = P(0, 0);
    TContour many;
    many.MoveTo(DPoint(0, 0));
    for (int i = 1; i <= 300; ++i) {
        many.LineTo(DPoint(i, 0));
        manyPoints += P(i, 0);
    }
    // A run's count is one byte, so 300 lines are written as 255 and 45. The split shows only in
    // the runs; the points go on without a break.
    EXPECT_EQ(ToHex(Saved(many)), ToHex(Image(manyPoints, Bytes({0, 1, 1, 255, 1, 45}))));

    // Two arcs share a run; each closing command is a run of its own.
    TContour mixed;
    mixed.MoveTo(DPoint(0, 0));
    mixed.ArcTo(DPoint(2, 0), 0.5);
    mixed.ArcTo(DPoint(2, 2), -0.25);
    mixed.LineTo(DPoint(0, 2));
    mixed.CloseArc(0.125);
    mixed.CloseLine();
    // The second closing repeats the kind of the first but does not join it in a counted run, so
    // the runs hold 3, 3 and not 3, 2.
    mixed.CloseLine();
    mixed.MoveTo(DPoint(5, 5));
    const std::string runs =
        Bytes({0, 1, 2, 2}) + D(0.5) + D(-0.25) + Bytes({1, 1, 4}) + D(0.125) + Bytes({3, 3, 0, 1});
    // Eight commands give only five points: the three closing commands write none, as their end is
    // the start of the part.
    EXPECT_EQ(ToHex(Saved(mixed)), ToHex(Image(P(0, 0) + P(2, 0) + P(2, 2) + P(0, 2) + P(5, 5), runs)));
}

TEST(ComplexContour, LoadedImageDecodesOnFirstUse) {
    TContour rect;
    Load(rect, HexString(kRectImage));
    // Has to come before Describe, which reads the commands and so unpacks the contour.
    EXPECT_TRUE(rect.IsPacked());
    EXPECT_EQ(Describe(rect), "M 0 0 | L 2 0 | L 2 1 | L 0 1 | Z");
    EXPECT_FALSE(rect.IsPacked());
    // Five commands but four vertices: the closing command is not counted as one.
    EXPECT_EQ(rect.GetVertexCount(), 4);
    // Unpacking puts the part start into the closing command.
    EXPECT_EQ(rect.GetCommandPoint(4), DPoint(0, 0));

    TContour circle;
    Load(circle, HexString(kCircleImage));
    EXPECT_EQ(Describe(circle), "M -1 0 | A 1 0 1 | X 1");
    EXPECT_EQ(circle.GetCommandPoint(2), DPoint(-1, 0));
    // Covers both half circles. The closing arc runs from (1, 0) back to (-1, 0), so its record
    // can be right only if the part start was found while decoding.
    for (const TContourArcRec& arc : circle.GetArcData()) {
        EXPECT_TRUE(test::Near(arc.Center, DPoint(0, 0)));
        // Convexity is the tangent of a quarter of the sweep, so 1 means 4 * atan(1) = pi, a half
        // circle.
        EXPECT_NEAR(arc.Sweep, std::numbers::pi, 1e-12);
        EXPECT_NEAR(arc.Radius, 1, 1e-12);
    }
}

TEST(ComplexContour, UntouchedShapeSavesItsBlockAndLeavesTheStreamAfterIt) {
    // Odd but valid blocks are written back as they came: a spare point, an
    // arc with no current point, a straight arc and a zero count.
    const std::string images[] = {
        HexString(kRectImage),
        Image(P(0, 0) + P(1, 1) + P(7, 7), Bytes({0, 1, 1, 1})),
        Image(P(3, 3) + P(4, 4), Bytes({2, 1}) + D(1) + Bytes({2, 1}) + D(0) + Bytes({1, 0})),
    };
    for (const std::string& image : images) {
        const TStreamVersionSaver saver(Geomet::kCurrentStreamVersion);
        TMemoryStream s;
        s.WriteBuffer(image + "tail");
        s.SetPosition(0);
        TContour c;
        c.LoadFromStream(s);
        // The bytes after the image belong to the next reader, so loading must stop exactly at the
        // end of the runs.
        EXPECT_EQ(s.Position(), int64_t(image.size()));
        EXPECT_EQ(ToHex(Saved(c)), ToHex(image));
        // Saving comes first on purpose: once decoded, an odd block would be written in its
        // regular form and no longer match the image.
        EXPECT_TRUE(c.IsPacked());
        // The same from a stream that cannot tell its size.
        TComplexUnsizedStream unsized(image + "tail");
        TContour streamed;
        streamed.LoadFromStream(unsized);
        EXPECT_EQ(unsized.Position(), int64_t(image.size()));
        EXPECT_EQ(ToHex(Saved(streamed)), ToHex(image));
        // The same from a block it keeps a share of instead of a copy.
        TContour shared;
        LoadShared(shared, image);
        EXPECT_TRUE(shared.IsPacked());
        EXPECT_EQ(ToHex(Saved(shared)), ToHex(image));
        // Describes c last, since that decodes it and the packed checks above are then done.
        EXPECT_EQ(Describe(shared), Describe(c));
    }
    // Decoded, the arc without a current point and the straight one are lines.
    TContour c;
    Load(c, images[2]);
    EXPECT_EQ(Describe(c), "L 3 3 | L 4 4");
    EXPECT_FALSE(c.HasArcs());
    // The decoded contour is written afresh from its commands: the two lines now share one run
    // with count 2, and the empty run is gone.
    EXPECT_EQ(ToHex(Saved(c)), ToHex(Image(P(3, 3) + P(4, 4), Bytes({1, 2}))));
}

TEST(ComplexContour, BadBlocksRaiseAndLeaveTheContourEmpty) {
    // The fragment of the message tells which check refused the image. The kind 5 byte is at
    // offset 2, after the move run of two bytes; the short convexities have 4 and 7 of their 8
    // bytes. The spare infinite point is used by no run and is refused all the same.
    const struct {
        const char* name;
        std::string bytes;
        const char* message;
    } cases[] = {
        {"short length", Bytes({16, 0}), "Stream read error"},
        {"negative L1", I32(-16) + I32(0), "point section length -16"},
        {"L1 not 16s", I32(8) + D(1) + I32(0), "not a multiple of 16"},
        {"L1 past end", I32(32) + P(0, 0) + I32(0), "point section length 32"},
        {"L1 leaves no L2", I32(16) + P(0, 0), "point section length 16"},
        {"negative L2", I32(16) + P(0, 0) + I32(-1), "command section length -1"},
        {"L2 past end", I32(16) + P(0, 0) + I32(3) + Bytes({0, 1}), "command section length 3"},
        {"kind 5", Image(P(0, 0), Bytes({0, 1, 5})), "command kind 5 at offset 2"},
        {"no count", Image(P(0, 0), Bytes({0})), "has no count"},
        {"short convexities", Image(P(0, 0) + P(1, 1), Bytes({0, 1, 2, 1, 0, 0, 0, 0})), "ends outside"},
        {"short closing convexity", Image(P(0, 0), Bytes({0, 1, 4}) + D(1).substr(0, 7)), "ends outside"},
        {"more points than held", Image(P(0, 0), Bytes({0, 1, 1, 1})), "more than the 1 points held"},
        {"NaN point", Image(P(0, 0) + P(std::nan(""), 1), Bytes({0, 1, 2, 1}) + D(1)), "is not finite"},
        {"infinite point", Image(P(0, -HUGE_VAL), Bytes({0, 1})), "is not finite"},
        {"spare infinite point", Image(P(0, 0) + P(HUGE_VAL, 0), Bytes({0, 1})), "is not finite"},
    };
    // Read from a copied stream and from a shared block alike.
    for (const auto load : {&Load, &LoadShared})
        for (const auto& c : cases) {
            TContour contour;
            // Gives the contour a command beforehand, so finding it empty afterwards shows that
            // the failed load cleared it.
            contour.MoveTo(DPoint(9, 9));
            const std::string message =
                MessageOf<EReadError>([&] { load(contour, c.bytes, Geomet::kCurrentStreamVersion); });
            EXPECT_THAT(message, HasSubstr(c.message)) << c.name;
            // With only two bytes, the first length field cannot be read, so the stream itself
            // raises and its message lacks the contour prefix.
            if (message != "Stream read error") {
                EXPECT_THAT(message, testing::StartsWith("Invalid contour data: ")) << c.name;
            }
            EXPECT_FALSE(contour.IsPacked()) << c.name;
            EXPECT_TRUE(contour.IsEmpty()) << c.name;
        }
}

TEST(ComplexContour, OlderFormsRefuseNonFinitePoints) {
    // In this form the starting point comes as the first segment. It is finite, so the refusal has
    // to come from the second segment, after part of the contour has been read.
    TContour c;
    EXPECT_EQ(MessageOf<EReadError>([&] {
                  Load(c, Bytes({0}) + I16(1) + I16(2) + "s" + P(0, 0) + "s" + P(std::nan(""), 0), 261);
              }),
              "Invalid contour data: point (nan, 0.000000) is not finite");
}

TEST(ComplexContour, ArcsWhoseCentreOverflowsAreStraightEdges) {
    // Convexities so large that the centre is not a finite point.
    for (const double convexity : {1e300, -1e200, HUGE_VAL, std::nan("")}) {
        TContour c;
        Load(c, Image(P(0, 0) + P(1, 0), Bytes({0, 1, 2, 1}) + D(convexity)));
        TDRect bounds;
        // Asked before Describe, so the unusable arc must already be a straight edge when bounds
        // are the first thing wanted from a packed contour. Only points have to be finite to load;
        // an infinite or NaN convexity is accepted and ends up as a line.
        ASSERT_TRUE(c.GetBounds(bounds)) << convexity;
        EXPECT_EQ(Describe(c), "M 0 0 | L 1 0") << convexity;
        EXPECT_EQ(c.GetLength(), 1) << convexity;
    }
    // Ends so near (denormal coordinates) that the arc has no sweep.
    TContour tiny;
    Load(tiny, Image(P(3.6939705060417664e-310, 1.4245798301496534e-70) +
                         P(4.5862582710369886e-303, 1.4429571383306882e-312),
                     Bytes({0, 1, 2, 1}) + D(5.1188595999743778e+97) + Bytes({3})));
    EXPECT_EQ(tiny.GetCommandKind(1), cmdLine);
    EXPECT_EQ(tiny.LocatePoint(DPoint(0.5, 0.5), 1e-9), 0);
    // The builder follows the same rule.
    TContour built;
    built.MoveTo(DPoint(0, 0));
    // Takes effect at once, without an update bracket around the call.
    built.ArcTo(DPoint(1, 0), 1e300);
    EXPECT_EQ(Describe(built), "M 0 0 | L 1 0");
}

TEST(ComplexContour, OlderForms) {
    const std::string s1 = "s" + P(4, 0);
    const std::string s2 = "s" + P(4, 3);
    // Version 259 gives each part's start on its own before the segment count and an arc by its
    // middle and end points. Versions 260 and 261 make the start the first segment and put an
    // arc's convexity before its point. In a closed part the convexity of that first segment
    // becomes the closing arc, so 0.5 at (0, 0) turns into X 0.5.
    const struct {
        uint16_t version;
        std::string bytes;
        const char* expected;
    } cases[] = {
        // Closed, one part, two straight segments.
        {259, Bytes({1}) + I16(1) + P(0, 0) + I16(2) + s1 + s2, "M 0 0 | L 4 0 | L 4 3 | Z"},
        {261, Bytes({1}) + I16(1) + I16(3) + "s" + P(0, 0) + s1 + s2, "M 0 0 | L 4 0 | L 4 3 | Z"},
        // Open; an unknown segment kind adds nothing.
        {261, Bytes({0}) + I16(1) + I16(3) + "s" + P(0, 0) + "?" + s1, "M 0 0 | L 4 0"},
        // A closing arc and an arc segment with its convexity.
        {260, Bytes({1}) + I16(1) + I16(2) + "a" + D(0.5) + P(0, 0) + "a" + D(1) + P(2, 0),
         "M 0 0 | A 2 0 1 | X 0.5"},
        // An arc by its middle point (a counter-clockwise half circle); a
        // straight one becomes a line.
        {259, Bytes({0}) + I16(1) + P(1, 0) + I16(2) + "a" + P(0, 1) + P(-1, 0) + "a" + P(-2, 0) + P(-3, 0),
         "M 1 0 | A -1 0 1 | L -3 0"},
        // A start so near the middle point that no direction lies between
        // them: no circle, a line.
        {259, Bytes({0}) + I16(1) + P(std::numeric_limits<double>::denorm_min(), 0) + I16(1) + "a" + P(0, 0) +
                  P(1, 1),
         "M 4.94066e-324 0 | L 1 1"},
        // Two parts; a part count of 0 or less is empty.
        {259, Bytes({1}) + I16(2) + P(0, 0) + I16(1) + s1 + P(9, 9) + I16(0),
         "M 0 0 | L 4 0 | Z | M 9 9 | Z"},
        {259, Bytes({1}) + I16(-1), ""},
    };
    for (const auto& c : cases) {
        TContour contour;
        Load(contour, c.bytes, c.version);
        EXPECT_EQ(Describe(contour), c.expected) << c.version;
        // The older forms are turned into commands while loading, so there is no packed block to
        // keep.
        EXPECT_FALSE(contour.IsPacked());
    }
    // Counts beyond what the stream holds.
    TContour contour;
    // The first call claims 200 parts and holds one, the second 30000 segments and holds one. Both
    // must end in a read error, not in a contour with what was found.
    EXPECT_THROW(Load(contour, Bytes({1}) + I16(200) + P(0, 0) + I16(0), 259), EReadError);
    EXPECT_THROW(Load(contour, Bytes({1}) + I16(1) + P(0, 0) + I16(30000) + s1, 259), EReadError);
}

// ---- Arc records --------------------------------------------------------------------

TEST(ComplexContour, ArcToTheSamePointDegradesButKeepsItsRecord) {
    TContour degraded;
    degraded.MoveTo(DPoint(1, 1));
    degraded.ArcTo(DPoint(1, 1), 1);
    EXPECT_EQ(Describe(degraded), "M 1 1 | L 1 1");
    EXPECT_EQ(degraded.GetCommandData()[1].ArcIndex, kNoArc);
    EXPECT_EQ(degraded.GetArcData().size(), 1u);

    TContour line;
    line.MoveTo(DPoint(1, 1));
    line.LineTo(DPoint(1, 1));
    // Both contours describe as the same two commands, yet they differ, because equality also sees
    // the arc record that no command refers to. It is asked both ways so that the answer does not
    // depend on which side holds it.
    EXPECT_FALSE(degraded.IsEqual(&line));
    EXPECT_FALSE(line.IsEqual(&degraded));

    // Saving and reloading drops the orphaned record.
    TContour reloaded;
    Load(reloaded, Saved(degraded));
    // The image stores kinds, points and convexities, not arc records, so only arcs that are still
    // commands get a record on loading.
    EXPECT_TRUE(reloaded.IsEqual(&line));
}

TEST(ComplexContour, StraightArcStaysOutsideBracketsAndBecomesALineInside) {
    TContour outside;
    outside.MoveTo(DPoint(0, 0));
    outside.ArcTo(DPoint(1, 0), 1e-16);
    // A convexity of 1e-16 gives a practically straight arc, but outside a bracket it stays an
    // arc, unlike one whose ends coincide or whose centre overflows.
    EXPECT_EQ(outside.GetCommandKind(1), cmdArc);

    TContour inside;
    inside.BeginUpdate();
    inside.MoveTo(DPoint(0, 0));
    inside.ArcTo(DPoint(1, 0), 1e-16);
    inside.ArcTo(DPoint(1, 1), 1);
    inside.ArcTo(DPoint(1, 1), 1);
    inside.CloseArc(-1);
    // Inside the bracket the decision is put off: the command is still an arc here and turns into
    // a line only in EndUpdate.
    EXPECT_EQ(inside.GetCommandKind(1), cmdArc);
    inside.EndUpdate();
    EXPECT_EQ(Describe(inside), "M 0 0 | L 1 0 | A 1 1 1 | L 1 1 | X -1");
    EXPECT_EQ(inside.UpdateCount(), 0);

    TContour direct;
    direct.MoveTo(DPoint(0, 0));
    direct.LineTo(DPoint(1, 0));
    direct.ArcTo(DPoint(1, 1), 1);
    direct.LineTo(DPoint(1, 1));
    direct.CloseArc(-1);
    ExpectSameArcs(inside, direct);

    // An end without a beginning leaves the count below 0: nothing is recomputed.
    TContour unbalanced;
    unbalanced.EndUpdate();
    unbalanced.MoveTo(DPoint(0, 0));
    unbalanced.ArcTo(DPoint(0, 0), 1);
    EXPECT_EQ(unbalanced.UpdateCount(), -1);
    // With the count at 0 this arc to its own start would become a line at once, as in the test of
    // arcs to the same point. At -1 it stays as given.
    EXPECT_EQ(unbalanced.GetCommandKind(1), cmdArc);
}

// Edits of a two-part contour against the same contour built directly.
TEST(ComplexContour, EditsKeepTheArcRecordsOfEveryPartRight) {
    // The commands by index: 0 move, 1 arc, 2 close-arc; 3 move, 4 arc, 5 arc, 6 close-arc. The
    // edits below use these numbers.
    const auto twoParts = [](TContour& c) {
        c.MoveTo(DPoint(0, 0));
        c.ArcTo(DPoint(2, 0), 0.5);
        c.CloseArc(1);
        c.MoveTo(DPoint(10, 0));
        c.ArcTo(DPoint(12, 0), 1);
        c.ArcTo(DPoint(12, 4), -0.5);
        c.CloseArc(0.25);
    };
    const struct {
        const char* name;
        std::function<void(TContour&)> edit;
        std::function<void(TContour&)> direct;
    } cases[] = {
        {"line before the second part",
         [](TContour& c) {
             // Shifts the second part up by one command while its arc records must stay as they
             // were, since its own start and points do not change.
             c.InsertCommand(3, {cmdLine, DPoint(5, 5), 0});
         },
         [](TContour& c) {
             c.MoveTo(DPoint(0, 0));
             c.ArcTo(DPoint(2, 0), 0.5);
             c.CloseArc(1);
             c.LineTo(DPoint(5, 5));
             c.MoveTo(DPoint(10, 0));
             c.ArcTo(DPoint(12, 0), 1);
             c.ArcTo(DPoint(12, 4), -0.5);
             c.CloseArc(0.25);
         }},
        {"second part's start moved", [](TContour& c) { c.SetCommandPoint(3, DPoint(10, 2)); },
         [](TContour& c) {
             c.MoveTo(DPoint(0, 0));
             c.ArcTo(DPoint(2, 0), 0.5);
             c.CloseArc(1);
             // Two records depend on this point: the arc to (12, 0) that begins here and the
             // closing arc that returns here. The arc to (12, 4) lies between other points and
             // keeps its record.
             c.MoveTo(DPoint(10, 2));
             c.ArcTo(DPoint(12, 0), 1);
             c.ArcTo(DPoint(12, 4), -0.5);
             c.CloseArc(0.25);
         }},
        {"second move deleted: its part continues the first",
         [](TContour& c) {
             // Deletes index 2 twice: the first call removes the closing arc of the first part,
             // and the second removes the move that has slid down from 3 to 2.
             c.DeleteCommand(2);
             c.DeleteCommand(2);
         },
         [](TContour& c) {
             c.MoveTo(DPoint(0, 0));
             c.ArcTo(DPoint(2, 0), 0.5);
             // This arc now begins at (2, 0) instead of (10, 0), and the closing arc below returns
             // to (0, 0), so both need new records.
             c.ArcTo(DPoint(12, 0), 1);
             c.ArcTo(DPoint(12, 4), -0.5);
             c.CloseArc(0.25);
         }},
        {"second move replaced where the part would close on itself halfway",
         [](TContour& c) {
             // The last arc now ends at (0, 0), the start of the first part. Without a move at 3
             // the closing arc would join (0, 0) to itself and lose its arc, so the replacement
             // must not settle the records in that state.
             c.SetCommandPoint(5, DPoint(0, 0));
             EXPECT_TRUE(c.ReplaceCommand(3, {cmdMove, DPoint(10, 1), 0}));
         },
         [](TContour& c) {
             c.MoveTo(DPoint(0, 0));
             c.ArcTo(DPoint(2, 0), 0.5);
             c.CloseArc(1);
             c.MoveTo(DPoint(10, 1));
             c.ArcTo(DPoint(12, 0), 1);
             c.ArcTo(DPoint(0, 0), -0.5);
             c.CloseArc(0.25);
         }},
        {"arc replaced and convexity changed",
         [](TContour& c) {
             // Moves the start of the next arc as well, so the record of command 5 changes
             // although only command 4 is replaced.
             EXPECT_TRUE(c.ReplaceCommand(4, {cmdArc, DPoint(14, 0), 0.75}));
             c.SetCommandConvexity(6, -0.25);
         },
         [](TContour& c) {
             c.MoveTo(DPoint(0, 0));
             c.ArcTo(DPoint(2, 0), 0.5);
             c.CloseArc(1);
             c.MoveTo(DPoint(10, 0));
             c.ArcTo(DPoint(14, 0), 0.75);
             c.ArcTo(DPoint(12, 4), -0.5);
             c.CloseArc(-0.25);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TContour edited;
        twoParts(edited);
        c.edit(edited);
        TContour direct;
        c.direct(direct);
        EXPECT_EQ(Describe(edited), Describe(direct));
        EXPECT_TRUE(edited.IsEqual(&direct));
        EXPECT_EQ(edited.GetVertexCount(), direct.GetVertexCount());
        ExpectSameArcs(edited, direct);
        // The same edit inside a bracket ends with the same records.
        TContour bracketed;
        twoParts(bracketed);
        bracketed.BeginUpdate();
        c.edit(bracketed);
        bracketed.EndUpdate();
        // Compares only the records: the commands were compared above, and what matters here is
        // that putting off the work to EndUpdate leads to the same arcs.
        ExpectSameArcs(bracketed, direct);
    }
}

TEST(ComplexContour, DeletingAnArcLowersTheLaterArcIndexes) {
    TContour c;
    c.MoveTo(DPoint(0, 0));
    c.ArcTo(DPoint(1, 0), 0.1);
    c.ArcTo(DPoint(2, 0), 0.2);
    c.ArcTo(DPoint(3, 0), 0.3);
    // Removes record 0 with its command, so the indexes 1 and 2 of the later arcs drop to 0 and 1.
    // The arc to (2, 0) now begins at (0, 0).
    c.DeleteCommand(1);
    EXPECT_EQ(Describe(c), "M 0 0 | A 2 0 0.2 | A 3 0 0.3");
    EXPECT_EQ(c.GetCommandData()[1].ArcIndex, 0u);
    EXPECT_EQ(c.GetCommandData()[2].ArcIndex, 1u);
    EXPECT_EQ(c.GetArcData().size(), 2u);
    EXPECT_EQ(c.GetVertexCount(), 3);
}

TEST(ComplexContour, ReplaceOnlyWhenTheCommandDiffers) {
    TContour c;
    c.MoveTo(DPoint(0, 0));
    c.ArcTo(DPoint(1, 0), 0.5);
    c.CloseLine();
    EXPECT_FALSE(c.ReplaceCommand(1, {cmdArc, DPoint(1, 0), 0.5}));
    // A closing command has no point of its own, so the different point (7, 7) does not count as a
    // change.
    EXPECT_FALSE(c.SetCommand(2, {cmdCloseLine, DPoint(7, 7), 0}));
    EXPECT_TRUE(c.SetCommand(1, {cmdArc, DPoint(1, 0), -0.5}));
    // The comparison is exact, without tolerance: a step to the smallest number above 0 is already
    // a different command.
    EXPECT_TRUE(c.ReplaceCommand(0, {cmdMove, DPoint(0, std::nextafter(0.0, 1.0)), 0}));
    EXPECT_EQ(c.GetCommandCount(), 3);
    EXPECT_EQ(c.GetCommand(1).Convexity, -0.5);
}

TEST(ComplexContour, BadIndexesRaiseAndChangeNothing) {
    TContour c;
    c.MoveTo(DPoint(0, 0));
    c.LineTo(DPoint(1, 0));
    c.ArcTo(DPoint(1, 1), 0.5);
    // The saved bytes stand for the whole command list, so comparing them after each refused call
    // shows that nothing was changed on the way to the exception.
    const std::string before = Saved(c);
    const struct {
        const char* message;
        std::function<void()> call;
    } cases[] = {
        {"Нет команды с таким индексом", [&] { c.GetCommand(3); }},
        {"Нет команды с таким индексом", [&] { c.GetCommand(-1); }},
        {"Неверный индекс изменяемой команды",
         [&] {
             c.ReplaceCommand(3, {cmdLine, TDPoint(), 0});
         }},
        {"Неверный индекс удаляемой команды", [&] { c.DeleteCommand(-1); }},
        {"Неверный индекс удаляемой команды", [&] { c.DeleteCommand(3); }},
        {"Неверный индекс изменяемой точки", [&] { c.SetCommandPoint(3, TDPoint()); }},
        {"Неверный индекс изменяемой кривизны", [&] { c.SetCommandConvexity(3, 1); }},
        // A command without an arc record has no convexity to change.
        {"Неверный индекс изменяемой кривизны", [&] { c.SetCommandConvexity(1, 1); }},
    };
    for (const auto& k : cases) {
        EXPECT_EQ(MessageOf<Exception>(k.call), k.message);
        EXPECT_EQ(Saved(c), before) << k.message;
    }
    // These three calls are refused by the record array underneath, with its own exception type,
    // while the calls in the table raise the contour's own messages.
    EXPECT_THAT(MessageOf<ERecArray>([&] { c.GetCommandKind(3); }), HasSubstr("TRecArray.GetPtr"));
    EXPECT_THAT(MessageOf<ERecArray>([&] { c.GetCommandPoint(-1); }), HasSubstr("TRecArray.GetPtr"));
    EXPECT_THAT(MessageOf<ERecArray>([&] {
                    c.InsertCommand(4, {cmdArc, TDPoint(), 1});
                }),
                HasSubstr("TRecArray.InsertRecs"));
    EXPECT_EQ(Saved(c), before);
    // Needed besides the bytes, because a record left by the refused arc insertion would belong to
    // no command and would not show in the saved image.
    EXPECT_EQ(c.GetArcData().size(), 1u);
}

// ---- Assign, append, equality -------------------------------------------------------

TEST(ComplexContour, AssignAndIsEqual) {
    TContour packed;
    Load(packed, HexString(kCircleImage));
    TContour target;
    // The target starts with other commands, so any of them left after Assign would show in the
    // description.
    target.AddRect(DRect(0, 0, 5, 5), false);
    target.Assign(&packed);
    // Copying from a packed contour leaves the source packed.
    EXPECT_TRUE(packed.IsPacked());
    EXPECT_EQ(Describe(target), "M -1 0 | A 1 0 1 | X 1");
    EXPECT_EQ(target.GetVertexCount(), 2);

    TContour circle;
    circle.AddCircle(DPoint(0, 0), true, 1);
    EXPECT_TRUE(target.IsEqual(&circle));
    EXPECT_TRUE(packed.IsEqual(&circle));
    circle.SetCommandConvexity(2, 0.5);
    EXPECT_FALSE(target.IsEqual(&circle));
    ExpectSameArcs(target, packed);

    TContour copy;
    copy.Assign(&circle);
    EXPECT_TRUE(copy.IsEqual(&circle));
    // Assigning a contour to itself must not clear it before its commands are read.
    copy.Assign(&copy);
    EXPECT_TRUE(copy.IsEqual(&circle));
    // A null source empties the contour, and null compares equal to an empty contour but not to
    // one with commands.
    copy.Assign(nullptr);
    EXPECT_TRUE(copy.IsEmpty());
    EXPECT_TRUE(copy.IsEqual(nullptr));
    EXPECT_FALSE(circle.IsEqual(nullptr));
}

TEST(ComplexContour, AppendComplexCommandsStartsWithAMove) {
    TContour source;
    // The source begins with a line and no move. Appended as it is, it would go on from the
    // rectangle, so its first command has to arrive as a move.
    source.LineTo(DPoint(0, 0));
    source.ArcTo(DPoint(2, 0), 1);
    source.CloseArc(1);
    TContour dest;
    dest.AddRect(DRect(5, 5, 6, 6), true);
    AppendComplexCommands(dest, source);
    EXPECT_EQ(Describe(dest), "M 5 5 | L 6 5 | L 6 6 | L 5 6 | Z | M 0 0 | A 2 0 1 | X 1");
    EXPECT_EQ(dest.UpdateCount(), 0);
    // Command 7 is the closing arc: five commands of the rectangle, then move, arc and closing. It
    // joins (2, 0) to (0, 0), so a centre at (1, 0) shows that the appended part has its own
    // start.
    const TContourArcRec& closing = dest.GetArcData()[dest.GetCommandData()[7].ArcIndex];
    EXPECT_TRUE(test::Near(closing.Center, DPoint(1, 0)));
    EXPECT_NEAR(closing.Radius, 1, 1e-12);
}

// ---- Cache --------------------------------------------------------------------------

// A lent contour given back keeps the room of a small contour, and the next
// copy made in it holds only its own source, packed or not.
TEST(ContourCache, CopiesInAReturnedContourHoldOnlyTheirSource) {
    // Two packed circles are needed because the checks after a copy read the source and may decode
    // it; the second is still packed when its turn comes after the big contour.
    TContour circle, rect, packed, packedAgain;
    circle.AddCircle(DPoint(0, 0), true, 1);
    rect.AddRect(DRect(0, 0, 5, 5), false);
    Load(packed, HexString(kCircleImage));
    Load(packedAgain, HexString(kCircleImage));
    TContour big;
    // Runs up to and including the limit, so the contour has one command more than the cache keeps
    // room for.
    for (int i = 0; i <= kContourCacheKeptCommands; ++i) big.LineTo(DPoint(i, 0));
    TContourCache cache(1);
    const struct {
        const char* Name;
        const TContour* Source;
    } copies[] = {{"rect", &rect},     {"packed circle", &packed}, {"rect again", &rect},
                  {"big", &big},       {"circle", &circle},        {"packed after big", &packedAgain}};
    for (const auto& c : copies) {
        const bool wasPacked = c.Source->IsPacked();
        TContour* copy = cache.AcquireCopy(c.Source);
        EXPECT_EQ(c.Source->IsPacked(), wasPacked) << c.Name;
        EXPECT_TRUE(copy->IsEqual(c.Source)) << c.Name;
        EXPECT_EQ(copy->GetVertexCount(), c.Source->GetVertexCount()) << c.Name;
        EXPECT_EQ(Saved(*copy), Saved(*c.Source)) << c.Name;
        cache.Release(copy);
        // The cache holds one contour, so every copy in this loop is made in the one just given
        // back, after a source of another size or form.
        EXPECT_EQ(cache.FreeCount(), 1) << c.Name;
    }
    TContour* last = cache.Acquire();
    EXPECT_TRUE(last->IsEmpty());
    EXPECT_FALSE(last->IsPacked());
    TDRect bounds;
    // An empty contour has no bounds, so an answer here would come from the copy made before.
    EXPECT_FALSE(last->GetBounds(bounds));
    cache.Release(last);
}

TEST(ContourCache, LendsTwentyAndFreesTheRest) {
    // Only the sum is fixed, since some contours of the shared cache may be on loan while this
    // test runs.
    EXPECT_EQ(ContourCache().FreeCount() + ContourCache().LentCount(), 20);

    TContourCache cache(20);
    std::vector<TContour*> lent;
    for (int i = 0; i < 21; ++i)
        lent.push_back(cache.Acquire());
    EXPECT_EQ(cache.FreeCount(), 0);
    // The 21st contour is made beyond the cache's room and is not counted as lent.
    EXPECT_EQ(cache.LentCount(), 20);
    lent[3]->AddRect(DRect(0, 0, 1, 1), true);
    for (TContour* c : lent)
        cache.Release(c); // the 21st is freed (the leak check would see it otherwise)
    EXPECT_EQ(cache.FreeCount(), 20);
    EXPECT_EQ(cache.LentCount(), 0);
    // Released contours come back cleared; the last released is lent first.
    std::vector<TContour*> again;
    for (int i = 0; i < 20; ++i)
        again.push_back(cache.Acquire());
    // The 21st was released after this one but was freed, so lent[19] is the last that the cache
    // took back.
    EXPECT_EQ(again[0], lent[19]);
    for (TContour* c : again) {
        EXPECT_TRUE(c->IsEmpty());
        cache.Release(c);
    }
    {
        const TBorrowedContour borrowed(cache);
        EXPECT_EQ(cache.LentCount(), 1);
    }
    EXPECT_EQ(cache.LentCount(), 0);

    // Release takes over a contour that the cache did not lend, so the caller must not use or
    // delete it afterwards. A null pointer is accepted and changes nothing.
    cache.Release(new TContour); // not lent: freed
    cache.Release(nullptr);

    TContour* rect = cache.AcquireRect(DRect(0, 0, 2, 1), true);
    EXPECT_EQ(ToHex(Saved(*rect)), ToHex(HexString(kRectImage)));
    TContour* copy = cache.AcquireCopy(rect);
    EXPECT_TRUE(copy->IsEqual(rect));
    TContour* circle = cache.AcquireCircle(DPoint(0, 0), true, 1);
    // The bytes must match the example image, so a contour that has been used before builds the
    // same shape as a new one.
    EXPECT_EQ(ToHex(Saved(*circle)), ToHex(HexString(kCircleImage)));
    for (TContour* c : {rect, copy, circle})
        cache.Release(c);
    EXPECT_EQ(cache.LentCount(), 0);
}

} // namespace
} // namespace korvo::ContoursAndComplex
