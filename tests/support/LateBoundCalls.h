// Late-bound calls by dispatch identifier for the tests of automation
// objects: arguments in declared order, results and error descriptions.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/Com.h"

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

// The dispatch pointer a result holds (nil for none); the variant keeps it.
inline IDispatch* Disp(const Variant& value) {
    return value.AsDispatch().Get();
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

} // namespace korvo::test
