// Shared pieces of the property tests: a fixture that gives every test a
// fresh language-string table and editor registry with the standard names and
// editors, and a timer that answers the next modal window of a type.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>

#include <functional>

#include "figures/ObjProps.h"
#include "figures/StdObjProps.h"

namespace korvo::prop_test {

class StdPropsFixture : public testing::Test {
protected:
    void SetUp() override {
        InitObjPropsUnit();
        InitStdObjPropsUnit();
    }
    void TearDown() override { DoneObjPropsUnit(); }
};

// Waits for a visible modal window of type T, then lets answer close it.
template <class T> void AnswerModal(std::function<void(T&)> answer) {
    auto* timer = new QTimer();
    QObject::connect(timer, &QTimer::timeout, [timer, answer] {
        auto* window = qobject_cast<T*>(QApplication::activeModalWidget());
        if (!window || !window->isVisible()) return;
        timer->stop();
        timer->deleteLater();
        answer(*window);
    });
    timer->start(5);
}

// The typed value of a property.
template <class T> T ValueOf(const TProp& prop) {
    T value{};
    prop.ReadValue(&value);
    return value;
}

} // namespace korvo::prop_test
