// The node sources of the project tree (maps, layers, styles), the list that
// owns them and indexes their nodes by identifier, the style menu item and
// the tree's images.
#include <QPainter>

#include <algorithm>
#include <utility>

#include "baseui/ImageLists.h"
#include "editing/LayerEditors.h"
#include "editing/ProjectMapWindows.h"
#include "explorer/ExploreDb.h"
#include "explorer/ProjectTreeViews.h"
#include "model/GisAccessProviders.h"
#include "model/GisDatabases.h"
#include "model/Layers.h"
#include "model/Maps.h"
#include "model/Projects.h"
#include "model/Styles.h"
#include "scripting/ObjectBrowsers.h"

namespace korvo {

namespace {

// Background of the image strip and the colour AddMasked treats as transparent; both uses must
// agree. A colour used for drawing a glyph must differ from it, or those pixels would vanish from
// the picture.
const QColor kProjectTreeMaskColor(153, 153, 0);

// The picture of one kind, drawn into a 16 x 16 cell.
enum class TTreeGlyph { RasterMap, VectMap, Layer, Style, NoCreateStyle };

// How a picture shows its object: hidden objects greyed with a cross,
// mixed ones half greyed, active ones with a red corner.
struct TTreeImageDef {
    // Selects both the shape drawn by DrawTreeGlyph and the base colour given by TreeGlyphColour.
    TTreeGlyph Glyph;
    // The same numbers TProjectTreeViewNodeSource::CheckState returns. The GetImageIndex methods
    // add them to a base index, so within a group the table rows must stay in the order 0, 1, 2.
    int CheckState; // 0 visible, 1 hidden, 2 mixed
    // The active rows follow the inactive rows of the same glyph: raster maps start at 0 and 2,
    // vector maps at 4 and 7, layers at 10 and 13. Those bases are written out in the
    // GetImageIndex methods and must change along with the table.
    bool Active;
};

// In the order of the image indexes.
constexpr TTreeImageDef kProjectTreeImageDefs[kProjectTreeImageCount] = {
    {TTreeGlyph::RasterMap, 0, false},     {TTreeGlyph::RasterMap, 1, false},
    {TTreeGlyph::RasterMap, 0, true},      {TTreeGlyph::RasterMap, 1, true},
    {TTreeGlyph::VectMap, 0, false},       {TTreeGlyph::VectMap, 1, false},
    {TTreeGlyph::VectMap, 2, false},       {TTreeGlyph::VectMap, 0, true},
    {TTreeGlyph::VectMap, 1, true},        {TTreeGlyph::VectMap, 2, true},
    {TTreeGlyph::Layer, 0, false},         {TTreeGlyph::Layer, 1, false},
    {TTreeGlyph::Layer, 2, false},         {TTreeGlyph::Layer, 0, true},
    {TTreeGlyph::Layer, 1, true},          {TTreeGlyph::Layer, 2, true},
    {TTreeGlyph::Style, 0, false},         {TTreeGlyph::Style, 1, false},
    {TTreeGlyph::NoCreateStyle, 0, false}, {TTreeGlyph::NoCreateStyle, 1, false},
};

// Draws with offsets made for a 16 x 16 cell. With a one-pixel pen drawRect reaches one pixel past
// the QRect's right and bottom, so adjusted(1, 2, -2, -2) covers x 1 to 14 and y 2 to 14 of the
// cell and stays clear of the neighbouring picture.
void DrawTreeGlyph(QPainter& painter, const QRect& cell, TTreeGlyph glyph, const QColor& colour) {
    painter.setPen(Qt::black);
    painter.setBrush(colour);
    switch (glyph) {
    case TTreeGlyph::RasterMap:
        painter.drawRect(cell.adjusted(1, 2, -2, -2));
        painter.drawLine(cell.left() + 5, cell.top() + 2, cell.left() + 5, cell.bottom() - 2);
        painter.drawLine(cell.left() + 10, cell.top() + 2, cell.left() + 10, cell.bottom() - 2);
        painter.drawLine(cell.left() + 1, cell.top() + 8, cell.right() - 2, cell.top() + 8);
        break;
    case TTreeGlyph::VectMap: {
        painter.drawRect(cell.adjusted(1, 2, -2, -2));
        painter.setPen(QPen(Qt::darkBlue, 1));
        painter.drawPolyline(QPolygon({cell.topLeft() + QPoint(3, 11), cell.topLeft() + QPoint(7, 6),
                                       cell.topLeft() + QPoint(10, 9), cell.topLeft() + QPoint(13, 4)}));
        break;
    }
    case TTreeGlyph::Layer:
        painter.drawPolygon(QPolygon({cell.topLeft() + QPoint(1, 8), cell.topLeft() + QPoint(8, 4),
                                      cell.topLeft() + QPoint(14, 8), cell.topLeft() + QPoint(8, 12)}));
        break;
    case TTreeGlyph::Style:
    case TTreeGlyph::NoCreateStyle:
        painter.drawEllipse(cell.adjusted(3, 3, -4, -4));
        // Both style glyphs share the disc; the slash from bottom left to top right marks a style
        // that cannot create objects.
        if (glyph == TTreeGlyph::NoCreateStyle) {
            painter.setPen(QPen(Qt::black, 1));
            painter.drawLine(cell.left() + 4, cell.bottom() - 4, cell.right() - 4, cell.top() + 4);
        }
        break;
    }
}

QColor TreeGlyphColour(TTreeGlyph glyph) {
    switch (glyph) {
    case TTreeGlyph::RasterMap: return QColor(0x60, 0xB0, 0x60);
    case TTreeGlyph::VectMap: return QColor(0xF0, 0xE0, 0x90);
    case TTreeGlyph::Layer: return QColor(0x70, 0xA0, 0xE0);
    case TTreeGlyph::Style: return QColor(0xE0, 0x80, 0x40);
    case TTreeGlyph::NoCreateStyle: return QColor(0xC0, 0xC0, 0xC0);
    }
    // Reached only for a value outside the enumeration, since the switch covers its enumerators.
    return Qt::white;
}

// The map view of another node source of the same kind, else nullptr.
template <class Source> const Source* SameKind(const TProjectTreeViewNodeSource& other) {
    // The pointer form of dynamic_cast gives nullptr for another kind where the reference form
    // would throw. It also accepts derived classes, so asking for TMapNodeSource matches vector
    // and raster maps alike and the two can be compared with each other.
    return dynamic_cast<const Source*>(&other);
}

// Compares instead of subtracting, so no pair of ints can overflow: 2 and 5 give -1, 5 and 2 give
// 1, equal values 0.
int CompareIndexes(int a, int b) {
    return a < b ? -1 : a > b ? 1 : 0;
}

// The style views of a layer view: creatable styles first, each group by name.
std::vector<TStyleView*> SortedStyleViews(const TLayerView& layerView) {
    std::vector<TStyleView*> views;
    for (int i = 0; i < layerView.GetStyleViewCount(); ++i)
        views.push_back(layerView.GetStyleView(i));
    // Stable, so styles that compare equal keep the order they have in the layer view.
    // TStyleNodeSource::Compare uses the same comparison, which keeps the menu and the tree
    // consistent.
    std::stable_sort(views.begin(), views.end(), [](const TStyleView* a, const TStyleView* b) {
        return CompareStylesForView(a->Style(), b->Style()) < 0;
    });
    return views;
}

// Qt gives the keypad's Enter a code of its own, Qt::Key_Enter, which this sequence does not
// include.
QKeySequence TreeEnterKey() {
    return QKeySequence(Qt::Key_Return);
}
QKeySequence TreeSpaceKey() {
    return QKeySequence(Qt::Key_Space);
}
QKeySequence TreeParamsKey() {
    return QKeySequence(Qt::ALT | Qt::Key_Return);
}

// The explorer at objectID of the tree's project view.
void ExploreTreeObject(TProjectTreeView& tree, std::string objectID) {
    // The identifier comes in by value, so it stays valid even if the node source it was read from
    // is destroyed while the form opens.
    ShowExploreDbForm(tree.ProjectView(), objectID);
}

// Returns flag bits, so the result can be combined with CI_DEFAULT by a bitwise or.
uint8_t DisabledUnless(bool enabled) {
    return enabled ? 0 : CI_DISABLED;
}

} // namespace

// ---- Images

QImage ProjectTreeViewBitmap() {
    constexpr int side = 16;
    // One row of cells in table order: picture i starts at x = 16 * i, so picture 7, the active
    // visible vector map, covers x 112 to 127.
    QImage strip(side * kProjectTreeImageCount, side, QImage::Format_RGB32);
    strip.fill(kProjectTreeMaskColor);
    // Antialiasing stays off, QPainter's default. Smoothed edges would blend with the background
    // into colours that no longer equal the mask colour and would show as a fringe.
    QPainter painter(&strip);
    for (int i = 0; i < kProjectTreeImageCount; ++i) {
        const TTreeImageDef& def = kProjectTreeImageDefs[i];
        const QRect cell(i * side, 0, side, side);
        // Only the hidden state changes the base colour; a mixed object keeps its own and is
        // greyed over part of its area below.
        const QColor colour = def.CheckState == 1 ? QColor(0xB0, 0xB0, 0xB0) : TreeGlyphColour(def.Glyph);
        DrawTreeGlyph(painter, cell, def.Glyph, colour);
        if (def.CheckState == 1) {
            painter.setPen(QPen(QColor(0xC0, 0, 0), 2));
            painter.drawLine(cell.left() + 3, cell.top() + 3, cell.right() - 3, cell.bottom() - 3);
        } else if (def.CheckState == 2) {
            // Covers x 8 to 13 and y 3 to 12 of the cell, the right half of the glyph, and leaves
            // the left half in its own colour.
            painter.fillRect(QRect(cell.left() + 8, cell.top() + 3, 6, 10), QColor(0xB0, 0xB0, 0xB0));
        }
        // Drawn last so that the corner lies over the glyph and the hidden or mixed marks, and an
        // active hidden object shows both.
        if (def.Active) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor(0xE0, 0, 0));
            painter.drawPolygon(QPolygon({cell.topLeft(), cell.topLeft() + QPoint(6, 0), cell.topLeft() + QPoint(0, 6)}));
        }
    }
    return strip;
}

const TImageList& ProjectTreeImages() {
    // Built on the first call and shared from then on; callers get a reference to the one list,
    // which lives until the program ends.
    static const TImageList images = [] {
        TImageList list;
        list.AddMasked(ProjectTreeViewBitmap(), kProjectTreeMaskColor);
        return list;
    }();
    return images;
}

// ---- Commands with a style

bool CanAddShapeWithStyle(TLayerView& layerView, TStyle& style) {
    if (!style.CanCreateShapes()) return false;
    // There may be no map window for the database; Find then returns null and the answer is false.
    // Exactly one selected object is required, because the new shape is added to that object.
    TProjectMapWindow* const window = FindProjectMapWindow(layerView.Database().NameSpace());
    if (!window || !window->SelectedObjects() || window->SelectedObjects()->GetCount() != 1) return false;
    // The layer must already be active for the command to be offered, although AddShapeWithStyle
    // also activates it.
    return layerView.IsActive();
}

// Activates the layer first, so that the editor starts on the layer the style belongs to, then
// starts creation with a default TID because there is no existing object to extend. Without a
// project view the activation is skipped and creation still starts.
void CreateObjectWithStyle(TLayerView& layerView, TStyle& style) {
    TProjectView* projectView = nullptr;
    if (layerView.GetProjectView(projectView)) projectView->ActivateLayerView(&layerView);
    GetProjectMapWindow(layerView.Database().NameSpace())->LayerEditor().StartObjectCreation(TID(), &style, 0);
}

void AddShapeWithStyle(TLayerView& layerView, TStyle& style) {
    TProjectView* projectView = nullptr;
    if (layerView.GetProjectView(projectView)) projectView->ActivateLayerView(&layerView);
    TProjectMapWindow* const window = GetProjectMapWindow(layerView.Database().NameSpace());
    // Read after the layer is activated, so the object is taken from the selection as it stands
    // then, not as it was when the menu was filled.
    TSelectedObjectList* const selection = window->SelectedObjects();
    // One selected object gives its identifier; none or several, or no selection list, give a
    // default TID.
    const TID objectID = selection && selection->GetCount() == 1 ? selection->GetItem(0).ObjectID : TID();
    window->LayerEditor().StartShapeCreation(objectID, &style, 0);
}

// ---- TProjectTreeViewNodeSource

TProjectTreeViewNodeSource::TProjectTreeViewNodeSource(TProjectTreeView& tree, std::string_view objectID,
                                                       TProjectViewObject data)
    : tree_(tree), objectID_(CutStoredObjectID(objectID)), data_(data) {}

TProjectTreeViewNodeSource::~TProjectTreeViewNodeSource() = default;

// Climbs from the style view, and GetMapView climbs one step further from here. Null at a step
// means that the source has no such owner, and callers test for it.
TLayerView* TProjectTreeViewNodeSource::GetLayerView() const {
    TStyleView* const styleView = GetStyleView();
    return styleView ? styleView->LayerView() : nullptr;
}

TMapView* TProjectTreeViewNodeSource::GetMapView() const {
    TLayerView* const layerView = GetLayerView();
    return layerView ? layerView->MapView() : nullptr;
}

// Returns 1 when the object itself is hidden, whatever its children are. Otherwise it searches all
// levels below and returns 2 at the first hidden descendant, or 0 if there is none. A visible map
// with a visible layer holding one hidden style is therefore mixed, as is that layer. Needs node_
// to be set, so it must not be called before SetNode.
int TProjectTreeViewNodeSource::CheckState() const {
    if (!IsVisible()) return 1;
    std::vector<PVirtualNode> stack;
    for (int i = 0; i < tree_.ChildCount(node_); ++i)
        stack.push_back(tree_.Child(node_, i));
    while (!stack.empty()) {
        PVirtualNode const node = stack.back();
        stack.pop_back();
        const TProjectTreeViewNodeSource* const source = TProjectTreeView::NodeSource(node);
        // Nodes without a source are not counted as hidden, but their children are still searched.
        if (source && !source->IsVisible()) return 2;
        for (int i = 0; i < tree_.ChildCount(node); ++i)
            stack.push_back(tree_.Child(node, i));
    }
    return 0;
}

// Disables the command that would change nothing: with everything shown only hiding is enabled,
// with everything hidden only showing, and in a mixed state both. Each item's handler keeps its
// own copy of setAll, because it runs after this function has returned.
void TProjectTreeViewNodeSource::AddShowHidePair(TContextMenu& menu, const char* word, bool allShown,
                                                 bool allHidden, std::function<void(bool value)> setAll) {
    menu.AddItem(std::string("Показать все ") + word, QKeySequence(), [setAll](int32_t) { setAll(true); },
                 DisabledUnless(!allShown));
    menu.AddItem(std::string("Скрыть все ") + word, QKeySequence(), [setAll](int32_t) { setAll(false); },
                 DisabledUnless(!allHidden));
}

// Adds the common groups from the widest scope to the narrowest, leaving out a group whose view is
// null. The handlers hold plain pointers to the views and read the counts when chosen, so the
// views must still exist then, while children added in between are included.
void TProjectTreeViewNodeSource::FillContextMenu(TContextMenu& menu) {
    menu.AddSeparator();
    if (TProjectView* const projectView = tree_.ProjectView()) {
        AddShowHidePair(menu, "карты", projectView->AreAllMapsVisible(true), projectView->AreAllMapsVisible(false),
                        [projectView](bool value) {
                            for (int i = 0; i < projectView->GetMapViewCount(); ++i)
                                projectView->GetMapView(i)->SetVisible(value);
                        });
    }
    if (TMapView* const mapView = GetMapView()) {
        AddShowHidePair(menu, "слои", mapView->AreAllLayersVisible(true), mapView->AreAllLayersVisible(false),
                        [mapView](bool value) {
                            for (int i = 0; i < mapView->GetLayerViewCount(); ++i)
                                mapView->GetLayerView(i)->SetVisible(value);
                        });
    }
    if (TLayerView* const layerView = GetLayerView()) {
        AddShowHidePair(menu, "стили", layerView->AreAllStylesVisible(true), layerView->AreAllStylesVisible(false),
                        [layerView](bool value) {
                            for (int i = 0; i < layerView->GetStyleViewCount(); ++i)
                                layerView->GetStyleView(i)->SetVisible(value);
                        });
    }
}

// ---- Maps

TMapNodeSource::TMapNodeSource(TProjectTreeView& tree, TMapView& mapView)
    : TProjectTreeViewNodeSource(tree, mapView.Map().ID(), &mapView), mapView_(mapView),
      mapClient_([this](TStoredObject*, int32_t code, bool) { Tree().StoredObjectChanged(Node(), false, code); }) {
    // Registered in the body, when mapClient_ is fully built. The callback asks for Node() at the
    // time of the notification, because the node is assigned by AddNode only after construction.
    // The false it passes tells StoredObjectChanged that this is a map; layers pass true.
    mapView.Map().NotifyList().AddClient(&mapClient_);
}

bool TMapNodeSource::IsVisible() const {
    return mapView_.Visible();
}

void TMapNodeSource::SetVisible(bool value) {
    mapView_.SetVisible(value);
}

std::string TMapNodeSource::GetText() const {
    return mapView_.Map().Name;
}

// Orders maps by their position in the project view. The add methods put maps at the root, layers
// under maps and styles under layers, so siblings are of one kind and the -1 for another kind does
// not decide their order.
int TMapNodeSource::Compare(const TProjectTreeViewNodeSource& other) const {
    const auto* const map = SameKind<TMapNodeSource>(other);
    return map ? CompareIndexes(mapView_.GetIndex(), map->mapView_.GetIndex()) : -1;
}

// Decides whether AddMapNode shows the node; a map without the right still gets its node and index
// entry.
bool TMapNodeSource::IsPermitted() const {
    return mapView_.Map().GetAccessControl().HasRights(ViewObjectsRight);
}

void TMapNodeSource::Execute() {
    if (TProjectView* const projectView = Tree().ProjectView()) projectView->ActivateMapView(&mapView_);
}

void TMapNodeSource::FillContextMenu(TContextMenu& menu) {
    TProjectTreeViewNodeSource::FillContextMenu(menu);
    menu.AddSeparator();
    // Does the same as Execute and is the default item; it is greyed when the map is already
    // active.
    menu.AddItem("Активизировать карту", TreeEnterKey(), [this](int32_t) { Execute(); },
                 CI_DEFAULT | DisabledUnless(!mapView_.IsActive()));
    menu.AddItem(IsVisible() ? "Скрыть карту" : "Показать карту", TreeSpaceKey(),
                 [this](int32_t) { ToggleVisible(); });
    // With a read-only map the items that change the project or open the parameters are left out
    // rather than disabled.
    if (Tree().MapReadOnly()) return;
    // The source goes with its node while the map leaves: the identifier is copied.
    menu.AddItem("Исключить из проекта", QKeySequence(), [this](int32_t) {
        const std::string mapID = ObjectID();
        if (TProjectView* const projectView = Tree().ProjectView(); projectView && projectView->Project())
            projectView->Project()->RemoveMap(mapID);
    });
    menu.AddItem("Параметры карты...", TreeParamsKey(), [this](int32_t) { ExploreTreeObject(Tree(), ObjectID()); });
}

int TVectMapNodeSource::GetImageIndex() const {
    // The group's base plus the check state: 4 to 6 for an inactive map, 7 to 9 for the active
    // one. An active map with a hidden layer gives 7 + 2 = 9.
    return (MapView().IsActive() ? 7 : 4) + CheckState();
}

int TRasterMapNodeSource::GetImageIndex() const {
    // Raster maps are added for map views without layers, so there is no mixed state and the
    // groups have two pictures: an active hidden map gives 2 + 1 = 3.
    return (MapView().IsActive() ? 2 : 0) + (IsVisible() ? 0 : 1);
}

void TRasterMapNodeSource::FillContextMenu(TContextMenu& menu) {
    TMapNodeSource::FillContextMenu(menu);
    TMapView& mapView = MapView();
    // Exclusive or flips just the one bit and keeps the other paint flags. The flag arrives as the
    // item's command value, the last argument of AddItem, so one handler serves both items. The
    // map view must still exist when an item is chosen.
    const auto toggle = [&mapView](int32_t flag) { mapView.SetPaintFlags(mapView.PaintFlags() ^ flag); };
    menu.AddItem(mapView.ShowGrid() ? "Спрятать сетку" : "Показать сетку", QKeySequence(), toggle, 0, 0,
                 MapPaintGrid);
    menu.AddItem(mapView.ShowColouring() ? "Спрятать расцветку" : "Показать расцветку", QKeySequence(), toggle, 0, 0,
                 MapPaintColouring);
}

// ---- Layers

TLayerNodeSource::TLayerNodeSource(TProjectTreeView& tree, TLayerView& layerView)
    : TProjectTreeViewNodeSource(tree, layerView.Layer().ID(), &layerView), layerView_(layerView),
      layerClient_([this](TStoredObject*, int32_t code, bool) { Tree().StoredObjectChanged(Node(), true, code); }) {
    layerView.Layer().NotifyList().AddClient(&layerClient_);
}

bool TLayerNodeSource::IsVisible() const {
    return layerView_.Visible();
}

void TLayerNodeSource::SetVisible(bool value) {
    layerView_.SetVisible(value);
}

std::string TLayerNodeSource::GetText() const {
    return layerView_.Layer().Name;
}

int TLayerNodeSource::GetImageIndex() const {
    // 10 to 12 for an inactive layer, 13 to 15 for the active one: an inactive layer with a hidden
    // style gives 10 + 2 = 12.
    return (layerView_.IsActive() ? 13 : 10) + CheckState();
}

int TLayerNodeSource::Compare(const TProjectTreeViewNodeSource& other) const {
    const auto* const layer = SameKind<TLayerNodeSource>(other);
    return layer ? CompareIndexes(layerView_.GetIndex(), layer->layerView_.GetIndex()) : -1;
}

bool TLayerNodeSource::IsPermitted() const {
    return layerView_.Layer().GetAccessControl().HasRights(ViewObjectsRight);
}

void TLayerNodeSource::Execute() {
    if (TProjectView* const projectView = Tree().ProjectView()) projectView->ActivateLayerView(&layerView_);
}

// Puts the layer's styles on top as direct creation commands, then the common groups, then the
// layer's own commands. For a read-only map both the styles and the parameters item are left out.
void TLayerNodeSource::FillContextMenu(TContextMenu& menu) {
    if (!Tree().MapReadOnly()) {
        const std::vector<TStyleView*> styles = SortedStyleViews(layerView_);
        for (TStyleView* styleView : styles) {
            // Styles that cannot create objects are listed too, but disabled. SortedStyleViews has
            // placed them after the others.
            auto* item = new TCreateShapeItem(styleView->Style(), layerView_,
                                              DisabledUnless(styleView->Style().CanCreateObjects()));
            try {
                menu.InsertItem(item, true);
            } catch (...) {
                // InsertItem takes the item over only when it succeeds. If it throws, the item
                // still belongs to this loop and must be discarded here or it would leak.
                item->Discard();
                throw;
            }
        }
        // Only after at least one style, so a layer without styles does not get an extra separator
        // at the top.
        if (!styles.empty()) menu.AddSeparator();
    }
    TProjectTreeViewNodeSource::FillContextMenu(menu);
    menu.AddSeparator();
    menu.AddItem("Активизировать слой", TreeEnterKey(), [this](int32_t) { Execute(); },
                 CI_DEFAULT | DisabledUnless(!layerView_.IsActive()));
    menu.AddItem(IsVisible() ? "Скрыть слой" : "Показать слой", TreeSpaceKey(), [this](int32_t) { ToggleVisible(); });
    if (!Tree().MapReadOnly())
        menu.AddItem("Параметры слоя...", TreeParamsKey(), [this](int32_t) { ExploreTreeObject(Tree(), ObjectID()); });
}

// ---- Styles

TStyleNodeSource::TStyleNodeSource(TProjectTreeView& tree, TStyleView& styleView)
    : TProjectTreeViewNodeSource(tree, styleView.Style().ID(), &styleView), styleView_(styleView) {}

bool TStyleNodeSource::IsVisible() const {
    return styleView_.Visible();
}

void TStyleNodeSource::SetVisible(bool value) {
    styleView_.SetVisible(value);
}

std::string TStyleNodeSource::GetText() const {
    return styleView_.Style().Name;
}

int TStyleNodeSource::GetImageIndex() const {
    // Styles have no active state: 16 and 17 are a creating style shown and hidden, 18 and 19 one
    // that cannot create objects.
    return (styleView_.Style().CanCreateObjects() ? 16 : 18) + (IsVisible() ? 0 : 1);
}

int TStyleNodeSource::Compare(const TProjectTreeViewNodeSource& other) const {
    const auto* const style = SameKind<TStyleNodeSource>(other);
    return style ? CompareStylesForView(styleView_.Style(), style->styleView_.Style()) : -1;
}

// Tests a right specific to styles, unlike maps and layers, which test ViewObjectsRight.
bool TStyleNodeSource::IsPermitted() const {
    return styleView_.Style().GetAccessControl().HasRights(zeaoStyleViewShape);
}

// Creating an object takes precedence over adding a shape, and a style that can do neither does
// nothing. FillContextMenu picks its default item by the same rule; keep the two in step so that
// Enter and the menu agree.
void TStyleNodeSource::Execute() {
    TLayerView* const layerView = styleView_.LayerView();
    if (!layerView) return;
    if (styleView_.Style().CanCreateObjects())
        CreateObjectWithStyle(*layerView, styleView_.Style());
    else if (CanAddShapeWithStyle(*layerView, styleView_.Style()))
        AddShapeWithStyle(*layerView, styleView_.Style());
}

void TStyleNodeSource::FillContextMenu(TContextMenu& menu) {
    TProjectTreeViewNodeSource::FillContextMenu(menu);
    menu.AddSeparator();
    TStyle& style = styleView_.Style();
    TLayerView* const layerView = styleView_.LayerView();
    const bool creates = style.CanCreateObjects();
    const bool addsShape = layerView && CanAddShapeWithStyle(*layerView, style);
    menu.AddItem("Создать объект", creates ? TreeEnterKey() : QKeySequence(),
                 [this](int32_t) { CreateObjectWithStyle(*styleView_.LayerView(), styleView_.Style()); },
                 creates ? CI_DEFAULT : CI_DISABLED);
    // True only when no object can be created, so at most one of the two items is the default and
    // carries the Enter key. If both commands are possible, this one stays enabled without the
    // key.
    const bool shapeByDefault = !creates && addsShape;
    menu.AddItem("Пририсовать форму", shapeByDefault ? TreeEnterKey() : QKeySequence(),
                 [this](int32_t) { AddShapeWithStyle(*styleView_.LayerView(), styleView_.Style()); },
                 (shapeByDefault ? CI_DEFAULT : 0) | DisabledUnless(addsShape));
    menu.AddItem(IsVisible() ? "Скрыть стиль" : "Показать стиль", TreeSpaceKey(), [this](int32_t) { ToggleVisible(); });
    if (!Tree().MapReadOnly())
        menu.AddItem("Параметры стиля...", TreeParamsKey(), [this](int32_t) { ExploreTreeObject(Tree(), ObjectID()); });
}

// ---- TProjectTreeViewNodeSourceList

TProjectTreeViewNodeSourceList::TProjectTreeViewNodeSourceList(TProjectTreeView& tree) : tree_(tree) {}

TProjectTreeViewNodeSourceList::~TProjectTreeViewNodeSourceList() = default;

// Finds the index by the source's class. Testing for TMapNodeSource covers vector and raster maps,
// which share maps_. Null means that the source is of a kind that is not indexed.
TProjectTreeViewNodeSourceList::TIndex* TProjectTreeViewNodeSourceList::IndexOf(
    const TProjectTreeViewNodeSource& source) {
    if (dynamic_cast<const TMapNodeSource*>(&source)) return &maps_;
    if (dynamic_cast<const TLayerNodeSource*>(&source)) return &layers_;
    if (dynamic_cast<const TStyleNodeSource*>(&source)) return &styles_;
    return nullptr;
}

// Common step of the add methods. The raw pointer is taken before ownership moves into sources_,
// and the node refers to the source only once the list owns it. A failure while storing it thus
// leaves a node without a source, which FreeNode accepts.
PVirtualNode TProjectTreeViewNodeSourceList::AddNode(PVirtualNode parent,
                                                     std::unique_ptr<TProjectTreeViewNodeSource> source,
                                                     TIndex& index) {
    TProjectTreeViewNodeSource* const added = source.get();
    PVirtualNode const node = tree_.AddChild(parent);
    sources_.emplace(added, std::move(source));
    SetProjectTreeNodeSource(&tree_, node, added);
    added->SetNode(node);
    // Overwrites an earlier entry with the same identifier, so lookups find the node added last.
    index[added->ObjectID()] = node;
    return node;
}

PVirtualNode TProjectTreeViewNodeSourceList::AddMapNode(TMapView& mapView) {
    std::unique_ptr<TProjectTreeViewNodeSource> source;
    // The class is fixed here, when the node is added; a change in HasLayers later on does not
    // turn one kind of node into the other.
    if (mapView.HasLayers())
        source = std::make_unique<TVectMapNodeSource>(tree_, mapView);
    else
        source = std::make_unique<TRasterMapNodeSource>(tree_, mapView);
    // The reference stays valid after the move: moving a unique_ptr hands over the pointer and
    // leaves the object where it is.
    const TProjectTreeViewNodeSource& added = *source;
    PVirtualNode const node = AddNode(nullptr, std::move(source), maps_);
    for (int i = 0; i < mapView.GetLayerViewCount(); ++i)
        AddLayerNode(node, *mapView.GetLayerView(i));
    // Nodes the user may not view are hidden, not left out, so they can still be found by
    // identifier and shown later without being rebuilt.
    tree_.SetNodeVisible(node, added.IsPermitted());
    return node;
}

// Adds the layer with its styles below an existing map node. It serves both AddMapNode and adding
// a single layer to a map already in the tree.
PVirtualNode TProjectTreeViewNodeSourceList::AddLayerNode(PVirtualNode mapNode, TLayerView& layerView) {
    auto source = std::make_unique<TLayerNodeSource>(tree_, layerView);
    const TProjectTreeViewNodeSource& added = *source;
    PVirtualNode const node = AddNode(mapNode, std::move(source), layers_);
    for (int i = 0; i < layerView.GetStyleViewCount(); ++i)
        AddStyleNode(node, *layerView.GetStyleView(i));
    tree_.SetNodeVisible(node, added.IsPermitted());
    return node;
}

PVirtualNode TProjectTreeViewNodeSourceList::AddStyleNode(PVirtualNode layerNode, TStyleView& styleView) {
    auto source = std::make_unique<TStyleNodeSource>(tree_, styleView);
    const TProjectTreeViewNodeSource& added = *source;
    PVirtualNode const node = AddNode(layerNode, std::move(source), styles_);
    tree_.SetNodeVisible(node, added.IsPermitted());
    return node;
}

// Releases what AddNode set up. The node is detached first, so a second call for it finds no
// source and returns at once.
void TProjectTreeViewNodeSourceList::FreeNode(PVirtualNode node) {
    auto* const source = static_cast<TProjectTreeViewNodeSource*>(GetProjectTreeNodeSource(&tree_, node));
    if (!source) return;
    SetProjectTreeNodeSource(&tree_, node, nullptr);
    if (TIndex* const index = IndexOf(*source)) {
        const auto found = index->find(source->ObjectID());
        // The entry may belong to another node with the same identifier. If nodes n1 and n2 were
        // added under one identifier, the index holds n2, and freeing n1 must not remove it.
        if (found != index->end() && found->second == node) index->erase(found);
    }
    // Must come last: this destroys the source, whose identifier was still needed for the index
    // lookup.
    sources_.erase(source);
}

// Deletes just the tree node; the source and its index entry are released by FreeNode. A null node
// is ignored, so the result of a failed Find can be passed straight in.
void TProjectTreeViewNodeSourceList::RemoveNode(PVirtualNode node) {
    if (node) tree_.DeleteNode(node);
}

void TProjectTreeViewNodeSourceList::Clear() {
    maps_.clear();
    layers_.clear();
    styles_.clear();
    // The nodes stay in the tree and would otherwise keep pointers to destroyed sources, so they
    // are detached before sources_ is emptied. A source that never got its node is skipped.
    for (const auto& [source, owned] : sources_)
        if (source->Node()) SetProjectTreeNodeSource(&tree_, source->Node(), nullptr);
    sources_.clear();
}

namespace {
PVirtualNode FindInIndex(const std::map<std::string, PVirtualNode>& index, const std::string& id) {
    const auto found = index.find(id);
    return found != index.end() ? found->second : nullptr;
}
} // namespace

PVirtualNode TProjectTreeViewNodeSourceList::FindMapNode(const std::string& id) const {
    return FindInIndex(maps_, id);
}

PVirtualNode TProjectTreeViewNodeSourceList::FindLayerNode(const std::string& id) const {
    return FindInIndex(layers_, id);
}

PVirtualNode TProjectTreeViewNodeSourceList::FindStyleNode(const std::string& id) const {
    return FindInIndex(styles_, id);
}

// Looks in maps, then layers, then styles, so an identifier present in several indexes gives the
// widest object. Null when none has it.
PVirtualNode TProjectTreeViewNodeSourceList::FindNode(const std::string& id) const {
    if (PVirtualNode const node = FindMapNode(id)) return node;
    if (PVirtualNode const node = FindLayerNode(id)) return node;
    return FindStyleNode(id);
}

// Repaints upwards because CheckState looks at descendants: hiding a style of a fully visible
// inactive layer changes the layer's image from 10 to 12 and its inactive vector map's from 4 to
// 6. A null node does nothing.
void TProjectTreeViewNodeSourceList::RepaintNode(PVirtualNode node, bool withChildren) {
    if (!node) return;
    // The ancestors' images show the node's visibility too.
    for (PVirtualNode parent = TVirtualStringTree::NodeParent(node); parent;
         parent = TVirtualStringTree::NodeParent(parent))
        tree_.InvalidateNode(parent);
    std::vector<PVirtualNode> stack{node};
    while (!stack.empty()) {
        PVirtualNode const current = stack.back();
        stack.pop_back();
        tree_.InvalidateNode(current);
        // Without children the walk ends after the node itself, since nothing more is put on the
        // stack.
        if (!withChildren) continue;
        for (int i = 0; i < tree_.ChildCount(current); ++i)
            stack.push_back(tree_.Child(current, i));
    }
}

// ---- TCreateShapeItem

namespace {
// A caption path of one part: a backslash in the name is doubled.
std::string SinglePartCaption(const std::string& name) {
    // The caption is read as a path with backslashes between its parts, so a style named A\B
    // becomes A\\B and stays one item instead of turning into a submenu.
    std::string caption;
    for (char ch : name) {
        caption += ch;
        if (ch == '\\') caption += ch;
    }
    return caption;
}
} // namespace

// Keeps a pointer to the style and a reference to the layer view and owns neither, so both must
// still exist when the item is chosen.
TCreateShapeItem::TCreateShapeItem(TStyle& style, TLayerView& layerView, uint8_t flags)
    : TContextItem(SinglePartCaption(style.Name), {}, QKeySequence(), flags, 0, 0), style_(&style), layerView_(layerView) {}

TCreateShapeItem::~TCreateShapeItem() = default;

// Takes the same path as the style node's create command, so the layer is activated before
// creation starts.
void TCreateShapeItem::Execute() {
    CreateObjectWithStyle(layerView_, *style_);
}

} // namespace korvo
