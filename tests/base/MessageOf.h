// The message of the exception of class E that f raises; a failure of the
// test when f raises nothing or another class.
#pragma once

#include <gtest/gtest.h>

#include <exception>
#include <string>

#include "platform/Exceptions.h"

namespace korvo::test {

template <class E, class F> std::string MessageOf(F&& f) {
    try {
        f();
    } catch (const E& e) {
        return e.Message();
    } catch (const std::exception& e) {
        ADD_FAILURE() << "unexpected exception: " << e.what();
        return {};
    }
    ADD_FAILURE() << "nothing raised";
    return {};
}

} // namespace korvo::test
