// The explorer's items for the objects of a database (see the header).
#include "explorer/BrowsedDbItems.h"

#include <typeinfo>

#include "base/AClasses.h"
#include "baseui/MenuUtils.h"
#include "baseui/Prompter.h"
#include "baseui/ZeControlUtils.h"
#include "explorer/BrowsedDbPages.h"
#include "explorer/BrowsedProjects.h"
#include "explorer/BrowsedRefBooks.h"
#include "explorer/BrowsedRelations.h"
#include "explorer/BrowsedSemTables.h"
#include "explorer/BrowsedStyles.h"
#include "explorer/DbBrowsers.h"
#include "model/Areas.h"
#include "model/GisAccessProviders.h"
#include "model/Layers.h"
#include "model/Maps.h"
#include "model/Projects.h"
#include "model/RefBooks.h"
#include "model/SelectedObjects.h"
#include "model/SemTables.h"
#include "model/Styles.h"
#include "platform/Exceptions.h"

namespace korvo {

namespace {

// Makes a new item for each object and keeps the order of the stored list, so that order is also
// the order in the tree.
void AppendDbItems(TObjectBrowser* browser, const TStoredObjectList& objects, TRefObjectList& list) {
    for (int i = 0; i < objects.Count(); ++i) list.Add(CreateBrowsedDbItem(browser, objects.GetItem(i)));
}

// A command of the explorer browser that owns item, when it is one.
void RunDbBrowserCommand(TBrowsedObject& item, void (TGisDbBrowser::*command)()) {
    // The cast also fails for a null browser, so the menu command then does nothing.
    if (auto* const browser = dynamic_cast<TGisDbBrowser*>(item.Browser())) (browser->*command)();
}

// The function holds the one clearer shared by SetMapSelectionClearer and ClearLayer, built on
// first use. The default looks up the selection by name in the given name space and does nothing
// if there is no name space or no such list.
TMapSelectionClearer& MapSelectionClearerSlot() {
    static TMapSelectionClearer clearer = [](TNameSpace* nameSpace) {
        if (!nameSpace) return;
        if (auto* const selection = nameSpace->QueryObject<TSelectedObjectList>(MapSelectionObjectName))
            selection->Clear(0);
    };
    return clearer;
}

} // namespace

// Returns the clearer that was set before, so a caller can put it back later. An empty one
// switches the step off, because ClearLayer tests it before the call.
TMapSelectionClearer SetMapSelectionClearer(TMapSelectionClearer clearer) {
    return std::exchange(MapSelectionClearerSlot(), std::move(clearer));
}

// The first cast that succeeds decides. A new kind derived from one of these classes must be
// tested before its base, or it will get the base's item. GetChildren and the list notifications
// both come through here, so an object gets the same kind of item either way.
TBrowsedStoredObject* CreateBrowsedDbItem(TObjectBrowser* browser, TStoredObject* stored) {
    if (dynamic_cast<TArea*>(stored)) return new TBrowsedArea(browser, stored);
    if (dynamic_cast<TVectMap*>(stored)) return new TBrowsedVectMap(browser, stored);
    if (dynamic_cast<TRasterMap*>(stored)) return new TBrowsedRasterMap(browser, stored);
    if (dynamic_cast<TLayer*>(stored)) return new TBrowsedLayer(browser, stored);
    if (dynamic_cast<TSemTable*>(stored)) return new TBrowsedSemTable(browser, stored);
    if (dynamic_cast<TStyle*>(stored)) return new TBrowsedStyle(browser, stored);
    if (dynamic_cast<TProject*>(stored)) return new TBrowsedProject(browser, stored);
    if (dynamic_cast<TRefBook*>(stored)) return new TBrowsedRefBook(browser, stored);
    // Any other kind: a plain item.
    return new TBrowsedDbPlainItem(browser, stored, ExplorerIconRefBook);
}

// ---- TBrowsedDbParent

TBrowsedDbParent::TBrowsedDbParent(TObjectBrowser* browser, TStoredObject* stored)
    : TBrowsedStoredObject(browser, stored) {}

TBrowsedDbParent::~TBrowsedDbParent() {
    // The clients' callbacks capture this item, so they are destroyed first, while its other
    // members and its base are still whole.
    listNotify_.clear();
}

// Lets the tree show objects that join the list after the item was made. The anchor is a function,
// not a pointer, because the node to insert before may appear or vanish between notifications; it
// is asked anew each time. With no anchor, or when it returns null, the new item goes in as a
// child of this one.
void TBrowsedDbParent::FollowList(TStoredObjectList& list, std::function<TBrowsedObject*()> anchor) {
    auto client =
        std::make_unique<TStoredObjectListNotifyClient>([this, anchor](int32_t code, TStoredObject* item) {
            // Only code 0 adds an item; other codes are ignored here, as is a notification that
            // comes while the item has no browser.
            if (code != 0 || !Browser() || !item) return;
            TBrowsedObject* const before = anchor ? anchor() : nullptr;
            if (before)
                Browser()->AddObject(CreateBrowsedDbItem(Browser(), item), before, BROWSE_ADD_BEFORE);
            else
                Browser()->AddObject(CreateBrowsedDbItem(Browser(), item), this, BROWSE_ADD_CHILD);
        });
    list.NotifyList().AddClient(client.get());
    // The list was given the bare pointer, and listNotify_ keeps the client alive. Moving the
    // unique_ptr does not move the client itself, so that pointer stays valid.
    listNotify_.push_back(std::move(client));
}

// ---- TBrowsedArea

TBrowsedArea::TBrowsedArea(TObjectBrowser* browser, TStoredObject* area) : TBrowsedDbParent(browser, area) {
    // Each list needs its own client. Neither has an anchor, so new projects and maps are both
    // added as children of the area.
    FollowList(static_cast<TArea*>(area)->Projects());
    FollowList(static_cast<TArea*>(area)->Maps());
}

// Must look at the same lists as GetChildren, or the tree would offer an empty branch or hide a
// filled one. It counts stored objects and creates no items.
bool TBrowsedArea::HasChildren() {
    const auto& area = static_cast<TArea&>(*Stored());
    return area.Projects().Count() > 0 || area.Maps().Count() > 0;
}

void TBrowsedArea::GetChildren(TRefObjectList& list) {
    const auto& area = static_cast<TArea&>(*Stored());
    AppendDbItems(Browser(), area.Projects(), list);
    AppendDbItems(Browser(), area.Maps(), list);
}

// The area's own commands come first, then the common ones from the base class. The handlers
// capture this item, so it must still exist when a command is chosen.
void TBrowsedArea::FillContextMenu(TContextMenu& menu) {
    menu.AddItem("Создать &векторную карту", {}, [this](int32_t) { RunDbBrowserCommand(*this, &TGisDbBrowser::NewVectMap); });
    menu.AddItem("Создать &растровую карту", {},
                 [this](int32_t) { RunDbBrowserCommand(*this, &TGisDbBrowser::NewRasterMap); });
    menu.AddItem("Создать &проект", {}, [this](int32_t) { RunDbBrowserCommand(*this, &TGisDbBrowser::NewProject); });
    menu.AddSeparator();
    TBrowsedStoredObject::FillContextMenu(menu);
}

const TBrowsedPropertiesClass* TBrowsedArea::GetStoredPropertiesClass() {
    return PropertiesClassOf<TBrowsedAreaProperties>();
}

// ---- TBrowsedVectMap

TBrowsedVectMap::TBrowsedVectMap(TObjectBrowser* browser, TStoredObject* map) : TBrowsedDbParent(browser, map) {
    FollowList(static_cast<TVectMap*>(map)->Layers());
}

bool TBrowsedVectMap::HasChildren() {
    return static_cast<TVectMap&>(*Stored()).Layers().Count() > 0;
}

void TBrowsedVectMap::GetChildren(TRefObjectList& list) {
    AppendDbItems(Browser(), static_cast<TVectMap&>(*Stored()).Layers(), list);
}

void TBrowsedVectMap::FillContextMenu(TContextMenu& menu) {
    menu.AddItem("Создать &слой", {}, [this](int32_t) { RunDbBrowserCommand(*this, &TGisDbBrowser::NewLayer); });
    menu.AddSeparator();
    TBrowsedStoredObject::FillContextMenu(menu);
}

const TBrowsedPropertiesClass* TBrowsedVectMap::GetStoredPropertiesClass() {
    return PropertiesClassOf<TBrowsedVectMapProperties>();
}

// ---- TBrowsedLayer

TBrowsedLayer::TBrowsedLayer(TObjectBrowser* browser, TStoredObject* layer) : TBrowsedDbParent(browser, layer) {
    // Styles are followed without an anchor, unlike the attribute tables below.
    FollowList(static_cast<TLayer*>(layer)->Styles());
    // Attribute tables go before the relations node.
    FollowList(static_cast<TLayer*>(layer)->SemTables(), [this]() -> TBrowsedObject* {
        // Gives null when the item has no browser or the relations node is not found; FollowList
        // then adds the table as a plain child.
        return Browser() ? Browser()->FindObject(TBrowsedLayerRelations::RelationsID(*Stored())) : nullptr;
    });
}

// The relations node is added last, whatever the lists hold, so even a layer without styles and
// tables gets one child. The anchor in the constructor keeps later tables in front of it, in line
// with this order.
void TBrowsedLayer::GetChildren(TRefObjectList& list) {
    const auto& layer = static_cast<TLayer&>(*Stored());
    AppendDbItems(Browser(), layer.Styles(), list);
    AppendDbItems(Browser(), layer.SemTables(), list);
    list.Add(new TBrowsedLayerRelations(Browser(), Stored()));
}

void TBrowsedLayer::FillContextMenu(TContextMenu& menu) {
    menu.AddItem("Создать &стиль", {}, [this](int32_t) { RunDbBrowserCommand(*this, &TGisDbBrowser::NewStyle); });
    menu.AddItem("Создать &таблицу", {}, [this](int32_t) { RunDbBrowserCommand(*this, &TGisDbBrowser::NewTable); });
    menu.AddSeparator();
    // Unlike the creating commands, this one is carried out by the item itself and doesn't depend
    // on the kind of browser.
    menu.AddItem("Очистить слой", {}, [this](int32_t) { ClearLayer(); });
    TBrowsedStoredObject::FillContextMenu(menu);
}

const TBrowsedPropertiesClass* TBrowsedLayer::GetStoredPropertiesClass() {
    return PropertiesClassOf<TBrowsedLayerProperties>();
}

void TBrowsedLayer::ClearLayer() {
    // Holds a reference to the layer until the method ends, so it outlives the two questions even
    // if this item goes away meanwhile.
    const ComPtr<TStoredObject> layer(Stored());
    // The right is checked before the questions, so a user who lacks it gets the error at once and
    // is not asked in vain.
    if (!layer->GetAccessControl().HasRights(StoredObjectDeleteRight)) throw Exception(LayerNoClearRightText);
    // Any answer but Yes, here or to the second question, leaves the layer and the selection
    // untouched.
    if (AppMessageBox(LayerClearQuestion1, MB_YESNO | MB_ICONQUESTION) != IDYES) return;
    if (AppMessageBox(LayerClearQuestion2, MB_YESNO | MB_ICONQUESTION) != IDYES) return;
    // The selection is cleared first, while the layer's objects still exist; in the other order it
    // could be left referring to objects that are gone. It is reached through the layer's name
    // space.
    if (const TMapSelectionClearer& clearer = MapSelectionClearerSlot()) clearer(layer->GetNameSpace());
    ClearLayerObjects(static_cast<TLayer&>(*layer));
}

// ---- TBrowsedRasterMap

TBrowsedRasterMap::TBrowsedRasterMap(TObjectBrowser* browser, TStoredObject* map)
    : TBrowsedStoredObject(browser, map) {}

// A raster map has no lists to follow, so its item is built on TBrowsedStoredObject directly and
// not on TBrowsedDbParent.
const TBrowsedPropertiesClass* TBrowsedRasterMap::GetStoredPropertiesClass() {
    return PropertiesClassOf<TBrowsedRasterMapProperties>();
}

// ---- TBrowsedDbPlainItem

TBrowsedDbPlainItem::TBrowsedDbPlainItem(TObjectBrowser* browser, TStoredObject* stored, int imageIndex)
    : TBrowsedDbParent(browser, stored), imageIndex_(imageIndex) {}

// The same properties class serves whatever kind of object the item stands for. The constructor
// follows no list, so a derived item that shows children has to call FollowList itself to hear of
// additions.
const TBrowsedPropertiesClass* TBrowsedDbPlainItem::GetStoredPropertiesClass() {
    return PropertiesClassOf<TBrowsedDbPlainProperties>();
}

} // namespace korvo
