// The paint progress window (see the header).
#include "baseui/PaintProgressForms.h"

#include <QVBoxLayout>

namespace korvo {

namespace {

constexpr Qt::WindowFlags kPaintProgressFlags =
    Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus;

} // namespace

TPaintProgressForm::TPaintProgressForm(QWidget* owner)
    : QWidget(owner ? owner->window() : nullptr, kPaintProgressFlags), owner_(owner) {
    setObjectName("PaintProgressForm");
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFixedSize(82, 8);
    ProgressBar = new QProgressBar(this);
    ProgressBar->setObjectName("ProgressBar");
    ProgressBar->setTextVisible(false);
    ProgressBar->setStyleSheet("QProgressBar { border: none; background: transparent; }"
                               "QProgressBar::chunk { background-color: #008000; }");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(ProgressBar);
    if (owner) connect(owner, &QObject::destroyed, this, &QObject::deleteLater);
}

void UpdatePaintProgress(TPaintProgressForm* form, int32_t position, int32_t max) {
    if (position >= max) {
        form->SetShowAt(std::nullopt);
        form->hide();
        return;
    }
    form->ProgressBar->setMaximum(max);
    form->ProgressBar->setValue(position);
    if (QWidget* owner = form->Owner()) {
        if (form->parentWidget() != owner->window()) form->setParent(owner->window(), form->windowFlags());
        const QPoint topRight = owner->mapToGlobal(QPoint(owner->width(), 0));
        form->move(topRight.x() - form->width(), topRight.y() - 1 - form->height());
    }
    if (form->isVisible()) return;
    if (!form->ShowAt()) {
        form->SetShowAt(form->Now() + kPaintProgressDelay);
        return;
    }
    if (form->Now() > *form->ShowAt()) form->show();
}

} // namespace korvo
