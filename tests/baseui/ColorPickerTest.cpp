// The colour picker with its dialog answered by a timer, and the program-wide
// colour dialog announcements.
#include <gtest/gtest.h>

#include <QColorDialog>
#include <QTest>
#include <QVBoxLayout>

#include <functional>
#include <string>
#include <vector>

#include "baseui/ColorDialogs.h"
#include "baseui/GraphicComponents.h"
#include "baseui/ScriptedPrompter.h"
#include "platform/Exceptions.h"
#include "support/MessageOf.h"
#include "support/ModalForms.h"

namespace korvo {
namespace {

// A client of the program's list for the scope, recording the actions.
struct TRecordingColorDialogClient {
    // The raw action codes: 0 when the dialog is about to show, 1 when a colour was accepted.
    std::vector<int> actions;
    std::vector<std::string> firstLines;
    std::function<void(uint8_t, TColorDialog*)> extra;
    // The client keeps this, so a recorder must stay where it was built. The members the callback
    // uses are declared above the client and outlive it.
    TColorDialogNotifyClient client{[this](uint8_t action, TColorDialog* dialog) {
        actions.push_back(action);
        // Taken before extra runs, so it shows the list as the dialog brought it, without what
        // extra adds; an empty list is recorded as "".
        firstLines.push_back(dialog->CustomColors().Count() ? dialog->CustomColors().Strings(0) : "");
        if (extra) extra(action, dialog);
    }};
    TRecordingColorDialogClient() { GetColorDialogNotifyList().AddClient(&client); }
};

// A shown window with one picker, counting its change reports. The callback captures this, so the
// struct must not be moved; the picker is a child of window and is deleted with it.
struct TPickerWindow {
    QWidget window;
    TColorPicker* picker;
    int changes = 0;

    TPickerWindow() {
        auto* layout = new QVBoxLayout(&window);
        picker = new TColorPicker(&window);
        picker->setFixedSize(40, 20);
        layout->addWidget(picker);
        picker->SetOnChanged([this](QObject* sender) {
            EXPECT_EQ(sender, picker);
            ++changes;
        });
        window.show();
        window.activateWindow();
    }
};

TEST(ColorPickerTest, SpaceOpensTheDialogWithTheCustomColours) {
    TPickerWindow form;
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form.window));
    TColorPicker& picker = *form.picker;
    picker.setFocus();
    TRecordingColorDialogClient recorder;
    // The options give the second custom colour.
    recorder.extra = [](uint8_t action, TColorDialog* dialog) {
        // Only the first announcement can still affect the dialog about to open, so the line is
        // added there.
        if (action == kColorDialogShowing) dialog->CustomColors().SetValue("ColorB", "00FF00");
    };

    bool pressedWhileShown = false;
    // The answer is prepared before the key click, because the click returns only after the modal
    // dialog has closed.
    test::WhenFormModal<QColorDialog>([&](QColorDialog& dialog) {
        pressedWhileShown = picker.Pressed();
        EXPECT_EQ(QColorDialog::customColor(0), QColor(0, 0, 0));
        EXPECT_EQ(QColorDialog::customColor(1), QColor(0, 255, 0));
        EXPECT_EQ(QColorDialog::customColor(5), QColor(255, 0, 0));
        EXPECT_EQ(dialog.currentColor(), QColor(0, 0, 0));
        dialog.setCurrentColor(QColor(0, 0, 255));
        dialog.accept();
    });
    QTest::keyClick(&picker, Qt::Key_Space);
    EXPECT_TRUE(pressedWhileShown);
    EXPECT_FALSE(picker.Pressed());
    // Colours are held with blue in the high byte, so the chosen QColor(0, 0, 255) reads 0xFF0000.
    EXPECT_EQ(picker.Color(), 0xFF0000u);
    EXPECT_EQ(form.changes, 1);
    EXPECT_EQ(recorder.actions, (std::vector<int>{0, 1}));
    EXPECT_EQ(recorder.firstLines[0], "ColorA=000000");

    // The same colour again changes nothing.
    test::WhenFormModal<QColorDialog>([](QColorDialog& dialog) { dialog.accept(); });
    QTest::mouseClick(&picker, Qt::LeftButton);
    // The client hears of the acceptance again, but the picker reports a change only when the
    // colour differs.
    EXPECT_EQ(form.changes, 1);
    EXPECT_EQ(recorder.actions, (std::vector<int>{0, 1, 0, 1}));

    // Cancelled: no announcement of an accepted colour.
    test::WhenFormModal<QColorDialog>([](QColorDialog& dialog) {
        dialog.setCurrentColor(QColor(1, 2, 3));
        dialog.reject();
    });
    // The right button opens the dialog as the left one does. Rejecting drops the colour set in it
    // and leaves a lone 0 in the record.
    QTest::mouseClick(&picker, Qt::RightButton);
    EXPECT_EQ(form.changes, 1);
    EXPECT_EQ(picker.Color(), 0xFF0000u);
    EXPECT_EQ(recorder.actions, (std::vector<int>{0, 1, 0, 1, 0}));
}

TEST(ColorPickerTest, TheSwatchLooksPressedOnlyWhileTheDialogIsOpen) {
    TColorPicker picker;
    picker.resize(30, 20);
    picker.SetColor(0x00FF00);
    // grab paints the widget without showing it. At 30 x 20 the last pixel is (29, 19).
    const QImage image = picker.grab().toImage();
    EXPECT_EQ(image.pixelColor(0, 0), QColor(0xFF, 0xFF, 0xFF));   // highlight top-left
    EXPECT_EQ(image.pixelColor(29, 19), QColor(0x80, 0x80, 0x80)); // shadow bottom-right
    EXPECT_EQ(image.pixelColor(1, 1), QColor(0xD4, 0xD0, 0xC8));   // face
    EXPECT_EQ(image.pixelColor(15, 10), QColor(0, 255, 0));
    // Indexes run from 0 to 15, so 16 is the first one refused.
    EXPECT_THROW(picker.SetCustomColor(16, 0), ERangeError);
    picker.SetCustomColor(15, 0x123456);
    EXPECT_EQ(picker.CustomColors()[15], 0x123456u);
}

TEST(ColorPickerTest, ARaisingClientStillEndsTheNotification) {
    TPickerWindow form;
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form.window));
    test::ScopedPrompter prompter;
    // Raises at the first announcement. No answer to a modal dialog is prepared here, so the
    // exception has to end the call before one opens.
    TColorDialogNotifyClient raising([](uint8_t, TColorDialog*) { throw Exception("Настройки недоступны"); });
    GetColorDialogNotifyList().AddClient(&raising);

    EXPECT_EQ(test::MessageOf<Exception>([&] { form.picker->PickColor(); }), "Настройки недоступны");
    // Depth and the pressed look are both undone on the way out of the exception; a leftover would
    // carry over into later picks.
    EXPECT_EQ(GetColorDialogNotifyList().Depth(), 0);
    EXPECT_FALSE(form.picker->Pressed());

    // From a key, the application reports it.
    form.picker->setFocus();
    // Qt delivers this key press, and exceptions must not pass through its event delivery, so here
    // the error ends in a message box and not in the caller.
    QTest::keyClick(form.picker, Qt::Key_Space);
    QCoreApplication::processEvents();
    ASSERT_EQ(prompter.prompter->asked.size(), 1u);
    EXPECT_EQ(prompter.prompter->asked[0].text, "Настройки недоступны");
    EXPECT_EQ(GetColorDialogNotifyList().Depth(), 0);
    EXPECT_EQ(form.changes, 0);
}

TEST(ColorDialogNotifyListTest, ClientsAreCalledInOrder) {
    TColorDialogNotifyList list;
    std::vector<std::string> calls;
    TColorDialog dialog;
    // The flag at the end puts this client behind the unflagged ones: it is added first and still
    // called last.
    TColorDialogNotifyClient last(
        [&](uint8_t action, TColorDialog* d) {
            EXPECT_EQ(d, &dialog);
            calls.push_back("last " + std::to_string(action));
        },
        true);
    TColorDialogNotifyClient first(
        [&](uint8_t action, TColorDialog*) { calls.push_back("first " + std::to_string(action)); });
    TColorDialogNotifyClient second(
        [&](uint8_t action, TColorDialog*) { calls.push_back("second " + std::to_string(action)); });
    list.AddClient(&last);
    list.AddClient(&first);
    list.AddClient(&second);
    list.Notify(kColorDialogAccepted, &dialog);
    EXPECT_EQ(calls, (std::vector<std::string>{"first 1", "second 1", "last 1"}));
    EXPECT_EQ(&GetColorDialogNotifyList(), &GetColorDialogNotifyList());
}

TEST(ColorDialogTest, CustomColourLines) {
    // The letter is A plus the index, so 15 gives P.
    EXPECT_EQ(CustomColorName(0), "ColorA");
    EXPECT_EQ(CustomColorName(15), "ColorP");
    EXPECT_EQ(CustomColorValue(0x0000FF), "0000FF");
    EXPECT_EQ(CustomColorValue(0x00C0FFEE), "C0FFEE");
    // The button face constant is turned into a real colour first. C8D0D4 is blue, green, red of
    // the face pixel (D4, D0, C8).
    EXPECT_EQ(CustomColorValue(clBtnFace), "C8D0D4");

    // Bad lines leave the colour as it was; the accepted dialog writes all sixteen.
    QColorDialog::setCustomColor(2, QColor(1, 2, 3));
    TColorDialog dialog;
    dialog.SetColor(0x00FF00);
    dialog.CustomColors().Add("ColorA=0000FF");
    dialog.CustomColors().Add("ColorC=zz");
    test::WhenFormModal<QColorDialog>([](QColorDialog& shown) {
        // ColorA=0000FF has its red in the low byte and so arrives as QColor(255, 0, 0).
        EXPECT_EQ(QColorDialog::customColor(0), QColor(255, 0, 0));
        EXPECT_EQ(QColorDialog::customColor(2), QColor(1, 2, 3));
        EXPECT_EQ(shown.currentColor(), QColor(0, 255, 0));
        shown.accept();
    });
    ASSERT_TRUE(dialog.Execute(nullptr));
    EXPECT_EQ(dialog.Color(), 0x00FF00u);
    // Only two lines went in; accepting fills the list up to sixteen.
    EXPECT_EQ(dialog.CustomColors().Count(), 16);
    // The kept QColor(1, 2, 3) is written blue first, which gives 030201 in place of the
    // unreadable "zz".
    EXPECT_EQ(dialog.CustomColors().Values("ColorC"), "030201");
}

} // namespace
} // namespace korvo
