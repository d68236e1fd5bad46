// The contour operations of the main window and the add-ons (see the header).
#include "desktop/ContourOperations.h"

#include <cmath>
#include <vector>

#include "base/TaskExecutions.h"
#include "geometry/ContoursAndComplex.h"
#include "geometry/SpatialOperations.h"
#include "platform/Exceptions.h"
#include "platform/SysUtils.h"

namespace korvo {

namespace {

// A new part-list contour of list, converted from source (nil fails an assertion).
Contours::TContour& AddConverted(Contours::TContourList& list, const ContoursAndComplex::TContour* source) {
    // The contour stays with list, so the returned reference is good only while list lives.
    Contours::TContour& contour = *list.AddNew();
    ContoursAndComplex::ComplexToContour(source, contour);
    return contour;
}

// a (kind) b into result.
void RunContourOperation(TSpatialOperations& operations, int32_t kind, const Contours::TContour& a,
                         const Contours::TContour& b, Contours::TContour& result) {
    // Union, intersection and symmetric difference take both operands in one array, since swapping
    // them does not change the answer.
    const Contours::TContour* pair[] = {&a, &b};
    switch (kind) {
    case ackUnion: operations.Union(TContourArray(pair), result); break;
    case ackIntersection: operations.Intersection(TContourArray(pair), result); break;
    // Here the order counts: the first array holds what is kept, the second what is taken away, so
    // each operand goes in as an array of one. Swapping them would give b minus a.
    case ackDifference: {
        const Contours::TContour* first[] = {&a};
        const Contours::TContour* second[] = {&b};
        operations.Difference(TContourArray(first), TContourArray(second), result);
        break;
    }
    case ackXDifference: operations.XDifference(TContourArray(pair), result); break;
    default: throw Exception(Format("Неизвестная пространственная операция (%d)", {kind}));
    }
}

} // namespace

void AddonContourOperation(const ContoursAndComplex::TContour& a, const ContoursAndComplex::TContour& b,
                           ContoursAndComplex::TContour& result, int32_t kind) {
    // The operations work on part-list contours, so a and b are converted into work, and the
    // answer is built there too. An exception, such as the one for an unknown kind, leaves before
    // the last line and result keeps what it held.
    TSpatialOperations operations(GetNullTaskExecution(), AddonContourTolerance);
    Contours::TContourList work(true);
    const Contours::TContour& first = AddConverted(work, &a);
    const Contours::TContour& second = AddConverted(work, &b);
    Contours::TContour& answer = *work.AddNew();
    RunContourOperation(operations, kind, first, second, answer);
    ContoursAndComplex::ContourToComplex(answer, result);
}

// This wrapper and the three after it only fix the kind; conversion and errors are those of
// AddonContourOperation.
void AddonContourUnion(const ContoursAndComplex::TContour& a, const ContoursAndComplex::TContour& b,
                       ContoursAndComplex::TContour& result) {
    AddonContourOperation(a, b, result, ackUnion);
}

void AddonContourIntersection(const ContoursAndComplex::TContour& a, const ContoursAndComplex::TContour& b,
                              ContoursAndComplex::TContour& result) {
    AddonContourOperation(a, b, result, ackIntersection);
}

void AddonContourDifference(const ContoursAndComplex::TContour& a, const ContoursAndComplex::TContour& b,
                            ContoursAndComplex::TContour& result) {
    AddonContourOperation(a, b, result, ackDifference);
}

void AddonContourXDifference(const ContoursAndComplex::TContour& a, const ContoursAndComplex::TContour& b,
                             ContoursAndComplex::TContour& result) {
    AddonContourOperation(a, b, result, ackXDifference);
}

void AddonContourListOperation(const ContoursAndComplex::TContour& contour, TAddonContourList list,
                               ContoursAndComplex::TContour& result, int32_t kind,
                               const TAddonContourCallback& callback) {
    // Checked before the callback is asked, so stage 0 never reports a count of 0, and the code
    // below can rely on item 0 being there.
    if (list.empty()) throw Exception(AddonContourEmptyListText);
    // An empty callback means nobody wants to stop the work. Stopping is done by an exception, so
    // the work lists are freed by unwinding from whichever stage it came.
    const auto ask = [&callback](int32_t stage, int32_t number) {
        if (callback && callback(stage, number)) throw Exception(AddonContourAbortedText);
    };
    const auto count = static_cast<int32_t>(list.size());
    ask(0, count);
    TSpatialOperations operations(GetNullTaskExecution(), AddonContourTolerance);
    Contours::TContourList work(true);
    const Contours::TContour& single = AddConverted(work, &contour);
    // The list's contours are kept apart from single, because UnionList takes a whole list: with
    // single in it, a difference would subtract the contour from itself.
    Contours::TContourList others(true);
    for (int32_t i = 0; i < count; ++i) {
        // Index 0 is not asked about, as stage 0 has just been. A list of three gives the calls
        // (0, 3), (1, 1), (1, 2) and (2, 3).
        if (i > 0) ask(1, i);
        AddConverted(others, list[static_cast<size_t>(i)]);
    }
    Contours::TContour& answer = *work.AddNew();
    if (kind == ackUnion) {
        // A union needs no intermediate result, so contour and the whole list go into one call: a
        // list of three makes four operands.
        std::vector<const Contours::TContour*> all{&single};
        for (int32_t i = 0; i < count; ++i) all.push_back(others.GetItem(i));
        operations.Union(TContourArray(all), answer);
    } else {
        // A single list contour serves directly as the second operand and saves a union.
        const Contours::TContour* united = others.GetItem(0);
        if (count > 1) {
            // answer is already a reference into work, so this relies on the list leaving earlier
            // contours in place when it grows.
            Contours::TContour& listUnion = *work.AddNew();
            operations.UnionList(others, listUnion);
            united = &listUnion;
        }
        // For contour A and list {B, C} a difference gives A minus (B united with C), which is why
        // the union had to come first.
        RunContourOperation(operations, kind, single, *united, answer);
    }
    ContoursAndComplex::ContourToComplex(answer, result);
    // Asked after the write: a stop at this stage still raises, but result already holds the
    // finished answer.
    ask(2, count);
}

// The four list wrappers fix the kind and pass the callback through.
void AddonContourListUnion(const ContoursAndComplex::TContour& contour, TAddonContourList list,
                           ContoursAndComplex::TContour& result, const TAddonContourCallback& callback) {
    AddonContourListOperation(contour, list, result, ackUnion, callback);
}

void AddonContourListIntersection(const ContoursAndComplex::TContour& contour, TAddonContourList list,
                                  ContoursAndComplex::TContour& result, const TAddonContourCallback& callback) {
    AddonContourListOperation(contour, list, result, ackIntersection, callback);
}

void AddonContourListDifference(const ContoursAndComplex::TContour& contour, TAddonContourList list,
                                ContoursAndComplex::TContour& result, const TAddonContourCallback& callback) {
    AddonContourListOperation(contour, list, result, ackDifference, callback);
}

void AddonContourListXDifference(const ContoursAndComplex::TContour& contour, TAddonContourList list,
                                 ContoursAndComplex::TContour& result, const TAddonContourCallback& callback) {
    AddonContourListOperation(contour, list, result, ackXDifference, callback);
}

void AddonContourBuffer(const ContoursAndComplex::TContour& source, ContoursAndComplex::TContour& result,
                        double distance) {
    // The sign is ignored here, so -5 goes on to BufferZone with its sign, while 5e-9 and 1e-8
    // itself return at once. The source is not copied to result in that case.
    if (std::abs(distance) <= AddonContourTolerance) return;
    TAreaOperations operations(GetNullTaskExecution(), AddonContourTolerance);
    Contours::TContourList work(true);
    const Contours::TContour& from = AddConverted(work, &source);
    Contours::TContour& zone = *work.AddNew();
    operations.BufferZone(from, zone, distance);
    ContoursAndComplex::ContourToComplex(zone, result);
}

void AddonContourRelation(const ContoursAndComplex::TContour&, const ContoursAndComplex::TContour&) {
    throw Exception(AddonContourNoRelationText);
}

} // namespace korvo
