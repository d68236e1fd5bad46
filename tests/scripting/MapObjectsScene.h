// The scene of the map-object suites against the built KorvoServer: a vector
// map with two layers ("Дома" with a geometry style and a plain style,
// "Реки" with a geometry style), stored objects made through a data
// transaction, the database object's MapObjects read late bound, and test
// part masters (shapes and topological links) that the batch asks for.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "automation/KorvoMapObjectsImpl.h"
#include "gdi/GdiTestImage.h"
#include "model/Areas.h"
#include "model/DataTransactions.h"
#include "model/KorvoDbTesting.h"
#include "model/Layers.h"
#include "model/Maps.h"
#include "model/Shapes.h"
#include "model/StdPainters.h"
#include "model/Styles.h"
#include "platform/Lists.h"
#include "render/GraphicUtils.h"
#include "render/MasterContours.h"
#include "render/PaintSurfaces.h"
#include "render/Projections.h"
#include "support/LateBoundCalls.h"
#include "support/NullDataTransaction.h"

namespace korvo::test {

// IKorvoDb.MapObjects.
constexpr DISPID kDbMapObjects = 19;
// IKorvoMapObjects.
constexpr DISPID kMosGetObject = 1, kMosAddObject = 2, kMosDeleteObject = 3, kMosLayerIDFromObjectID = 4,
                 kMosIsObjectExists = 5, kMosUpdateChanges = 6, kMosDropChanges = 7, kMosTransactionName = 8,
                 kMosStoreUndo = 9, kMosQueryByRect = 10, kMosQueryByStyle = 11, kMosQueryByContour = 12,
                 kMosQueryByObject = 13, kMosQueryBySurfacePos = 14, kMosAddObjectWithID = 15,
                 kMosQueryByLayers = 16;
// IKorvoMapObject.
constexpr DISPID kMoID = 1, kMoX1 = 2, kMoY1 = 3, kMoX2 = 4, kMoY2 = 5, kMoShapes = 6, kMoSemData = 7,
                 kMoTopoLinks = 8, kMoLayerID = 9, kMoDropChanges = 10, kMoModified = 11, kMoMapObjects = 12,
                 kMoSquare = 13, kMoPerimeter = 14, kMoPaint = 15, kMoFormatText = 16;
// IKorvoMapObjectsQuery.
constexpr DISPID kMoqReset = 1, kMoqFetch = 2, kMoqEOF = 3, kMoqSFetch = 4, kMoqLayerID = 5, kMoqObjectID = 6,
                 kMoqShapeIndex = 7, kMoqMoveNext = 8;

// A shapes master over a copy of the stored shapes; Edit announces a change.
class TTestMapObjectShapes final : public TMapObjectShapesMaster {
public:
    // A null source leaves Shapes empty, which is how an object without stored shapes starts. The
    // copy is made outside Change, so loading announces nothing.
    TTestMapObjectShapes(TMasterObject* master, TStoredObjectProvider* styles, const TShapeList* source)
        : TMapObjectShapesMaster(master), Shapes(styles) {
        if (source) Shapes.Assign(*source);
    }
    // Public so that a test can inspect it; a direct write bypasses Change and goes unannounced,
    // so modify it inside Edit.
    TShapeList Shapes;

    template <class F> void Edit(F&& f) { Change(std::forward<F>(f)); }
    // The empty pointer means scripts get no interface for this part; tests reach it through
    // ShapesOf instead.
    ComPtr<IDispatch> GetIntf() override { return {}; }
    void BuildShapeList(TShapeList& list) override { list.Assign(Shapes); }
    // Walks the current Shapes, so edits that have not been saved yet already count.
    void ForEachGeometryContour(const std::function<void(const TMasterContour&)>& visit) override {
        ForEachShapeListGeometryContour(Shapes, visit);
    }

protected:
    // Protected, so the master cannot live on the stack or be deleted from outside; it is held
    // through ComPtr.
    ~TTestMapObjectShapes() override = default;
};

// A links master that starts with no links whatever the object has stored: it keeps the ID it was
// made for, and a test fills Links through SetLinks.
class TTestMapObjectLinks final : public TMapObjectTopoLinksMaster {
public:
    TTestMapObjectLinks(TMasterObject* master, std::string objectID)
        : TMapObjectTopoLinksMaster(master), ObjectID(std::move(objectID)) {}
    std::string ObjectID;
    std::vector<std::string> Links;

    // Replaces the whole list rather than adding to it. The lambda captures the parameter by
    // reference and moves from it, so it has to run once, before SetLinks returns.
    void SetLinks(std::vector<std::string> links) {
        Change([&] { Links = std::move(links); });
    }
    ComPtr<IDispatch> GetIntf() override { return {}; }
    // Appends without clearing, so entries already in list stay in front of these.
    void BuildLinks(TStringList& list) override {
        for (const std::string& link : Links) list.Add(link);
    }

protected:
    ~TTestMapObjectLinks() override = default;
};

// Records what the batch save sends.
class TRecordingMapObjectsTransaction final : public TNullDataTransaction {
public:
    // The flags tell whether a part's pointer was passed, not what it held: an empty but non-null
    // shape list still gives Shapes = true.
    struct TCall {
        std::string Kind;
        std::string ID;
        bool Shapes = false;
        bool SemData = false;
        bool Links = false;
    };
    // Creates, updates and deletes share one list, so their relative order can be checked.
    std::vector<TCall> Calls;
    bool FailCommit = false;
    int Commits = 0;

    // Hands the requested ID back as the new one, so an object sent with an empty ID gets an empty
    // ID back.
    void CreateObject(TStoredObject*, const std::string& id, const TShapeList* shapes,
                      const TSemDataChangeRequestList* sem, const TStringList* links, std::string& newID) override {
        Calls.push_back({"create", id, shapes != nullptr, sem != nullptr, links != nullptr});
        newID = id;
    }
    void UpdateObject(const std::string& id, const TShapeList* shapes, const TSemDataChangeRequestList* sem,
                      const TStringList* links, uint8_t) override {
        Calls.push_back({"update", id, shapes != nullptr, sem != nullptr, links != nullptr});
    }
    // The three flags keep their false defaults, as a delete carries no parts.
    void DeleteObject(const std::string& id) override { Calls.push_back({"delete", id}); }
    // Counts before throwing, so a refused commit leaves Commits at 1 after one attempt. Calls is
    // kept as well; nothing is rolled back here.
    void Commit() override {
        ++Commits;
        if (FailCommit) throw Exception("commit refused");
    }
};

// A paint surface of the program over a 200 x 200 pixel image: world (0, 0)
// is 20 pixels right of and above the bottom-left corner, one world unit 10 pixels.
class TMapObjectsPaintSurface {
public:
    TMapObjectsPaintSurface() {
        // The device rectangle, the clip rectangle and image_ share the size 200 x 200 and have to
        // change together.
        info_.SetDevice(TPoint{96, 96}, TRect{0, 0, 200, 200});
        info_.SetClipRect(TRect{0, 0, 200, 200});
        info_.SetOrigin(Geomet::TDPoint{0, 0});
        const ComPtr<TMatrixProjection> projection(new TMatrixProjection);
        // Scaling comes first so that the 20 pixel shift is not itself scaled. World (5, 5) lands
        // 20 + 5 * 10 = 70 pixels from the left and bottom edges, and the image spans world -2 to
        // 18 on both axes.
        projection->Scale(PaperMetresOfPixels(10), PaperMetresOfPixels(10));
        projection->Translate(PaperMetresOfPixels(20), PaperMetresOfPixels(20));
        info_.SetProjection(projection.Get());
        // Reads info_, so device, clip, origin and projection are set by now; the surface in turn
        // is built from the filled params_.
        InitPaintParams(&canvas_, info_, TPaintOptions{}, params_);
        surface_ = ComPtr<TKorvoPaintSurfaceWithRender>(
            new TKorvoPaintSurfaceWithRender(nullptr, params_, zedtScreen, nullptr));
    }
    // Detach empties surface_, so the member does not release the surface again after FreeRef. The
    // body runs while canvas_, params_ and image_ still exist.
    ~TMapObjectsPaintSurface() {
        TKorvoPaintSurfaceWithRender* raw = surface_.Detach();
        FreeRef(raw);
    }
    // params_ is set up with the address of this object's canvas_, so a copy would keep pointing
    // into the original.
    TMapObjectsPaintSurface(const TMapObjectsPaintSurface&) = delete;
    TMapObjectsPaintSurface& operator=(const TMapObjectsPaintSurface&) = delete;

    Variant Dispatch() const { return Variant(ComPtr<IDispatch>(static_cast<IKorvoPaintSurface*>(surface_.Get()))); }
    TPoint Device(double x, double y) const { return info_.WorldToDevice({x, y}); }
    // Reads one pixel; an unpainted one gives the white the image was filled with. Keep the point
    // within the image's world range.
    COLORREF AtWorld(double x, double y) const {
        const TPoint p = Device(x, y);
        return image_.At(p.X, p.Y);
    }

private:
    // Declared before canvas_, which is initialized from its DC; reordering the two would use an
    // unconstructed image.
    TGdiTestImage image_{200, 200, RGB(255, 255, 255)};
    TCanvas canvas_{image_.DC};
    TDeviceInfo info_;
    TPaintParams params_;
    ComPtr<TKorvoPaintSurfaceWithRender> surface_;
};

// Each test gets a freshly built map and its own part makers. Tests store objects, read a batch
// with MapObjects, then use the static helpers to get from a script's Variant to the C++ object
// behind it. A derived scene may install other makers in its constructor, which runs after this
// one.
class MapObjectsScene : public KorvoDbServerTest<> {
protected:
    // Registers its types before the base set-up. A derived suite that hides this function has to
    // call it, as MapObjectPartsScene does after its own registrations.
    static void SetUpTestSuite() {
        RegisterKorvoMapObjectTypes();
        KorvoDbServerTest<>::SetUpTestSuite();
    }

    MapObjectsScene() {
        // Built from the top down, since each level needs the ID of its parent.
        TArea* area = db_.CreateArea("Участок", {0, 0, 100, 100}, 0, 0);
        TVectMap* map = db_.CreateVectMap(area->ID(), "Карта", 0, 1e9);
        houses_ = db_.CreateLayer(map->ID(), "Дома", 0, 1e9);
        rivers_ = db_.CreateLayer(map->ID(), "Реки", 0, 1e9);
        houseStyle_ = db_.CreateStyle(houses_->ID(), "Контур", zestDefineGeometry, {});
        auto* painter = new TStdPainter;
        // A red fill stands out from the white background of TMapObjectsPaintSurface.
        painter->Brush = MakeBrushInfo(0, RGB(255, 0, 0), 0, 0);
        painter->Pen = MakePenInfo(0, 0, 4, 0, 0);
        houseStyle_->Painters().Add(painter);
        houseStyle_->Save();
        // Lacks zestDefineGeometry, unlike the other two styles, so a house can mix geometry
        // shapes with plain ones.
        labelStyle_ = db_.CreateStyle(houses_->ID(), "Подпись", 0, {});
        labelStyle_->Save();
        riverStyle_ = db_.CreateStyle(rivers_->ID(), "Русло", zestDefineGeometry, {});
        riverStyle_->Save();
        TStoredObjectProvider* styles = &db_.GetProvider(sokStyles);
        // The makers are shared state outside the fixture, and the shapes maker captures a pointer
        // into db_. The middle maker stays null: this scene supplies no part there.
        SetMapObjectPartMakers(
            {[styles](TMasterMapObject& object, const TShapeList* source) {
                 return ComPtr<TMapObjectShapesMaster>(new TTestMapObjectShapes(&object, styles, source));
             },
             nullptr,
             [](TMasterMapObject& object, const std::string& objectID) {
                 return ComPtr<TMapObjectTopoLinksMaster>(new TTestMapObjectLinks(&object, objectID));
             }});
    }
    // Drops the makers while db_, a base member, still exists, so none is left holding a dangling
    // provider. This also clears those a derived scene installed.
    ~MapObjectsScene() override { SetMapObjectPartMakers({}); }

    // A shape of style over the rectangle.
    std::unique_ptr<TShape> RectShape(TStyle* style, const Geomet::TDRect& rect) {
        auto shape = std::make_unique<TShape>(&db_.GetProvider(sokStyles));
        shape->Contour().AddRect(rect, true);
        shape->SetStyle(style);
        return shape;
    }
    // A stored object of layer with one shape of style per rectangle.
    std::string StoreObject(TLayer* layer, std::vector<std::pair<TStyle*, Geomet::TDRect>> shapes) {
        TShapeList list(&db_.GetProvider(sokStyles));
        for (const auto& [style, rect] : shapes) list.Add(RectShape(style, rect));
        const ComPtr<IDataTransaction> t = db_.StartTransaction(nullptr, "Создание", false);
        std::string id;
        // The empty ID asks for a new one, which comes back in id. The null arguments mean that no
        // attribute data or links are sent.
        t->CreateObject(layer, "", &list, nullptr, nullptr, id);
        t->Commit();
        return id;
    }
    std::string StoreHouse(const Geomet::TDRect& rect) { return StoreObject(houses_, {{houseStyle_, rect}}); }

    // A new batch, as scripts read it.
    Variant MapObjects() { return GetId(DbDispatch(db_).Get(), kDbMapObjects); }
    // The casts are unchecked, so pass a Variant that came from MapObjects. The reference does not
    // keep the batch alive; hold the Variant while using it.
    static TMasterMapObjects& BatchOf(const Variant& mapObjects) {
        return static_cast<TKorvoMapObjects*>(static_cast<IKorvoMapObjects*>(Disp(mapObjects)))->Batch();
    }
    static TMasterMapObject& ObjectOf(const Variant& mapObject) {
        return static_cast<TKorvoMapObject*>(static_cast<IKorvoMapObject*>(Disp(mapObject)))->Object();
    }
    // Valid while this scene's links maker is in force; under a derived scene with other makers
    // the cast would yield the wrong type.
    static TTestMapObjectLinks& LinksOf(const Variant& mapObject) {
        return static_cast<TTestMapObjectLinks&>(ObjectOf(mapObject).TopoLinks());
    }
    // Depends on this scene's shapes maker in the same way as LinksOf.
    static TTestMapObjectShapes& ShapesOf(const Variant& mapObject) {
        return static_cast<TTestMapObjectShapes&>(ObjectOf(mapObject).Shapes());
    }
    // The entries of a query result, read with Fetch.
    static std::vector<TMapObjectsQueryEntry> Fetched(const Variant& query) {
        std::vector<TMapObjectsQueryEntry> entries;
        // Testing EOF first makes an empty result an empty vector. Fetch itself advances the
        // query, so there is no MoveNext; reading starts at the current position and ends at EOF,
        // so a second pass needs a Reset.
        while (!GetId(Disp(query), kMoqEOF).AsBoolean()) {
            Variant layerID, objectID, shapeIndex;
            CallId(Disp(query), kMoqFetch,
                   {Variant::ByRef(&layerID), Variant::ByRef(&objectID), Variant::ByRef(&shapeIndex)});
            entries.push_back({layerID.AsString(), objectID.AsString(), shapeIndex.AsInteger()});
        }
        return entries;
    }

    // Plain pointers to objects created through db_; the fixture does not delete them.
    TLayer* houses_ = nullptr;
    TLayer* rivers_ = nullptr;
    TStyle* houseStyle_ = nullptr;
    TStyle* labelStyle_ = nullptr;
    TStyle* riverStyle_ = nullptr;
};

} // namespace korvo::test
