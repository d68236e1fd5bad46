// Mouse buttons, shift states and virtual key codes as the editors see input,
// and their translation from Qt's events. The keyboard's modifier state
// (GetAsyncShiftState) is the one of the last input event an edit window
// received, and the cursor point is that event's position: the programs'
// windows see every event through Qt, so these follow the user exactly, and
// tests that drive events without a real pointer get the same answers.
// Main thread only.
#pragma once

#include <QPoint>
#include <Qt>

#include <cstdint>

#include "baseui/VirtualKeys.h"
#include "platform/Types.h"

class QInputEvent;
class QKeyEvent;
class QMouseEvent;

namespace korvo {

enum TMouseButton : uint8_t { mbLeft, mbRight, mbMiddle };

using TShiftState = uint8_t;
constexpr TShiftState ssShift = 0x01, ssAlt = 0x02, ssCtrl = 0x04, ssLeft = 0x08, ssRight = 0x10,
                      ssMiddle = 0x20, ssDouble = 0x40;
// The keyboard part of a shift state.
constexpr TShiftState kModifierKeys = ssShift | ssAlt | ssCtrl;

// The virtual key of a key event; keypad + and - are VK_ADD and VK_SUBTRACT.
// 0 for a key without one.
uint16_t KeyEventToVirtualKey(const QKeyEvent& event);
TShiftState ModifiersToShiftState(Qt::KeyboardModifiers modifiers);
TShiftState MouseButtonsToShiftState(Qt::MouseButtons buttons);
// False for buttons the editors do not know.
bool QtButtonToMouseButton(Qt::MouseButton button, TMouseButton& result);

// The modifier keys held after the last input event (initially none).
TShiftState GetAsyncShiftState();
// Records the modifiers of an input event; a key event of Shift, Ctrl or Alt
// itself counts its own press or release.
void NoteInputModifiers(const QInputEvent& event);
// The screen point of the last mouse or wheel event.
QPoint LastCursorPos();
void NoteCursorPos(const QPoint& screenPoint);

// What a mouse event tells the editors: the button (KnownButton false for
// one they do not know), the keys and buttons held, and the client point.
// Reading it records the event's modifiers and screen position.
struct TMouseInput {
    TMouseButton Button = mbLeft;
    bool KnownButton = false;
    TShiftState Shift = 0;
    TPoint Point;
};
TMouseInput ReadMouseEvent(const QMouseEvent& event);

inline TPoint ToTPoint(const QPoint& p) {
    return {p.x(), p.y()};
}

} // namespace korvo
