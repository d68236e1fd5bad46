// The vertex and edge dialogs driven as a user would: fields derived from a
// convexity, typed radii, tangents and lengths, the error under a field that
// disables OK, the mode chosen by the focus and the arrow-key walk.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include <cmath>
#include <numbers>

#include "ContourTesting.h"
#include "PropTesting.h"
#include "editing/VertexEdgeForms.h"

namespace korvo {
namespace {

using namespace contour_test;
using test::WhenFormModal;

// Opens the two property forms with known geometry, acts on their public controls and compares the
// texts shown and the values handed back. The edge form works by mode: the focused control sets
// the mode, the text typed there changes the shape, and ApplyResult turns the shape into ends and
// a convexity. For that reason EdgeDialog moves the focus before it types, and the tests that type
// or press keys first require an active window. Calls that run a form modally block, so their
// clicks are arranged beforehand with WhenFormModal.
std::string Str(const QLineEdit* edit) {
    return edit->text().toStdString();
}

// A shown, active edge dialog on an edge.
class EdgeDialog {
public:
    EdgeDialog(const TDPoint& start, const TDPoint& end, double convexity) {
        form.LoadEdge(start, end, convexity, nullptr);
        form.show();
        form.activateWindow();
        // Waits until the window is active, since widgets get no real focus before that. The
        // outcome is stored because a fatal gtest assertion cannot be used in a constructor; the
        // tests assert it themselves.
        active = QTest::qWaitForWindowActive(&form);
    }
    // Focuses control (which sets the mode) and types text into it.
    void Type(QLineEdit* edit, const char* text) {
        // Must come before the text, which is read according to the mode that the focus sets.
        Focus(edit);
        edit->setText(QString::fromUtf8(text));
    }
    void Focus(QWidget* control) {
        control->setFocus(Qt::OtherFocusReason);
        // Lets pending focus events run, so the mode is up to date when the caller looks at it.
        QApplication::processEvents();
    }
    bool Apply(TDPoint& start, TDPoint& end, double& convexity) {
        return form.ApplyResult(start, end, convexity);
    }

    TEdgePropertiesForm form;
    bool active = false;
};

TEST(VertexEdgeDialogsTest, HalfCircleShowsItsGeometry) {
    DecimalSeparatorScope point('.');
    EdgeDialog dialog({0, 0}, {10, 0}, 1);
    const TEdgePropertiesForm& form = dialog.form;
    EXPECT_EQ(form.windowTitle().toStdString(), "Свойства ребра");
    // A convexity of 1 is a half circle. On a chord of 10 it has radius 5, centre (5, 0), a
    // tangent at 90 degrees to the chord and length 5 * pi = 15.7080.
    EXPECT_EQ(Str(form.RadiusEdit), "5.0000");
    EXPECT_EQ(Str(form.CenterXEdit), "5.0000");
    EXPECT_EQ(Str(form.CenterYEdit), "0.0000");
    EXPECT_EQ(Str(form.TangentAngleEdit), "90.0000");
    EXPECT_EQ(Str(form.LengthEdit), "15.7080");
    EXPECT_EQ(Str(form.ConvexityEdit), "1.0000");
    EXPECT_FALSE(form.IsVertical());
    EXPECT_TRUE(form.StartIsLeftTop());
    EXPECT_EQ(form.LengthToLeftTopRadioButton->text().toStdString(), "Слева");
    EXPECT_EQ(form.LengthToRightBottomRadioButton->text().toStdString(), "Справа");
    EXPECT_TRUE(form.LengthToRightBottomRadioButton->isChecked());
}

TEST(VertexEdgeDialogsTest, RadiusShorterThanHalfTheChordIsRefused) {
    DecimalSeparatorScope comma(',');
    EdgeDialog dialog({0, 0}, {10, 0}, 1);
    ASSERT_TRUE(dialog.active);
    dialog.Type(dialog.form.RadiusEdit, "4");
    EXPECT_EQ(dialog.form.Mode(), emRadius);
    EXPECT_FALSE(dialog.form.ErrorLabel->isHidden());
    EXPECT_EQ(dialog.form.ErrorLabel->text().toStdString(), " Радиус должен быть больше 5,0000");
    EXPECT_FALSE(dialog.form.OkButton->isEnabled());
    // Shown right under the radius field, as wide as it.
    const QPoint below =
        dialog.form.RadiusEdit->mapTo(&dialog.form, QPoint(0, dialog.form.RadiusEdit->height()));
    EXPECT_EQ(dialog.form.ErrorLabel->geometry().topLeft(), below);
    EXPECT_EQ(dialog.form.ErrorLabel->width(), dialog.form.RadiusEdit->width());
    // The refused 4 changes nothing else: the other fields still show the last shape that was
    // good.
    EXPECT_EQ(Str(dialog.form.ConvexityEdit), "1,0000");

    // An expression that evaluates clears the error; the typed field stays as typed.
    dialog.form.RadiusEdit->setText("10/2");
    EXPECT_TRUE(dialog.form.ErrorLabel->isHidden());
    EXPECT_TRUE(dialog.form.OkButton->isEnabled());
    // Half the chord itself is accepted: 10/2 = 5 gives the half circle again, convexity 1.
    EXPECT_DOUBLE_EQ(dialog.form.Shape().Radius, 5);
    EXPECT_EQ(Str(dialog.form.RadiusEdit), "10/2");
    EXPECT_EQ(Str(dialog.form.ConvexityEdit), "1,0000");

    // Text that is no expression shows the evaluator's error.
    dialog.form.RadiusEdit->setText("abc");
    EXPECT_FALSE(dialog.form.ErrorLabel->isHidden());
    EXPECT_FALSE(dialog.form.OkButton->isEnabled());
    // Text that cannot be read leaves the shape at its last good value.
    EXPECT_DOUBLE_EQ(dialog.form.Shape().Convexity, 1);
}

TEST(VertexEdgeDialogsTest, RadiusOnAnEdgeWithoutChordIsRefused) {
    DecimalSeparatorScope point('.');
    EdgeDialog dialog({3, 3}, {3, 3}, 0);
    ASSERT_TRUE(dialog.active);
    dialog.Type(dialog.form.RadiusEdit, "5");
    // Half the chord is 0, and 5 is greater than that, so a plain comparison would let it through.
    // With both ends in one point no radius fits, and the convexity has to stay 0.
    EXPECT_EQ(dialog.form.ErrorLabel->text().toStdString(), " Радиус должен быть больше 0.0000");
    EXPECT_FALSE(dialog.form.OkButton->isEnabled());
    EXPECT_EQ(dialog.form.Shape().Convexity, 0);
    EXPECT_EQ(Str(dialog.form.ConvexityEdit), "0.0000");
}

TEST(VertexEdgeDialogsTest, ChordDirectionDoesNotChangeTheArcOfARadius) {
    const struct {
        TDPoint End;
        double Convexity;
    } cases[] = {{{10, 0}, 0.5}, {{0, 10}, 0.5}, {{-10, 0}, 0.5}, {{0, -10}, -0.5}, {{7, 7}, -0.5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.End.X * 100 + c.End.Y);
        EdgeDialog dialog({0, 0}, c.End, c.Convexity);
        ASSERT_TRUE(dialog.active);
        dialog.Type(dialog.form.RadiusEdit, "8");
        TDPoint start, end;
        double convexity = 0;
        ASSERT_TRUE(dialog.Apply(start, end, convexity));
        // For the chord of 10 the sine of half the arc's angle is 5 / 8 = 0.625, and the
        // convexity, the tangent of a quarter of the angle, comes to about 0.351. The ends'
        // direction plays no part in it; the sign is kept from before.
        const double chord = std::hypot(c.End.X, c.End.Y);
        // The smaller arc of radius 8 on that chord, turning as before.
        const double expected = std::tan(std::asin(chord / 2 / 8) / 2);
        EXPECT_NEAR(std::abs(convexity), expected, 1e-12);
        EXPECT_EQ(convexity > 0, c.Convexity > 0);
        EXPECT_NEAR(dialog.form.Shape().Radius, 8, 1e-9);
    }
}

TEST(VertexEdgeDialogsTest, TangentZeroMakesALine) {
    DecimalSeparatorScope point('.');
    EdgeDialog dialog({0, 0}, {10, 0}, 1);
    ASSERT_TRUE(dialog.active);
    dialog.Type(dialog.form.TangentAngleEdit, "0");
    EXPECT_EQ(dialog.form.Mode(), emTangent);
    EXPECT_EQ(Str(dialog.form.ConvexityEdit), "0.0000");
    // A line has no radius, and the field shows that as zero. The length falls from 15.7080 to the
    // chord's 10.
    EXPECT_EQ(Str(dialog.form.RadiusEdit), "0.0000");
    EXPECT_EQ(Str(dialog.form.LengthEdit), "10.0000");
    TDPoint start, end;
    // Set to 1 beforehand, so that the 0 below must come from ApplyResult.
    double convexity = 1;
    ASSERT_TRUE(dialog.Apply(start, end, convexity));
    EXPECT_EQ(convexity, 0);

    dialog.form.TangentAngleEdit->setText("90");
    // The angle is half of what the arc spans, so the convexity is tan(90 / 2 degrees) = 1, up to
    // rounding. The arc comes back from a line because the chord was kept.
    EXPECT_NEAR(dialog.form.Shape().Convexity, 1, 1e-15);
    EXPECT_EQ(Str(dialog.form.RadiusEdit), "5.0000");
}

TEST(VertexEdgeDialogsTest, LengthMovesTheChosenEnd) {
    // LeftTop names the end that moves while the other stays put. Which end that is depends on the
    // coordinates, not on which one is called start: for (0, 0) to (-10, 0) the right end is the
    // start, so it moves to (10, 0). Top means the larger Y.
    const struct {
        TDPoint End;
        bool LeftTop;
        TDPoint NewStart;
        TDPoint NewEnd;
    } cases[] = {
        {{10, 0}, false, {0, 0}, {20, 0}},    // right end is End
        {{10, 0}, true, {-10, 0}, {10, 0}},   // left end is Start
        {{-10, 0}, false, {10, 0}, {-10, 0}}, // right end is Start
        {{0, 10}, false, {0, -10}, {0, 10}},  // vertical: bottom end is Start
        {{0, 10}, true, {0, 0}, {0, 20}},     // top end is End
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.End.X * 100 + c.End.Y + c.LeftTop);
        EdgeDialog dialog({0, 0}, c.End, 0.25);
        ASSERT_TRUE(dialog.active);
        // Right or bottom is checked from the start, so just the other choice needs setting, and
        // before the length is typed.
        if (c.LeftTop) dialog.form.LengthToLeftTopRadioButton->setChecked(true);
        dialog.Type(dialog.form.LengthEdit, "20");
        EXPECT_EQ(dialog.form.Mode(), emLength);
        TDPoint start, end;
        double convexity = 0;
        ASSERT_TRUE(dialog.Apply(start, end, convexity));
        EXPECT_EQ(start, c.NewStart);
        EXPECT_EQ(end, c.NewEnd);
        // The typed 20 becomes the distance between the ends, and the convexity stays as it was.
        EXPECT_EQ(convexity, 0.25);
    }
    // A vertical edge names its ends by top and bottom.
    EdgeDialog vertical({0, 0}, {0, 10}, 0);
    EXPECT_TRUE(vertical.form.IsVertical());
    EXPECT_EQ(vertical.form.LengthToLeftTopRadioButton->text().toStdString(), "Сверху");
    EXPECT_EQ(vertical.form.LengthToRightBottomRadioButton->text().toStdString(), "Снизу");
    // Lengths that are not positive numbers change nothing.
    for (const char* text : {"0", "-5", "x"}) {
        EdgeDialog dialog({0, 0}, {10, 0}, 0);
        ASSERT_TRUE(dialog.active);
        dialog.Type(dialog.form.LengthEdit, text);
        TDPoint start, end;
        double convexity = 0;
        EXPECT_FALSE(dialog.Apply(start, end, convexity)) << text;
    }
}

TEST(VertexEdgeDialogsTest, FocusChoosesTheMode) {
    EdgeDialog dialog({0, 0}, {10, 0}, 1);
    ASSERT_TRUE(dialog.active);
    TEdgePropertiesForm& form = dialog.form;
    // The rows run on one dialog, so each also shows that the mode before it was left. The radio
    // buttons belong to the length, while the centre field and the line button have no mode and
    // hide OK.
    const struct {
        QWidget* Control;
        int32_t Mode;
        const char* Ok; // nil: OK hidden
        QLabel* Indicator;
    } cases[] = {
        {form.LengthEdit, emLength, "Изменить длину", form.LengthIndicatorLabel},
        {form.LengthToRightBottomRadioButton, emLength, "Изменить длину", form.LengthIndicatorLabel},
        {form.TangentAngleEdit, emTangent, "Изменить касательную", form.TangentAngleIndicatorLabel},
        {form.RadiusEdit, emRadius, "Изменить радиус", form.RadiusIndicatorLabel},
        {form.CenterXEdit, emNone, nullptr, nullptr},
        {form.MakeLineButton, emNone, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Control->objectName().toStdString());
        dialog.Focus(c.Control);
        EXPECT_EQ(form.Mode(), c.Mode);
        EXPECT_EQ(form.OkButton->isVisible(), c.Ok != nullptr);
        if (c.Ok) {
            EXPECT_EQ(form.OkButton->text().toStdString(), c.Ok);
        }
        // In a mode one indicator reads "8" and the other two "h". In emNone the expected
        // indicator is null, which equals no label, so all three must read "h".
        for (QLabel* indicator :
             {form.LengthIndicatorLabel, form.TangentAngleIndicatorLabel, form.RadiusIndicatorLabel})
            EXPECT_EQ(indicator->text(), indicator == c.Indicator ? "8" : "h");
    }
}

TEST(VertexEdgeDialogsTest, ArrowKeysWalkTheControls) {
    EdgeDialog dialog({0, 0}, {10, 0}, 1);
    ASSERT_TRUE(dialog.active);
    TEdgePropertiesForm& form = dialog.form;
    // The right or bottom button is the checked one at first, so Down from the length and Up from
    // the tangent both land on it and pass over its partner.
    const struct {
        QWidget* From;
        Qt::Key Key;
        QWidget* To;
    } cases[] = {
        // A radio group is one stop, left by its checked button.
        {form.LengthToLeftTopRadioButton, Qt::Key_Down, form.TangentAngleEdit},
        {form.LengthEdit, Qt::Key_Down, form.LengthToRightBottomRadioButton},
        {form.TangentAngleEdit, Qt::Key_Up, form.LengthToRightBottomRadioButton},
        {form.TangentAngleEdit, Qt::Key_Down, form.RadiusEdit},
        // Left and Right move one step, from a radio button only.
        {form.LengthToRightBottomRadioButton, Qt::Key_Left, form.LengthToLeftTopRadioButton},
        {form.LengthToLeftTopRadioButton, Qt::Key_Right, form.LengthToRightBottomRadioButton},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.From->objectName().toStdString() + " " + std::to_string(int(c.Key)));
        dialog.Focus(c.From);
        // Without the focus in place the key would prove nothing, so the row stops here if it did
        // not arrive.
        ASSERT_EQ(QApplication::focusWidget(), c.From);
        QTest::keyClick(c.From, c.Key);
        EXPECT_EQ(QApplication::focusWidget(), c.To);
    }
    // The list wraps: Up from the first control reaches the last one.
    const std::vector<QWidget*> controls = form.FocusableControls();
    // The last control is taken from the form's own list, so this holds when controls are added at
    // the end.
    ASSERT_GE(controls.size(), 3u);
    EXPECT_EQ(controls.front(), form.LengthEdit);
    dialog.Focus(form.LengthEdit);
    QTest::keyClick(form.LengthEdit, Qt::Key_Up);
    EXPECT_EQ(QApplication::focusWidget(), controls.back());
}

TEST(VertexEdgeDialogsTest, MakeLineClosesWithAStraightEdge) {
    TDPoint start{0, 0}, end{10, 0};
    double convexity = 1;
    // Arranged before the call below, which does not return until the form is closed.
    WhenFormModal<TEdgePropertiesForm>([](TEdgePropertiesForm& form) { form.MakeLineButton->click(); });
    ASSERT_TRUE(EditEdgeProperties(start, end, convexity, nullptr));
    EXPECT_EQ(convexity, 0);
    EXPECT_EQ(end, (TDPoint{10, 0}));

    WhenFormModal<TEdgePropertiesForm>([](TEdgePropertiesForm& form) { form.CancelButton->click(); });
    // Set back to 1 because the first call left 0; a cancelled form must leave it untouched.
    convexity = 1;
    EXPECT_FALSE(EditEdgeProperties(start, end, convexity, nullptr));
    EXPECT_EQ(convexity, 1);
}

TEST(VertexEdgeDialogsTest, VertexDialogKeepsBadNumbersOpen) {
    DecimalSeparatorScope comma(',');
    // Takes the place of a real message box, which would wait for an answer and hold up the test.
    TopoPrompterScope prompter;
    TVertexPropertiesForm form;
    EXPECT_EQ(form.windowTitle().toStdString(), "Свойства вершины");
    form.LoadPoint({1.5, -2});
    EXPECT_EQ(Str(form.X), "1,5000");
    EXPECT_EQ(Str(form.Y), "-2,0000");
    form.show();
    form.X->setText("abc");
    // The bad X is refused with a message quoting it, and the form stays open for the user to
    // correct it.
    form.OKClick();
    EXPECT_TRUE(form.isVisible());
    ASSERT_EQ(prompter.Shown().size(), 1u);
    EXPECT_NE(prompter.Shown()[0].find("abc"), std::string::npos);

    // A contour of one point has no edges, so its vertex is reached through SingleVertex.
    ContourRig contour(Chain({{7.25, 8}}));
    form.LoadFromVertex(*contour.Contour()->Segments().Get(0)->SingleVertex());
    EXPECT_EQ(Str(form.X), "7,2500");
    EXPECT_EQ(Str(form.Y), "8,0000");

    TDPoint point{1, 2};
    WhenFormModal<TVertexPropertiesForm>([](TVertexPropertiesForm& dialog) {
        dialog.X->setText("3,25");
        dialog.Y->setText("4.5");
        dialog.OK->click();
    });
    ASSERT_TRUE(EditVertexProperties(point));
    EXPECT_EQ(point, (TDPoint{3.25, 4.5}));
}

// The vertex's coordinates are read with a decimal comma or a point; a text
// that is no number is refused with a Russian message naming it.
TEST(VertexEdgeDialogsTest, VertexCoordinatesAreReadAsTheUserTypesThem) {
    DecimalSeparatorScope comma(',');
    TopoPrompterScope prompter;
    struct TCase {
        const char *X, *Y;
        bool Read;
        TDPoint Point;
        const char* Refused;
    };
    // Comma and point both serve as the decimal sign, even mixed between the two fields, and
    // blanks around a number are ignored. A unit after the number or both signs in one number make
    // it unreadable. In the last row X is good, so the message has to name the text of Y.
    const TCase cases[] = {
        {"3,25", "4.5", true, {3.25, 4.5}, ""},
        {" 3.25 ", " -4,5", true, {3.25, -4.5}, ""},
        {"3,25 м", "4", false, {}, "«3,25 м» — не число"},
        {"1", "1.234,5", false, {}, "«1.234,5» — не число"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.X);
        TVertexPropertiesForm form;
        form.show();
        form.X->setText(QString::fromUtf8(c.X));
        form.Y->setText(QString::fromUtf8(c.Y));
        // The prompter lives through all the rows and its list keeps growing, so messages are
        // counted from here.
        const size_t shown = prompter.Shown().size();
        form.OKClick();
        if (c.Read) {
            EXPECT_EQ(prompter.Shown().size(), shown);
            EXPECT_EQ(form.ParsedPoint(), c.Point);
        } else {
            ASSERT_EQ(prompter.Shown().size(), shown + 1);
            EXPECT_NE(prompter.Shown().back().find(c.Refused), std::string::npos) << prompter.Shown().back();
            EXPECT_TRUE(form.isVisible());
        }
    }
}

TEST(VertexEdgeDialogsTest, AutoSizedRadioButtonFitsItsText) {
    TXRadioButton radio;
    radio.SetCaption("Слева");
    radio.SetAutoSize(true);
    const int narrow = radio.width();
    // With auto size on, a new caption alone must widen the button, with no further call.
    radio.SetCaption(QString::fromUtf8("Слева и ещё дальше"));
    EXPECT_GT(radio.width(), narrow);
    EXPECT_GE(radio.height(), radio.fontMetrics().height());
}

} // namespace
} // namespace korvo
