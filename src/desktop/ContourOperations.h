// Set operations on command contours for the main window's clip region and
// the add-ons: union, intersection, difference and symmetric difference of
// two contours or of one contour with a list, and the buffer zone. Every
// operation converts its inputs to part-list contours, works with the
// tolerance 1e-8 and the shared null task execution, frees its work objects
// on every path and writes Result only once the answer is complete.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include "geometry/Complex.h"

namespace korvo {

inline constexpr double AddonContourTolerance = 1e-8;

// The operations by kind.
enum TAddonContourKind : int32_t {
    ackUnion = 0,
    ackIntersection = 1,
    ackDifference = 2,  // the first minus the second
    ackXDifference = 3,
};

inline constexpr const char* AddonContourEmptyListText = "Пустой список";
inline constexpr const char* AddonContourAbortedText = "Процесс прерван";
inline constexpr const char* AddonContourNoRelationText = "GetRelation не реализована";

// a (kind) b into result; an unknown kind raises.
void AddonContourOperation(const ContoursAndComplex::TContour& a, const ContoursAndComplex::TContour& b,
                           ContoursAndComplex::TContour& result, int32_t kind);
void AddonContourUnion(const ContoursAndComplex::TContour& a, const ContoursAndComplex::TContour& b,
                       ContoursAndComplex::TContour& result);
void AddonContourIntersection(const ContoursAndComplex::TContour& a, const ContoursAndComplex::TContour& b,
                              ContoursAndComplex::TContour& result);
void AddonContourDifference(const ContoursAndComplex::TContour& a, const ContoursAndComplex::TContour& b,
                            ContoursAndComplex::TContour& result);
void AddonContourXDifference(const ContoursAndComplex::TContour& a, const ContoursAndComplex::TContour& b,
                             ContoursAndComplex::TContour& result);

using TAddonContourList = std::span<const ContoursAndComplex::TContour* const>;
// Asked (stage, number) whether to stop: stage 0 with the list's count
// before any work, stage 1 with each index from 1 while that contour is
// converted, stage 2 with the count once the result is written. True
// raises "Процесс прерван".
using TAddonContourCallback = std::function<bool(int32_t stage, int32_t number)>;

// Kind 0 unites contour with every contour of list; kinds 1 to 3 take the
// union of list (one contour as it is) and intersect contour with it,
// subtract it from contour or take the symmetric difference. An empty list
// raises "Пустой список".
void AddonContourListOperation(const ContoursAndComplex::TContour& contour, TAddonContourList list,
                               ContoursAndComplex::TContour& result, int32_t kind,
                               const TAddonContourCallback& callback = {});
void AddonContourListUnion(const ContoursAndComplex::TContour& contour, TAddonContourList list,
                           ContoursAndComplex::TContour& result, const TAddonContourCallback& callback = {});
void AddonContourListIntersection(const ContoursAndComplex::TContour& contour, TAddonContourList list,
                                  ContoursAndComplex::TContour& result, const TAddonContourCallback& callback = {});
void AddonContourListDifference(const ContoursAndComplex::TContour& contour, TAddonContourList list,
                                ContoursAndComplex::TContour& result, const TAddonContourCallback& callback = {});
void AddonContourListXDifference(const ContoursAndComplex::TContour& contour, TAddonContourList list,
                                 ContoursAndComplex::TContour& result, const TAddonContourCallback& callback = {});

// The buffer zone of source at distance; result is left alone when the
// absolute distance does not exceed the tolerance.
void AddonContourBuffer(const ContoursAndComplex::TContour& source, ContoursAndComplex::TContour& result,
                        double distance);

// Not available: raises "GetRelation не реализована".
[[noreturn]] void AddonContourRelation(const ContoursAndComplex::TContour& a, const ContoursAndComplex::TContour& b);

} // namespace korvo
