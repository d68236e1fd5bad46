// The small rules by which an area result is traced into rings, shared by
// the net's area builder (TAreaContourBuilderByData) and the overlay of two
// clean rings that builds the same rings without a net: the guide that
// picks a ring's first edge, the least turn at every later vertex, the
// hole test against the rings built so far and the turn of a ring that came
// out the wrong way round.
#pragma once

#include <numbers>
#include <vector>

#include "geometry/Contours.h"
#include "geometry/Geomet.h"

namespace korvo::AreaRingTracing {

constexpr double OuterGuide = std::numbers::pi / 2;    // outer rings start towards +Y
constexpr double HoleGuide = 3 * std::numbers::pi / 2; // holes towards -Y

// The absolute difference of two directions, folded into [0, pi].
double Deviation(double angle, double guide);

// The turn from the way back (back) to a direction: counter-clockwise for
// an outer ring, clockwise for a hole; the least turn keeps the ring's face
// on its inner side.
double OuterTurn(double direction, double back);
double HoleTurn(double direction, double back);

// The point lies inside an odd number of the rings built so far; bounds[i]
// is ring i's box, measured on the call for the rings added since the last
// (the last ring's box is never needed before a later ring asks).
bool InsideOddRings(const Contours::TContour& contour, std::vector<Geomet::TDRect>& bounds,
                    const Geomet::TDPoint& p, double tolerance);

// The same ring run the other way: vertex 0 stays, each edge keeps its
// bulge with the sign turned.
void ReverseRing(Contours::TContourPart& part);

} // namespace korvo::AreaRingTracing
