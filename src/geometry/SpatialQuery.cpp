// The spatial query: preparing the query contours, the code of one shape and
// of one object, and the walk over a layer's candidate objects.
#include "geometry/SpatialQuery.h"

#include <exception>
#include <string>

#include "geometry/ContoursAndComplex.h"
#include "platform/CodePages.h"
#include "platform/SysUtils.h"

namespace korvo {

using Geomet::TDRect;

namespace {

constexpr int32_t kNoGeometry = RelationWithin | RelationContains; // neutral in the final AND
constexpr size_t kIdLength = 12;

// At most the first 12 characters.
std::string ShortID(const std::string& id) {
    // Twelve counts code points while pos counts bytes, so the cut never falls inside a multi-byte
    // character: 14 two-byte letters are cut at byte 24. A shorter identifier ends the loop early
    // and comes back whole.
    size_t pos = 0;
    for (size_t n = 0; n < kIdLength && pos < id.size(); ++n)
        NextCodePoint(id, pos);
    return id.substr(0, pos);
}

} // namespace

int32_t RelationMaskOf(const TRelationClassMatrix& matrix) {
    return RelationMaskOfClassMatrix(matrix);
}

TSpatialQuery::TSpatialQuery(IGisDatabase& database, TTaskExecution& execution)
    : database_(database), execution_(execution) {
    Geometry::SetRectEmpty(unionBounds_);
}

// The range is checked against the number of bounds, which holds for this list too because the
// lists grow in step.
TBoundsTestRelation& TSpatialQuery::Relation(int32_t index) const {
    CheckIndexInRange(index, ContourCount());
    return *relations_[size_t(index)];
}

void TSpatialQuery::SetContours(const Contours::TContourList& contours) {
    const TOperationActivity activity(execution_, "Инициализация запроса");
    calculators_.Clear();
    relations_.clear();
    bounds_.clear();
    // RectUnion only widens the rectangle, so without this reset the previous contours' extent
    // would still draw in candidates.
    Geometry::SetRectEmpty(unionBounds_);
    for (int32_t i = 0; i < contours.Count(); ++i) {
        Contours::TContour* contour = contours.GetItem(i);
        TDRect bounds;
        // A skipped contour takes no index: if only the first of three has no bounds, the second
        // becomes index 0.
        if (!contour->GetBounds(bounds)) continue;
        auto calculator = std::make_unique<TSpatialRelationMatrixCalculator>();
        calculator->SetContour(*contour);
        auto relation = std::make_unique<TBoundsTestRelation>(SpatialQueryMaxCounts);
        relation->Initialize(contour);
        // The three lists grow together, so index i stays one contour's.
        calculators_.Add(std::move(calculator));
        relations_.push_back(std::move(relation));
        bounds_.push_back(bounds);
        Geometry::RectUnion(unionBounds_, bounds);
        execution_.Tick();
    }
}

void TSpatialQuery::CheckBounds() const {
    if (bounds_.empty())
        throw Exception(
            "Ошибка выполнения пространственного запроса: невозможно вычислить границы исходных контуров");
}

// The relation and the calculator must belong to the same query contour, since either one may give
// the answer. The shape is converted to a contour first, anew on each call.
int32_t TSpatialQuery::ShapeRelation(TBoundsTestRelation& relation,
                                     TSpatialRelationMatrixCalculator& calculator, const IShape& shape) {
    const ComPtr<Contours::TContour> b(new Contours::TContour);
    ContoursAndComplex::ComplexToContour(&shape.GetContour(), *b);
    switch (relation.Test(*b)) {
    case btrIn:
        return RelationIntersects | RelationContains;
    case btrOut:
        return 0;
    default: {
        TRelationClassMatrix matrix;
        calculator.Calculate(*b, matrix);
        return RelationMaskOf(matrix);
    }
    }
}

int32_t TSpatialQuery::EvaluateShapes(const IShapeList& shapes, int32_t mask, int32_t value) {
    // Bits only accumulate, so once every masked bit is set no later shape
    // can change the outcome, unless the bits decided over all shapes (2, 4)
    // are asked for.
    const bool mayLeaveEarly = value == mask && (mask & (RelationWithin | RelationContains)) == 0;
    const size_t columns = relations_.size();
    const int32_t rows = shapes.GetCount();
    // One row per shape, one column per query contour. The cells are kept because bits 2 and 4 can
    // be decided only when every shape has its code.
    std::vector<int32_t> table(size_t(rows) * columns, kNoGeometry);
    int32_t code = 0;
    for (int32_t row = 0; row < rows; ++row) {
        const IShape& shape = shapes.GetShape(row);
        if (!shape.DefinesGeometry()) continue;
        for (size_t column = 0; column < columns; ++column) {
            const int32_t c =
                ShapeRelation(*relations_[column], *calculators_.GetItem(int32_t(column)), shape);
            table[size_t(row) * columns + column] = c;
            code |= c;
            // The code returned here may still hold raw bits 2 and 4, which is harmless as mask
            // has neither. With mask and value 1, a first cell of 5 ends the work at once.
            if (mayLeaveEarly && (code & mask) == value) return code;
        }
    }
    // Needed before the AND: an object with no geometry-defining shape has only neutral cells,
    // which would otherwise yield both contains and within.
    if (code == 0) return 0;
    // Contains: each shape lies in some query contour. Within: every query
    // contour lies within every shape.
    bool contains = true;
    bool within = true;
    for (int32_t row = 0; row < rows; ++row) {
        int32_t any = 0;
        for (size_t column = 0; column < columns; ++column) {
            const int32_t c = table[size_t(row) * columns + column];
            any |= c;
            within = within && (c & RelationWithin) != 0;
        }
        contains = contains && (any & RelationContains) != 0;
    }
    // The gathered bits 2 and 4 mean only that some pair had them, so they are replaced by the
    // verdict over all. One contour with shapes coded 5 and 1 gathers 5, but the second shape is
    // not contained, so the result is 1.
    code &= ~(RelationWithin | RelationContains);
    if (contains) code |= RelationContains;
    if (within) code |= RelationWithin;
    return code;
}

int32_t TSpatialQuery::EvaluateObject(const IMapObject& object, int32_t mask, int32_t value) {
    try {
        // Reading the shapes is inside the try as well, so a failure there also names the object.
        return EvaluateShapes(object.GetShapes(), mask, value);
    } catch (const std::exception& e) {
        throw Exception(
            Format("Ошибка выполнения пространственного запроса [%s]:\r\n%s", {object.GetID(), e.what()}));
    }
}

void TSpatialQuery::QueryLayer(std::string_view layerId, int32_t mask, TStringList& result, int32_t value) {
    // Tested before CheckBounds, so such a call returns quietly even when no contours are set.
    if (mask == 0 || value == 0) return;
    CheckBounds();
    const ComPtr<ILayer> layer = database_.AcquireLayer(layerId);
    const TOperationActivity activity(execution_, Format("Обработка слоя \"%s\"", {layer->GetName()}));
    const std::unique_ptr<IIntersectedObjectEnum> objects = database_.CreateIntersectedObjectEnum();
    // One rectangle spans all query contours, so an object lying in the gap between two of them is
    // still a candidate; its own code then decides.
    objects->StartInRect(layer->GetRootSector(), unionBounds_, 0);
    while (IMapObject* object = objects->GetCurrent()) {
        if (execution_.IsTerminated()) break;
        // With mask 5 and value 1 this selects objects that intersect but are not contained. A
        // code of 0 never matches, because value is not 0 here.
        if ((EvaluateObject(*object, mask, value) & mask) == value)
            result.AddObject(ShortID(object->GetID()), SpatialQueryResultMarker);
        objects->Next();
        execution_.Tick();
    }
}

} // namespace korvo
