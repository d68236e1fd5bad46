// The tests' way of driving modal windows (support/ModalForms.h): the drive
// runs in the window's own loop, also when the window serves events while it
// opens, and a step that misses its deadline fails naming itself and leaves
// no window running.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDialog>
#include <QMessageBox>

#include <chrono>

#include "support/ModalForms.h"

namespace korvo::test {
namespace {

using namespace std::chrono_literals;

// A dialog that, shown, serves events before its loop runs, as a dialog that
// asks the server while it opens.
class TBusyOpeningDialog final : public QDialog {
public:
    void setVisible(bool visible) override {
        QDialog::setVisible(visible);
        if (!visible) return;
        const auto until = std::chrono::steady_clock::now() + 200ms;
        while (std::chrono::steady_clock::now() < until)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        ++served;
    }

    int served = 0;
};

TEST(ModalFormsTest, TheDriveRunsInTheWindowsOwnLoop) {
    TBusyOpeningDialog dialog;
    bool driven = false;
    WhenFormModal<TBusyOpeningDialog>([&driven](TBusyOpeningDialog& shown) {
        // Closed before its loop ran, the dialog would leave the loop waiting.
        EXPECT_EQ(shown.served, 1);
        driven = true;
        shown.accept();
    });
    EXPECT_EQ(dialog.exec(), QDialog::Accepted);
    EXPECT_TRUE(driven);
}

TEST(ModalFormsTest, AWindowThatDoesNotComeFailsTheStepAndTheOneOnTopIsClosed) {
    QMessageBox other(QMessageBox::Warning, "Другое окно", "Не то окно");
    WhenWindow<QDialog>(
        "the settings dialog", ActiveModal<TBusyOpeningDialog>, [](QDialog& shown) { shown.accept(); },
        __FILE__, __LINE__, 200ms);
    EXPECT_NONFATAL_FAILURE(other.exec(),
                            "step \"the settings dialog\": its window did not open within 200 ms; on top: "
                            "QMessageBox \"Другое окно\": Не то окно");
    EXPECT_FALSE(other.isVisible());
}

TEST(ModalFormsTest, AWindowTheDriveLeavesOpenFailsTheStepAndIsClosed) {
    QDialog dialog;
    dialog.setWindowTitle("Оставленный");
    WhenWindow<QDialog>(
        "the dialog left open", ActiveModal<QDialog>, [](QDialog&) {}, __FILE__, __LINE__, 200ms);
    EXPECT_NONFATAL_FAILURE(EXPECT_EQ(dialog.exec(), QDialog::Rejected),
                            "step \"the dialog left open\": its window stayed open 200 ms after the drive");
}

TEST(ModalFormsTest, AStepStillWaitingWhenItsTestEndsFails) {
    WhenFormModal<QDialog>([](QDialog& shown) { shown.reject(); }, "the dialog that never opens");
    EXPECT_NONFATAL_FAILURE(modal_step::EndStepsOfTest(),
                            "step \"the dialog that never opens\": the test ended before its window opened");
}

TEST(ModalFormsTest, ACancelledStepNeitherDrivesNorFails) {
    bool driven = false;
    const TModalStep step = WhenFormModal<QDialog>([&driven](QDialog& shown) {
        driven = true;
        shown.reject();
    });
    EXPECT_TRUE(step.Waiting());
    step.Cancel();
    EXPECT_FALSE(step.Waiting());
    QDialog dialog;
    // Closed by hand once its loop runs.
    WhenFormModal<QDialog>([](QDialog& shown) { shown.accept(); });
    EXPECT_EQ(dialog.exec(), QDialog::Accepted);
    EXPECT_FALSE(driven);
}

} // namespace
} // namespace korvo::test
