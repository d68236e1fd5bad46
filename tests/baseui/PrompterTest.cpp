// The default prompter's boxes: a notice shows in its window and leaves
// the keyboard in the field where the user types, its text selectable; the
// text of a modal box is copied by Ctrl+C.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidget>

#include <string>

#include "baseui/NoticePanels.h"
#include "baseui/Prompter.h"
#include "support/ModalForms.h"

namespace korvo {
namespace {

constexpr const char* kNotice = "Объект 1 открыл в редакторе контура пользователь «Иванов».";

// Types text into widget key by key, as a keyboard of any layout does.
void Type(QWidget* widget, const QString& text) {
    for (const QChar ch : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(widget, &release);
    }
}

class PrompterTest : public ::testing::Test {
protected:
    PrompterTest() : previous_(SetPrompter(nullptr)) {}
    ~PrompterTest() override { SetPrompter(previous_); }

private:
    std::shared_ptr<TPrompter> previous_;
};

TEST_F(PrompterTest, ANoticeLeavesTheKeyboardWhereTheUserTypes) {
    QWidget window;
    window.setWindowTitle(QStringLiteral("Korvo [Петров]"));
    window.resize(500, 300);
    auto* edit = new QLineEdit(&window);
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(edit);
    window.show();
    window.activateWindow();
    edit->setFocus();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    Type(edit, QStringLiteral("Участок продан"));

    ShowNoticeOver(edit, kNotice, MB_ICONINFORMATION);
    ShowNoticeOver(edit, "Второе", MB_ICONINFORMATION);
    QCoreApplication::processEvents();
    EXPECT_EQ(QApplication::activeWindow(), &window);
    EXPECT_EQ(QApplication::focusWidget(), edit) << "the notice took the keyboard";
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    Type(QApplication::focusWidget(), QStringLiteral(" покупателю"));
    EXPECT_EQ(edit->text().toStdString(), "Участок продан покупателю");

    // Over the window, its text selectable; each closed by its own button.
    TNoticePanel& panel = TNoticePanel::Of(window);
    EXPECT_TRUE(panel.isVisible());
    EXPECT_TRUE(window.rect().contains(panel.geometry()));
    ASSERT_EQ(panel.Texts(), (QStringList{QString::fromUtf8(kNotice), QString::fromUtf8("Второе")}));
    const QList<QLabel*> labels = panel.findChildren<QLabel*>();
    ASSERT_FALSE(labels.isEmpty());
    EXPECT_TRUE(labels[0]->textInteractionFlags() & Qt::TextSelectableByMouse);
    for (int i = 0; i < 2; ++i) {
        QToolButton* close = nullptr;
        for (QToolButton* button : panel.findChildren<QToolButton*>())
            if (button->isVisible()) close = button;
        ASSERT_NE(close, nullptr);
        QTest::mouseClick(close, Qt::LeftButton);
        QCoreApplication::processEvents();
    }
    EXPECT_FALSE(panel.isVisible()) << "closed notices stay";
    EXPECT_EQ(QApplication::focusWidget(), edit);
}

TEST_F(PrompterTest, AModalBoxsTextIsCopiedByCtrlC) {
    QApplication::clipboard()->clear();
    const std::string text = "Значение поля «Описание» не сохранено. Вы ввели: «длинная заметка».";
    bool copied = false;
    const test::TModalStep step = test::WhenFormModal<QMessageBox>([&](QMessageBox& box) {
        QWidget* const focused = QApplication::focusWidget() ? QApplication::focusWidget() : &box;
        QTest::keySequence(focused, QKeySequence::Copy);
        copied = QApplication::clipboard()->text().toStdString() == text;
        box.accept();
    });
    EXPECT_EQ(ShowMessageBox(text, "Korvo", MB_OK | MB_ICONERROR), IDOK);
    step.Cancel();
    EXPECT_TRUE(copied) << "Ctrl+C put «" << QApplication::clipboard()->text().toStdString() << "»";
}

} // namespace
} // namespace korvo
