// Translation of Qt's keys, buttons and modifiers into the editors' terms, and
// the last input state that stands in for the keyboard's and pointer's.
#include "editing/EditorInput.h"

#include <QKeyEvent>
#include <QMouseEvent>

#include <array>
#include <initializer_list>
#include <utility>

namespace korvo {

namespace {

// Turns Qt's input events into the shift bits, button codes and virtual keys of the editors, and
// keeps two values between events: the modifier state and the cursor's screen point.
// ReadMouseEvent does both jobs, recording the event before it builds its result, while other
// input events reach the stored state through NoteInputModifiers. The getters ask Qt nothing and
// return what was noted last, so they are as fresh as the latest Note call. The two variables have
// no lock.
TShiftState lastModifiers = 0;
QPoint lastCursorPos;

// The shift bits of the flags that are set.
template <class Flags>
TShiftState
FlagsToShiftState(Flags flags,
                  std::initializer_list<std::pair<typename Flags::enum_type, TShiftState>> table) {
    TShiftState shift = 0;
    for (const auto& [flag, bit] : table)
        if (flags & flag) shift |= bit;
    return shift;
}

} // namespace

uint16_t KeyEventToVirtualKey(const QKeyEvent& event) {
    return QtKeyToVirtualKey(event.key(), event.modifiers().testFlag(Qt::KeypadModifier));
}

TShiftState ModifiersToShiftState(Qt::KeyboardModifiers modifiers) {
    return FlagsToShiftState(
        modifiers, {{Qt::ShiftModifier, ssShift}, {Qt::AltModifier, ssAlt}, {Qt::ControlModifier, ssCtrl}});
}

TShiftState MouseButtonsToShiftState(Qt::MouseButtons buttons) {
    return FlagsToShiftState(
        buttons, {{Qt::LeftButton, ssLeft}, {Qt::RightButton, ssRight}, {Qt::MiddleButton, ssMiddle}});
}

// Leaves result untouched for another button, so a TMouseInput then still says mbLeft by default
// and KnownButton has to be tested first.
bool QtButtonToMouseButton(Qt::MouseButton button, TMouseButton& result) {
    switch (button) {
    case Qt::LeftButton:
        result = mbLeft;
        return true;
    case Qt::RightButton:
        result = mbRight;
        return true;
    case Qt::MiddleButton:
        result = mbMiddle;
        return true;
    default:
        return false;
    }
}

TMouseInput ReadMouseEvent(const QMouseEvent& event) {
    NoteInputModifiers(event);
    NoteCursorPos(event.globalPosition().toPoint());
    TMouseInput input;
    input.KnownButton = QtButtonToMouseButton(event.button(), input.Button);
    // buttons() holds what is still down after the event: on a release the released button is in
    // Button but no longer in Shift.
    input.Shift = ModifiersToShiftState(event.modifiers()) | MouseButtonsToShiftState(event.buttons());
    input.Point = ToTPoint(event.position().toPoint());
    return input;
}

TShiftState GetAsyncShiftState() {
    return lastModifiers;
}

void NoteInputModifiers(const QInputEvent& event) {
    TShiftState shift = ModifiersToShiftState(event.modifiers());
    if (event.type() == QEvent::KeyPress || event.type() == QEvent::KeyRelease) {
        // The event of a modifier key may or may not count the key itself.
        TShiftState own = 0;
        switch (static_cast<const QKeyEvent&>(event).key()) {
        case Qt::Key_Shift:
            own = ssShift;
            break;
        case Qt::Key_Control:
            own = ssCtrl;
            break;
        case Qt::Key_Alt:
            own = ssAlt;
            break;
        default:
            break;
        }
        // With Ctrl held, pressing Shift gives 0x04 | 0x01 = 0x05 and releasing it gives 0x05 &
        // ~0x01 = 0x04, whichever way Qt counted the key.
        if (event.type() == QEvent::KeyPress)
            shift |= own;
        else
            shift &= TShiftState(~own);
    }
    lastModifiers = shift;
}

QPoint LastCursorPos() {
    return lastCursorPos;
}

void NoteCursorPos(const QPoint& screenPoint) {
    lastCursorPos = screenPoint;
}

} // namespace korvo
