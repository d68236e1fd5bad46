// Building part-list contours for the tests: rings and polylines from
// vertex lists (X, Y and the convexity of the edge ending at the vertex).
#pragma once

#include <vector>

#include "geometry/Contours.h"
#include "platform/ComBase.h"

namespace korvo::test {

inline Contours::TContourPart* AddRing(Contours::TContour& contour,
                                       const std::vector<Geometry::TDVertex>& vertices, bool closed = true) {
    Contours::TContourPart* part = contour.NewPart();
    for (const Geometry::TDVertex& v : vertices)
        part->AddVertex({v.X, v.Y}, v.Convexity);
    part->SetClosed(closed);
    return part;
}

// The axis-parallel square (x, y) - (x + size, y + size), counter-clockwise.
inline Contours::TContourPart* AddSquare(Contours::TContour& contour, double x, double y, double size) {
    return AddRing(contour, {{x, y, 0}, {x + size, y, 0}, {x + size, y + size, 0}, {x, y + size, 0}});
}

inline ComPtr<Contours::TContour> NewContour() {
    return ComPtr<Contours::TContour>(new Contours::TContour);
}

} // namespace korvo::test
