// The dialog icon control (see the header).
#include "baseui/DialogIcons.h"

#include <QPainter>

namespace korvo {

TDialogIcon::TDialogIcon(QWidget* parent) : QWidget(parent) {
    setFixedSize(16, 16);
    images_.AddMasked(LoadBitmapResource("DIALOG_ICONS"), QColor(0xFF, 0x00, 0xFF));
}

void TDialogIcon::SetIcon(TDialogIconType icon) {
    if (icon == icon_) return;
    icon_ = icon;
    update();
}

void TDialogIcon::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    images_.Draw(painter, 0, 0, icon_);
}

} // namespace korvo
