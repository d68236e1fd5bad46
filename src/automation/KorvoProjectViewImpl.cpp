// The project view's automation objects; see the header. MakeImageFile is
// in KorvoProjectViewImages.cpp.
#include "automation/KorvoProjectViewImpl.h"

#include <algorithm>
#include <utility>

#include "base/ApplicationTypeLibs.h"
#include "base/AutoUtils.h"
#include "explorer/ProjectTreeViews.h"
#include "model/KorvoDbs.h"
#include "model/ProjectViews.h"
#include "platform/RunTimeErrors.h"

namespace korvo {

// ---- the seven classes

namespace {

// A collection of view wrappers: the view objects Source counts and hands
// out, each as its one wrapper; a child of its master's wrapper.
template <class Intf, const IID& kListIid, class Source>
class TKorvoViewList : public TKorvoProjectViewItem, public Intf {
public:
    // master is the object the list hangs under and reports to when it goes; factory makes the
    // wrappers. They are the same object just for the list of map views.
    TKorvoViewList(TDbIntfs& registry, IUnknown* master, TKorvoProjectView& factory, Source source)
        : TKorvoProjectViewItem(ApplicationDispatchInfo<kListIid>(), registry, ComPtr<IUnknown>(master), &factory),
          source_(source) {}
    KORVO_FORWARD_IDISPATCH(TKorvoIntf)

    int32_t Count() const { return source_.Count(Factory()); }
    // Count() runs before the source is asked for the item. For layer and style lists it also
    // checks that the parent view still exists, so Source::Item may use its pointer without
    // checking again.
    ComPtr<IDispatch> Item(int32_t index) {
        CheckRange(index, Count());
        return Factory().ItemIntf(source_.Item(index));
    }

protected:
    ~TKorvoViewList() override = default;
    // The list's own interface is tried first, then the base classes in turn; the wrappers below
    // follow the same chain.
    bool GetInterface(const IID& iid, void** object) override {
        return AnswerInterfaces<Intf>(this, iid, object) || TKorvoProjectViewItem::GetInterface(iid, object);
    }

private:
    Source source_;
};

// Needs no check of View: it is the project view that the factory itself wraps.
struct TMapViewsSource {
    TProjectView* View;
    int32_t Count(const TKorvoProjectView&) const { return View->GetMapViewCount(); }
    TMapView* Item(int32_t index) const { return View->GetMapView(index); }
};
// View is a plain pointer and the map view may be deleted while a script keeps the list. Checked
// compares the address against the living views before anything is read through it.
struct TLayerViewsSource {
    TMapView* View;
    int32_t Count(const TKorvoProjectView& factory) const { return factory.Checked(View).GetLayerViewCount(); }
    TLayerView* Item(int32_t index) const { return View->GetLayerView(index); }
};
struct TStyleViewsSource {
    TLayerView* View;
    int32_t Count(const TKorvoProjectView& factory) const { return factory.Checked(View).GetStyleViewCount(); }
    TStyleView* Item(int32_t index) const { return View->GetStyleView(index); }
};

using TKorvoMapViews = TKorvoViewList<IKorvoMapViews, IID_IKorvoMapViews, TMapViewsSource>;
using TKorvoLayerViews = TKorvoViewList<IKorvoLayerViews, IID_IKorvoLayerViews, TLayerViewsSource>;
using TKorvoStyleViews = TKorvoViewList<IKorvoStyleViews, IID_IKorvoStyleViews, TStyleViewsSource>;


// Wraps one style view without owning it. Its owner is the project view object and not the layer's
// wrapper, so its going away is reported to the object that keeps the list of wrappers. Layer and
// map wrappers are built the same way.
class TKorvoStyleView : public TKorvoProjectViewItem, public IKorvoStyleView {
public:
    TKorvoStyleView(TDbIntfs& registry, TKorvoProjectView& factory, TStyleView& view)
        : TKorvoProjectViewItem(ApplicationDispatchInfo<IID_IKorvoStyleView>(), registry,
                                ComPtr<IUnknown>(static_cast<IKorvoProjectView*>(&factory)), &factory),
          view_(&view) {}
    KORVO_FORWARD_IDISPATCH(TKorvoIntf)

    TStyleView& View() const { return Factory().Checked(view_); }
    // Unchecked on purpose of comparison: MakeItem matches addresses over all wrappers, including
    // those whose view is already gone, and must not raise there.
    const void* ViewObject() const override { return view_; }
    // The ID belongs to the stored style, not to the view. Raises like View() when the view is
    // gone.
    std::string ObjectID() const override { return View().Style().ID(); }

protected:
    ~TKorvoStyleView() override = default;
    bool GetInterface(const IID& iid, void** object) override {
        return AnswerInterfaces<IKorvoStyleView>(this, iid, object) || TKorvoProjectViewItem::GetInterface(iid, object);
    }

private:
    TStyleView* view_;
};

// Wraps one layer view and, beyond what the style wrapper does, keeps track of the one list of
// style views it has given out.
class TKorvoLayerView : public TKorvoProjectViewItem, public IKorvoLayerView {
public:
    TKorvoLayerView(TDbIntfs& registry, TKorvoProjectView& factory, TLayerView& view)
        : TKorvoProjectViewItem(ApplicationDispatchInfo<IID_IKorvoLayerView>(), registry,
                                ComPtr<IUnknown>(static_cast<IKorvoProjectView*>(&factory)), &factory),
          view_(&view) {}
    KORVO_FORWARD_IDISPATCH(TKorvoIntf)

    TLayerView& View() const { return Factory().Checked(view_); }
    const void* ViewObject() const override { return view_; }
    std::string ObjectID() const override { return View().Layer().ID(); }
    ComPtr<IDispatch> StyleViews();
    // The list of style views is the child meant here. The style wrappers report to the project
    // view object instead.
    void ChildGoingAway(TChildIntf* child) override;

protected:
    ~TKorvoLayerView() override = default;
    bool GetInterface(const IID& iid, void** object) override {
        return AnswerInterfaces<IKorvoLayerView>(this, iid, object) || TKorvoProjectViewItem::GetInterface(iid, object);
    }

private:
    TLayerView* view_;
    TKorvoStyleViews* styleViews_ = nullptr; // not counted; it tells when it goes
};

// Wraps one map view. The list of layer views hangs under this wrapper, while the layer wrappers
// that the list hands out hang under the project view object.
class TKorvoMapView : public TKorvoProjectViewItem, public IKorvoMapView {
public:
    TKorvoMapView(TDbIntfs& registry, TKorvoProjectView& factory, TMapView& view)
        : TKorvoProjectViewItem(ApplicationDispatchInfo<IID_IKorvoMapView>(), registry,
                                ComPtr<IUnknown>(static_cast<IKorvoProjectView*>(&factory)), &factory),
          view_(&view) {}
    KORVO_FORWARD_IDISPATCH(TKorvoIntf)

    TMapView& View() const { return Factory().Checked(view_); }
    const void* ViewObject() const override { return view_; }
    std::string ObjectID() const override { return View().Map().ID(); }
    ComPtr<IDispatch> LayerViews();
    void ChildGoingAway(TChildIntf* child) override;

protected:
    ~TKorvoMapView() override = default;
    bool GetInterface(const IID& iid, void** object) override {
        return AnswerInterfaces<IKorvoMapView>(this, iid, object) || TKorvoProjectViewItem::GetInterface(iid, object);
    }

private:
    TMapView* view_;
    TKorvoLayerViews* layerViews_ = nullptr; // not counted; it tells when it goes
};

// While a script holds the list, repeated calls return that same object. Once it has been
// released, the next call makes a new one.
ComPtr<IDispatch> TKorvoMapView::LayerViews() {
    if (!layerViews_) {
        // The local pointer keeps the new list alive until OwnDispatch has built the caller's
        // reference, since layerViews_ does not count. View() raises here if the map view is gone,
        // so no list starts on a dead view.
        const ComPtr<TKorvoLayerViews> views(new TKorvoLayerViews(
            Registry(), static_cast<IKorvoMapView*>(this), Factory(), TLayerViewsSource{&View()}));
        layerViews_ = views.Get();
        return OwnDispatch(views.Get());
    }
    // No check of the map view on this path: a list kept past its view raises at its next Count or
    // Item.
    return OwnDispatch(layerViews_);
}

// Clears the uncounted pointer as the list dies; otherwise the next LayerViews would return a
// destroyed object.
void TKorvoMapView::ChildGoingAway(TChildIntf* child) {
    if (child == layerViews_) layerViews_ = nullptr;
}

// Works as LayerViews of the map wrapper does: one live list at a time, remembered without a
// reference, and the layer view checked when the list is made.
ComPtr<IDispatch> TKorvoLayerView::StyleViews() {
    if (!styleViews_) {
        const ComPtr<TKorvoStyleViews> views(new TKorvoStyleViews(
            Registry(), static_cast<IKorvoLayerView*>(this), Factory(), TStyleViewsSource{&View()}));
        styleViews_ = views.Get();
        return OwnDispatch(views.Get());
    }
    return OwnDispatch(styleViews_);
}

// Must forget the list for the same reason as in the map wrapper: nothing else tells that
// styleViews_ no longer points to an object.
void TKorvoLayerView::ChildGoingAway(TChildIntf* child) {
    if (child == styleViews_) styleViews_ = nullptr;
}

// The ID of a view argument's stored object (its map, layer or style);
// "NOID" for anything else. Only this unit answers the view interfaces.
std::string ViewArgumentID(IDispatch* view) {
    // The kind of view is not compared with what the caller wants. A layer wrapper given to
    // SetActiveMapView yields the layer's ID, which is then looked up among the map views. A
    // wrapper whose view is gone raises in ObjectID.
    if (!view) return "NOID";
    // The cast down from the interface is valid just as long as no other class answers
    // IKorvoMapView; a second implementation would need another way to get the ID. The same holds
    // for the two casts below.
    if (const ComPtr<IKorvoMapView> map = QueryInterfaceAs<IKorvoMapView>(view))
        return static_cast<TKorvoMapView*>(map.Get())->ObjectID();
    if (const ComPtr<IKorvoLayerView> layer = QueryInterfaceAs<IKorvoLayerView>(view))
        return static_cast<TKorvoLayerView*>(layer.Get())->ObjectID();
    if (const ComPtr<IKorvoStyleView> style = QueryInterfaceAs<IKorvoStyleView>(view))
        return static_cast<TKorvoStyleView*>(style.Get())->ObjectID();
    return "NOID";
}

} // namespace

// ---- the base

TKorvoProjectViewItem::TKorvoProjectViewItem(const TAutoIntfRefObjectInfo& info, TDbIntfs& registry,
                                             ComPtr<IUnknown> owner, TKorvoProjectView* factory)
    : TKorvoIntf(info, registry, std::move(owner)), factory_(factory) {}

// Goes through the factory for each item. The project view object passes itself as its own
// factory, so this works for it too.
TProjectView& TKorvoProjectViewItem::ProjectView() const {
    return factory_->View();
}

// May be null: a project view object can be made without a tree, and the members that use one test
// for that.
TProjectTreeView* TKorvoProjectViewItem::Tree() const {
    return factory_->TreeView();
}

// Adds IChildOwner to what TKorvoIntf answers, for the wrappers and the lists alike.
bool TKorvoProjectViewItem::GetInterface(const IID& iid, void** object) {
    return AnswerInterfaces<IChildOwner>(this, iid, object) || TKorvoIntf::GetInterface(iid, object);
}

// ---- the project view object

TKorvoProjectView::TKorvoProjectView(TDbIntfs& registry, ComPtr<IUnknown> parent, TProjectView& view,
                                     TProjectTreeView* tree, TRefObject* surfaceOwner,
                                     std::unique_ptr<TProjectView> owned)
    : TKorvoProjectViewItem(ApplicationDispatchInfo<IID_IKorvoProjectView>(), registry, std::move(parent), this),
      view_(view), tree_(tree), surfaceOwner_(surfaceOwner), owned_(std::move(owned)) {}

// Deletes the project view through owned_ when this object was given one; otherwise view_ belongs
// to somebody else and is left alone.
TKorvoProjectView::~TKorvoProjectView() = default;

bool TKorvoProjectView::GetInterface(const IID& iid, void** object) {
    return AnswerInterfaces<IKorvoProjectView>(this, iid, object) || TKorvoProjectViewItem::GetInterface(iid, object);
}

// Returns the one wrapper of a view, making it at first need, so a script that asks twice for the
// same view gets the same object while it holds it.
template <class TViewObject, class TWrapper>
ComPtr<IDispatch> TKorvoProjectView::MakeItem(TViewObject* view) {
    // A null view becomes a null object, so lookups and the active views can pass their result
    // here without testing it.
    if (!view) return nullptr;
    // The type is tested along with the address because ViewObject is untyped: a wrapper kept for
    // a deleted view may hold an address that a view of another kind now occupies.
    for (TKorvoProjectViewItem* item : items_)
        if (item->ViewObject() == view && dynamic_cast<TWrapper*>(item)) return OwnDispatch(item);
    const ComPtr<TWrapper> made(new TWrapper(Registry(), *this, *view));
    // Stored without a reference, so the list does not keep wrappers alive; ChildGoingAway takes
    // the entry out when the wrapper goes.
    items_.push_back(made.Get());
    return OwnDispatch(made.Get());
}

// The three overloads tie each view type to its wrapper class; the lists rely on them to call
// ItemIntf without knowing which kind they hold.
ComPtr<IDispatch> TKorvoProjectView::ItemIntf(TMapView* mapView) {
    return MakeItem<TMapView, TKorvoMapView>(mapView);
}

ComPtr<IDispatch> TKorvoProjectView::ItemIntf(TLayerView* layerView) {
    return MakeItem<TLayerView, TKorvoLayerView>(layerView);
}

ComPtr<IDispatch> TKorvoProjectView::ItemIntf(TStyleView* styleView) {
    return MakeItem<TStyleView, TKorvoStyleView>(styleView);
}

namespace {

// Marked noreturn so that the Checked methods can end with this call and need no value to return
// after a failed search.
[[noreturn]] void RaiseViewObjectGone() {
    throw Exception("Объект не действителен");
}

} // namespace

// Tells whether a map view is still part of this project view by comparing addresses. The argument
// is not read before a match is found, so a dangling pointer may be passed.
TMapView& TKorvoProjectView::Checked(TMapView* mapView) const {
    for (const std::unique_ptr<TMapView>& view : view_.MapViews())
        if (view.get() == mapView) return *mapView;
    RaiseViewObjectGone();
}

// The same search one level down, through the layer views of all map views. Null matches no living
// view and raises as well.
TLayerView& TKorvoProjectView::Checked(TLayerView* layerView) const {
    for (const std::unique_ptr<TMapView>& mapView : view_.MapViews())
        for (int i = 0; i < mapView->GetLayerViewCount(); ++i)
            if (mapView->GetLayerView(i) == layerView) return *layerView;
    RaiseViewObjectGone();
}

// Three levels deep, and run at each access to a style wrapper: with 3 maps of 4 layers of 2
// styles, a style that is gone costs 24 comparisons before the exception.
TStyleView& TKorvoProjectView::Checked(TStyleView* styleView) const {
    for (const std::unique_ptr<TMapView>& mapView : view_.MapViews())
        for (int i = 0; i < mapView->GetLayerViewCount(); ++i) {
            const TLayerView& layerView = *mapView->GetLayerView(i);
            for (int k = 0; k < layerView.GetStyleViewCount(); ++k)
                if (layerView.GetStyleView(k) == styleView) return *styleView;
        }
    RaiseViewObjectGone();
}

// A missing project is an error here, unlike a missing selection or search result, which comes
// back as a null object.
ComPtr<IDispatch> TKorvoProjectView::Project() {
    TProject* project = view_.Project();
    if (!project) throw Exception(kProjectViewNoProject);
    return Registry().GetStoredObjectIntf(project);
}

// Kept like the other lists: one live object, remembered without a reference and forgotten in
// ChildGoingAway.
ComPtr<IDispatch> TKorvoProjectView::MapViews() {
    if (!mapViews_) {
        const ComPtr<TKorvoMapViews> views(
            new TKorvoMapViews(Registry(), static_cast<IKorvoProjectView*>(this), *this, TMapViewsSource{&view_}));
        mapViews_ = views.Get();
        return OwnDispatch(views.Get());
    }
    return OwnDispatch(mapViews_);
}

// Both the list of map views and all the view wrappers report here. The list is not in items_, so
// for it the erase finds nothing; for a wrapper it removes the entry before the pointer can
// dangle.
void TKorvoProjectView::ChildGoingAway(TChildIntf* child) {
    if (child == mapViews_) mapViews_ = nullptr;
    std::erase(items_, child);
}

// Answers just when the focused node is of the kind asked for. With a layer focused, the selected
// map view is null, not the map that holds the layer.
ComPtr<IDispatch> TKorvoProjectView::SelectedItem(TProjectViewItemKind kind) {
    if (!tree_) return nullptr;
    const TProjectViewObject object = tree_->GetNodeObject(tree_->FocusedNode());
    switch (kind) {
    case TProjectViewItemKind::Map:
        return std::holds_alternative<TMapView*>(object) ? ItemIntf(std::get<TMapView*>(object)) : nullptr;
    case TProjectViewItemKind::Layer:
        return std::holds_alternative<TLayerView*>(object) ? ItemIntf(std::get<TLayerView*>(object)) : nullptr;
    default:
        return std::holds_alternative<TStyleView*>(object) ? ItemIntf(std::get<TStyleView*>(object)) : nullptr;
    }
}

// Without a tree there is no selection to set and the call does nothing, not even look at its
// argument. The view is found again by ID, so a wrapper made by another project view object can be
// used.
void TKorvoProjectView::SetSelectedItem(TProjectViewItemKind kind, IDispatch* view) {
    if (!tree_) return;
    const std::string id = ViewArgumentID(view);
    // Each case stores a different pointer type, and that type tells FindProjectTreeNode which
    // kind of node is meant.
    TProjectViewObject object;
    switch (kind) {
    case TProjectViewItemKind::Map: object = view_.FindMapView(id); break;
    case TProjectViewItemKind::Layer: object = view_.FindLayerView(id); break;
    default: object = view_.FindStyleView(id); break;
    }
    // If no node is found, focus and selection stay as they were.
    if (const PVirtualNode node = FindProjectTreeNode(tree_, object)) {
        // Focus is what SelectedItem reads back, so selecting the node alone would not be enough
        // for the property to return what was just put.
        tree_->SetFocusedNode(node);
        tree_->SetSelected(node, true);
    }
}

// The argument counts by the ID of its map, not by its address, so it may come from another
// project view object showing the same map.
void TKorvoProjectView::SetActiveMapView(IDispatch* view) {
    view_.ActivateMapView(view_.FindMapView(ViewArgumentID(view)));
}

// The same lookup by ID, among all layer views of the project view and not just those of the
// active map view.
void TKorvoProjectView::SetActiveLayerView(IDispatch* view) {
    view_.ActivateLayerView(view_.FindLayerView(ViewArgumentID(view)));
}

// A node in the tree has the last word, since it shows the current state. Without a tree, or for a
// view that has no node, the stored preference is returned.
bool TKorvoProjectView::Expanded(const TProjectViewObject& object, const std::string& objectID) {
    if (const PVirtualNode node = tree_ ? FindProjectTreeNode(tree_, object) : nullptr) return tree_->Expanded(node);
    return view_.Prefs().GetExpanded(objectID);
}

// Writes to the same place that Expanded would read: the node if there is one, otherwise the
// preference under the object's ID.
void TKorvoProjectView::SetExpanded(const TProjectViewObject& object, const std::string& objectID, bool value) {
    // The tree stores the preference of a node it expands or collapses.
    if (const PVirtualNode node = tree_ ? FindProjectTreeNode(tree_, object) : nullptr)
        tree_->SetExpanded(node, value);
    else
        view_.Prefs().SetExpanded(objectID, value);
}

// For a view that somebody else owns: no owned view is passed, and the object keeps a plain
// reference, so the view must outlive it.
ComPtr<IDispatch> NewKorvoProjectViewIntf(TDbIntfs& registry, ComPtr<IUnknown> parent, TProjectView& view,
                                          TProjectTreeView* tree, TRefObject* surfaceOwner) {
    const ComPtr<TKorvoProjectView> intf(new TKorvoProjectView(registry, std::move(parent), view, tree, surfaceOwner));
    return OwnDispatch(intf.Get());
}

// ---- the type library

namespace {

// Constants of the namespace can be used inside the table's lambdas without being captured.
constexpr TProjectViewItemKind kSelectedMap = TProjectViewItemKind::Map, kSelectedLayer = TProjectViewItemKind::Layer,
                               kSelectedStyle = TProjectViewItemKind::Style;

// Gives the three lists the same members under the same numbers. Item has 0, the default member in
// Automation, so a script may write list(0) for list.Item(0); DISPID_NEWENUM is what a For Each
// loop asks for.
template <class Self, class Intf>
void AddCollectionMembers(TInterfaceTable<Self, Intf>& table) {
    table.Get("Count", 1, varInteger, [](Self& self, TDispatchCall& call) { call.Result = self.Count(); })
        .Get("Item", 0, varDispatch,
             [](Self& self, TDispatchCall& call) { call.Result = Variant(self.Item(call.Arg(0).AsInteger())); },
             {InParam("Index", varInteger)})
        .Get("_NewEnum", DISPID_NEWENUM, varUnknown, [](Self& self, TDispatchCall& call) {
            // The lambdas carry this plain pointer. It stays valid because the enumerator also
            // gets a counted reference to the list, so a loop can outlast the script's own
            // variable.
            Self* const owner = &self;
            call.Result = Variant(ComPtr<IUnknown>(ComPtr<IEnumVARIANT>(new TEnumVARIANT(
                ComPtr<IUnknown>(static_cast<Intf*>(owner)), [owner] { return owner->Count(); },
                [owner](int32_t index) { return Variant(owner->Item(index)); }))));
        });
}

// A property's Get and Put share one number. Clients that bind early keep these numbers, so a new
// member needs a free one and an existing one must not be renumbered.
std::shared_ptr<const TInterfaceDesc> ProjectViewTable() {
    using Self = TKorvoProjectView;
    TInterfaceTable<Self, IKorvoProjectView> table("IKorvoProjectView", IID_IKorvoProjectView);
    // What it returns is a temporary that lives to the end of the full expression, so the raw
    // pointer taken with Get() stays valid during the setter call.
    const auto dispatchArg = [](TDispatchCall& call) { return call.Arg(0).AsDispatch(); };
    table.Get("Project", 1, varDispatch, [](Self& self, TDispatchCall& call) { call.Result = Variant(self.Project()); })
        .Get("MapViews", 2, varDispatch, [](Self& self, TDispatchCall& call) { call.Result = Variant(self.MapViews()); })
        .Method("FindLayerView", 3, {InParam("aLayerID", varOleStr)}, varDispatch,
                [](Self& self, TDispatchCall& call) {
                    // Searches the whole project view by the layer's ID; when the search gives
                    // null, the script receives a null object and no exception.
                    call.Result = Variant(self.ItemIntf(self.View().FindLayerView(call.Arg(0).AsString())));
                })
        .Get("SelectedMapView", 4, varDispatch,
             [](Self& self, TDispatchCall& call) { call.Result = Variant(self.SelectedItem(kSelectedMap)); })
        .Put("SelectedMapView", 4, varDispatch,
             [dispatchArg](Self& self, TDispatchCall& call) {
                 self.SetSelectedItem(kSelectedMap, dispatchArg(call).Get());
             })
        .Get("SelectedLayerView", 5, varDispatch,
             [](Self& self, TDispatchCall& call) { call.Result = Variant(self.SelectedItem(kSelectedLayer)); })
        .Put("SelectedLayerView", 5, varDispatch,
             [dispatchArg](Self& self, TDispatchCall& call) {
                 self.SetSelectedItem(kSelectedLayer, dispatchArg(call).Get());
             })
        .Get("ActiveMapView", 6, varDispatch,
             [](Self& self, TDispatchCall& call) { call.Result = Variant(self.ItemIntf(self.View().ActiveMapView())); })
        .Put("ActiveMapView", 6, varDispatch,
             [dispatchArg](Self& self, TDispatchCall& call) { self.SetActiveMapView(dispatchArg(call).Get()); })
        .Get("ActiveLayerView", 7, varDispatch,
             [](Self& self, TDispatchCall& call) {
                 call.Result = Variant(self.ItemIntf(self.View().ActiveLayerView()));
             })
        .Put("ActiveLayerView", 7, varDispatch,
             [dispatchArg](Self& self, TDispatchCall& call) { self.SetActiveLayerView(dispatchArg(call).Get()); })
        .Method("FindMapView", 8, {InParam("aMapID", varOleStr)}, varDispatch,
                [](Self& self, TDispatchCall& call) {
                    call.Result = Variant(self.ItemIntf(self.View().FindMapView(call.Arg(0).AsString())));
                })
        .Method("MakeImageFile", 9,
                {InParam("aResX", varInteger), InParam("aResY", varInteger), InParam("aSizeX", varInteger),
                 InParam("aSizeY", varInteger), InParam("aCenterX", varDouble), InParam("aCenterY", varDouble),
                 InParam("aScale", varDouble), InParam("aXAngle", varDouble), InParam("aYMirror", varBoolean),
                 InParam("aBkColor", varInteger), InParam("aFileName", varOleStr)},
                varEmpty,
                [](Self& self, TDispatchCall& call) {
                    // Arguments are taken by position, so this order has to follow the parameter
                    // list above: 0 and 1 the resolution, 2 and 3 the size, 4 and 5 the centre, 9
                    // the colour, 10 the file name.
                    self.MakeImageFile(call.Arg(0).AsInteger(), call.Arg(1).AsInteger(), call.Arg(2).AsInteger(),
                                       call.Arg(3).AsInteger(), call.Arg(4).AsDouble(), call.Arg(5).AsDouble(),
                                       call.Arg(6).AsDouble(), call.Arg(7).AsDouble(), call.Arg(8).AsBoolean(),
                                       call.Arg(9).AsInteger(), call.Arg(10).AsString());
                })
        .Method("FindStyleView", 10, {InParam("StyleID", varOleStr)}, varDispatch,
                [](Self& self, TDispatchCall& call) {
                    call.Result = Variant(self.ItemIntf(self.View().FindStyleView(call.Arg(0).AsString())));
                })
        .Get("SelectedStyleView", 11, varDispatch,
             [](Self& self, TDispatchCall& call) { call.Result = Variant(self.SelectedItem(kSelectedStyle)); })
        .Put("SelectedStyleView", 11, varDispatch, [dispatchArg](Self& self, TDispatchCall& call) {
            self.SetSelectedItem(kSelectedStyle, dispatchArg(call).Get());
        });
    return table.Desc();
}

// Expanded of map and layer views.
template <class Self, class Intf> void AddExpandedMember(TInterfaceTable<Self, Intf>& table, DISPID id) {
    table.Get("Expanded", id, varBoolean,
              [](Self& self, TDispatchCall& call) {
                  // The pointer from View() decides whether the variant holds a map view or a
                  // layer view. View() also raises for a deleted view before the tree is searched.
                  call.Result = self.Factory().Expanded(TProjectViewObject(&self.View()), self.ObjectID());
              })
        .Put("Expanded", id, varBoolean, [](Self& self, TDispatchCall& call) {
            self.Factory().SetExpanded(TProjectViewObject(&self.View()), self.ObjectID(), call.Arg(0).AsBoolean());
        });
}

// All members reach the map view through View(), so each of them raises once the view has been
// deleted, even if the script still holds the wrapper.
std::shared_ptr<const TInterfaceDesc> MapViewTable() {
    using Self = TKorvoMapView;
    TInterfaceTable<Self, IKorvoMapView> table("IKorvoMapView", IID_IKorvoMapView);
    table.Get("Map", 1, varDispatch,
              [](Self& self, TDispatchCall& call) {
                  // Map is the stored object, so its interface comes from the registry, while
                  // views come from the factory.
                  call.Result = Variant(self.Registry().GetStoredObjectIntf(&self.View().Map()));
              })
        .Method("FindLayerView", 2, {InParam("aLayerID", varOleStr)}, varDispatch,
                [](Self& self, TDispatchCall& call) {
                    // Looks just inside this map view, whereas the project view's member of the
                    // same name searches all of them.
                    call.Result = Variant(self.Factory().ItemIntf(self.View().FindLayerView(call.Arg(0).AsString())));
                })
        .Get("Visible", 3, varBoolean, [](Self& self, TDispatchCall& call) { call.Result = self.View().Visible(); })
        .Put("Visible", 3, varBoolean,
             [](Self& self, TDispatchCall& call) { self.View().SetVisible(call.Arg(0).AsBoolean()); })
        .Get("LayerViews", 4, varDispatch,
             [](Self& self, TDispatchCall& call) { call.Result = Variant(self.LayerViews()); })
        .Get("Index", 7, varInteger, [](Self& self, TDispatchCall& call) { call.Result = self.View().GetIndex(); })
        .Put("Index", 7, varInteger,
             [](Self& self, TDispatchCall& call) { self.View().SetIndex(call.Arg(0).AsInteger()); });
    // Added after the chain, as the helper works on the table itself; the member's place is given
    // by its number and not by the order of the calls.
    AddExpandedMember(table, 5);
    return table.Desc();
}

// Leads both ways from a layer view: up to its map view and down to its style views. Both go
// through the factory, so a map wrapper the script already holds is returned again.
std::shared_ptr<const TInterfaceDesc> LayerViewTable() {
    using Self = TKorvoLayerView;
    TInterfaceTable<Self, IKorvoLayerView> table("IKorvoLayerView", IID_IKorvoLayerView);
    table.Get("Layer", 1, varDispatch,
              [](Self& self, TDispatchCall& call) {
                  call.Result = Variant(self.Registry().GetStoredObjectIntf(&self.View().Layer()));
              })
        .Get("Visible", 2, varBoolean, [](Self& self, TDispatchCall& call) { call.Result = self.View().Visible(); })
        .Put("Visible", 2, varBoolean,
             [](Self& self, TDispatchCall& call) { self.View().SetVisible(call.Arg(0).AsBoolean()); })
        .Get("Index", 4, varInteger, [](Self& self, TDispatchCall& call) { call.Result = self.View().GetIndex(); })
        .Put("Index", 4, varInteger,
             [](Self& self, TDispatchCall& call) { self.View().SetIndex(call.Arg(0).AsInteger()); })
        .Get("MapView", 5, varDispatch,
             [](Self& self, TDispatchCall& call) { call.Result = Variant(self.Factory().ItemIntf(self.View().MapView())); })
        .Method("FindStyleView", 6, {InParam("StyleID", varOleStr)}, varDispatch,
                [](Self& self, TDispatchCall& call) {
                    // Limited to the styles of this layer view; the factory turns a null result
                    // into a null object.
                    call.Result = Variant(self.Factory().ItemIntf(self.View().FindStyleView(call.Arg(0).AsString())));
                })
        .Get("StyleViews", 7, varDispatch,
             [](Self& self, TDispatchCall& call) { call.Result = Variant(self.StyleViews()); });
    AddExpandedMember(table, 3);
    return table.Desc();
}

// Has no Expanded member: the helper for it is used for map and layer views.
std::shared_ptr<const TInterfaceDesc> StyleViewTable() {
    using Self = TKorvoStyleView;
    TInterfaceTable<Self, IKorvoStyleView> table("IKorvoStyleView", IID_IKorvoStyleView);
    table.Get("Visible", 1, varBoolean, [](Self& self, TDispatchCall& call) { call.Result = self.View().Visible(); })
        .Put("Visible", 1, varBoolean,
             [](Self& self, TDispatchCall& call) { self.View().SetVisible(call.Arg(0).AsBoolean()); })
        .Get("Style", 2, varDispatch,
             [](Self& self, TDispatchCall& call) {
                 call.Result = Variant(self.Registry().GetStoredObjectIntf(&self.View().Style()));
             })
        .Get("LayerView", 4, varDispatch, [](Self& self, TDispatchCall& call) {
            // Returns the wrapper of the parent layer view, the same object the layer list would
            // hand out while it is alive.
            call.Result = Variant(self.Factory().ItemIntf(self.View().LayerView()));
        });
    return table.Desc();
}

// The types and the IID must belong together: the lists ask for their dispatch information by the
// same IID in their constructor.
template <class Self, class Intf> std::shared_ptr<const TInterfaceDesc> CollectionTable(const char* name, const IID& iid) {
    TInterfaceTable<Self, Intf> table(name, iid);
    AddCollectionMembers(table);
    return table.Desc();
}

TApplicationTypes KorvoProjectViewTypes() {
    TApplicationTypes types;
    // One description for each IID that the classes above pass to ApplicationDispatchInfo; a new
    // wrapper or list class needs its entry here too.
    types.Interfaces = {ProjectViewTable(),
                        MapViewTable(),
                        LayerViewTable(),
                        StyleViewTable(),
                        CollectionTable<TKorvoMapViews, IKorvoMapViews>("IKorvoMapViews", IID_IKorvoMapViews),
                        CollectionTable<TKorvoLayerViews, IKorvoLayerViews>("IKorvoLayerViews", IID_IKorvoLayerViews),
                        CollectionTable<TKorvoStyleViews, IKorvoStyleViews>("IKorvoStyleViews", IID_IKorvoStyleViews)};
    return types;
}

} // namespace

// Hands over the function that builds the tables, not the tables themselves, and installs the way
// a database makes its project view object.
void RegisterKorvoProjectViewTypes() {
    AddApplicationTypes(&KorvoProjectViewTypes);
    // Works on the present set of hooks and puts it back whole, so that hooks set elsewhere
    // survive; just ProjectViewIntf is replaced.
    TKorvoDbRenderHooks hooks = KorvoDbRenderHooks();
    // The database's object: a private project view, no tree, no surface owner.
    hooks.ProjectViewIntf = [](TKorvoDb& db, std::unique_ptr<TProjectView> view) {
        // Taken before the move below. Arguments may be evaluated in either order, so writing
        // *view beside std::move(view) could dereference an emptied pointer.
        TProjectView& shown = *view;
        // The object owns the view and deletes it with itself. With a null tree, selected views
        // read as null, setting them does nothing and Expanded uses the preferences; with a null
        // surface owner, MakeImageFile paints without a theme.
        const ComPtr<TKorvoProjectView> intf(new TKorvoProjectView(
            db.Registry(), ComPtr<IUnknown>(static_cast<IKorvoDb*>(&db)), shown, nullptr, nullptr, std::move(view)));
        return OwnDispatch(intf.Get());
    };
    SetKorvoDbRenderHooks(std::move(hooks));
}

} // namespace korvo
