// The shape editor: loading, hit testing, the mouse states, painting, the
// change protocol, notifications and the window; the changes and the menu
// are in ShapeEditorCommands.cpp. See the header.
#include "editing/ShapeEditors.h"

#include <QPointer>

#include <algorithm>
#include <cmath>
#include <exception>

#include "base/LogFiles.h"
#include "baseui/Application.h"
#include "baseui/Prompter.h"
#include "baseui/ZeControlUtils.h"
#include "editing/Cursors.h"
#include "editing/EditingMarks.h"
#include "editing/GisGlues.h"
#include "editing/KorvoOptions.h"
#include "editing/LayerEditors.h"
#include "editing/PaintHints.h"
#include "editing/ShapeEditorChanges.h"
#include "figures/ObjProps.h"
#include "model/DataTransactions.h"
#include "model/GisDatabases.h"
#include "model/MapObjects.h"
#include "model/MapObjectsClients.h"
#include "model/OtherSessions.h"
#include "model/ProjectViews.h"
#include "model/SelectedObjects.h"
#include "model/StoredObjects.h"
#include "platform/Exceptions.h"
#include "platform/MessageQueue.h"
#include "platform/UIServices.h"
#include "platform/gdi/Gdi.h"
#include "render/DeviceInfos.h"
#include "render/GraphicUtils.h"
#include "render/Projections.h"

namespace korvo {

namespace cc = ContoursAndComplex;
using Geomet::TDPoint;
using namespace Topo;

// The numbers stay 0 until InitShapeEditorsUnit has run; IdleMove also uses 0 as its starting
// value for "no cursor chosen".
TCursor SE_SELECT_VERTEX = 0, SE_SELECT_LINE_EDGE = 0, SE_SELECT_ARC_EDGE = 0, SE_INSERT_VERTEX = 0,
        SE_DELETE_VERTEX = 0, SE_OFFSET_EDGES = 0, SE_INSERT_CROSS_VERTEXES = 0, SE_EDGE_ERASER = 0,
        SE_MOVE_CURVEPATH_VERTEX = 0, SE_MOVE_LINEPATH_VERTEX = 0;

void InitShapeEditorsUnit() {
    // A nonzero first cursor marks the registration as done, so further calls return at once.
    if (SE_SELECT_VERTEX != 0) return;
    TCursor number = RegisterCursors({"SE_SELECT_VERTEX", "SE_SELECT_LINE_EDGE", "SE_SELECT_ARC_EDGE",
                                      "SE_INSERT_VERTEX", "SE_DELETE_VERTEX", "SE_OFFSET_EDGES",
                                      "SE_INSERT_CROSS_VERTEXES", "SE_EDGE_ERASER", "SE_MOVE_CURVEPATH_VERTEX",
                                      "SE_MOVE_LINEPATH_VERTEX"});
    // The numbers are handed out consecutively from the returned one, so this list must keep
    // exactly the order of the names above.
    for (TCursor* cursor : {&SE_SELECT_VERTEX, &SE_SELECT_LINE_EDGE, &SE_SELECT_ARC_EDGE, &SE_INSERT_VERTEX,
                            &SE_DELETE_VERTEX, &SE_OFFSET_EDGES, &SE_INSERT_CROSS_VERTEXES, &SE_EDGE_ERASER,
                            &SE_MOVE_CURVEPATH_VERTEX, &SE_MOVE_LINEPATH_VERTEX})
        *cursor = number++;
}

namespace {

constexpr TColor kShapeDragColor = 0x3C14DC;
constexpr TColor kShapeBandColor = 0xB48246;
constexpr uint8_t kShapeDottedPen = 2;
// In milliseconds, the unit of Ticks.
constexpr uint32_t kShapePressDelay = 1000;
constexpr TColor kShapeHighlight = 0xFF000000 | COLOR_HIGHLIGHT;

// Raises a Busy counter for its lifetime.
class TShapeBusyScope {
public:
    // Holds a reference, so the counter must outlive the scope. The decrement in the destructor
    // also runs when an exception leaves the block, as SetObject's may; without it MouseMove would
    // go on ignoring input.
    explicit TShapeBusyScope(int32_t& busy) : busy_(busy) { ++busy_; }
    ~TShapeBusyScope() { --busy_; }
    TShapeBusyScope(const TShapeBusyScope&) = delete;
    TShapeBusyScope& operator=(const TShapeBusyScope&) = delete;

private:
    int32_t& busy_;
};

TShapeEditorClock& ShapeEditorClock() {
    // An empty function until SetShapeEditorClock installs one; Ticks then falls back to the
    // steady clock.
    static TShapeEditorClock clock;
    return clock;
}

// The edges of the contour, each once, in chain order.
std::vector<TTopoEdge*> ShapeContourEdges(const TTopoContour& contour) {
    // A segment without an edge list is skipped. The search compares the net's edges behind the
    // segment edges, so an edge the contour runs along twice appears once, at its first place.
    std::vector<TTopoEdge*> edges;
    for (const ComPtr<TTopoSegment>& segment : contour.Segments()) {
        if (!segment->Edges()) continue;
        for (const ComPtr<TSegmentEdge>& edge : *segment->Edges())
            if (std::find(edges.begin(), edges.end(), edge->Edge()) == edges.end()) edges.push_back(edge->Edge());
    }
    return edges;
}

} // namespace

// After the swap the parameter holds the previous clock, which goes back to the caller so that it
// can be reinstated later.
TShapeEditorClock SetShapeEditorClock(TShapeEditorClock clock) {
    std::swap(ShapeEditorClock(), clock);
    return clock;
}

// ---- TObjectShapeEditorLink

TObjectShapeEditorLink::TObjectShapeEditorLink(TObjectShapeEditor* editor) : Editor(editor) {}

// The editor's destructor clears Editor before it destroys the link, so the call back happens only
// when the link goes first.
TObjectShapeEditorLink::~TObjectShapeEditorLink() {
    if (Editor) Editor->ForgetLink();
}

void TObjectShapeEditorLink::FormClosed(TEditContourPropertiesForm*) {
    if (Editor) Editor->ForgetContourForm();
}

bool TObjectShapeEditorLink::IsVertexSelected(TTopoVertex* vertex) {
    // Editor is null once the editor is being destroyed, hence the test before each use in this
    // class.
    return Editor && Editor->VertexSelection().Contains(vertex);
}

void TObjectShapeEditorLink::BeginSelect() {
    // Opens an update that EndSelect must close. The SelectVertex and SelectEdge calls in between
    // nest inside it, so the window and the form hear of the changes once, at the end.
    if (Editor) Editor->BeginSelectionUpdate();
}

void TObjectShapeEditorLink::SelectVertex(TTopoVertex* vertex, bool select) {
    if (Editor) Editor->SelectVertex(vertex, select);
}

void TObjectShapeEditorLink::SelectEdge(TTopoEdge* edge, bool select) {
    if (Editor) Editor->SelectEdge(edge, select);
}

void TObjectShapeEditorLink::EndSelect() {
    if (Editor) Editor->EndSelectionUpdate();
}

void TObjectShapeEditorLink::SetEdgeConvexity(TTopoEdge* edge, double convexity) {
    if (Editor && edge) Editor->ChangeConvexity({edge}, "Изменение свойств дуги", convexity);
}

void TObjectShapeEditorLink::MoveVertex(TTopoVertex* vertex, const TDPoint& point) {
    if (Editor && vertex) Editor->MoveVertices({vertex}, {point}, "Изменение свойств вершины");
}

void TObjectShapeEditorLink::DeleteVertices(TTopoVertex* vertex) {
    if (Editor && vertex) Editor->DeleteVertices({vertex});
}

void TObjectShapeEditorLink::ShowVertex(TTopoVertex* vertex) {
    if (!Editor || !vertex) return;
    const TDPoint p = vertex->Point();
    Editor->ShowVertexAt(p);
}

TEditWindow* TObjectShapeEditorLink::GetEditWindow() {
    return Editor ? Editor->Window() : nullptr;
}

TPrefs* TObjectShapeEditorLink::GetPrefs() {
    return Editor && Editor->ProjectView() ? &Editor->ProjectView()->Prefs() : nullptr;
}

// ---- Construction and loading

TObjectShapeEditor::TObjectShapeEditor(TProjectView* projectView, TEditWindowNavigator* navigator,
                                       TTheme* glueFilter, TAdjusterState* state)
    : TGisAdjuster(projectView, glueFilter, state), navigator_(navigator),
      offsetPoint_(std::make_unique<TOffsetPoint>()), circlePreserve_(new TCirclePreserveModifier) {
    // The net, the notification client and the editing mark below are all built on the database,
    // so a missing one stops the construction here.
    TGisDatabase* const database = GetDatabase();
    if (!database) throw Exception("Не задана база данных (TObjectShapeEditor.Create)");
    guideHint_ = new TPaintHint(false);
    // The pen colour is XORed with the window colour so that drawing in XOR mode over the window
    // background yields the guide colour. With a background of FFFFFF and a guide of 0000FF the
    // pen is FFFF00, and FFFFFF xor FFFF00 gives 0000FF.
    guideHint_->SetPen(
        MakePenInfo(kShapeDottedPen, ColorToRGB(clWindow) ^ KorvoOptions().GuideColor, kPenModeXor, 0, 0));
    dragHint_ = new TPaintHint(true);
    dragHint_->SetOverlay(false);
    dragHint_->SetPen(MakePenInfo(kPenStyleSolid, kShapeDragColor, kPenModeCopy, 0, 0));
    bandHint_ = new TPaintHint(false);
    bandHint_->SetOverlay(false);
    bandHint_->SetPen(MakePenInfo(kShapeDottedPen, kShapeBandColor, kPenModeCopy, 0, 0));
    bandHint_->SetBrush(MakeBrushInfo(kBrushStyleSolid, kShapeBandColor, 0xFFFFFF, 3));
    // LockObjects looks identifiers up with Find before it locks, and each identifier has one
    // entry and so one unlock.
    lockedIDs_.SetSorted(true);
    lockedIDs_.SetDuplicates(TDuplicates::dupIgnore);
    net_ = std::make_unique<TTopoNet>(*database);
    // The selection and the hot item are plain pointers into the net, so they are dropped as the
    // vertex is destroyed. Both the selected list and its snapshot forget it.
    net_->OnVertexDestroy = [this](TTopoVertex* vertex) {
        vertexSelection_.Forget(vertex);
        if (hotVertex_ == vertex) hotVertex_ = nullptr;
    };
    net_->OnEdgeDestroy = [this](TTopoEdge* edge) {
        edgeSelection_.Forget(edge);
        if (hotEdge_ == edge) hotEdge_ = nullptr;
        // A pointer kept here would be read by UpdatePreviews during a bend.
        if (bentEdge_ == edge) bentEdge_ = nullptr;
    };
    mapObjectsClient_ = std::make_unique<TMapObjectsNotifyClient>(
        [this](int32_t kind, const std::string& id, bool local, uint8_t phase, int32_t value, const std::string&) {
            MapObjectsChanged(kind, id, local, phase, value);
        });
    // The list gets a raw pointer to a client whose callback captures this editor, so the
    // destructor has to remove it before the client is freed.
    database->DbClient().MapObjectsNotifyList.AddClient(mapObjectsClient_.get());
    editingMark_ = std::make_unique<TObjectEditingMark>(
        *database, [this](TOtherEditorEvent event, const std::string& user) { OtherEditor(event, user); });
    link_ = std::make_unique<TObjectShapeEditorLink>(this);
    contourForm_ = std::make_unique<TEditContourPropertiesForm>(nullptr, nullptr);
    // The form is given a raw pointer to the link. That is why the destructor resets the form
    // before the link.
    contourForm_->SetLink(link_.get());
    optionsClient_ = std::make_unique<TKorvoOptionsNotifyClient>(
        [this](TKorvoOptions& options, uint8_t) { AmbiguityCheck = options.AmbiguousGlueEnabled; });
    KorvoOptions().NotifyList().AddClient(optionsClient_.get());
    // The client above only reports later changes of the options, so the present value is read
    // once by hand.
    AmbiguityCheck = KorvoOptions().AmbiguousGlueEnabled;
}

TObjectShapeEditor::~TObjectShapeEditor() {
    // Unsubscribing comes first, so that no option or map object notification reaches an editor
    // that is half taken down.
    KorvoOptions().NotifyList().RemoveClient(optionsClient_.get());
    if (TGisDatabase* database = GetDatabase())
        database->DbClient().MapObjectsNotifyList.RemoveClient(mapObjectsClient_.get());
    // Needs the database and the list of locked identifiers, so it runs while both are still at
    // hand.
    UnLockObjects();
    editingMark_.reset();
    // From here on the link's methods do nothing, whatever the form calls while it is being
    // destroyed.
    if (link_) link_->Editor = nullptr;
    contourForm_.reset();
    link_.reset();
    edgeOffset_.reset();
    newSegment_ = nullptr;
    vertexSelection_.SetSelected(nullptr, false);
    edgeSelection_.SetSelected(nullptr, false);
    // The net's items are destroyed with it, and without handlers they no longer call back into
    // this object.
    net_->OnVertexDestroy = nullptr;
    net_->OnEdgeDestroy = nullptr;
    net_.reset();
}

void TObjectShapeEditor::SetObject(const std::string& objectID, int32_t shapeIndex) {
    const TUIWaitCursor wait;
    // Raises the counter MouseMove tests, so moves that arrive while the net is being rebuilt are
    // ignored.
    const TShapeBusyScope busyScope(busy_);
    state_ = 0;
    edgeOffset_.reset();
    vertexSelection_.SetSelected(nullptr, false);
    edgeSelection_.SetSelected(nullptr, false);
    // The selections are empty by now, so this empties the snapshots too; otherwise they would
    // keep pointers to items that net_->Clear destroys.
    vertexSelection_.TakeSnapshot();
    edgeSelection_.TakeSnapshot();
    hotVertex_ = nullptr;
    hotEdge_ = nullptr;
    bentEdge_ = nullptr;
    newSegment_ = nullptr;
    topoObject_ = nullptr;
    topoContour_ = nullptr;
    // The form lets go of the old contour before the net behind it is cleared.
    if (contourForm_) contourForm_->SetContour(nullptr);
    net_->Clear();
    const TObjectShapeRef ref = MakeObjectShapeRef(objectID, shapeIndex, 0);
    // Compared before objectID_ is replaced. A reload of the same object, as MapObjectsChanged
    // requests, must not take the editing mark again or repeat the notice.
    const bool another = ref.ObjectID != objectID_;
    objectID_ = ref.ObjectID;
    shapeIndex_ = ref.ShapeIndex;
    topoObject_ = net_->AddObject(objectID_, 1);
    // On this exception topoContour_ is still null, and the mouse handlers and Paint return early
    // on that.
    if (shapeIndex_ < 0 || shapeIndex_ >= topoObject_->Contours().Count())
        throw Exception("Форма объекта не найдена (TObjectShapeEditor.SetObject)");
    topoContour_ = topoObject_->Contours().Get(shapeIndex_);
    // The object is not locked while it is open (only each change locks it):
    // a second editor of it is told whose came first.
    if (another)
        if (const std::string holder = editingMark_->Take(objectID_); !holder.empty())
            PostNotice(Format(kShapeEditedByOtherText, {ObjectTitle(), OtherUserPhrase(holder)}));
    RefreshShape();
}

std::string TObjectShapeEditor::ObjectTitle() const {
    std::string layer;
    // With no database, no loaded object or an unknown layer, the layer name stays empty and the
    // title is made from the identifier alone.
    if (TGisDatabase* const database = GetDatabase(); database && topoObject_)
        if (const TStoredObject* found = database->GetProvider(sokLayers).FindObject(topoObject_->LayerID))
            layer = found->GetCaption();
    return MapObjectTitle(objectID_, layer);
}

// ---- Selection

void TObjectShapeEditor::BeginSelectionUpdate() {
    // Only the outermost call takes snapshots. If SelectVertex runs inside an open update, the
    // depth goes 1, 2, 1 and the snapshot still shows the state before the whole group.
    if (selectionUpdateDepth_++ > 0) return;
    vertexSelection_.TakeSnapshot();
    edgeSelection_.TakeSnapshot();
}

void TObjectShapeEditor::EndSelectionUpdate() {
    if (--selectionUpdateDepth_ > 0) return;
    // An End without its Begin would leave the depth at -1, and the next Begin would then not be
    // closed by its own End; setting 0 restores the balance.
    selectionUpdateDepth_ = 0;
    std::vector<TTopoNetObject*> edges;
    edgeSelection_.GetChanges(edges);
    std::vector<TTopoNetObject*> vertices;
    vertexSelection_.GetChanges(vertices);
    // A changed edge counts as a change of both its ends, so these join the list the form
    // receives. Selecting edge A-B alone thus reports A and B. Any change among the edges also
    // lets go of the new segment.
    if (!edges.empty()) {
        ReleaseNewSegment();
        for (TTopoNetObject* item : edges) {
            auto* edge = static_cast<TTopoEdge*>(item);
            for (TTopoVertex* end : {edge->Src(), edge->Dst()})
                if (std::find(vertices.begin(), vertices.end(), end) == vertices.end()) vertices.push_back(end);
        }
    }
    if (Window() && (!edges.empty() || !vertices.empty())) Window()->Invalidate();
    if (!vertices.empty() && contourForm_ && !contourFormClosed_) {
        std::vector<TTopoVertex*> changed;
        for (TTopoNetObject* item : vertices) changed.push_back(static_cast<TTopoVertex*>(item));
        contourForm_->SelectionChanged(changed);
    }
    UpdateContextMenu();
}

void TObjectShapeEditor::SelectVertex(TTopoVertex* vertex, bool selected) {
    BeginSelectionUpdate();
    vertexSelection_.SetSelected(vertex, selected);
    EndSelectionUpdate();
}

void TObjectShapeEditor::SelectEdge(TTopoEdge* edge, bool selected) {
    BeginSelectionUpdate();
    edgeSelection_.SetSelected(edge, selected);
    EndSelectionUpdate();
}

void TObjectShapeEditor::ClearSelection() {
    // One update around both lists, so clearing them causes a single repaint and a single report
    // to the form.
    BeginSelectionUpdate();
    vertexSelection_.SetSelected(nullptr, false);
    edgeSelection_.SetSelected(nullptr, false);
    EndSelectionUpdate();
}

void TObjectShapeEditor::SetState(uint8_t state) {
    // Returning early avoids rebuilding the context menu when nothing changed.
    if (state == state_) return;
    state_ = state;
    UpdateContextMenu();
}

TTopoSegment* TObjectShapeEditor::CurrentSegment() const {
    std::vector<TTopoNetObject*> segments;
    // A vertex or edge may be linked to segments of several contours, so the candidates are
    // filtered by the edited one. The hot vertex's segments are looked at before the hot edge's,
    // and null means that none belongs to this contour.
    if (hotVertex_) CollectLinkedTopoItems(hotVertex_, TTopoClass::Segment, segments);
    if (hotEdge_) CollectLinkedTopoItems(hotEdge_, TTopoClass::Segment, segments);
    for (TTopoNetObject* item : segments) {
        auto* segment = static_cast<TTopoSegment*>(item);
        if (segment->Contour() == topoContour_) return segment;
    }
    return nullptr;
}

void TObjectShapeEditor::ReleaseNewSegment() {
    newSegment_ = nullptr;
}

// ---- Change protocol

ComPtr<IDataTransaction> TObjectShapeEditor::StartChange(const std::string& caption) {
    // Every StartChange is followed by an EndChange, also when it fails.
    ++changeDepth_;
    // Kept because LockObjects passes it along with each lock of this change.
    changeCaption_ = caption;
    ComPtr<IDataTransaction> transaction = GetDatabase()->StartTransaction(nullptr, caption, true);
    // MapObjectsChanged compares incoming values with this one, so the editor does not react to
    // notifications of its own transaction.
    ownTransactionValue_ = transaction->GetUniqueValue();
    return transaction;
}

void TObjectShapeEditor::EndChange() {
    if (changeDepth_ > 0) --changeDepth_;
    // With nested changes the locks stay until the outermost one ends; the shape is refreshed at
    // each level.
    if (changeDepth_ == 0) UnLockObjects();
    // A segment that no longer belongs to a contour is not held on to after the change.
    if (newSegment_ && !newSegment_->Contour()) newSegment_ = nullptr;
    RefreshShape();
}

void TObjectShapeEditor::LockObjects(const std::vector<TTopoObject*>& objects) {
    // All or nothing: if one object cannot be locked, the locks taken so far are released,
    // including those of earlier calls, and the exception goes on to the caller.
    try {
        for (TTopoObject* object : objects) {
            // Only the first twelve characters identify the lock, so identifiers that differ after
            // them share one.
            const std::string id = object->ObjectID.substr(0, 12);
            int index = -1;
            if (lockedIDs_.Find(id, index)) continue;
            GetDatabase()->MapObjects().LockObjectForChange(id, changeCaption_);
            // Recorded only after the lock succeeded, so UnLockObjects does not try to release one
            // that was refused.
            lockedIDs_.Add(id);
        }
    } catch (...) {
        UnLockObjects();
        throw;
    }
}

void TObjectShapeEditor::UnLockObjects() noexcept {
    TGisDatabase* const database = GetDatabase();
    for (int i = 0; database && i < lockedIDs_.Count(); ++i) {
        // The try block sits inside the loop: a failed unlock is logged and the remaining objects
        // still get theirs. The list is cleared afterwards either way, so a failed one is not
        // tried again.
        try {
            database->MapObjects().UnlockObject(lockedIDs_.Get(i));
        } catch (const std::exception& error) {
            LogException(error, "TObjectShapeEditor.UnLockObjects");
        }
    }
    lockedIDs_.Clear();
}

void TObjectShapeEditor::RefreshShape() {
    // Flags is rebuilt from nothing. Bit 1 marks the vertices of the edited contour, which hit
    // testing, the selection band and the handles depend on; bit 2 marks shared ones, which
    // PaintHandles shows differently.
    net_->ForEachVertex([](TTopoVertex* vertex, bool&) { vertex->Flags = 0; });
    if (topoContour_)
        ForEachContourVertex(*topoContour_, [](TTopoVertex* vertex) {
            vertex->Flags |= 1;
            return true;
        });
    net_->ForEachVertex([this](TTopoVertex* vertex, bool&) {
        const std::vector<TTopoObject*> users = TopoObjectsUsing(vertex);
        bool shared = false;
        // Each pair of users is tested once, for three users 0-1, 0-2 and 1-2, until a pair's
        // relation kind differs from 3. A vertex with fewer than two users has no pair and is not
        // shared.
        for (size_t i = 0; i < users.size() && !shared; ++i)
            for (size_t j = i + 1; j < users.size() && !shared; ++j)
                shared = net_->LayersRelationKind(users[i]->LayerID, users[j]->LayerID) != 3;
        if (shared)
            vertex->Flags |= 2;
        else
            vertex->Flags &= uint8_t(~2);
    });
    // The change may have replaced what lay under the cursor; the next idle move finds the hot
    // items again.
    hotVertex_ = nullptr;
    hotEdge_ = nullptr;
    UpdateContextMenu();
    UpdateForm(true);
    if (Window()) Window()->Invalidate();
}

void TObjectShapeEditor::UpdateForm(bool full) {
    // A form that has been closed is left alone. Otherwise full hands it the contour again, while
    // a partial update only repaints the grid with the values it has.
    if (!contourForm_ || contourFormClosed_) return;
    if (full)
        contourForm_->SetContour(topoContour_);
    else
        contourForm_->Grid->viewport()->update();
}

void TObjectShapeEditor::ShowVertexAt(const TDPoint& point) {
    // A rectangle of zero size with a margin of 0, so the request concerns the place itself and no
    // extent around it.
    if (navigator_) navigator_->FitWorldBounds({point.X, point.Y, point.X, point.Y}, 0);
}

// ---- Notifications

void TObjectShapeEditor::MapObjectsChanged(int32_t kind, const std::string& id, bool local, uint8_t phase,
                                           int32_t value) {
    // The editor's own changes end with EndChange, which refreshes the shape, so no reload is
    // wanted for them. A value of 0 is not taken as a match.
    if (value == ownTransactionValue_ && value != 0) return;
    // Without a message queue the calls below may detach the editor at once, and the list holding
    // it may own the last reference.
    const ComPtr<TObjectShapeEditor> self(this);
    const bool before = (phase & 1) != 0;
    // Kinds 1 and 2 only note the value they came with; the reload waits for kind 4 with that
    // value. If several objects change under value 57, the shape is loaded once, when kind 4
    // arrives with 57.
    if (kind == 4 && value == pendingReloadValue_ && pendingReloadValue_ != 0) {
        pendingReloadValue_ = 0;
        RunHandlingErrors([this] { SetObject(objectID_, shapeIndex_); });
        return;
    }
    if (objectID_.empty()) return;
    const bool edited = id == objectID_;
    // A local change counts only for the edited object. One from another session counts for each
    // object found in the net, since the net may hold objects besides the edited one.
    if (local && !before && edited) {
        if (kind == 1) pendingReloadValue_ = value;
        if (kind == 2) PostFinishEditing();
    } else if (!local && !before && net_->FindObject(id)) {
        if (kind == 1) pendingReloadValue_ = value;
        if (kind == 2 && !edited) pendingReloadValue_ = value;
        if (kind == 2 && edited) {
            const std::string user = GetDatabase()->OtherSessions().UserOfSender();
            // The text is put together here, while the object is still loaded and its layer can be
            // named.
            PostFinishEditing(Format(kShapeDeletedByOtherText, {ObjectTitle(), ByOtherUserPhrase(user)}));
        }
    }
}

void TObjectShapeEditor::FinishEditing() {
    // The window's list may hold the last reference.
    const ComPtr<TObjectShapeEditor> self(this);
    DetachEditor(this);
}

void TObjectShapeEditor::PostFinishEditing(const std::string& notice) {
    const ComPtr<TObjectShapeEditor> self(this);
    // Closing is put off through the queue, so the editor is not detached in the middle of the
    // notification or mouse call that asked for it. The posted function holds a reference until it
    // has run.
    TMessageQueue* const queue = TMessageQueue::Current();
    if (queue)
        queue->Post([self] { self->FinishEditing(); });
    else
        FinishEditing();
    if (!notice.empty()) PostNotice(notice);
}

void TObjectShapeEditor::PostNotice(const std::string& text) {
    // An editor not yet in its window is opening in its navigator's.
    const QPointer<QWidget> window(Window() ? Window() : navigator_ ? navigator_->Window() : nullptr);
    // A notice, not a modal box: what another user did never takes the
    // keyboard from a value the user is typing somewhere else.
    const auto show = [text, window] { ShowNoticeOver(window.data(), text, MB_ICONINFORMATION); };
    if (TMessageQueue* const queue = TMessageQueue::Current())
        queue->Post(show);
    else
        show();
}

void TObjectShapeEditor::OtherEditor(TOtherEditorEvent event, const std::string& user) {
    const char* const text = event == TOtherEditorEvent::Opened ? kShapeOpenedByOtherText : kShapeEditedByOtherText;
    PostNotice(Format(text, {ObjectTitle(), OtherUserPhrase(user)}));
}

// ---- Hit testing

TTopoVertex* TObjectShapeEditor::FindVertexAt() const {
    const TDeviceInfo& info = GetDeviceInfo();
    // The comparison is made in device coordinates, so the reach of a handle stays the same on
    // screen at any scale. Vertices outside the edited contour are skipped, and the first hit ends
    // the walk.
    const TPoint cursor = info.WorldToDevice(AdjustedPoint());
    TTopoVertex* found = nullptr;
    net_->ForEachVertex([&](TTopoVertex* vertex, bool& cont) {
        if ((vertex->Flags & 1) != 0 && PointOnGrabHandle(info.WorldToDevice(vertex->Point()), cursor, -1)) {
            found = vertex;
            cont = false;
        }
    });
    return found;
}

TTopoEdge* TObjectShapeEditor::FindEdgeAt() const {
    if (!topoContour_) return nullptr;
    const TDeviceInfo& info = GetDeviceInfo();
    const double scale = info.Projection().GetScale();
    const int32_t half = GetGrabHandleSize() / 2;
    const TDPoint point = AdjustedPoint();
    TTopoEdge* found = nullptr;
    net_->ForEachEdge([&](TTopoEdge* edge, bool& cont) {
        if (!HasLinkedItem(edge, TTopoClass::Contour, topoContour_)) return;
        // The reach is half a grab handle, by integer division. With handles of 9 pixels half is
        // 4, so an edge 3 pixels away is hit and one 4 pixels away is not.
        if (info.WorldLengthToDevice(edge->DistanceTo(point), scale) < half) {
            found = edge;
            cont = false;
        }
    });
    return found;
}

std::vector<TTopoEdge*> TObjectShapeEditor::GluedEdges() const {
    std::vector<TTopoEdge*> edges;
    TGlueEdgeEnum parts;
    for (InitGlueEdgeEnum(parts, Glue()); !GlueEdgeEnumDone(parts); GlueEdgeEnumNext(parts)) {
        const auto* glue = dynamic_cast<const TMapObjectEdgeGlue*>(GlueEdgeEnumCurrent(parts));
        // The glue may lie on other objects or on other shapes of this object; only parts on the
        // edited shape are kept.
        if (!glue || glue->ObjectID != objectID_ || glue->ShapeIndex != shapeIndex_) continue;
        // The glue carries coordinates, not net items, so the edge is looked up by its end points
        // and convexity. A part whose ends are not vertices of the net is skipped.
        TTopoVertex* a = net_->FindVertex(glue->Edge.P1);
        TTopoVertex* b = net_->FindVertex(glue->Edge.P2);
        if (!a || !b) continue;
        bool reversed = false;
        TTopoEdge* edge = net_->FindEdge(a, b, glue->Edge.Convexity, reversed);
        // The direction reported in reversed plays no role here: both directions give the same
        // edge, which is listed once.
        if (edge && std::find(edges.begin(), edges.end(), edge) == edges.end()) edges.push_back(edge);
    }
    return edges;
}

std::vector<TTopoEdge*> TObjectShapeEditor::SelectedGluedEdges() const {
    std::vector<TTopoEdge*> edges = GluedEdges();
    std::vector<TTopoEdge*> selected;
    for (TTopoEdge* edge : edges)
        if (edgeSelection_.Contains(edge)) selected.push_back(edge);
    // Selected edges take precedence and may be several. With none selected a single glued edge is
    // still a clear choice, but two or more are not, and the result is empty. Glue on E1 and E2
    // gives nothing, and with E2 selected it gives E2.
    if (!selected.empty()) return selected;
    if (edges.size() >= 2) edges.clear();
    return edges;
}

// ---- Mouse

uint32_t TObjectShapeEditor::Ticks() const {
    const auto now = ShapeEditorClock() ? ShapeEditorClock()() : std::chrono::steady_clock::now();
    // Cut to 32 bits, the count wraps after about 49.7 days, so only differences of two values are
    // meaningful.
    return uint32_t(std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count());
}

bool TObjectShapeEditor::ThresholdPassed(const TPoint& point) const {
    const int32_t half = GetGrabHandleSize() / 2;
    // Either a move of more than half a handle along one axis or a press longer than
    // kShapePressDelay starts the drag. The unsigned subtraction survives a wrap: pressed at
    // 4294967290 and now at 10 gives 16. Time alone triggers nothing, because the test runs only
    // on a mouse move.
    return std::abs(point.X - pressPoint_.X) > half || std::abs(point.Y - pressPoint_.Y) > half ||
           uint32_t(Ticks() - pressTime_) > kShapePressDelay;
}

void TObjectShapeEditor::IdleMove(TShiftState shift) {
    // IdlePress acts on the items found here. A vertex wins over an edge, as the edges meeting at
    // it lie within reach too.
    hotVertex_ = FindVertexAt();
    hotEdge_ = hotVertex_ ? nullptr : FindEdgeAt();
    const bool ctrl = (shift & ssCtrl) != 0;
    TCursor cursor = 0;
    if (hotVertex_)
        cursor = ctrl ? SE_DELETE_VERTEX : SE_SELECT_VERTEX;
    else if (hotEdge_ && ctrl)
        cursor = SelectedGluedEdges().size() >= 2 ? SE_INSERT_CROSS_VERTEXES : SE_INSERT_VERTEX;
    else if (hotEdge_)
        cursor = hotEdge_->IsStraight() ? SE_SELECT_LINE_EDGE : SE_SELECT_ARC_EDGE;
    else if (ctrl)
        cursor = SE_SELECT_VERTEX;
    else
        return;
    GetValidOwner().SetCursor(cursor);
    SetHandled();
}

void TObjectShapeEditor::MouseMove(TShiftState shift, const TPoint& point) {
    if (busy_ > 0) return;
    const ComPtr<TObjectShapeEditor> self(this);
    TGisAdjuster::MouseMove(shift, point);
    // Checked after the base class has handled the move, since the window may be gone by then.
    if (!Window() || !topoContour_) return;
    // State 0 is idle, 1 draws the selection band, 2 and 3 are presses on a vertex or straight
    // edge and on an arc that wait for the threshold, 4 drags vertices, 5 bends an arc and 6
    // offsets edges.
    switch (state_) {
    case 0:
        IdleMove(shift);
        break;
    case 1:
        // The band is kept in projected coordinates. IdlePress projects its start and BandRelease
        // projects the vertices, so all three can be compared.
        bandEnd_ = GetDeviceInfo().DeviceToPaper(point);
        SetHandled();
        break;
    case 2:
        if (ThresholdPassed(point)) StartVertexDrag(point);
        SetHandled();
        break;
    case 3:
        if (ThresholdPassed(point)) StartArcBend();
        SetHandled();
        break;
    case 4:
        VertexDragMove();
        break;
    case 5:
        // During a bend dragStart_ no longer holds the place of the press but the point the arc
        // has to pass through.
        dragStart_ = AdjustedPoint();
        GetValidOwner().SetCursor(SE_SELECT_ARC_EDGE);
        SetHandled();
        break;
    case 6:
        if (edgeOffset_) edgeOffset_->TrackPoint(AdjustedPoint());
        GetValidOwner().SetCursor(SE_OFFSET_EDGES);
        SetHandled();
        break;
    default:
        SetHandled();
        break;
    }
    UpdatePreviews();
}

void TObjectShapeEditor::UpdatePreviews() {
    // Stays empty outside state 1. Handing over an empty contour is how the band disappears after
    // the release; dragHint_ is emptied the same way at the end.
    const cc::TBorrowedContour band;
    if (state_ == 1) {
        band->MoveTo(bandStart_);
        band->LineTo({bandEnd_.X, bandStart_.Y});
        band->LineTo(bandEnd_);
        band->LineTo({bandStart_.X, bandEnd_.Y});
        band->CloseLine();
    }
    bandHint_->SetContour(band.Get());
    if (state_ == 6 && edgeOffset_) {
        dragHint_->SetContour(&edgeOffset_->ModifierList().Contour());
    } else if (state_ == 4 && modifiers_) {
        dragHint_->SetContour(&modifiers_->Contour());
    } else if (state_ == 5 && bentEdge_) {
        const cc::TBorrowedContour bent;
        const TDPoint start = bentEdge_->Src()->Point();
        const TDPoint end = bentEdge_->Dst()->Point();
        double convexity = 0;
        bent->MoveTo(start);
        // Three points on one line have no circle through them, and a convexity of 0 is a straight
        // edge; both cases preview as a line.
        if (Geomet::ConvexityBy3Points(start, dragStart_, end, convexity) && convexity != 0)
            bent->ArcTo(end, convexity);
        else
            bent->LineTo(end);
        dragHint_->SetContour(bent.Get());
    } else {
        const cc::TBorrowedContour none;
        dragHint_->SetContour(none.Get());
    }
}

void TObjectShapeEditor::BeginPress(uint8_t state) {
    SetActive(true);
    SetState(state);
    // The drag starts from the adjusted world point, while the threshold is measured from the raw
    // cursor position. The offset is zeroed so that the previous drag's does not carry over.
    dragStart_ = AdjustedPoint();
    pressPoint_ = CursorPos();
    pressTime_ = Ticks();
    offsetPoint_->Offset = {0, 0};
}

void TObjectShapeEditor::ToggleEdge(TTopoEdge* edge, bool selected) {
    // Works on the selections directly, so the caller must have an update open.
    edgeSelection_.SetSelected(edge, selected);
    for (TTopoVertex* end : {edge->Src(), edge->Dst()}) {
        bool used = false;
        for (int32_t i = 0; i < edgeSelection_.Count() && !used; ++i) {
            TTopoEdge* other = edgeSelection_.Edges(i);
            used = other->Src() == end || other->Dst() == end;
        }
        // An end stays selected as long as another selected edge uses it. With A-B and B-C
        // selected, taking B-C out deselects C and keeps B. A vertex at the end of the edge that
        // had been selected by itself is deselected too.
        vertexSelection_.SetSelected(end, used);
    }
}

void TObjectShapeEditor::IdlePress(TShiftState shift) {
    const bool ctrl = (shift & ssCtrl) != 0;
    const bool shiftKey = (shift & ssShift) != 0;
    if (hotVertex_) {
        // A local copy, because the hot pointer is cleared when the vertex is destroyed or the
        // shape refreshed.
        TTopoVertex* const vertex = hotVertex_;
        if (ctrl) {
            SelectVertex(vertex, false);
            DeleteVertices({vertex});
            return;
        }
        BeginSelectionUpdate();
        if (shiftKey) {
            vertexSelection_.SetSelected(vertex, !vertexSelection_.Contains(vertex));
        } else {
            // Pressing a vertex that is already selected keeps the whole selection, so several
            // vertices can be dragged by one of them. Pressing any other replaces the selection.
            if (!vertexSelection_.Contains(vertex)) {
                vertexSelection_.SetSelected(nullptr, false);
                edgeSelection_.SetSelected(nullptr, false);
            }
            vertexSelection_.SetSelected(vertex, true);
        }
        EndSelectionUpdate();
        // A press with Shift only toggles and does not begin a drag.
        if (!shiftKey && !vertexSelection_.Empty()) BeginPress(2);
        return;
    }
    if (hotEdge_) {
        TTopoEdge* const edge = hotEdge_;
        if (ctrl) {
            const std::vector<TTopoEdge*> glued = SelectedGluedEdges();
            // With no clear glued edge the vertex goes into the edge under the cursor.
            if (glued.empty())
                InsertVertex(edge, AdjustedPoint(), true);
            else
                InsertCrossVertices();
            return;
        }
        BeginSelectionUpdate();
        if (shiftKey) {
            ToggleEdge(edge, !edgeSelection_.Contains(edge));
        } else {
            if (!edgeSelection_.Contains(edge)) {
                vertexSelection_.SetSelected(nullptr, false);
                edgeSelection_.SetSelected(nullptr, false);
            }
            ToggleEdge(edge, true);
        }
        EndSelectionUpdate();
        if (shiftKey) return;
        // A straight edge is dragged like its end vertices, which ToggleEdge has just selected; an
        // arc waits in state 3 to be bent.
        BeginPress(edge->IsStraight() ? 2 : 3);
        if (!edge->IsStraight()) bentEdge_ = edge;
        return;
    }
    if (ctrl) {
        ClearSelection();
        AddVertex(AdjustedPoint());
        return;
    }
    // Shift keeps the selection, and the band then adds to it.
    if (!shiftKey) ClearSelection();
    SetActive(true);
    SetState(1);
    // Both corners start at the same point, so a release without a move leaves a band of zero
    // size.
    bandStart_ = bandEnd_ = GetDeviceInfo().Projection().Forward(AdjustedPoint());
}

void TObjectShapeEditor::MouseDown(TMouseButton button, TShiftState shift, const TPoint& point) {
    // A double click ends the editing below, which may release the last reference held elsewhere.
    const ComPtr<TObjectShapeEditor> self(this);
    TGisAdjuster::MouseDown(button, shift, point);
    if (!Window() || !topoContour_) return;
    if ((shift & ssDouble) != 0) {
        SetHandled();
        FinishEditing();
        return;
    }
    if (button != mbLeft) return;
    SetHandled();
    // The edge offset is driven by clicks, not by holding the button; MouseUp has no case for this
    // state.
    if (state_ == 6) {
        OffsetClick();
        return;
    }
    // In the remaining states a press is marked as handled but starts nothing new.
    if (state_ == 0) IdlePress(shift);
}

void TObjectShapeEditor::BandRelease() {
    SetState(0);
    SetActive(false);
    // The band can be drawn in any direction, so its corners are put in order before the
    // comparison.
    const double left = std::min(bandStart_.X, bandEnd_.X), right = std::max(bandStart_.X, bandEnd_.X);
    const double bottom = std::min(bandStart_.Y, bandEnd_.Y), top = std::max(bandStart_.Y, bandEnd_.Y);
    const TProjection& projection = GetDeviceInfo().Projection();
    BeginSelectionUpdate();
    net_->ForEachVertex([&](TTopoVertex* vertex, bool&) {
        if ((vertex->Flags & 1) == 0) return;
        const TDPoint p = projection.Forward(vertex->Point());
        if (p.X >= left && p.X <= right && p.Y >= bottom && p.Y <= top)
            vertexSelection_.SetSelected(vertex, true);
    });
    // Runs after the vertices, because an edge is taken when both its ends are selected. Ends
    // selected before the band count as well, so a Shift band that adds B to a selected A also
    // selects edge A-B.
    for (TTopoEdge* edge : ShapeContourEdges(*topoContour_))
        if (vertexSelection_.Contains(edge->Src()) && vertexSelection_.Contains(edge->Dst()))
            edgeSelection_.SetSelected(edge, true);
    EndSelectionUpdate();
}

void TObjectShapeEditor::MouseUp(TMouseButton button, TShiftState shift, const TPoint& point) {
    const ComPtr<TObjectShapeEditor> self(this);
    TGisAdjuster::MouseUp(button, shift, point);
    if (button != mbLeft || !Window()) return;
    switch (state_) {
    case 1:
        BandRelease();
        SetHandled();
        break;
    case 2:
    case 3:
        // The button came up before the threshold was passed: this was a click, the selection
        // stands and nothing moves.
        ResetDrag();
        SetHandled();
        break;
    case 4:
        SetHandled();
        FinishMove(false);
        break;
    case 5:
        SetHandled();
        FinishArc();
        break;
    default:
        break;
    }
    UpdatePreviews();
}

void TObjectShapeEditor::ResetDrag() {
    SetState(0);
    SetActive(false);
    bentEdge_ = nullptr;
}

bool TObjectShapeEditor::Cancel() {
    const ComPtr<TObjectShapeEditor> self(this);
    // The first cancel during an operation only abandons that operation; cancelling in the idle
    // state closes the editor.
    if (state_ == 0) {
        FinishEditing();
        return true;
    }
    TEditWindow* const window = Window();
    // The overlays are hidden while the hints and the selection still match what is on screen, and
    // shown again once everything has been reset.
    if (window) window->HideOverlays();
    ResetDrag();
    SetGuideEdge(nullptr);
    FreeDrag();
    // The drag's locks go with it.
    UnLockObjects();
    edgeOffset_.reset();
    ClearSelection();
    RefreshShape();
    UpdatePreviews();
    if (window) window->ShowOverlays();
    return true;
}

// ---- Painting

void TObjectShapeEditor::PaintEdges(TCanvas& canvas, const std::vector<TTopoEdge*>& dropped) {
    TDeviceInfo& info = GetDeviceInfo();
    const double scale = info.Projection().GetScale();
    const auto draw = [&](const std::vector<TTopoEdge*>& edges, const TPenInfo& pen, const TBrushInfo& brush) {
        if (edges.empty()) return;
        const cc::TBorrowedContour contour;
        // Each edge starts with its own MoveTo, so edges that do not touch are not joined by a
        // line.
        for (TTopoEdge* edge : edges) {
            contour->MoveTo(edge->Src()->Point());
            if (edge->IsStraight())
                contour->LineTo(edge->Dst()->Point());
            else
                contour->ArcTo(edge->Dst()->Point(), edge->Convexity());
        }
        info.DrawWorldContour(canvas, *contour, pen, brush, scale);
    };
    draw(dropped, MakePenInfo(kPenStyleSolid, kShapeHighlight, kPenModeCopy, 0, 0),
         MakeBrushInfo(kBrushStyleClear, 0, 0, 0));
    std::vector<TTopoEdge*> selected;
    // Dotted strokes in the window colour go over the solid outline that Paint has drawn before,
    // which makes the selected edges look broken up.
    for (int32_t i = 0; i < edgeSelection_.Count(); ++i) selected.push_back(edgeSelection_.Edges(i));
    draw(selected, MakePenInfo(kShapeDottedPen, clWindow, kPenModeCopy, 0, 0),
         MakeBrushInfo(kBrushStyleSolid, clWindow, 0, 0));
}

void TObjectShapeEditor::PaintHandles(TCanvas& canvas, const std::vector<TTopoVertex*>* only) {
    TDeviceInfo& info = GetDeviceInfo();
    const TRect& device = info.DeviceRect();
    // The visible area is widened by 50 pixels on each side, so handles whose centre lies just
    // outside are still drawn. The corners are ordered afterwards because an axis may run the
    // other way in world coordinates.
    const TDPoint a = info.DeviceToWorld({device.Left - 50, device.Top - 50});
    const TDPoint b = info.DeviceToWorld({device.Right + 50, device.Bottom + 50});
    const double left = std::min(a.X, b.X), right = std::max(a.X, b.X);
    const double bottom = std::min(a.Y, b.Y), top = std::max(a.Y, b.Y);
    net_->ForEachVertex([&](TTopoVertex* vertex, bool&) {
        if ((vertex->Flags & 1) == 0) return;
        // A null list means all vertices of the contour, as in Paint.
        if (only && std::find(only->begin(), only->end(), vertex) == only->end()) return;
        const TDPoint p = vertex->Point();
        if (p.X < left || p.X > right || p.Y < bottom || p.Y > top) return;
        const bool shared = net_->TopologyMode && (vertex->Flags & 2) != 0;
        const bool selected = vertexSelection_.Contains(vertex);
        // Shared vertices get style 3, or 4 when selected; others get 0, or 2 when selected.
        // Sharing shows only while the net is in topology mode.
        DrawGrabHandle(canvas, info.WorldToDevice(p), shared ? (selected ? 4 : 3) : (selected ? 2 : 0));
    });
}

void TObjectShapeEditor::Paint(TCanvas& canvas) {
    if (!topoContour_ || !Window()) return;
    TDeviceInfo& info = GetDeviceInfo();
    const cc::TBorrowedContour contour;
    topoContour_->WriteContour(*contour);
    info.DrawWorldContour(canvas, *contour, MakePenInfo(kPenStyleSolid, kShapeHighlight, kPenModeCopy, 0, 0),
                          MakeBrushInfo(kBrushStyleClear, 0, 0, 0), info.Projection().GetScale());
    // The order matters: the selected edges are drawn over the outline and the handles over both.
    PaintEdges(canvas, {});
    PaintHandles(canvas, nullptr);
}

void TObjectShapeEditor::UpdateHintStyles() {
    // Replaces the dotted pen the constructor gave the guide.
    guideHint_->SetPen(MakePenInfo(kPenStyleSolid, clWhite, kPenModeXor, 0.5, 0));
}

// ---- Window

void TObjectShapeEditor::Attach() {
    TEditWindow* const window = Window();
    // Moving the controls and adding the hints must not let a mouse move through to an editor that
    // is only partly attached.
    const TShapeBusyScope busyScope(busy_);
    GetDeviceInfo().SetClipRect(GetDeviceInfo().DeviceRect());
    contextPage_ = window->RequestContextPage(ShapeEditorPageName);
    // The page may be missing; the controls then stay in the form and the editor works without
    // them.
    if (contextPage_ && contourForm_ && !contourFormClosed_) {
        MoveControls(contourForm_.get(), contextPage_->Content());
        contourForm_->LoadSettings();
    }
    for (TPaintHint* hint : {guideHint_.Get(), dragHint_.Get(), bandHint_.Get()}) window->AddEditor(hint);
    window->Invalidate();
}

void TObjectShapeEditor::Detach() {
    TEditWindow* const window = Window();
    // Window is still set here, because WindowNotify calls this on ewnRemoving.
    if (!window || !net_) return;
    const TShapeBusyScope busyScope(busy_);
    if (contextPage_) {
        if (contourForm_ && !contourFormClosed_) {
            contourForm_->SaveSettings();
            // The controls return to their form before the page is released, so they do not go
            // with it and the form can keep its contour.
            MoveControls(contextPage_->Content(), contourForm_.get());
        }
        TContextPage* const page = contextPage_;
        // Cleared before the release, so nothing called from there finds a page that is on its way
        // out.
        contextPage_ = nullptr;
        window->ReleaseContextPage(page);
    }
    window->Invalidate();
    for (TPaintHint* hint : {bandHint_.Get(), dragHint_.Get(), guideHint_.Get()}) window->RemoveEditor(hint);
}

void TObjectShapeEditor::WindowNotify(TEditWindowEvent event) {
    const ComPtr<TObjectShapeEditor> self(this);
    if (event == ewnAdded && Window()) Attach();
    if (event == ewnRemoving) {
        Detach();
        // Given up when the editor leaves its window rather than in the destructor, since other
        // references may keep the object alive for longer.
        editingMark_->Release();
    }
    if (event == ewnViewChanged) UpdateGuideHint();
    // The base class is told last, after the editor has attached or detached its own parts.
    TGisAdjuster::WindowNotify(event);
}

// ---- The layer editor's maker

ComPtr<TEditor> MakeLayerShapeEditor(TLayerEditor& editor, const TSelectedObjectItem& item) {
    TEditWindowNavigator* const navigator = editor.Navigator();
    // The reference is held while the object loads, so the editor is freed if SetObject throws. It
    // has no window yet, and a notice posted while loading therefore appears over the navigator's
    // window.
    const ComPtr<TObjectShapeEditor> shapeEditor(
        new TObjectShapeEditor(editor.ProjectView(), navigator, editor.Theme(), GetAdjusterState()));
    shapeEditor->SetObject(item.ObjectID, item.ShapeIndex);
    return ComPtr<TEditor>(shapeEditor.Get());
}

} // namespace korvo
