// Toolbar overflow popups that close on a chosen command (see the header).
#include "baseui/ToolBarOverflows.h"

#include <QAction>
#include <QCoreApplication>
#include <QEvent>
#include <QLayout>
#include <QMenu>
#include <QPointer>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

namespace korvo {

namespace {

// The property that marks a toolbar or button already handled.
constexpr const char* kOverflowClosesProperty = "korvoOverflowCloses";

// Marks object handled; false when it was already.
bool FirstTime(QObject& object) {
    if (object.property(kOverflowClosesProperty).toBool()) return false;
    object.setProperty(kOverflowClosesProperty, true);
    return true;
}

// Qt's overflow button of a toolbar; checked while its popup is open.
QToolButton* OverflowButton(QToolBar& toolbar) {
    return toolbar.findChild<QToolButton*>("qt_toolbar_ext_button", Qt::FindDirectChildrenOnly);
}

// Closes the popup once the command has run (it may itself use the toolbar).
void CollapseLater(QToolBar& toolbar) {
    const QPointer<QToolBar> bar(&toolbar);
    QTimer::singleShot(0, &toolbar, [bar] {
        QToolButton* const button = bar ? OverflowButton(*bar) : nullptr;
        if (button && button->isChecked() && bar->layout())
            QMetaObject::invokeMethod(bar->layout(), "setExpanded", Q_ARG(bool, false));
    });
}

// A button's drop-down items are no actions of the toolbar: they close it too.
void WatchButton(QToolBar& toolbar, QToolButton& button) {
    if (button.objectName() == "qt_toolbar_ext_button" || !FirstTime(button)) return;
    QObject::connect(&button, &QToolButton::triggered, &toolbar, [&toolbar] { CollapseLater(toolbar); });
}

} // namespace

void CloseOverflowOnCommand(QToolBar& toolbar) {
    if (FirstTime(toolbar))
        QObject::connect(&toolbar, &QToolBar::actionTriggered, &toolbar, [&toolbar] { CollapseLater(toolbar); });
    for (QToolButton* const button : toolbar.findChildren<QToolButton*>(Qt::FindDirectChildrenOnly))
        WatchButton(toolbar, *button);
}

TToolBarOverflowCloser::TToolBarOverflowCloser() {
    if (QCoreApplication* const app = QCoreApplication::instance()) app->installEventFilter(this);
}

bool TToolBarOverflowCloser::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Show || event->type() == QEvent::ChildPolished)
        if (auto* const toolbar = qobject_cast<QToolBar*>(watched)) CloseOverflowOnCommand(*toolbar);
    return QObject::eventFilter(watched, event);
}

} // namespace korvo
