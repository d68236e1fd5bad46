// The shape creator: the mouse tool that draws the shape of a new map object,
// or a further shape of an existing one, as contour commands (moves, lines,
// arcs, closings). It is a GIS adjuster, so every point is snapped, also to
// the vertices and edges of the contour being drawn. The style the shape is
// made with gives the drawing rules: the first segment kind, the closing,
// right angles and the vertex limits. Points may also be typed into the
// coordinate form (ShapeCreatorForms.h) on the window's context page
// "Координаты".
//
// The topology-adjust key at a vertex or edge of a map object whose layer is
// related to the style's layer adds the snapped point and records a link to
// each such neighbour, holding the neighbour's server lock. Finishing the
// shape inserts the link points into the neighbours' edges, each as an
// undoable change of its own, and hands the contour and the links to
// OnCreate (the layer editor writes the object).
//
// Menu commands are posted to a hidden window and run from its queue with a
// reference held on the creator. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "editing/Cursors.h"
#include "editing/GisAdjusters.h"
#include "geometry/Complex.h"
#include "geometry/Geomet.h"
#include "platform/ComBase.h"
#include "platform/MessageQueue.h"

namespace korvo {

class TContextPage;
class TGisDatabase;
class TKorvoOptionsNotifyClient;
class TLayerEditor;
class TPaintHint;
class TPrefs;
class TShapeCreator;
class TShapeCreatorForm;
class TStyle;
struct TShapeCreation;

// The name of the context page the creator's form goes on.
inline constexpr const char* ShapeCreatorPageName = "Координаты";

// The menu commands of the creator.
enum TShapeCreatorCommand : int32_t {
    sccExit = 100,
    sccBreak = 101,
    sccLine = 102,
    sccArc = 103,
    sccRightAngles = 104,
    sccDirection = 105,
    sccFlipArc = 106,
    sccOpen = 107,
    sccCloseByLine = 108,
    sccCloseByArc = 109,
    sccClosingRightAngles = 110,
    sccClosingDirection = 111,
    sccFlipClosingArc = 112,
    sccUndo = 113,
    sccCreate = 114
};

// How the next edge, or the closing edge, is drawn.
struct TSegmentParams {
    uint8_t Kind = 0; // 0 none, 1 line, 2 arc
    bool RightAngles = false;
    // An arc drawn at right angles turns the other way.
    bool Flipped = false;
    // Direction was set by the user or by the right-angle rule.
    bool DirectionFixed = false;
    // Radians, a polar angle.
    double Direction = 0;
    double Convexity = 0;
    // The corner of a right-angle line, or the target point when there is none.
    Geomet::TDPoint CornerPoint;
};

// One recorded topology link: a contour vertex of the shape being drawn tied
// to a vertex or an edge of a neighbouring object. Destroying it unlocks the
// neighbour.
class TShapeCreatorLinkInfo {
public:
    // A vertex link.
    TShapeCreatorLinkInfo(TGisDatabase* database, const Geomet::TDPoint& point, int32_t shapeIndex,
                          const std::string& objectID, int32_t pointIndex, TShapeCreator* creator);
    // An edge link.
    TShapeCreatorLinkInfo(TGisDatabase* database, const Geomet::TDPoint& point, int32_t shapeIndex,
                          const std::string& objectID, int32_t pointIndex, TShapeCreator* creator,
                          const Geomet::TDPoint& edgeStart, const Geomet::TDPoint& edgeEnd, double edgeConvexity);
    // Unlocks; an unlock failure goes to the error log.
    ~TShapeCreatorLinkInfo();
    TShapeCreatorLinkInfo(const TShapeCreatorLinkInfo&) = delete;
    TShapeCreatorLinkInfo& operator=(const TShapeCreatorLinkInfo&) = delete;

    int32_t PointIndex;
    TShapeCreator* Creator;
    TGisDatabase* Database;
    std::string LinkedID; // at most 12 characters
    int32_t ShapeIndex;
    Geomet::TDPoint Point;
    bool IsEdgeLink = false;
    Geomet::TDPoint EdgeStart;
    Geomet::TDPoint EdgeEnd;
    double EdgeConvexity = 0;
    bool Locked = false;
    bool Inserted = false;

    // "Ошибка привязки: соседний объект заблокирован другим пользователем"
    // when another user holds the neighbour; else the server lock is taken.
    void Lock();
    void Unlock();
    // Inserts the link point into the neighbour's edge as the undoable change
    // "Вставка вершины на ребро" (once; nothing for a vertex link).
    void InsertLinkVertex();
};

// Owns its links.
class TShapeCreatoLinkInfoList {
public:
    int32_t Count() const noexcept { return int32_t(items_.size()); }
    TShapeCreatorLinkInfo* Items(int32_t index) const { return items_.at(size_t(index)).get(); }
    void Add(std::unique_ptr<TShapeCreatorLinkInfo> link) { items_.push_back(std::move(link)); }
    // Frees the link (which unlocks its object).
    void Delete(int32_t index) { items_.erase(items_.begin() + index); }
    // Takes the link out of the list.
    std::unique_ptr<TShapeCreatorLinkInfo> Extract(int32_t index) {
        std::unique_ptr<TShapeCreatorLinkInfo> link = std::move(items_.at(size_t(index)));
        items_.erase(items_.begin() + index);
        return link;
    }
    void Clear() { items_.clear(); }
    // The distinct linked object IDs in the order first recorded.
    std::vector<std::string> LinkedIDs() const;

private:
    std::vector<std::unique_ptr<TShapeCreatorLinkInfo>> items_;
};

using TShapeCreatedEvent = std::function<void(TShapeCreator& creator, const ContoursAndComplex::TContour& contour,
                                              TShapeCreatoLinkInfoList& links)>;

class TShapeCreator : public TGisAdjuster {
public:
    // A new object's shape (objectID empty, addShape false) or a further
    // shape of objectID. The hidden window lives on queue, by default the
    // thread's current one.
    TShapeCreator(TProjectView* projectView, TStyle* style, TTheme* glueFilter, TAdjusterState* state,
                  uint8_t creationFlags, const std::string& objectID, bool addShape, TMessageQueue* queue = nullptr);
    static ComPtr<TShapeCreator> CreateObject(TProjectView* projectView, TStyle* style, TTheme* glueFilter,
                                              TAdjusterState* state, uint8_t creationFlags);
    static ComPtr<TShapeCreator> CreateShape(TProjectView* projectView, TStyle* style, TTheme* glueFilter,
                                             TAdjusterState* state, uint8_t creationFlags,
                                             const std::string& objectID);

    TStyle* Style() const noexcept { return style_.Get(); }
    const std::string& ObjectID() const noexcept { return objectID_; }
    bool AddShape() const noexcept { return addShape_; }
    uint8_t CreationFlags() const noexcept { return creationFlags_; }
    const ContoursAndComplex::TContour& Contour() const noexcept { return *contour_; }
    const ContoursAndComplex::TContour& PreviewContour() const noexcept { return *previewContour_; }
    TShapeCreatoLinkInfoList& Links() noexcept { return links_; }
    TShapeCreatorForm& Form() const noexcept { return *form_; }
    TContextPage* ContextPage() const noexcept { return contextPage_; }
    bool FormEditing() const noexcept { return formEditing_; }
    const Geomet::TDPoint& NextPoint() const noexcept { return nextPoint_; }
    const Geomet::TDPoint& SegmentStart() const noexcept { return segmentStart_; }
    const Geomet::TDPoint& DirectionOrigin() const noexcept { return directionOrigin_; }
    int32_t SegmentStartIndex() const noexcept { return segmentStartIndex_; }
    uint8_t DirectionMode() const noexcept { return directionMode_; }
    const TSegmentParams& NextEdge() const noexcept { return nextEdge_; }
    const TSegmentParams& ClosingEdge() const noexcept { return closingEdge_; }
    double SegmentStartDirection() const noexcept { return segmentStartDirection_; }
    uint8_t DefaultKind() const noexcept { return defaultKind_; }
    uint8_t DefaultClosing() const noexcept { return defaultClosing_; }
    int32_t MinVertexCount() const noexcept { return minVertexCount_; }
    int32_t MaxVertexCount() const noexcept { return maxVertexCount_; }
    TPrefs* Prefs() const noexcept { return prefs_; }
    TPaintHint& ContourHint() const noexcept { return *contourHint_; }
    TPaintHint& NextHint() const noexcept { return *nextHint_; }
    TPaintHint& DirectionHint() const noexcept { return *directionHint_; }
    bool TopologyKeyArmed() const noexcept { return topologyKeyArmed_; }

    TShapeCreatedEvent OnCreate;

    void Restart();
    // Posts a menu command to the hidden window.
    void PostCommand(int32_t command);
    // Runs a menu command now.
    void ExecuteCreatorCommand(int32_t command);
    void SetFormEditing(bool value);
    void ApplyFormCommand(const ContoursAndComplex::TContourCommand& command);
    void Finish();
    bool MaxReached() const;
    void UpdateNext(const Geomet::TDPoint& point);
    void AddPoint();
    void AddClosing(ContoursAndComplex::TContour& contour) const;
    void UndoLastPoint();
    void UpdateHints();
    // Links at the glue (part -1: every edge part), appended to list; true when one was added.
    bool CollectLinks(TGlue* glue, int32_t part, TShapeCreatoLinkInfoList& list);
    // Drops the last-recorded link of the command index; false when there was none.
    bool DropLink(int32_t commandIndex);
    // After a link's vertex split edge (start, end, convexity) of its object
    // into first and second: the other links on that edge move to the nearer half.
    void RelocateLinks(const TShapeCreatorLinkInfo& inserted, const Geomet::TDArcInfo& first,
                       const Geomet::TDArcInfo& second);

    static Geomet::TDPoint GetLastSegmentLastPoint(const ContoursAndComplex::TContour& contour);
    static int32_t GetLastSegmentStartIndex(const ContoursAndComplex::TContour& contour);

    void TrackPoint(const TPoint& point) override;
    void MouseDown(TMouseButton button, TShiftState shift, const TPoint& point) override;
    void MouseMove(TShiftState shift, const TPoint& point) override;
    void MouseUp(TMouseButton button, TShiftState shift, const TPoint& point) override;
    void KeyDown(uint16_t key, TShiftState shift) override;
    void WindowNotify(TEditWindowEvent event) override;
    void FindGlue(TShiftState shift, const TPoint& devicePoint) override;
    void FillContextMenu(TContextMenu& menu) override;
    bool Cancel() override;

protected:
    ~TShapeCreator() override;

private:
    bool PartOpen() const noexcept { return nextEdge_.Kind != 0; }
    bool PartHoldsOnlyMove() const;
    static bool NeedsDirection(const TSegmentParams& params);
    double Tolerance();
    // The edge the command at index ends; the command must be a point command after another one.
    Geomet::TDArcInfo CommandEdge(int32_t index) const;
    void UpdateDirection();
    void UpdateClosingDirection();
    static void RecalcClosingEdge(const Geomet::TDPoint& from, const Geomet::TDPoint& to, TSegmentParams& params);
    // The arc's convexity from `from` to `to` leaving at direction; 0 for a straight one.
    static double TangentConvexity(const Geomet::TDPoint& from, const Geomet::TDPoint& to, double direction);
    static double TurnedDirection(const TSegmentParams& params);
    void GiveFormState();
    void AfterCommand();
    void RefreshFormRows();
    void UpdatePreview();
    void StartPart(const Geomet::TDPoint& point, int32_t index);
    void UndoOrRestartDirection();
    void TopologyKey(TShiftState shift);
    void ShowGlueCursor();
    void LeaveWindow();
    LRESULT HiddenWindowProc(uint32_t msg, WPARAM wParam, LPARAM lParam);

    TMessageQueue* queue_;
    std::unique_ptr<TMessageWindow> commandWindow_;
    ComPtr<TStyle> style_;
    std::string objectID_;
    bool addShape_;
    uint8_t creationFlags_;
    std::unique_ptr<ContoursAndComplex::TContour> contour_;
    std::unique_ptr<ContoursAndComplex::TContour> previewContour_;
    TShapeCreatoLinkInfoList links_;
    std::unique_ptr<TShapeCreatorForm> form_;
    TContextPage* contextPage_ = nullptr;
    bool formEditing_ = false;
    Geomet::TDPoint nextPoint_;
    Geomet::TDPoint segmentStart_;
    Geomet::TDPoint directionOrigin_;
    int32_t segmentStartIndex_ = 0;
    uint8_t directionMode_ = 0;
    TSegmentParams nextEdge_;
    TSegmentParams closingEdge_;
    double segmentStartDirection_ = 0;
    uint8_t defaultKind_ = 1;
    uint8_t defaultClosing_ = 0;
    bool defaultRightAngles_ = false;
    bool defaultClosingRightAngles_ = false;
    int32_t minVertexCount_ = 1;
    int32_t maxVertexCount_ = 0;
    TPrefs* prefs_ = nullptr;
    int32_t handleSize_ = 0;
    ComPtr<TPaintHint> contourHint_;
    ComPtr<TPaintHint> nextHint_;
    ComPtr<TPaintHint> directionHint_;
    bool topologyKeyArmed_ = false;
    std::unique_ptr<TKorvoOptionsNotifyClient> optionsClient_;
};

// The anchor cursor of the glue's kind (point, edge, other).
TCursor GlueAnchorCursor(const TGlue* glue);

// The layer editor's maker of the creator (modes lhmCreateObject and
// lhmCreateShape): OnCreate writes the shape through editor.ShapeCreated.
ComPtr<TEditor> MakeLayerShapeCreator(TLayerEditor& editor, const TShapeCreation& creation);

} // namespace korvo
