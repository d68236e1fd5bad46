// Event filter with before and after handlers, and the prompt of empty edits.
#include "explorer/ControlMessageFilters.h"

#include <QApplication>
#include <QPainter>
#include <QPalette>

namespace korvo {

TControlMessageFilter::TControlMessageFilter(QObject* owner) : QObject(owner) {}

TControlMessageFilter::~TControlMessageFilter() { SetControl(nullptr); }

void TControlMessageFilter::SetControl(QWidget* value) {
    if (value == control_.data()) return;
    if (QWidget* old = control_.data()) old->removeEventFilter(this);
    control_ = value;
    if (value) value->installEventFilter(this);
}

bool TControlMessageFilter::eventFilter(QObject* watched, QEvent* event) {
    QWidget* control = control_.data();
    // Events the control's own handling sends to itself reach the filter
    // again; they pass through untouched.
    if (control == nullptr || watched != control || inControlHandler_) return false;
    bool processed = false;
    if (OnBeforeControlHandler) OnBeforeControlHandler(*this, *event, processed);
    if (!processed) {
        inControlHandler_ = true;
        const QPointer<QWidget> guard(control);
        static_cast<QObject*>(control)->event(event);
        if (guard.isNull()) return true;  // the control destroyed itself
        inControlHandler_ = false;
    }
    if (OnAfterControlHandler && !control_.isNull()) OnAfterControlHandler(*this, *event, processed);
    return true;
}

TEditorHint::TEditorHint(QObject* owner) : QObject(owner), filter_(this), hintColor_(DefaultHintColor()) {
    filter_.OnAfterControlHandler = [this](TControlMessageFilter&, QEvent& event, bool&) { PaintHint(event); };
}

QColor TEditorHint::DefaultHintColor() { return QApplication::palette().color(QPalette::Disabled, QPalette::Text); }

QLineEdit* TEditorHint::Edit() const { return qobject_cast<QLineEdit*>(filter_.Control()); }

void TEditorHint::SetEdit(QWidget* value) {
    filter_.SetControl(value);
    RepaintEdit();
}

void TEditorHint::SetHint(const QString& value) {
    hint_ = value;
    RepaintEdit();
}

void TEditorHint::SetHintColor(const QColor& value) {
    hintColor_ = value;
    RepaintEdit();
}

void TEditorHint::RepaintEdit() const {
    QLineEdit* const edit = Edit();
    if (!edit) return;
    // The edit is never narrower than its hint, which it names in the
    // property "hint" for whoever checks what it shows.
    edit->setProperty("hint", hint_);
    // The hint is drawn from the edit's left edge plus one pixel.
    edit->setMinimumWidth(edit->fontMetrics().horizontalAdvance(hint_) + 2);
    edit->update();
}

void TEditorHint::PaintHint(QEvent& event) {
    QLineEdit* edit = Edit();
    if (edit == nullptr || !edit->text().isEmpty() || edit->hasFocus()) return;
    if (event.type() == QEvent::FocusOut) {
        // Painting belongs to the paint event: ask for one.
        edit->update();
        return;
    }
    if (event.type() != QEvent::Paint) return;
    QPainter painter(edit);
    const QRect box(0, 0, edit->width(), edit->height());
    painter.fillRect(box, edit->palette().color(QPalette::Base));
    painter.setFont(edit->font());
    painter.setPen(hintColor_);
    painter.drawText(box.adjusted(1, 0, 0, 0), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, hint_);
}

}  // namespace korvo
