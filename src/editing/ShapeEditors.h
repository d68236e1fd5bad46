// The shape editor: the mouse tool that reshapes one shape of one map object
// on the map through the editing topology (Topo.h), so that a vertex or an
// edge shared with a linked neighbour changes in both. It hit-tests the
// contour's vertices and edges, keeps a vertex and an edge selection
// (ShapeEditorSelections.h), selects by click and by rectangle, and runs the
// changes of its context menu.
//
// Every change is one undoable data transaction: the selection is cleared,
// the transaction started, the touched objects locked on the data server,
// the change applied to the net and stored, the transaction committed; then,
// also on failure, EndChange unlocks every object and refreshes the shape. A
// failed change reloads the object and its neighbours from the server before
// the error goes on, so the net never keeps an uncommitted change.
//
// While it is in a window the contour description form sits on the window's
// context page "Редактор контура". Main thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "editing/ContourPropForms.h"
#include "editing/Cursors.h"
#include "editing/GisAdjusters.h"
#include "editing/OffsetEdges.h"
#include "editing/ShapeEditorSelections.h"
#include "editing/Topo.h"
#include "editing/VertexMovers.h"
#include "platform/Lists.h"
#include "remote/DbClients.h"

namespace korvo {

class TContextPage;
class TEditWindowNavigator;
class TObjectEditingMark;
enum class TOtherEditorEvent;
class TKorvoOptionsNotifyClient;
class TLayerEditor;
class TObjectShapeEditor;
class TPaintHint;
struct IDataTransaction;
struct TSelectedObjectItem;

inline constexpr const char* ShapeEditorPageName = "Редактор контура";
inline constexpr const char* kShapeAlignTooCloseText =
    "При выравнивании соседние точки будут расположены слишком близко.";
inline constexpr const char* kShapeOffsetCaption = "Параллельный перенос";
inline constexpr const char* kShapeOffsetPrompt = "Введите величину смещения";
// The object named as "<id> слоя «<layer>»" (MapObjectTitle), the other
// user as "пользователь «<name>»" (OtherUserPhrase; ByOtherUserPhrase for
// what he did).
inline constexpr const char* kShapeEditedByOtherText =
    "Объект %s уже редактирует %s. Его изменения будут появляться в этом редакторе.";
inline constexpr const char* kShapeOpenedByOtherText =
    "Объект %s открыл в редакторе контура %s. Его изменения будут появляться в этом редакторе.";
inline constexpr const char* kShapeDeletedByOtherText =
    "Объект %s удалён %s. Редактирование контура завершено.";

// The editor's cursors, consecutive from SE_SELECT_VERTEX (0 before the start-up).
extern TCursor SE_SELECT_VERTEX, SE_SELECT_LINE_EDGE, SE_SELECT_ARC_EDGE, SE_INSERT_VERTEX, SE_DELETE_VERTEX,
    SE_OFFSET_EDGES, SE_INSERT_CROSS_VERTEXES, SE_EDGE_ERASER, SE_MOVE_CURVEPATH_VERTEX, SE_MOVE_LINEPATH_VERTEX;
// The unit's start-up: registers the ten cursors (once).
void InitShapeEditorsUnit();

// The tick count the drag threshold reads; tests put a manual clock.
using TShapeEditorClock = std::function<std::chrono::steady_clock::time_point()>;
TShapeEditorClock SetShapeEditorClock(TShapeEditorClock clock);

// The menu commands.
enum TShapeEditorCommand : int32_t {
    secToLine = 1,
    secToArc = 2,
    secDeleteVertices = 3,
    secFinish = 4,
    secCloseSegment = 5,
    secOpenSegment = 6,
    secSquareCorners = 7,
    secStartOffset = 9,
    secCancelOffset = 11,
    secTopology = 12,
    secReverse = 13,
    secVertexProperties = 14,
    secEdgeProperties = 15,
    secAlignHorizontal = 16,
    secAlignVertical = 17,
    secRemoveEdge = 18,
    secInsertEdge = 19,
    secIntersectEdges = 20,
    secChooseGuide = 21
};

// The contour form's way into the editor; nothing once the editor is gone.
class TObjectShapeEditorLink : public TContourEditorLink {
public:
    explicit TObjectShapeEditorLink(TObjectShapeEditor* editor);
    ~TObjectShapeEditorLink() override;
    TObjectShapeEditor* Editor;

    void FormClosed(TEditContourPropertiesForm* form) override;
    bool IsVertexSelected(Topo::TTopoVertex* vertex) override;
    void BeginSelect() override;
    void SelectVertex(Topo::TTopoVertex* vertex, bool select) override;
    void SelectEdge(Topo::TTopoEdge* edge, bool select) override;
    void EndSelect() override;
    void SetEdgeConvexity(Topo::TTopoEdge* edge, double convexity) override;
    void MoveVertex(Topo::TTopoVertex* vertex, const Geomet::TDPoint& point) override;
    void DeleteVertices(Topo::TTopoVertex* vertex) override;
    void ShowVertex(Topo::TTopoVertex* vertex) override;
    TEditWindow* GetEditWindow() override;
    TPrefs* GetPrefs() override;
};

class TObjectShapeEditor : public TGisAdjuster {
public:
    TObjectShapeEditor(TProjectView* projectView, TEditWindowNavigator* navigator, TTheme* glueFilter,
                       TAdjusterState* state);

    Topo::TTopoNet& Net() const noexcept { return *net_; }
    const std::string& ObjectID() const noexcept { return objectID_; }
    int32_t ShapeIndex() const noexcept { return shapeIndex_; }
    Topo::TTopoObject* TopoObject() const noexcept { return topoObject_; }
    Topo::TTopoContour* TopoContour() const noexcept { return topoContour_; }
    uint8_t State() const noexcept { return state_; }
    Topo::TVertexSelection& VertexSelection() noexcept { return vertexSelection_; }
    Topo::TEdgeSelection& EdgeSelection() noexcept { return edgeSelection_; }
    Topo::TTopoVertex* HotVertex() const noexcept { return hotVertex_; }
    Topo::TTopoEdge* HotEdge() const noexcept { return hotEdge_; }
    const TStringList& LockedIDs() const noexcept { return lockedIDs_; }
    int32_t OwnTransactionValue() const noexcept { return ownTransactionValue_; }
    int32_t PendingReloadValue() const noexcept { return pendingReloadValue_; }
    int32_t Busy() const noexcept { return busy_; }
    Topo::TOffsetEdges* EdgeOffset() const noexcept { return edgeOffset_.get(); }
    Topo::TOffsetPoint& OffsetPoint() const noexcept { return *offsetPoint_; }
    Topo::TCirclePreserveModifier& CirclePreserve() const noexcept { return *circlePreserve_; }
    TEditContourPropertiesForm* ContourForm() const noexcept { return contourForm_.get(); }
    TObjectShapeEditorLink* Link() const noexcept { return link_.get(); }
    TContextPage* ContextPage() const noexcept { return contextPage_; }
    TPaintHint& DragHint() const noexcept { return *dragHint_; }
    TPaintHint& BandHint() const noexcept { return *bandHint_; }
    TPaintHint& GuideHint() const noexcept { return *guideHint_; }
    Topo::TTopoSegment* NewSegment() const noexcept { return newSegment_.Get(); }
    // The link's hooks.
    void ForgetContourForm() { contourFormClosed_ = true; }
    void ForgetLink() { linkGone_ = true; }

    // Loads the shape (the object with its linked objects) and starts idle.
    void SetObject(const std::string& objectID, int32_t shapeIndex);

    // ---- Selection
    void BeginSelectionUpdate();
    void EndSelectionUpdate();
    void SelectVertex(Topo::TTopoVertex* vertex, bool selected);
    void SelectEdge(Topo::TTopoEdge* edge, bool selected);
    void ClearSelection();
    void SetState(uint8_t state);
    Topo::TTopoSegment* CurrentSegment() const;

    // ---- Changes
    ComPtr<IDataTransaction> StartChange(const std::string& caption);
    void EndChange();
    void LockObjects(const std::vector<Topo::TTopoObject*>& objects);
    void UnLockObjects() noexcept;
    void RefreshShape();
    void UpdateForm(bool full);

    // ---- Operations (each one undo step)
    void DeleteVertices(const std::vector<Topo::TTopoVertex*>& vertices);
    void InsertVertex(Topo::TTopoEdge* edge, const Geomet::TDPoint& point, bool project);
    void InsertCrossVertices();
    void AddVertex(const Geomet::TDPoint& point);
    void RemoveEdge(Topo::TTopoEdge* edge);
    void InsertEdge(Topo::TTopoVertex* vertex1, Topo::TTopoVertex* vertex2);
    void ChangeConvexity(const std::vector<Topo::TTopoEdge*>& edges, const std::string& caption, double convexity);
    void SetSegmentClosed(bool closed);
    void ReverseSegment();
    void MoveVertices(const std::vector<Topo::TTopoVertex*>& vertices, const std::vector<Geomet::TDPoint>& positions,
                      const std::string& caption);
    void ApplyOffset();
    void SplitEdgesAtCrossings();

    // ---- Commands
    void ExecuteCommand(int32_t command);
    // The menu's enabling of command (true for commands always enabled).
    bool CommandEnabled(int32_t command) const;
    // The offset's click: asks the distance and applies; a cancelled box keeps the offset.
    void OffsetClick();
    // Removes the editor from its window.
    void FinishEditing();
    // Centres the view on point without zooming.
    void ShowVertexAt(const Geomet::TDPoint& point);

    // ---- Drag and arc bend (ShapeEditorDrags.cpp)
    // State 2 past the threshold: the selected vertices follow the cursor (state 4).
    void StartVertexDrag(const TPoint& point);
    // State 3 past the threshold: the pressed arc bends through the cursor (state 5).
    void StartArcBend();
    // Drops the dragged vertices as one change "Перемещение вершин".
    void FinishMove(bool link);
    // Gives the pressed arc the convexity through the cursor ("Изменение дуги").
    void FinishArc();
    // Point moved onto the guide's line or circle.
    Geomet::TDPoint ProjectOnGuide(const Geomet::TDPoint& point, const Topo::TTopoEdge& guide) const;
    // F4: the nearest edge at the dragged vertex, then the next ones, then none.
    void ChooseGuide();
    void SetGuideEdge(Topo::TTopoEdge* edge);
    void UpdateGuideHint();
    Topo::TTopoEdge* GuideEdge() const noexcept { return guideEdge_.Get(); }
    const std::vector<ComPtr<Topo::TTopoEdge>>& GuideCandidates() const noexcept { return guideCandidates_; }
    // The dropped vertex's links to the glued objects of related layers,
    // added to the drag's transaction (inside FinishMove).
    void LinkAtDrop(IDataTransaction& transaction);
    void ShowGlueCursor();
    bool TopologyKeyArmed() const noexcept { return topologyKeyArmed_; }
    const Geomet::TDPoint& DropPoint() const noexcept { return dropPoint_; }
    Topo::TVertexMover* Mover() const noexcept { return mover_.get(); }
    Topo::TContourModifierList* Modifiers() const noexcept { return modifiers_.get(); }

    // ---- Hit testing
    Topo::TTopoVertex* FindVertexAt() const;
    Topo::TTopoEdge* FindEdgeAt() const;
    std::vector<Topo::TTopoEdge*> GluedEdges() const;
    std::vector<Topo::TTopoEdge*> SelectedGluedEdges() const;

    void MouseDown(TMouseButton button, TShiftState shift, const TPoint& point) override;
    void MouseMove(TShiftState shift, const TPoint& point) override;
    void MouseUp(TMouseButton button, TShiftState shift, const TPoint& point) override;
    void WindowNotify(TEditWindowEvent event) override;
    void Paint(TCanvas& canvas) override;
    void UpdateHintStyles() override;
    void FillContextMenu(TContextMenu& menu) override;
    bool Cancel() override;
    // The topology-adjust key: drops the drag or the bend and links at the glue.
    void KeyDown(uint16_t key, TShiftState shift) override;
    // Prefers the edited shape's own glues while idle.
    void FindGlue(TShiftState shift, const TPoint& devicePoint) override;

protected:
    ~TObjectShapeEditor() override;

private:
    template <class Change> void RunChange(const std::string& caption, Change&& change);
    // Ends editing from the queue: a notification may come in the middle of a
    // commit; then shows notice unless it is empty.
    void PostFinishEditing(const std::string& notice = {});
    // Shows the information box from the queue, outside the handler that
    // found it, over the window of the editor (titled as that window).
    void PostNotice(const std::string& text);
    // Another user's contour editor opened the object, or has it open.
    void OtherEditor(TOtherEditorEvent event, const std::string& user);
    // "<id> слоя «<layer>»" of the edited object.
    std::string ObjectTitle() const;
    void MapObjectsChanged(int32_t kind, const std::string& id, bool local, uint8_t state, int32_t value);
    void IdleMove(TShiftState shift);
    void IdlePress(TShiftState shift);
    void BeginPress(uint8_t state);
    void BandRelease();
    bool ThresholdPassed(const TPoint& point) const;
    void UpdatePreviews();
    void ResetDrag();
    // Drops the mover, the preview and the guide lists.
    void FreeDrag() noexcept;
    void VertexDragMove();
    void Attach();
    void Detach();
    void ReleaseNewSegment();
    void PaintEdges(TCanvas& canvas, const std::vector<Topo::TTopoEdge*>& dropped);
    void PaintHandles(TCanvas& canvas, const std::vector<Topo::TTopoVertex*>* only);
    void ToggleEdge(Topo::TTopoEdge* edge, bool selected);
    Topo::TSegmentEdge* ContourSegmentEdge(Topo::TTopoEdge* edge) const;
    void SquareCorners();
    void EdgeProperties();
    void VertexProperties();
    void AlignEdge(bool horizontal);
    void StartOffset();
    void CancelOffset();
    bool IsSegmentEnd(Topo::TTopoVertex* vertex, Topo::TTopoSegment*& segment) const;
    uint32_t Ticks() const;

    TEditWindowNavigator* navigator_;
    std::unique_ptr<TMapObjectsNotifyClient> mapObjectsClient_;
    // This editor's mark on the edited object, while it is the object's first editor.
    std::unique_ptr<TObjectEditingMark> editingMark_;
    int32_t ownTransactionValue_ = 0;
    int32_t pendingReloadValue_ = 0;
    TStringList lockedIDs_;
    std::unique_ptr<Topo::TTopoNet> net_;
    std::string objectID_;
    int32_t shapeIndex_ = 0;
    Topo::TTopoObject* topoObject_ = nullptr;
    Topo::TTopoContour* topoContour_ = nullptr;
    uint8_t state_ = 0;
    ComPtr<TPaintHint> dragHint_;
    ComPtr<TPaintHint> bandHint_;
    ComPtr<TPaintHint> guideHint_;
    Topo::TVertexSelection vertexSelection_;
    Topo::TEdgeSelection edgeSelection_;
    int32_t selectionUpdateDepth_ = 0;
    Topo::TTopoVertex* hotVertex_ = nullptr;
    Topo::TTopoEdge* hotEdge_ = nullptr;
    Geomet::TDPoint dragStart_;
    TPoint pressPoint_{};
    uint32_t pressTime_ = 0;
    Geomet::TDPoint bandStart_;
    Geomet::TDPoint bandEnd_;
    Topo::TTopoEdge* bentEdge_ = nullptr;
    std::unique_ptr<Topo::TOffsetPoint> offsetPoint_;
    ComPtr<Topo::TCirclePreserveModifier> circlePreserve_;
    std::unique_ptr<Topo::TOffsetEdges> edgeOffset_;
    std::unique_ptr<Topo::TVertexMover> mover_;
    std::unique_ptr<Topo::TContourModifierList> modifiers_;
    std::vector<ComPtr<Topo::TTopoEdge>> movedEdges_;
    std::vector<ComPtr<Topo::TTopoEdge>> guideCandidates_;
    ComPtr<Topo::TTopoEdge> guideEdge_;
    Geomet::TDArc guideArc_;
    int32_t firstGuideIndex_ = -1;
    Geomet::TDPoint dropPoint_;
    bool hotMoved_ = false;
    bool topologyKeyArmed_ = false;
    // Open changes: only the outermost one's end unlocks.
    int32_t changeDepth_ = 0;
    // The change the next locks are taken for, as a refusal names it.
    std::string changeCaption_;
    ComPtr<Topo::TTopoSegment> newSegment_;
    TContextPage* contextPage_ = nullptr;
    std::unique_ptr<TEditContourPropertiesForm> contourForm_;
    bool contourFormClosed_ = false;
    std::unique_ptr<TObjectShapeEditorLink> link_;
    bool linkGone_ = false;
    std::unique_ptr<TKorvoOptionsNotifyClient> optionsClient_;
    int32_t busy_ = 0;
};

// The layer editor's maker of the editor (mode lhmEditShape).
ComPtr<TEditor> MakeLayerShapeEditor(TLayerEditor& editor, const TSelectedObjectItem& item);

} // namespace korvo
