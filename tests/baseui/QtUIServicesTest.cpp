// The Qt UI services: the font dialog, answered by a timer, and the wait
// window of long operations.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QListWidget>

#include <functional>

#include "baseui/FontDialogs.h"
#include "baseui/LongOperations.h"
#include "baseui/PaintProgressForms.h"
#include "baseui/QtUIServices.h"
#include "baseui/ScriptedPrompter.h"
#include "support/ModalForms.h"
#include "support/TestSupport.h"

namespace korvo {
namespace {

void AnswerFontDialog(std::function<void(TFontDialog&)> answer) {
    test::WhenFormModal<TFontDialog>(std::move(answer));
}

TEST(QtUIServicesTest, AConfirmedFontDialogGivesTheChosenFont) {
    TQtUIServices services;
    TFontChoice font{"Liberation Sans", 10, 0, 0x0000FF, 0, 204};
    font.Options = fdEffects | fdScalableOnly;
    AnswerFontDialog([](TFontDialog& dialog) {
        dialog.FaceEdit()->setText("DejaVu Sans");
        dialog.SizeBox()->setCurrentText("14");
        dialog.StyleList()->setCurrentRow(1);
        dialog.UnderlineBox()->setChecked(true);
        dialog.ColorBox()->setCurrentIndex(dialog.ColorBox()->findData(0xFF0000u));
        dialog.accept();
    });
    ASSERT_TRUE(services.ChooseFont(font));
    EXPECT_EQ(font.Name, "DejaVu Sans");
    EXPECT_EQ(font.Size, 14);
    EXPECT_EQ(font.Style, 1 | 4);
    EXPECT_EQ(font.Pitch, 1);
    EXPECT_EQ(font.Color, 0xFF0000u);
    EXPECT_EQ(font.Charset, 204);
}

TEST(QtUIServicesTest, ACancelledFontDialogLeavesTheFont) {
    TQtUIServices services;
    TFontChoice font{"Liberation Sans", 10, 2, 0, 0, 1};
    AnswerFontDialog([](TFontDialog& dialog) { dialog.reject(); });
    EXPECT_FALSE(services.ChooseFont(font));
    EXPECT_EQ(font.Name, "Liberation Sans");
    EXPECT_EQ(font.Style, 2);
}

TEST(QtUIServicesTest, FileDialogFiltersInQtForm) {
    const std::pair<const char*, const char*> cases[] = {
        {"Все растры (*.bmp; *.pcx)|*.bmp; *.pcx|Растры Windows (*.bmp)|*.bmp|Все файлы (*.*)|*.*",
         "Все растры (*.bmp *.pcx);;Растры Windows (*.bmp);;Все файлы (*.*)"},
        {"Растры|*.tif", "Растры (*.tif)"},
        {"", ""},
        {"Без масок", ""},
    };
    for (const auto& [filter, expected] : cases) EXPECT_EQ(QtFileDialogFilter(filter), expected) << filter;
}

TEST(QtUIServicesTest, TheFileDialogStartsAtTheCurrentFileAndAnswersTheChoice) {
    test::TempDir dir;
    test::WriteFileBytes(dir / "a.bmp", "a");
    test::WriteFileBytes(dir / "b.bmp", "b");
    TQtUIServices services;
    TOpenFileRequest request{"Выбор", "Растры|*.bmp", dir.Path().string(), "a.bmp", true, "bmp"};
    std::string shownFolder, suffix;
    // While its folder loads the dialog may take its first file back: the
    // choice is made again until the selection holds it.
    const QString chosen = QString::fromStdString(dir / "b.bmp");
    test::WhenWindow<QFileDialog>(
        "the file dialog holds the choice",
        [&chosen]() -> QFileDialog* {
            QFileDialog* dialog = test::ActiveModal<QFileDialog>();
            if (!dialog) return nullptr;
            dialog->selectFile(chosen);
            return dialog->selectedFiles() == QStringList{chosen} ? dialog : nullptr;
        },
        [&](QFileDialog& dialog) {
            shownFolder = dialog.directory().absolutePath().toStdString();
            suffix = dialog.defaultSuffix().toStdString();
            static_cast<QDialog&>(dialog).accept();
        });
    ASSERT_TRUE(services.OpenFileDialog(request));
    EXPECT_EQ(shownFolder, dir.Path().string());
    EXPECT_EQ(suffix, "bmp");
    EXPECT_EQ(request.FileName, dir / "b.bmp");
}

TEST(QtUIServicesTest, RemoteOpenRequestsGoToTheInstalledHandler) {
    TQtUIServices services;
    TRemoteOpenRequest request;
    request.FileName = "a.tif";
    const TRemoteOpenHandler previous = SetRemoteOpenHandler({});
    EXPECT_FALSE(services.RemoteOpenDialog(request));
    SetRemoteOpenHandler([](TRemoteOpenRequest& asked) {
        asked.FileName = "D:\\" + asked.FileName;
        return true;
    });
    EXPECT_TRUE(services.RemoteOpenDialog(request));
    EXPECT_EQ(request.FileName, "D:\\a.tif");
    SetRemoteOpenHandler(previous);
}

TEST(QtUIServicesTest, TheApplicationInstallsThem) {
    EXPECT_NE(dynamic_cast<TQtUIServices*>(&UIServices()), nullptr);
}

TEST(QtUIServicesTest, LongOperationsShowTheWaitWindow) {
    TQtUIServices services;
    const uint8_t mode = LongOperationFormMode();
    SetLongOperationFormMode(0);
    services.BeginLongOperation(false);
    EXPECT_EQ(LongOperationDepth(), 1);
    services.SetLongOperationText("Происходит инициализация...");
    ASSERT_NE(LongOperationForm(), nullptr);
    EXPECT_EQ(LongOperationForm()->OperationName->text().toStdString(), "Происходит инициализация...");
    EXPECT_TRUE(LongOperationForm()->ControlPanel->isHidden());
    services.EndLongOperation();
    EXPECT_EQ(LongOperationDepth(), 0);
    SetLongOperationFormMode(mode);
}

TEST(QtUIServicesTest, ATerminationConfirmedInTheWaitWindowReachesTheCaller) {
    TQtUIServices services;
    const uint8_t mode = LongOperationFormMode();
    SetLongOperationFormMode(0);
    {
        TUILongOperation operation(true);
        ASSERT_NE(LongOperationForm(), nullptr);
        EXPECT_FALSE(LongOperationForm()->ControlPanel->isHidden());
        EXPECT_FALSE(operation.Terminated());
        LongOperationForm()->Terminated = true;
        EXPECT_TRUE(operation.Terminated());
        EXPECT_TRUE(services.LongOperationTerminated());
    }
    EXPECT_FALSE(services.LongOperationTerminated());
    EXPECT_EQ(LongOperationDepth(), 0);
    SetLongOperationFormMode(mode);
}

TEST(QtUIServicesTest, TheHourglassIsTheOverrideCursorWhileAGuardLives) {
    const auto previous = SetUIServices(std::make_shared<TQtUIServices>());
    ASSERT_EQ(QGuiApplication::overrideCursor(), nullptr);
    {
        const TUIWaitCursor outer;
        {
            const TUIWaitCursor inner;
            ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
        }
        ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
        EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
    }
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    SetUIServices(previous);
}

TEST(QtUIServicesTest, ScriptMessageBoxesAskThePrompter) {
    TQtUIServices services;
    const test::ScopedPrompter scoped;
    scoped.prompter->answers = {IDRETRY};
    EXPECT_EQ(services.MessageBox(0, "Повторить?", "VBScript", MB_RETRYCANCEL | MB_ICONWARNING), IDRETRY);
    ASSERT_EQ(scoped.prompter->asked.size(), 1u);
    EXPECT_EQ(scoped.prompter->asked[0].text, "Повторить?");
    EXPECT_EQ(scoped.prompter->asked[0].flags, MB_RETRYCANCEL | MB_ICONWARNING);
}

// Types text into the modal input dialog and confirms it, or cancels it.
void AnswerInputDialog(const char* typed) {
    test::WhenFormModal<QInputDialog>([typed](QInputDialog& dialog) {
        if (!typed) {
            dialog.reject();
            return;
        }
        dialog.setTextValue(QString::fromUtf8(typed));
        dialog.accept();
    });
}

TEST(QtUIServicesTest, ScriptInputBoxGivesTheTypedTextOrNothing) {
    TQtUIServices services;
    std::string value = "исходный";
    AnswerInputDialog("новый");
    ASSERT_TRUE(services.InputBox(0, "Имя слоя?", "VBScript", value));
    EXPECT_EQ(value, "новый");
    AnswerInputDialog(nullptr);
    EXPECT_FALSE(services.InputBox(0, "Имя слоя?", "VBScript", value));
    EXPECT_EQ(value, "новый");
}

TEST(QtUIServicesTest, PaintProgressIsABarOfTheOwnersWindowThatGoesWithTheProgress) {
    QWidget window;
    auto* control = new QWidget(&window);
    TQtUIServices services;
    std::unique_ptr<TPaintProgress> progress = services.CreatePaintProgress(control);
    ASSERT_NE(progress, nullptr);
    auto* form = window.findChild<TPaintProgressForm*>();
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->Owner(), control);
    progress->SetProgress(1, 4);
    EXPECT_EQ(form->ProgressBar->value() * 4, form->ProgressBar->maximum());
    progress.reset();
    EXPECT_EQ(window.findChild<TPaintProgressForm*>(), nullptr);
}

} // namespace
} // namespace korvo
