// The tables between Qt's keys and virtual keys, and the shortcut codes built on them.
#include "baseui/VirtualKeys.h"

#include <array>
#include <utility>

namespace korvo {

namespace {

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

// Runs of consecutive codes: Qt key first, virtual key first, count.
struct TKeyRange {
    int QtFirst;
    uint16_t VkFirst;
    int Count;
};
constexpr std::array<TKeyRange, 3> kKeyRanges{{
    {Qt::Key_A, 'A', 26},
    {Qt::Key_0, '0', 10},
    {Qt::Key_F1, VK_F1, VK_F24 - VK_F1 + 1},
}};

template <size_t N> uint16_t FindVirtualKey(const std::array<std::pair<int, uint16_t>, N>& table, int key) {
    for (const auto& [qtKey, vk] : table)
        if (qtKey == key) return vk;
    return 0;
}

template <size_t N> int FindQtKey(const std::array<std::pair<int, uint16_t>, N>& table, uint16_t vk) {
    for (const auto& [qtKey, code] : table)
        if (code == vk) return qtKey;
    return 0;
}

constexpr std::array<std::pair<uint16_t, Qt::KeyboardModifier>, 3> kModifiers{{
    {scShift, Qt::ShiftModifier},
    {scCtrl, Qt::ControlModifier},
    {scAlt, Qt::AltModifier},
}};

} // namespace

uint16_t QtKeyToVirtualKey(int key, bool keypad) {
    if (keypad)
        if (const uint16_t vk = FindVirtualKey(kKeypadKeys, key)) return vk;
    for (const TKeyRange& range : kKeyRanges)
        if (key >= range.QtFirst && key < range.QtFirst + range.Count)
            return uint16_t(range.VkFirst + (key - range.QtFirst));
    return FindVirtualKey(kSpecialKeys, key);
}

int VirtualKeyToQtKey(uint16_t vk, bool& keypad) {
    keypad = false;
    if (vk == VK_ADD || vk == VK_SUBTRACT || vk == VK_MULTIPLY || vk == VK_DIVIDE || vk == VK_DECIMAL) {
        keypad = true;
        return FindQtKey(kKeypadKeys, vk);
    }
    for (const TKeyRange& range : kKeyRanges)
        if (vk >= range.VkFirst && vk < range.VkFirst + range.Count)
            return range.QtFirst + (vk - range.VkFirst);
    return FindQtKey(kSpecialKeys, vk);
}

QKeySequence ShortCutToKeySequence(uint16_t shortCut) {
    bool keypad = false;
    const int key = VirtualKeyToQtKey(uint16_t(shortCut & 0xFF), keypad);
    if (key == 0) return {};
    Qt::KeyboardModifiers modifiers = keypad ? Qt::KeypadModifier : Qt::NoModifier;
    for (const auto& [bit, modifier] : kModifiers)
        if (shortCut & bit) modifiers |= modifier;
    return QKeySequence(QKeyCombination(modifiers, Qt::Key(key)));
}

uint16_t KeySequenceToShortCut(const QKeySequence& sequence) {
    if (sequence.isEmpty()) return 0;
    const QKeyCombination combination = sequence[0];
    const uint16_t vk =
        QtKeyToVirtualKey(combination.key(), combination.keyboardModifiers().testFlag(Qt::KeypadModifier));
    if (vk == 0) return 0;
    uint16_t shortCut = vk;
    for (const auto& [bit, modifier] : kModifiers)
        if (combination.keyboardModifiers().testFlag(modifier)) shortCut |= bit;
    return shortCut;
}

} // namespace korvo
