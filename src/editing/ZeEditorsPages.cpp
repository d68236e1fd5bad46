// The context page that tools borrow from the window's host, and stepping the
// focus between the controls a tool put on it.
#include "editing/ZeEditors.h"

#include <QChildEvent>
#include <QKeyEvent>

#include <vector>

#include "platform/MessageQueue.h"

namespace korvo {

namespace {

// The message a created control posts to its page.
constexpr uint32_t kChildCreatedMessage = WM_USER + 1;

} // namespace

// The filter is put on the scrolled content widget, so controls placed there later arrive in
// eventFilter as ChildAdded events.
TContextPage::TContextPage(QWidget* parent) : QScrollArea(parent) {
    setWidgetResizable(true);
    setWidget(new QWidget);
    // With no message queue on this thread messages_ stays null, and eventFilter then reports no
    // created controls; key handling works without it.
    if (TMessageQueue* const queue = TMessageQueue::Current())
        messages_ = std::make_unique<TMessageWindow>(*queue, [this](uint32_t msg, WPARAM, LPARAM) -> LRESULT {
            if (msg == kChildCreatedMessage && onChildCreated_) onChildCreated_(*this);
            return 0;
        });
    Watch(widget());
}

TContextPage::~TContextPage() = default;

// Recurses through the widgets below object, so key presses in nested controls also reach
// eventFilter. Installing the same filter twice is harmless, since Qt moves it instead of adding a
// second one.
void TContextPage::Watch(QObject* object) {
    object->installEventFilter(this);
    for (QObject* child : object->children())
        if (child->isWidgetType()) Watch(child);
}

bool TContextPage::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::ChildAdded) {
        QObject* const child = static_cast<QChildEvent*>(event)->child();
        if (child->isWidgetType()) {
            Watch(child);
            // Posted instead of called, because Qt sends ChildAdded while the child may still be
            // inside its constructor.
            if (onChildCreated_ && messages_) messages_->Post(kChildCreatedMessage);
        }
    } else if (event->type() == QEvent::KeyPress && onPageKey_) {
        auto* const keyEvent = static_cast<QKeyEvent*>(event);
        uint16_t key = KeyEventToVirtualKey(*keyEvent);
        onPageKey_(*this, key, ModifiersToShiftState(keyEvent->modifiers()));
        // A key that is 0 once the handler has run is swallowed here, unless the page itself has
        // the focus.
        if (key == 0 && !hasFocus()) return true;
    }
    return QScrollArea::eventFilter(watched, event);
}

void SelectNextControl(QWidget* parent, QWidget* current, bool goForward, bool checkTabStop) {
    if (!parent) return;
    // parent's controls in tab order.
    std::vector<QWidget*> controls;
    // The focus chain is a ring through the whole top-level window, so the walk ends on coming
    // back to parent and keeps only its descendants.
    for (QWidget* w = parent->nextInFocusChain(); w && w != parent; w = w->nextInFocusChain())
        if (parent->isAncestorOf(w)) controls.push_back(w);
    if (controls.empty()) return;
    const auto selectable = [checkTabStop](const QWidget* w) {
        if (!w->isVisible() || !w->isEnabled()) return false;
        return checkTabStop ? (w->focusPolicy() & Qt::TabFocus) != 0 : w->focusPolicy() != Qt::NoFocus;
    };
    const int count = int(controls.size());
    // When current is not in the list, going forward begins at index 0 and going backward at count
    // - 1.
    int start = goForward ? -1 : count;
    for (int i = 0; i < count; ++i)
        if (controls[size_t(i)] == current) start = i;
    for (int step = 1; step <= count; ++step) {
        // The second remainder lifts negative values: with 3 controls, backward from index 0 gives
        // -1 % 3 = -1, then 2, the last control.
        const int index = ((goForward ? start + step : start - step) % count + count) % count;
        QWidget* const candidate = controls[size_t(index)];
        if (candidate != current && selectable(candidate)) {
            candidate->setFocus(goForward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return;
        }
    }
}

} // namespace korvo
