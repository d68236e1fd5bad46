// Printing and comparison helpers for the tests of the unit Geomet.
#pragma once

#include <gtest/gtest.h>

#include <ostream>

#include "geometry/Geomet.h"

namespace korvo::Geomet {

inline void PrintTo(const TDPoint& p, std::ostream* os) {
    *os << "(" << p.X << ", " << p.Y << ")";
}

inline void PrintTo(const TDRect& r, std::ostream* os) {
    *os << "(" << r.X1 << ", " << r.Y1 << ", " << r.X2 << ", " << r.Y2 << ")";
}

} // namespace korvo::Geomet

namespace korvo::test {

// Both coordinates within tol.
inline testing::AssertionResult Near(const Geomet::TDPoint& actual, const Geomet::TDPoint& expected,
                                     double tol = 1e-12) {
    if (actual.IsNear(expected, tol)) return testing::AssertionSuccess();
    return testing::AssertionFailure() << testing::PrintToString(actual) << " is not within " << tol << " of "
                                       << testing::PrintToString(expected);
}

} // namespace korvo::test
