// The conversions between command-list and part-list contours.
#include "geometry/ContoursAndComplex.h"

#include <cmath>

#include "platform/Exceptions.h"

namespace korvo::ContoursAndComplex {
namespace {

// Convexities at most this large in absolute value are written as straight commands.
constexpr double kStraight = 1e-10;

TDPoint PointOf(const Contours::TDVertex& v) {
    return {v.X, v.Y};
}

} // namespace

// The convexity kept at vertex i shapes the edge arriving from vertex i - 1, so vertex 0's belongs
// to the closing edge alone. An open part has no such edge, and its vertex 0 convexity is not
// written.
void ContourPartToComplex(const Contours::TContourPart& part, TContour& target) {
    const int32_t count = part.GetVertexCount();
    if (count == 0) return;
    WithinUpdate(target, [&] {
        target.MoveTo(PointOf(part.GetVertex(0)));
        for (int32_t i = 1; i < count; ++i) {
            const Contours::TDVertex& v = part.GetVertex(i);
            if (std::fabs(v.Convexity) <= kStraight)
                target.LineTo(PointOf(v));
            else
                target.ArcTo(PointOf(v), v.Convexity);
        }
        if (part.Closed() && part.GetEdgeCount() >= 1) {
            const double convexity = part.GetConvexity(0);
            if (std::fabs(convexity) <= kStraight)
                target.CloseLine();
            else
                target.CloseArc(convexity);
        }
    });
}

void ContourToComplex(const Contours::TContour& source, TContour& target) {
    WithinUpdate(target, [&] {
        // Clearing once here is what lets the per-part function append, so the parts end up one
        // after another.
        target.Clear();
        for (int32_t i = 0; i < source.GetPartCount(); ++i)
            ContourPartToComplex(*source.GetPart(i), target);
    });
}

void AddComplexCommandToPart(Contours::TContourPart& part, const TContourCommand& command) {
    switch (command.Kind) {
    case cmdMove:
    case cmdLine:
        part.AddVertex(command.Point, 0);
        break;
    case cmdArc:
        part.AddVertex(command.Point, command.Convexity);
        break;
    case cmdCloseLine:
        part.SetClosed(true);
        break;
    case cmdCloseArc:
        part.SetClosed(true);
        // A closing arc may meet a part without vertices; it then only closes the part, as there
        // is no vertex 0 to hold the convexity.
        if (part.GetVertexCount() > 0) part.SetConvexity(0, command.Convexity);
        break;
    default:
        break;
    }
}

void ComplexToContour(const TContour* source, Contours::TContour& target) {
    KORVO_ASSERT_MSG(source != nullptr, "ComplexToContour: no source contour");
    target.Clear();
    // Unpack runs before the count is taken, since the loop below relies on that count for its
    // indexes.
    source->Unpack();
    const int32_t count = source->GetCommandCount();
    int32_t i = 0;
    while (i < count) {
        // Closing commands that follow no part.
        while (i < count && source->GetCommandKind(i) > cmdArc)
            ++i;
        // A list that ends in stray closing commands stops here, before an empty part is added.
        if (i == count) break;
        Contours::TContourPart& part = *target.NewPart();
        for (;;) {
            const TContourCommand command = source->GetCommand(i);
            AddComplexCommandToPart(part, command);
            ++i;
            // The end test comes first so that no kind is read past the last command. Move, Line,
            // CloseLine, Line, Move gives three parts: the first closed with two vertices, then
            // two open ones with one vertex each.
            if (i == count || IsClosingCommand(command.Kind) || source->GetCommandKind(i) == cmdMove) break;
        }
    }
}

} // namespace korvo::ContoursAndComplex
