// The hot-key field (see the header). Invariant: announced_ is the
// combination OnChange last reported (or the program last set).
#include "baseui/XHotKeys.h"

#include <QKeyEvent>

#include <algorithm>
#include <iterator>

namespace korvo {

TCustomXHotKey::TCustomXHotKey(QWidget* parent) : QKeySequenceEdit(parent) {
    connect(this, &QKeySequenceEdit::keySequenceChanged, this, [this] { SequenceEdited(); });
}

void TCustomXHotKey::SetHotKey(const QKeySequence& hotKey) {
    announced_ = hotKey.isEmpty() ? QKeySequence() : QKeySequence(hotKey[0]);
    quiet_ = true;
    setKeySequence(announced_);
    quiet_ = false;
}

void TCustomXHotKey::Change() {
    if (onChange_) onChange_(this);
}

void TCustomXHotKey::keyPressEvent(QKeyEvent* event) {
    // The editor may clear itself on the way (a new recording starts): only
    // the combination it holds afterwards counts.
    quiet_ = true;
    try {
        QKeySequenceEdit::keyPressEvent(event);
    } catch (...) {
        quiet_ = false;
        throw;
    }
    quiet_ = false;
    // A modifier alone makes no combination yet.
    static constexpr int modifierKeys[] = {Qt::Key_Control, Qt::Key_Shift, Qt::Key_Alt, Qt::Key_Meta, Qt::Key_AltGr};
    if (std::find(std::begin(modifierKeys), std::end(modifierKeys), event->key()) != std::end(modifierKeys)) return;
    SequenceEdited();
}

void TCustomXHotKey::SequenceEdited() {
    if (quiet_) return;
    QKeySequence current = keySequence();
    if (current.count() > 1) {
        current = QKeySequence(current[current.count() - 1]);
        quiet_ = true;
        setKeySequence(current);
        quiet_ = false;
    }
    if (current == announced_) return;
    announced_ = current;
    Change();
}

} // namespace korvo
