// The adjuster, its auxiliary lines and the ambiguity warning window.
#include "editing/Adjusters.h"

#include <QApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QPropertyAnimation>
#include <QScreen>
#include <QToolTip>

#include <chrono>
#include <cmath>
#include <vector>

#include "baseui/GraphicComponents.h"
#include "baseui/MenuUtils.h"
#include "baseui/VirtualKeys.h"
#include "editing/KorvoOptions.h"
#include "render/DeviceInfos.h"
#include "render/ViewNavigation.h"

namespace korvo {

using ContoursAndComplex::TBorrowedContour;
using ContoursAndComplex::TContour;
using Geomet::TDArc;
using Geomet::TDPoint;

// ---- Auxiliary lines

namespace {

// Ties the edit cursor to nearby points ("glue"), marks them in the window, keeps auxiliary lines
// and warns when several glue points of one kind lie too close together. Mouse events end in
// TrackCursor, which either searches for glue again or drops a held one that the cursor has left,
// then redraws the aperture. The marks are paint hints in paper coordinates, attached to the
// window when the adjuster is added and detached when it is removed. The two lists of lines are
// shared by several methods, and UpdateAuxiliaryMarks must follow a change to show it.
// CheckAmbiguity leaves a scale that KeyDown uses to zoom in, with the earlier view saved for the
// way back.
constexpr double kAuxiliaryEqualTolerance = 1e-15;

// The text of the ambiguity warning.
constexpr const char* kAmbiguityText = "ВНИМАНИЕ!!!\r\nНеоднозначная привязка";
constexpr const char* kAmbiguityKeyText = " - подобрать масштаб";

// Both ends of line lie on the line of edge (measured in edge's own frame).
bool AuxiliaryLineOnLine(const TDArc& edge, const TDArc& line, double tolerance) {
    // In this frame the x axis runs through P1 and P2, so LocalY is the distance from the line.
    // For the edge (0,0)-(10,0) the line (20,0)-(30,0) has 0 at both ends and matches, although
    // the two segments never touch. The edge needs two distinct ends; callers rule out degenerate
    // ones.
    Geomet::TCoordSys frame;
    frame.InitPoints(edge.P1, edge.P2);
    return std::abs(frame.LocalY(line.P1)) <= tolerance && std::abs(frame.LocalY(line.P2)) <= tolerance;
}

} // namespace

// False covers both a straight edge and an arc whose centre cannot be calculated; callers then
// treat the edge as a line or a point. The radius is set only on success.
bool AuxiliaryCircle(const TDArc& edge, TDPoint& center, double& radius) {
    double sweep = 0;
    if (!Geomet::ArcIsCurved(edge) || !Geomet::CalcArcCenter(edge.P1, edge.P2, edge.Convexity, center, sweep))
        return false;
    radius = center.DistanceTo(edge.P1);
    return true;
}

// Compares the full circle or the endless line, not the piece given: two arcs of one circle are
// the same auxiliary edge wherever they begin and end. Straight lines are measured in the frame of
// edge, which is why a degenerate edge is refused at the start.
TAuxiliaryEdge* FindAuxiliaryEdge(const TAuxiliaryEdgeList& list, const TDArc& edge) {
    if (Geomet::ArcIsDegenerate(edge)) return nullptr;
    TDPoint center;
    double radius = 0;
    const bool circle = AuxiliaryCircle(edge, center, radius);
    for (int i = 0; i < list.Count(); ++i) {
        TAuxiliaryEdge* const item = list.GetItem(i);
        TDPoint itemCenter;
        double itemRadius = 0;
        const bool itemCircle = AuxiliaryCircle(item->Edge, itemCenter, itemRadius);
        // A circle and a straight line never match, so the test below compares like with like.
        if (circle != itemCircle) continue;
        if (circle ? itemCenter.IsNear(center, kAuxiliaryEqualTolerance) &&
                         std::abs(itemRadius - radius) <= kAuxiliaryEqualTolerance
                   : !Geomet::ArcIsDegenerate(item->Edge) &&
                         AuxiliaryLineOnLine(edge, item->Edge, kAuxiliaryEqualTolerance))
            return item;
    }
    return nullptr;
}

// The result may be an item that was already in the list, so a change to it changes that line too.
// It is null only for a degenerate edge.
TAuxiliaryEdge* AddAuxiliaryEdge(TAuxiliaryEdgeList& list, const TDArc& edge) {
    if (Geomet::ArcIsDegenerate(edge)) return nullptr;
    if (TAuxiliaryEdge* const found = FindAuxiliaryEdge(list, edge)) return found;
    auto* const item = new TAuxiliaryEdge(edge);
    list.Add(item);
    return item;
}

void AssignAuxiliaryEdges(TAuxiliaryEdgeList& target, const TAuxiliaryEdgeList* source) {
    KORVO_ASSERT(source != nullptr);
    // Clear would empty the source as well if both were the same list.
    if (source == &target) return;
    target.Clear();
    for (int i = 0; i < source->Count(); ++i)
        target.Add(source->Get(i));
}

// Measures to the whole circle or line, not to the drawn piece. For a circle of radius 5 around
// (0,0) the point (3,0) is |3 - 5| = 2 away. An edge with coinciding ends has no direction, so the
// distance to its first point is used.
double AuxiliaryEdgeDistance(const TDArc& edge, const TDPoint& point) {
    TDPoint center;
    double radius = 0;
    if (AuxiliaryCircle(edge, center, radius)) return std::abs(point.DistanceTo(center) - radius);
    if (Geomet::ArcIsDegenerate(edge)) return point.DistanceTo(edge.P1);
    return point.DistanceFromLine(edge.P1, edge.P2);
}

// ---- THintWindow2

THintWindow2::THintWindow2(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus),
      color_(0xFF000000 | COLOR_INFOBK) {
    // The hint must not take the focus from the edit window, whose keys it describes, and mouse
    // events pass through it to what lies below.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    setFont(QToolTip::font());
}

namespace {

// Converts only for measuring and painting; text_ keeps its "\r\n", so comparing Text() with a
// newly built text still works.
QString HintDisplayText(const std::string& text) {
    return QString::fromStdString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

// Shared by measuring and drawing, so that lines wrap at the same places in both.
constexpr int kHintTextFlags = Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop;

} // namespace

void THintWindow2::SetText(const std::string& text) {
    text_ = text;
    // During ActivateHint the caller's rectangle sets the size. Otherwise the window sizes itself,
    // with a width so large that in practice only explicit line breaks count.
    if (!activating_) {
        const QRect r = CalcHintRect(QWIDGETSIZE_MAX / 2, text);
        resize(r.width(), r.height() + 2);
    }
    update();
}

void THintWindow2::SetColor(TColor color) {
    color_ = color;
    update();
}

QRect THintWindow2::CalcHintRect(int maxWidth, const std::string& text) const {
    const QRect bounds = QFontMetrics(font()).boundingRect(QRect(0, 0, std::max(maxWidth, 1), 1 << 20),
                                                         kHintTextFlags, HintDisplayText(text));
    // The extra pixels are margins: text measured as 100 x 20 gives 106 x 22, and ShownRect later
    // raises the height to 26.
    return {0, 0, bounds.width() + 6, bounds.height() + 2};
}

QRect THintWindow2::ShownRect(QRect rect) const {
    rect.setHeight(rect.height() + 4);
    const QScreen* screen = QGuiApplication::screenAt(rect.topLeft());
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return rect;
    const QRect desktop = screen->availableGeometry();
    // Right and bottom are corrected first, left and top last, so a hint larger than the desktop
    // keeps its upper left corner visible. On a desktop 1920 wide, a hint 300 wide at x = 1800
    // moves to x = 1620.
    if (rect.right() > desktop.right()) rect.moveRight(desktop.right());
    if (rect.bottom() > desktop.bottom()) rect.moveBottom(desktop.bottom());
    if (rect.left() < desktop.left()) rect.moveLeft(desktop.left());
    if (rect.top() < desktop.top()) rect.moveTop(desktop.top());
    return rect;
}

void THintWindow2::ActivateHint(const QRect& rect, const std::string& text) {
    activating_ = true;
    // Resets the flag on every way out, including the early return without animation and an
    // exception.
    struct TActivated {
        bool& flag;
        ~TActivated() { flag = false; }
    } const activated{activating_};
    SetText(text);
    const QRect shown = ShownRect(rect);
    setGeometry(shown);
    // The steady clock is unaffected by changes of the system time, so the pause between two
    // activations cannot come out negative.
    const uint64_t now = uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                                      std::chrono::steady_clock::now().time_since_epoch())
                                      .count());
    // Animated as tooltips are, after a pause and for short texts; never
    // without a real screen.
    const bool animate = now - lastActivation_ > 250 && text.size() < 100 &&
                         QGuiApplication::platformName() != QLatin1String("offscreen") &&
                         QApplication::isEffectEnabled(Qt::UI_AnimateTooltip);
    lastActivation_ = now;
    if (!animate) {
        show();
        return;
    }
    const bool fade = QApplication::isEffectEnabled(Qt::UI_FadeTooltip);
    // Fading runs the opacity from 0 to 1; otherwise the window unrolls downwards from a height of
    // one pixel. The animation deletes itself when it stops.
    auto* animation = new QPropertyAnimation(this, fade ? QByteArrayLiteral("windowOpacity")
                                                        : QByteArrayLiteral("geometry"), this);
    animation->setDuration(100);
    if (fade) {
        animation->setStartValue(0.0);
        animation->setEndValue(1.0);
    } else {
        animation->setStartValue(QRect(shown.topLeft(), QSize(shown.width(), 1)));
        animation->setEndValue(shown);
    }
    show();
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void THintWindow2::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QColorOf(color_));
    // The raised outer edge.
    const QPalette& pal = palette();
    const QRect r = rect().adjusted(0, 0, -1, -1);
    painter.setPen(pal.color(QPalette::Light));
    painter.drawLine(r.topLeft(), r.topRight());
    painter.drawLine(r.topLeft(), r.bottomLeft());
    painter.setPen(pal.color(QPalette::Dark));
    painter.drawLine(r.bottomLeft(), r.bottomRight());
    painter.drawLine(r.topRight(), r.bottomRight());
    painter.setPen(pal.color(QPalette::ToolTipText));
    // These insets take 3 of the 6 pixels CalcHintRect adds to the width, so text measured there
    // has enough room here and does not wrap again.
    painter.drawText(rect().adjusted(2, 2, -1, -1), kHintTextFlags, HintDisplayText(text_));
}

// An ordinary mouse move inside a window is not in the list, so it does not end a hint; a move
// over a window's frame does.
bool IsHintEndingEvent(const QEvent& event) {
    switch (event.type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::NonClientAreaMouseMove:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::ApplicationActivate:
    case QEvent::ApplicationDeactivate:
    case QEvent::Shortcut:
        return true;
    default:
        return false;
    }
}

// ---- Shortcuts

uint16_t KeyShortCut(uint16_t key, TShiftState shift) {
    uint16_t result = key;
    if (shift & ssShift) result |= scShift;
    if (shift & ssCtrl) result |= scCtrl;
    if (shift & ssAlt) result |= scAlt;
    return result;
}

std::string ShortCutText(uint16_t shortCut) {
    return ShortCutToKeySequence(shortCut).toString(QKeySequence::NativeText).toStdString();
}

// ---- TAdjuster

namespace {

ComPtr<TPaintHint> MakeAdjusterHint(const TPenInfo& pen, const TBrushInfo& brush) {
    ComPtr<TPaintHint> hint(new TPaintHint(false));
    hint->SetOverlay(false);
    hint->SetPen(pen);
    hint->SetBrush(brush);
    return hint;
}

TBrushInfo GlueMarkBrush() {
    return MakeBrushInfo(kBrushStyleSolid, TAdjuster::kGlueMarkColor, 0, 3);
}

} // namespace

// The marks are created here but join a window only on ewnAdded. The options client is registered
// last, since its callback uses the marks.
TAdjuster::TAdjuster()
    : glueMark_(MakeAdjusterHint(MakePenInfo(kPenStyleSolid, kGlueMarkColor, kPenModeCopy, 0, 0), GlueMarkBrush())),
      apertureMark_(MakeAdjusterHint(MakePenInfo(kPenStyleClear, kGlueMarkColor, kPenModeCopy, 0, 0), GlueMarkBrush())),
      auxiliaryMark_(MakeAdjusterHint(MakePenInfo(kPenStyleSolid, 0, kPenModeCopy, 0, 0), ClearBrushInfo())),
      guideMark_(MakeAdjusterHint(MakePenInfo(2, 0, kPenModeCopy, 0, 0), ClearBrushInfo())),
      ambiguityHint_(std::make_unique<THintWindow2>()),
      optionsClient_(std::make_unique<TKorvoOptionsNotifyClient>([this](TKorvoOptions&, uint8_t kind) {
          // The notice that options were saved needs no repainting; other kinds reapply the colour
          // and the hint styles.
          if (kind == kocSaved) return;
          ApplyOptionColors();
          UpdateHintStyles();
      })) {
    ambiguityHint_->SetColor(0xFF000000 | COLOR_INFOBK);
    ApplyOptionColors();
    KorvoOptions().NotifyList().AddClient(optionsClient_.get());
}

TAdjuster::~TAdjuster() {
    // The list was given a raw pointer and the callback captures this, so the client has to be
    // removed before the members go.
    KorvoOptions().NotifyList().RemoveClient(optionsClient_.get());
}

void TAdjuster::ApplyOptionColors() {
    const TColor color = KorvoOptions().AuxiliaryColor;
    // The pen is copied and only its colour replaced, so the two marks keep their different line
    // styles.
    TPenInfo pen = auxiliaryMark_->Pen();
    pen.Color = color;
    auxiliaryMark_->SetPen(pen);
    pen = guideMark_->Pen();
    pen.Color = color;
    guideMark_->SetPen(pen);
}

// Callers check for a window first and use 0 in its place when there is none.
double TAdjuster::CurrentScale() const {
    return GetDeviceInfo().Projection().GetScale();
}

void TAdjuster::SetAutoAdjust(bool value) {
    if (value == autoAdjust_) return;
    autoAdjust_ = value;
    TEditWindow* const window = Window();
    if (!window) return;
    UpdateApertureMark(window->GetCursorPoint());
    // Tracking runs again at once in the new mode, without waiting for the user to move the mouse.
    window->SimulateMouseMove();
}

// adjustedPoint_ follows the glue, or the cursor when there is none. With neither glue nor window
// it keeps its last value.
void TAdjuster::SetGlue(TGlue* glue) {
    glue_ = glue;
    if (glue)
        adjustedPoint_ = glue->Point;
    else if (Window())
        adjustedPoint_ = GetDeviceInfo().DeviceToWorld(cursorPos_);
    UpdateGlueMark();
}

// In automatic mode glue is searched for on each call. Otherwise glue found by key is held until
// the cursor leaves it.
void TAdjuster::TrackCursor(TShiftState shift, const TPoint& devicePoint) {
    cursorPos_ = devicePoint;
    const TDeviceInfo& info = GetDeviceInfo();
    if (autoAdjust_) {
        FindGlue(shift, devicePoint);
    } else {
        if (glue_) {
            const TDPoint gluePaper = info.Projection().Forward(glue_->Point);
            const TDPoint cursorPaper = info.DeviceToPaper(devicePoint);
            // Compared in paper units, so the reach looks the same at every zoom. The area is a
            // square: with an aperture a, an offset of (0.9a, 0.9a) still holds although the
            // distance is about 1.27a.
            if (std::abs(gluePaper.X - cursorPaper.X) > Aperture || std::abs(gluePaper.Y - cursorPaper.Y) > Aperture) {
                glue_.Reset();
                HideAmbiguityHint();
                // The ambiguity belongs to the dropped glue; a scale left over here would let the
                // key zoom to a point no longer held.
                ambiguityScale_ = 0;
                UpdateGlueMark();
            }
        }
        // Tested again because the glue may just have been dropped; the point then follows the
        // cursor within the same move.
        if (!glue_) adjustedPoint_ = info.DeviceToWorld(cursorPos_);
    }
    UpdateApertureMark(devicePoint);
}

void TAdjuster::UpdateGlueMark() {
    TBorrowedContour mark;
    TEditWindow* const window = Window();
    if (glue_ && ShowGlueMark && window) {
        const TDPoint p = window->DeviceInfo().Projection().Forward(glue_->Point);
        // Sizes are in paper units, so the mark does not grow with the zoom. For a point at (0.1,
        // 0.2) and a size of 0.004, h is 0.002 and lt is (0.098, 0.202).
        const double h = GlueMarkSize / 2;
        const TDPoint lt{p.X - h, p.Y + h}, rt{p.X + h, p.Y + h}, lb{p.X - h, p.Y - h}, rb{p.X + h, p.Y - h};
        switch (GlueKind(glue_.Get())) {
        case TGlueKind::Edge:
            // Top side, diagonal, bottom side, diagonal back: an hourglass whose waist is the glue
            // point.
            mark->MoveTo(lt);
            for (const TDPoint& q : {rt, lb, rb, lt})
                mark->LineTo(q);
            break;
        case TGlueKind::Cross:
            mark->MoveTo(lt);
            mark->LineTo(rb);
            mark->MoveTo(rt);
            mark->LineTo(lb);
            break;
        default: {
            Geomet::TDRect square;
            square.Init(lb.X, lb.Y, rt.X, rt.Y);
            mark->AddRect(square, true);
        }
        }
        glueMark_->SetContour(mark.Get());
        ShowStatus("Привязка: " + glue_->HintText);
    } else {
        glueMark_->SetContour(nullptr);
        ShowStatus(std::string());
    }
    // The aperture disc gives way while a glue mark is shown and returns when its contour is
    // empty.
    apertureMark_->SetVisible(glueMark_->Contour().IsEmpty());
}

// Sets only the shape of the disc; whether it is visible is decided in UpdateGlueMark.
void TAdjuster::UpdateApertureMark(const TPoint& devicePoint) {
    TEditWindow* const window = Window();
    if (ShowAperture && autoAdjust_ && window) {
        TBorrowedContour disc;
        disc->AddCircle(window->DeviceInfo().DeviceToPaper(devicePoint), true, Aperture);
        apertureMark_->SetContour(disc.Get());
    } else {
        apertureMark_->SetContour(nullptr);
    }
}

namespace {

// Collects auxiliary lines in paper coordinates for one mark.
class TAuxiliaryMarkBuilder {
public:
    // The tolerance is one device pixel in paper units, so lines that would fall on the same
    // pixels are drawn once.
    TAuxiliaryMarkBuilder(const TDeviceInfo& info, TContour& contour)
        : info_(info), contour_(contour), tolerance_(info.DeviceToPaperLength(1)) {}

    void Add(const TDArc& edge) {
        const TProjection& projection = info_.Projection();
        TDPoint center;
        double radius = 0;
        if (AuxiliaryCircle(edge, center, radius)) {
            const TDPoint c = projection.Forward(center);
            // The radius is measured between projected points, so it already includes the scale.
            const double r = c.DistanceTo(projection.Forward(edge.P1));
            AddCircle(c, r);
        } else if (!Geomet::ArcIsDegenerate(edge)) {
            AddLine(projection.Forward(edge.P1), projection.Forward(edge.P2));
        }
    }

private:
    struct TCircle {
        TDPoint Center;
        double Radius;
    };

    void AddLine(const TDPoint& p1, const TDPoint& p2) {
        // Distinct world points can fall together after projection, and the frame below needs two
        // different ones.
        if (p1.IsEqual(p2)) return;
        const TDArc line = Geomet::DArc(p1, p2, 0);
        for (const TDArc& held : lines_)
            if (AuxiliaryLineOnLine(line, held, tolerance_)) return;
        Geomet::TCoordSys frame;
        frame.InitPoints(p1, p2);
        const Geomet::TDRect& bounds = info_.PaperBounds();
        double lo = 0, hi = 0;
        bool first = true;
        for (const TDPoint& corner : {TDPoint{bounds.X1, bounds.Y1}, TDPoint{bounds.X2, bounds.Y1},
                                      TDPoint{bounds.X1, bounds.Y2}, TDPoint{bounds.X2, bounds.Y2}}) {
            // Projecting the four corners on the line's own axis shows how far it must reach to
            // cross the window. With bounds (0,0)-(4,3) and a line from (1,1) to (2,1), the values
            // are -1 and 3, which gives a stroke from (0,1) to (4,1).
            const double x = frame.LocalX(corner);
            lo = first ? x : std::min(lo, x);
            hi = first ? x : std::max(hi, x);
            first = false;
        }
        const TDPoint a = frame.LocalXYToGlobal(lo, 0), b = frame.LocalXYToGlobal(hi, 0);
        contour_.MoveTo(a);
        contour_.LineTo(b);
        // The extended line is stored, so later ones are compared with its far ends: two nearly
        // parallel lines that drift more than a pixel apart there are both drawn.
        lines_.push_back(Geomet::DArc(a, b, 0));
    }

    void AddCircle(const TDPoint& c, double r) {
        bool sameCenter = false;
        for (const TCircle& held : circles_) {
            if (!held.Center.IsNear(c, tolerance_)) continue;
            if (std::abs(held.Radius - r) <= tolerance_) return;
            // The loop goes on, since a later entry may still be the same circle and end the call.
            // Circles with one centre but different radii are all drawn and share a single centre
            // cross.
            sameCenter = true;
        }
        contour_.AddCircle(c, false, r);
        if (!sameCenter) {
            constexpr double kCross = 0.001;
            contour_.MoveTo({c.X - kCross, c.Y});
            contour_.LineTo({c.X + kCross, c.Y});
            contour_.MoveTo({c.X, c.Y - kCross});
            contour_.LineTo({c.X, c.Y + kCross});
        }
        circles_.push_back({c, r});
    }

    const TDeviceInfo& info_;
    TContour& contour_;
    double tolerance_;
    std::vector<TDArc> lines_;
    std::vector<TCircle> circles_;
};

} // namespace

// Rebuilds both marks from scratch in the present projection. Without a window nothing is drawn
// yet; ewnAdded makes up for it.
void TAdjuster::UpdateAuxiliaryMarks() {
    TEditWindow* const window = Window();
    if (!window) return;
    const TDeviceInfo& info = window->DeviceInfo();
    TBorrowedContour auxiliary, guides;
    TAuxiliaryMarkBuilder auxiliaryBuilder(info, *auxiliary), guideBuilder(info, *guides);
    for (int i = 0; i < auxiliaryEdges_.Count(); ++i) {
        TAuxiliaryEdge* const line = auxiliaryEdges_.GetItem(i);
        // A line that is also a guide is drawn only with the guide pen, not twice.
        if (guideEdges_.IndexOf(line) < 0) auxiliaryBuilder.Add(line->Edge);
    }
    for (int i = 0; i < guideEdges_.Count(); ++i)
        guideBuilder.Add(guideEdges_.GetItem(i)->Edge);
    auxiliaryMark_->SetContour(auxiliary.Get());
    guideMark_->SetContour(guides.Get());
}

// Works as a toggle: auxiliary lines passing through the adjusted point are removed, and only if
// there were none are new ones made.
void TAdjuster::CreateAuxiliaryLines() {
    const double scale = Window() ? CurrentScale() : 0;
    // Converts the aperture from paper to world units: 0.005 at a scale of 0.001 is 5. Without a
    // window the tolerance is 0 and only exact hits count.
    const double tolerance = scale == 0 ? 0 : Aperture / scale;
    bool removed = false;
    // Runs backwards because removing an item shifts those behind it.
    for (int i = auxiliaryEdges_.Count() - 1; i >= 0; --i) {
        // Holds the line while it leaves both lists, as the second removal still uses it.
        const ComPtr<TAuxiliaryEdge> line(auxiliaryEdges_.GetItem(i));
        if (AuxiliaryEdgeDistance(line->Edge, adjustedPoint_) > tolerance) continue;
        guideEdges_.Remove(line.Get());
        auxiliaryEdges_.Remove(line.Get());
        removed = true;
    }
    if (!removed) {
        TAuxiliaryEdgeList found;
        CollectAuxiliaryEdges(adjustedPoint_, found);
        const TDPoint p = adjustedPoint_;
        // With no edges found at the point, lines are derived from the existing ones: tangents
        // from the point to circles and perpendiculars through it to straight lines.
        if (found.Count() == 0) {
            for (int i = 0; i < auxiliaryEdges_.Count(); ++i) {
                const TDArc& edge = auxiliaryEdges_.GetItem(i)->Edge;
                TDPoint center;
                double radius = 0;
                if (AuxiliaryCircle(edge, center, radius)) {
                    const double d = p.DistanceTo(center);
                    // From inside the circle, or on it, this construction gives no tangent.
                    if (d <= radius) continue;
                    // The length of the tangent from p by Pythagoras: for d = 5 and radius 3 it is
                    // 4. The touching points are where the circle meets another of that length
                    // around p.
                    const double t = std::sqrt(d * d - radius * radius);
                    TDPoint first, second;
                    const int32_t count = Geomet::CircleIntersection(center, p, radius, t, first, second);
                    for (int32_t k = 0; k < count; ++k)
                        found.Add(new TAuxiliaryEdge(Geomet::DArc(p, k == 0 ? first : second, 0)));
                } else {
                    const double dx = edge.P2.X - edge.P1.X, dy = edge.P2.Y - edge.P1.Y;
                    // Turns the direction (dx, dy) by 90 degrees into (-dy, dx). An edge along (3,
                    // 4) and p = (1, 1) give the second point (-3, 4), and the direction (-4, 3)
                    // is perpendicular to the edge.
                    found.Add(new TAuxiliaryEdge(Geomet::DArc(p, {p.X - dy, p.Y + dx}, 0)));
                }
            }
        }
        // The new lines are gathered separately so that the loop above does not run over its own
        // results. AddAuxiliaryEdge drops those equal to a line already held.
        for (int i = 0; i < found.Count(); ++i)
            AddAuxiliaryEdge(auxiliaryEdges_, found.GetItem(i)->Edge);
    }
    if (Window()) Window()->SimulateMouseMove();
    UpdateAuxiliaryMarks();
}

void TAdjuster::ClearAuxiliaryLines() {
    guideEdges_.Clear();
    auxiliaryEdges_.Clear();
    if (Window()) Window()->SimulateMouseMove();
    UpdateAuxiliaryMarks();
}

// There is room for one view; saving again replaces the earlier one.
void TAdjuster::SaveView() {
    const TDeviceInfo& info = GetDeviceInfo();
    savedView_ = {true, ViewCenter(info), info.Projection().GetScale()};
}

void TAdjuster::RestoreView() {
    if (!savedView_.Saved) return;
    if (TEditWindowNavigator* const navigator = GetValidOwner().Navigator()) {
        const ComPtr<TEditor> pinned(navigator);
        navigator->Navigate(savedView_.Center, true, savedView_.Scale);
    }
    // The view is used up even if there was no navigator, so a further call does nothing until
    // SaveView runs again.
    savedView_.Saved = false;
}

void TAdjuster::CheckAmbiguity() {
    ambiguityScale_ = 0;
    const double scale = Window() ? CurrentScale() : 0;
    if (AmbiguityCheck && glue_ && scale > 0) {
        // Starts as the world length of two device pixels: points closer than that can hardly be
        // told apart on the screen.
        double limit = GetDeviceInfo().DeviceToWorldLength(2, scale);
        const double epsilon = KorvoOptions().AmbiguousGlueDistanceEpsilon;
        bool ambiguous = false;
        for (int i = 0; i < foundGlues_.Count(); ++i) {
            const TGlue* const other = foundGlues_.GetItem(i);
            if (other == glue_.Get() || !SameGlueKind(other, glue_.Get())) continue;
            const double d = other->Point.DistanceTo(glue_->Point);
            // Points nearer than epsilon count as the same place. Each match lowers the limit, so
            // the closest rival remains at the end.
            if (d >= epsilon && d <= limit) {
                limit = d;
                ambiguous = true;
            }
        }
        if (ambiguous) {
            ambiguousPoint_ = glue_->Point;
            // The scale at which the two points lie 0.005 apart on paper: a distance of 0.5 gives
            // 0.01, and 0.5 * 0.01 = 0.005.
            ambiguityScale_ = 0.005 / limit;
        }
    }
    if (ambiguityScale_ != 0)
        ShowAmbiguityHint();
    else
        HideAmbiguityHint();
}

// Needs glue_ to be set, which CheckAmbiguity ensures before it calls. The key is named only while
// the window has the focus.
void TAdjuster::ShowAmbiguityHint() {
    TEditWindow& window = GetValidOwner();
    std::string text = kAmbiguityText;
    if (window.hasFocus())
        text += "\r\n" + ShortCutText(KorvoOptions().NavigateToAmbiguousGlue) + kAmbiguityKeyText;
    THintWindow2& hint = *ambiguityHint_;
    QRect rect = hint.CalcHintRect(window.frameGeometry().width() / 2, text);
    const TPoint device = window.DeviceInfo().WorldToDevice(glue_->Point);
    rect.moveTopLeft(window.mapToGlobal(QPoint(device.X, device.Y)) + QPoint(8, 8));
    // An unchanged hint is left alone; hiding and showing it on repeated calls would make it
    // flicker. ShownRect is applied because ActivateHint also enlarges and shifts the rectangle.
    if (hint.isVisible() && hint.Text() == text && hint.geometry() == hint.ShownRect(rect)) return;
    hint.hide();
    hint.ActivateHint(rect, text);
}

void TAdjuster::HideAmbiguityHint() {
    ambiguityHint_->hide();
}

void TAdjuster::TrackPoint(const TPoint& point) {
    TEditor::TrackPoint(point);
    // This call brings no modifier state, so the keyboard is asked for it.
    MouseMove(GetAsyncShiftState(), point);
}

void TAdjuster::MouseDown(TMouseButton button, TShiftState shift, const TPoint& point) {
    TEditor::MouseDown(button, shift, point);
    // The press and the release are tracked as moves are, so the adjusted point fits the place of
    // the click itself.
    TrackCursor(shift, point);
}

void TAdjuster::MouseMove(TShiftState shift, const TPoint& point) {
    TEditor::MouseMove(shift, point);
    TrackCursor(shift, point);
}

void TAdjuster::MouseUp(TMouseButton button, TShiftState shift, const TPoint& point) {
    TEditor::MouseUp(button, shift, point);
    TrackCursor(shift, point);
}

void TAdjuster::KeyDown(uint16_t key, TShiftState shift) {
    TEditor::KeyDown(key, shift);
    // A key the base class has used up is not interpreted a second time.
    if (IsHandled()) return;
    TEditWindow& window = GetValidOwner();
    const uint16_t shortCut = KeyShortCut(key, shift);
    const TKorvoOptions& options = KorvoOptions();
    // Searches once on demand, which is how glue arises while automatic adjusting is off. This
    // branch is skipped while glue is held.
    if (shortCut == options.AdjustKey && !glue_) {
        FindGlue(shift, window.GetCursorPoint());
        window.SimulateMouseMove();
        SetHandled();
    } else if (shortCut == options.NavigateToAmbiguousGlue) {
        if (ambiguityScale_ != 0) {
            // Must precede the zoom, or the way back would lead to the enlarged view.
            SaveView();
            if (TEditWindowNavigator* const navigator = window.Navigator()) {
                const ComPtr<TEditor> pinned(navigator);
                navigator->ZoomAtPoint(GetDeviceInfo().Projection().Forward(ambiguousPoint_), ambiguityScale_);
            }
            // Cleared so that the next press takes the other branch and returns to the saved view,
            // unless a new ambiguity has been found meanwhile.
            ambiguityScale_ = 0;
        } else {
            RestoreView();
        }
        SetHandled();
    }
}

void TAdjuster::WindowNotify(TEditWindowEvent event) {
    TEditWindow* const window = Window();
    switch (event) {
    case ewnAdded:
        // The contours are built before the hints join the window, so the lines are there from the
        // start.
        UpdateAuxiliaryMarks();
        for (TPaintHint* hint : {glueMark_.Get(), apertureMark_.Get(), auxiliaryMark_.Get(), guideMark_.Get()})
            window->AddEditor(hint);
        break;
    case ewnRemoving:
        for (TPaintHint* hint : {auxiliaryMark_.Get(), guideMark_.Get(), glueMark_.Get(), apertureMark_.Get()})
            window->RemoveEditor(hint);
        HideAmbiguityHint();
        break;
    case ewnViewChanged:
        // The lines are cut to the visible paper area and projected, so a changed view makes the
        // old contours wrong.
        UpdateAuxiliaryMarks();
        break;
    default:
        break;
    }
    TEditor::WindowNotify(event);
}

void TAdjuster::FillContextMenu(TContextMenu& menu) {
    TEditor::FillContextMenu(menu);
    // The click runs after the menu closed; the item keeps the adjuster alive till then.
    const ComPtr<TAdjuster> self(this);
    const auto click = [self](int32_t tag) { self->MenuCommand(tag); };
    menu.AddItem("Вспомогательные линии\\Создать", QKeySequence(Qt::Key_F2), click, 0, 0, 2);
    menu.AddItem("Вспомогательные линии\\Удалить все", QKeySequence(Qt::CTRL | Qt::Key_F2), click, 0, 0, 3);
    // The check mark is fixed when the menu is filled, so MenuCommand refreshes the menu after
    // each command.
    menu.AddItem("Автоматическое подравнивание", QKeySequence(Qt::Key_F3), click, autoAdjust_ ? CI_CHECKED : 0, 0,
                 1);
}

void TAdjuster::MenuCommand(int32_t tag) {
    switch (tag) {
    case 1:
        SetAutoAdjust(!autoAdjust_);
        break;
    case 2:
        CreateAuxiliaryLines();
        break;
    case 3:
        ClearAuxiliaryLines();
        break;
    default:
        // An unknown tag changes nothing and so skips the refresh.
        return;
    }
    UpdateContextMenu();
}

} // namespace korvo
