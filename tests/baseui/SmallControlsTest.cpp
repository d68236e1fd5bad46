// The hot-key field and the dialog icon.
#include <gtest/gtest.h>

#include <QTest>

#include <vector>

#include "baseui/DialogIcons.h"
#include "baseui/XHotKeys.h"

namespace korvo::smallcontrols_test {

TEST(XHotKeyTest, TypingACombinationFiresOnChangeWithIt) {
    TXHotKey field;
    std::vector<QKeySequence> seen;
    field.SetOnChange([&](QObject* sender) {
        EXPECT_EQ(sender, &field);
        seen.push_back(field.HotKey());
    });
    field.SetHotKey(QKeySequence("Ctrl+A")); // set by the program: no event
    EXPECT_TRUE(seen.empty());
    field.show();
    QTest::keyClick(&field, Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], QKeySequence("Ctrl+Shift+K"));
    // The next combination replaces it.
    QTest::keyClick(&field, Qt::Key_F5, Qt::AltModifier);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1], QKeySequence("Alt+F5"));
    EXPECT_EQ(field.HotKey(), QKeySequence("Alt+F5"));
}

TEST(DialogIconTest, DoneShowsTheFourthPictureAndTheSizeStaysFixed) {
    QWidget form;
    auto* icon = new TDialogIcon(&form);
    EXPECT_EQ(icon->Icon(), diToDo);
    icon->SetIcon(diDone);
    icon->resize(40, 30);
    EXPECT_EQ(icon->size(), QSize(16, 16));
    form.resize(50, 50);

    const QImage strip = LoadBitmapResource("DIALOG_ICONS").convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(strip.size(), QSize(7 * 16, 16));
    const QImage shown = icon->grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(shown.size(), QSize(16, 16));
    const QRgb fuchsia = qRgb(0xFF, 0x00, 0xFF);
    int drawn = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            const QRgb picture = strip.pixel(3 * 16 + x, y);
            if (picture == fuchsia) {
                EXPECT_NE(shown.pixel(x, y), fuchsia) << x << "," << y; // transparent
            } else {
                EXPECT_EQ(shown.pixel(x, y), picture) << x << "," << y;
                ++drawn;
            }
        }
    EXPECT_GT(drawn, 20);
    EXPECT_EQ(icon->Images().Count(), 7);
}

} // namespace korvo::smallcontrols_test
