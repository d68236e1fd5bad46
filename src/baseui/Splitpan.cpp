// Split panes (see the header). The frame paints through a backing image with
// the canvas stand-in; the drag outline is a rubber band and the drag point
// is kept inside the dragged pane's limits in code.
#include "baseui/Splitpan.h"

#include <QMouseEvent>
#include <QPainter>
#include <QRubberBand>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "baseui/Application.h"
#include "platform/Exceptions.h"
#include "platform/SystemMetrics.h"
#include "platform/gdi/Canvas.h"
#include "platform/gdi/Gdi.h"

namespace korvo {

namespace {

constexpr TColor kSplitpanBtnText = 0xFF000000 | COLOR_BTNTEXT;
constexpr TColor kSplitpanWindowFrame = 0xFF000000 | COLOR_WINDOWFRAME;
constexpr int32_t kSplitpanFull = 10000;

// a * b / c rounded to the nearest integer, halves away from zero (c > 0).
int32_t SplitpanMulDiv(int32_t a, int32_t b, int32_t c) {
    const int64_t product = int64_t(a) * b;
    const int64_t quotient = (product >= 0 ? product + c / 2 : product - c / 2) / c;
    return int32_t(std::clamp<int64_t>(quotient, std::numeric_limits<int32_t>::min(),
                                       std::numeric_limits<int32_t>::max()));
}

QRect SplitpanQRect(const TRect& r) {
    return QRect(r.Left, r.Top, std::max(0, r.Right - r.Left), std::max(0, r.Bottom - r.Top));
}

bool SplitpanContains(const TRect& r, int x, int y) {
    return x >= r.Left && x < r.Right && y >= r.Top && y < r.Bottom;
}

// The canvas font of a widget font (pixel sizes at 96 dpi).
TCanvasFont SplitpanCanvasFont(const QFont& font) {
    TCanvasFont result;
    result.Name = font.family().toStdString();
    const int pixels = font.pixelSize() > 0 ? font.pixelSize() : int(std::lround(font.pointSizeF() * 96.0 / 72.0));
    result.Height = -std::max(1, pixels);
    result.Style = uint8_t((font.bold() ? fsBold : 0) | (font.italic() ? fsItalic : 0) |
                           (font.underline() ? fsUnderline : 0) | (font.strikeOut() ? fsStrikeOut : 0));
    return result;
}

// The close glyph: a cross of two-pixel strokes in a 7 x 6 box.
constexpr int kSplitpanGlyphWidth = 7, kSplitpanGlyphHeight = 6;

void DrawSplitpanCloseGlyph(TCanvas& canvas, int left, int top) {
    canvas.Brush().Style = TBrushStyle::bsSolid;
    canvas.Brush().Color = kSplitpanBtnText;
    for (int row = 0; row < kSplitpanGlyphHeight; ++row) {
        canvas.FillRect(TRect{left + row, top + row, left + row + 2, top + row + 1});
        const int back = kSplitpanGlyphWidth - 2 - row;
        canvas.FillRect(TRect{left + back, top + row, left + back + 2, top + row + 1});
    }
}

} // namespace

// --- TPane -------------------------------------------------------------------

TPane::TPane(QObject* owner) : QObject(owner), minSize_(GetSystemMetrics(SM_CXVSCROLL)) {
    connect(this, &QObject::objectNameChanged, this, [this](const QString& name) {
        const std::string newName = name.toStdString();
        if (caption_ == objectName_) SetCaption(newName);
        objectName_ = newName;
    });
}

TPane::~TPane() {
    if (frame_) frame_->RemovePane(this);
}

void TPane::SetFrame(TPaneFrame* frame) {
    if (frame_) frame_->RemovePane(this);
    if (frame) frame->AddPane(this);
}

void TPane::SetControl(QWidget* control) {
    control_ = control;
    Changed();
}

void TPane::SetCaption(const std::string& caption) {
    caption_ = caption;
    Changed();
}

int TPane::Percent() const {
    if (!frame_ || frame_->panes_.back() == this) return 100;
    return int(std::nearbyint(size_ / 100.0)); // the default rounding: halves to even
}

void TPane::SetPercent(int percent) {
    if (frame_ && frame_->panes_.back() == this)
        size_ = kSplitpanFull;
    else
        size_ = int32_t(std::clamp<int64_t>(int64_t(percent) * 100, std::numeric_limits<int32_t>::min(),
                                            std::numeric_limits<int32_t>::max()));
    Changed();
}

void TPane::SetBorderStyle(TPaneBorderStyle style) {
    if (style == borderStyle_) return;
    borderStyle_ = style;
    Changed();
}

void TPane::SetCtl3D(bool value) {
    if (value == ctl3D_) return;
    ctl3D_ = value;
    Changed();
}

void TPane::SetParentCtl3D(bool value) {
    if (value == parentCtl3D_) return;
    parentCtl3D_ = value;
    if (value) ParentCtl3DChanged();
}

void TPane::SetFont(const QFont& font) {
    font_ = font;
    parentFont_ = false;
    Changed();
}

void TPane::SetParentFont(bool value) {
    if (value == parentFont_) return;
    parentFont_ = value;
    if (value) ParentFontChanged();
}

void TPane::SetCaptionVisible(bool value) {
    if (value == captionVisible_) return;
    captionVisible_ = value;
    Changed();
}

void TPane::SetCloseButton(bool value) {
    if (value == closeButton_) return;
    closeButton_ = value;
    Changed();
}

void TPane::SetVisible(bool value) {
    if (value == visible_) return;
    visible_ = value;
    if (frame_) frame_->Realign();
    if (control_) control_->setVisible(value);
    if (onChangeVisible_) onChangeVisible_(this);
}

void TPane::SetMinSize(int32_t value) {
    if (value == minSize_) return;
    minSize_ = value;
    Changed();
}

void TPane::Click() {
    if (onClick_) onClick_(this);
}

void TPane::Changed() {
    if (frame_) frame_->Realign();
}

void TPane::ParentFontChanged() {
    if (!frame_ || !parentFont_) return;
    font_ = frame_->font();
    Changed();
}

void TPane::ParentCtl3DChanged() {
    if (!frame_ || !parentCtl3D_) return;
    ctl3D_ = frame_->Ctl3D();
    Changed();
}

TPaneRects TPane::GetRects() const {
    TPaneRects rects;
    if (!frame_) return rects;
    const bool horizontal = frame_->SplitType() == stHSplit;
    const TRect client{0, 0, frame_->width(), frame_->height()};
    const bool border = borderStyle_ == TPaneBorderStyle::bsSingle;
    // Limits a client rectangle to [from, to) along the split axis.
    auto along = [&](int32_t from, int32_t to) {
        TRect r = client;
        if (horizontal) {
            r.Left = from;
            r.Right = to;
        } else {
            r.Top = from;
            r.Bottom = to;
        }
        return r;
    };
    rects.Outer = along(pos_, pos_ + extent_);
    TRect inner = rects.Outer;
    if (border) inner = TRect{inner.Left + 1, inner.Top + 1, inner.Right - 2, inner.Bottom - 2};
    rects.Caption = inner;
    rects.Control = inner;
    if (captionVisible_) {
        const int textHeight = frame_->TextHeightOf(font_, caption_.empty() ? std::string("Йр") : caption_);
        rects.Caption.Bottom = inner.Top + textHeight + 8 + (border ? 2 : 0);
        rects.Control.Top = rects.Caption.Bottom;
    }
    rects.CloseButton = TRect{rects.Caption.Left + 2, rects.Caption.Top + 2, rects.Caption.Right - 2,
                              rects.Caption.Bottom - 2};
    rects.CloseButton.Left = rects.CloseButton.Right - (rects.CloseButton.Bottom - rects.CloseButton.Top);
    const int32_t end = pos_ + extent_;
    const int32_t grow = border ? 1 : 0;
    rects.Splitter = along(end - grow, end + frame_->SplitterWidth() + 1 + grow);
    return rects;
}

void TPane::Draw(TCanvas& canvas) const {
    const TPaneRects rects = GetRects();
    const HDC dc = canvas.Handle();
    canvas.Font() = SplitpanCanvasFont(font_);
    if (borderStyle_ == TPaneBorderStyle::bsSingle) {
        TRect r = rects.Outer;
        DrawEdge(dc, &r, BDR_SUNKENOUTER, BF_RECT | BF_ADJUST);
        DrawEdge(dc, &r, BDR_RAISEDINNER, BF_BOTTOM | BF_RIGHT);
    }
    if (captionVisible_) {
        canvas.Brush().Style = TBrushStyle::bsSolid;
        canvas.Brush().Color = clBtnFace;
        canvas.Font().Color = kSplitpanBtnText;
        canvas.RequireTools();
        SetBkColor(dc, clBtnFace);
        SetBkMode(dc, OPAQUE);
        TRect r = rects.Caption;
        DrawEdge(dc, &r, BDR_RAISEDINNER, BF_LEFT | BF_TOP | BF_BOTTOM | BF_ADJUST);
        ExtTextOut(dc, r.Left + 2, r.Top + 3, ETO_OPAQUE | ETO_CLIPPED, &r, " " + caption_);
        if (closeButton_) {
            TRect button = rects.CloseButton;
            const int state = frame_->HotPane() == this ? frame_->HotState() : 0;
            if (state == 1) DrawEdge(dc, &button, BDR_SUNKENOUTER, BF_RECT);
            if (state == 2) DrawEdge(dc, &button, BDR_RAISEDINNER, BF_RECT);
            const int shift = state == 1 ? 1 : 0;
            DrawSplitpanCloseGlyph(canvas, (button.Left + button.Right - kSplitpanGlyphWidth) / 2 + shift,
                                   (button.Top + button.Bottom - kSplitpanGlyphHeight) / 2 + shift);
        }
    }
    canvas.Brush().Style = TBrushStyle::bsSolid;
    canvas.Brush().Color = clWindow;
    canvas.FillRect(rects.Control);
}

// --- TPaneFrame --------------------------------------------------------------

TPaneFrame::TPaneFrame(QWidget* parent)
    : QWidget(parent), hotTimer_(new QTimer(this)), dragOutline_(new QRubberBand(QRubberBand::Line, this)) {
    resize(185, 41);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
    hotTimer_->setInterval(100);
    connect(hotTimer_, &QTimer::timeout, this, &TPaneFrame::HotTimerTick);
    connect(this, &QObject::objectNameChanged, this, [this](const QString& name) { FrameRenamed(name); });
}

TPaneFrame::~TPaneFrame() {
    destroying_ = true;
    hotTimer_->stop();
    while (!panes_.empty()) delete panes_.back();
}

void TPaneFrame::SetDesigning(bool value) {
    if (value == designing_) return;
    designing_ = value;
    if (designing_) SetHotButton(nullptr, 0);
    Realign();
}

int TPaneFrame::DesignHitTest(int x, int y) const {
    if (mouseState_ == 2) return 1;
    for (const TPane* pane : panes_) {
        if (pane != panes_.back() && SplitpanContains(GetSplitterRect(pane), x, y)) return 1;
        if (SplitpanContains(pane->GetRects().Caption, x, y)) return 1;
    }
    return 0;
}

void TPaneFrame::FrameRenamed(const QString& name) {
    const QString oldName = std::exchange(frameName_, name);
    if (!designing_ || oldName.isEmpty() || !parent()) return;
    for (TPane* pane : parent()->findChildren<TPane*>(Qt::FindDirectChildrenOnly)) {
        if (!pane->objectName().startsWith(oldName)) continue;
        const QString paneName = name + pane->objectName().mid(oldName.size());
        try {
            for (const QObject* other : parent()->children())
                if (other != pane && other->objectName() == paneName)
                    throw EComponentError("A component named " + paneName.toStdString() + " already exists");
            pane->setObjectName(paneName);
        } catch (const Exception& error) {
            if (!ApplicationExists()) throw;
            Application().HandleException(error);
        }
    }
}

void TPaneFrame::BeginLoading() { loading_ = true; }

void TPaneFrame::Loaded() {
    loading_ = false;
    Realign();
}

void TPaneFrame::SetActivePane(TPane* pane) {
    activePane_ = pane;
    update();
}

void TPaneFrame::AddPane(TPane* pane) {
    if (!pane || pane->frame_ == this) return;
    if (pane->frame_) pane->frame_->RemovePane(pane);
    panes_.push_back(pane);
    pane->frame_ = this;
    if (pane->parentFont_) pane->font_ = font();
    if (pane->parentCtl3D_) pane->ctl3D_ = ctl3D_;
    Realign();
}

void TPaneFrame::RemovePane(TPane* pane) {
    if (!pane || pane->frame_ != this) return;
    pane->frame_ = nullptr;
    panes_.erase(std::find(panes_.begin(), panes_.end(), pane));
    if (activePane_ == pane) activePane_ = nullptr;
    if (hotPane_ == pane) SetHotButton(nullptr, 0);
    if (dragPane_ == pane) {
        dragPane_ = nullptr;
        dragOutline_->hide();
        if (mouseState_ == 2) mouseState_ = 0;
    }
    if (!panes_.empty()) panes_.back()->size_ = kSplitpanFull;
    Realign();
}

TPane* TPaneFrame::GetPane(int index) const {
    if (index < 0 || index >= PaneCount()) throw EListError("List index out of bounds (" + std::to_string(index) + ")");
    return panes_[size_t(index)];
}

void TPaneFrame::SetSplitType(TSplitType type) {
    splitType_ = type;
    Realign();
}

void TPaneFrame::SetCtl3D(bool value) {
    if (value == ctl3D_) return;
    ctl3D_ = value;
    for (TPane* pane : panes_) pane->ParentCtl3DChanged();
    update();
}

std::string TPaneFrame::GetSizesStr() const {
    std::string text;
    for (const TPane* pane : panes_) {
        if (!text.empty()) text += ' ';
        text += std::to_string(pane->size_);
    }
    return text;
}

void TPaneFrame::SetSizesStr(const std::string& text) {
    size_t index = 0;
    size_t at = 0;
    while (index + 1 < panes_.size()) {
        while (at < text.size() && !(text[at] >= '0' && text[at] <= '9')) ++at;
        if (at == text.size()) break;
        // A stored text may be damaged: a number above the whole is the whole.
        int32_t value = 0;
        for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at)
            value = std::min(kSplitpanFull + 1, value * 10 + (text[at] - '0'));
        panes_[index++]->size_ = std::min(value, kSplitpanFull);
    }
    Realign();
}

int TPaneFrame::SplitterWidth() const {
    return GetSystemMetrics(splitType_ == stHSplit ? SM_CXFRAME : SM_CYFRAME) - 1;
}

int TPaneFrame::Total() const { return splitType_ == stHSplit ? width() : height(); }

void TPaneFrame::CalcPositions() {
    const int32_t total = Total();
    int32_t pos = 0;
    TPane* lastShown = nullptr;
    for (TPane* pane : panes_) {
        if (!Shown(pane)) continue;
        pane->pos_ = pos;
        pane->extent_ = std::max(SplitpanMulDiv(pane->size_, total, kSplitpanFull) - pos, pane->minSize_);
        pos += pane->extent_ + SplitterWidth();
        lastShown = pane;
    }
    if (lastShown) lastShown->extent_ = std::max(total - lastShown->pos_, lastShown->minSize_);
}

void TPaneFrame::Realign() {
    if (destroying_ || loading_) return;
    CalcPositions();
    for (TPane* pane : panes_)
        if (pane->control_) pane->control_->setGeometry(SplitpanQRect(pane->GetRects().Control));
    OrderControlsFocus();
    update();
}

void TPaneFrame::OrderControlsFocus() {
    // The widgets of every pane's control, in the focus chain's order, pane after pane.
    QWidget* const top = window();
    std::vector<QWidget*> chain;
    for (const TPane* pane : panes_) {
        QWidget* const control = pane->control_;
        if (!control || control->window() != top) continue;
        QWidget* widget = top;
        do {
            if ((widget == control || control->isAncestorOf(widget)) && widget->focusPolicy() != Qt::NoFocus &&
                !widget->focusProxy())
                chain.push_back(widget);
            widget = widget->nextInFocusChain();
        } while (widget && widget != top);
    }
    for (size_t i = 1; i < chain.size(); ++i) QWidget::setTabOrder(chain[i - 1], chain[i]);
}

int TPaneFrame::HitTest(int x, int y, TPane*& found) const {
    found = nullptr;
    for (TPane* pane : panes_) {
        if (!Shown(pane)) continue;
        const TPaneRects rects = pane->GetRects();
        if (pane != panes_.back() && SplitpanContains(rects.Splitter, x, y)) {
            found = pane;
            return 3;
        }
        if (SplitpanContains(rects.Caption, x, y)) {
            found = pane;
            return !designing_ && pane->closeButton_ && SplitpanContains(rects.CloseButton, x, y) ? 2 : 1;
        }
    }
    return 0;
}

TRect TPaneFrame::GetSplitterRect(const TPane* pane, int extent) const {
    const int32_t end = pane->pos_ + (extent == 0 ? pane->extent_ : extent);
    int32_t from = end, to = end + SplitterWidth() + 1;
    if (pane->borderStyle_ == TPaneBorderStyle::bsSingle) {
        from -= 1;
        to += pane->ctl3D_ ? 1 : 2;
    }
    if (splitType_ == stHSplit) return TRect{from, 0, to, height()};
    return TRect{0, from, width(), to};
}

TPane* TPaneFrame::NextShownPane(const TPane* pane) const {
    auto at = std::find(panes_.begin(), panes_.end(), pane);
    if (at == panes_.end()) return nullptr;
    for (++at; at != panes_.end(); ++at)
        if (Shown(*at)) return *at;
    return nullptr;
}

int TPaneFrame::TextHeightOf(const QFont& font, const std::string& text) const {
    TBitmap measure(1, 1);
    measure.Canvas().Font() = SplitpanCanvasFont(font);
    return measure.Canvas().TextHeight(text);
}

void TPaneFrame::paintEvent(QPaintEvent*) {
    QImage image(size(), QImage::Format_RGB32);
    if (image.isNull()) return;
    const COLORREF face = ColorToRGB(clBtnFace);
    image.fill(QColor(GetRValue(face), GetGValue(face), GetBValue(face)));
    const HDC dc = CreateImageDC(image);
    {
        TCanvas canvas(dc);
        if (panes_.empty()) {
            canvas.Pen().Color = kSplitpanWindowFrame;
            canvas.Brush().Style = TBrushStyle::bsBDiagonal;
            canvas.Brush().Color = kSplitpanWindowFrame;
            canvas.Rectangle(TRect{0, 0, width(), height()});
        }
        for (const TPane* pane : panes_) {
            if (!Shown(pane)) continue;
            pane->Draw(canvas);
            if (pane == panes_.back()) continue;
            TRect bar = pane->GetRects().Splitter;
            if (splitType_ == stHSplit) {
                bar.Left += 1;
                bar.Right -= 1;
            } else {
                bar.Top += 1;
                bar.Bottom -= 1;
            }
            canvas.Brush().Style = TBrushStyle::bsSolid;
            canvas.Brush().Color = clBtnFace;
            canvas.FillRect(bar);
        }
    }
    DeleteDC(dc);
    QPainter(this).drawImage(0, 0, image);
}

void TPaneFrame::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    Realign();
}

void TPaneFrame::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        for (TPane* pane : panes_) pane->ParentFontChanged();
        Realign();
    }
}

void TPaneFrame::SetHotButton(TPane* pane, int state) {
    if (pane == hotPane_ && state == hotState_) return;
    if (hotPane_ && hotPane_ != pane) update(SplitpanQRect(hotPane_->GetRects().CloseButton));
    hotPane_ = pane;
    hotState_ = state;
    if (pane) update(SplitpanQRect(pane->GetRects().CloseButton));
    if (!hotPane_)
        hotTimer_->stop();
    else if (!hotTimer_->isActive())
        hotTimer_->start();
}

void TPaneFrame::HotTimerTick() {
    TPane* pane = nullptr;
    const int part = mouseInside_ ? HitTest(mousePos_.X, mousePos_.Y, pane) : 0;
    if (part != 2)
        SetHotButton(nullptr, 0);
    else if (mouseState_ != 1)
        SetHotButton(pane, 2);
}

TPoint TPaneFrame::ClampDragPoint(const TPoint& point) const {
    const TPane* next = NextShownPane(dragPane_);
    const int32_t low = dragPane_->pos_ + dragPane_->minSize_;
    int32_t high = next ? next->pos_ + next->extent_ - next->minSize_ - SplitterWidth() : low;
    high = std::max(high, low);
    TPoint clamped = point;
    int32_t& along = splitType_ == stHSplit ? clamped.X : clamped.Y;
    along = std::clamp(along, low, high);
    return clamped;
}

void TPaneFrame::ApplyDrag(const TPoint& point) {
    const int32_t total = Total();
    if (!dragPane_ || total <= 0) return;
    const int32_t delta = splitType_ == stHSplit ? point.X - dragStart_.X : point.Y - dragStart_.Y;
    const int64_t end = int64_t(dragPane_->pos_) + dragStartExtent_ + delta;
    dragPane_->size_ = int32_t(end * kSplitpanFull / total);
    Realign();
    dragCurrent_ = point;
}

void TPaneFrame::ShowDragOutline() {
    if (fullResize_ || !dragPane_) {
        dragOutline_->hide();
        return;
    }
    QRect outline = SplitpanQRect(GetSplitterRect(dragPane_, dragStartExtent_));
    if (splitType_ == stHSplit)
        outline.translate(dragCurrent_.X - dragStart_.X, 0);
    else
        outline.translate(0, dragCurrent_.Y - dragStart_.Y);
    dragOutline_->setGeometry(outline);
    dragOutline_->show();
    dragOutline_->raise();
}

void TPaneFrame::mousePressEvent(QMouseEvent* event) {
    const TPoint point{event->position().toPoint().x(), event->position().toPoint().y()};
    mousePos_ = point;
    mouseInside_ = rect().contains(event->position().toPoint());
    if (event->button() != Qt::LeftButton) return;
    TPane* pane = nullptr;
    switch (HitTest(point.X, point.Y, pane)) {
    case 1:
        if (!designing_)
            pane->Click();
        else if (onDesignerSelect_)
            onDesignerSelect_(pane);
        break;
    case 2:
        SetHotButton(pane, 1);
        mouseState_ = 1;
        break;
    case 3:
        dragStart_ = dragCurrent_ = point;
        dragPane_ = pane;
        dragStartExtent_ = pane->extent_;
        mouseState_ = 2;
        ShowDragOutline();
        break;
    default: break;
    }
}

void TPaneFrame::mouseMoveEvent(QMouseEvent* event) {
    const TPoint point{event->position().toPoint().x(), event->position().toPoint().y()};
    mousePos_ = point;
    mouseInside_ = rect().contains(event->position().toPoint());
    TPane* pane = nullptr;
    switch (mouseState_) {
    case 0: {
        const int part = HitTest(point.X, point.Y, pane);
        if (part == 2)
            SetHotButton(pane, 2);
        else if (part == 3)
            setCursor(splitType_ == stHSplit ? Qt::SplitHCursor : Qt::SplitVCursor);
        else
            unsetCursor();
        break;
    }
    case 1: {
        const int part = HitTest(point.X, point.Y, pane);
        SetHotButton(pane, part == 2 && pane == hotPane_ ? 1 : 0);
        break;
    }
    case 2:
        dragCurrent_ = ClampDragPoint(point);
        if (fullResize_) {
            ApplyDrag(dragCurrent_);
            repaint();
        }
        ShowDragOutline();
        break;
    default: break;
    }
}

void TPaneFrame::mouseReleaseEvent(QMouseEvent* event) {
    const TPoint point{event->position().toPoint().x(), event->position().toPoint().y()};
    mousePos_ = point;
    mouseInside_ = rect().contains(event->position().toPoint());
    if (event->button() != Qt::LeftButton) return;
    if (mouseState_ == 1) {
        TPane* pane = nullptr;
        if (HitTest(point.X, point.Y, pane) == 2 && pane == hotPane_)
            pane->SetVisible(false);
        else
            SetHotButton(nullptr, 0);
        mouseState_ = 0;
    } else if (mouseState_ == 2) {
        dragOutline_->hide();
        ApplyDrag(ClampDragPoint(point));
        dragPane_ = nullptr;
        mouseState_ = 0;
        if (onResize_) onResize_(this);
    }
}

void TPaneFrame::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    mouseInside_ = false;
}

} // namespace korvo
