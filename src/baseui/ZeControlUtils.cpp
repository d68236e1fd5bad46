// Message boxes, list view helpers, placement texts and control layout (see
// the header; the edit auto-completion is in ZeControlUtilsAutoComplete.cpp).
#include "baseui/ZeControlUtils.h"

#include <QCursor>
#include <QFontMetrics>
#include <QEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLayout>
#include <QPointer>
#include <QScreen>
#include <QStyle>
#include <QStyleOption>

#include <algorithm>
#include <utility>

#include "base/ZeSysUtils.h"
#include "baseui/Application.h"
#include "baseui/FormUtils.h"
#include "baseui/GraphicComponents.h"
#include "baseui/Prompter.h"
#include "baseui/XListView.h"
#include "platform/Exceptions.h"
#include "platform/SysUtils.h"
#include "platform/gdi/Canvas.h"

namespace korvo {

namespace {

// While it lives the cursor is the default one: the application's override
// cursors are taken off and put back, in their order, when it goes.
class TMessageBoxCursorScope {
public:
    TMessageBoxCursorScope() {
        while (const QCursor* cursor = QGuiApplication::overrideCursor()) {
            saved_.push_back(*cursor);
            QGuiApplication::restoreOverrideCursor();
        }
    }
    ~TMessageBoxCursorScope() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it)
            QGuiApplication::setOverrideCursor(*it);
    }
    TMessageBoxCursorScope(const TMessageBoxCursorScope&) = delete;
    TMessageBoxCursorScope& operator=(const TMessageBoxCursorScope&) = delete;

private:
    std::vector<QCursor> saved_;
};

std::string AppMessageBoxCaption() {
    if (ApplicationExists()) return Application().Title();
    return QGuiApplication::applicationDisplayName().toStdString();
}

// Updates of the list's painting are off while it lives.
class TListViewUpdateScope {
public:
    explicit TListViewUpdateScope(QWidget* list) : list_(list), wasEnabled_(list->updatesEnabled()) {
        list_->setUpdatesEnabled(false);
    }
    ~TListViewUpdateScope() { list_->setUpdatesEnabled(wasEnabled_); }
    TListViewUpdateScope(const TListViewUpdateScope&) = delete;
    TListViewUpdateScope& operator=(const TListViewUpdateScope&) = delete;

private:
    QWidget* list_;
    bool wasEnabled_;
};

// The rows FitListViewColumns measures: [first, first + count).
void ListColumnsRowsToMeasure(const TXListView* list, bool allRows, int& first, int& count) {
    const int items = list->topLevelItemCount();
    first = 0;
    count = items;
    if (allRows || items == 0) return;
    QTreeWidgetItem* top = list->TopItem();
    first = list->indexOfTopLevelItem(top);
    int rowHeight = list->visualItemRect(top).height();
    if (rowHeight <= 0) rowHeight = list->sizeHintForRow(0);
    const int visible = rowHeight > 0 ? list->viewport()->height() / rowHeight : 0;
    count = std::clamp(visible, 0, items - first);
}

// The window-state index into kWindowStateNames.
int PlacementStateIndex(Qt::WindowStates state) {
    if (state & Qt::WindowMinimized) return 1;
    if (state & Qt::WindowMaximized) return 2;
    return 0;
}

int PlacementStateIndexOf(const std::string& word) {
    for (int i = 1; i < int(std::size(kWindowStateNames)); ++i)
        if (word == kWindowStateNames[i]) return i;
    return 0;
}

// Reads count integers from text at pos; false as soon as one is missing.
bool ReadPlacementNumbers(std::string_view text, int& pos, int32_t* values, int count) {
    for (int i = 0; i < count; ++i)
        if (!ReadNextInt(text, pos, values[i])) return false;
    return true;
}

// Gives a window its normal geometry, kept in the work area when asked, then
// the state (the geometry stays its restored rectangle), and re-lays it out.
// The form keeps the place given (Position := designed).
void ApplyFormPlacement(QWidget* form, const QRect& normal, Qt::WindowStates state, bool keepInWorkArea) {
    SetFormPosition(form, poDesigned);
    constexpr Qt::WindowStates sized = Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen;
    if (form->windowState() & sized) form->setWindowState(form->windowState() & ~sized);
    form->setGeometry(normal);
    if (keepInWorkArea) FitControlToWorkArea(form);
    if (state != Qt::WindowNoState) form->setWindowState(state);
    if (QLayout* layout = form->layout()) layout->activate();
}

// The start of an edge of length size kept in [low, high): a start before low
// goes to low; an end past high moves back, but not before low.
int FitEdgeToWorkArea(int start, int size, int low, int high) {
    if (start < low) return low;
    if (start + size > high) return std::max(high - size, low);
    return start;
}

} // namespace

// ---- message boxes

int AppMessageBox(const std::string& text, uint32_t flags) {
    const TMessageBoxCursorScope defaultCursor;
    return ShowMessageBox(text, AppMessageBoxCaption(), flags);
}

bool AskYesNo(const std::string& text) {
    return AppMessageBox(text, MB_ICONQUESTION | MB_YESNO) == IDYES;
}

// ---- list views

void SelectFocusedListItem(TXListView* listView) {
    if (listView->topLevelItemCount() == 0) return;
    if (!listView->ItemFocused()) listView->SetItemFocused(listView->topLevelItem(0));
    // As a click would: a single-selection list drops its other selected item.
    const QItemSelectionModel::SelectionFlags how =
        listView->selectionMode() == QAbstractItemView::SingleSelection ? QItemSelectionModel::ClearAndSelect
                                                                        : QItemSelectionModel::Select;
    const QModelIndex focused = listView->currentIndex();
    listView->selectionModel()->select(focused, how | QItemSelectionModel::Rows);
}

int HeaderSectionWidth(const QHeaderView& header, int section) {
    QStyleOptionHeader option;
    option.initFrom(&header);
    option.section = section;
    option.orientation = header.orientation();
    if (header.model()) option.text = header.model()->headerData(section, header.orientation()).toString();
    // A clickable header may show the arrow in any section.
    if (header.isSortIndicatorShown() || header.sectionsClickable()) option.sortIndicator = QStyleOptionHeader::SortDown;
    return header.style()->sizeFromContents(QStyle::CT_HeaderSection, &option, QSize(), &header).width();
}

void FitListViewColumns(TXListView* listView, bool allRows) {
    const int columns = listView->columnCount();
    if (columns == 0) return;
    const int padding = listView->Checkboxes() ? 58 : 28;
    const QFontMetrics metrics(listView->font());
    auto measured = [&](const QString& text) { return padding + metrics.horizontalAdvance(text); };

    std::vector<int> widths(columns);
    // A header's text with the style's margins and sort arrow, as it draws it.
    for (int c = 0; c < columns; ++c)
        widths[c] = std::max(measured(listView->headerItem()->text(c)), HeaderSectionWidth(*listView->header(), c));
    // The first column also holds the items' icons, and the tree's indent.
    const int indent = listView->rootIsDecorated() ? listView->indentation() : 0;
    const int icon = listView->iconSize().width() > 0 ? listView->iconSize().width()
                                                      : listView->style()->pixelMetric(QStyle::PM_SmallIconSize);
    const auto iconWidth = [icon](const QTreeWidgetItem* item) { return item->icon(0).isNull() ? 0 : icon + 4; };
    int first = 0, count = 0;
    ListColumnsRowsToMeasure(listView, allRows, first, count);
    for (int row = first; row < first + count; ++row) {
        const QTreeWidgetItem* item = listView->topLevelItem(row);
        widths[0] = std::max(widths[0], indent + iconWidth(item) + measured(item->text(0)));
        const int subItems = std::max(item->columnCount() - 1, 0);
        const int last = std::min(columns - 2, subItems - 1);
        for (int k = 0; k <= last; ++k)
            widths[k + 1] = std::max(widths[k + 1], measured(item->text(k + 1)));
    }
    for (int c = 0; c < columns; ++c) {
        const int minWidth = listView->ColumnMinWidth(c);
        const int maxWidth = listView->ColumnMaxWidth(c);
        int width = widths[c];
        if (width < minWidth)
            width = minWidth;
        else if (maxWidth > 0 && maxWidth < width)
            width = maxWidth;
        listView->setColumnWidth(c, width);
    }
}

void CheckAllListItems(TXListView* listView, bool checked) {
    const int count = listView->topLevelItemCount();
    if (count == 0) return;
    const TListViewUpdateScope updating(listView);
    for (int i = 0; i < count; ++i)
        listView->SetChecked(listView->topLevelItem(i), checked);
}

// ---- placement texts

std::string FormBoundsToStr(const QWidget* form) {
    const QRect r = form->geometry();
    return Format("%d %d %d %d", {r.x(), r.y(), r.width(), r.height()});
}

void SetFormBoundsFromStr(QWidget* form, std::string_view text, bool keepInWorkArea) {
    QRect r = form->geometry();
    int pos = 1;
    int32_t value = 0;
    if (ReadNextInt(text, pos, value)) {
        r.moveLeft(value);
        if (ReadNextInt(text, pos, value)) {
            r.moveTop(value);
            if (ReadNextInt(text, pos, value)) {
                r.setWidth(value);
                if (ReadNextInt(text, pos, value)) r.setHeight(value);
            }
        }
    }
    form->setGeometry(r);
    if (keepInWorkArea) FitControlToWorkArea(form);
}

std::string FormPlacementToStr(const QWidget* form) {
    const Qt::WindowStates state = form->windowState();
    const std::string_view stateName = kWindowStateNames[PlacementStateIndex(state)];
    if (!form->windowHandle()) {
        const QRect r = form->geometry();
        return Format("%d %d %d %d %s", {r.x(), r.y(), r.width(), r.height(), stateName});
    }
    QRect r = form->normalGeometry();
    if (r.isEmpty()) r = form->geometry();
    const std::string_view restore = (state & Qt::WindowMaximized) ? kRestoreToMaximized : kRestoreToNormal;
    return Format("%d %d %d %d %s %s", {r.x(), r.y(), r.width(), r.height(), stateName, restore});
}

void SetFormPlacementFromStr(QWidget* form, std::string_view text, bool keepInWorkArea) {
    int pos = 1;
    int32_t n[4];
    if (!ReadPlacementNumbers(text, pos, n, 4)) return;
    std::string word;
    const int stateIndex = ReadNextWord(text, pos, word) ? PlacementStateIndexOf(word) : 0;
    const bool restoreToMaximized = ReadNextWord(text, pos, word) && word == kRestoreToMaximized;
    Qt::WindowStates state = Qt::WindowNoState;
    if (stateIndex == 1)
        state = restoreToMaximized ? Qt::WindowMinimized | Qt::WindowMaximized : Qt::WindowMinimized;
    else if (stateIndex == 2)
        state = Qt::WindowMaximized;
    ApplyFormPlacement(form, QRect(n[0], n[1], n[2], n[3]), state, keepInWorkArea);
}

void SetFormPositionFromStr(QWidget* form, std::string_view text, bool keepInWorkArea) {
    int pos = 1;
    int32_t n[4];
    if (!ReadPlacementNumbers(text, pos, n, 4)) return;
    const std::string rest = Trim(text.substr(std::min<size_t>(size_t(pos - 1), text.size())));
    const int stateIndex = PlacementStateIndexOf(rest);
    const Qt::WindowStates state =
        stateIndex == 1 ? Qt::WindowMinimized : stateIndex == 2 ? Qt::WindowMaximized : Qt::WindowNoState;
    const QRect current = form->normalGeometry().isEmpty() ? form->geometry() : form->normalGeometry();
    ApplyFormPlacement(form, QRect(QPoint(n[0], n[1]), current.size()), state, keepInWorkArea);
}

TRect GetDesktopWorkArea() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return {0, 0, -1, -1};
    const QRect r = screen->availableGeometry();
    return {r.x(), r.y(), r.x() + r.width(), r.y() + r.height()};
}

void FitControlToWorkArea(QWidget* control) {
    const TRect area = GetDesktopWorkArea();
    const QRect r = control->geometry();
    const int left = FitEdgeToWorkArea(r.x(), r.width(), area.Left, area.Right);
    const int top = FitEdgeToWorkArea(r.y(), r.height(), area.Top, area.Bottom);
    if (left != r.x() || top != r.y()) control->setGeometry(left, top, r.width(), r.height());
}

namespace {

// Centres form in the work area at the size size gives for the area's width
// and height. Nothing without a screen.
template <class Size> void CentreFormSizedOnWorkArea(QWidget* form, Size&& size) {
    const TRect area = GetDesktopWorkArea();
    const int areaWidth = area.Right - area.Left;
    const int areaHeight = area.Bottom - area.Top;
    if (areaWidth <= 0 || areaHeight <= 0) return;
    const auto [width, height] = size(areaWidth, areaHeight);
    form->setGeometry(area.Left + (areaWidth - width) / 2, area.Top + (areaHeight - height) / 2, width,
                      height);
}

} // namespace

void CentreFormOnWorkArea(QWidget* form, double share) {
    CentreFormSizedOnWorkArea(form, [share](int width, int height) {
        return std::pair{static_cast<int>(width * share), static_cast<int>(height * share)};
    });
}

void CentreFormOnWorkArea(QWidget* form) {
    CentreFormSizedOnWorkArea(form, [form](int width, int height) {
        return std::pair{std::min(form->width(), width), std::min(form->height(), height)};
    });
}

// ---- controls

namespace {

// Sizes its widget to the widget's parent, following the parent's resizes
// and the widget's moves to other parents. A child of the widget.
class TParentFiller final : public QObject {
public:
    explicit TParentFiller(QWidget* widget) : QObject(widget), widget_(widget) {
        widget->installEventFilter(this);
        Follow();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == widget_ && event->type() == QEvent::ParentChange)
            Follow();
        else if (watched == parent_ && event->type() == QEvent::Resize)
            Fill();
        return false;
    }

private:
    void Follow() {
        if (parent_) parent_->removeEventFilter(this);
        parent_ = widget_->parentWidget();
        if (parent_) parent_->installEventFilter(this);
        Fill();
    }
    void Fill() {
        if (parent_) widget_->setGeometry(parent_->rect());
    }

    QWidget* const widget_;
    QPointer<QWidget> parent_;
};

} // namespace

void KeepFillingParent(QWidget* widget) {
    new TParentFiller(widget);
}

void MoveControls(QWidget* fromParent, QWidget* toParent) {
    KORVO_ASSERT_MSG(fromParent && toParent && fromParent != toParent, "MoveControls invalid arguments");
    std::vector<QWidget*> controls;
    for (QObject* child : fromParent->children())
        if (auto* control = qobject_cast<QWidget*>(child); control && !control->isWindow())
            controls.push_back(control);
    for (QWidget* control : controls) {
        control->setParent(toParent);
        control->show();
    }
}

void SetControlsEnabled(const std::vector<QWidget*>& controls, bool enabled) {
    for (QWidget* control : controls) {
        if (!control) continue;
        control->setEnabled(enabled);
        if (auto* edit = qobject_cast<QLineEdit*>(control)) {
            QPalette palette = edit->palette();
            palette.setColor(QPalette::Base, QColorOf(enabled ? clWindow : clBtnFace));
            palette.setColor(QPalette::Text, QColorOf(enabled ? clWindowText : clBtnShadow));
            edit->setPalette(palette);
        }
    }
}

} // namespace korvo
