// What a call raises, for tests: MessageOf gives the message of the exception
// of class E (a failure of the test when the call raises nothing or another
// class); AssertionOf gives the message of a failed assertion without its
// place in the source; ErrorOf gives "<class>: <message>", or "(no error)".
#pragma once

#include <gtest/gtest.h>

#include <exception>
#include <string>
#include <utility>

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

// The message of a failed assertion without its " (<file>, line <n>)" tail.
template <class F> std::string AssertionOf(F&& f) {
    const std::string message = MessageOf<EAssertionFailed>(std::forward<F>(f));
    return message.substr(0, message.rfind(" ("));
}

template <class F> std::string ErrorOf(F&& f) {
    try {
        f();
    } catch (const Exception& e) {
        return std::string(e.ClassName()) + ": " + e.Message();
    }
    return "(no error)";
}

} // namespace korvo::test
