// Building part-list contours for the tests: rings and polylines from
// vertex lists (X, Y and the convexity of the edge ending at the vertex).
#pragma once

#include <cstdio>
#include <string>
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

// Every part and vertex, coordinates and bulges as exact hex (the sign of a
// zero bulge kept): two contours are the same vertex for vertex when their
// texts are equal.
inline std::string ExactText(const Contours::TContour& c) {
    std::string text;
    char buffer[128];
    for (int32_t i = 0; i < c.GetPartCount(); ++i) {
        const Contours::TContourPart& part = *c.GetPart(i);
        text += part.Closed() ? "[C" : "[O";
        for (int32_t k = 0; k < part.GetVertexCount(); ++k) {
            std::snprintf(buffer, sizeof buffer, " %a,%a,%a", part.GetVertex(k).X, part.GetVertex(k).Y,
                          part.GetConvexity(k));
            text += buffer;
        }
        text += "]";
    }
    return text;
}

} // namespace korvo::test
