// Shape set operations of the map window. The user captures one shape of
// one map object; the captured shape is then united, intersected,
// subtracted or excluded (symmetric difference) with the selected objects,
// grown into a buffer zone that becomes a new object, or used as a cutter
// that splits the selected objects in two. Every change goes through one
// undoable data transaction, and every shape touched is checked against the
// user's rights on its style before anything is written.
//
// The captured shape is remembered by object identifier and shape index
// only: each operation fetches the object again and sees its current shapes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "base/TaskExecutions.h"
#include "geometry/Complex.h"
#include "geometry/Contours.h"
#include "model/SelectedObjects.h"
#include "platform/ComBase.h"

namespace korvo {

class TGisDatabase;
class TMapObject;
class TProjectView;
class TStoredObject;
struct IDataTransaction;

// Operation codes of TGeoAlgManager::Execute.
constexpr int32_t GeoAlgUnion = 0;
constexpr int32_t GeoAlgIntersection = 1;
constexpr int32_t GeoAlgDifference = 2;
constexpr int32_t GeoAlgXDifference = 3;

// State codes of TGeoAlgManager::GetState.
constexpr int32_t GeoAlgNothingCaptured = 0;
constexpr int32_t GeoAlgNothingSelected = 1;
// The captured object is not selected, others are: every operation is ready.
constexpr int32_t GeoAlgReady = 2;
// Only the captured object is selected, with another of its shapes.
constexpr int32_t GeoAlgOtherShapeSelected = 3;
// The captured object is selected whole, with the captured shape, or with others.
constexpr int32_t GeoAlgCapturedSelected = 4;

// The tolerance of the overlay operations.
constexpr double kGeoAlgTolerance = 1e-8;
// A split commits after every this many objects.
constexpr int32_t kGeoAlgSplitBatch = 256;

// The executions the operations run under: the null overview, a wait-window
// activity with the stop button, the null log.
using TGeoAlgTaskFactory = std::function<std::unique_ptr<TTaskExecution>()>;
std::unique_ptr<TTaskExecution> NewLongOperationTaskExecution();

class TGeoAlgManager {
public:
    // mapWindow (the map window's editing object, may be nil) is held for
    // the manager's life; the others are not owned.
    TGeoAlgManager(TGisDatabase& database, IUnknown* mapWindow, TProjectView* projectView,
                   TSelectedObjectList& selection);
    ~TGeoAlgManager();
    TGeoAlgManager(const TGeoAlgManager&) = delete;
    TGeoAlgManager& operator=(const TGeoAlgManager&) = delete;

    // Called with the manager whenever its state may have changed.
    std::function<void(TGeoAlgManager&)> OnChange;
    void Changed();

    bool RemoveObjects() const noexcept { return removeObjects_; }
    void SetRemoveObjects(bool value);
    const std::string& CapturedID() const noexcept { return capturedID_; }
    int32_t CapturedShapeIndex() const noexcept { return capturedShape_; }
    TTaskExecution& TaskExecution() noexcept { return *taskExecution_; }
    TProjectView* ProjectView() const noexcept { return projectView_; }
    // Replaces how executions are made (tests stop tasks through it); the
    // manager's own execution is made again.
    void SetTaskFactory(TGeoAlgTaskFactory factory);

    int32_t GetState() const;
    // Captures a shape of the first selected object; the shape dialog asks
    // which one when the whole object of several shapes is selected.
    void CaptureShape();
    void Execute(int32_t operation);
    void ExecuteUnion() { Execute(GeoAlgUnion); }
    void ExecuteIntersection() { Execute(GeoAlgIntersection); }
    void ExecuteDifference() { Execute(GeoAlgDifference); }
    void ExecuteXDifference() { Execute(GeoAlgXDifference); }
    // result := operation(a, operands) in the command-list form.
    void RunOperation(int32_t operation, const Contours::TContour& a, ContoursAndComplex::TContour& result,
                      Contours::TContourList& operands);
    // A new object in the view's active layer around the captured shape.
    void BuildBufferZone(TProjectView& projectView);
    void BufferContour(const ContoursAndComplex::TContour& source, ContoursAndComplex::TContour& result,
                       double distance);
    void SplitObjects();

private:
    ComPtr<TMapObject> CapturedObject() const;
    void CollectOperands(const TMapObject& captured, Contours::TContourList& operands) const;
    void CheckRightsBeforeRemove(const TMapObject& captured) const;
    void CheckRightsBeforeSplit() const;
    void SplitObject(IDataTransaction& transaction, TTaskExecution& execution, const TMapObject& object,
                     const Contours::TContour& cutter);
    // The attribute rows of fromID, written for toID into the transaction.
    void CopySplitSemData(const std::string& fromID, const std::string& toID, TStoredObject& layer,
                          IDataTransaction& transaction);

    ComPtr<IUnknown> mapWindow_;
    TGisDatabase& database_;
    TSelectedObjectList& selection_;
    std::unique_ptr<TSelectedObjectsNotifyClient> selectionClient_;
    TProjectView* projectView_;
    std::string capturedID_;
    int32_t capturedShape_ = 0;
    TGeoAlgTaskFactory taskFactory_;
    std::unique_ptr<TTaskExecution> taskExecution_;
    bool removeObjects_ = false;
};

} // namespace korvo
