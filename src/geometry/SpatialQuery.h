// The spatial query by contours: which map objects of a layer stand in a
// wanted relation to a set of query contours. Each query contour keeps a
// bounds-test grid for the quick answer and a relation matrix calculator for
// the exact one (calculator i, grid i and bounds i belong to the same contour).
// Each candidate object gets a relation code over all its shapes and all query
// contours; it is selected when (code AND Mask) = Value.
//
// The code bits are those of RelationMaskOfMatrix: 1 intersects, 2 within
// (query contour A lies within shape B), 4 contains (A contains B), 8
// touches. Over an object, 4 means each geometry-defining shape lies in some
// query contour, 2 that every query contour lies within every such shape.
//
// The data model is read through GisModelServices.h; the query never changes
// it. Progress, captions and stopping go through the caller's task execution.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "base/TaskExecutions.h"
#include "geometry/BoundsTestRelations.h"
#include "geometry/GisModelServices.h"
#include "geometry/SpatialRelations.h"
#include "platform/Lists.h"

namespace korvo {

// The cells wanted per level of the query's bounds-test grids.
inline constexpr int32_t SpatialQueryMaxCounts[] = {1024, 10};

// The object attached to each line of a query's result: a marker, never a
// real object.
inline TObject* const SpatialQueryResultMarker = reinterpret_cast<TObject*>(intptr_t(-1));

// The relation code bits of one calculated relation table.
int32_t RelationMaskOf(const TRelationClassMatrix& matrix);

class TSpatialQuery {
public:
    // Neither is owned; both must outlive the query.
    TSpatialQuery(IGisDatabase& database, TTaskExecution& execution);
    TSpatialQuery(const TSpatialQuery&) = delete;
    TSpatialQuery& operator=(const TSpatialQuery&) = delete;

    // Replaces the query contours with those of the list that have bounds;
    // the others are skipped.
    void SetContours(const Contours::TContourList& contours);
    // Appends to result the identifier (at most 12 characters) of each map
    // object of the layer whose code satisfies (code AND mask) = value, with
    // SpatialQueryResultMarker attached. Nothing when mask or value is 0. An
    // unknown layer raises the data model's exception; an evaluation error is
    // raised again naming the object; termination ends the walk quietly.
    void QueryLayer(std::string_view layerId, int32_t mask, TStringList& result, int32_t value);
    // Raises when no query contour has bounds.
    void CheckBounds() const;

    // The code of one shape against one query contour: the grid's answer when
    // it has one (5 inside, 0 apart), else the exact relation.
    int32_t ShapeRelation(TBoundsTestRelation& relation, TSpatialRelationMatrixCalculator& calculator,
                          const IShape& shape);
    // The code of an object; mask and value are those of the running query,
    // for leaving early once no further shape can change the outcome.
    int32_t EvaluateObject(const IMapObject& object, int32_t mask, int32_t value);

    int32_t ContourCount() const { return static_cast<int32_t>(bounds_.size()); }
    TBoundsTestRelation& Relation(int32_t index) const;
    TSpatialRelationMatrixCalculator& Calculator(int32_t index) const { return *calculators_.GetItem(index); }
    const Geomet::TDRect& UnionBounds() const { return unionBounds_; }

private:
    int32_t EvaluateShapes(const IShapeList& shapes, int32_t mask, int32_t value);

    IGisDatabase& database_;
    TSpatialRelationMatrixCalculatorList calculators_;
    std::vector<std::unique_ptr<TBoundsTestRelation>> relations_;
    std::vector<Geomet::TDRect> bounds_;
    Geomet::TDRect unionBounds_;
    TTaskExecution& execution_;
};

} // namespace korvo
