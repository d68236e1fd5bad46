// Layout, painting and header clicks of the collapsible box panel.
#include "explorer/ExpandBoxes.h"

#include <QApplication>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPalette>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOption>

#include <algorithm>
#include <exception>

#include "baseui/Application.h"

namespace korvo {
namespace {

// Stacks collapsible boxes in a scroll area and paints them all on one shared background widget.
// Realign is the centre: adding, removing, expanding, resizing and scrolling lead to it, and it
// runs each box's LayOut from top to bottom, then sizes the background and the scroll range.
// Painting and hit testing use the rectangles stored by that pass, so they are out of date until
// it has run. A mouse press is converted to viewport coordinates, HeaderAt finds the box, and
// HeaderClick flips it, which leads back to Realign.
QRect ExpandBoxQRect(const TRect& rect) { return {rect.Left, rect.Top, rect.Right - rect.Left, rect.Bottom - rect.Top}; }

// The right and bottom edges are excluded, so stacked boxes never share a pixel row: if one ends
// at 20 and the next starts there, y = 20 belongs to the second.
bool ExpandBoxRectHolds(const TRect& rect, const QPoint& point) {
    return point.x() >= rect.Left && point.x() < rect.Right && point.y() >= rect.Top && point.y() < rect.Bottom;
}

// An exception of a box's notification reaching the event loop.
void ReportExpandBoxError() {
    // current_exception is set only while an exception is being handled, so this must be called
    // from inside a catch block.
    if (ApplicationExists()) Application().HandleException(std::current_exception());
}

} // namespace

// ---- TExpandBox

void TExpandBox::SetCaption(const QString& value) {
    if (value == caption_) return;
    caption_ = value;
    // The caption does not affect the box's height, so a repaint is enough and no new layout is
    // needed.
    Invalidate();
}

void TExpandBox::SetExpanded(bool value) {
    if (value == expanded_) return;
    expanded_ = value;
    // The flag is stored before this because LayOut reads it, and the notifications follow so that
    // descendants see the final rectangles.
    if (set_ != nullptr) set_->Realign(true);
    if (value)
        NotifyExpanded();
    else
        NotifyCollapsed();
}

void TExpandBox::SetActive(bool value) {
    if (value == active_) return;
    active_ = value;
    Invalidate();
}

int TExpandBox::GetIndex() const { return set_ != nullptr ? set_->IndexOfBox(this) : -1; }

void TExpandBox::SetIndex(int index) {
    if (set_ != nullptr) set_->MoveBox(this, index);
}

void TExpandBox::Invalidate() const {
    if (set_ != nullptr) set_->Back().update();
}

void TExpandBox::LayOut(int y, int width, const QFont& font) {
    // The header is the font height plus 4, but at least 16: a font 13 pixels high gives 17, one
    // 10 pixels high gives 16.
    const int headerHeight = std::max(QFontMetrics(font).height() + 4, 16);
    boxRect_ = {0, y, width, y + headerHeight};
    if (expanded_) {
        // The content starts with no height at the header's bottom, and MeasureContent moves its
        // bottom down. With y = 0, a 17-pixel header and the default 50 pixels, the box ends at
        // 67.
        TRect content{indent_, boxRect_.Bottom, boxRect_.Right, boxRect_.Bottom};
        MeasureContent(content);
        boxRect_.Bottom = content.Bottom;
    }
    // For a collapsed box the top and bottom coincide, so HeaderRect, which ends at the content's
    // top, covers the whole box.
    contentRect_ = {indent_, y + headerHeight, boxRect_.Right, boxRect_.Bottom};
}

void TExpandBox::Paint(QPainter& painter, const QWidget& back) const {
    const TRect header = HeaderRect();
    const QRect headerQ = ExpandBoxQRect(header);
    painter.fillRect(headerQ, TCustomExpandBoxSet::HeaderColor());

    // The arrow: right when collapsed, down when expanded, in the glyph colour.
    QStyleOption arrow;
    // Fills the option from the widget, including its rectangle and state, so the box's own values
    // must be set after it.
    arrow.initFrom(&back);
    // A 13-pixel square centred on the header: for a header from 0 to 17 the centre is 8, so the
    // arrow spans rows 2 to 14.
    arrow.rect = QRect(header.Left + 1, headerQ.center().y() - 6, 13, 13);
    arrow.state = QStyle::State_Enabled;
    // Styles differ in the palette role they use for arrows, so all three get the colour.
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text})
        arrow.palette.setColor(role, TCustomExpandBoxSet::GlyphColor());
    back.style()->drawPrimitive(expanded_ ? QStyle::PE_IndicatorArrowDown : QStyle::PE_IndicatorArrowRight, &arrow,
                                &painter, &back);

    // Keeps the bold font and the caption's pen from leaking into the boxes painted after this
    // one.
    painter.save();
    QFont font = painter.font();
    font.setBold(active_);
    painter.setFont(font);
    painter.setPen(TCustomExpandBoxSet::CaptionColor());
    // Leaves room for the arrow: one pixel of margin, 13 of arrow and a gap of 3.
    const QRect textRect = headerQ.adjusted(17, 0, 0, 0);
    const QString text = QFontMetrics(font).elidedText(caption_, Qt::ElideRight, std::max(0, textRect.width()));
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
    painter.restore();

    if (HasSeparator()) {
        painter.setPen(QPen(TCustomExpandBoxSet::SeparatorColor(), 1, Qt::SolidLine));
        painter.drawLine(header.Left + 1, header.Top, header.Right - 1, header.Top);
    }
    if (expanded_)
        painter.fillRect(ExpandBoxQRect({boxRect_.Left, contentRect_.Top, boxRect_.Right, boxRect_.Bottom}),
                         TCustomExpandBoxSet::ContentColor());
}

bool TExpandBox::HasSeparator() const { return set_ != nullptr && set_->IndexOfBox(this) > 0; }

void TExpandBox::HeaderClick() {
    if (!expanded_) BeforeExpand();
    SetExpanded(!expanded_);
}

// ---- TCustomExpandBoxSetBack

TCustomExpandBoxSetBack::TCustomExpandBoxSetBack(TCustomExpandBoxSet& set) : QWidget(set.viewport()), set_(set) {
    // Qt no longer erases this widget before painting, so paintEvent has to cover its whole area,
    // including any part below the last box.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Without tracking, move events arrive only while a button is held, and the hand cursor would
    // not appear on hover.
    setMouseTracking(true);
    // The content controls share the viewport as parent and must stay above this widget.
    lower();
}

void TCustomExpandBoxSetBack::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setFont(set_.font());
    const int scroll = set_.verticalScrollBar()->value();
    // The boxes' rectangles are in viewport coordinates while this widget lies at -scroll. At
    // scroll 30 the first box has top -30 and is painted at row 0.
    painter.translate(0, scroll);
    // With no boxes this stays as it is, so below becomes 0 and the whole widget gets the window
    // colour.
    int bottom = -scroll;
    for (int i = 0; i < set_.BoxCount(); ++i) {
        const TExpandBox& box = *set_.Box(i);
        box.Paint(painter, *this);
        bottom = box.BoxRect().Bottom;
    }
    // The remaining fill is computed in the widget's own coordinates, so the shift must be gone by
    // then.
    painter.resetTransform();
    const int below = bottom + scroll;
    if (below < height()) painter.fillRect(0, below, width(), height() - below, TCustomExpandBoxSet::WindowColor());
}

void TCustomExpandBoxSetBack::mousePressEvent(QMouseEvent* event) {
    // The reverse of the shift in painting: at scroll 30, row 40 of this widget is row 10 of the
    // viewport.
    const QPoint point = event->position().toPoint() - QPoint(0, set_.verticalScrollBar()->value());
    if (TExpandBox* box = set_.HeaderAt(point)) {
        // HeaderClick runs descendants' overrides, which may throw, and Qt does not allow an
        // exception to leave an event handler.
        try {
            box->HeaderClick();
        } catch (...) {
            ReportExpandBoxError();
        }
    }
}

void TCustomExpandBoxSetBack::mouseMoveEvent(QMouseEvent* event) {
    const QPoint point = event->position().toPoint() - QPoint(0, set_.verticalScrollBar()->value());
    if (set_.HeaderAt(point) != nullptr)
        setCursor(Qt::PointingHandCursor);
    else
        unsetCursor();
}

// ---- TCustomExpandBoxSet

TCustomExpandBoxSet::TCustomExpandBoxSet(QWidget* parent)
    : QAbstractScrollArea(parent), back_(new TCustomExpandBoxSetBack(*this)) {
    // Boxes are laid out to the viewport's width, so there is nothing to scroll sideways.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    verticalScrollBar()->setTracking(true);
    QPalette pal = viewport()->palette();
    pal.setColor(QPalette::Window, WindowColor());
    viewport()->setPalette(pal);
    viewport()->setAutoFillBackground(true);
}

// The boxes go before the background control and the content controls.
TCustomExpandBoxSet::~TCustomExpandBoxSet() { boxes_.clear(); }

// The box must not be null. The returned pointer stays valid while the box is in the panel, as
// later additions and moves shift only the owning pointers.
TExpandBox* TCustomExpandBoxSet::AddBox(std::unique_ptr<TExpandBox> box) {
    TExpandBox* added = box.get();
    added->set_ = this;
    boxes_.push_back(std::move(box));
    Realign(true);
    return added;
}

std::unique_ptr<TExpandBox> TCustomExpandBoxSet::RemoveBox(TExpandBox* box) {
    const int index = IndexOfBox(box);
    // A box that is not in this panel is left alone and gives nullptr.
    if (index < 0) return nullptr;
    std::unique_ptr<TExpandBox> removed = std::move(boxes_[static_cast<size_t>(index)]);
    boxes_.erase(boxes_.begin() + index);
    // A detached box no longer reaches the panel: SetExpanded and Invalidate test this pointer
    // before using it.
    removed->set_ = nullptr;
    Realign(true);
    return removed;
}

// An index out of range throws std::out_of_range; a negative one does too, as it becomes a huge
// unsigned value.
TExpandBox* TCustomExpandBoxSet::Box(int index) const { return boxes_.at(static_cast<size_t>(index)).get(); }

int TCustomExpandBoxSet::IndexOfBox(const TExpandBox* box) const {
    const auto found = std::find_if(boxes_.begin(), boxes_.end(), [box](const auto& item) { return item.get() == box; });
    return found == boxes_.end() ? -1 : static_cast<int>(found - boxes_.begin());
}

// The index is the final position, counted after the box is taken out: moving A to 2 in A, B, C
// leaves B, C and then gives B, C, A. An index out of range changes nothing.
void TCustomExpandBoxSet::MoveBox(const TExpandBox* box, int index) {
    const int from = IndexOfBox(box);
    if (from < 0 || index < 0 || index >= BoxCount() || index == from) return;
    std::unique_ptr<TExpandBox> moving = std::move(boxes_[static_cast<size_t>(from)]);
    boxes_.erase(boxes_.begin() + from);
    boxes_.insert(boxes_.begin() + index, std::move(moving));
}

TExpandBox* TCustomExpandBoxSet::HeaderAt(const QPoint& point) const {
    for (const auto& box : boxes_)
        if (ExpandBoxRectHolds(box->BoxRect(), point)) return ExpandBoxRectHolds(box->HeaderRect(), point) ? box.get() : nullptr;
    return nullptr;
}

void TCustomExpandBoxSet::Realign(bool repaint) {
    QScrollBar& bar = *verticalScrollBar();
    const int scroll = bar.value();
    const int width = viewport()->width();
    // Starting at minus the scroll position yields viewport coordinates, so boxes scrolled off the
    // top get negative rows.
    int y = -scroll;
    for (const auto& box : boxes_) {
        box->LayOut(y, width, font());
        y = box->BoxRect().Bottom;
    }
    back_->setGeometry(0, -scroll, width, y + scroll);
    const int total = y + scroll;
    // Setting the range can move the bar's value, and that signal would reach scrollContentsBy and
    // start another Realign in the middle of this one.
    const QSignalBlocker blocker(&bar);
    bar.setPageStep(std::max(1, viewport()->height()));
    // The range is the height that does not fit: 300 pixels of boxes in a viewport of 100 give 0
    // to 200. If the bar stood at 200 and a collapse leaves 250 pixels, the range ends at 150 and
    // the value is cut to that.
    bar.setRange(0, std::max(0, total - viewport()->height()));
    if (bar.value() != scroll) {
        // The range cut the position: lay out again from the new one.
        Realign(repaint);
        return;
    }
    if (repaint) {
        viewport()->update();
        back_->update();
    }
}

void TCustomExpandBoxSet::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    Realign(true);
}

// The deltas are not needed, since Realign reads the bar's position itself. Every box rectangle
// depends on that position, so all of them are computed again.
void TCustomExpandBoxSet::scrollContentsBy(int, int) { Realign(true); }

// Read from the application palette at each call, so painting after a palette change uses the new
// colours.
QColor TCustomExpandBoxSet::HeaderColor() { return QApplication::palette().color(QPalette::Dark); }
QColor TCustomExpandBoxSet::CaptionColor() { return QApplication::palette().color(QPalette::HighlightedText); }
QColor TCustomExpandBoxSet::ContentColor() { return QApplication::palette().color(QPalette::Button); }
QColor TCustomExpandBoxSet::SeparatorColor() { return HeaderColor(); }
QColor TCustomExpandBoxSet::GlyphColor() { return {128, 128, 128}; }
QColor TCustomExpandBoxSet::WindowColor() { return QApplication::palette().color(QPalette::Base); }

// ---- TExpandBoxSet

TExpandBoxSet::TExpandBoxSet(QWidget* parent) : TCustomExpandBoxSet(parent) {
    // Matches the initial bsSingle; SetBorderStyle ignores an unchanged value and so would never
    // apply this frame itself.
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
}

void TExpandBoxSet::SetBorderStyle(TExpandBoxBorderStyle value) {
    if (value == borderStyle_) return;
    borderStyle_ = value;
    setFrameStyle(value == TExpandBoxBorderStyle::bsSingle ? QFrame::StyledPanel | QFrame::Sunken : QFrame::NoFrame);
    // The frame takes space from the viewport, so the boxes' width and the scroll range have to be
    // worked out again.
    Realign(true);
}

} // namespace korvo
