// Notices inside a window (see NoticePanels.h).
#include "baseui/NoticePanels.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace korvo {

namespace {

constexpr const char* kNoticePanelName = "NoticePanel";
constexpr int kNoticeMargin = 8;
constexpr int kNoticeMaxWidth = 640;

} // namespace

TNoticePanel& TNoticePanel::Of(QWidget& window) {
    if (auto* panel = window.findChild<TNoticePanel*>(kNoticePanelName, Qt::FindDirectChildrenOnly)) return *panel;
    return *new TNoticePanel(window);
}

TNoticePanel::TNoticePanel(QWidget& window) : QFrame(&window), rows_(new QVBoxLayout(this)) {
    setObjectName(kNoticePanelName);
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::ToolTipBase);
    setFocusPolicy(Qt::NoFocus);
    rows_->setContentsMargins(6, 4, 4, 4);
    rows_->setSpacing(4);
    window.installEventFilter(this);
    hide();
}

void TNoticePanel::Add(const QString& text) {
    auto* row = new QWidget(this);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    auto* label = new QLabel(row);
    // Texts may come from a server: never read as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    label->setForegroundRole(QPalette::ToolTipText);
    auto* close = new QToolButton(row);
    close->setText(QStringLiteral("×"));
    close->setToolTip(QString::fromUtf8("Закрыть"));
    close->setAutoRaise(true);
    close->setFocusPolicy(Qt::NoFocus);
    line->addWidget(label, 1);
    line->addWidget(close, 0, Qt::AlignTop);
    rows_->addWidget(row);
    connect(close, &QToolButton::clicked, this, [this, row] {
        row->hide();
        row->deleteLater();
        rows_->removeWidget(row);
        if (rows_->count() == 0)
            hide();
        else
            Place();
    });
    Place();
    show();
    raise();
}

QStringList TNoticePanel::Texts() const {
    QStringList texts;
    for (int i = 0; i < rows_->count(); ++i)
        if (QWidget* row = rows_->itemAt(i)->widget())
            if (const auto* label = row->findChild<QLabel*>()) texts << label->text();
    return texts;
}

bool TNoticePanel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parent() && event->type() == QEvent::Resize && isVisible()) Place();
    return QFrame::eventFilter(watched, event);
}

void TNoticePanel::Place() {
    const QWidget& window = *parentWidget();
    // Below a main window's menu, over the rest.
    int top = kNoticeMargin;
    if (const auto* main = qobject_cast<const QMainWindow*>(&window); main && main->menuWidget())
        top += main->menuWidget()->height();
    const int width = std::max(120, std::min(kNoticeMaxWidth, window.width() - 2 * kNoticeMargin));
    layout()->activate();
    const int height = std::min(heightForWidth(width) > 0 ? heightForWidth(width) : sizeHint().height(),
                                std::max(40, window.height() - top - kNoticeMargin));
    setGeometry((window.width() - width) / 2, top, width, height);
}

} // namespace korvo
