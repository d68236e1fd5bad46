// Late-bound calls by dispatch identifier for the tests of the drawing
// automation objects, and the program's type library loaded once with its
// registration written to a temporary configuration folder.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "base/ApplicationTypeLibs.h"
#include "platform/Com.h"
#include "render/MasterContours.h"
#include "render/PaintSurfaces.h"
#include "support/TestSupport.h"

namespace korvo::test {

struct TCallOutcome {
    HRESULT Result = S_OK;
    Variant Value;
    EXCEPINFO Exception;
};

// Arguments in declared order; out arguments as Variant::ByRef.
inline TCallOutcome InvokeById(IDispatch* disp, DISPID id, uint16_t flags, std::vector<Variant> args) {
    std::vector<Variant> reversed(args.rbegin(), args.rend());
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS params{reversed.data(), flags == DISPATCH_PROPERTYPUT ? &named : nullptr,
                      uint32_t(reversed.size()), flags == DISPATCH_PROPERTYPUT ? 1u : 0u};
    TCallOutcome outcome;
    uint32_t argErr = 0;
    outcome.Result = disp->Invoke(id, GUID_NULL, LOCALE_SYSTEM_DEFAULT, flags, &params, &outcome.Value,
                                  &outcome.Exception, &argErr);
    return outcome;
}

// A method call that must succeed.
inline Variant CallId(IDispatch* disp, DISPID id, std::vector<Variant> args = {}) {
    const TCallOutcome outcome = InvokeById(disp, id, DISPATCH_METHOD, std::move(args));
    EXPECT_EQ(outcome.Result, S_OK) << "member " << id << ": " << outcome.Exception.bstrDescription;
    return outcome.Value;
}

inline Variant GetId(IDispatch* disp, DISPID id, std::vector<Variant> args = {}) {
    const TCallOutcome outcome = InvokeById(disp, id, DISPATCH_PROPERTYGET, std::move(args));
    EXPECT_EQ(outcome.Result, S_OK) << "member " << id << ": " << outcome.Exception.bstrDescription;
    return outcome.Value;
}

inline void PutId(IDispatch* disp, DISPID id, Variant value) {
    const TCallOutcome outcome = InvokeById(disp, id, DISPATCH_PROPERTYPUT, {std::move(value)});
    EXPECT_EQ(outcome.Result, S_OK) << "member " << id << ": " << outcome.Exception.bstrDescription;
}

// The description of a call that must fail with error information.
inline std::string FailureOf(IDispatch* disp, DISPID id, uint16_t flags, std::vector<Variant> args = {}) {
    const TCallOutcome outcome = InvokeById(disp, id, flags, std::move(args));
    EXPECT_EQ(outcome.Result, DISP_E_EXCEPTION) << "member " << id;
    return outcome.Exception.bstrDescription;
}

// Registers the drawing automation types and loads the library while the
// registry file lives in a temporary folder.
class TAutomationLibrary {
public:
    TAutomationLibrary() : configHome_("XDG_CONFIG_HOME", config_.Path().string()) {
        RegisterContourTypes();
        RegisterPaintSurfaceTypes();
        Library = GetApplicationTypeLib();
    }
    ComPtr<ITypeLib> Library;

private:
    TempDir config_;
    ScopedEnv configHome_;
};

// A suite whose tests share the loaded library.
class AutomationTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { library_ = std::make_unique<TAutomationLibrary>(); }
    static void TearDownTestSuite() { library_.reset(); }
    static inline std::unique_ptr<TAutomationLibrary> library_;
};

// The corners of a square, counter-clockwise from (x, y).
inline std::vector<Geomet::TDPoint> Square(double x, double y, double side) {
    return {{x, y}, {x + side, y}, {x + side, y + side}, {x, y + side}};
}

} // namespace korvo::test
