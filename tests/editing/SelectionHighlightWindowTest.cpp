// The selection highlight settings in their text form and the dimming
// window: its labels, the handler calls of the track bar, and closing on
// Esc and on deactivation.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QSlider>
#include <QTest>

#include <string>
#include <vector>

#include "editing/SelectionPropertiesForms.h"
#include "support/CutTexts.h"

namespace korvo::editing_test {
namespace {

// Checks the text form of the highlight settings, then drives the dimming window directly through
// its track bar, key presses and events. Show opens the window with a handler that appends each
// reported setting to calls_, so the tests can tell both what was reported and how often. Closing
// only schedules deletion, so a test must call DeleteClosed before it expects form_ to be null. A
// window still open at the end is deleted by the destructor.
class SelectionHighlightWindowTest : public ::testing::Test {
protected:
    TSelectionPropertiesForm* Show(const TSelectionHighlight& settings) {
        // The handler captures this and writes to calls_, so the window must not report anything
        // after the fixture is gone.
        form_ = ShowSelectionPropertiesForm(settings, QPoint(120, 80),
                                            [this](const TSelectionHighlight& s) { calls_.push_back(s); });
        return form_;
    }
    // The deferred deletion of a closed window.
    static void DeleteClosed() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
    ~SelectionHighlightWindowTest() override {
        if (form_) delete form_.data();
    }

    // QPointer turns null when the form is deleted, which both reveals the release and keeps the
    // destructor from deleting it twice.
    QPointer<TSelectionPropertiesForm> form_;
    std::vector<TSelectionHighlight> calls_;
};

TEST_F(SelectionHighlightWindowTest, TextFormReadsMalformedPartsAsZero) {
    struct TCase {
        const char* Text;
        TSelectionHighlight Expected;
    };
    // The first number switches the highlight on when it is nonzero, so "2 x" reads as on with
    // step 0. Missing parts also read as zero, and extra spaces are skipped.
    const TCase cases[] = {
        {"1 5", {true, 5}}, {"", {false, 0}}, {"x", {false, 0}}, {"0", {false, 0}},
        {"0 3", {false, 3}}, {"2 x", {true, 0}}, {" 1  7 ", {true, 7}},
    };
    for (const TCase& c : cases) EXPECT_EQ(StrToSelectionHighlight(c.Text), c.Expected) << '"' << c.Text << '"';
    EXPECT_EQ(SelectionHighlightToStr({true, 5}), "1 5");
    EXPECT_EQ(SelectionHighlightToStr({false, 0}), "0 0");
    // Toggling flips only the switch; step 4 survives in both directions.
    EXPECT_EQ(ToggleSelectionHighlight({true, 4}), (TSelectionHighlight{false, 4}));
    EXPECT_EQ(ToggleSelectionHighlight({false, 4}), (TSelectionHighlight{true, 4}));
}

TEST_F(SelectionHighlightWindowTest, TrackBarSwitchesTheHighlightOnWhenItMovesElsewhere) {
    // Starts switched off at step 5, so a later report of true can only come from moving the track
    // bar.
    TSelectionPropertiesForm* form = Show({false, 5});
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(form->pos(), QPoint(120, 80));
    EXPECT_EQ(form->DimMapPercentTrackBar->value(), 5);
    EXPECT_EQ(form->DimLabel->text().toStdString(), "Затемнение 50%");
    EXPECT_EQ(form->HintLabel->text().toStdString(),
              "Вы можете усилить видимость выделенных объектов при помощи затемнения основной карты:");
    EXPECT_TRUE(calls_.empty()) << "showing calls nothing";

    // Qt sends no value change when a slider is set to the value it already has, so the highlight
    // stays off.
    form->DimMapPercentTrackBar->setValue(5);
    EXPECT_TRUE(calls_.empty()) << "its own position calls nothing";
    form->DimMapPercentTrackBar->setValue(0);
    ASSERT_EQ(calls_.size(), 1u);
    EXPECT_EQ(calls_.back(), (TSelectionHighlight{true, 0})) << "position 0 also switches it on";
    EXPECT_EQ(form->DimLabel->text().toStdString(), "Не затемнять карту");
    // Each position stands for ten percent, so 5 reads as 50%. Position 0 was checked above
    // because it has a text of its own.
    for (int position = 1; position <= 9; ++position) {
        form->DimMapPercentTrackBar->setValue(position);
        EXPECT_EQ(calls_.back(), (TSelectionHighlight{true, position}));
        EXPECT_EQ(form->DimLabel->text().toStdString(), "Затемнение " + std::to_string(position * 10) + "%");
    }
    // One call for position 0 and nine for positions 1 to 9: each move reports exactly once.
    EXPECT_EQ(calls_.size(), 10u);
}

TEST_F(SelectionHighlightWindowTest, ClosesOnEscAndOnDeactivation) {
    Show({true, 3});
    QTest::keyClick(form_.data(), Qt::Key_Escape);
    DeleteClosed();
    EXPECT_TRUE(form_.isNull()) << "Esc closes and releases it";

    Show({true, 3});
    // The event is sent straight to the form, so the result does not depend on how the desktop
    // handles focus.
    QEvent deactivate(QEvent::WindowDeactivate);
    QCoreApplication::sendEvent(form_.data(), &deactivate);
    DeleteClosed();
    EXPECT_TRUE(form_.isNull()) << "losing activation closes it";
    // Neither way of closing reports settings to the handler.
    EXPECT_TRUE(calls_.empty());
}

// The hint and the step show whole: the window is as tall as they need.
TEST_F(SelectionHighlightWindowTest, NoTextIsCut) {
    TSelectionPropertiesForm* form = Show({true, 9});
    QCoreApplication::processEvents();
    EXPECT_EQ(test::CutTexts(*form), std::vector<std::string>{});
}

} // namespace
} // namespace korvo::editing_test
