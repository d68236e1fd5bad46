// One script in the JScript engine for the scripting objects' tests: a test
// site with named items, the script's text parsed (its global code runs at
// once), its IDispatch taken once as a module keeps it, and calls of its
// procedures by name. The engine closes with the object.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "jscript/ScriptTestObjects.h"
#include "platform/activescript/ActiveScript.h"
#include "platform/activescript/ScriptEngines.h"

namespace korvo::test {

class TJScriptRun {
public:
    // language: the engine's program ID ("JScript" or "VBScript").
    explicit TJScriptRun(const char* language = "JScript") {
        RegisterScriptEngines();
        CLSID clsid;
        EXPECT_EQ(CLSIDFromProgID(language, &clsid), S_OK);
        ComPtr<IUnknown> unknown;
        EXPECT_EQ(CoCreateInstance(clsid, nullptr, IID_IUnknown, reinterpret_cast<void**>(unknown.Put())), S_OK);
        engine_ = QueryInterfaceAs<IActiveScript>(unknown);
        parser_ = QueryInterfaceAs<IActiveScriptParse>(unknown);
        EXPECT_TRUE(engine_ && parser_);
        EXPECT_EQ(engine_->SetScriptSite(site_.Get()), S_OK);
        EXPECT_EQ(parser_->InitNew(), S_OK);
    }
    ~TJScriptRun() {
        dispatch_.Reset();
        if (engine_) engine_->Close();
    }
    TJScriptRun(const TJScriptRun&) = delete;
    TJScriptRun& operator=(const TJScriptRun&) = delete;

    // A global object of the script (add before the code that uses it).
    void AddItem(const std::string& name, ComPtr<IDispatch> object) {
        site_->Items[name] = std::move(object);
        EXPECT_EQ(engine_->AddNamedItem(name, SCRIPTITEM_ISVISIBLE), S_OK);
    }
    // Parses code; its global code runs now.
    void Parse(const std::string& code) {
        EXCEPINFO excepInfo;
        EXPECT_EQ(parser_->ParseScriptText(code, "", nullptr, "", 0, 1, SCRIPTTEXT_ISVISIBLE, nullptr, &excepInfo),
                  S_OK)
            << excepInfo.bstrDescription;
    }
    // The script's IDispatch, the same object on every call.
    IDispatch* Dispatch() {
        if (!dispatch_) {
            EXPECT_EQ(engine_->GetScriptDispatch("", dispatch_.Put()), S_OK);
        }
        return dispatch_.Get();
    }
    // Calls a procedure; a failure fails the test with the script's message.
    Variant Call(const std::string& name, std::vector<Variant> args = {}) {
        DISPID id = DISPID_UNKNOWN;
        EXPECT_EQ(Dispatch()->GetIDsOfNames(GUID_NULL, &name, 1, LOCALE_SYSTEM_DEFAULT, &id), S_OK) << name;
        std::reverse(args.begin(), args.end());
        DISPPARAMS params{args.data(), nullptr, static_cast<uint32_t>(args.size()), 0};
        Variant result;
        EXCEPINFO excepInfo;
        EXPECT_EQ(Dispatch()->Invoke(id, GUID_NULL, LOCALE_SYSTEM_DEFAULT, DISPATCH_METHOD, &params, &result,
                                     &excepInfo, nullptr),
                  S_OK)
            << name << ": " << excepInfo.bstrDescription;
        return result;
    }
    const std::vector<TReportedError>& Errors() const { return site_->Errors; }

private:
    ComPtr<TTestSite> site_{new TTestSite()};
    ComPtr<IActiveScript> engine_;
    ComPtr<IActiveScriptParse> parser_;
    ComPtr<IDispatch> dispatch_;
};

} // namespace korvo::test
