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

TShiftState lastModifiers = 0;
QPoint lastCursorPos;

constexpr std::array<std::pair<int, uint16_t>, 27> kSpecialKeys{{
    {Qt::Key_Backspace, VK_BACK},  {Qt::Key_Tab, VK_TAB},         {Qt::Key_Backtab, VK_TAB},
    {Qt::Key_Return, VK_RETURN},   {Qt::Key_Enter, VK_RETURN},    {Qt::Key_Shift, VK_SHIFT},
    {Qt::Key_Control, VK_CONTROL}, {Qt::Key_Alt, VK_MENU},        {Qt::Key_Escape, VK_ESCAPE},
    {Qt::Key_Space, VK_SPACE},     {Qt::Key_PageUp, VK_PRIOR},    {Qt::Key_PageDown, VK_NEXT},
    {Qt::Key_End, VK_END},         {Qt::Key_Home, VK_HOME},       {Qt::Key_Left, VK_LEFT},
    {Qt::Key_Up, VK_UP},           {Qt::Key_Right, VK_RIGHT},     {Qt::Key_Down, VK_DOWN},
    {Qt::Key_Insert, VK_INSERT},   {Qt::Key_Delete, VK_DELETE},   {Qt::Key_Menu, VK_APPS},
    {Qt::Key_Plus, VK_OEM_PLUS},   {Qt::Key_Minus, VK_OEM_MINUS}, {Qt::Key_Asterisk, VK_MULTIPLY},
    {Qt::Key_Slash, VK_DIVIDE},    {Qt::Key_Period, VK_DECIMAL},  {Qt::Key_Equal, VK_OEM_PLUS},
}};

// The keypad's own codes where they differ from the main keyboard's.
constexpr std::array<std::pair<int, uint16_t>, 5> kKeypadKeys{{
    {Qt::Key_Plus, VK_ADD},
    {Qt::Key_Minus, VK_SUBTRACT},
    {Qt::Key_Asterisk, VK_MULTIPLY},
    {Qt::Key_Slash, VK_DIVIDE},
    {Qt::Key_Period, VK_DECIMAL},
}};

template <size_t N> uint16_t FindKey(const std::array<std::pair<int, uint16_t>, N>& table, int key) {
    for (const auto& [qtKey, vk] : table)
        if (qtKey == key) return vk;
    return 0;
}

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
    const int key = event.key();
    if (event.modifiers() & Qt::KeypadModifier)
        if (const uint16_t vk = FindKey(kKeypadKeys, key)) return vk;
    if (key >= Qt::Key_A && key <= Qt::Key_Z) return uint16_t('A' + (key - Qt::Key_A));
    if (key >= Qt::Key_0 && key <= Qt::Key_9) return uint16_t('0' + (key - Qt::Key_0));
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24) return uint16_t(VK_F1 + (key - Qt::Key_F1));
    return FindKey(kSpecialKeys, key);
}

TShiftState ModifiersToShiftState(Qt::KeyboardModifiers modifiers) {
    return FlagsToShiftState(
        modifiers, {{Qt::ShiftModifier, ssShift}, {Qt::AltModifier, ssAlt}, {Qt::ControlModifier, ssCtrl}});
}

TShiftState MouseButtonsToShiftState(Qt::MouseButtons buttons) {
    return FlagsToShiftState(
        buttons, {{Qt::LeftButton, ssLeft}, {Qt::RightButton, ssRight}, {Qt::MiddleButton, ssMiddle}});
}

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
