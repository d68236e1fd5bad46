// The row of buttons under the small dialogs (see the header).
#include "desktop/DialogButtons.h"

namespace korvo {

// Puts a stretch before the buttons, which pushes them to the right. The buttons belong to form,
// but the returned layout has no parent until the caller adds it to another layout.
QHBoxLayout* NewDialogButtons(TExForm* form, QPushButton*& ok, QPushButton** cancel, const char* okText) {
    ok = new QPushButton(QString::fromUtf8(okText), form);
    ok->setObjectName("OkButton");
    ok->setDefault(true);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    if (cancel) {
        *cancel = new QPushButton(QString::fromUtf8("Отмена"), form);
        (*cancel)->setObjectName("CancelButton");
        QObject::connect(*cancel, &QPushButton::clicked, form, [form] { form->reject(); });
        buttons->addWidget(*cancel);
    }
    return buttons;
}

} // namespace korvo
