// The shape creator and its topology links; see the header.
#include "editing/ShapeCreators.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "base/LogFiles.h"
#include "base/ZeSysUtils.h"
#include "baseui/Application.h"
#include "baseui/MenuUtils.h"
#include "baseui/ZeControlUtils.h"
#include "editing/GisGlues.h"
#include "editing/KorvoOptions.h"
#include "editing/LayerEditors.h"
#include "editing/PaintHints.h"
#include "editing/ProjectMapWindows.h"
#include "editing/ShapeCreatorForms.h"
#include "editing/ShapeTopoEditors.h"
#include "figures/PicturePainters.h"
#include "model/Areas.h"
#include "model/GisDatabases.h"
#include "model/MapObjectsClients.h"
#include "model/ProjectViews.h"
#include "model/StdPainters.h"
#include "model/Styles.h"
#include "platform/Exceptions.h"
#include "platform/SysUtils.h"
#include "platform/gdi/Gdi.h"
#include "render/DeviceInfos.h"
#include "render/Projections.h"

namespace korvo {

namespace cc = ContoursAndComplex;
using Geomet::TDArcInfo;
using Geomet::TDPoint;

namespace {

// Directions in this file are angles in radians, so half of this value is the quarter turn used
// for right angles.
constexpr double kCreatorPi = std::numbers::pi;
// A tangent arc's middle nearer than this to its chord makes a straight edge.
constexpr double kCreatorChordEpsilon = 1e-12;
// The message that HiddenWindowProc acts on; its WPARAM carries the number of the scc command to
// run.
constexpr uint32_t kCreatorCommandMessage = WM_USER;
constexpr uint8_t kCreatorDottedPen = 2;
constexpr TColor kCreatorDirectionColor = 0x8000;
constexpr const char* kCreatorLockedText = "Ошибка привязки: соседний объект заблокирован другим пользователем";

// The point of the part's move before index.
TDPoint CreatorPartStart(const cc::TContour& contour, int32_t index) {
    // The search begins at index itself, so the index of a move gives that move's own point. For a
    // closing it walks back over the part's edges to the move that began it.
    for (int32_t i = index; i >= 0; --i)
        if (contour.GetCommandKind(i) == cc::cmdMove) return contour.GetCommandPoint(i);
    return {};
}

// The edge that the command at index ends (a line, an arc or a closing).
TDArcInfo CreatorCommandEdge(const cc::TContour& contour, int32_t index) {
    // index must be at least 1, as the edge starts at the point of the command before it.
    const cc::TContourCommand command = contour.GetCommand(index);
    const TDPoint from = contour.GetCommandPoint(index - 1);
    // A closing ends at its part's start: for move A, line B, line C, close, the edge at index 3
    // runs from C to A.
    const TDPoint to = cc::IsClosingCommand(command.Kind) ? CreatorPartStart(contour, index) : command.Point;
    TDArcInfo edge;
    cc::MakeArcInfo(from, to, edge, command.Convexity);
    return edge;
}

// Same ends and convexity, or swapped ends and the opposite convexity.
bool CreatorSameEdge(const Geomet::TDArc& a, const Geomet::TDArc& b) {
    // The comparison is exact, with no tolerance. Walking an arc the other way turns its bulge to
    // the other side, so A to B with convexity 0.5 equals B to A with -0.5.
    return (a.P1 == b.P1 && a.P2 == b.P2 && a.Convexity == b.Convexity) ||
           (a.P1 == b.P2 && a.P2 == b.P1 && a.Convexity == -b.Convexity);
}

// The convexity of the arc from p1 through m to p2; 0 when m lies on the
// chord or the three points make no arc.
double CreatorArcConvexity(const TDPoint& p1, const TDPoint& m, const TDPoint& p2) {
    // Equal ends leave no chord to lay the frame along, so this test comes before InitPoints.
    if (p1 == p2) return 0;
    Geomet::TCoordSys frame;
    frame.InitPoints(p1, p2);
    // In the chord's frame the local Y of m is its distance from the chord, signed by side; hence
    // the absolute value.
    if (std::abs(frame.LocalY(m)) < kCreatorChordEpsilon) return 0;
    double convexity = 0;
    return Geomet::ConvexityBy3Points(p1, m, p2, convexity) ? convexity : 0;
}

// Some standard painter of the style fills what it draws with a brush of
// its own: the brush a new painter starts with says nothing of what the
// style is for, so an outline style left with it stays an outline.
bool CreatorStyleFillsAreas(const TStyle& style) {
    const TBrushInfo initial = InitBrushInfo();
    const TPainterList& painters = style.Painters();
    for (int i = 0; i < painters.Count(); ++i) {
        const auto* painter = dynamic_cast<const TStdPainter*>(painters.GetPainter(i));
        // A painter of another class, or one with a clear brush, says nothing about filling, so
        // the search goes on to the next one.
        if (!painter || painter->Brush.Style == kBrushStyleClear) continue;
        const TBrushInfo& brush = painter->Brush;
        if (brush.Style != initial.Style || brush.Color != initial.Color || brush.HatchColor != initial.HatchColor ||
            brush.Transparency != initial.Transparency)
            return true;
    }
    return false;
}

TPaintHint* MakeCreatorHint(uint8_t penStyle, TColor color) {
    auto* hint = new TPaintHint(true);
    hint->SetPen(MakePenInfo(penStyle, color, kPenModeCopy, 0, 0));
    return hint;
}

} // namespace

// ---- Links

TShapeCreatorLinkInfo::TShapeCreatorLinkInfo(TGisDatabase* database, const TDPoint& point, int32_t shapeIndex,
                                             const std::string& objectID, int32_t pointIndex, TShapeCreator* creator)
    : PointIndex(pointIndex), Creator(creator), Database(database), LinkedID(objectID.substr(0, 12)),
      ShapeIndex(shapeIndex), Point(point) {}

// Besides what a vertex link holds, an edge link keeps the edge's ends and convexity.
// InsertLinkVertex later finds the edge in the linked shape by these three values, so they must
// match the stored geometry until then.
TShapeCreatorLinkInfo::TShapeCreatorLinkInfo(TGisDatabase* database, const TDPoint& point, int32_t shapeIndex,
                                             const std::string& objectID, int32_t pointIndex, TShapeCreator* creator,
                                             const TDPoint& edgeStart, const TDPoint& edgeEnd, double edgeConvexity)
    : TShapeCreatorLinkInfo(database, point, shapeIndex, objectID, pointIndex, creator) {
    IsEdgeLink = true;
    EdgeStart = edgeStart;
    EdgeEnd = edgeEnd;
    EdgeConvexity = edgeConvexity;
}

// An exception that left a destructor would end the program, so a failed unlock is logged and goes
// no further. Destroying a link is thus enough to release its object, which is what undo and
// clearing the list rely on.
TShapeCreatorLinkInfo::~TShapeCreatorLinkInfo() {
    try {
        Unlock();
    } catch (const std::exception& error) {
        LogError(std::string("TShapeCreatorLinkInfo.Unlock: ") + error.what());
    }
}

// Takes the lock on the linked object once; repeated calls return at once. TopologyKey calls it
// before the link joins the creator's list.
void TShapeCreatorLinkInfo::Lock() {
    if (Locked) return;
    TMapObjects& objects = Database->MapObjects();
    // The refusal is thrown before Locked is set, so destroying the refused link later does not
    // unlock an object this link never locked.
    if (objects.GetObjectLockInfo(LinkedID) == 2) throw Exception(kCreatorLockedText);
    objects.LockObject(LinkedID);
    Locked = true;
}

void TShapeCreatorLinkInfo::Unlock() {
    if (!Locked) return;
    // Cleared before the call, so that an unlock that throws is not tried a second time by the
    // destructor.
    Locked = false;
    Database->MapObjects().UnlockObject(LinkedID);
}

// Puts the creator's point as a new vertex on the linked edge, so that the neighbour has a vertex
// where the new shape touches it. Finish calls it for each link before the shape is handed on. A
// link to an existing vertex has nothing to insert.
void TShapeCreatorLinkInfo::InsertLinkVertex() {
    if (Inserted) return;
    // Marked before the work, so a second call returns at once; RelocateLinks also passes over
    // marked links.
    Inserted = true;
    if (!IsEdgeLink) return;
    // Frees the editor, its net and the halves however this ends.
    Topo::TObjectShapeTopoEditor editor(*Database);
    editor.LoadShape(LinkedID, ShapeIndex);
    Topo::TTopoNet& net = editor.Net();
    // The edge is looked up by its two end vertices and its convexity, since two vertices may be
    // joined by a line and by arcs at the same time.
    const ComPtr<Topo::TTopoVertex> start = net.GetVertex(EdgeStart);
    const ComPtr<Topo::TTopoVertex> end = net.GetVertex(EdgeEnd);
    bool reversed = false;
    const ComPtr<Topo::TTopoEdge> edge = net.GetEdge(start.Get(), end.Get(), EdgeConvexity, reversed);
    const Topo::TInsertedVertexEdges halves = editor.InsertVertex(edge.Get(), Point, false);
    editor.Store(nullptr, "Вставка вершины на ребро", true);
    // Without both halves there is nothing to point other links at, and a link without a creator
    // has no fellow links to correct.
    if (!halves.Edge1 || !halves.Edge2 || !Creator) return;
    TDArcInfo first, second;
    const Geomet::TDArc a = halves.Edge1->ToArc(), b = halves.Edge2->ToArc();
    cc::MakeArcInfo(a.P1, a.P2, first, a.Convexity);
    cc::MakeArcInfo(b.P1, b.P2, second, b.Convexity);
    // Other links made on the same edge still describe it whole, and the net no longer holds it
    // so. They are moved to the halves before their own insertion looks for the edge.
    Creator->RelocateLinks(*this, first, second);
}

// Gives each linked object once, in the order of its first link: links to A, B, A give A, B. One
// object can have several links when the shape touches it at several points.
std::vector<std::string> TShapeCreatoLinkInfoList::LinkedIDs() const {
    std::vector<std::string> ids;
    for (const auto& link : items_)
        if (std::find(ids.begin(), ids.end(), link->LinkedID) == ids.end()) ids.push_back(link->LinkedID);
    return ids;
}

// ---- Construction

TShapeCreator::TShapeCreator(TProjectView* projectView, TStyle* style, TTheme* glueFilter, TAdjusterState* state,
                             uint8_t creationFlags, const std::string& objectID, bool addShape, TMessageQueue* queue)
    : TGisAdjuster(projectView, glueFilter, state), queue_(queue ? queue : TMessageQueue::Current()),
      style_(style), objectID_(objectID.substr(0, 12)), addShape_(addShape), creationFlags_(creationFlags),
      contour_(std::make_unique<cc::TContour>()), previewContour_(std::make_unique<cc::TContour>()) {
    // Both checks stand before the first use of the queue and the style; the lines below
    // dereference them.
    CheckInternal(queue_ != nullptr, "TShapeCreator.Create", "нет очереди сообщений");
    CheckInternal(style != nullptr, "TShapeCreator.Create", "не задан стиль");
    // Commands of the menu and some of the form's events are posted to this window, so they run
    // from the message queue after the handler that raised them has returned.
    commandWindow_ = std::make_unique<TMessageWindow>(
        *queue_, [this](uint32_t msg, WPARAM wParam, LPARAM lParam) { return HiddenWindowProc(msg, wParam, lParam); });
    const TShapeOptions& options = style->ShapeOptions;
    // Kinds are numbers shared with the contour's commands: 1 is a line, 2 an arc. A style value
    // other than 2 starts with a line.
    defaultKind_ = options.CreationStart == 2 ? 2 : 1;
    // For the closing, 0 leaves the part open, 1 closes by a line and 2 by an arc; a value above 2
    // is taken as 0.
    defaultClosing_ = options.CreationClosing > 2 ? 0 : options.CreationClosing;
    // An area closes by a line where its style names no closing; the user
    // may still open a part («Разомкнуть»).
    if (defaultClosing_ == 0 && CreatorStyleFillsAreas(*style)) defaultClosing_ = 1;
    defaultRightAngles_ = options.CreationStartOrtho != 0;
    defaultClosingRightAngles_ = options.CreationClosingOrtho != 0;
    minVertexCount_ = std::max<int32_t>(1, options.MinPoints);
    // A maximum below the minimum means no limit and is stored as 0: MinPoints 3 with MaxPoints 2
    // gives 3 and 0, while MaxPoints 3 ends the drawing at the third vertex.
    maxVertexCount_ = options.MaxPoints < minVertexCount_ ? 0 : options.MaxPoints;
    if (projectView) prefs_ = &projectView->Prefs();
    // Follows later changes of the option. The callback holds a bare this, so the destructor must
    // take the client off the list.
    optionsClient_ = std::make_unique<TKorvoOptionsNotifyClient>(
        [this](TKorvoOptions& o, uint8_t) { AmbiguityCheck = o.AmbiguousGlueEnabled; });
    KorvoOptions().NotifyList().AddClient(optionsClient_.get());
    // The option's colour is combined with the window background by exclusive or: on a white
    // window, 0xFFFFFF, the option 0x0000FF gives 0xFFFF00.
    const TColor contourColor = ColorToRGB(clWindow) ^ KorvoOptions().CreatorContourColor;
    contourHint_ = MakeCreatorHint(kPenStyleSolid, contourColor);
    nextHint_ = MakeCreatorHint(kCreatorDottedPen, contourColor);
    directionHint_ = MakeCreatorHint(kPenStyleSolid, kCreatorDirectionColor);
    form_ = std::make_unique<TShapeCreatorForm>();
    // The form keeps a pointer to this very contour, so contour_ is changed in place from here on;
    // Restart clears it and does not replace it.
    form_->Init(this, contour_.get(), prefs_);
    // Lines and arcs chosen in the form switch the next edge. The other types post nothing, as a
    // typed move or closing reaches the contour through OnApply.
    form_->OnCommandType = [this](int32_t type) {
        if (type == 1) PostCommand(sccLine);
        if (type == 2) PostCommand(sccArc);
    };
    // Called directly and not posted, so an exception for a bad command travels back to the form's
    // own call.
    form_->OnApply = [this](const cc::TContourCommand& command) { ApplyFormCommand(command); };
    form_->OnUndo = [this] { PostCommand(sccUndo); };
    form_->OnCreate = [this] { Finish(); };
    form_->OnEditingChange = [this](bool editing) {
        // The flag goes first, because UpdateHints reads it to choose between the typed fields and
        // the cursor as the source of the next edge.
        SetFormEditing(editing);
        UpdateHints();
    };
    AmbiguityCheck = KorvoOptions().AmbiguousGlueEnabled;
}

// Makes a creator for a new object, with an empty object ID; CreateShape differs in passing the ID
// of an existing object and the addShape flag.
ComPtr<TShapeCreator> TShapeCreator::CreateObject(TProjectView* projectView, TStyle* style, TTheme* glueFilter,
                                                  TAdjusterState* state, uint8_t creationFlags) {
    return ComPtr<TShapeCreator>(new TShapeCreator(projectView, style, glueFilter, state, creationFlags, "", false));
}

ComPtr<TShapeCreator> TShapeCreator::CreateShape(TProjectView* projectView, TStyle* style, TTheme* glueFilter,
                                                 TAdjusterState* state, uint8_t creationFlags,
                                                 const std::string& objectID) {
    return ComPtr<TShapeCreator>(
        new TShapeCreator(projectView, style, glueFilter, state, creationFlags, objectID, true));
}

// The form goes first, as it points at this creator and its contour. Clearing the links unlocks
// their objects while the rest of the creator still stands.
TShapeCreator::~TShapeCreator() {
    form_.reset();
    links_.Clear();
    KorvoOptions().NotifyList().RemoveClient(optionsClient_.get());
    commandWindow_.reset();
}

// ---- State

bool TShapeCreator::PartHoldsOnlyMove() const {
    // The part's move sits at segmentStartIndex_, so a move at index 4 with 5 commands in all
    // means no edge yet. An empty contour answers false, as 0 is not 0 + 1.
    return contour_->GetCommandCount() == segmentStartIndex_ + 1;
}

// An arc is drawn tangent to a direction, and a right-angled line needs an axis to lay its corner
// on; a plain line needs neither.
bool TShapeCreator::NeedsDirection(const TSegmentParams& params) {
    return params.Kind == 2 || (params.Kind == 1 && params.RightAngles);
}

// The snapping distance in world units: the size of a grab handle on the device, converted at the
// current scale. The device size is read once and kept, the conversion is repeated, so zooming
// changes the result. A zero scale gives 0.
double TShapeCreator::Tolerance() {
    if (handleSize_ == 0) handleSize_ = GetGrabHandleSize();
    const TDeviceInfo& info = GetDeviceInfo();
    const double scale = info.Projection().GetScale();
    return scale != 0 ? info.DeviceToWorldLength(handleSize_, scale) : 0;
}

TDArcInfo TShapeCreator::CommandEdge(int32_t index) const {
    return CreatorCommandEdge(*contour_, index);
}

// The last vertex drawn, passing over a closing at the end: move A, line B, line C, close gives C.
// An empty contour raises an internal error.
TDPoint TShapeCreator::GetLastSegmentLastPoint(const cc::TContour& contour) {
    const int32_t count = contour.GetCommandCount();
    if (count == 0) RaiseInternalError("TShapeCreator.GetLastSegmentLastPoint", "Количество команд контура равно 0");
    const int32_t last = cc::IsClosingCommand(contour.GetCommandKind(count - 1)) ? count - 2 : count - 1;
    return contour.GetCommandPoint(last);
}

// Relies on a contour beginning with a move; ApplyFormCommand and AddPoint keep that rule by
// refusing or not making an edge without an open part.
int32_t TShapeCreator::GetLastSegmentStartIndex(const cc::TContour& contour) {
    for (int32_t i = contour.GetCommandCount() - 1; i >= 0; --i)
        if (contour.GetCommandKind(i) == cc::cmdMove) return i;
    RaiseInternalError("TShapeCreator.GetLastSegmentStartIndex", "Не найдено начало сегмента контура");
}

bool TShapeCreator::MaxReached() const {
    // The test is "at least" and not "equal", because one right-angled click can add two vertices,
    // the corner and the point, and so step past the limit.
    return maxVertexCount_ != 0 && contour_->GetVertexCount() >= maxVertexCount_;
}

void TShapeCreator::SetFormEditing(bool value) {
    if (value == formEditing_) return;
    formEditing_ = value;
    // On leaving the form its command type goes back to the kind of the next edge, dropping
    // whatever the user had chosen there without applying it.
    if (!value) form_->SetCommandType(nextEdge_.Kind);
}

// Empties the contour and starts over with the default kinds and angles, including those the user
// changed between parts. It runs once before the creator has a window and again when WindowNotify
// adds it to one.
void TShapeCreator::Restart() {
    contour_->Clear();
    previewContour_->Clear();
    // Destroying the links unlocks their objects, so anything that needs the locks, such as
    // OnCreate in Finish, has to run before a restart.
    links_.Clear();
    SetFormEditing(false);
    nextEdge_ = TSegmentParams{};
    nextEdge_.RightAngles = defaultRightAngles_;
    closingEdge_ = TSegmentParams{};
    closingEdge_.Kind = defaultClosing_;
    closingEdge_.RightAngles = defaultClosingRightAngles_;
    segmentStartIndex_ = 0;
    directionMode_ = 0;
    form_->RefreshGrid();
    form_->SetCommandType(nextEdge_.Kind);
    form_->UpdateValues();
    // What follows needs the window's cursor and scale; without a window the fields set above are
    // enough.
    if (!Window()) return;
    // An old glue would keep UpdateNext from snapping, so it is dropped first.
    SetGlue(nullptr);
    UpdateNext(AdjustedPoint());
    UpdateHints();
    UpdateContextMenu();
}

// ---- Next edge

double TShapeCreator::TurnedDirection(const TSegmentParams& params) {
    // With right angles the edge leaves square to the direction, and Flipped picks the side: a
    // direction of 0 becomes -pi/2, or pi/2 when flipped. Without right angles Flipped has no
    // effect.
    if (!params.RightAngles) return params.Direction;
    return params.Direction + (params.Flipped ? kCreatorPi / 2 : -kCreatorPi / 2);
}

// The convexity of the arc that leaves from along direction and ends at to, found through the
// arc's middle point. Equal points, a middle on the chord and a failed calculation all give 0, a
// straight edge.
double TShapeCreator::TangentConvexity(const TDPoint& from, const TDPoint& to, double direction) {
    if (from == to) return 0;
    // This runs on every cursor move, where positions with no tangent arc can come up; such a
    // position falls back to the straight edge instead of raising an error.
    try {
        return CreatorArcConvexity(from, Geomet::TangentArcMidPoint(from, to, direction), to);
    } catch (const std::exception&) {
        return 0;
    }
}

// Chooses the direction the next edge starts from, unless a click or an earlier right angle has
// fixed it. UpdateNext calls it before it works out a corner or an arc, since both are built on
// this direction.
void TShapeCreator::UpdateDirection() {
    if (nextEdge_.DirectionFixed) return;
    if (PartHoldsOnlyMove()) {
        // Before the first edge there is nothing to follow, so the direction points at the cursor.
        // It also counts as the part's start direction, from which the closing edge is derived.
        nextEdge_.Direction = Geomet::PolarAngle(segmentStart_, nextPoint_);
        segmentStartDirection_ = nextEdge_.Direction;
        return;
    }
    // After an edge the next one follows its end direction, so an arc joins it smoothly.
    nextEdge_.Direction = cc::EdgeEndDirection(CommandEdge(contour_->GetCommandCount() - 1));
    // A right-angled line turns a quarter from the last edge: after an edge at 0 the axis lies at
    // pi/2. It is then fixed, so the corners of the following clicks stay on the same pair of
    // axes.
    if (nextEdge_.Kind == 1 && nextEdge_.RightAngles) {
        nextEdge_.Direction += kCreatorPi / 2;
        nextEdge_.DirectionFixed = true;
    }
}

void TShapeCreator::UpdateClosingDirection() {
    if (closingEdge_.DirectionFixed) return;
    // The closing edge is described as seen from the part's start, looking backwards: half a turn
    // from the first edge's direction lets a closing arc run smoothly into that edge. A
    // right-angled closing takes a further quarter turn, to meet the first edge squarely.
    closingEdge_.Direction = segmentStartDirection_ + kCreatorPi;
    if (closingEdge_.Kind == 1 && closingEdge_.RightAngles) closingEdge_.Direction += kCreatorPi / 2;
}

// Works out the closing from the point from to the part's start to. It writes to the params given,
// so AddClosing can pass a copy and leave closingEdge_ as it is.
void TShapeCreator::RecalcClosingEdge(const TDPoint& from, const TDPoint& to, TSegmentParams& params) {
    // A corner equal to the edge's beginning means no corner; AddClosing compares for that.
    params.CornerPoint = from;
    if (from == to) return;
    if (params.Kind == 1 && params.RightAngles) {
        Geomet::TCoordSys frame;
        // The corner is the foot of from on the axis through the part's start. With the start at
        // (0,0), a first edge along X and from at (5,3), the axis is Y and the corner is (0,3).
        frame.InitAngle(to, params.Direction);
        params.CornerPoint = frame.LocalXYToGlobal(frame.LocalX(from), 0);
    } else if (params.Kind == 2) {
        // The arc from the part start leaving at the direction, reversed.
        params.Convexity = -TangentConvexity(to, from, TurnedDirection(params));
    }
}

// Turns a cursor or glue point into the next edge: it snaps the point, then sets the direction,
// corner or convexity, then the closing edge. AddPoint, AddClosing and UpdateHints read the fields
// left here, so a change of kind, flags or last vertex calls for another run.
void TShapeCreator::UpdateNext(const TDPoint& point) {
    nextPoint_ = point;
    // While a direction is being asked for, or with no part open, the point is taken as it comes.
    if (directionMode_ == 0 && PartOpen()) {
        // A glued point must stay exactly on the object it was glued to, so the snapping below is
        // for free points.
        const bool free = Glue() == nullptr;
        const TDPoint last = GetLastSegmentLastPoint(*contour_);
        const double tol = Tolerance();
        // Near the last vertex the point becomes that vertex exactly, and AddPoint then sees equal
        // points and adds nothing.
        if (free && point.IsNear(last, tol)) {
            nextPoint_ = last;
            nextEdge_.CornerPoint = last;
            nextEdge_.Convexity = 0;
        } else {
            // Snapped to the start exactly, because AddClosing and UpdateHints recognise a cursor
            // at the start by plain equality.
            if (free && point.IsNear(segmentStart_, tol)) nextPoint_ = segmentStart_;
            UpdateDirection();
            if (nextEdge_.Kind == 1) {
                nextEdge_.CornerPoint = nextPoint_;
                if (nextEdge_.RightAngles) {
                    Geomet::TCoordSys frame;
                    frame.InitAngle(last, nextEdge_.Direction);
                    // In the frame at the last vertex the edge goes along X to the corner, then
                    // across to the point. With last at (0,0), direction 0 and the cursor at
                    // (5,3), the corner is (5,0).
                    const TDPoint local = frame.GlobalToLocal(nextPoint_);
                    nextEdge_.CornerPoint = frame.LocalXYToGlobal(local.X, 0);
                    // A very short first leg is dropped and the point moves onto the cross axis,
                    // leaving one line. With tol 2, the cursor at (0.5,8) becomes (0,8).
                    if (free && nextEdge_.CornerPoint.IsNear(last, tol / 2)) {
                        nextPoint_ = frame.LocalXYToGlobal(0, local.Y);
                        nextEdge_.CornerPoint = nextPoint_;
                    } else if (free && nextEdge_.CornerPoint.IsNear(nextPoint_, tol / 2)) {
                        nextPoint_ = frame.LocalXYToGlobal(local.X, 0);
                        nextEdge_.CornerPoint = nextPoint_;
                    }
                }
            } else {
                nextEdge_.Convexity = TangentConvexity(last, nextPoint_, TurnedDirection(nextEdge_));
            }
        }
        UpdateClosingDirection();
        // The closing shown while drawing starts at the cursor; AddClosing works it out again from
        // the last real vertex.
        RecalcClosingEdge(nextPoint_, segmentStart_, closingEdge_);
    }
    GiveFormState();
}

// Passes the form the points and directions that its coordinate, azimuth and angle fields are
// measured from. With no part open it gets default points and the directions pi and 0.
void TShapeCreator::GiveFormState() {
    TDPoint last, start;
    double lastDirection = kCreatorPi, nextDirection = 0;
    if (PartOpen()) {
        const int32_t lastIndex = contour_->GetCommandCount() - 1;
        // A direction set by the user for an arc replaces the one that follows from the last edge.
        const bool fixedArc = nextEdge_.Kind == 2 && nextEdge_.DirectionFixed;
        last = contour_->GetCommandPoint(lastIndex);
        start = segmentStart_;
        if (contour_->GetCommandKind(lastIndex) == cc::cmdMove) {
            lastDirection = fixedArc ? segmentStartDirection_ : kCreatorPi;
            nextDirection = lastDirection;
        } else {
            lastDirection = cc::EdgeEndDirection(CommandEdge(lastIndex));
            nextDirection = fixedArc ? TurnedDirection(nextEdge_) : lastDirection;
        }
    }
    // While the user types, recompute is false, so a cursor event does not ask the form to work
    // its fields out anew.
    form_->SetState(nextPoint_, last, !formEditing_, lastDirection, nextDirection, start);
}

// ---- Adding points

void TShapeCreator::StartPart(const TDPoint& point, int32_t index) {
    // index is the place of the part's move in the contour; PartHoldsOnlyMove and AddClosing count
    // from it.
    segmentStartIndex_ = index;
    segmentStart_ = point;
    nextEdge_.DirectionFixed = false;
    nextEdge_.Kind = defaultKind_;
    // Such a part needs a direction before its first edge, so the next click gives that direction,
    // measured from the start point, and adds no vertex.
    if (NeedsDirection(nextEdge_) || nextEdge_.RightAngles) {
        directionMode_ = 1;
        directionOrigin_ = point;
    }
    closingEdge_.DirectionFixed = false;
}

void TShapeCreator::AddPoint() {
    // The mode decides what a click means: 0 adds a point, 1 sets the direction of the next edge,
    // 2 that of the closing edge.
    switch (directionMode_) {
    case 0:
        if (!PartOpen()) {
            StartPart(nextPoint_, contour_->MoveTo(nextPoint_));
        } else if (const TDPoint last = GetLastSegmentLastPoint(*contour_); nextPoint_ != last) {
            if (nextEdge_.Kind == 1) {
                const TDPoint corner = nextEdge_.CornerPoint;
                // A corner that falls on either end would make a line of no length, so it is added
                // just when it differs from both.
                const bool withCorner = nextEdge_.RightAngles && corner != nextPoint_ && corner != last;
                if (withCorner) contour_->LineTo(corner);
                contour_->LineTo(nextPoint_);
                // After a corner the axes still fit the next edge and stay fixed. After a single
                // line they may not, so UpdateDirection derives them again from that line.
                if (!withCorner) nextEdge_.DirectionFixed = false;
            } else {
                contour_->ArcTo(nextPoint_, nextEdge_.Convexity);
                nextEdge_.DirectionFixed = false;
            }
        }
        break;
    case 1:
        // A click on the origin itself gives no angle; the mode stays and waits for another click.
        if (nextPoint_ != directionOrigin_) {
            nextEdge_.Direction = Geomet::PolarAngle(directionOrigin_, nextPoint_);
            nextEdge_.DirectionFixed = true;
            directionMode_ = 0;
            // Ahead of the first edge this is also the direction the part starts in, which the
            // closing edge depends on.
            if (PartHoldsOnlyMove()) segmentStartDirection_ = nextEdge_.Direction;
        }
        break;
    case 2:
        if (nextPoint_ != directionOrigin_) {
            closingEdge_.Direction = Geomet::PolarAngle(directionOrigin_, nextPoint_);
            closingEdge_.DirectionFixed = true;
            directionMode_ = 0;
        }
        break;
    default:
        break;
    }
    UpdatePreview();
    // The glue belonged to the point just used. TopologyKey holds its own reference, since it
    // still needs the glue's data around this call.
    SetGlue(nullptr);
    UpdateHints();
}

// The preview is the contour plus the closing as it would be made now. Finish builds the shape
// from this copy, so what is shown is what is created, and contour_ itself stays open for further
// points.
void TShapeCreator::UpdatePreview() {
    previewContour_->Assign(contour_.get());
    AddClosing(*previewContour_);
}

// Closes the open part in the contour given, which is the preview or, on a break, contour_ itself.
// A part without an edge is left as it is.
void TShapeCreator::AddClosing(cc::TContour& contour) const {
    if (closingEdge_.Kind == 0 || !PartOpen()) return;
    const int32_t count = contour.GetCommandCount();
    if (count <= segmentStartIndex_ + 1 || contour.GetVertexCount() < 2) return;
    const TDPoint last = GetLastSegmentLastPoint(contour);
    // The last edge already came back to the start, so it is turned into the closing instead of
    // adding one of no length: move A, line B, line C, line A becomes move A, line B, line C,
    // close.
    if (nextPoint_ == segmentStart_ && last == segmentStart_) {
        const cc::TContourCommand command = contour.GetCommand(count - 1);
        if (command.Kind == cc::cmdLine) contour.ReplaceCommand(count - 1, cc::CloseLineCommand());
        if (command.Kind == cc::cmdArc) contour.ReplaceCommand(count - 1, cc::CloseArcCommand(command.Convexity));
        return;
    }
    // With the cursor on the part's start the next edge itself would end there, so its kind and
    // shape serve as the closing. Elsewhere the closing settings apply, worked out from the last
    // vertex.
    TSegmentParams params = nextEdge_;
    if (nextPoint_ != segmentStart_) {
        params = closingEdge_;
        RecalcClosingEdge(last, segmentStart_, params);
    }
    if (params.Kind == 1) {
        int32_t partVertices = 0;
        for (int32_t i = segmentStartIndex_; i < count; ++i)
            partVertices += cc::IsPointCommand(contour.GetCommandKind(i));
        // A line back from the second vertex would retrace the first edge, so closing by a line
        // takes three vertices. An arc can close two, as it encloses an area with the edge.
        if (partVertices < 3) return;
        if (params.RightAngles && params.CornerPoint != last) contour.LineTo(params.CornerPoint);
        contour.CloseLine();
    } else if (params.Kind == 2) {
        contour.CloseArc(params.Convexity);
    }
}

// Adds a typed command and brings the part's fields in line with it, as AddPoint does for a click.
void TShapeCreator::ApplyFormCommand(const cc::TContourCommand& command) {
    try {
        if (!PartOpen() && command.Kind != cc::cmdMove) throw Exception("Ожидается команда перехода");
        const int32_t index = contour_->AddCommand(command);
        // Reset before StartPart is called, because StartPart may set the mode to 1 for an arc or
        // a right-angled start.
        directionMode_ = 0;
        nextEdge_.DirectionFixed = false;
        if (command.Kind == cc::cmdMove) {
            StartPart(command.Point, index);
        } else if (cc::IsClosingCommand(command.Kind)) {
            nextEdge_.Kind = 0;
            nextEdge_.Flipped = closingEdge_.Flipped = false;
            closingEdge_.DirectionFixed = false;
        } else if (index == segmentStartIndex_ + 1) {
            // The part's first edge fixes the start direction, taken here from the typed edge and
            // not from the cursor.
            segmentStartDirection_ = cc::EdgeStartDirection(CommandEdge(index));
        }
        UpdateNext(nextPoint_);
        UpdateContextMenu();
        UpdatePreview();
        RefreshFormRows();
    } catch (...) {
        // The hints are redrawn on failure too, then the error goes on to the form's call.
        UpdateHints();
        throw;
    }
    UpdateHints();
    if (MaxReached()) Finish();
}

void TShapeCreator::RefreshFormRows() {
    const int32_t count = contour_->GetCommandCount();
    // Covers the last two commands, since one click can add a corner and a point, and the rows
    // just after them: 5 commands give rows 3 to 6.
    form_->RefreshRows(std::max(0, count - 2), count + 1);
    form_->SetCommandType(nextEdge_.Kind);
}

// After one link has split an edge, moves the other links on that edge to the half they lie on. If
// an edge from (0,0) to (10,0) is split at (3,0), a link at (7,0) then refers to the edge from
// (3,0) to (10,0).
void TShapeCreator::RelocateLinks(const TShapeCreatorLinkInfo& inserted, const TDArcInfo& first,
                                  const TDArcInfo& second) {
    const Geomet::TDArc split{inserted.EdgeStart, inserted.EdgeEnd, inserted.EdgeConvexity};
    for (int32_t i = 0; i < links_.Count(); ++i) {
        TShapeCreatorLinkInfo& link = *links_.Items(i);
        // Just links still waiting to insert their vertex, on the same shape of the same object,
        // are changed. The edge may be recorded in either direction.
        if (&link == &inserted || !link.IsEdgeLink || link.Inserted || link.LinkedID != inserted.LinkedID ||
            link.ShapeIndex != inserted.ShapeIndex ||
            !CreatorSameEdge({link.EdgeStart, link.EdgeEnd, link.EdgeConvexity}, split))
            continue;
        // The link's point lies on one half, so the nearer one is taken; at equal distances the
        // second wins.
        const TDArcInfo& nearer =
            cc::DistanceToEdge(first, link.Point) < cc::DistanceToEdge(second, link.Point) ? first : second;
        link.EdgeStart = nearer.P1;
        link.EdgeEnd = nearer.P2;
        link.EdgeConvexity = nearer.Convexity;
    }
}

// ---- Undo

bool TShapeCreator::DropLink(int32_t commandIndex) {
    // Removes at most one link and tells whether it did, so UndoLastPoint repeats the call until
    // it answers false.
    for (int32_t i = links_.Count() - 1; i >= 0; --i)
        if (links_.Items(i)->PointIndex == commandIndex) {
            links_.Delete(i);
            return true;
        }
    return false;
}

// Takes back one step: in an open part its last command, otherwise the closing of the last part,
// which is thereby opened again. On the undo command AfterCommand then rebuilds the preview and
// the form's rows.
void TShapeCreator::UndoLastPoint() {
    const int32_t count = contour_->GetCommandCount();
    if (count == 0) return;
    // Every link of the removed command goes, each unlocked.
    const auto dropLinks = [this](int32_t index) {
        while (DropLink(index)) {}
    };
    if (PartOpen()) {
        const uint8_t kind = contour_->GetCommandKind(count - 1);
        contour_->DeleteCommand(count - 1);
        dropLinks(count - 1);
        // With the edges gone the closing direction no longer has a first edge to fit, so it is
        // derived afresh.
        if (PartHoldsOnlyMove()) closingEdge_.DirectionFixed = false;
        // The next edge takes the kind of the one removed, so the user goes on with the same kind
        // of edge.
        nextEdge_.Kind = kind;
    } else {
        // A part ended without a closing loses nothing here; it is just made current again.
        if (cc::IsClosingCommand(contour_->GetCommandKind(count - 1))) {
            contour_->DeleteCommand(count - 1);
            dropLinks(count - 1);
        }
        // The fields of the current part are read back from the contour, because the break or
        // closing left no open part to describe.
        segmentStartIndex_ = GetLastSegmentStartIndex(*contour_);
        segmentStart_ = contour_->GetCommandPoint(segmentStartIndex_);
        if (!PartHoldsOnlyMove())
            segmentStartDirection_ = cc::EdgeStartDirection(CommandEdge(segmentStartIndex_ + 1));
        closingEdge_.DirectionFixed = false;
        nextEdge_.Kind = defaultKind_;
    }
    nextEdge_.DirectionFixed = false;
    UpdateHints();
}

void TShapeCreator::UndoOrRestartDirection() {
    switch (directionMode_) {
    case 0:
        // With just the start point placed, the latest step was giving the direction, so that is
        // what is asked for again; the point itself stays.
        if (NeedsDirection(nextEdge_) && PartHoldsOnlyMove()) {
            nextEdge_.DirectionFixed = false;
            directionOrigin_ = GetLastSegmentLastPoint(*contour_);
            directionMode_ = 1;
        } else {
            UndoLastPoint();
        }
        break;
    case 1:
        directionMode_ = 0;
        // At a new part the start point goes as well. If it stayed, AfterCommand would find a part
        // without a direction and return to mode 1 at once, and undo would get nowhere.
        if (PartHoldsOnlyMove() && !nextEdge_.DirectionFixed) UndoLastPoint();
        break;
    default:
        directionMode_ = 0;
        break;
    }
}

// ---- Commands

void TShapeCreator::PostCommand(int32_t command) {
    // Returns before the command has run; errors of the command therefore do not reach the caller.
    commandWindow_->Post(kCreatorCommandMessage, WPARAM(command));
}

LRESULT TShapeCreator::HiddenWindowProc(uint32_t msg, WPARAM wParam, LPARAM) {
    // A return of 1 tells Windows that this window does not object to the session ending.
    if (msg == WM_QUERYENDSESSION) return 1;
    if (msg != kCreatorCommandMessage) return 0;
    // The command can take the creator out of its window, which may drop the last other reference,
    // so this one lasts until the call ends.
    const ComPtr<TShapeCreator> self(this);
    RunHandlingErrors([this, wParam] { ExecuteCreatorCommand(int32_t(wParam)); });
    return 0;
}

void TShapeCreator::ExecuteCreatorCommand(int32_t command) {
    const ComPtr<TShapeCreator> self(this);
    // With no part open the choice becomes the default for parts to come; within a part it holds
    // for that part and the default stays. The next edge's kind is left alone between parts, as
    // StartPart sets it from the default. Choosing the current kind again keeps a fixed direction.
    const auto setKind = [this](TSegmentParams& params, uint8_t& defaultValue, uint8_t kind, bool next) {
        if (params.Kind == kind) return;
        if (!PartOpen()) defaultValue = kind;
        if (!next || PartOpen()) params.Kind = kind;
        params.DirectionFixed = false;
    };
    switch (command) {
    case sccExit:
        Cancel();
        break;
    case sccBreak:
        if (PartOpen()) {
            // AddClosing needs the part still open, so it runs before the next edge's kind is set
            // to 0. This writes the closing into the contour for good, where the preview had it
            // just for show.
            AddClosing(*contour_);
            directionMode_ = 0;
            nextEdge_.Kind = 0;
            nextEdge_.Flipped = nextEdge_.DirectionFixed = false;
            closingEdge_.Flipped = closingEdge_.DirectionFixed = false;
        }
        break;
    case sccLine:
    case sccArc:
        setKind(nextEdge_, defaultKind_, command == sccLine ? 1 : 2, true);
        break;
    case sccRightAngles:
        nextEdge_.RightAngles = !nextEdge_.RightAngles;
        if (!PartOpen()) defaultRightAngles_ = nextEdge_.RightAngles;
        break;
    case sccDirection:
        // A mode of 2 does not block this: asking for the next edge's direction replaces a pending
        // question about the closing.
        if (directionMode_ != 1 && NeedsDirection(nextEdge_)) {
            directionOrigin_ = GetLastSegmentLastPoint(*contour_);
            directionMode_ = 1;
        }
        break;
    case sccFlipArc:
        nextEdge_.Flipped = !nextEdge_.Flipped;
        break;
    case sccOpen:
        if (!PartOpen()) defaultClosing_ = 0;
        closingEdge_.Kind = 0;
        closingEdge_.DirectionFixed = false;
        break;
    case sccCloseByLine:
    case sccCloseByArc:
        setKind(closingEdge_, defaultClosing_, command == sccCloseByLine ? 1 : 2, false);
        break;
    case sccClosingRightAngles:
        closingEdge_.RightAngles = !closingEdge_.RightAngles;
        if (!PartOpen()) defaultClosingRightAngles_ = closingEdge_.RightAngles;
        break;
    case sccClosingDirection:
        if (directionMode_ == 0 && PartOpen() && NeedsDirection(closingEdge_)) {
            // The closing edge is described from the part's start, so its direction is measured
            // from there and not from the last vertex.
            directionOrigin_ = segmentStart_;
            directionMode_ = 2;
        }
        break;
    case sccFlipClosingArc:
        closingEdge_.Flipped = !closingEdge_.Flipped;
        break;
    case sccUndo:
        UndoOrRestartDirection();
        break;
    case sccCreate:
        Finish();
        break;
    default:
        // An unknown command changes nothing, so the update below is skipped.
        return;
    }
    AfterCommand();
}

// Brings direction mode, next edge and display in line after a command, whichever fields it
// changed.
void TShapeCreator::AfterCommand() {
    // An edge that uses no direction must not leave the creator waiting for one, nor keep an old
    // fixed direction for a later arc or right angle.
    if (!PartOpen() || !NeedsDirection(nextEdge_)) {
        if (directionMode_ == 1) directionMode_ = 0;
        nextEdge_.DirectionFixed = false;
    }
    if (!PartOpen() || !NeedsDirection(closingEdge_)) {
        if (directionMode_ == 2) directionMode_ = 0;
        closingEdge_.DirectionFixed = false;
    }
    // A command such as switching to an arc right after the start point creates the need for a
    // direction, so it is asked for here.
    if (PartOpen() && directionMode_ != 1 && PartHoldsOnlyMove() && !nextEdge_.DirectionFixed &&
        NeedsDirection(nextEdge_)) {
        directionOrigin_ = GetLastSegmentLastPoint(*contour_);
        directionMode_ = 1;
    }
    // Leaving the creation mode, or finishing a single shape, has already taken the creator out of
    // its window.
    if (!Window()) return;
    // The same point is used again, since a new kind or flag changes the edge to it. The preview
    // comes later because its closing depends on these results.
    UpdateNext(nextPoint_);
    UpdateContextMenu();
    RefreshFormRows();
    UpdatePreview();
    UpdateHints();
}

void TShapeCreator::FillContextMenu(TContextMenu& menu) {
    const ComPtr<TShapeCreator> self(this);
    // Each menu item holds a counted reference, so the creator outlives a menu that is still open;
    // the command itself is posted and not run inside the menu.
    const auto click = [self](int32_t tag) { self->PostCommand(tag); };
    const auto add = [&menu, &click](const char* caption, const QKeySequence& key, bool enabled, int32_t command,
                                     uint8_t flags = 0) {
        // An item that cannot be used now stays in the menu, greyed; the command number travels as
        // the item's tag.
        menu.AddItem(caption, key, click, uint8_t(flags | (enabled ? 0 : CI_DISABLED)), 0, command);
    };
    add("Создать объект", QKeySequence(Qt::Key_Return), directionMode_ == 0 && contour_->GetVertexCount() > 0,
        sccCreate, CI_DEFAULT);
    add("Выйти из режима создания", QKeySequence(), true, sccExit);
    menu.AddSeparator();
    TGisAdjuster::FillContextMenu(menu);
    menu.AddSeparator();
    add("Разрыв", QKeySequence(Qt::Key_M), PartOpen(), sccBreak);
    add("Прямая", QKeySequence(Qt::Key_L), nextEdge_.Kind != 1, sccLine);
    add("Дуга", QKeySequence(Qt::Key_A), nextEdge_.Kind != 2, sccArc);
    menu.AddSeparator();
    add("Прямые углы", QKeySequence(Qt::Key_O), true, sccRightAngles, nextEdge_.RightAngles ? CI_CHECKED : 0);
    add("Задать направление", QKeySequence(Qt::Key_D), directionMode_ != 1 && NeedsDirection(nextEdge_), sccDirection);
    // Flipping matters for right-angled arcs alone, as TurnedDirection reads Flipped just there.
    add("Развернуть дугу", QKeySequence(Qt::Key_F), nextEdge_.Kind == 2 && nextEdge_.RightAngles, sccFlipArc);
    menu.AddSeparator();
    add("Разомкнуть", QKeySequence(Qt::SHIFT | Qt::Key_M), closingEdge_.Kind != 0, sccOpen);
    add("Замкнуть прямой", QKeySequence(Qt::SHIFT | Qt::Key_L), closingEdge_.Kind != 1, sccCloseByLine);
    add("Замкнуть дугой", QKeySequence(Qt::SHIFT | Qt::Key_A), closingEdge_.Kind != 2, sccCloseByArc);
    menu.AddSeparator();
    add("Прямоугольное замыкание", QKeySequence(Qt::SHIFT | Qt::Key_O), true, sccClosingRightAngles,
        closingEdge_.RightAngles ? CI_CHECKED : 0);
    add("Задать направление замыкания", QKeySequence(Qt::SHIFT | Qt::Key_D),
        directionMode_ == 0 && PartOpen() && NeedsDirection(closingEdge_), sccClosingDirection);
    add("Развернуть замыкающую дугу", QKeySequence(Qt::SHIFT | Qt::Key_F),
        closingEdge_.Kind == 2 && closingEdge_.RightAngles, sccFlipClosingArc);
    menu.AddSeparator();
    // Escape posts the same command under both captions, and UndoOrRestartDirection tells the
    // cases apart. With an empty contour and no direction pending there is no such item.
    if (directionMode_ == 1 || directionMode_ == 2)
        add("Отменить задание направления", QKeySequence(Qt::Key_Escape), true, sccUndo);
    else if (contour_->GetCommandCount() > 0)
        add("Отменить последнюю точку", QKeySequence(Qt::Key_Escape), true, sccUndo);
}

// ---- Finishing

void TShapeCreator::Finish() {
    const ComPtr<TShapeCreator> self(this);
    cc::TContourCache& cache = cc::ContourCache();
    // Works on a copy, so the arc clean-up below does not touch the preview. The deleter gives the
    // copy back to the cache on an exception as well.
    const std::unique_ptr<cc::TContour, std::function<void(cc::TContour*)>> shape(
        cache.AcquireCopy(previewContour_.get()), [&cache](cc::TContour* c) { cache.Release(c); });
    // The closing's corner, if any, is in the copy and counts as a vertex. When there are too few
    // the contour stays as it is, and the user can go on drawing.
    if (shape->GetVertexCount() < minVertexCount_)
        throw Exception(Format("Контур должен содержать не менее %d вершин", {minVertexCount_}));
    // The neighbours get their vertices before the new shape is handed over, while their locks are
    // held.
    for (int32_t i = 0; i < links_.Count(); ++i)
        links_.Items(i)->InsertLinkVertex();
    for (int32_t i = 0; i < shape->GetCommandCount(); ++i) {
        const cc::TContourCommand command = shape->GetCommand(i);
        // An arc this flat is stored as a line: a convexity of 4e-16 is replaced, 0.001 is kept. A
        // closing arc turns into a closing line in the same way.
        if (command.Kind == cc::cmdArc && std::abs(command.Convexity) < 1e-15)
            shape->ReplaceCommand(i, cc::LineToCommand(command.Point));
        else if (command.Kind == cc::cmdCloseArc && std::abs(command.Convexity) < 1e-15)
            shape->ReplaceCommand(i, cc::CloseLineCommand());
    }
    // Must come before Restart, which clears links_ and with it the list passed here and the
    // locks.
    if (OnCreate) OnCreate(*this, *shape, links_);
    if ((creationFlags_ & zescSingleShapeCreation) != 0)
        LeaveWindow();
    else
        Restart();
}

void TShapeCreator::LeaveWindow() {
    // The window's list may hold the last reference: it goes in a later call.
    const ComPtr<TEditor> self(this);
    DetachEditor(this);
    // The posted call does nothing; it carries a reference that lasts until the queue has run it.
    queue_->Post([self] {});
}

bool TShapeCreator::Cancel() {
    LeaveWindow();
    return true;
}

// ---- Mouse and keys

void TShapeCreator::TrackPoint(const TPoint& point) {
    TGisAdjuster::TrackPoint(point);
    // While the user types in the form, the cursor must not move the next edge.
    if (formEditing_ || !Window()) return;
    UpdateNext(AdjustedPoint());
    UpdateHints();
}

void TShapeCreator::MouseDown(TMouseButton button, TShiftState shift, const TPoint& point) {
    TGisAdjuster::MouseDown(button, shift, point);
    const ComPtr<TShapeCreator> self(this);
    if (IsHandled()) return;
    // The first click after typing hands control back to the mouse and adds no point, whichever
    // button it was.
    if (formEditing_) {
        SetFormEditing(false);
        UpdateNext(AdjustedPoint());
        UpdateHints();
        SetHandled();
        return;
    }
    if (button != mbLeft) return;
    SetHandled();
    if ((shift & ssDouble) != 0) {
        // The first press of the double click has already added its point. While a direction is
        // asked for, a double click does not finish.
        if (directionMode_ == 0) Finish();
        return;
    }
    UpdateNext(AdjustedPoint());
    AddPoint();
    // Run again after the point is added, because the next edge now starts from a new last vertex.
    UpdateNext(AdjustedPoint());
    UpdateContextMenu();
    RefreshFormRows();
    UpdateHints();
    if (MaxReached()) Finish();
}

void TShapeCreator::MouseMove(TShiftState shift, const TPoint& point) {
    TGisAdjuster::MouseMove(shift, point);
    SetHandled();
    TEditWindow& window = GetValidOwner();
    // The next edge stays where it was while the form is in use, and the plain cursor shows that
    // the mouse is not drawing.
    if (formEditing_) {
        window.SetCursor(crDefault);
        return;
    }
    UpdateNext(AdjustedPoint());
    UpdateHints();
    if (topologyKeyArmed_)
        ShowGlueCursor();
    else
        window.SetCursor(EditorCursor(ecAim));
}

void TShapeCreator::MouseUp(TMouseButton button, TShiftState shift, const TPoint& point) {
    TGisAdjuster::MouseUp(button, shift, point);
    if (button == mbLeft) SetHandled();
}

TCursor GlueAnchorCursor(const TGlue* glue) {
    const TGlueKind kind = GlueKind(glue);
    // A glue that is neither a point nor an edge gets the cross.
    return EditorCursor(kind == TGlueKind::Point ? ecAnchor : kind == TGlueKind::Edge ? ecAnchorLine : ecAnchorCross);
}

void TShapeCreator::ShowGlueCursor() {
    GetValidOwner().SetCursor(GlueAnchorCursor(Glue()));
}

// After the base class has seen the key, handles the adjust key over a map object: it adds the
// glued point and links it to the objects there.
void TShapeCreator::KeyDown(uint16_t key, TShiftState shift) {
    TGisAdjuster::KeyDown(key, shift);
    if (!Window()) return;
    const ComPtr<TShapeCreator> self(this);
    if (formEditing_) return;
    const TKorvoOptions& options = KorvoOptions();
    if (KeyShortCut(key, shift) != options.AdjustKey || !IsMapObjectGlue(Glue())) return;
    // In compatibility mode the first press just shows the anchor cursor and arms the key, and the
    // second makes the link. Otherwise one press is enough, unless the base class already used it.
    if (IsHandled() || (options.CompatibilityMode && !topologyKeyArmed_)) {
        if (options.CompatibilityMode && directionMode_ == 0) {
            ShowGlueCursor();
            topologyKeyArmed_ = true;
        }
        SetHandled();
        return;
    }
    TopologyKey(shift);
}

// Adds the glued point to the contour and links it to each related object that shares the vertex
// or edge there. The links are collected first and locked after the point is in.
void TShapeCreator::TopologyKey(TShiftState) {
    const ComPtr<TGlue> glue(Glue());
    TShapeCreatoLinkInfoList collected;
    // A point that gives a direction becomes no vertex, so it has nothing to link.
    if (directionMode_ == 0) {
        // Collected before AddPoint, which drops the glue that the adjusted point depends on.
        CollectLinks(glue.Get(), -1, collected);
        TGlueList& found = FoundGlues();
        if (GlueKind(glue.Get()) == TGlueKind::Point) {
            for (int32_t i = 0; i < found.Count(); ++i) {
                TGlue* other = found.GetItem(i);
                // Neighbouring objects often share a vertex, so other point glues at exactly the
                // same place are linked as well.
                if (other != glue.Get() && dynamic_cast<TPointGlue*>(other) && other->Point == glue->Point)
                    CollectLinks(other, -1, collected);
            }
        } else {
            TGlueEdgeEnum parts;
            // A glue may consist of several edges, as at a crossing. For each of them, the same
            // edge found in other objects is linked too, whichever way it runs there.
            for (InitGlueEdgeEnum(parts, glue.Get()); !GlueEdgeEnumDone(parts); GlueEdgeEnumNext(parts)) {
                const TEdgeGlue* part = GlueEdgeEnumCurrent(parts);
                for (int32_t i = 0; i < found.Count(); ++i) {
                    auto* other = dynamic_cast<TMapObjectEdgeGlue*>(found.GetItem(i));
                    if (other && other != part && CreatorSameEdge(other->Edge, part->Edge))
                        CollectLinks(other, 0, collected);
                }
            }
        }
    }
    const TDPoint point = glue->Point;
    AddPoint();
    UpdateNext(point);
    // The last command is the one that ends at the glued point, even if a corner was added before
    // it. Undo finds the links by this index.
    const int32_t index = contour_->GetCommandCount() - 1;
    // A refused lock keeps the links locked before it; the rest are dropped.
    while (collected.Count() > 0) {
        std::unique_ptr<TShapeCreatorLinkInfo> link = collected.Extract(0);
        link->PointIndex = index;
        link->Lock();
        links_.Add(std::move(link));
    }
    UpdateContextMenu();
    RefreshFormRows();
    if (MaxReached()) Finish();
    UpdateHints();
    topologyKeyArmed_ = false;
    SetHandled();
}

// Adds links for the map objects behind a glue and tells whether it added one. A part of -1 takes
// all the glue's edges, 0 or more just the edge of that number.
bool TShapeCreator::CollectLinks(TGlue* glue, int32_t part, TShapeCreatoLinkInfoList& list) {
    TGisDatabase* const database = GetDatabase();
    if (!database || !glue) return false;
    const TStoredObjectProvider& relations = database->GetProvider(sokRelations);
    // Objects count when the database relates their layer to the layer of the style being drawn;
    // others can be glued to but get no link.
    const auto related = [this, &relations](const std::string& layerID) {
        return RelationExists(relations, style_->LayerID, layerID);
    };
    const TDPoint point = AdjustedPoint();
    const int32_t before = list.Count();
    if (auto* vertex = dynamic_cast<TMapObjectPointGlue*>(glue)) {
        // The 0 is a temporary point index; TopologyKey sets the real one once the point has been
        // added.
        if (related(vertex->LayerID))
            list.Add(std::make_unique<TShapeCreatorLinkInfo>(database, point, vertex->ShapeIndex, vertex->ObjectID,
                                                             0, this));
        return list.Count() > before;
    }
    TGlueEdgeEnum parts;
    int32_t index = 0;
    for (InitGlueEdgeEnum(parts, glue); !GlueEdgeEnumDone(parts); GlueEdgeEnumNext(parts), ++index) {
        if (part >= 0 && index != part) continue;
        // An edge that belongs to no map object, such as one of the contour being drawn, has no
        // object to link.
        const auto* edge = dynamic_cast<const TMapObjectEdgeGlue*>(GlueEdgeEnumCurrent(parts));
        if (!edge || !related(edge->LayerID)) continue;
        list.Add(std::make_unique<TShapeCreatorLinkInfo>(database, point, edge->ShapeIndex, edge->ObjectID, 0, this,
                                                         edge->Edge.P1, edge->Edge.P2, edge->Edge.Convexity));
    }
    return list.Count() > before;
}

// ---- Hints

void TShapeCreator::UpdateHints() {
    const cc::TBorrowedContour next;
    bool keepNext = false;
    if (directionMode_ == 0 && !contour_->IsEmpty()) {
        const TDPoint last = GetLastSegmentLastPoint(*contour_);
        cc::TContourCommand edge;
        TDPoint corner;
        bool withCorner = false;
        if (formEditing_) {
            // While the typed values make no command, the last edge shown stays in place instead
            // of vanishing at each keystroke.
            keepNext = !form_->AcceptCommand(edge, true);
            // A typed move is shown as a line from the last vertex to the new start, so the user
            // sees where it leads.
            if (edge.Kind == cc::cmdMove) edge.Kind = cc::cmdLine;
            if (cc::IsClosingCommand(edge.Kind)) edge.Point = segmentStart_;
        } else {
            edge.Kind = nextEdge_.Kind;
            edge.Point = nextPoint_;
            edge.Convexity = nextEdge_.Convexity;
            corner = nextEdge_.CornerPoint;
            withCorner = edge.Kind == cc::cmdLine && nextEdge_.RightAngles && corner != last && corner != edge.Point;
        }
        if (!keepNext && edge.Kind != cc::cmdMove) {
            next->MoveTo(last);
            const bool line = edge.Kind == cc::cmdLine || edge.Kind == cc::cmdCloseLine;
            if (line) {
                if (withCorner) next->LineTo(corner);
                next->LineTo(edge.Point);
            } else if (edge.Point != last) {
                next->ArcTo(edge.Point, edge.Convexity);
            }
            const bool plainLine = edge.Kind == cc::cmdLine && !withCorner;
            const bool onlyMove = PartHoldsOnlyMove();
            // An edge that ends at the part's start already closes it, so no closing is drawn
            // after it.
            if ((edge.Kind == cc::cmdLine || edge.Kind == cc::cmdArc) && edge.Point != segmentStart_) {
                // With just the start point and a plain line to the cursor, a closing line would
                // run back over the same line, so it is left out. A right-angled closing with a
                // fixed direction makes a real corner and is drawn.
                if (closingEdge_.Kind == 1 &&
                    !(onlyMove && plainLine && !(closingEdge_.RightAngles && closingEdge_.DirectionFixed))) {
                    if (closingEdge_.RightAngles) next->LineTo(closingEdge_.CornerPoint);
                    next->LineTo(segmentStart_);
                } else if (closingEdge_.Kind == 2 &&
                           !(onlyMove && plainLine && !closingEdge_.RightAngles && !closingEdge_.DirectionFixed)) {
                    next->ArcTo(segmentStart_, closingEdge_.Convexity);
                }
            }
        }
    }
    if (!keepNext) nextHint_->SetContour(next.Get());
    const cc::TBorrowedContour direction;
    if (directionMode_ != 0 && directionOrigin_ != nextPoint_) {
        direction->MoveTo(directionOrigin_);
        direction->LineTo(nextPoint_);
    }
    // Outside direction mode the contour given here is empty, so no direction line remains on the
    // map.
    directionHint_->SetContour(direction.Get());
    contourHint_->SetContour(previewContour_.get());
}

// ---- Glue search

void TShapeCreator::FindGlue(TShiftState, const TPoint& devicePoint) {
    // Each new search may end at another glue, so the first key press made over the old one no
    // longer counts.
    topologyKeyArmed_ = false;
    TPaintParams params;
    InitEditWindowPaintParams(GetValidOwner(), params);
    const std::unique_ptr<TGisGlueFinder> finder = MakeFinder(params);
    const TDPoint point = GetDeviceInfo().DeviceToWorld(devicePoint);
    finder->FindGlues(point);
    // The creator's own contour takes part in the search, so the new shape can be glued to its
    // earlier vertices and edges.
    finder->AddContourGlues(point, *contour_, style_->Name);
    AddAuxiliaryGlues(*finder, point);
    finder->AddCrossGlues(point);
    SetGlue(finder->BestGlue());
    // The other candidates are kept besides the best one, as TopologyKey looks among them for
    // objects that share its vertex or edge.
    FoundGlues().Assign(&finder->Glues());
    CheckAmbiguity();
}

// ---- Window

void TShapeCreator::WindowNotify(TEditWindowEvent event) {
    TEditWindow* const window = Window();
    const ComPtr<TShapeCreator> self(this);
    if (event == ewnAdded && window) {
        contextPage_ = window->RequestContextPage(ShapeCreatorPageName);
        // The controls live in the form and are lent to the window's page while the creator is
        // there; without a page they stay where they are.
        if (contextPage_) MoveControls(form_.get(), contextPage_->Content());
        form_->Attach(contextPage_);
        // This restart has a window, so it also computes the next point, the hints and the menu.
        Restart();
        window->SetCursor(EditorCursor(ecAim));
        window->setFocus();
        for (TPaintHint* hint : {contourHint_.Get(), nextHint_.Get(), directionHint_.Get()})
            window->AddEditor(hint);
    } else if (event == ewnRemoving && window) {
        // Settings are saved while the controls are still in place on the page.
        form_->SaveSettings();
        if (contextPage_) {
            // The controls go back to the form before the page is released; as children of a
            // destroyed page they would be destroyed with it.
            MoveControls(contextPage_->Content(), form_.get());
            TContextPage* const page = contextPage_;
            // Cleared before the release, so nothing called from it finds the page through this
            // field.
            contextPage_ = nullptr;
            window->ReleaseContextPage(page);
        }
        for (TPaintHint* hint : {directionHint_.Get(), nextHint_.Get(), contourHint_.Get()})
            window->RemoveEditor(hint);
    }
    TGisAdjuster::WindowNotify(event);
    form_->WindowNotify(event);
}

// ---- The layer editor's maker

ComPtr<TEditor> MakeLayerShapeCreator(TLayerEditor& editor, const TShapeCreation& creation) {
    TProjectView* const view = editor.ProjectView();
    const ComPtr<TShapeCreator> creator =
        creation.Mode == lhmCreateShape
            ? TShapeCreator::CreateShape(view, creation.Style.Get(), editor.Theme(), GetAdjusterState(),
                                         creation.Flags, creation.ObjectID)
            : TShapeCreator::CreateObject(view, creation.Style.Get(), editor.Theme(), GetAdjusterState(),
                                          creation.Flags);
    TLayerEditor* const target = &editor;
    // The callback keeps a bare pointer to the layer editor, which must therefore outlive the
    // creator, and its own copy of the creation data. It turns the links into distinct object IDs
    // for the editor.
    creator->OnCreate = [target, creation](TShapeCreator&, const cc::TContour& contour,
                                           TShapeCreatoLinkInfoList& links) {
        const std::vector<std::string> ids = links.LinkedIDs();
        target->ShapeCreated(creation, contour, std::vector<TID>(ids.begin(), ids.end()));
    };
    // There is no window yet, so this just sets the defaults; the creator restarts when it is
    // added to one.
    creator->Restart();
    return ComPtr<TEditor>(creator.Get());
}

} // namespace korvo
