// The interface of the class that the test class library makes: the platform
// tests load the library by absolute path and create the class through the
// class registry.
#pragma once

#include "platform/ComBase.h"

namespace korvo::test {

struct ITestValue : IUnknown {
    virtual int32_t Value() = 0;

protected:
    ~ITestValue() = default;
};

constexpr IID IID_ITestValue{0x5E1A0C3B, 0x7B9E, 0x4D2A, {0x9C, 0x41, 0x2F, 0x60, 0x11, 0xA8, 0x3D, 0x01}};
constexpr CLSID CLSID_TestValue{0x5E1A0C3B, 0x7B9E, 0x4D2A, {0x9C, 0x41, 0x2F, 0x60, 0x11, 0xA8, 0x3D, 0x02}};
constexpr int32_t TestValueAnswer = 42;

} // namespace korvo::test

namespace korvo {
KORVO_INTERFACE_ID(test::ITestValue, test::IID_ITestValue);
} // namespace korvo
