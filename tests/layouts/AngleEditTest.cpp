/*
 * Drives an angle edit through its setters and through simulated key presses, and checks that its
 * degrees-minutes-seconds, decimal degree and radian notations agree. The fixture sizes and shows
 * one edit; a test sets or types a value in one notation and reads it back through another, or
 * through AsDegree and AsRadian. Typed text goes to whichever inner edit is visible, so a test
 * that needs a notation other than the starting one calls SetViewType before Type.
 */
#include <gtest/gtest.h>

#include <QTest>

#include <numbers>

#include "layouts/AngleEdits.h"
#include "platform/Exceptions.h"

namespace korvo {
namespace {

class AngleEditTest : public ::testing::Test {
protected:
    void SetUp() override {
        edit.resize(240, edit.height());
        // Qt reports a child widget as visible only when its parents are shown, so the isVisible
        // checks depend on this call.
        edit.show();
    }

    // Replaces the visible edit's text as a user would.
    void Type(const char* text) {
        // Looked up on every call, because SetViewType changes which inner edit is the visible
        // one.
        QLineEdit* visible = edit.VisibleEdit();
        visible->selectAll();
        QTest::keyClick(visible, Qt::Key_Delete);
        QTest::keyClicks(visible, QString::fromUtf8(text));
    }

    TAngleEdit edit;
};

TEST_F(AngleEditTest, StartsInDegreesWithTheNotationListInItsOrder) {
    EXPECT_EQ(edit.ViewType(), avtDegree);
    EXPECT_EQ(edit.VisibleEdit(), edit.DegreeEdit());
    EXPECT_EQ(edit.Precision(), 14);
    EXPECT_EQ(edit.Distance(), 3);
    QComboBox* box = edit.ViewTypeBox();
    ASSERT_EQ(box->count(), 3);
    EXPECT_EQ(box->itemText(0).toStdString(), "Градусы (дес.)");
    EXPECT_EQ(box->itemText(1).toStdString(), "Радианы");
    EXPECT_EQ(box->itemText(2).toStdString(), "Градусы");
    const QFontMetrics metrics(box->font());
    EXPECT_EQ(box->width(), metrics.horizontalAdvance(box->itemText(0)) + 30);
    // The inner edit gets what the list leaves over, less the gap of 3 that Distance reports; with
    // the list hidden it takes the full width.
    EXPECT_EQ(edit.DegreeEdit()->width(), edit.width() - box->width() - 3);
    edit.SetViewTypeBoxVisible(false);
    EXPECT_EQ(edit.DegreeEdit()->width(), edit.width());
}

TEST_F(AngleEditTest, AnAngleSetInRadiansReadsTheSameInEveryNotation) {
    edit.SetAsRadian(std::numbers::pi / 2);
    EXPECT_DOUBLE_EQ(edit.DecimalDegreeEdit()->Value(), 90);
    for (const TAngleViewType type : {avtDegree, avtDecimalDegree, avtRadian}) {
        edit.SetViewType(type);
        EXPECT_EQ(edit.ViewType(), type);
        EXPECT_TRUE(edit.VisibleEdit()->isVisible());
        EXPECT_NEAR(edit.AsDegree(), 90, 1e-9) << int(type);
    }
}

TEST_F(AngleEditTest, TypedDecimalDegreesKeepAllNotationsInStep) {
    int changes = 0, viewChanges = 0;
    edit.SetOnChange([&](QObject*) { ++changes; });
    edit.SetOnViewChange([&](QObject*) { ++viewChanges; });
    edit.SetViewType(avtDecimalDegree);
    EXPECT_EQ(viewChanges, 1);
    Type("45.5");
    // The text arrives key by key, so the handler may run several times; the test asks for at
    // least one call, not an exact count.
    EXPECT_GT(changes, 0);
    const double expected = 45.5 * std::numbers::pi / 180;
    EXPECT_NEAR(edit.AsRadian(), expected, 1e-14);
    edit.SetViewType(avtRadian);
    EXPECT_NEAR(edit.AsRadian(), expected, 1e-13);
    edit.SetViewType(avtDegree);
    EXPECT_EQ(edit.DegreeEdit()->displayText().toStdString(), "+045°30'00\"");
    EXPECT_NEAR(edit.AsRadian(), expected, 1e-14);
}

TEST_F(AngleEditTest, DegreesMinutesSecondsReadBlanksAsZeros) {
    edit.SetAsDegree(12.5);
    edit.DegreeEdit()->clear();
    EXPECT_EQ(edit.AsRadian(), 0);
    // The digits fill the mask from the left: sign, three for degrees, two for minutes. The
    // seconds stay blank and count as zero, so the value is -(10 + 2/60), about -10.0333.
    Type("-01002");
    EXPECT_NEAR(edit.AsDegree(), -(10 + 2.0 / 60), 1e-12);
    EXPECT_NEAR(edit.DecimalDegreeEdit()->Value(), -(10 + 2.0 / 60), 1e-12);
}

TEST_F(AngleEditTest, AngleFormatOneFoldsLargeAnglesToNegative) {
    edit.SetAsDegree(200);
    EXPECT_EQ(edit.DegreeEdit()->displayText().toStdString(), "+200°00'00\"");
    // Format 1 takes a full turn off the angle: 200 - 360 = -160. The value itself changes with
    // it, not just the text.
    edit.SetAngleFormat(1);
    EXPECT_EQ(edit.DegreeEdit()->displayText().toStdString(), "-160°00'00\"");
    EXPECT_NEAR(edit.AsDegree(), -160, 1e-12);
}

TEST_F(AngleEditTest, AnInvalidNumberRaisesTheEditsErrorAndLocksTheNotation) {
    edit.SetErrorTemplate("Не число: %TEXTVALUE%");
    edit.SetViewType(avtRadian);
    Type("abc");
    // The list stays disabled while the text is no number, and typing a valid one enables it
    // again.
    EXPECT_FALSE(edit.ViewTypeBox()->isEnabled());
    try {
        edit.AsRadian();
        // Reached only when AsRadian does not throw; without it a missing error would pass
        // unnoticed.
        ADD_FAILURE() << "no error";
    } catch (const EConvertError& error) {
        EXPECT_STREQ(error.what(), "Не число: abc");
    }
    Type("1");
    EXPECT_TRUE(edit.ViewTypeBox()->isEnabled());
    // One radian is about 57.2958 degrees; the hidden decimal edit has followed the typed text.
    EXPECT_NEAR(edit.DecimalDegreeEdit()->Value(), 180 / std::numbers::pi, 1e-12);
}

} // namespace
} // namespace korvo
