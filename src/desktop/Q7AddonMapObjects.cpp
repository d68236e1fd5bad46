// The map-objects service of the add-on interface (see the header).
#include "desktop/Q7AddonMapObjects.h"

#include <algorithm>
#include <vector>

#include "base/LogFiles.h"
#include "desktop/Q7AddonLayerObjects.h"
#include "desktop/Q7AddonMapView.h"
#include "desktop/Q7AddonObjectData.h"
#include "desktop/Q7AddonObjects.h"
#include "desktop/Q7AddonRecords.h"
#include "desktop/Q7AddonWrappers.h"
#include "editing/ObjectPicking.h"
#include "editing/ProjectMapWindows.h"
#include "geometry/Geomet.h"
#include "model/GisDatabases.h"
#include "model/Layers.h"
#include "model/MapObjects.h"
#include "model/MapObjectsClients.h"
#include "model/ProjectViews.h"
#include "model/SelectedObjects.h"
#include "model/Shapes.h"
#include "model/TopoLinks.h"
#include "model/UndoManagers.h"
#include "render/DeviceInfos.h"

namespace korvo {

namespace {

// Carries add-on calls on map objects from COM to the database and back. The COM face turns short
// strings into program text, calls the service inside an error guard and hands results out through
// the caller's pointers. The service converts shapes and points, then reads the database directly
// or changes objects through InTransaction. Those transactions share batch_, which is set between
// the outermost BeginUpdate and its matching EndUpdate, so the two calls must be paired. Searches
// at a point or in a rectangle also need an open map window, whose paint parameters and theme
// decide what counts.
class IQ7MapObjectsImp final : public TQ7ServiceImp<TQ7MapObjects, IQ7MapObjects> {
public:
    using TQ7ServiceImp::TQ7ServiceImp;

    HRESULT NewContour(IQ7Contour** contour) override {
        // Detach lets go of the pointer without releasing it, so the new object's reference passes
        // to the caller, who must release it. The other methods that answer an interface do the
        // same.
        return Answer([&] { AddonOut(contour) = ComPtr<IQ7Contour>(new IQ7ContourImp).Detach(); }, contour);
    }
    HRESULT NewShapeList(IQ7ShapeList** shapes) override {
        return Answer([&] { AddonOut(shapes) = ComPtr<IQ7ShapeList>(new IQ7ShapeListImp).Detach(); }, shapes);
    }
    HRESULT CreateObject(const TQ7Text& layerID, IQ7ShapeList* shapes, TQ7ID* id) override {
        return Answer(
            [&] {
                TextToShortString(service_.CreateObject(ShortStringToText(layerID), shapes), AddonOut(id));
            },
            id);
    }
    HRESULT GetObjectLayerID(const TQ7Text& objectID, TQ7ID* layerID) override {
        return Answer(
            [&] {
                TextToShortString(service_.GetObjectLayerID(ShortStringToText(objectID)), AddonOut(layerID));
            },
            layerID);
    }
    HRESULT GetObjectShapes(const TQ7Text& objectID, IQ7ShapeList** shapes) override {
        return Answer(
            [&] { AddonOut(shapes) = service_.GetObjectShapes(ShortStringToText(objectID)).Detach(); },
            shapes);
    }
    HRESULT DeleteObject(const TQ7Text& objectID) override {
        return Run([&] { service_.DeleteObject(ShortStringToText(objectID)); });
    }
    HRESULT SetObjectShapes(const TQ7Text& objectID, IQ7ShapeList* shapes) override {
        return Run([&] { service_.SetObjectShapes(ShortStringToText(objectID), shapes); });
    }
    HRESULT FindObjectAt(const TQ7Text& layerID, int32_t, const TQ7Point& point, TQ7ID* objectID,
                         int32_t* shapeIndex) override {
        return AddonGuard(
            MapObjectsSourceText,
            [&] {
                TQ7ID& id = AddonOut(objectID);
                int32_t& index = AddonOut(shapeIndex);
                // The search has already written index when the ID is converted, so a failure in
                // the conversion must clear both outputs, or the caller would see an index without
                // its object.
                TextToShortString(service_.FindObjectAt(ShortStringToText(layerID), point, index), id);
            },
            [&] {
                ClearAddonOut(objectID);
                ClearAddonOut(shapeIndex);
            });
    }
    HRESULT FindObjectsInRect(const TQ7Text& layerID, int32_t visibleOnly, const TQ7Rect& rect,
                              int32_t insideOnly, IQ7IDsList** list) override {
        return Answer(
            [&] {
                AddonOut(list) = service_
                                     .FindObjectsInRect(ShortStringToText(layerID), visibleOnly != 0, rect,
                                                        insideOnly != 0)
                                     .Detach();
            },
            list);
    }
    HRESULT UpdateObjectBounds(const TQ7Text& objectID) override {
        return Run([&] { service_.UpdateObjectBounds(ShortStringToText(objectID)); });
    }
    HRESULT GetCenter(const TQ7Point& p1, const TQ7Point& p2, const TQ7Point& p3, double* sweep,
                      TQ7Point* center) override {
        return ArcAnswer([&] { service_.GetCenter(p1, p2, p3, AddonOut(sweep), AddonOut(center)); }, sweep,
                         center);
    }
    HRESULT GetCenter2(const TQ7Point& p1, const TQ7Point& p2, double convexity, double* sweep,
                       TQ7Point* center) override {
        return ArcAnswer([&] { service_.GetCenter2(p1, p2, convexity, AddonOut(sweep), AddonOut(center)); },
                         sweep, center);
    }
    HRESULT GetConvexity(const TQ7Point& p1, const TQ7Point& p2, const TQ7Point& p3,
                         double* convexity) override {
        return Answer([&] { AddonOut(convexity) = service_.GetConvexity(p1, p2, p3); }, convexity);
    }
    HRESULT BeginUpdate() override {
        return Run([&] { service_.BeginUpdate(); });
    }
    HRESULT EndUpdate() override {
        return Run([&] { service_.EndUpdate(); });
    }
    HRESULT EnumLayerObjects(const TQ7Text& layerID, IQ7IDsEnum** enumerator) override {
        return Answer(
            [&] { AddonOut(enumerator) = service_.EnumLayerObjects(ShortStringToText(layerID)).Detach(); },
            enumerator);
    }
    HRESULT GetObjectBounds(const TQ7Text& objectID, TQ7Rect* bounds) override {
        return Answer([&] { AddonOut(bounds) = service_.GetObjectBounds(ShortStringToText(objectID)); },
                      bounds);
    }
    HRESULT GetObjectData(const TQ7Text& objectID, int32_t tableData, TQ7ObjectData* data) override {
        return Answer(
            [&] {
                TQ7ObjectData& out = AddonOut(data);
                // Blanks the caller's record first, so that no old contents remain in it while the
                // data is read; the finished record then replaces it in one assignment.
                out = TQ7ObjectData{};
                out = ReadAddonObjectData(service_.Database(), ShortStringToText(objectID), tableData != 0);
            },
            data);
    }
    HRESULT SetObjectData(const TQ7Text& objectID, int32_t tableData, const TQ7ObjectData& data) override {
        return Run([&] {
            WriteAddonObjectData(service_.Database(), ShortStringToText(objectID), tableData != 0, data);
        });
    }
    HRESULT UndoChanges(int32_t count) override {
        return Run([&] { service_.UndoChanges(count); });
    }
    HRESULT AddTopoLinks(const TQ7Text& objectID, IQ7IDsList* ids) override {
        return Run([&] { service_.AddTopoLinks(ShortStringToText(objectID), ids); });
    }
    HRESULT RemoveTopoLinks(const TQ7Text& objectID, IQ7IDsList* ids) override {
        return Run([&] { service_.RemoveTopoLinks(ShortStringToText(objectID), ids); });
    }
    HRESULT GetTopoLinks(const TQ7Text& objectID, IQ7IDsList** ids) override {
        return Answer([&] { AddonOut(ids) = service_.GetTopoLinks(ShortStringToText(objectID)).Detach(); },
                      ids);
    }
    HRESULT NotImplemented1(int32_t, int32_t, IUnknown** result) override {
        // The throw goes through the guard like a real failure, so the add-on gets an error
        // result, the text and a cleared result pointer.
        return Answer([] { throw Exception(AddonNotImplementedText); }, result);
    }
    HRESULT NotImplemented2(int32_t, double, int32_t, int32_t, IUnknown** result) override {
        return Answer([] { throw Exception(AddonNotImplementedText); }, result);
    }

private:
    // For calls that have no output to clear. The guard catches what work throws, which lets the
    // method be noexcept.
    template <class Work> static HRESULT Run(Work&& work) noexcept {
        return AddonGuard(MapObjectsSourceText, std::forward<Work>(work));
    }
    // work under the error convention; out is cleared on a failure.
    template <class Work, class Out> static HRESULT Answer(Work&& work, Out* out) noexcept {
        return AddonGuard(MapObjectsSourceText, std::forward<Work>(work), [out] { ClearAddonOut(out); });
    }
    // Both arc outputs are cleared together, since the geometry call may have set the sweep before
    // it failed.
    template <class Work> static HRESULT ArcAnswer(Work&& work, double* sweep, TQ7Point* center) noexcept {
        return AddonGuard(MapObjectsSourceText, std::forward<Work>(work), [=] {
            ClearAddonOut(sweep);
            ClearAddonOut(center);
        });
    }
};

// The identifiers of an add-on's list, in order.
std::vector<std::string> AddonIDsListItems(IQ7IDsList* ids) {
    TQ7IDsList list{ComPtr<IQ7IDsList>(ids)};
    std::vector<std::string> items;
    // A null list counts as empty, and the wrapper is then not asked for anything.
    const int32_t count = ids ? list.GetCount() : 0;
    for (int32_t i = 0; i < count; ++i)
        items.push_back(list.GetItem(i));
    return items;
}

// Touching edges count as inside: 0 to 10 lies within 0 to 10. Both rectangles must have X1 <= X2
// and Y1 <= Y2, which FindObjectsInRect ensures for its area by sorting the corners.
bool AddonRectInside(const Geomet::TDRect& inner, const Geomet::TDRect& outer) {
    return inner.X1 >= outer.X1 && inner.Y1 >= outer.Y1 && inner.X2 <= outer.X2 && inner.Y2 <= outer.Y2;
}

} // namespace

TQ7MapObjects::TQ7MapObjects(IUnknown* outer, TAddonHost& host, TQ7MapProject& project)
    : TQ7AddonService(outer), host_(host), project_(project) {
    // Done in the body, when host_ and project_ are already set, because the COM face is given a
    // reference to this service.
    SetImplementation(std::make_unique<IQ7MapObjectsImp>(outer, *this));
}

TQ7MapObjects::~TQ7MapObjects() {
    DropBatch();
}

void TQ7MapObjects::DropBatch() noexcept {
    if (!batch_) return;
    LogErrorFmt("TQ7MapObjects: a batch of depth %d dropped without being written", {batchDepth_});
    // The batch leaves the member and the depth goes to zero before the rollback. If Rollback
    // throws, the service is still out of the batch, and the local pointer releases the
    // transaction.
    const ComPtr<IDataTransaction> batch = std::move(batch_);
    batchDepth_ = 0;
    // This function is noexcept and also runs from the destructor, so a std::exception is logged
    // here and goes no further.
    try {
        batch->Rollback();
    } catch (const std::exception& error) {
        LogException(error, "TQ7MapObjects.DropBatch");
    }
}

TGisDatabase& TQ7MapObjects::Database() const {
    // Asked of the host at each call and not kept, so the service works on the database the host
    // answers at that moment.
    return host_.Database();
}

template <class Change> void TQ7MapObjects::InTransaction(const std::string& caption, Change&& change) {
    // Outside a batch batch_ is null and the transaction stands alone; inside one, the batch is
    // its parent. If change throws, Commit is not reached and the local pointer lets the
    // transaction go uncommitted.
    const ComPtr<IDataTransaction> transaction = Database().StartTransaction(batch_.Get(), caption, true);
    change(*transaction);
    transaction->Commit();
}

std::string TQ7MapObjects::CreateObject(const std::string& layerID, IQ7ShapeList* shapes) {
    TGisDatabase& database = Database();
    // The shapes are converted before the transaction starts, so a list that cannot be converted
    // fails without opening one. The list is owned here and outlives the commit, as the
    // transaction gets just a raw pointer.
    const std::unique_ptr<TShapeList> list = ShapeListFromAddon(shapes, database.GetProvider(sokStyles));
    std::string id;
    InTransaction(AddonCreateObjectCaption, [&](IDataTransaction& transaction) {
        // The layer is looked up inside the transaction; when the lookup throws, nothing is
        // committed.
        TStoredObject& layer = FindStoredObject(database.GetProvider(sokLayers), layerID);
        transaction.CreateObject(&layer, std::string(), list.get(), nullptr, nullptr, id);
    });
    // Reached after the commit, so a caller does not get the ID of an object whose transaction
    // failed.
    return id;
}

std::string TQ7MapObjects::GetObjectLayerID(const std::string& objectID) {
    return Database().MapObjects().GetObjectLayerID(objectID);
}

ComPtr<IQ7ShapeList> TQ7MapObjects::GetObjectShapes(const std::string& objectID) {
    return ShapeListToAddon(Database().MapObjects().GetObject(objectID)->Shapes());
}

void TQ7MapObjects::DeleteObject(const std::string& objectID) {
    // The selection is null when there is none to clean. The removal comes before the transaction,
    // so the selection does not keep the ID of a deleted object; if the deletion then fails, the
    // object stays deselected.
    if (TSelectedObjectList* selection = host_.SelectedObjects()) selection->Remove(objectID, 0);
    InTransaction(AddonDeleteObjectCaption,
                  [&](IDataTransaction& transaction) { transaction.DeleteObject(objectID); });
}

void TQ7MapObjects::SetObjectShapes(const std::string& objectID, IQ7ShapeList* shapes) {
    // As in CreateObject, conversion comes first and the list stays alive until the commit is
    // done.
    const std::unique_ptr<TShapeList> list = ShapeListFromAddon(shapes, Database().GetProvider(sokStyles));
    InTransaction(AddonChangeObjectCaption, [&](IDataTransaction& transaction) {
        transaction.UpdateObject(objectID, list.get(), nullptr, nullptr, 0);
    });
}

std::string TQ7MapObjects::FindObjectAt(const std::string& layerID, const TQ7Point& point,
                                        int32_t& shapeIndex) {
    TProjectMapWindow* window = host_.MapWindow();
    // The search depends on the window's scale, paint parameters and theme, so without a window it
    // fails instead of answering that nothing was found.
    if (!window) throw Exception(AddonNoMapWindowText);
    TPaintParams params;
    InitEditWindowPaintParams(*window, params);
    std::vector<TLayerView*> layerViews;
    // A named layer is searched alone; an empty layerID stands for the work layers of the project
    // view.
    if (!layerID.empty())
        layerViews.push_back(&project_.FindLayerView(layerID));
    else
        host_.ProjectView().GetWorkLayerViews(params, layerViews);
    // The touch test works in device coordinates, so the world point is converted with the same
    // window that filled params.
    const TPoint at = window->DeviceInfo().WorldToDevice(PointFromAddon(point));
    TTouchedVisibleObject touched;
    FindTouchedVisibleObject(layerViews, params, at, touched, &window->Theme());
    // ShapeIndex has a meaning just when an object was touched, so an empty ID is paired with -1
    // whatever the record holds.
    shapeIndex = touched.ObjectID.empty() ? -1 : touched.ShapeIndex;
    return touched.ObjectID;
}

ComPtr<IQ7IDsList> TQ7MapObjects::FindObjectsInRect(const std::string& layerID, bool visibleOnly,
                                                    const TQ7Rect& rect, bool insideOnly) {
    // The add-on may give any two opposite corners: (10, 5) and (2, 8) become X 2 to 10 and Y 5 to
    // 8. The inside test below relies on this order.
    const Geomet::TDRect area{std::min(rect.X1, rect.X2), std::min(rect.Y1, rect.Y2),
                              std::max(rect.X1, rect.X2), std::max(rect.Y1, rect.Y2)};
    TProjectMapWindow* window = host_.MapWindow();
    if (!window) throw Exception(AddonNoMapWindowText);
    TPaintParams params;
    InitEditWindowPaintParams(*window, params);
    std::vector<TLayerView*> layerViews;
    if (!layerID.empty()) {
        TLayerView& view = project_.FindLayerView(layerID);
        // Checks the visibility of the map view alone; the layer view's own visibility is checked
        // in the loop further down, so with visibleOnly both must hold. FindLayerView is called
        // either way, so a layer it refuses is an error even when its map is hidden.
        if (!visibleOnly || view.MapView()->IsVisibleInPaint(params)) layerViews.push_back(&view);
    } else {
        const TProjectView& project = host_.ProjectView();
        for (int m = 0; m < project.GetMapViewCount(); ++m) {
            TMapView& mapView = *project.GetMapView(m);
            // A hidden map view drops out with all its layers, before they are looked at one by
            // one.
            if (visibleOnly && !mapView.IsVisibleInPaint(params)) continue;
            for (int l = 0; l < mapView.GetLayerViewCount(); ++l)
                layerViews.push_back(mapView.GetLayerView(l));
        }
    }
    TGisDatabase& database = Database();
    ComPtr<IQ7IDsListImp> list(new IQ7IDsListImp);
    // Results follow the order of the layer views, and IDs are not compared: if two views show the
    // same layer, its objects are listed twice.
    for (TLayerView* view : layerViews) {
        if (visibleOnly && !view->IsVisibleInPaint(params)) continue;
        TIntersectedObjectEnum objects(database.MapObjects(), &window->Theme());
        objects.StartInRect(view->Layer().GetRootSector(), area, 0);
        // The walk ends when Current answers null. It yields objects that meet the area, so
        // insideOnly needs a test of its own: in an area from X 0 to 10, an object from 8 to 12 is
        // listed without insideOnly and left out with it.
        for (; TMapObject* object = objects.Current(); objects.Next())
            if (!insideOnly || AddonRectInside(object->Bounds, area)) list->Append(object->ID);
    }
    return list;
}

void TQ7MapObjects::UpdateObjectBounds(const std::string& objectID) {
    Database().MapObjects().UpdateObjectBounds(objectID);
}

void TQ7MapObjects::GetCenter(const TQ7Point& p1, const TQ7Point& p2, const TQ7Point& p3, double& sweep,
                              TQ7Point& center) {
    Geomet::TDPoint centre;
    // The points are handed on as p1, p3, p2: the add-on's third point goes second. GetConvexity
    // uses the same order, and the two must stay alike to describe the same arc.
    if (!Geomet::ArcCenterBy3Points(PointFromAddon(p1), PointFromAddon(p3), PointFromAddon(p2), centre,
                                    sweep))
        throw Exception(AddonGetCenterFailedText);
    center = PointToAddon(centre);
}

void TQ7MapObjects::GetCenter2(const TQ7Point& p1, const TQ7Point& p2, double convexity, double& sweep,
                               TQ7Point& center) {
    Geomet::TDPoint centre;
    // The arc is given by its two end points and its convexity, so no third point is needed. The
    // centre goes through a local and reaches the caller's record just on success.
    if (!Geomet::CalcArcCenter(PointFromAddon(p1), PointFromAddon(p2), convexity, centre, sweep))
        throw Exception(AddonGetCenter2FailedText);
    center = PointToAddon(centre);
}

double TQ7MapObjects::GetConvexity(const TQ7Point& p1, const TQ7Point& p2, const TQ7Point& p3) {
    double convexity = 0;
    if (!Geomet::ConvexityBy3Points(PointFromAddon(p1), PointFromAddon(p3), PointFromAddon(p2), convexity))
        throw Exception(AddonGetConvexityFailedText);
    return convexity;
}

void TQ7MapObjects::BeginUpdate() {
    // Only the outermost call opens a transaction. The depth is raised afterwards, so if
    // StartTransaction throws it stays 0 and no EndUpdate is owed. Two nested pairs take the depth
    // through 1, 2, 1 and 0.
    if (batchDepth_ == 0) batch_ = Database().StartTransaction(nullptr, AddonBatchCaption, true);
    ++batchDepth_;
}

void TQ7MapObjects::EndUpdate() {
    if (batchDepth_ == 0) return;
    // An inner EndUpdate just lowers the depth; the batch stays open for the outer pair.
    if (--batchDepth_ > 0) return;
    // Taken out of the member before the commit: if Commit throws, batch_ is already empty and the
    // depth 0, so the next BeginUpdate starts afresh.
    const ComPtr<IDataTransaction> batch = std::move(batch_);
    batch->Commit();
}

ComPtr<IQ7IDsEnum> TQ7MapObjects::EnumLayerObjects(const std::string& layerID) {
    return IQ7IDsEnumLayerObjectsImp::Create(layerID);
}

TQ7Rect TQ7MapObjects::GetObjectBounds(const std::string& objectID) {
    return RectToAddon(Database().MapObjects().GetObject(objectID)->Bounds);
}

void TQ7MapObjects::UndoChanges(int32_t count) {
    TUndoManager& undo = Database().UndoManager();
    // With 3 steps recorded, a count of 5 undoes 3. Zero or a negative count undoes nothing. The
    // number is fixed before the first Undo.
    for (int32_t i = std::min(count, int32_t(undo.GetCount())); i > 0; --i)
        undo.Undo();
}

void TQ7MapObjects::AddTopoLinks(const std::string& objectID, IQ7IDsList* ids) {
    const std::vector<std::string> items = AddonIDsListItems(ids);
    TStringList lines;
    // One line per link, the object's ID and the linked ID parted by a semicolon, from the last
    // item to the first: A, B gives "obj;B", then "obj;A".
    for (auto item = items.rbegin(); item != items.rend(); ++item)
        lines.Add(objectID + ";" + *item);
    // Links do not go through InTransaction, so batch_ is not handed to this call.
    Database().TopoLinks().AddLinks(lines);
}

void TQ7MapObjects::RemoveTopoLinks(const std::string& objectID, IQ7IDsList* ids) {
    TTopoLinks& links = Database().TopoLinks();
    // A null list and an empty one differ: null removes every link of the object, while an empty
    // list leaves the loop below with nothing to remove.
    if (!ids) {
        links.SetLinks(objectID, nullptr);
        return;
    }
    const std::vector<std::string> items = AddonIDsListItems(ids);
    for (auto item = items.rbegin(); item != items.rend(); ++item)
        links.RemoveLink(objectID, *item);
}

ComPtr<IQ7IDsList> TQ7MapObjects::GetTopoLinks(const std::string& objectID) {
    TStringList links;
    Database().TopoLinks().GetLinks(objectID, links);
    std::vector<std::string> ids;
    for (int i = 0; i < links.Count(); ++i)
        ids.push_back(links.Get(i));
    return StringsToIDsList(ids);
}

} // namespace korvo
