// Shared pieces of the administration windows.
#include "admin/AdminForms.h"

#include <QPalette>
#include <QStyle>

#include "baseui/LongOperations.h"

namespace korvo {

// Holds the helpers the administration windows share: a scope guard that begins a long operation
// and ends it on destruction, label and masked-field factories, the wipe of a secret and the
// switch of a folder row.
TAdminLongOperation::TAdminLongOperation(const std::string& text) {
    BeginLongOperationText(text, false);
}

TAdminLongOperation::~TAdminLongOperation() {
    EndLongOperation();
}

QLabel* NewAdminTextLabel(QWidget* parent, const char* text) {
    auto* label = new QLabel(QString::fromUtf8(text), parent);
    label->setWordWrap(true);
    return label;
}

QLineEdit* NewAdminPasswordEdit(QWidget* parent, const char* name) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    edit->setEchoMode(QLineEdit::Password);
    return edit;
}

void WipeText(std::string& text) {
    // The volatile access keeps the compiler from dropping the zeroing as dead stores before the
    // clear.
    volatile char* bytes = text.data();
    for (size_t i = 0; i < text.size(); ++i)
        bytes[i] = 0;
    text.clear();
}

void TAdminFolderRow::SetActive(bool active) const {
    Label->setEnabled(active);
    Edit->setEnabled(active);
    Browse->setEnabled(active);
    QPalette palette = Edit->palette();
    // The colour is taken from the style's standard palette, not from the field's own, so
    // switching on again finds the base colour that switching off had replaced.
    const QPalette standard = Edit->style() ? Edit->style()->standardPalette() : QPalette();
    const QColor colour = standard.color(active ? QPalette::Base : QPalette::Button);
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        palette.setColor(group, QPalette::Base, colour);
    Edit->setPalette(palette);
}

} // namespace korvo
