// Driving a modal dialog in a test: the drive runs once the dialog of class
// Form runs modal; a dialog the drive leaves open is cancelled (and the test
// fails), so no test blocks.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QTimer>

#include <functional>

namespace korvo::test {

template <class Form> void WhenFormModal(std::function<void(Form&)> drive) {
    QTimer::singleShot(0, [drive] {
        auto* form = qobject_cast<Form*>(QApplication::activeModalWidget());
        if (!form) {
            ADD_FAILURE() << "no modal dialog of the expected class";
            return;
        }
        EXPECT_TRUE(QTest::qWaitForWindowActive(form));
        drive(*form);
        if (form->isVisible()) {
            ADD_FAILURE() << "the drive left the dialog open";
            form->reject();
        }
    });
}

} // namespace korvo::test
