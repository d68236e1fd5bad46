// Virtual key codes and their translation to and from Qt's keys, and the
// 16-bit shortcut code of actions (a virtual key in the low byte, 0x2000
// Shift, 0x4000 Ctrl, 0x8000 Alt) to and from a QKeySequence. The editors
// read key events through the same tables.
#pragma once

#include <QKeySequence>

#include <cstdint>

namespace korvo {

// Virtual key codes; letters and digits are their upper-case characters.
constexpr uint16_t VK_BACK = 8, VK_TAB = 9, VK_RETURN = 13, VK_SHIFT = 16, VK_CONTROL = 17, VK_MENU = 18,
                   VK_ESCAPE = 27, VK_SPACE = 32, VK_PRIOR = 33, VK_NEXT = 34, VK_END = 35, VK_HOME = 36,
                   VK_LEFT = 37, VK_UP = 38, VK_RIGHT = 39, VK_DOWN = 40, VK_INSERT = 45, VK_DELETE = 46,
                   VK_APPS = 93, VK_MULTIPLY = 106, VK_ADD = 107, VK_SUBTRACT = 109, VK_DECIMAL = 110,
                   VK_DIVIDE = 111, VK_F1 = 112, VK_F10 = 121, VK_F24 = 135, VK_OEM_PLUS = 187,
                   VK_OEM_MINUS = 189;

// Modifier bits of a shortcut code.
constexpr uint16_t scShift = 0x2000, scCtrl = 0x4000, scAlt = 0x8000;

// The virtual key of a Qt key (keypad: the key came from the keypad, whose
// +, -, *, / and . have codes of their own); 0 for a key without one.
uint16_t QtKeyToVirtualKey(int key, bool keypad);
// The Qt key of a virtual key, keypad set for the keypad's own codes;
// 0 (Qt::Key_unknown is not used) for a code without one.
int VirtualKeyToQtKey(uint16_t vk, bool& keypad);

// An empty sequence for 0 and for a code whose key Qt does not know.
QKeySequence ShortCutToKeySequence(uint16_t shortCut);
// The first key combination of sequence; 0 when it is empty or its key has
// no virtual key.
uint16_t KeySequenceToShortCut(const QKeySequence& sequence);

} // namespace korvo
