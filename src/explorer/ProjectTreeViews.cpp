// The project tree control: building it from the project view, following the
// view's operations and the stored-object and selection notifications,
// keeping its state in the project preferences, its context menu, image
// clicks, keys and drag and drop of maps and layers.
#include "explorer/ProjectTreeViews.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QScopedValueRollback>
#include <QScrollBar>

#include <functional>
#include <utility>

#include "baseui/Application.h"
#include "baseui/ImageLists.h"
#include "editing/ProjectMapWindows.h"
#include "model/GisDatabases.h"
#include "model/Maps.h"
#include "model/Styles.h"
#include "scripting/ObjectBrowsers.h"
#include "scripting/SelectInTreeView.h"

namespace korvo {

namespace {

// Every node below parent (nullptr: the whole tree) in tree order.
void ForEachProjectTreeNode(const TVirtualStringTree& tree, PVirtualNode parent,
                            const std::function<void(PVirtualNode)>& visit) {
    // Visits a node before its children, so for a map with one layer and one style the order is
    // map, layer, style. The child count is read again on each pass, and the node is still used
    // after visit returns, so visit may expand or collapse nodes but must not delete them.
    for (int i = 0; i < tree.ChildCount(parent); ++i) {
        PVirtualNode const node = tree.Child(parent, i);
        visit(node);
        ForEachProjectTreeNode(tree, node, visit);
    }
}

// Vector-map and layer nodes keep their expansion; raster maps and styles have no children.
bool KeepsExpansion(const TProjectTreeViewNodeSource& source) {
    return dynamic_cast<const TVectMapNodeSource*>(&source) || dynamic_cast<const TLayerNodeSource*>(&source);
}

// The action of menu (or its submenus) bound to sequence; nullptr when none.
QAction* FindShortcutAction(const QMenu& menu, const QKeySequence& sequence) {
    for (QAction* action : menu.actions()) {
        // An action without a shortcut is passed over first, because two empty key sequences
        // compare equal. Only the shortcut is compared, not whether the action is visible or
        // enabled, so a hidden action can be found too. The search goes depth first and the first
        // match wins.
        if (!action->shortcut().isEmpty() && action->shortcut() == sequence) return action;
        if (const QMenu* submenu = action->menu<QMenu*>())
            if (QAction* found = FindShortcutAction(*submenu, sequence)) return found;
    }
    return nullptr;
}

} // namespace

// ---- Construction

TProjectTreeView::TProjectTreeView(QWidget* parent)
    : TVirtualStringTree(parent), contextMenu_(std::make_unique<TContextMenu>()),
      sources_(std::make_unique<TProjectTreeViewNodeSourceList>(*this)),
      viewClient_([this](TProjectView*, TProjectViewOperation operation, bool param, const std::string& id) {
          ProjectViewChanged(operation, param, id);
      }),
      styleClient_([this](TStoredObject* object, int32_t code, bool) { StyleChanged(object, code); }),
      selectionClient_([this](uint8_t code, const TSelectedObjectItem&, int32_t, int32_t) {
          // The menu depends on the map window's selection because a shape can be added only while
          // exactly one object is selected there.
          if (code == 0) UpdateContextMenu();
      }) {
    InitBrowserTreeView(this, false);
    SetEditable(false);
    // No expanding of a node while something is dragged over it.
    setAutoExpandDelay(-1);
    // Without tracking, Qt sends move events only while a button is held, and the hand cursor over
    // the images would not appear on plain hovering.
    setMouseTracking(true);
    // Long names scroll sideways instead of being cut.
    header()->setStretchLastSection(false);
    header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The menu is a child of the widget and is deleted by the QWidget destructor, after
    // contextMenu_ has gone. The destructor therefore takes it away from contextMenu_ first.
    popup_ = new QMenu(this);
    contextMenu_->SetRootItem(popup_);
    SetPopupMenu(popup_);
    SetImages(&ProjectTreeImages());

    SetOnGetText([](TVirtualStringTree*, PVirtualNode node, std::string& text) {
        // The text is asked of the source whenever it is needed and is not kept by this class, so
        // after a rename a repaint of the node is enough.
        if (const TProjectTreeViewNodeSource* source = NodeSource(node)) text = source->GetText();
    });
    SetOnGetImageIndex([](TVirtualStringTree*, PVirtualNode node, int& index) {
        if (const TProjectTreeViewNodeSource* source = NodeSource(node)) index = source->GetImageIndex();
    });
    // This handler ties the life of a source to its node: deleting a node in whatever way also
    // takes its source out of the list.
    SetOnFreeNode([this](TVirtualStringTree*, PVirtualNode node) { sources_->FreeNode(node); });
    SetOnExpanded([this](TVirtualStringTree*, PVirtualNode node) { StoreExpanded(node, true); });
    SetOnCollapsed([this](TVirtualStringTree*, PVirtualNode node) { StoreExpanded(node, false); });
    SetOnDragAllowed([](TVirtualStringTree*, PVirtualNode node, bool& allowed) {
        const TProjectTreeViewNodeSource* const source = NodeSource(node);
        // Styles cannot be dragged; AcceptsDrop has no case for them either, so both places must
        // change together.
        allowed = source && (dynamic_cast<const TMapNodeSource*>(source) || dynamic_cast<const TLayerNodeSource*>(source));
    });
}

// Subscriptions are dropped before anything is taken apart, so that no notification can reach a
// tree whose nodes or menu are partly gone.
TProjectTreeView::~TProjectTreeView() {
    viewClient_.DetachAll();
    styleClient_.DetachAll();
    selectionClient_.DetachAll();
    // Nothing is saved or rebuilt from here on; the nodes go first, taking their sources.
    projectView_ = nullptr;
    // The base version is named explicitly because this class's Clear would also rebuild the menu.
    // It has to run here and not be left to the base destructor: the node-freeing handler uses
    // sources_, which no longer exists by then.
    TVirtualStringTree::Clear();
    sources_->Clear();
    contextMenu_->Clear();
    contextMenu_->SetRootItem(nullptr);
}

// The cast is not checked at run time, so node must come from a project tree. A null node gives
// nullptr, which lets callers pass FocusedNode() or TopNode() directly and test only the result.
TProjectTreeViewNodeSource* TProjectTreeView::NodeSource(PVirtualNode node) {
    return node ? static_cast<TProjectTreeViewNodeSource*>(GetProjectTreeNodeSource(nullptr, node)) : nullptr;
}

TProjectViewObject TProjectTreeView::GetNodeObject(PVirtualNode node) const {
    const TProjectTreeViewNodeSource* const source = NodeSource(node);
    return source ? source->Data() : TProjectViewObject();
}

// The lookup goes by identifier through the index of the matching kind, and the found node is then
// compared with viewObject itself. An empty variant or a null pointer inside it finds nothing.
PVirtualNode FindProjectTreeNode(const TProjectTreeView* tree, const TProjectViewObject& viewObject) {
    if (!tree) return nullptr;
    const TProjectTreeViewNodeSourceList& sources = tree->NodeSources();
    PVirtualNode node = nullptr;
    if (TMapView* const* mapView = std::get_if<TMapView*>(&viewObject); mapView && *mapView)
        node = sources.FindMapNode((*mapView)->Map().ID());
    else if (TLayerView* const* layerView = std::get_if<TLayerView*>(&viewObject); layerView && *layerView)
        node = sources.FindLayerNode((*layerView)->Layer().ID());
    else if (TStyleView* const* styleView = std::get_if<TStyleView*>(&viewObject); styleView && *styleView)
        node = sources.FindStyleNode((*styleView)->Style().ID());
    // The variants are equal only when they hold the same kind and the same pointer. A view object
    // of another project view with the same identifier is thus not mistaken for the one shown
    // here.
    return node && tree->GetNodeObject(node) == viewObject ? node : nullptr;
}

// ---- Properties

void TProjectTreeView::SetProjectView(TProjectView* value) {
    if (value == projectView_) return;
    // Must come before projectView_ is replaced, since the state of the old tree is saved into the
    // preferences of the old view.
    Clear();
    viewClient_.DetachAll();
    projectView_ = value;
    // Subscribing precedes Rebuild, which does nothing for a view that is not yet active; such a
    // view fills the tree later through pvoOpenComplete.
    if (projectView_) projectView_->NotifyList().AddClient(&viewClient_);
    Rebuild();
    // Clear has left the menu without items and Rebuild may have returned early, so the menu is
    // filled here in either case.
    UpdateContextMenu();
}

void TProjectTreeView::SetMapReadOnly(bool value) {
    if (value == mapReadOnly_) return;
    mapReadOnly_ = value;
    UpdateContextMenu();
}

// ---- Building and state

void TProjectTreeView::Rebuild() {
    if (!projectView_ || !projectView_->Active()) return;
    BeginUpdate();
    try {
        // Leaving the old subscriptions first makes Rebuild repeatable: a second call neither
        // subscribes twice nor keeps following an earlier database or selection.
        styleClient_.DetachAll();
        selectionClient_.DetachAll();
        // The base Clear is used so that the current state is not written to the preferences.
        // Nodes go before the sources, because freeing a node looks up its source.
        TVirtualStringTree::Clear();
        sources_->Clear();
        for (int i = 0; i < projectView_->GetMapViewCount(); ++i)
            sources_->AddMapNode(*projectView_->GetMapView(i));
        // A view without a database still gets its nodes, but then neither styles nor the
        // selection are followed. The selection is likewise followed only if the map window exists
        // at this moment.
        TGisDatabase* const database = projectView_->Database();
        if (database) {
            database->GetProvider(sokStyles).NotifyList().AddClient(&styleClient_);
            if (TProjectMapWindow* const window = FindProjectMapWindow(database->NameSpace()))
                if (TSelectedObjectList* const selection = window->SelectedObjects())
                    selection->NotifyList().AddClient(&selectionClient_);
        }
    } catch (...) {
        // BeginUpdate has no guard object here, so each way out of the block must call EndUpdate
        // exactly once.
        EndUpdate();
        throw;
    }
    EndUpdate();
    RestoreState();
}

void TProjectTreeView::RestoreState() {
    if (!projectView_) return;
    TProjectPrefs& prefs = projectView_->Prefs();
    {
        // SetExpanded fires the expanded and collapsed handlers, which would write values,
        // defaults included, back to the preferences. The flag stops StoreExpanded, and the
        // rollback resets it even if an exception is thrown.
        const QScopedValueRollback<bool> restoring(restoring_, true);
        ForEachProjectTreeNode(*this, nullptr, [&](PVirtualNode node) {
            const TProjectTreeViewNodeSource* const source = NodeSource(node);
            if (!source || !KeepsExpansion(*source)) return;
            // With nothing stored, vector maps start open and layers start closed, so the layers
            // are visible but their styles are not.
            const bool byDefault = dynamic_cast<const TVectMapNodeSource*>(source) != nullptr;
            SetExpanded(node, prefs.GetExpanded(source->ObjectID(), byDefault));
        });
        // The walk goes up to the root and keeps the last collapsed ancestor it meets. For a saved
        // style whose layer and map are both collapsed, the selection moves to the layer and then
        // to the map; if only the layer is collapsed, it stays on the layer.
        PVirtualNode selected = sources_->FindNode(prefs.ReadString(psUserAndProject, "", ProjectTreeSelectedPref, ""));
        // A node under a collapsed one gives way to the outermost collapsed ancestor.
        for (PVirtualNode parent = NodeParent(selected); parent; parent = NodeParent(parent))
            if (!Expanded(parent)) selected = parent;
        if (selected) SelectTreeNode(this, selected);
        // The top row is set after the expansion, since opening and closing nodes changes which
        // rows exist and where they lie.
        SetTopNode(sources_->FindNode(prefs.ReadString(psUserAndProject, "", ProjectTreeTopItemPref, "")));
    }
    // The scroll range follows the rows just made.
    doItemsLayout();
    header()->resizeSections(QHeaderView::ResizeToContents);
    updateGeometries();
    // A Qt scroll bar limits its value to its current range. Set before the layout and resizing
    // above, a saved position of 120 could be cut to a smaller old maximum.
    horizontalScrollBar()->setValue(prefs.ReadInteger(psUserAndProject, "", ProjectTreeHorPosPref, 0));
}

// Needs a project view, which Clear checks before the call, and a tree still full of nodes, since
// everything saved is read from them.
void TProjectTreeView::SaveState() {
    TProjectPrefs& prefs = projectView_->Prefs();
    ForEachProjectTreeNode(*this, nullptr, [&](PVirtualNode node) {
        const TProjectTreeViewNodeSource* const source = NodeSource(node);
        if (source && KeepsExpansion(*source)) prefs.SetExpanded(source->ObjectID(), Expanded(node));
    });
    const TProjectTreeViewNodeSource* const top = NodeSource(TopNode());
    // With no top node an empty string is written, so that an identifier from an earlier session
    // does not stay behind. The focused node below is treated the same way.
    prefs.WriteString(psUserAndProject, "", ProjectTreeTopItemPref, top ? top->ObjectID() : std::string());
    const TProjectTreeViewNodeSource* const focused = NodeSource(FocusedNode());
    prefs.WriteString(psUserAndProject, "", ProjectTreeSelectedPref, focused ? focused->ObjectID() : std::string());
    prefs.WriteInteger(psUserAndProject, "", ProjectTreeHorPosPref, horizontalScrollBar()->value());
}

void TProjectTreeView::Clear() {
    // The state has to be saved while the nodes still exist; an inactive view gets nothing
    // written.
    if (projectView_ && projectView_->Active()) SaveState();
    // viewClient_ stays attached, so that a later pvoOpenComplete from the same view can fill the
    // tree again.
    selectionClient_.DetachAll();
    styleClient_.DetachAll();
    BeginUpdate();
    TVirtualStringTree::Clear();
    sources_->Clear();
    EndUpdate();
    contextMenu_->Clear();
    // The menu is rebuilt empty here. UpdateContextMenu would put the search item back, because
    // projectView_ is still set when the view is merely closing.
    contextMenu_->Rebuild();
}

void TProjectTreeView::StoreExpanded(PVirtualNode node, bool value) {
    // Expansion by the user is stored at once, not only when the tree is cleared; changes made by
    // RestoreState are ignored.
    if (restoring_ || !projectView_) return;
    if (const TProjectTreeViewNodeSource* source = NodeSource(node)) projectView_->Prefs().SetExpanded(source->ObjectID(), value);
}

void TProjectTreeView::SortNode(PVirtualNode parent) {
    // A null parent sorts the maps at the top level. Nodes without a source count as equal, as the
    // comparison must return something for them.
    SortChildren(parent, [](PVirtualNode a, PVirtualNode b) {
        const TProjectTreeViewNodeSource* const sa = NodeSource(a);
        const TProjectTreeViewNodeSource* const sb = NodeSource(b);
        return sa && sb ? sa->Compare(*sb) : 0;
    });
}

// ---- Notifications

void TProjectTreeView::ProjectViewChanged(TProjectViewOperation operation, bool param, const std::string& id) {
    if (!projectView_) return;
    TProjectTreeViewNodeSourceList& sources = *sources_;
    switch (operation) {
    case pvoOpenComplete: Rebuild(); break;
    case pvoWillClose: Clear(); break;
    case pvoAddMap:
        // param tells adding from removing. An addition is ignored when the view does not know the
        // identifier or the tree already has its node, so a repeated notification makes no
        // duplicate.
        if (!param) {
            sources.RemoveNode(sources.FindMapNode(id));
        } else if (TMapView* const mapView = projectView_->FindMapView(id); mapView && !sources.FindMapNode(id)) {
            PVirtualNode const node = sources.AddMapNode(*mapView);
            // Sorting is skipped when the node already stands at its view's index. If it lands as
            // child 3 while the view has index 1, the whole level is sorted.
            if (ChildIndex(node) != mapView->GetIndex()) SortNode(nullptr);
        }
        break;
    case pvoAddLayer:
        if (!param) {
            sources.RemoveNode(sources.FindLayerNode(id));
        } else if (TLayerView* const layerView = projectView_->FindLayerView(id); layerView && !sources.FindLayerNode(id)) {
            PVirtualNode const mapNode = sources.FindMapNode(layerView->MapView()->Map().ID());
            // A layer whose map has no node is left out; AddMapNode makes the nodes below a map,
            // so the layer comes in with its map.
            if (!mapNode) break;
            PVirtualNode const node = sources.AddLayerNode(mapNode, *layerView);
            if (ChildIndex(node) != layerView->GetIndex()) SortNode(mapNode);
        }
        break;
    case pvoAddStyle:
        if (!param) {
            sources.RemoveNode(sources.FindStyleNode(id));
        } else if (TStyleView* const styleView = projectView_->FindStyleView(id); styleView && !sources.FindStyleNode(id)) {
            PVirtualNode const layerNode = sources.FindLayerNode(styleView->LayerView()->Layer().ID());
            if (!layerNode) break;
            sources.AddStyleNode(layerNode, *styleView);
            // Unlike maps and layers, styles are sorted after each addition, with no comparison of
            // positions first.
            SortNode(layerNode);
        }
        break;
    case pvoActivateMap:
    case pvoShowMap:
        if (PVirtualNode const node = sources.FindMapNode(id)) {
            sources.RepaintNode(node, false);
            // The menu is rebuilt even when another node has the focus, because its show-all and
            // hide-all items depend on the visibility of other nodes as well.
            UpdateContextMenu();
        }
        break;
    case pvoActivateLayer:
    case pvoShowLayer:
        if (PVirtualNode const node = sources.FindLayerNode(id)) {
            sources.RepaintNode(node, true);
            UpdateContextMenu();
        }
        break;
    case pvoShowStyle:
        if (PVirtualNode const node = sources.FindStyleNode(id)) {
            sources.RepaintNode(node, true);
            UpdateContextMenu();
        }
        break;
    case pvoReorderMaps: SortNode(nullptr); break;
    case pvoReorderLayers:
        // For this operation id names the map whose layers were reordered, not a layer.
        if (PVirtualNode const node = sources.FindMapNode(id)) SortNode(node);
        break;
    default: break;
    }
}

void TProjectTreeView::StoredObjectChanged(PVirtualNode node, bool withChildren, int32_t code) {
    // Changes other than a save are ignored. node may be null, as a source holds no node until
    // SetNode is called.
    if (code != socSaved || !node) return;
    sources_->RepaintNode(node, withChildren);
    UpdateContextMenu();
}

void TProjectTreeView::StyleChanged(TStoredObject* object, int32_t code) {
    auto* const style = dynamic_cast<TStyle*>(object);
    if (!style) return;
    if (code == socSaved) {
        if (PVirtualNode const node = sources_->FindStyleNode(style->ID())) {
            sources_->RepaintNode(node, true);
            UpdateContextMenu();
        }
    }
    // Codes below this one can refresh the menu even if the style has no node of its own: it is
    // enough that the focused layer is the one named by the style's LayerID.
    if (code >= socLockedByOther) return;
    const TProjectTreeViewNodeSource* const focused = NodeSource(FocusedNode());
    if (focused && dynamic_cast<const TLayerNodeSource*>(focused) && focused->ObjectID() == style->LayerID)
        UpdateContextMenu();
}

// ---- Context menu

void TProjectTreeView::UpdateContextMenu() {
    contextMenu_->Clear();
    if (projectView_) {
        // The item stays out of sight and exists for its shortcut: RunShortcut goes through the
        // menu's actions without looking at their visibility.
        contextMenu_->AddItem("Найти...", QKeySequence(Qt::CTRL | Qt::Key_F), [this](int32_t) { FindInTree(""); },
                              CI_HIDDEN);
        if (TProjectTreeViewNodeSource* const source = NodeSource(FocusedNode())) {
            contextMenu_->AddSeparator();
            source->FillContextMenu(*contextMenu_);
        }
    }
    contextMenu_->Rebuild();
}

void TProjectTreeView::FindInTree(const std::string& text) {
    FindInTreeView(this, Images(), text);
}

void TProjectTreeView::DoFocusChanged(PVirtualNode node) {
    // The base class handles the change first, so that the menu is then filled for the newly
    // focused node.
    TVirtualStringTree::DoFocusChanged(node);
    UpdateContextMenu();
}

// ---- Dragging

bool TProjectTreeView::AcceptsDrop(PVirtualNode source, PVirtualNode target, TDropMode mode) const {
    // Only a drop right onto a node counts; drops between nodes, onto empty space or onto the
    // dragged node itself are refused.
    if (mode != dmOnNode || !source || !target || source == target) return false;
    const TProjectTreeViewNodeSource* const from = NodeSource(source);
    const TProjectTreeViewNodeSource* const to = NodeSource(target);
    if (!from || !to) return false;
    // Raster and vector maps share the base class tested here, so either kind can be dropped on
    // the other. Layers, by contrast, must belong to the same map view.
    if (dynamic_cast<const TMapNodeSource*>(from) && dynamic_cast<const TMapNodeSource*>(to)) return true;
    return dynamic_cast<const TLayerNodeSource*>(from) && dynamic_cast<const TLayerNodeSource*>(to) &&
           from->GetMapView() == to->GetMapView();
}

void TProjectTreeView::DropNode(PVirtualNode source, PVirtualNode target, TDropMode mode) {
    if (!projectView_ || !AcceptsDrop(source, target, mode)) return;
    const TProjectTreeViewNodeSource* const from = NodeSource(source);
    const TProjectTreeViewNodeSource* const to = NodeSource(target);
    // Map sources return nullptr from GetLayerView, which separates the two cases. AcceptsDrop has
    // ensured that both nodes are of one kind, so the target has a layer view too.
    if (TLayerView* const dragged = from->GetLayerView()) {
        TLayerView* const onto = to->GetLayerView();
        // The last argument is true when the target stands before the dragged layer: dragging
        // index 4 onto 1 passes true, 1 onto 4 passes false. No node is moved here; the tree is
        // sorted when pvoReorderLayers arrives.
        dragged->MapView()->MoveLayerView(dragged, onto, onto->GetIndex() < dragged->GetIndex());
        return;
    }
    TMapView* const dragged = from->GetMapView();
    TMapView* const onto = to->GetMapView();
    projectView_->MoveMapView(dragged, onto, onto->GetIndex() < dragged->GetIndex());
}

bool TProjectTreeView::DoDragOver(PVirtualNode source, PVirtualNode target, TDropMode mode) {
    return AcceptsDrop(source, target, mode);
}

void TProjectTreeView::DoDragDrop(PVirtualNode source, PVirtualNode target, TDropMode mode) {
    try {
        DropNode(source, target, mode);
    } catch (...) {
        // Qt does not support exceptions leaving its event handling, so a failed move is reported
        // here and goes no further.
        Application().HandleException(std::current_exception());
    }
}

// ---- Mouse and keys

PVirtualNode TProjectTreeView::ImageNodeAt(const QPoint& pos) {
    PVirtualNode const node = NodeAt(pos);
    return node && NodeImageRect(node).contains(pos) ? node : nullptr;
}

void TProjectTreeView::mousePressEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    // A left click on an image only switches visibility. It returns without calling the base
    // class, so the click neither moves the focus nor starts a drag.
    if (event->button() == Qt::LeftButton && !DragSource()) {
        if (PVirtualNode const node = ImageNodeAt(pos)) {
            event->accept();
            try {
                NodeSource(node)->ToggleVisible();
            } catch (...) {
                Application().HandleException(std::current_exception());
            }
            return;
        }
    }
    // The node is selected before the popup menu opens, so that the menu holds the items of the
    // node under the pointer. A right click on empty space leaves the focus alone.
    if (event->button() == Qt::RightButton)
        if (PVirtualNode const node = NodeAt(pos)) SelectTreeNode(this, node);
    TVirtualStringTree::mousePressEvent(event);
}

void TProjectTreeView::mouseMoveEvent(QMouseEvent* event) {
    if (!DragSource() && ImageNodeAt(event->position().toPoint()))
        viewport()->setCursor(Qt::PointingHandCursor);
    else
        viewport()->unsetCursor();
    TVirtualStringTree::mouseMoveEvent(event);
}

void TProjectTreeView::mouseDoubleClickEvent(QMouseEvent* event) {
    // The base class is not called, so a double click runs the default menu item and has none of
    // the tree's own double-click effects, such as expanding.
    event->accept();
    if (FocusedNode()) contextMenu_->ExecuteDefault();
}

bool TProjectTreeView::RunShortcut(const QKeyEvent& event) {
    // Keypad Enter is treated as Return and the keypad modifier is dropped below, so shortcuts
    // match whichever of the two keys is pressed.
    const int key = event.key() == Qt::Key_Enter ? Qt::Key_Return : event.key();
    if (key == Qt::Key_unknown || key == 0) return false;
    const QKeySequence sequence(QKeyCombination(event.modifiers() & ~Qt::KeypadModifier, static_cast<Qt::Key>(key)));
    QAction* const action = FindShortcutAction(*popup_, sequence);
    // A disabled action counts as not found, and the key goes on to the text search or the base
    // class.
    if (!action || !action->isEnabled()) return false;
    // The command may rebuild the menu and delete this action, so action must not be used after
    // this line.
    action->trigger();
    return true;
}

void TProjectTreeView::keyPressEvent(QKeyEvent* event) {
    // Shortcuts come first, so a menu item bound to a plain letter wins over the search.
    if (RunShortcut(*event)) {
        event->accept();
        return;
    }
    const QString text = event->text();
    // Shift is deliberately not in the mask: a capital letter starts the search too, while Ctrl,
    // Alt and Meta combinations do not.
    const bool plain = (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) == 0;
    // Arrow and function keys give no text, and a space is neither a letter nor a digit; such keys
    // reach the base class. Typing "7" opens the search already holding "7".
    if (plain && text.size() == 1 && text.at(0).isLetterOrNumber()) {
        event->accept();
        FindInTree(text.toStdString());
        return;
    }
    TVirtualStringTree::keyPressEvent(event);
}

} // namespace korvo
