// Conversions between the two contour forms: the command list in which shapes
// are stored and drawn (ContoursAndComplex::TContour, Complex.h) and the part
// list on which the algorithms work (Contours::TContour).
//
// A part becomes a move to vertex 0, a line or an arc to each further vertex
// and, when closed, a closing line or arc carrying vertex 0's convexity. A
// convexity of at most 1e-10 in absolute value is written as a straight
// command, so it comes back as 0. Reading, a part starts at a move or at any
// point command after a closing command, and ends at a closing command or
// before the next move.
#pragma once

#include "geometry/Complex.h"
#include "geometry/Contours.h"

namespace korvo::ContoursAndComplex {

// Appends the part's commands to target; nothing for a part without vertices.
void ContourPartToComplex(const Contours::TContourPart& part, TContour& target);
// Replaces target's commands with those of every part of source, in order.
void ContourToComplex(const Contours::TContour& source, TContour& target);
// One command into a part: points become vertices (an arc with its
// convexity), closing commands close it (a closing arc's convexity goes to
// vertex 0).
void AddComplexCommandToPart(Contours::TContourPart& part, const TContourCommand& command);
// Replaces target's parts with those of source; a nil source fails an assertion.
void ComplexToContour(const TContour* source, Contours::TContour& target);

} // namespace korvo::ContoursAndComplex
