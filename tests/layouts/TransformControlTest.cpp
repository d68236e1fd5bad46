/*
 * Drives a control that edits an ordered list of transformation steps, along with the dialogs that
 * supply the steps' values. Steps are set up and compared in their text stream form, such as "<T(1
 * 2)R(0.5)>", so one string shows both order and values. Dialogs run modally, so a test registers
 * what to do with the form before it issues the command that opens it. Commands reach the control
 * in two ways: Execute acts at once and raises errors, while the menu actions ask before deleting
 * and show errors through the prompter. The clipboard tests check the exact block that is copied
 * and that a failed paste changes nothing.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include <cstring>
#include <numbers>
#include <string>
#include <vector>

#include "baseui/ScriptedPrompter.h"
#include "layouts/TransformControls.h"
#include "platform/Clipboard.h"
#include "platform/Exceptions.h"
#include "platform/Streams.h"
#include "render/ClipboardUtils.h"
#include "support/ModalForms.h"

namespace korvo {
namespace {

using test::WhenFormModal;

// The data's stream form.
std::string StreamText(const TTransformData& data) {
    TMemoryStream stream;
    data.SaveToStream(stream);
    return std::string(stream.View());
}

void LoadSteps(TTransformData& data, const std::string& text) {
    TMemoryStream stream;
    stream.Write(text.data(), int64_t(text.size()));
    // Writing leaves the position at the end, so without going back the load would find nothing to
    // read.
    stream.Seek(0, TSeekOrigin::soBeginning);
    data.LoadFromStream(stream);
}

// A clipboard block as the format lays it down: a 32-bit length and the bytes.
TClipboardBlock LengthPrefixed(int32_t length, const std::string& bytes) {
    TClipboardBlock block(4 + bytes.size());
    std::memcpy(block.data(), &length, 4);
    std::memcpy(block.data() + 4, bytes.data(), bytes.size());
    return block;
}

// Earlier contents are emptied first, so the given format is the only one a paste can find. The
// ASSERT leaves only this helper, not the test that called it.
void PutOnClipboard(uint32_t format, TClipboardBlock block) {
    TClipboardStore& clipboard = Clipboard();
    ASSERT_TRUE(clipboard.Open());
    clipboard.Empty();
    clipboard.SetData(format, std::move(block));
    clipboard.Close();
}

class TransformControlTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetClipboard(nullptr);
        control.SetOnChanging([this](QObject*) { ++changing; });
        control.SetOnChanged([this](QObject*) { ++changed; });
        control.show();
    }
    void TearDown() override { SetClipboard(nullptr); }

    // Runs a command, then lets the posted selection arrive.
    void Run(TTransformControl::TCommand command) {
        control.Execute(command);
        QApplication::processEvents();
    }
    // Reads the texts from the visible list and not from the data, so a list that was not
    // refreshed shows up as a failure.
    std::vector<std::string> Lines() const {
        std::vector<std::string> lines;
        for (int i = 0; i < control.List->topLevelItemCount(); ++i)
            lines.push_back(control.List->topLevelItem(i)->text(0).toStdString());
        return lines;
    }
    // The handler is registered first because the command does not return until the dialog is
    // closed. The angle is entered in degrees, but the step holds radians: 30 becomes pi / 6.
    void AddRotation(double degrees) {
        WhenFormModal<TTransformRotationForm>([degrees](TTransformRotationForm& form) {
            form.AngleEdit->SetAsDegree(degrees);
            form.OkButton->click();
        });
        Run(TTransformControl::cmAddRotation);
    }
    // The title is checked here because scaling opens the same form class, and only the title
    // tells the two apart.
    void AddTranslation(double x, double y) {
        WhenFormModal<TTransformXYForm>([x, y](TTransformXYForm& form) {
            EXPECT_EQ(form.windowTitle().toStdString(), "Смещение");
            form.XEdit->SetValue(x);
            form.YEdit->SetValue(y);
            form.OkButton->click();
        });
        Run(TTransformControl::cmAddTranslation);
    }

    TTransformControl control;
    test::ScopedPrompter prompter;
    int changing = 0;
    int changed = 0;
};

TEST_F(TransformControlTest, TheControlHasItsButtonsAndColumn) {
    EXPECT_EQ(control.List->headerItem()->text(0).toStdString(), "Трансформация");
    // Listed in the order of the Buttons array, each with its top edge. Neighbours are 25 apart
    // and groups 35, as from 85 to 120. A width of 72 at left 4 leaves 4 on the right of the 80
    // wide panel.
    const std::vector<std::pair<std::string, int>> buttons{
        {"Смещение", 10}, {"Увел./Сжат.", 35}, {"Поворот", 60},   {"Сдвиг", 85},    {"Изменить", 120},
        {"Удалить", 145}, {"Очистить", 170},   {"Поднять", 205}, {"Опустить", 230}};
    for (size_t i = 0; i < buttons.size(); ++i) {
        EXPECT_EQ(control.Buttons[i]->text().toStdString(), buttons[i].first);
        EXPECT_EQ(control.Buttons[i]->geometry(), QRect(4, buttons[i].second, 72, 23)) << buttons[i].first;
    }
    EXPECT_EQ(control.Panel->width(), 80);
    EXPECT_EQ(control.Actions[TTransformControl::cmPaste]->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_P));
}

TEST_F(TransformControlTest, AddedStepsAreListedInOrderAndMoveUpKeepsTheSelection) {
    AddRotation(30);
    AddTranslation(10, 20);
    ASSERT_EQ(Lines().size(), 2u);
    // Searching backwards from position 0 can only match at the start, so this tests the prefix
    // and leaves the values after it open.
    EXPECT_EQ(Lines()[0].rfind("Поворот", 0), 0u) << Lines()[0];
    EXPECT_EQ(Lines()[1].rfind("Смещение", 0), 0u) << Lines()[1];
    // The step added last becomes the selected one.
    EXPECT_EQ(control.SelectedIndex(), 1);
    const auto* rotation = dynamic_cast<const TTransformRotationItem*>(control.Data().GetItem(0));
    ASSERT_NE(rotation, nullptr);
    EXPECT_NEAR(rotation->Angle(), std::numbers::pi / 6, 1e-12);
    EXPECT_EQ(changing, 2);
    EXPECT_EQ(changed, 2);

    Run(TTransformControl::cmMoveUp);
    EXPECT_EQ(Lines()[0].rfind("Смещение", 0), 0u);
    EXPECT_EQ(control.SelectedIndex(), 0);
    Run(TTransformControl::cmMoveUp); // the first stays first
    EXPECT_EQ(control.SelectedIndex(), 0);
    // Two additions and one real move make three. Moving the first step up does nothing and must
    // not report a change either.
    EXPECT_EQ(changed, 3);
}

TEST_F(TransformControlTest, ACancelledStepDialogAddsNothing) {
    WhenFormModal<TTransformXYForm>([](TTransformXYForm& form) { form.CancelButton->click(); });
    // Scaling uses the same form class as translation, so the handler waits for that type.
    Run(TTransformControl::cmAddScaling);
    EXPECT_TRUE(Lines().empty());
    EXPECT_EQ(changed, 0);
}

TEST_F(TransformControlTest, DeletingSelectsTheStepAtThePlaceOrTheLastOrNone) {
    TTransformData steps;
    LoadSteps(steps, "<T(1 2)S(2 2)R(0.5)>");
    control.SetData(steps);
    // Deleting the last of three leaves nothing at index 2, so the selection falls back to index
    // 1. Deleting index 0 of the remaining two selects the step that moves into its place, and
    // deleting the only step gives -1.
    control.SelectIndex(2);
    Run(TTransformControl::cmDelete);
    EXPECT_EQ(Lines().size(), 2u);
    EXPECT_EQ(control.SelectedIndex(), 1);
    control.SelectIndex(0);
    Run(TTransformControl::cmDelete);
    EXPECT_EQ(control.SelectedIndex(), 0);
    Run(TTransformControl::cmDelete);
    EXPECT_TRUE(Lines().empty());
    EXPECT_EQ(control.SelectedIndex(), -1);
    EXPECT_TRUE(prompter.prompter->asked.empty()); // the button asks nothing
}

TEST_F(TransformControlTest, DeletingFromTheMenuAsksFirstWithNoAsDefault) {
    TTransformData steps;
    LoadSteps(steps, "<T(1 2)>");
    control.SetData(steps);
    control.SelectIndex(0);
    // With no answer queued the default is taken, which MB_DEFBUTTON2 makes "No", so the step
    // stays.
    control.Actions[TTransformControl::cmDelete]->trigger(); // the prompter answers the default
    QApplication::processEvents();
    ASSERT_EQ(prompter.prompter->asked.size(), 1u);
    EXPECT_EQ(prompter.prompter->asked[0].text, "Удалить элемент?");
    EXPECT_EQ(prompter.prompter->asked[0].caption, "Предупреждение");
    EXPECT_EQ(prompter.prompter->asked[0].flags, MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2);
    EXPECT_EQ(Lines().size(), 1u);
    // The Delete key takes the same asking route as the menu, so this queued answer is what lets
    // the step go.
    prompter.prompter->answers.push_back(IDYES);
    QTest::keyClick(control.List, Qt::Key_Delete);
    QApplication::processEvents();
    EXPECT_TRUE(Lines().empty());
}

TEST_F(TransformControlTest, CopyThenPasteIntoAnotherControlGivesTheSameSteps) {
    TTransformData steps;
    LoadSteps(steps, "<T(10 20)R(0.5)S(2 3)>");
    control.SetData(steps);
    Run(TTransformControl::cmCopy);
    // The lambda closes the clipboard again before the checks and the paste that follow.
    const std::optional<TClipboardBlock> block = [] {
        Clipboard().Open();
        auto data = Clipboard().GetData(TransformDataClipboardFormat());
        Clipboard().Close();
        return data;
    }();
    ASSERT_TRUE(block);
    // The block must match byte for byte: the length of the stream text and then the text itself.
    EXPECT_EQ(*block, LengthPrefixed(int32_t(StreamText(steps).size()), StreamText(steps)));
    // Copying also leaves a readable text on the clipboard beside the steps' own format.
    EXPECT_NE(WinClipboard().GetText().find("Translate X="), std::string::npos);

    TTransformControl other;
    // No events are processed before the comparison: the data changes within Execute, and only the
    // selection arrives later.
    other.Execute(TTransformControl::cmPaste);
    EXPECT_EQ(StreamText(other.Data()), StreamText(steps));
}

TEST_F(TransformControlTest, PastingABlockBuiltByHandReadsItsSteps) {
    // Short and long step names may stand in one text: "T" and "Shear" are both read.
    const std::string text = "<T(1 2)Shear(0.5 0)>";
    PutOnClipboard(TransformDataClipboardFormat(), LengthPrefixed(int32_t(text.size()), text));
    Run(TTransformControl::cmPaste);
    ASSERT_EQ(control.Data().Count(), 2);
    EXPECT_NE(dynamic_cast<const TTransformShearItem*>(control.Data().GetItem(1)), nullptr);
}

TEST_F(TransformControlTest, APasteThatCannotBeReadLeavesTheListAsItWas) {
    TTransformData steps;
    LoadSteps(steps, "<T(1 2)>");
    control.SetData(steps);
    const std::string before = StreamText(control.Data());
    struct Case {
        const char* what;
        std::function<void()> put;
        std::string error;
    };
    // Each case fails at a different stage: the format is absent, the length is right but the text
    // lacks its bracket, or the length claims 1000 bytes where 8 follow.
    const std::vector<Case> cases{
        {"plain text", [] { WinClipboard().SetText("T(1 2)"); },
         "Ошибка вставки данных: буфер обмена не содержит данных в необходимом формате."},
        {"no opening bracket",
         [] { PutOnClipboard(TransformDataClipboardFormat(), LengthPrefixed(6, "T(1 2)")); },
         "Ошибка при считывании трансформации. Ожидается \"<\""},
        {"a length past the block",
         [] { PutOnClipboard(TransformDataClipboardFormat(), LengthPrefixed(1000, "<T(1 2)>")); }, ""},
    };
    for (const Case& c : cases) {
        c.put();
        try {
            control.Execute(TTransformControl::cmPaste);
            ADD_FAILURE() << c.what << ": no error";
        } catch (const Exception& error) {
            // The case with the excessive length gives no text to compare; it only has to raise
            // some Exception.
            if (!c.error.empty()) {
                EXPECT_EQ(error.what(), c.error) << c.what;
            }
        }
        // The steps must be read in full before the old ones are replaced, or a failure halfway
        // would leave a changed list.
        EXPECT_EQ(StreamText(control.Data()), before) << c.what;
    }
    // From the menu the error is shown, not raised.
    WinClipboard().SetText("text");
    control.Actions[TTransformControl::cmPaste]->trigger();
    ASSERT_EQ(prompter.prompter->asked.size(), 1u);
    EXPECT_EQ(prompter.prompter->asked[0].text,
              "Ошибка вставки данных: буфер обмена не содержит данных в необходимом формате.");
}

TEST(TransformDialogTest, ACancelledTranslationLeavesTheValues) {
    double x = 1.5, y = -2;
    WhenFormModal<TTransformXYForm>([](TTransformXYForm& form) {
        // The typed 7 must not reach x, because the values are written back only on OK.
        form.XEdit->SetValue(7);
        form.CancelButton->click();
    });
    EXPECT_FALSE(EditTranslation(nullptr, x, y));
    EXPECT_EQ(x, 1.5);
    EXPECT_EQ(y, -2);

    WhenFormModal<TTransformXYForm>([](TTransformXYForm& form) {
        EXPECT_EQ(form.windowTitle().toStdString(), "Увел./Сжатие");
        form.XEdit->SetValue(7);
        form.OkButton->click();
    });
    EXPECT_TRUE(EditScaling(nullptr, x, y));
    EXPECT_EQ(x, 7);
    // Only x was typed over. The dialog starts from the values passed in, so OK returns y as it
    // came.
    EXPECT_EQ(y, -2);
}

TEST(TransformDialogTest, OkWithAnInvalidNumberReportsItAndStaysOpen) {
    test::ScopedPrompter prompter;
    double x = 0, y = 0;
    // The first click on OK must leave the form open with one message. The handler then has to
    // cancel, since EditShear returns only once the form is closed.
    WhenFormModal<TTransformXYForm>([&prompter](TTransformXYForm& form) {
        form.YEdit->setText("x1");
        form.OkButton->click();
        EXPECT_TRUE(form.isVisible());
        ASSERT_EQ(prompter.prompter->asked.size(), 1u);
        EXPECT_EQ(prompter.prompter->asked[0].text, "Введенное значение не является числом");
        form.CancelButton->click();
    });
    EXPECT_FALSE(EditShear(nullptr, x, y));
}

TEST(TransformDialogTest, EditTransformParamsCopiesBackOnlyOnOk) {
    TTransformData data;
    LoadSteps(data, "<T(1 2)>");
    const std::string before = StreamText(data);
    WhenFormModal<TTransformForm>([](TTransformForm& form) {
        EXPECT_EQ(form.windowTitle().toStdString(), "Привязка");
        EXPECT_EQ(form.OkButton->text().toStdString(), "Ok");
        // The form edits its own copy of the steps: clearing them and then cancelling leaves the
        // caller's data with the same stream text.
        form.TransformControl->Execute(TTransformControl::cmClear);
        form.CancelButton->click();
    });
    EXPECT_FALSE(EditTransformParams(nullptr, "Привязка", data));
    EXPECT_EQ(StreamText(data), before);

    WhenFormModal<TTransformForm>([](TTransformForm& form) {
        form.TransformControl->Execute(TTransformControl::cmClear);
        form.OkButton->click();
    });
    // The same clearing followed by OK is copied back, which leaves no steps.
    EXPECT_TRUE(EditTransformParams(nullptr, "Привязка", data));
    EXPECT_EQ(data.Count(), 0);
}

} // namespace
} // namespace korvo
