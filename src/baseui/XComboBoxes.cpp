// The combo box widget (see the header). The list window's hide is the
// close-up; the user's edits (textEdited) are the edit changes; showPopup is
// the drop-down. Invariants: Updating is set only inside UpdateLookupList;
// the listed items are the entries of listed_, in order, each holding its
// entry under kLookupEntryRole.
#include "baseui/XComboBoxes.h"

#include <QAbstractItemView>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QStyle>

#include <algorithm>
#include <utility>

namespace korvo {

namespace {

// The item data role holding a listed item's lookup entry.
constexpr int kLookupEntryRole = Qt::UserRole + 0x710;

// Keys of the open list that the list keeps: moving, choosing, closing.
bool IsComboListKey(const QKeyEvent& key) {
    if (key.modifiers() & Qt::AltModifier) return true;
    switch (key.key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
    case Qt::Key_F4:
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        return true;
    default:
        return false;
    }
}

// The edit's text and selection, put back after the items are replaced.
struct ComboEditState {
    QString Text;
    int Cursor = 0;
    int SelectionStart = -1;
    int SelectionLength = 0;

    explicit ComboEditState(const QLineEdit& edit)
        : Text(edit.text()), Cursor(edit.cursorPosition()), SelectionStart(edit.selectionStart()),
          SelectionLength(edit.selectionLength()) {}

    void Restore(QLineEdit& edit) const {
        if (edit.text() != Text) edit.setText(Text);
        if (SelectionLength <= 0)
            edit.setCursorPosition(Cursor);
        else if (Cursor == SelectionStart)
            edit.setSelection(SelectionStart + SelectionLength, -SelectionLength);
        else
            edit.setSelection(SelectionStart, SelectionLength);
    }
};

} // namespace

TXComboBoxItemDelegate::TXComboBoxItemDelegate(QAbstractItemDelegate* inner, QObject* parent)
    : QAbstractItemDelegate(parent), inner_(inner) {}

void TXComboBoxItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                   const QModelIndex& index) const {
    if (!inner_) return;
    QStyleOptionViewItem unfocused = option;
    unfocused.state &= ~QStyle::State_HasFocus;
    inner_->paint(painter, unfocused, index);
}

QSize TXComboBoxItemDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    return inner_ ? inner_->sizeHint(option, index) : QSize();
}

TXCustomComboBox::TXCustomComboBox(QWidget* parent) : QComboBox(parent) {
    setEditable(true);
    // No completion of the typed text and no typed text added to the list.
    setCompleter(nullptr);
    setInsertPolicy(QComboBox::NoInsert);
    setItemDelegate(new TXComboBoxItemDelegate(itemDelegate(), this));
    connect(lineEdit(), &QLineEdit::textEdited, this, [this] { EditChanged(); });
    connect(this, &QComboBox::highlighted, this, [this](int index) { SelectionChanged(index); });
    connect(this, &QComboBox::activated, this, [this](int index) {
        if (lookupMode_ == lmStandard)
            Change();
        else
            SelectionChanged(index);
    });
    listWindow_ = view()->parentWidget();
    listWindow_->installEventFilter(this);
    view()->installEventFilter(this);
    lineEdit()->installEventFilter(this);
}

TXCustomComboBox::~TXCustomComboBox() {
    // The list window may be hidden while the base class goes: no close-up then.
    listWindow_->removeEventFilter(this);
    view()->removeEventFilter(this);
    if (lineEdit()) lineEdit()->removeEventFilter(this);
}

const TXComboBoxLookupEntry* TXCustomComboBox::ItemEntry(int index) const {
    if (index < 0 || index >= count()) return nullptr;
    return reinterpret_cast<const TXComboBoxLookupEntry*>(itemData(index, kLookupEntryRole).value<quintptr>());
}

ComPtr<IStringFilter> TXCustomComboBox::GetLookupFilter(const std::string& text) {
    return onGetLookupFilter_ ? onGetLookupFilter_(this, text) : GetDefaultLookupFilter(text);
}

void TXCustomComboBox::LoadLookup() {
    ReplaceItems({});
    if (!onInitDataLookup_ || lookupLoaded_) return;
    lookup_.Clear();
    onInitDataLookup_(this, lookup_);
    lookup_.Sort();
    lookupLoaded_ = true;
}

void TXCustomComboBox::FillItems(const std::string& text) {
    const ComPtr<IStringFilter> filter = GetLookupFilter(text);
    ReplaceItems(FilterLookup(lookup_, filter.Get()));
}

void TXCustomComboBox::ReplaceItems(std::vector<const TXComboBoxLookupEntry*> items) {
    QLineEdit* const edit = lineEdit();
    const ComboEditState editState(*edit);
    {
        // The list changes as one step; its own notifications are not the user's.
        const QSignalBlocker quiet(this);
        listed_.clear();
        clear();
        for (const TXComboBoxLookupEntry* entry : items)
            addItem(QString::fromStdString(entry->Text));
        for (int i = 0; i < count(); ++i)
            setItemData(i, QVariant::fromValue(reinterpret_cast<quintptr>(items[static_cast<size_t>(i)])),
                        kLookupEntryRole);
        listed_ = std::move(items);
        setCurrentIndex(-1);
        editState.Restore(*edit);
    }
}

void TXCustomComboBox::showPopup() {
    if (lookupMode_ != lmStandard) BeginTyping();
    if (onDropDown_) onDropDown_(this);
    if (lookupMode_ != lmStandard) UpdateLookupList(false);
    OpenList();
}

void TXCustomComboBox::OpenList() {
    if (count() > 0 || lookupMode_ == lmStandard) {
        QComboBox::showPopup();
        return;
    }
    // QComboBox opens no list without items: one blank item is put in for the
    // call and taken out again, and the open list shows that nothing matched.
    QLineEdit* const edit = lineEdit();
    const ComboEditState editState(*edit);
    const QSignalBlocker quiet(this);
    addItem(QString());
    setCurrentIndex(-1);
    QComboBox::showPopup();
    removeItem(0);
    editState.Restore(*edit);
}

void TXCustomComboBox::Change() {
    if (onChange_) onChange_(this);
}

void TXCustomComboBox::BeginTyping() {
    if (typing_) return;
    savedText_ = lookupText_;
    typing_ = true;
}

void TXCustomComboBox::EditChanged() {
    if (lookupMode_ == lmStandard) {
        Change();
        return;
    }
    BeginTyping();
    UpdateLookupList(true);
}

void TXCustomComboBox::UpdateLookupList(bool editChange) {
    if (updating_) return;
    updating_ = true;
    const struct UpdatingEnd {
        bool& Flag;
        ~UpdatingEnd() { Flag = false; }
    } updatingEnd{updating_};

    QLineEdit* const edit = lineEdit();
    const int selectionStart = edit->hasSelectedText() ? edit->selectionStart() : edit->cursorPosition();
    const int selectionEnd = edit->hasSelectedText() ? edit->selectionEnd() : selectionStart;
    lookupText_ = currentText().toStdString();
    LoadLookup();
    FillItems(lookupText_);

    const int32_t rows = LookupDropDownRows(count(), ShownRows());
    if (maxVisibleItems() != rows) setMaxVisibleItems(rows);
    if (editChange) {
        if (!listWindow_->isVisible())
            showPopup();
        else
            OpenList(); // lays the open list out for its new items
    }

    pendingIndex_ = LookupPendingIndex(listed_, lookupText_, pendingIndex_);
    PostListIndex(pendingIndex_);
    PostLookupText();
    PostEditSelection(selectionStart, selectionEnd);
}

void TXCustomComboBox::SelectionChanged(int index) {
    if (lookupMode_ != lmStandard) pendingIndex_ = index;
}

void TXCustomComboBox::CloseUp() {
    if (lookupMode_ == lmStandard) return;
    typing_ = false;
    if (updating_) return;
    setCurrentIndex(pendingIndex_ >= 0 && pendingIndex_ < count() ? pendingIndex_ : -1);
    const int index = currentIndex();
    if (index >= 0) {
        const TXComboBoxLookupEntry* const entry = ItemEntry(index);
        lookupText_ = entry ? entry->Text : itemText(index).toStdString();
    } else if (lookupMode_ == lmStrictLookup) {
        lookupText_ = savedText_;
    }
    // The handlers of OnChange see the final text at once.
    SetEditText(lookupText_);
    PostLookupText();
    PostEditSelection(0, -1);
    Change();
}

void TXCustomComboBox::CancelLookup() {
    hidePopup();
    // The queued text of the close-up is this one too.
    lookupText_ = savedText_;
    SetEditText(savedText_);
}

bool TXCustomComboBox::ForwardListKey(QKeyEvent* event) {
    if (IsComboListKey(*event)) return false;
    QCoreApplication::sendEvent(lineEdit(), event);
    return true;
}

bool TXCustomComboBox::eventFilter(QObject* watched, QEvent* event) {
    if (watched == listWindow_ && event->type() == QEvent::Hide) {
        CloseUp();
        return false;
    }
    const bool keyEvent = event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride;
    if (lookupMode_ == lmStandard || !keyEvent || (watched != view() && watched != lineEdit()))
        return QComboBox::eventFilter(watched, event);
    auto* const key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier && listWindow_->isVisible()) {
        // Swallowed: neither the list nor the form sees it.
        key->accept();
        if (event->type() == QEvent::KeyPress) CancelLookup();
        return true;
    }
    if (watched == view() && event->type() == QEvent::KeyPress && ForwardListKey(key)) return true;
    return QComboBox::eventFilter(watched, event);
}

int32_t TXCustomComboBox::ShownRows() const {
    if (!listWindow_->isVisible() || count() == 0) return 0;
    const int rowHeight = view()->sizeHintForRow(0);
    return rowHeight > 0 ? view()->viewport()->height() / rowHeight : 0;
}

void TXCustomComboBox::SetEditText(const std::string& text) {
    const QString shown = QString::fromStdString(text);
    if (lineEdit()->text() != shown) lineEdit()->setText(shown);
}

void TXCustomComboBox::PostListIndex(int32_t index) {
    QMetaObject::invokeMethod(
        this,
        [this, index] {
            // Set by the program: no selection notification.
            const QSignalBlocker quiet(this);
            QAbstractItemView* const list = view();
            list->setCurrentIndex(index >= 0 && index < count() ? model()->index(index, modelColumn(), rootModelIndex())
                                                                : QModelIndex());
            list->scrollToTop();
        },
        Qt::QueuedConnection);
}

void TXCustomComboBox::PostLookupText() {
    QMetaObject::invokeMethod(this, [this] { SetEditText(lookupText_); }, Qt::QueuedConnection);
}

void TXCustomComboBox::PostEditSelection(int start, int end) {
    QMetaObject::invokeMethod(
        this,
        [this, start, end] {
            QLineEdit* const edit = lineEdit();
            const int length = static_cast<int>(edit->text().size());
            if (end < 0) {
                edit->selectAll();
                return;
            }
            const int from = std::min(start, length);
            const int to = std::min(end, length);
            if (to > from)
                edit->setSelection(from, to - from);
            else
                edit->setCursorPosition(from);
        },
        Qt::QueuedConnection);
}

} // namespace korvo
