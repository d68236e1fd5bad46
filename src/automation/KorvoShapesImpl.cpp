// The shapes of a map object for scripts; see the header.
#include "automation/KorvoShapesImpl.h"

#include <utility>

#include "base/AutoUtils.h"
#include "model/GisDatabases.h"
#include "model/Layers.h"
#include "model/MapObjects.h"
#include "model/SemAccess.h"
#include "model/Shapes.h"
#include "platform/Lists.h"
#include "render/MasterContours.h"
#include "render/PaintSurfaces.h"

namespace korvo {

namespace {

// Backs the script view of a map object's shapes with editable masters and turns them back into
// stored shapes on request. Until something calls Shapes(), the collection answers counts and
// contour walks from the stored list; that call wraps the stored shapes in masters, and the made
// list is read from then on. Styles and contours are likewise fetched on first use and then kept.
// Edits to the collection and to a shape's style run inside Change, while the dispatch classes
// hold a master and forward the calls of their tables to it.
constexpr size_t kShapeStyleIDWidth = 12;

// Counts bytes, not letters: an ID of 12 bytes passes whole, one of 15 loses its last 3. Both the
// constructor and SetStyleID go through here, so styleID_ stays within the width.
std::string CutShapeStyleID(const std::string& id) {
    return id.size() <= kShapeStyleIDWidth ? id : id.substr(0, kShapeStyleIDWidth);
}

// The cast is unchecked, so it relies on the provider registered under sokStyles being a
// TStyleProvider.
TStyleProvider& ShapeStyles(TDbIntfs& registry) {
    return static_cast<TStyleProvider&>(registry.Database().GetProvider(sokStyles));
}

} // namespace

// ---- one shape

TMasterShape::TMasterShape(TMasterObject* master, TDbIntfs& registry, const TShape* source, TRefObject* stored,
                           std::string styleID)
    : TMasterObject(master), registry_(&registry), source_(source), stored_(stored),
      styleID_(CutShapeStyleID(styleID)) {}

TMasterShape::~TMasterShape() = default;

void TMasterShape::SetStyleID(const std::string& id) {
    Change([&] {
        styleID_ = CutShapeStyleID(id);
        // Goes together with the ID: a kept style would make Style() and DefinesGeometry() go on
        // answering for the old ID.
        style_.Reset();
    });
}

TStyle& TMasterShape::Style() {
    // If the provider raises, style_ stays empty and the next call asks again. Until a caller
    // needs the style itself, a shape can carry an ID that has no style behind it.
    if (!style_) style_ = ShapeStyles(*registry_).AcquireStyle(styleID_);
    return *style_;
}

TMasterContour& TMasterShape::Contour() {
    if (!contour_) {
        // Once made, this master takes the place of source_ as the geometry that BuildShape
        // writes.
        contour_ = ComPtr<TMasterContour>(new TMasterContour(this));
        if (source_) contour_->SetContour(source_->Contour());
    }
    return *contour_;
}

TMasterShapes& TMasterShape::Parent() const {
    // After Delete the master is null and the cast yields null too, so Index, SetIndex and a
    // second Delete on a detached shape all end in the same error.
    TMasterShapes* parent = dynamic_cast<TMasterShapes*>(Master());
    if (!parent) throw Exception(kShapeNoParentText);
    return *parent;
}

int32_t TMasterShape::Index() const {
    return Parent().Shapes().IndexOf(const_cast<TMasterShape*>(this));
}

void TMasterShape::SetIndex(int32_t index) {
    TMasterShapes& parent = Parent();
    TRefObjectList& shapes = parent.Shapes();
    // Checked before the shape leaves the list, so a bad index loses nothing.
    if (index < 0 || index >= shapes.Count()) RaiseListIndexError(index);
    // Removing the shape may drop the list's reference to it; this one keeps it alive until it is
    // inserted again.
    const ComPtr<TMasterShape> keep(this);
    parent.Change([&] {
        shapes.Remove(this);
        // The index counts positions after the removal. With A B C D, moving A to 2 first leaves B
        // C D and then gives B C A D, so A does end up at 2. The last allowed index, 3, lands at
        // the end of the shortened list.
        shapes.Insert(index, this);
    });
}

void TMasterShape::Delete() {
    TMasterShapes& parent = Parent();
    // Without this reference the removal could destroy the shape before SetMaster runs on it.
    const ComPtr<TMasterShape> keep(this);
    parent.Change([&] {
        parent.Shapes().Remove(this);
        // Cleared after the removal, so the list does not hold a shape without its master.
        SetMaster(nullptr);
    });
}

std::unique_ptr<TShape> TMasterShape::BuildShape() const {
    auto shape = std::make_unique<TShape>(&ShapeStyles(*registry_));
    shape->SetStyleID(styleID_);
    // A made contour master comes first because a script may have edited it; the source contour
    // serves shapes whose contour was not asked for.
    if (contour_)
        contour_->GetContour(shape->Contour());
    else if (source_)
        shape->Contour().Assign(&source_->Contour());
    return shape;
}

// Works from the master chain: the map object above gives the database, the layer and the object
// ID, and the style's painters get the contour together with table access set to that object. A
// shape with no map object above it raises an error before the surface is looked at.
void TMasterShape::Paint(IUnknown* surface) {
    TMasterMapObject* object = FindMasterOfClass<TMasterMapObject>(this);
    if (!object) throw Exception(kShapePaintNoMapObjectText);
    TKorvoPaintSurface& paintSurface = GetImplObjectAs<TKorvoPaintSurface>(surface);
    TGisDatabase& database = object->Database();
    // Held for the whole call, since the table access below is built on this layer's SemTables.
    const ComPtr<TLayer> layer =
        static_cast<TLayerProvider&>(database.GetProvider(sokLayers)).AcquireLayer(object->LayerID());
    TSemTableAccess access(layer->SemTables(), &database.MapObjects());
    access.SetObjectID(object->ObjectID());
    TPaintParams params = paintSurface.GetPaintParams();
    // Declared outside the branch because shape may point into it until the painting is done.
    std::unique_ptr<TShape> built;
    const TShape* shape = source_;
    if (!shape) {
        built = BuildShape();
        shape = built.get();
    }
    // A shape without a style draws nothing and raises no error.
    if (TStyle* style = shape->Style()) style->PaintPainters(shape->Contour(), &access, params);
}

ComPtr<IDispatch> TMasterShape::GetIntf() {
    // While the automation object lives, repeated requests get the same one, so a script sees one
    // identity per shape. The cast fits because the object made below for this master is a
    // TKorvoShape.
    if (Intf()) return OwnDispatch(static_cast<TKorvoShape*>(Intf()));
    const ComPtr<TKorvoShape> intf(new TKorvoShape(this));
    return OwnDispatch(intf.Get());
}

// ---- the shapes of one object

TMasterShapes::TMasterShapes(TMasterMapObject& object, const TShapeList* source, TMapObject* stored)
    : TMapObjectShapesMaster(&object), registry_(&object.Registry()), source_(source), stored_(stored) {}

TMasterShapes::~TMasterShapes() = default;

// Does not make the list: counting 5 stored shapes leaves them unwrapped. With neither a list nor
// a source the count is 0.
int32_t TMasterShapes::Count() const {
    if (shapes_) return shapes_->Count();
    return source_ ? source_->GetCount() : 0;
}

TRefObjectList& TMasterShapes::Shapes() {
    // Runs outside Change, so merely reading items is not reported as an edit. The source is
    // tested in the loop condition, which leaves an empty list for a new object or after Clear.
    if (!shapes_) {
        shapes_ = std::make_unique<TRefObjectList>(false);
        for (int32_t i = 0; source_ && i < source_->GetCount(); ++i) {
            const TShape* shape = source_->GetShape(i);
            shapes_->Add(new TMasterShape(this, *registry_, shape, stored_.Get(), shape->GetStyleID()));
        }
    }
    return *shapes_;
}

TMasterShape& TMasterShapes::Item(int32_t index) {
    // Shapes(), Insert and SetIndex put TMasterShape objects in the list, which is what the
    // unchecked cast relies on.
    return *static_cast<TMasterShape*>(Shapes().Get(index));
}

TMasterShape& TMasterShapes::Insert(int32_t index, const std::string& styleID) {
    // Fetched before the insertion so that the stored shapes are wrapped first. With 3 stored
    // shapes, an index of -1 puts the new one at 3 and the count becomes 4.
    TRefObjectList& shapes = Shapes();
    const ComPtr<TMasterShape> shape(new TMasterShape(this, *registry_, nullptr, nullptr, styleID));
    Change([&] {
        if (index == -1)
            shapes.Add(shape.Get());
        else
            shapes.Insert(index, shape.Get());
    });
    return *shape;
}

void TMasterShapes::Clear() {
    Change([&] {
        // Dropping the source matters even when no list was made: Count then gives 0, and a later
        // Shapes() starts empty instead of bringing the stored shapes back.
        source_ = nullptr;
        if (shapes_) shapes_->Clear();
    });
}

ComPtr<IDispatch> TMasterShapes::MapObject() const {
    TMasterMapObject* object = FindMasterOfClass<TMasterMapObject>(const_cast<TMasterShapes*>(this));
    if (!object) throw Exception(kShapesNoMapObjectText);
    return object->GetIntf();
}

ComPtr<IDispatch> TMasterShapes::GetIntf() {
    if (Intf()) return OwnDispatch(static_cast<TKorvoShapes*>(Intf()));
    const ComPtr<TKorvoShapes> intf(new TKorvoShapes(this));
    return OwnDispatch(intf.Get());
}

void TMasterShapes::BuildShapeList(TShapeList& list) {
    // Reads the made list alone. After Clear on a collection whose list was not made, nothing is
    // added, which matches its count of 0.
    for (int32_t i = 0; shapes_ && i < shapes_->Count(); ++i) list.Add(Item(i).BuildShape());
}

void TMasterShapes::ForEachGeometryContour(const std::function<void(const TMasterContour&)>& visit) {
    // With no list made, the stored shapes are walked directly and no masters are created for the
    // walk.
    if (!shapes_) {
        if (source_) ForEachShapeListGeometryContour(*source_, visit);
        return;
    }
    for (int32_t i = 0; i < shapes_->Count(); ++i) {
        // The empty-ID test has to stay ahead of DefinesGeometry, which acquires the style by that
        // ID. Contour() makes the contour master of a visited shape if it has none yet.
        TMasterShape& shape = Item(i);
        // No style ID: no style, like a stored shape without one.
        if (!shape.StyleID().empty() && shape.DefinesGeometry()) visit(shape.Contour());
    }
}

ComPtr<TMapObjectShapesMaster> MakeMasterShapes(TMasterMapObject& object, const TShapeList* source) {
    // The stored object is asked for only when there is a source to keep alive; a new object
    // passes null for both.
    TMapObject* stored = source ? &object.StoredObject() : nullptr;
    return ComPtr<TMapObjectShapesMaster>(new TMasterShapes(object, source, stored));
}

// ---- the automation objects

TKorvoShapes::TKorvoShapes(TMasterShapes* master)
    : TKorvoMasterIntf(master, ApplicationDispatchInfo<IID_IKorvoShapes>(), master->Registry()) {}

bool TKorvoShapes::GetInterface(const IID& iid, void** object) {
    return AnswerInterfaces<IKorvoShapes>(this, iid, object) || TKorvoMasterIntf::GetInterface(iid, object);
}

ComPtr<IUnknown> TKorvoShapes::NewEnum() {
    // The enumerator holds this reference because its two callbacks capture a bare this; a script
    // may let go of the collection while still looping over it.
    const ComPtr<IUnknown> owner(static_cast<IKorvoShapes*>(this));
    return ComPtr<IUnknown>(ComPtr<IEnumVARIANT>(new TEnumVARIANT(
        owner, [this] { return Shapes().Count(); },
        [this](int32_t index) { return Variant(Shapes().Item(index).GetIntf()); })));
}

TKorvoShape::TKorvoShape(TMasterShape* master)
    : TKorvoMasterIntf(master, ApplicationDispatchInfo<IID_IKorvoShape>(), master->Registry()) {}

bool TKorvoShape::GetInterface(const IID& iid, void** object) {
    return AnswerInterfaces<IKorvoShape>(this, iid, object) || TKorvoMasterIntf::GetInterface(iid, object);
}

// ---- the type library

namespace {

std::shared_ptr<const TInterfaceDesc> KorvoShapesTable() {
    using Self = TKorvoShapes;
    // Scripts bind to these numbers, so they must stay as they are. Item has 0, the default member
    // of a dispatch interface, which lets a script index the collection directly.
    TInterfaceTable<Self, IKorvoShapes> table("IKorvoShapes", IID_IKorvoShapes);
    table.Get("Count", 1, varInteger, [](Self& self, TDispatchCall& call) { call.Result = self.Shapes().Count(); })
        .Get("Item", 0, varDispatch,
             [](Self& self, TDispatchCall& call) {
                 call.Result = Variant(self.Shapes().Item(call.Arg(0).AsInteger()).GetIntf());
             },
             {InParam("anIndex", varInteger)})
        .Get("_NewEnum", DISPID_NEWENUM, varUnknown,
             [](Self& self, TDispatchCall& call) { call.Result = Variant(self.NewEnum()); })
        .Method("Insert", 2, {InParam("anIndex", varInteger), InParam("aStyleID", varOleStr)}, varDispatch,
                [](Self& self, TDispatchCall& call) {
                    call.Result =
                        Variant(self.Shapes().Insert(call.Arg(0).AsInteger(), call.Arg(1).AsString()).GetIntf());
                })
        .Method("Clear", 3, {}, varEmpty, [](Self& self, TDispatchCall&) { self.Shapes().Clear(); })
        .Get("MapObject", 4, varDispatch,
             [](Self& self, TDispatchCall& call) { call.Result = Variant(self.Shapes().MapObject()); });
    return table.Desc();
}

std::shared_ptr<const TInterfaceDesc> KorvoShapeTable() {
    using Self = TKorvoShape;
    // A readable and writable property has one number for both entries, as StyleID does with 2 and
    // Index with 3; the kind of call tells them apart.
    TInterfaceTable<Self, IKorvoShape> table("IKorvoShape", IID_IKorvoShape);
    table
        .Get("Contour", 1, varDispatch,
             [](Self& self, TDispatchCall& call) {
                 call.Result = Variant(ComPtr<IDispatch>(self.Shape().Contour().GetContourIntf()));
             })
        .Get("StyleID", 2, varOleStr, [](Self& self, TDispatchCall& call) { call.Result = self.Shape().StyleID(); })
        .Put("StyleID", 2, varOleStr,
             [](Self& self, TDispatchCall& call) { self.Shape().SetStyleID(call.Arg(0).AsString()); })
        .Get("Index", 3, varInteger, [](Self& self, TDispatchCall& call) { call.Result = self.Shape().Index(); })
        .Put("Index", 3, varInteger,
             [](Self& self, TDispatchCall& call) { self.Shape().SetIndex(call.Arg(0).AsInteger()); })
        .Method("Delete", 4, {}, varEmpty, [](Self& self, TDispatchCall&) { self.Shape().Delete(); })
        .Get("Style", 5, varDispatch,
             [](Self& self, TDispatchCall& call) {
                 // The style comes from the kept style_, so reading this property acquires it on
                 // first use and raises the provider's error for an unknown ID.
                 call.Result = Variant(self.Registry().GetStyleIntf(&self.Shape().Style()));
             })
        .Get("DefineGeometry", 6, varBoolean,
             [](Self& self, TDispatchCall& call) { call.Result = self.Shape().DefinesGeometry(); })
        .Method("Paint", 7, {InParam("aSurface", varDispatch)}, varEmpty,
                [](Self& self, TDispatchCall& call) { self.Shape().Paint(call.Arg(0).AsUnknown().Get()); });
    return table.Desc();
}

} // namespace

TApplicationTypes KorvoShapeTypes() {
    TApplicationTypes types;
    types.Interfaces = {KorvoShapesTable(), KorvoShapeTable()};
    return types;
}

} // namespace korvo
