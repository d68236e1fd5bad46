// The number edit as the user types into it: validation codes and error
// texts, the shown form of values in the user's decimal separator, the error
// indicator and text colour, and the rewrite when the field is left.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include "baseui/GraphicComponents.h"
#include "platform/SysUtils.h"
#include "support/MessageOf.h"

namespace korvo {
namespace {

// The user's decimal separator is "," for every test here.
class FloatEditTest : public testing::Test {
protected:
    void SetUp() override {
        saved_ = UserFormatSettings();
        TFormatSettings user;
        user.DecimalSeparator = ',';
        SetUserFormatSettings(user);
    }
    void TearDown() override { SetUserFormatSettings(saved_); }

    // Replaces the text as the user would.
    static void Type(TFloatEdit& edit, const char* text) {
        edit.selectAll();
        QTest::keyClick(&edit, Qt::Key_Delete);
        QTest::keyClicks(&edit, QString::fromUtf8(text));
    }

private:
    TFormatSettings saved_;
};

TEST_F(FloatEditTest, TypedTextsAreValidatedWithTheirErrorTexts) {
    const struct {
        TFloatEditorOptions options;
        bool isSigned;
        double minValue, maxValue;
        const char* typed;
        int code;
        const char* error;
    } cases[] = {
        {0, true, 0, 0, "1.23", 0, ""},
        {0, true, 0, 0, "1,5", 0, ""},
        {0, true, 0, 0, "abc", 1, "Введенное значение не является числом"},
        {0, true, 0, 0, "", 1, "Введенное значение не является числом"},
        {0, false, 0, 0, "-0.000000000000001", 0, ""},
        {0, false, 0, 0, "-0.01", 2, "Число должно быть больше или равно нулю"},
        {FloatEditorOptions({feoCheckMinValue}), true, 0, 0, "0", 0, ""},
        {FloatEditorOptions({feoCheckMinValue}), true, 0, 0, "-0.01", 3,
         "Введенное число \"-0.01\" меньше допустимого значения \"0,00\""},
        {FloatEditorOptions({feoStrictCheckMinValue}), true, 0, 0, "0", 3,
         "Введенное число \"0\" меньше допустимого значения \"0,00\""},
        {FloatEditorOptions({feoCheckMaxValue}), true, 0, 10, "10", 0, ""},
        {FloatEditorOptions({feoCheckMaxValue}), true, 0, 10, " 10.5 ", 4,
         "Введенное число \"10.5\" больше допустимого значения \"10,00\""},
        {FloatEditorOptions({feoStrictCheckMaxValue}), true, 0, 10, "10", 4,
         "Введенное число \"10\" больше допустимого значения \"10,00\""},
        {FloatEditorOptions({feoStrictCheckMaxValue}), true, 0, 10, "9.99", 0, ""},
    };
    for (const auto& c : cases) {
        TFloatEdit edit;
        edit.SetOptions(c.options);
        edit.SetIsSigned(c.isSigned);
        edit.SetMinValue(c.minValue);
        edit.SetMaxValue(c.maxValue);
        Type(edit, c.typed);
        EXPECT_EQ(edit.Validate(), c.code) << c.typed;
        EXPECT_EQ(edit.IsValid(), c.code == 0) << c.typed;
        EXPECT_EQ(edit.ErrorText(), c.error) << c.typed;
        if (c.code != 0)
            EXPECT_EQ(test::MessageOf<EConvertError>([&] { edit.CheckValue(); }), c.error) << c.typed;
        else
            EXPECT_NO_THROW(edit.CheckValue()) << c.typed;
    }
}

TEST_F(FloatEditTest, SettingTheValueShowsItInTheUsersForm) {
    TFloatEdit edit;
    EXPECT_EQ(edit.text().toStdString(), "0,00");
    int changes = 0;
    edit.SetOnChange([&](QObject*) { ++changes; });
    Type(edit, "1.23");
    EXPECT_DOUBLE_EQ(edit.Value(), 1.23);
    changes = 0;

    // Within half a unit of the last digit the typed text stays.
    edit.SetValue(1.234);
    EXPECT_EQ(edit.text().toStdString(), "1.23");
    edit.SetValue(1.236);
    EXPECT_EQ(edit.text().toStdString(), "1,24");
    EXPECT_DOUBLE_EQ(edit.Value(), 1.24);
    EXPECT_FALSE(edit.isModified());
    EXPECT_EQ(changes, 0);

    // An invalid text is always replaced.
    Type(edit, "x");
    changes = 0;
    edit.SetValue(1.24);
    EXPECT_EQ(edit.text().toStdString(), "1,24");

    edit.SetPrecision(3);
    edit.SetTruncZeros(true);
    edit.SetValue(2.5);
    EXPECT_EQ(edit.text().toStdString(), "2,5");
    edit.SetTruncZeros(false);
    EXPECT_EQ(edit.text().toStdString(), "2,500");
    edit.SetPrecision(40);
    EXPECT_EQ(edit.Precision(), 18);
    edit.SetPrecision(-3);
    EXPECT_EQ(edit.Precision(), 0);
    EXPECT_EQ(edit.text().toStdString(), "2"); // the fraction rounds half to even
    EXPECT_EQ(changes, 0);
}

TEST_F(FloatEditTest, ValueOfANonNumberRaisesAndTypingKeepsTheLastValue) {
    TFloatEdit edit;
    int changes = 0;
    edit.SetOnChange([&](QObject*) { ++changes; });
    QTest::keyClicks(&edit, "7");
    EXPECT_EQ(changes, 1);
    Type(edit, "4.126");
    EXPECT_DOUBLE_EQ(edit.Value(), 4.13);
    Type(edit, "4.5abc");
    EXPECT_THROW(edit.Value(), EConvertError);
    // %VALUE% is the last valid value.
    edit.SetErrorTemplateNotNumber("%textvalue% / %Value% / %MINVALUE% / %maxValue% / %OTHER%");
    EXPECT_EQ(edit.ErrorText(), "4.5abc / 4,50 / 0,00 / 0,00 / %OTHER%");
    // A placeholder typed by the user stays as typed.
    Type(edit, "%value%");
    EXPECT_EQ(edit.ErrorText(), "%value% / 4,50 / 0,00 / 0,00 / %OTHER%");
}

TEST_F(FloatEditTest, TheIndicatorAndTextColourShowTheError) {
    TFloatEdit edit;
    edit.resize(120, 24);
    edit.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&edit));
    edit.SetOptions(FloatEditorOptions({feoShowErrorIndicatorOnError, feoChangeTextColorOnError}));
    const TColor normal = edit.NormalFontColor();
    ASSERT_NE(normal, 0x0000FFu);
    TFloatEditIndicator* indicator = edit.Indicator();
    EXPECT_TRUE(indicator->isHidden());
    // Inside the frame at the right end, square.
    EXPECT_EQ(indicator->geometry(), QRect(120 - 24 + 4, 3, 18, 18));

    Type(edit, "abc");
    EXPECT_FALSE(indicator->isHidden());
    EXPECT_EQ(indicator->toolTip().toStdString(), "Введенное значение не является числом");
    EXPECT_EQ(edit.FontColor(), 0x0000FFu);
    Type(edit, "12");
    EXPECT_TRUE(indicator->isHidden());
    EXPECT_EQ(edit.FontColor(), normal);

    Type(edit, "abc");
    edit.SetOptions(FloatEditorOptions({}));
    EXPECT_TRUE(indicator->isHidden());
    EXPECT_EQ(edit.FontColor(), normal);
}

TEST_F(FloatEditTest, LeavingTheFieldRewritesAValidText) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* edit = new TFloatEdit(&window);
    auto* other = new QLineEdit(&window);
    layout->addWidget(edit);
    layout->addWidget(other);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    edit->setFocus();
    Type(*edit, "1.5");
    other->setFocus();
    EXPECT_EQ(edit->text().toStdString(), "1,50");

    edit->setFocus();
    Type(*edit, "1.5x");
    other->setFocus();
    EXPECT_EQ(edit->text().toStdString(), "1.5x");
}

} // namespace
} // namespace korvo
