// The placement enumerators that place a picture by one affine matrix: at
// vertices, over edges as arrows, stretched over the contour, and at the
// ends of chosen edges; and the clip test they all share.
#include "figures/PictureEnumerators.h"

#include <cmath>
#include <numbers>

#include "platform/Exceptions.h"

namespace korvo {

using ContoursAndComplex::TContour;
using ContoursAndComplex::TContourEdgeEnum;
using Geomet::TDPoint;
using Geomet::TDRect;

// ---- Common state

TContourPicturePlacementEnumerator::TContourPicturePlacementEnumerator(const TPaintParams& params,
                                                                       const TVectImage& picture,
                                                                       double referenceScale, const TDRect& clipBounds,
                                                                       const TContour& contour)
    : params_(params), contour_(contour), picture_(picture), referenceScale_(referenceScale),
      factor_(params.DeviceInfo->Projection().GetScale() / (referenceScale > 0 ? referenceScale : params.Scale)),
      figuresBounds_(picture.GetBounds()),
      mirror_(params.DeviceInfo->DeviceRect().Bottom - params.DeviceInfo->DeviceRect().Top < 0),
      clipBounds_(clipBounds) {}

// Steps until a placement meets the clip bounds or the derived class runs out. The first call goes
// to FirstPlacement and every later one to NextPlacement, so an enumerator makes one pass and
// cannot be restarted.
bool TContourPicturePlacementEnumerator::Next() {
    for (;;) {
        bool found;
        if (first_) {
            first_ = false;
            found = FirstPlacement();
        } else {
            found = NextPlacement();
        }
        if (!found) return false;
        // Must come before the clip test, which reads the placementBounds_ set here.
        PlacePicture();
        if (clipBounds_.IsZero() || clipBounds_.Intersects(placementBounds_)) return true;
    }
}

// ---- Matrix placements

TMatrixTrasformBasedContourPicturePlacementEnumerator::TMatrixTrasformBasedContourPicturePlacementEnumerator(
    const TPaintParams& params, const TVectImage& picture, double referenceScale, const TDRect& clipBounds,
    const TContour& contour)
    : TContourPicturePlacementEnumerator(params, picture, referenceScale, clipBounds, contour),
      matrix_(referenceScale) {}

// Resets the matrix so that nothing of the previous placement remains. The callers' steps then
// take effect in the order they are written, after the reflection.
Geomet::TAffineTransform& TMatrixTrasformBasedContourPicturePlacementEnumerator::StartMatrix() {
    matrix_.Matrix.Init();
    if (Mirror()) matrix_.Matrix.Reflect(false, true);
    return matrix_.Matrix;
}

// Call it after the last matrix step. It transforms the figures' bounds, not the frame, so figures
// that stick out of the frame still count in the clip test.
void TMatrixTrasformBasedContourPicturePlacementEnumerator::UpdatePlacementBounds() {
    placementBounds_ = matrix_.TransformBounds(FiguresBounds());
}

// ---- Vertices

bool TVertexPicturePlacementEnumerator::FirstPlacement() {
    return vertices_.First(Contour(), 0);
}

bool TVertexPicturePlacementEnumerator::NextPlacement() {
    return vertices_.Next();
}

void TVertexPicturePlacementEnumerator::PlacePicture() {
    Geomet::TAffineTransform& m = StartMatrix();
    // Scaling comes before the move; the other way round, the vertex coordinates would be
    // multiplied by Factor too.
    m.Scale(Factor(), Factor());
    m.Translate(vertices_.Point.X, vertices_.Point.Y);
    UpdatePlacementBounds();
}

// ---- Arrows

bool TArrowPicturePlacementEnumerator::FirstPlacement() {
    // A frame without length cannot be stretched over an edge.
    if (Frame().Width() == 0) return false;
    return edges_.First(Contour(), 0, true);
}

bool TArrowPicturePlacementEnumerator::NextPlacement() {
    return edges_.Next();
}

void TArrowPicturePlacementEnumerator::PlacePicture() {
    const TDPoint& p1 = edges_.Edge.P1;
    const TDPoint& p2 = edges_.Edge.P2;
    // The chord's length over the frame's width, which FirstPlacement has checked is not zero. A
    // chord of 50 and a frame 20 wide give 2.5, in both directions, so the picture keeps its
    // proportions.
    const double scale = p1.DistanceTo(p2) / Frame().Width();
    Geomet::TAffineTransform& m = StartMatrix();
    // Brings the frame's left edge to the origin, so that it lands on P1 and the right edge on P2:
    // with X1 = 5, width 20 and scale 2.5, x = 25 becomes 20, then 50. Y is not shifted, so the
    // picture's own line Y = 0 lies on the chord.
    m.Translate(-Frame().X1, 0);
    m.Scale(scale, scale);
    m.Rotate(Geomet::PolarAngle(p1, p2));
    m.Translate(p1.X, p1.Y);
    UpdatePlacementBounds();
}

// ---- Stretched picture

bool TRectPicturePlacementEnumerator::FirstPlacement() {
    // The single placement's whole matrix is built here; PlacePicture only derives the bounds from
    // it.
    ContoursAndComplex::TContourSegmentEnum segments;
    if (!segments.First(Contour())) return false;
    const TDRect& frame = Frame();
    if (frame.Width() == 0 || frame.Height() == 0) return false;
    // The contour's bounds in the frame of its first segment.
    Geomet::TCoordSys local;
    local.InitPoints(segments.Segment.P1, segments.Segment.P2);
    TDRect r;
    // Each segment is measured as an arc in local coordinates, so a bulge widens the rectangle
    // beyond the end points. The first bounds are taken as they are, because a union with the
    // still unset r could bring in points off the contour.
    for (bool first = true; !segments.Eof(); segments.Next(), first = false) {
        Geomet::TDArcInfo edge;
        ContoursAndComplex::MakeArcInfo(local.GlobalToLocal(segments.Segment.P1),
                                        local.GlobalToLocal(segments.Segment.P2), edge, segments.Segment.Convexity);
        TDRect edgeBounds;
        ContoursAndComplex::EdgeBounds(edge, edgeBounds);
        if (first)
            r = edgeBounds;
        else
            r.Union(edgeBounds);
    }
    r.Normalize();
    // a and b are the ends of the rectangle's side at Y1, back in paper coordinates; c is the
    // corner across from b.
    const TDPoint a = local.LocalXYToGlobal(r.X1, r.Y1);
    const TDPoint b = local.LocalXYToGlobal(r.X2, r.Y1);
    const TDPoint c = local.LocalXYToGlobal(r.X2, r.Y2);
    // A contour with no extent across its first segment, such as a single straight line, gives no
    // placement.
    if (std::abs(r.Height()) < 1e-15 || a.IsEqual(b)) return false;
    Geomet::TCoordSys along;
    along.InitPoints(a, b);
    const double sx = a.DistanceTo(b) / frame.Width();
    // The distance of c from the line through a and b, with its sign. It is independent of sx: a
    // rectangle 100 by 30 and a frame 20 by 10 give 5 along and 3 across.
    const double sy = along.LocalY(c) / frame.Height();
    Geomet::TAffineTransform& m = StartMatrix();
    m.Translate(-frame.X1, -frame.Y1);
    m.Scale(sx, sy);
    m.Rotate(Geomet::PolarAngle(a, b));
    m.Translate(a.X, a.Y);
    return true;
}

// ---- Vertex in and out

TVertexInOutPicturePlacementEnumerator::TVertexInOutPicturePlacementEnumerator(
    const TPaintParams& params, const TVectImage& picture, double referenceScale, const TDRect& clipBounds,
    const TContour& contour, uint8_t anchor, uint8_t filter)
    : TMatrixTrasformBasedContourPicturePlacementEnumerator(params, picture, referenceScale, clipBounds, contour),
      anchor_(anchor), filter_(filter) {}

// Asked only about an edge that was found, so an unknown filter raises on the first edge and goes
// unnoticed on a contour without edges.
bool TVertexInOutPicturePlacementEnumerator::CanEnumerateEdge(const TContourEdgeEnum& edge) const {
    switch (filter_) {
    case kPictureFilterFirstEdge:
        return edge.IsFirstOfPart();
    case kPictureFilterLastEdge:
        return edge.IsLastOfPart();
    case kPictureFilterEveryEdge:
        return true;
    default:
        throw EInvalidArgument("Invalid argument (TVertexInOutPicturePlacementEnumerator.CanEnumerateEdge)");
    }
}

// Takes the result of the First or Next just made and moves on past refused edges, leaving edges_
// on the accepted one for PlacePicture. With the last-edge filter, a part of three edges has two
// passed over and gives one placement.
bool TVertexInOutPicturePlacementEnumerator::SeekAcceptedEdge(bool found) {
    while (found && !CanEnumerateEdge(edges_))
        found = edges_.Next();
    return found;
}

bool TVertexInOutPicturePlacementEnumerator::FirstPlacement() {
    return SeekAcceptedEdge(edges_.First(Contour(), 0, true));
}

bool TVertexInOutPicturePlacementEnumerator::NextPlacement() {
    return SeekAcceptedEdge(edges_.Next());
}

void TVertexInOutPicturePlacementEnumerator::PlacePicture() {
    const bool atEnd = anchor_ == kPictureAnchorEdgeEnd;
    // Any anchor other than kPictureAnchorEdgeEnd counts as the start; unlike the filter, it is
    // not checked.
    const TDPoint& point = atEnd ? edges_.Edge.P2 : edges_.Edge.P1;
    // At the end, half a turn is taken off so that the picture's X axis runs back along the edge:
    // an end direction of 0 gives -pi.
    const double angle = atEnd ? ContoursAndComplex::EdgeEndDirection(edges_.Edge) - std::numbers::pi
                               : ContoursAndComplex::EdgeStartDirection(edges_.Edge);
    Geomet::TAffineTransform& m = StartMatrix();
    // The picture's own origin is the fixed point of both the scaling and the rotation, so it
    // lands exactly on the chosen end.
    m.Scale(Factor(), Factor());
    m.Rotate(angle);
    m.Translate(point.X, point.Y);
    UpdatePlacementBounds();
}

} // namespace korvo
