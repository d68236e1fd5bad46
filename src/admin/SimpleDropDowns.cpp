// The drop-down pop-up of the editing grid and its value list.
#include "admin/SimpleDropDowns.h"

#include <QCalendarWidget>
#include <QEventLoop>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QScreen>
#include <QStatusBar>
#include <QVBoxLayout>

#include <algorithm>

#include "base/AutoUtils.h"
#include "platform/DateTime.h"
#include "platform/Exceptions.h"

namespace korvo {

namespace {

// ShowDropDown saves the former pointer here and puts it back afterwards, so a nested pop-up gives
// way again to the outer one.
TSimpleDropDownForm* gShownDropDown = nullptr;

// The screen is chosen by the cell's centre, then the primary one. With no screen at all, a square
// of 65536 pixels at the origin stands in for the work area.
QRect DropDownWorkArea(const QRect& cell) {
    QScreen* screen = QGuiApplication::screenAt(cell.center());
    if (!screen) screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect(0, 0, 1 << 16, 1 << 16);
}

} // namespace

// The returned index is taken after the push, so the first item gets 0.
int TDropDownList::Add(const Variant& value, const std::string& caption) {
    items_.push_back({value, caption});
    return Count() - 1;
}

// The bounds check shared by Value and Caption. The reference points into the vector, so it holds
// only until the next Add or Clear.
const TDropDownList::TItem& TDropDownList::Item(int index) const {
    if (index < 0 || index >= Count()) throw EListError("List index out of bounds (" + std::to_string(index) + ")");
    return items_[static_cast<size_t>(index)];
}

// QRect's right() and bottom() lie inside the rectangle, hence the + 1 terms. Example: a 200x200
// form, a cell from (900, 702) to (979, 719) and a work area of 1024x768 at the origin. 900 + 200
// passes 1024, so x becomes 980 - 200 = 780; 720 + 200 passes 768, so y becomes 702 - 200 = 502.
QPoint DropDownPlace(const QRect& cell, const QSize& size, const QRect& workArea) {
    QPoint place(cell.left(), cell.bottom() + 1);
    if (place.x() + size.width() > workArea.right() + 1) {
        const int left = cell.right() + 1 - size.width();
        if (left >= workArea.left()) place.setX(left);
    }
    if (place.y() + size.height() > workArea.bottom() + 1) {
        const int top = cell.top() - size.height();
        if (top >= workArea.top()) place.setY(top);
    }
    return place;
}

TSimpleDropDownForm::TSimpleDropDownForm(QWidget* parent, int kind)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), kind_(kind) {
    setObjectName("SimpleDropDownForm");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The bar is created here but joins the layout in the SetUp methods, after the list, calendar
    // or memo, so that it stands below it.
    StatusBar = new QStatusBar(this);
    StatusPanel = new QLabel(StatusBar);
    StatusPanel->setMinimumWidth(50);
    StatusBar->addWidget(StatusPanel, 1);
    auto* accept = new QAction(QString::fromUtf8("Принять изменения"), this);
    accept->setObjectName("AcceptAction");
    connect(accept, &QAction::triggered, this, &TSimpleDropDownForm::Accept);
    auto* cancel = new QAction(QString::fromUtf8("Отменить изменения"), this);
    cancel->setObjectName("CancelAction");
    connect(cancel, &QAction::triggered, this, &TSimpleDropDownForm::Cancel);
    addActions({accept, cancel});
}

TSimpleDropDownForm::~TSimpleDropDownForm() {
    // Keeps Shown() from returning a dead form when the form goes before ShowDropDown has put the
    // former pointer back.
    if (gShownDropDown == this) gShownDropDown = nullptr;
}

TSimpleDropDownForm* TSimpleDropDownForm::Shown() {
    return gShownDropDown;
}

void TSimpleDropDownForm::SetUpList(const QRect& cellRect, const Variant& value, IDropDownList& list) {
    List = new QListWidget(this);
    List->setObjectName("List");
    List->setUniformItemSizes(true);
    List->setMouseTracking(true);
    List->setSelectionMode(QAbstractItemView::SingleSelection);
    // The form's size comes from the items, not from the list's own minimum.
    List->setMinimumSize(1, 1);
    int widest = 0;
    int selected = -1;
    for (int i = 0; i < list.Count(); ++i) {
        // The leading space is a left margin; it is measured with the caption below.
        const QString caption = " " + QString::fromStdString(list.Caption(i));
        auto* item = new QListWidgetItem(caption, List);
        item->setSizeHint(QSize(0, kItemHeight));
        widest = std::max(widest, List->fontMetrics().horizontalAdvance(caption));
        // The first equal value wins when the list holds duplicates. Without a match no row is
        // preselected.
        if (selected < 0 && VariantsEqual(list.Value(i), value)) selected = i;
    }
    if (selected >= 0) List->setCurrentRow(selected);
    // The row under the mouse becomes the current one, so Enter accepts what the mouse points at.
    connect(List, &QListWidget::itemEntered, List, [this](QListWidgetItem* item) { List->setCurrentItem(item); });
    List->viewport()->installEventFilter(this);
    layout()->addWidget(List);
    layout()->addWidget(StatusBar);
    const int frame = List->frameWidth();
    // With a cell 100 wide, a frame of 1 and a widest caption of 120, the width is max(98, 8, 128)
    // + 2 + 8 = 138. The height grows by 18 per item up to kDesignHeight; beyond that the list
    // scrolls.
    const int width = std::max({cellRect.width() - 2 * frame, 8, widest + 8}) + 2 * frame + 8;
    const int height = list.Count() * kItemHeight + StatusBar->sizeHint().height() + 2 * frame + 8;
    resize(width, std::min(height, kDesignHeight));
}

void TSimpleDropDownForm::SetUpCalendar(const Variant& value) {
    Calendar = new QCalendarWidget(this);
    Calendar->setObjectName("Calendar");
    // An empty or Null value opens the calendar on today.
    const DateParts date = DecodeDate(value.IsEmptyOrNull() ? Today() : value.AsDate());
    Calendar->setSelectedDate(QDate(date.Year, date.Month, date.Day));
    connect(Calendar, &QCalendarWidget::clicked, this, &TSimpleDropDownForm::Accept);
    connect(Calendar, &QCalendarWidget::activated, this, &TSimpleDropDownForm::Accept);
    layout()->addWidget(Calendar);
    layout()->addWidget(StatusBar);
    const QSize size = Calendar->sizeHint();
    resize(size.width(), size.height() + StatusBar->sizeHint().height());
}

void TSimpleDropDownForm::SetUpMemo(const Variant& value) {
    Memo = new QPlainTextEdit(this);
    Memo->setObjectName("Memo");
    Memo->setPlainText(QString::fromStdString(VarToStrSafe(value)));
    StatusPanel->setText(QString::fromUtf8("Ctrl-Enter: принять изменения"));
    // Mouse releases on the bar and its label reach eventFilter, which accepts the memo on them.
    StatusBar->installEventFilter(this);
    StatusPanel->installEventFilter(this);
    layout()->addWidget(Memo);
    layout()->addWidget(StatusBar);
    // The memo takes the calendar's size.
    const QSize size = QCalendarWidget().sizeHint();
    resize(size.width(), size.height() + StatusBar->sizeHint().height());
}

// The first outcome stands: a Cancel caused by the window losing activation after an Accept
// changes nothing. Before the loop exists only result_ is set, and ShowDropDown looks at it before
// waiting.
void TSimpleDropDownForm::Finish(bool ok) {
    if (result_ != 0) return;
    result_ = ok ? 1 : 2;
    if (loop_) loop_->quit();
}

bool TSimpleDropDownForm::event(QEvent* event) {
    if (event->type() == QEvent::WindowDeactivate && isVisible()) Cancel();
    return QWidget::event(event);
}

// A true result swallows the key, so Esc and an accepting Enter do not reach the child. Mouse
// releases are acted on and still passed to the widget.
bool TSimpleDropDownForm::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::KeyPress: {
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        if (key->key() == Qt::Key_Escape) {
            Cancel();
            return true;
        }
        // The memo takes Enter as a new line; Ctrl+Enter accepts it.
        if (enter && (kind_ != ddkMemo || (key->modifiers() & Qt::ControlModifier))) {
            Accept();
            return true;
        }
        break;
    }
    case QEvent::MouseButtonRelease:
        if (List && watched == List->viewport()) {
            // A release below the last item hits no item and leaves the pop-up open.
            if (List->itemAt(static_cast<QMouseEvent*>(event)->position().toPoint())) Accept();
        } else if (watched == StatusBar || watched == StatusPanel) {
            Accept();
        }
        break;
    default: break;
    }
    return QWidget::eventFilter(watched, event);
}

bool TSimpleDropDownForm::ShowDropDown(const QRect& cellRect, int kind, Variant& value, IDropDownList* list,
                                       QWidget* inplaceEditor) {
    if (kind == ddkList && !list) throw EInvalidArgument("ShowDropDown: no list");
    TSimpleDropDownForm form(inplaceEditor ? inplaceEditor->window() : nullptr, kind);
    switch (kind) {
    case ddkList: form.SetUpList(cellRect, value, *list); break;
    case ddkCalendar: form.SetUpCalendar(value); break;
    default: form.SetUpMemo(value); break;
    }
    // Keys go to whichever child has the focus, the calendar's inner widgets included, so the
    // filter goes on all of them. This must follow the SetUp call that creates them.
    for (QWidget* child : form.findChildren<QWidget*>()) child->installEventFilter(&form);
    // The layout's minimum size can enlarge the form, so it is applied before the size is used for
    // placing.
    form.layout()->activate();
    form.move(DropDownPlace(cellRect, form.size(), DropDownWorkArea(cellRect)));
    QEventLoop loop;
    form.loop_ = &loop;
    TSimpleDropDownForm* const previous = gShownDropDown;
    gShownDropDown = &form;
    form.show();
    form.raise();
    form.activateWindow();
    if (form.List) form.List->setFocus();
    if (form.Calendar) form.Calendar->setFocus();
    if (form.Memo) form.Memo->setFocus();
    // If showing the form has already ended it, quit() had no running loop to stop, and exec()
    // would wait on.
    if (form.result_ == 0) loop.exec();
    // The loop is local; a Finish during the hiding below must not reach it.
    form.loop_ = nullptr;
    gShownDropDown = previous;
    form.hide();
    if (inplaceEditor) inplaceEditor->window()->activateWindow();
    // This also covers a loop that ended without a result. value is then left as it was.
    if (form.result_ != 1) return false;
    switch (kind) {
    case ddkList: {
        const QList<QListWidgetItem*> selected = form.List->selectedItems();
        if (selected.isEmpty()) return false;
        // SetUpList adds one row per list index in the same order, so the row is the index.
        value = list->Value(form.List->row(selected.first()));
        return true;
    }
    case ddkCalendar: {
        const QDate date = form.Calendar->selectedDate();
        value = Variant::FromDate(EncodeDate(date.year(), date.month(), date.day()));
        return true;
    }
    default: value = Variant(form.Memo->toPlainText().toStdString()); return true;
    }
}

} // namespace korvo
