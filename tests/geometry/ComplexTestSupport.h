// Command-list contours for the tests: built from a list of commands and
// read back as one, with printing for the failure messages.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <ostream>
#include <vector>

#include "geometry/Complex.h"
#include "geometry/GeometTestSupport.h"

namespace korvo::ContoursAndComplex {

// GoogleTest finds this printer by argument-dependent lookup, so it has to stay in the namespace
// of TContourCommand.
inline void PrintTo(const TContourCommand& c, std::ostream* os) {
    // Indexed by Kind, so the order has to follow the numeric values of the kinds, with
    // cmdCloseArc last. A larger value, such as the 9 in the equality test, prints as a question
    // mark instead of reading past the array.
    static const char* const kNames[] = {"Move", "Line", "Arc", "CloseLine", "CloseArc"};
    *os << (c.Kind <= cmdCloseArc ? kNames[c.Kind] : "?");
    if (IsPointCommand(c.Kind)) *os << " (" << c.Point.X << ", " << c.Point.Y << ")";
    if (IsArcCommand(c.Kind)) *os << " c=" << c.Convexity;
}

} // namespace korvo::ContoursAndComplex

namespace korvo::test {

using ContoursAndComplex::TContourCommand;

// Short forms of the move, line and arc commands.
inline TContourCommand M(double x, double y) {
    return ContoursAndComplex::MoveToCommand({x, y});
}
inline TContourCommand L(double x, double y) {
    return ContoursAndComplex::LineToCommand({x, y});
}
inline TContourCommand A(double x, double y, double c) {
    return ContoursAndComplex::ArcToCommand({x, y}, c);
}

inline void Build(ContoursAndComplex::TContour& c, std::initializer_list<TContourCommand> commands) {
    // Clearing first lets a test refill a contour it has already used; otherwise the new commands
    // would follow the old ones.
    c.Clear();
    for (const TContourCommand& command : commands)
        c.AddCommand(command);
}

inline std::vector<TContourCommand> CommandsOf(const ContoursAndComplex::TContour& c) {
    std::vector<TContourCommand> commands;
    for (int32_t i = 0; i < c.GetCommandCount(); ++i)
        commands.push_back(c.GetCommand(i));
    return commands;
}

// Same kinds; points of point commands and convexities within tol.
inline testing::AssertionResult CommandsNear(const ContoursAndComplex::TContour& c,
                                             const std::vector<TContourCommand>& expected,
                                             double tol = 1e-12) {
    const std::vector<TContourCommand> actual = CommandsOf(c);
    bool same = actual.size() == expected.size();
    // The sizes are compared first and same is part of the loop condition, so expected[i] stays in
    // range and the first mismatch ends the loop.
    for (size_t i = 0; same && i < actual.size(); ++i) {
        const TContourCommand& a = actual[i];
        const TContourCommand& e = expected[i];
        // The point of a closing command is ignored, but the convexity is compared for all kinds;
        // a NaN there counts as a mismatch because its comparison is false.
        same = a.Kind == e.Kind &&
               (!ContoursAndComplex::IsPointCommand(a.Kind) || a.Point.IsNear(e.Point, tol)) &&
               std::abs(a.Convexity - e.Convexity) <= tol;
    }
    if (same) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "commands " << testing::PrintToString(actual) << "\n expected "
                                       << testing::PrintToString(expected);
}

} // namespace korvo::test
