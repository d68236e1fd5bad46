#include <gtest/gtest.h>

#include "baseui/VirtualKeys.h"

namespace korvo {
namespace {

TEST(VirtualKeysTest, ShortCutCodesAndKeySequences) {
    struct Case {
        uint16_t Code;
        QKeySequence Sequence;
    };
    const Case cases[] = {
        {uint16_t(scCtrl | 'S'), QKeySequence(Qt::CTRL | Qt::Key_S)},
        {uint16_t(scShift | VK_F1), QKeySequence(Qt::SHIFT | Qt::Key_F1)},
        {uint16_t(scCtrl | scAlt | '7'), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_7)},
        {VK_DELETE, QKeySequence(Qt::Key_Delete)},
        {uint16_t(VK_F1 + 23), QKeySequence(Qt::Key_F24)},
        {uint16_t(scAlt | VK_ADD),
         QKeySequence(QKeyCombination(Qt::AltModifier | Qt::KeypadModifier, Qt::Key_Plus))},
        {uint16_t(scShift | scCtrl | scAlt | VK_RETURN),
         QKeySequence(Qt::SHIFT | Qt::CTRL | Qt::ALT | Qt::Key_Return)},
        {uint16_t(scCtrl | VK_OEM_MINUS), QKeySequence(Qt::CTRL | Qt::Key_Minus)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ShortCutToKeySequence(c.Code), c.Sequence) << std::hex << c.Code;
        EXPECT_EQ(KeySequenceToShortCut(c.Sequence), c.Code) << std::hex << c.Code;
    }
    // 0x2043 is Shift+C written by hand: the bits are the documented ones.
    EXPECT_EQ(ShortCutToKeySequence(0x2043), QKeySequence(Qt::SHIFT | Qt::Key_C));
    EXPECT_EQ(ShortCutToKeySequence(0x4000 | 0x8000 | 0x70), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_F1));
    // No key, or one without a Qt key: nothing.
    EXPECT_TRUE(ShortCutToKeySequence(0).isEmpty());
    EXPECT_TRUE(ShortCutToKeySequence(scCtrl).isEmpty());
    EXPECT_TRUE(ShortCutToKeySequence(0xFF).isEmpty());
    EXPECT_EQ(KeySequenceToShortCut(QKeySequence()), 0);
    EXPECT_EQ(KeySequenceToShortCut(QKeySequence(Qt::CTRL | Qt::Key_Eacute)), 0);
}

} // namespace
} // namespace korvo
