// Qt's own texts in Russian: every kind of standard dialog the programs open
// (message boxes of each button set, file open and save, text input, colour,
// font) shows no English on its buttons and labels.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractFileIconProvider>
#include <QApplication>
#include <QCoreApplication>
#include <QDate>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QFile>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include <functional>
#include <string>
#include <vector>

#include "baseui/ColorDialogs.h"
#include "baseui/FileDialogs.h"
#include "baseui/FontDialogs.h"
#include "baseui/Prompter.h"
#include "baseui/QtUIServices.h"
#include "platform/UIServices.h"
#include "support/CutTexts.h"
#include "support/ModalForms.h"

namespace korvo {
namespace {

// A name and a font sample that stay Latin in any language.
const QStringList kLatinWords = {QStringLiteral("HTML"), QStringLiteral("AaBbYyZz")};

// The visible texts of dialog's buttons, labels and group boxes that hold a
// Latin word, mnemonics dropped.
std::vector<std::string> EnglishTexts(const QWidget& dialog) {
    std::vector<QString> texts;
    for (const QAbstractButton* button : dialog.findChildren<QAbstractButton*>())
        if (button->isVisible()) texts.push_back(button->text());
    for (const QLabel* label : dialog.findChildren<QLabel*>())
        if (label->isVisible()) texts.push_back(label->text());
    for (const QGroupBox* box : dialog.findChildren<QGroupBox*>())
        if (box->isVisible()) texts.push_back(box->title());
    static const QRegularExpression latinWord(QStringLiteral("[A-Za-z]{2,}"));
    std::vector<std::string> english;
    for (QString text : texts) {
        text.remove(QLatin1Char('&'));
        for (auto it = latinWord.globalMatch(text); it.hasNext();)
            if (!kLatinWords.contains(it.next().captured())) {
                english.push_back(text.toStdString());
                break;
            }
    }
    return english;
}

// Runs open, which shows a modal dialog, and records the dialog's English
// texts before closing it.
std::vector<std::string> EnglishTextsOfModal(const std::function<void()>& open) {
    std::vector<std::string> english;
    bool seen = false;
    const test::TModalStep step = test::WhenFormModal<QDialog>([&](QDialog& dialog) {
        seen = true;
        english = EnglishTexts(dialog);
        dialog.reject();
    });
    open();
    // A dialog that did not come is not looked for in the next case.
    step.Cancel();
    EXPECT_TRUE(seen) << "no modal dialog";
    return english;
}

struct TDialogCase {
    const char* Name;
    std::function<void()> Open;
};

class QtTranslationsTest : public ::testing::Test {
protected:
    QtTranslationsTest() { SetPrompter(nullptr); }
};

TEST_F(QtTranslationsTest, StandardButtonsHaveTheProgramsCaptions) {
    const auto caption = [](const char* text) {
        return QCoreApplication::translate("QPlatformTheme", text).remove(QLatin1Char('&')).toStdString();
    };
    EXPECT_EQ(caption("&Yes"), "Да");
    EXPECT_EQ(caption("&No"), "Нет");
    EXPECT_EQ(caption("Cancel"), "Отмена");
    EXPECT_EQ(caption("OK"), "ОК");
}

TEST_F(QtTranslationsTest, FileDialogsShowFolderKindsAndDatesInRussian) {
    QTemporaryDir folder;
    ASSERT_TRUE(QDir(folder.path()).mkdir(QString::fromUtf8("Карты")));
    const QAbstractFileIconProvider kinds;
    EXPECT_EQ(kinds.type(QFileInfo(folder.path() + QString::fromUtf8("/Карты"))).toStdString(), "Папка");
    EXPECT_EQ(QLocale().toString(QDate(2026, 12, 16), QLocale::ShortFormat).toStdString(), "16.12.2026");
}

// The dates and sizes of the files in the file dialogs' detail view, in the
// user's forms: a file changed in December shows no English month, its size
// Russian units with a decimal comma; and every column shows its caption and
// its texts whole once the folder is read.
TEST_F(QtTranslationsTest, FileDialogsShowTheFilesDatesAndSizesWholeInTheUsersForms) {
    const struct {
        int64_t Bytes;
        const char* Text;
    } sizes[] = {{0, "0 байт"},         {1023, "1023 байт"},          {1843, "1,8 КБ"},
                 {54477, "53,2 КБ"},    {1048575, "1,0 МБ"},          {5LL << 30, "5,0 ГБ"},
                 {3LL << 40, "3,0 ТБ"}, {4096LL << 40, "4096,0 ТБ"}};
    for (const auto& c : sizes) EXPECT_EQ(FileSizeText(c.Bytes), c.Text) << c.Bytes;
    QTemporaryDir folder;
    const QString path = folder.path() + QString::fromUtf8("/Карта.kvx");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(1843, 'x'));
    ASSERT_TRUE(file.flush());
    const QDateTime changed(QDate(2026, 12, 16), QTime(14, 5));
    ASSERT_TRUE(file.setFileTime(changed, QFileDevice::FileModificationTime));
    file.close();
    // A file whose type has a long name.
    QFile script(folder.path() + "/CMakeLists.txt");
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write(QByteArray(54477, '#'));
    script.close();
    EXPECT_EQ(FileDateText(changed), "16.12.2026 14:05");
    std::string shown, size;
    std::vector<std::string> cut;
    const test::TModalStep step = test::WhenFormModal<QFileDialog>([&](QFileDialog& dialog) {
        auto* const details = dialog.findChild<QTreeView*>("treeView");
        ASSERT_NE(details, nullptr);
        QAbstractItemModel* const files = details->model();
        const bool listed = QTest::qWaitFor([&] {
            const QModelIndex root = details->rootIndex();
            for (int row = 0; row < files->rowCount(root); ++row)
                if (files->index(row, 0, root).data().toString() == QString::fromUtf8("Карта.kvx")) {
                    shown = files->index(row, 3, root).data().toString().toStdString();
                    size = files->index(row, 1, root).data().toString().toStdString();
                }
            return !shown.empty() && files->rowCount(root) == 2;
        }, 30000);
        EXPECT_TRUE(listed) << "the files are not listed";
        QTest::qWait(50);
        cut = test::CutTexts(*details->parentWidget());
        dialog.reject();
    });
    TOpenFileRequest request;
    request.Caption = "Открыть";
    request.InitialDir = folder.path().toStdString();
    TQtUIServices().OpenFileDialog(request);
    EXPECT_FALSE(step.Waiting());
    EXPECT_EQ(shown, "16.12.2026 14:05");
    EXPECT_EQ(size, "1,8 КБ");
    EXPECT_EQ(cut, std::vector<std::string>{});
}

TEST_F(QtTranslationsTest, StandardDialogsShowNoEnglishText) {
    const auto box = [](uint32_t type) {
        return [type] { Prompter().MessageBox("Макет печати не сохранен. Сохранить ?", "Korvo", type); };
    };
    const std::vector<TDialogCase> cases = {
        {"ok", box(MB_OK)},
        {"ok cancel", box(MB_OKCANCEL)},
        {"yes no", box(MB_YESNO)},
        {"yes no cancel", box(MB_YESNOCANCEL)},
        {"retry cancel", box(MB_RETRYCANCEL)},
        {"abort retry ignore", box(MB_ABORTRETRYIGNORE)},
        {"open file",
         [] {
             TOpenFileRequest request;
             request.Caption = "Открыть";
             request.Filter = "Все файлы (*.*)|*.*";
             UIServices().OpenFileDialog(request);
         }},
        {"save file",
         [] {
             TOpenFileRequest request;
             request.Caption = "Сохранить";
             UIServices().SaveFileDialog(request);
         }},
        {"input",
         [] {
             std::string value = "1";
             UIServices().InputBox(0, "Значение:", "Ввод", value);
         }},
        {"colour", [] { TColorDialog().Execute(nullptr); }},
        {"font",
         [] {
             TFontDialog dialog(TFontChoice{});
             dialog.exec();
         }},
    };
    for (const TDialogCase& c : cases)
        EXPECT_EQ(EnglishTextsOfModal(c.Open), std::vector<std::string>{}) << c.Name;
}

} // namespace
} // namespace korvo
