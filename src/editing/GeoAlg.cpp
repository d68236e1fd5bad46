// The shape set operations: capture, the four overlays, the buffer zone and
// the split, each written through one undoable data transaction.
#include "editing/GeoAlg.h"

#include <vector>

#include "baseui/LongOperationTaskActivities.h"
#include "editing/BufferZoneOptionsForms.h"
#include "editing/GeoAlgForms.h"
#include "geometry/ContoursAndComplex.h"
#include "geometry/SpatialOperations.h"
#include "model/GisAccessProviders.h"
#include "model/GisDatabases.h"
#include "model/Layers.h"
#include "model/MapObjectSemData.h"
#include "model/MapObjects.h"
#include "model/MapObjectsClients.h"
#include "model/ProjectViews.h"
#include "model/SemDataClients.h"
#include "model/Shapes.h"
#include "model/Styles.h"
#include "platform/SysUtils.h"

namespace korvo {

namespace {

// Combines, buffers and splits map shapes around one captured shape, remembered as an object id
// and a shape index. CaptureShape sets that pair and the operations fetch the object again by its
// id, so a capture must exist before they run; GetState tells whether it does and whether the
// selection suits it. Shapes are converted to part-list contours for the computation and back for
// storage. Stored results go through a transaction, which a terminated task leaves uncommitted.
// Execute works with the manager's lasting task execution, while buffering and splitting take a
// new one from the factory for each call.
constexpr char kGeoAlgNoRightsText[] = "У Вас нет прав на %s форм со стилем: \"%s\"";

const char* GeoAlgRightWord(uint32_t right) {
    switch (right) {
    case zeaoStyleCreateShape: return "создание";
    case zeaoStyleDeleteShape: return "удаление";
    default: return "изменение";
    }
}

// Raises the rights message when the user lacks right on the shape's style.
void CheckGeoAlgShapeRight(const TShape& shape, uint32_t right) {
    TStyle* style = shape.Style();
    // A shape without a style has no access control to ask and passes.
    if (style && !style->GetAccessControl().HasRights(right))
        throw Exception(Format(kGeoAlgNoRightsText, {GeoAlgRightWord(right), style->Name}));
}

void CheckGeoAlgShapesRight(const TShapeList& shapes, uint32_t right) {
    for (int32_t i = 0; i < shapes.GetCount(); ++i) CheckGeoAlgShapeRight(*shapes.GetShape(i), right);
}

ComPtr<Contours::TContour> NewGeoAlgContour() {
    return ComPtr<Contours::TContour>(new Contours::TContour);
}

// The caller receives a bare new object and has to pass it on to an owner; CollectOperands puts it
// straight into its operand list.
Contours::TContour* NewPartListContour(const ContoursAndComplex::TContour& source) {
    auto* contour = new Contours::TContour;
    ContoursAndComplex::ComplexToContour(&source, *contour);
    return contour;
}

// The selected identifiers in the order of selection.
std::vector<TID> SelectedIDs(const TSelectedObjectList& selection) {
    // Copying the ids lets callers walk them without depending on the live selection while they
    // update or delete objects.
    std::vector<TID> ids;
    ids.reserve(size_t(selection.GetCount()));
    for (int32_t i = 0; i < selection.GetCount(); ++i) ids.push_back(selection.GetItem(i).ObjectID);
    return ids;
}

// Ends the activity however the work ends.
class TGeoAlgActivity {
public:
    // The execution is held by reference and must outlive this object, so SplitObjects declares it
    // first. Copying is barred because a second destructor would end the activity twice.
    TGeoAlgActivity(TTaskExecution& execution, std::string_view caption, int32_t max) : execution_(execution) {
        execution_.BeginActivity(caption, max);
    }
    ~TGeoAlgActivity() { execution_.EndActivity(); }
    TGeoAlgActivity(const TGeoAlgActivity&) = delete;
    TGeoAlgActivity& operator=(const TGeoAlgActivity&) = delete;

private:
    TTaskExecution& execution_;
};

} // namespace

std::unique_ptr<TTaskExecution> NewLongOperationTaskExecution() {
    const ComPtr<TTaskActivity> activity(new TLongOperationTaskActivity(true));
    return TTaskExecution::CreateSimple(GetNullTaskOverview(), activity.Get(), GetNullLog());
}

// Members are initialised in the order of their declaration in the class, so taskFactory_ must be
// declared before taskExecution_, whose initialiser calls it.
TGeoAlgManager::TGeoAlgManager(TGisDatabase& database, IUnknown* mapWindow, TProjectView* projectView,
                               TSelectedObjectList& selection)
    : mapWindow_(mapWindow),
      database_(database),
      selection_(selection),
      projectView_(projectView),
      taskFactory_(NewLongOperationTaskExecution),
      taskExecution_(taskFactory_()) {
    selectionClient_ = std::make_unique<TSelectedObjectsNotifyClient>(
        [this](uint8_t code, const TSelectedObjectItem&, int32_t, int32_t) {
            if (code == 0) Changed();
        });
    selection_.NotifyList().AddClient(selectionClient_.get());
}

TGeoAlgManager::~TGeoAlgManager() = default;

void TGeoAlgManager::Changed() {
    if (OnChange) OnChange(*this);
}

void TGeoAlgManager::SetRemoveObjects(bool value) {
    removeObjects_ = value;
    Changed();
}

void TGeoAlgManager::SetTaskFactory(TGeoAlgTaskFactory factory) {
    // An empty factory restores the default one. The current execution is replaced at once, so
    // this must not be called while Execute is using it.
    taskFactory_ = factory ? std::move(factory) : TGeoAlgTaskFactory(NewLongOperationTaskExecution);
    taskExecution_ = taskFactory_();
}

// The order of the tests matters: a missing capture outranks an empty selection, and a selection
// without the captured object is ready. Take shape 2 as captured: selecting shape 2, the whole
// object (index -1) or the object along with others gives GeoAlgCapturedSelected, while shape 0
// selected alone gives GeoAlgOtherShapeSelected, a case CollectOperands accepts as an operand.
int32_t TGeoAlgManager::GetState() const {
    if (capturedID_.empty()) return GeoAlgNothingCaptured;
    if (selection_.GetCount() == 0) return GeoAlgNothingSelected;
    int32_t shapeIndex = -1;
    if (!selection_.GetShapeIndex(capturedID_, shapeIndex)) return GeoAlgReady;
    if (shapeIndex == capturedShape_ || selection_.GetCount() > 1 || shapeIndex == -1) return GeoAlgCapturedSelected;
    return GeoAlgOtherShapeSelected;
}

ComPtr<TMapObject> TGeoAlgManager::CapturedObject() const {
    return database_.MapObjects().GetObject(capturedID_);
}

void TGeoAlgManager::CaptureShape() {
    if (selection_.GetCount() == 0) return;
    const ComPtr<TMapObject> object = database_.MapObjects().GetObject(selection_.GetItem(0).ObjectID);
    const TShapeList& shapes = object->Shapes();
    if (shapes.GetCount() == 0) throw Exception("Выделенный объект не содержит форм");
    // An object with several shapes, selected as a whole, needs a choice from the user. Declining
    // returns before the capture is cleared, so the earlier one stays in force.
    if (shapes.GetCount() > 1 && selection_.GetItem(0).ShapeIndex == -1 && !ChooseShapeOfObject(selection_, *object))
        return;
    // From here on the earlier capture is lost. The id is set again after the rights check
    // succeeds, so a refusal leaves it empty and GetState reports that nothing is captured.
    capturedID_.clear();
    try {
        // The dialog may have changed the selection.
        const int32_t selected = selection_.GetItem(0).ShapeIndex;
        // -1 stands for the object as a whole; with a single shape that means index 0.
        const int32_t index = selected == -1 ? 0 : selected;
        // The change right is asked for already at capture because Execute writes its result into
        // this very shape; Execute asks again, since rights or style may differ by then.
        CheckGeoAlgShapeRight(*shapes.GetShape(index), zeaoStyleChangeShape);
        capturedID_ = object->ID;
        capturedShape_ = index;
    } catch (...) {
        Changed(); // the previous capture is gone
        throw;
    }
    Changed();
}

void TGeoAlgManager::CheckRightsBeforeRemove(const TMapObject& captured) const {
    const TSelectedObjectItem first = selection_.GetItem(0);
    if (first.ObjectID == capturedID_) {
        if (first.ShapeIndex >= 0)
            CheckGeoAlgShapeRight(*captured.Shapes().GetShape(first.ShapeIndex), zeaoStyleDeleteShape);
        return;
    }
    // Execute deletes whole objects, not single shapes, so all shapes of each selected object need
    // the delete right, whichever of them was selected.
    for (const TID& id : SelectedIDs(selection_))
        CheckGeoAlgShapesRight(database_.MapObjects().GetObject(id)->Shapes(), zeaoStyleDeleteShape);
}

// Builds the second side of the operation. Another shape of the captured object can serve as the
// operand when it is the sole selection; otherwise each selected object contributes all its shapes
// that define geometry, regardless of the selected shape index.
void TGeoAlgManager::CollectOperands(const TMapObject& captured, Contours::TContourList& operands) const {
    if (selection_.GetCount() == 1 && selection_.GetItem(0).ObjectID == capturedID_) {
        const int32_t shapeIndex = selection_.GetItem(0).ShapeIndex;
        // The captured shape cannot be combined with itself, nor with the whole object that
        // contains it.
        if (shapeIndex == -1 || shapeIndex == capturedShape_) throw Exception("");
        operands.Add(NewPartListContour(captured.Shapes().GetShape(shapeIndex)->Contour()));
    } else {
        for (const TID& id : SelectedIDs(selection_)) {
            const ComPtr<TMapObject> object = database_.MapObjects().GetObject(id);
            const TShapeList& shapes = object->Shapes();
            for (int32_t i = 0; i < shapes.GetCount(); ++i)
                if (shapes.GetShape(i)->DefinesGeometry())
                    operands.Add(NewPartListContour(shapes.GetShape(i)->Contour()));
        }
    }
    if (operands.Count() == 0)
        throw Exception("Выделенные объекты не содержат форм, определяющих геометрию объекта");
}

void TGeoAlgManager::Execute(int32_t operation) {
    const ComPtr<TMapObject> captured = CapturedObject();
    // Both rights checks come before the transaction is started, so a refusal leaves nothing
    // begun.
    if (removeObjects_ && selection_.GetCount() > 0) CheckRightsBeforeRemove(*captured);
    CheckGeoAlgShapeRight(*captured->Shapes().GetShape(capturedShape_), zeaoStyleChangeShape);
    const ComPtr<IDataTransaction> transaction =
        database_.StartTransaction(nullptr, "Выполнение пространственной операции", true);
    TShapeList shapes(captured->Shapes());
    // target lies in the local list that UpdateObject later receives, so the result written into
    // it becomes the object's new geometry. Its old contour is converted into a first, because
    // RunOperation overwrites target.
    ContoursAndComplex::TContour& target = shapes.GetShape(capturedShape_)->Contour();
    const ComPtr<Contours::TContour> aRef = NewGeoAlgContour();
    Contours::TContour& a = *aRef;
    ContoursAndComplex::ComplexToContour(&target, a);
    Contours::TContourList operands(true);
    CollectOperands(*captured, operands);
    RunOperation(operation, a, target, operands);
    transaction->UpdateObject(captured->ID, &shapes, nullptr, nullptr, 0);
    if (taskExecution_->IsTerminated()) return; // given up: the transaction goes uncommitted
    if (removeObjects_)
        for (const TID& id : SelectedIDs(selection_))
            if (id != capturedID_) transaction->DeleteObject(id);
    transaction->Commit();
}

// Computes into a contour of its own and converts it to result as the last step, so an exception
// on the way, such as an unknown operation, leaves result unchanged.
void TGeoAlgManager::RunOperation(int32_t operation, const Contours::TContour& a,
                                  ContoursAndComplex::TContour& result, Contours::TContourList& operands) {
    TSpatialOperations operations(*taskExecution_, kGeoAlgTolerance);
    const ComPtr<Contours::TContour> rRef = NewGeoAlgContour();
    Contours::TContour& r = *rRef;
    // Adapts operations that take a pair to any number of operands. A single operand is used
    // directly; several are united first, so intersecting a with B, C and D computes a with the
    // union of B, C and D.
    const auto withOperands = [&](auto&& combine) {
        if (operands.Count() == 1) {
            const Contours::TContour* pair[] = {&a, operands.GetItem(0)};
            combine(TContourArray(pair), r);
            return;
        }
        const ComPtr<Contours::TContour> unitedRef = NewGeoAlgContour();
        Contours::TContour& united = *unitedRef;
        operations.UnionList(operands, united);
        const Contours::TContour* pair[] = {&a, &united};
        combine(TContourArray(pair), r);
    };
    switch (operation) {
    case GeoAlgUnion: {
        // a is const and belongs to the caller, so a copy goes to the front of the list. UnionList
        // then unites it with the operands in one run, and operands is left one item longer.
        auto* first = new Contours::TContour;
        first->Assign(&a);
        operands.Insert(0, first);
        operations.UnionList(operands, r);
        break;
    }
    case GeoAlgIntersection:
        withOperands([&](TContourArray pair, Contours::TContour& out) { operations.Intersection(pair, out); });
        break;
    case GeoAlgDifference: {
        // Difference accepts a whole set on each side, so the operands are passed as they are,
        // without being united first. The vector merely borrows pointers that operands must keep
        // alive through the call.
        std::vector<const Contours::TContour*> second;
        for (int32_t i = 0; i < operands.Count(); ++i) second.push_back(operands.GetItem(i));
        const Contours::TContour* first[] = {&a};
        operations.Difference(TContourArray(first), TContourArray(second), r);
        break;
    }
    case GeoAlgXDifference:
        withOperands([&](TContourArray pair, Contours::TContour& out) { operations.XDifference(pair, out); });
        break;
    default: throw Exception(Format("Неизвестная пространственная операция (%d)", {operation}));
    }
    ContoursAndComplex::ContourToComplex(r, result);
}

// ---- buffer zone

namespace {

void BufferGeoAlgContour(TTaskExecution& execution, const ContoursAndComplex::TContour& source,
                         ContoursAndComplex::TContour& result, double distance) {
    TAreaOperations operations(execution, kGeoAlgTolerance);
    const ComPtr<Contours::TContour> fromRef = NewGeoAlgContour();
    Contours::TContour& from = *fromRef;
    const ComPtr<Contours::TContour> zoneRef = NewGeoAlgContour();
    Contours::TContour& zone = *zoneRef;
    ContoursAndComplex::ComplexToContour(&source, from);
    operations.BufferZone(from, zone, distance);
    ContoursAndComplex::ContourToComplex(zone, result);
}

} // namespace

void TGeoAlgManager::BufferContour(const ContoursAndComplex::TContour& source, ContoursAndComplex::TContour& result,
                                   double distance) {
    // Needs no capture and opens no transaction: it turns one contour into another with an
    // execution that lives for this call.
    const std::unique_ptr<TTaskExecution> execution = taskFactory_();
    BufferGeoAlgContour(*execution, source, result, distance);
}

void TGeoAlgManager::BuildBufferZone(TProjectView& projectView) {
    std::string styleID;
    double radius = 0;
    // Cancelling the options dialog ends here, before an execution or a transaction exists.
    if (!ShowBufferZoneOptions(projectView, styleID, radius)) return;
    const std::unique_ptr<TTaskExecution> execution = taskFactory_();
    const ComPtr<TMapObject> captured = CapturedObject();
    const ComPtr<IDataTransaction> transaction = database_.StartTransaction(nullptr, "Построение буферной зоны", true);
    TShapeList shapes(&database_.GetProvider(sokStyles));
    auto shape = std::make_unique<TShape>(&database_.GetProvider(sokStyles));
    shape->SetStyleID(styleID);
    // The contour has to be built before the shape is moved into the list, because the pointer is
    // empty afterwards.
    BufferGeoAlgContour(*execution, captured->Shapes().GetShape(capturedShape_)->Contour(), shape->Contour(), radius);
    shapes.Add(std::move(shape));
    if (execution->IsTerminated()) return;
    // The zone becomes a new object in the active layer of the given view, and the captured object
    // is left as it is. Without an active layer the exception leaves the transaction uncommitted.
    TLayerView* layerView = projectView.ActiveLayerView();
    if (!layerView) throw Exception(kNoActiveLayerText);
    std::string newID;
    transaction->CreateObject(&layerView->Layer(), "", &shapes, nullptr, nullptr, newID);
    transaction->Commit();
}

// ---- split

void TGeoAlgManager::CheckRightsBeforeSplit() const {
    if (selection_.GetCount() == 0 || selection_.GetItem(0).ObjectID == capturedID_) return;
    for (const TID& id : SelectedIDs(selection_)) {
        const ComPtr<TMapObject> object = database_.MapObjects().GetObject(id);
        for (int32_t i = 0; i < object->Shapes().GetCount(); ++i) {
            // Splitting rewrites a shape with its inner part and makes a new one of the outer
            // part, so both rights are needed, and for all shapes since any of them may be cut.
            CheckGeoAlgShapeRight(*object->Shapes().GetShape(i), zeaoStyleChangeShape);
            CheckGeoAlgShapeRight(*object->Shapes().GetShape(i), zeaoStyleCreateShape);
        }
    }
}

void TGeoAlgManager::SplitObjects() {
    const std::unique_ptr<TTaskExecution> execution = taskFactory_();
    const std::vector<TID> ids = SelectedIDs(selection_);
    const TGeoAlgActivity activity(*execution, "Деление объектов", int32_t(ids.size()));
    CheckRightsBeforeSplit();
    const ComPtr<TMapObject> captured = CapturedObject();
    const TShape& cutterShape = *captured->Shapes().GetShape(capturedShape_);
    CheckGeoAlgShapeRight(cutterShape, zeaoStyleChangeShape);
    const ComPtr<IDataTransaction> transaction = database_.StartTransaction(nullptr, "Деление контуров", true);
    const ComPtr<Contours::TContour> cutterRef = NewGeoAlgContour();
    Contours::TContour& cutter = *cutterRef;
    // The cutter is converted once and then shared by all objects.
    ContoursAndComplex::ComplexToContour(&cutterShape.Contour(), cutter);
    for (size_t i = 0; i < ids.size(); ++i) {
        SplitObject(*transaction, *execution, *database_.MapObjects().GetObject(ids[i]), cutter);
        execution->Tick();
        if (execution->IsTerminated()) return; // the batch since the last commit is given up
        // Since 0 % n is 0, the test i > 0 keeps the first object from being committed alone; the
        // first commit comes at i equal to kGeoAlgSplitBatch. Batches already committed remain
        // when the user stops later, and the same transaction goes on collecting work after each
        // commit.
        if (i > 0 && i % kGeoAlgSplitBatch == 0) transaction->Commit();
    }
    // Commits the objects handled since the last full batch.
    transaction->Commit();
}

namespace {

// Splits shape index of kept by cutter: what lies outside goes to added, as
// the rules for geometry and other shapes say.
void SplitGeoAlgShape(TAreaOperations& operations, const Contours::TContour& cutter, TShapeList& kept,
                      int32_t index, TShapeList& added) {
    TShape& shape = *kept.GetShape(index);
    const ComPtr<Contours::TContour> sourceRef = NewGeoAlgContour();
    Contours::TContour& source = *sourceRef;
    const ComPtr<Contours::TContour> insideRef = NewGeoAlgContour();
    Contours::TContour& inside = *insideRef;
    const ComPtr<Contours::TContour> outsideRef = NewGeoAlgContour();
    Contours::TContour& outside = *outsideRef;
    ContoursAndComplex::ComplexToContour(&shape.Contour(), source);
    operations.Split(source, cutter, inside, outside);
    // shape refers into kept, so the copy must be made before Delete, and neither shape nor the
    // index may be used for it afterwards.
    const auto moveWhole = [&] {
        added.Add(std::make_unique<TShape>(shape));
        kept.Delete(index);
    };
    if (shape.DefinesGeometry()) {
        const bool hasInside = inside.GetPartCount() > 0;
        const bool hasOutside = outside.GetPartCount() > 0;
        // A shape that defines geometry is cut when it has parts on both sides. With parts only
        // outside it moves whole, and with parts only inside, or none at all, it stays untouched.
        if (hasInside && hasOutside) {
            // The copy is taken before either contour is replaced, so the new part starts with the
            // properties of the original shape.
            auto part = std::make_unique<TShape>(shape);
            ContoursAndComplex::ContourToComplex(outside, part->Contour());
            ContoursAndComplex::ContourToComplex(inside, shape.Contour());
            added.Add(std::move(part));
        } else if (hasOutside) {
            moveWhole();
        }
        return;
    }
    // Other shapes are never cut but go whole to the side holding more of them, by area and then
    // by length. A line with 30 inside and 70 outside has equal areas of 0, and 70 < 30 is false,
    // so it moves; a full tie moves too.
    const double insideArea = inside.GetArea();
    const double outsideArea = outside.GetArea();
    const bool stays =
        insideArea > outsideArea || (insideArea == outsideArea && outside.GetLength() < inside.GetLength());
    if (!stays) moveWhole();
}

} // namespace

// Leaves the inner shapes with the existing object and id, and gives the outer ones to a new
// object in the same layer with a copy of the semantic data.
void TGeoAlgManager::SplitObject(IDataTransaction& transaction, TTaskExecution& execution, const TMapObject& object,
                                 const Contours::TContour& cutter) {
    TShapeList kept(object.Shapes());
    TShapeList added(&database_.GetProvider(sokStyles));
    TStoredObject* layer = database_.GetObjectLayer(object.ID);
    // Holds the layer for the rest of the method, through the calls that use the bare pointer.
    const ComPtr<TStoredObject> layerRef(layer);
    TAreaOperations operations(execution, kGeoAlgTolerance);
    // Runs from the end because a shape may be deleted from kept on the way. Of shapes 0, 1 and 2,
    // deleting 1 moves 2 into its place, which was already handled, while 0 keeps its index. The
    // moved shapes are therefore added in reverse order.
    for (int32_t i = kept.GetCount() - 1; i >= 0; --i) SplitGeoAlgShape(operations, cutter, kept, i, added);
    // If either list is empty the object lies wholly on one side: nothing is written and it stays
    // as it was, even when all its shapes were outside.
    if (kept.GetCount() == 0 || added.GetCount() == 0) return;
    std::string newID;
    transaction.CreateObject(layer, "", &added, nullptr, nullptr, newID);
    // Must follow CreateObject, which supplies newID.
    CopySplitSemData(object.ID, newID, *layer, transaction);
    transaction.UpdateObject(object.ID, &kept, nullptr, nullptr, 0);
}

void TGeoAlgManager::CopySplitSemData(const std::string& fromID, const std::string& toID, TStoredObject& layer,
                                      IDataTransaction& transaction) {
    TObjectSemData stored;
    database_.SemDataClient().LoadObjectSemData(fromID, stored);
    TMapObjectSemData semData;
    // The cast is unchecked, so layer must really be a TLayer; its tables are bound before the
    // values are loaded into them.
    semData.BindTables(static_cast<TLayer&>(layer).SemTables());
    semData.LoadValues(stored);
    // The id is switched after loading, so the values read for fromID are posted under toID.
    semData.SetObjectID(toID);
    semData.Post(transaction, false); // every row as new rows of the new object
}

} // namespace korvo
