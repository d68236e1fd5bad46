// The pick list popup: its placement, its owner-drawn list and the local
// event loop that waits for the choice.
#include "editing/PickStringList.h"

#include <QApplication>
#include <QEventLoop>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QScreen>
#include <QStyledItemDelegate>

#include <algorithm>
#include <memory>

namespace korvo {
namespace {

// TRect's Right and Bottom lie one past the last pixel, whereas QRect::right() is the last pixel
// itself. That is why both conversions go through width and height: Left 10, Right 30 is width 20.
QRect PickListQRect(const TRect& rect) { return {rect.Left, rect.Top, rect.Right - rect.Left, rect.Bottom - rect.Top}; }

TRect PickListTRect(const QRect& rect) { return {rect.left(), rect.top(), rect.left() + rect.width(), rect.top() + rect.height()}; }

// Moves (never resizes) rect into the work area: left past the right edge,
// right past the left one, up past the bottom, down past the top.
void MovePickListRectInto(TRect& rect, const TRect& area) {
    // The low edge is checked last and so wins when the rectangle is larger than the area. In an
    // area of 0 to 100, 90 to 120 moves to 70 to 100, but 0 to 130 stays where it is.
    auto shift = [](int32_t& low, int32_t& high, int32_t areaLow, int32_t areaHigh) {
        int32_t delta = 0;
        if (high > areaHigh) delta = areaHigh - high;
        if (low + delta < areaLow) delta = areaLow - low;
        low += delta;
        high += delta;
    };
    shift(rect.Left, rect.Right, area.Left, area.Right);
    shift(rect.Top, rect.Bottom, area.Top, area.Bottom);
}

class TPickListItemDelegate final : public QStyledItemDelegate {
public:
    // The list is also the parent, so it deletes the delegate and list_ stays valid as long as the
    // delegate lives.
    explicit TPickListItemDelegate(TPickListBox& list) : QStyledItemDelegate(&list), list_(list) {}

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
        return {list_.viewport()->width(), list_.ItemHeight()};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const QPalette& palette = list_.palette();
        const QColor back = palette.color(QPalette::Base);
        const bool selected = (option.state & QStyle::State_Selected) != 0;
        const QString text = index.data(Qt::DisplayRole).toString();
        QRect rect = option.rect;
        painter->save();
        // With a draw callback the row gets a one pixel frame, highlighted when selected, and a
        // two pixel margin in the background colour. The callback receives what is left: 94 by 14
        // of a 100 by 20 row.
        if (list_.OnDrawItem) {
            painter->setPen(selected ? palette.color(QPalette::Highlight) : back);
            painter->setBrush(Qt::NoBrush);
            // drawRect with a one pixel pen covers one pixel more than the rectangle's size, hence
            // the -1.
            painter->drawRect(rect.adjusted(0, 0, -1, -1));
            rect.adjust(1, 1, -1, -1);
            painter->fillRect(QRect(rect.left(), rect.top(), rect.width(), 2), back);
            painter->fillRect(QRect(rect.left(), rect.bottom() - 1, rect.width(), 2), back);
            painter->fillRect(QRect(rect.left(), rect.top(), 2, rect.height()), back);
            painter->fillRect(QRect(rect.right() - 1, rect.top(), 2, rect.height()), back);
            rect.adjust(2, 2, -2, -2);
            // Restored before the call so that the callback gets the painter as the view passed
            // it, without this frame's pen and brush.
            painter->restore();
            list_.OnDrawItem(text, *painter, option.state, rect);
            return;
        }
        painter->fillRect(rect, selected ? palette.color(QPalette::Highlight) : back);
        painter->setPen(selected ? palette.color(QPalette::HighlightedText) : palette.color(QPalette::Text));
        painter->setFont(list_.font());
        // Top and bottom both move by 1, so the text sits one pixel lower with the row's full
        // height.
        const QRect textRect = rect.adjusted(1 + 4, 1, -1, 1);
        painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
        painter->restore();
    }

private:
    TPickListBox& list_;
};

} // namespace

TPickListBox::TPickListBox(QWidget* parent) : QListWidget(parent) {
    setObjectName(QStringLiteral("ListBox"));
    setFrameShape(QFrame::NoFrame);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setUniformItemSizes(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Tracking delivers moves with no button pressed, which mouseMoveEvent needs to let the
    // selection follow the pointer.
    setMouseTracking(true);
    viewport()->setMouseTracking(true);
    setItemDelegate(new TPickListItemDelegate(*this));
}

void TPickListBox::SetItemHeight(int value) {
    itemHeight_ = value;
    // Lays the rows out again, since the delegate's sizeHint reads the new height.
    doItemsLayout();
}

// The result is stored at once but the close is queued, so the event handler that called this
// finishes before the form closes. The guard covers a form destroyed before the queued call runs.
void TPickListBox::CloseWith(QDialog::DialogCode result) {
    auto* form = qobject_cast<TPickListForm*>(window());
    if (form == nullptr) return;
    form->SetResult(result);
    QPointer<TPickListForm> guard(form);
    QMetaObject::invokeMethod(
        form, [guard] { if (guard) guard->close(); }, Qt::QueuedConnection);
}

void TPickListBox::keyPressEvent(QKeyEvent* event) {
    const bool alt = (event->modifiers() & Qt::AltModifier) != 0;
    switch (event->key()) {
    case Qt::Key_Escape:
        CloseWith(QDialog::Rejected);
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        CloseWith(QDialog::Accepted);
        break;
    case Qt::Key_Up:
    case Qt::Key_Down:
        // Plain arrows move the selection; with Alt they accept it.
        if (!alt) {
            QListWidget::keyPressEvent(event);
            return;
        }
        CloseWith(QDialog::Accepted);
        break;
    default:
        QListWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}

void TPickListBox::focusOutEvent(QFocusEvent* event) {
    QListWidget::focusOutEvent(event);
    auto* form = qobject_cast<TPickListForm*>(window());
    // Losing the focus cancels the list, except when a result is already stored: closing the form
    // may itself take the focus away, and that must not turn an accepted choice into a rejected
    // one.
    if (form != nullptr && !form->HasResult()) CloseWith(QDialog::Rejected);
}

void TPickListBox::mouseMoveEvent(QMouseEvent* event) {
    QListWidget::mouseMoveEvent(event);
    const int row = indexAt(event->position().toPoint()).row();
    // Below the last item row is -1 and the selection stays.
    if (row >= 0 && row != currentRow()) setCurrentRow(row);
}

void TPickListBox::mouseReleaseEvent(QMouseEvent* event) {
    QListWidget::mouseReleaseEvent(event);
    CloseWith(QDialog::Accepted);
}

// The list is a child of the form and is deleted with it. As focus proxy it receives the focus
// given to the form, and it is the list that handles the keys.
TPickListForm::TPickListForm()
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      listBox_(new TPickListBox(this)) {
    setObjectName(QStringLiteral("PickListForm"));
    listBox_->setPalette(palette());
    setFocusProxy(listBox_);
}

void TPickListForm::SetResult(QDialog::DialogCode value) {
    result_ = value;
    // Kept apart from the result because Rejected is a valid answer too and cannot stand for "not
    // decided yet".
    hasResult_ = true;
}

void TPickListForm::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Leaves two pixels on each side for the two rings of the raised edge drawn in paintEvent.
    listBox_->setGeometry(rect().adjusted(2, 2, -2, -2));
}

void TPickListForm::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QPalette& pal = palette();
    const QRect r = rect();
    painter.fillRect(r, pal.color(QPalette::Window));
    // A raised edge: light outer top-left, dark outer bottom-right.
    painter.setPen(pal.color(QPalette::Midlight));
    painter.drawLine(r.topLeft(), r.topRight());
    painter.drawLine(r.topLeft(), r.bottomLeft());
    painter.setPen(pal.color(QPalette::Shadow));
    painter.drawLine(r.bottomLeft(), r.bottomRight());
    painter.drawLine(r.topRight(), r.bottomRight());
    painter.setPen(pal.color(QPalette::Light));
    painter.drawLine(r.left() + 1, r.top() + 1, r.right() - 1, r.top() + 1);
    painter.drawLine(r.left() + 1, r.top() + 1, r.left() + 1, r.bottom() - 1);
    painter.setPen(pal.color(QPalette::Dark));
    painter.drawLine(r.left() + 1, r.bottom() - 1, r.right() - 1, r.bottom() - 1);
    painter.drawLine(r.right() - 1, r.top() + 1, r.right() - 1, r.bottom() - 1);
}

void TPickListForm::closeEvent(QCloseEvent* event) {
    // A close without a choice counts as a rejection. It is set before Closed is emitted, as that
    // signal ends the wait in ShowPickList.
    if (!hasResult_) SetResult(QDialog::Rejected);
    QWidget::closeEvent(event);
    emit Closed();
}

// Builds one rectangle under the anchor and one over it, both aligned to its right edge and as
// tall as the rows that fit plus 4 pixels of border. Ten items of 20 under an anchor with bottom
// 70, in an area ending at 600, all fit and give 70 to 274.
TRect PickListRect(const TRect& anchor, const TRect& workArea, int itemCount, int width, int itemHeight,
                   int scrollBarWidth) {
    // Guards the divisions below against a zero height.
    const int height = std::max(1, itemHeight);
    TRect below{anchor.Right - width, anchor.Bottom, anchor.Right, anchor.Bottom};
    const int belowRows = std::min((workArea.Bottom - anchor.Bottom - 4) / height, itemCount);
    below.Bottom = below.Top + belowRows * height + 4;
    TRect above{anchor.Right - width, anchor.Top, anchor.Right, anchor.Top};
    const int aboveRows = std::min((anchor.Top - workArea.Top - 4) / height, itemCount);
    above.Top = above.Bottom - aboveRows * height - 4;
    MovePickListRectInto(below, workArea);
    MovePickListRectInto(above, workArea);
    // Below is taken when at least four rows fit there or the list has at most three items. With
    // 40 pixels left under the anchor and rows of 20, only (40 - 4) / 20 = 1 row fits, so ten
    // items go above.
    TRect rect = belowRows > 3 || itemCount < 4 ? below : above;
    // If not all rows fit, the scroll bar gets extra width so that it does not cover the items:
    // five of ten rows of 20 give 104 + 2, less than 200.
    if (rect.Bottom - rect.Top + 2 < itemCount * height) rect.Right += scrollBarWidth;
    return rect;
}

bool ShowPickList(const TRect& anchor, const QStringList& items, int& index, TPickDrawItemEvent onDrawItem) {
    auto form = std::make_unique<TPickListForm>();
    TPickListBox& list = form->ListBox();
    list.OnDrawItem = onDrawItem;
    list.addItems(items);
    // An index out of range, such as -1, preselects nothing.
    if (index >= 0 && index < items.size()) list.setCurrentRow(index);

    // With a draw callback the anchor's width and a row height of 20 are used as they are.
    // Otherwise the texts are measured: a widest text of 120 asks for 136, unless the anchor is
    // wider.
    int width = anchor.Right - anchor.Left;
    int itemHeight = 20;
    if (!onDrawItem) {
        const QFontMetrics metrics(list.font());
        int widest = 0;
        int tallest = 0;
        for (const QString& text : items) {
            widest = std::max(widest, metrics.horizontalAdvance(text));
            tallest = std::max(tallest, metrics.boundingRect(text).height());
        }
        width = std::max(width, widest + 16);
        itemHeight = std::max(10, std::max(tallest, metrics.height()) + 4);
    }
    list.SetItemHeight(itemHeight);

    // The anchor's bottom-left pixel picks the screen; Bottom itself is already one past it.
    const QPoint corner(anchor.Left, anchor.Bottom - 1);
    QScreen* screen = QGuiApplication::screenAt(corner);
    if (screen == nullptr) screen = QGuiApplication::primaryScreen();
    const TRect workArea = screen != nullptr ? PickListTRect(screen->availableGeometry()) : anchor;
    const int scrollBar = list.style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, &list);
    const TRect rect = PickListRect(anchor, workArea, static_cast<int>(items.size()), width, itemHeight, scrollBar);

    const QRect bounds = PickListQRect(rect);
    // The 2 extra pixels are the ones PickListRect counts in its scroll bar test. Ten rows of 20
    // give a form of 206 and, inside its border, a list of 202.
    form->setGeometry(bounds.left(), bounds.top(), bounds.width(), bounds.height() + 2);
    form->ResetResult();
    QEventLoop loop;
    QObject::connect(form.get(), &TPickListForm::Closed, &loop, &QEventLoop::quit);
    form->show();
    form->activateWindow();
    list.setFocus(Qt::ActiveWindowFocusReason);
    // If the form has already closed again, Closed was emitted before the loop started and quit
    // had no effect; exec would then wait for a signal that has already passed.
    if (form->isVisible()) loop.exec();

    const bool accepted = form->Accepted();
    if (accepted) {
        const QList<QListWidgetItem*> selected = list.selectedItems();
        // index changes only on acceptance with a selected row; otherwise the caller's value
        // stays.
        if (!selected.isEmpty()) index = list.row(selected.first());
    }
    return accepted;
}

bool ShowPickListForString(const TRect& anchor, QString& text, const QStringList& items,
                           TPickDrawItemEvent onDrawItem) {
    // A string list compares without regard to case.
    int index = -1;
    // Stops at the first match; with none, index stays -1 and the list opens without a selection.
    for (int i = 0; i < items.size() && index < 0; ++i)
        if (items.at(i).compare(text, Qt::CaseInsensitive) == 0) index = i;
    const bool result = ShowPickList(anchor, items, index, std::move(onDrawItem));
    // The text takes the item's own spelling: "red" becomes "Red" if the list has it so.
    if (result && index >= 0 && index < items.size()) text = items.at(index);
    return result;
}

} // namespace korvo
