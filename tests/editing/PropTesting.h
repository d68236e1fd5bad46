// Shared pieces of the property tests: a fixture that gives every test a
// fresh language-string table and editor registry with the standard names and
// editors; support/ModalForms.h drives their modal windows.
#pragma once

#include <gtest/gtest.h>

#include "figures/ObjProps.h"
#include "figures/StdObjProps.h"
#include "support/ModalForms.h"

namespace korvo::prop_test {

class StdPropsFixture : public testing::Test {
protected:
    void SetUp() override {
        InitObjPropsUnit();
        InitStdObjPropsUnit();
    }
    void TearDown() override { DoneObjPropsUnit(); }
};

// The typed value of a property.
template <class T> T ValueOf(const TProp& prop) {
    T value{};
    prop.ReadValue(&value);
    return value;
}

} // namespace korvo::prop_test
