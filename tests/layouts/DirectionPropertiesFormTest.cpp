/*
 * Tests the direction form with a fake navigator and with none. Init passes the angle in radians,
 * the combo box shows and accepts degrees, and CurrentXAngle gives radians again. Apply sends the
 * angle and the mirror flag to the navigator and Cancel puts the earlier values back; without a
 * navigator the result is read from the form itself. The last test paints the form's picture into
 * an image and finds the axis directions from its dark pixels.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QTest>

#include <numbers>
#include <vector>

#include "layouts/DirectionPropertiesForms.h"

namespace korvo {
namespace {

// A navigator that records what it was set to.
class TFakeNavigator : public TAxisDirectionNavigator {
public:
    double XAngle() const override { return angle; }
    bool YMirror() const override { return mirror; }
    // Both setters log their name besides storing the value, so a test can check the order of the
    // calls, or that none was made.
    void SetXAngle(double value) override {
        angle = value;
        calls.push_back("angle");
    }
    void SetYMirror(bool value) override {
        mirror = value;
        calls.push_back("mirror");
    }

    // Public, so that a test can give the navigator its starting angle without leaving an entry in
    // calls.
    double angle = 0;
    bool mirror = false;
    std::vector<std::string> calls;
};

void TypeAngle(TDirectionPropertiesForm& form, const char* text) {
    QLineEdit* edit = form.XAngle->lineEdit();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, QString::fromUtf8(text));
}

TEST(DirectionPropertiesFormTest, TheAngleIsTypedWithEitherSeparator) {
    TFakeNavigator navigator;
    navigator.angle = std::numbers::pi / 4;
    TDirectionPropertiesForm form;
    form.Init(&navigator, false, std::numbers::pi / 4);
    EXPECT_EQ(form.XAngle->currentText().toStdString(), "45");
    // Nothing differs from the values given to Init yet, so there is nothing to apply.
    EXPECT_FALSE(form.ApplyButton->isEnabled());
    for (const char* text : {"45,5", "45.5"}) {
        TypeAngle(form, text);
        EXPECT_TRUE(form.OkBtn->isEnabled()) << text;
        // Both spellings must give 45.5 degrees, about 0.7941 radians, whatever the decimal
        // separator of the locale.
        EXPECT_NEAR(form.CurrentXAngle(), 45.5 * std::numbers::pi / 180, 1e-12) << text;
        EXPECT_TRUE(form.ApplyButton->isEnabled()) << text;
    }
    TypeAngle(form, "abc");
    EXPECT_FALSE(form.OkBtn->isEnabled());
    // Typing alone, valid or not, must not reach the navigator.
    EXPECT_TRUE(navigator.calls.empty());
}

TEST(DirectionPropertiesFormTest, CancelUndoesWhatApplyDid) {
    TFakeNavigator navigator;
    navigator.angle = std::numbers::pi / 6;
    TDirectionPropertiesForm form;
    form.Init(&navigator, false, std::numbers::pi / 6);
    form.show();
    TypeAngle(form, "90");
    form.YMirror->click();
    form.ApplyButton->click();
    EXPECT_NEAR(navigator.angle, std::numbers::pi / 2, 1e-12);
    EXPECT_TRUE(navigator.mirror);
    EXPECT_EQ(navigator.calls, (std::vector<std::string>{"angle", "mirror"}));
    // The applied values become the new reference for changes, so the button goes off again.
    EXPECT_FALSE(form.ApplyButton->isEnabled());
    form.CancelBtn->click();
    // Compared exactly: Cancel has to restore the original number, not one converted from the
    // displayed degrees.
    EXPECT_EQ(navigator.angle, std::numbers::pi / 6);
    EXPECT_FALSE(navigator.mirror);
    EXPECT_EQ(form.result(), mrCancel);
}

TEST(DirectionPropertiesFormTest, WithoutANavigatorThereIsNoApplyAndOkOnlyCloses) {
    TDirectionPropertiesForm form;
    form.Init(nullptr, true, 0);
    form.show();
    EXPECT_TRUE(form.ApplyButton->isHidden());
    EXPECT_TRUE(form.YMirror->isChecked());
    TypeAngle(form, "180");
    form.OkBtn->click();
    EXPECT_EQ(form.result(), mrOk);
    EXPECT_NEAR(form.CurrentXAngle(), std::numbers::pi, 1e-12);
    EXPECT_TRUE(form.CurrentYMirror());
}

// Dark pixels of the picture along the row and the column through its centre.
struct AxisInk {
    bool right = false, left = false, up = false, down = false;
};
AxisInk InkOf(TDirectionPropertiesForm& form) {
    QImage image(form.PaintBox->size(), QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        // The inner block ends the painter before the pixels are read.
        QPainter painter(&image);
        form.PaintBoxPaint(painter);
    }
    // The centre column also serves as the centre row, which takes a square picture for granted.
    // With a width of 100, c is 50 and reach is 46, so the loop looks 40 to 46 pixels out from the
    // centre on each side.
    const int c = image.width() / 2, reach = image.width() / 2 - 4;
    const auto dark = [&](int x, int y) { return qGray(image.pixel(x, y)) < 128; };
    AxisInk ink;
    // Scanning a strip of seven pixels near the end of each half axis keeps the lines' common
    // origin out of the result, and one dark pixel is enough.
    for (int d = reach - 6; d <= reach; ++d) {
        ink.right = ink.right || dark(c + d, c);
        ink.left = ink.left || dark(c - d, c);
        ink.up = ink.up || dark(c, c - d);
        ink.down = ink.down || dark(c, c + d);
    }
    return ink;
}

TEST(DirectionPropertiesFormTest, ThePictureShowsXToTheRightAndYUpUnlessFlipped) {
    TDirectionPropertiesForm form;
    form.Init(nullptr, false, 0);
    AxisInk ink = InkOf(form);
    EXPECT_TRUE(ink.right && ink.up);
    EXPECT_FALSE(ink.left || ink.down);
    // The click only changes the form's state; the picture is painted anew by the next InkOf call.
    form.YMirror->click();
    ink = InkOf(form);
    EXPECT_TRUE(ink.right && ink.down);
    EXPECT_FALSE(ink.up);
    TypeAngle(form, "90");
    ink = InkOf(form);
    EXPECT_TRUE(ink.up && ink.right); // X up, the flipped Y to the right
}

} // namespace
} // namespace korvo
