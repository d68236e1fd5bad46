// The program's event source over the script modules' rig: the event and
// glues types in the "Korvo" library once per suite, a fresh source per test
// whose owner is a list that scripts add to, and outside subscribers advised
// on its points that write into one journal.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/ErrorResolvers.h"
#include "editing/GisGlues.h"
#include "scripting/KorvoEvents.h"
#include "scripting/ModuleRig.h"
#include "scripting/OutsideKorvoSink.h"

namespace korvo::test {

// The lines of the list object that scripts add to.
inline std::vector<std::string> ListLines(const TTestList& list) {
    std::vector<std::string> lines;
    for (const Variant& item : list.Items)
        lines.push_back(item.AsString());
    return lines;
}

class KorvoEventSourceRigTest : public ScriptModuleRigTest {
protected:
    static void SetUpTestSuite() {
        ScriptModuleRigTest::SetUpTestSuite();
        RegisterKorvoEventTypes();
        RegisterGisGluesTypes();
        GetApplicationTypeLib();
    }
    static void TearDownTestSuite() {
        ReleaseApplicationTypeLib();
        ScriptModuleRigTest::TearDownTestSuite();
    }

    void SetUp() override {
        ScriptModuleRigTest::SetUp();
        source =
            ComPtr<TKorvoEventSource>(new TKorvoEventSource(static_cast<IDispatch*>(owner.Get()), &cards()));
        ErrorManager().Clear();
    }
    void TearDown() override {
        ErrorManager().Clear();
        ScriptModuleRigTest::TearDown();
    }

    // A new subscriber on the point of iid, tagged in the journal.
    ComPtr<TOutsideKorvoSink> Advise(const IID& iid, const std::string& tag = "outside") {
        const ComPtr<TOutsideKorvoSink> sink(new TOutsideKorvoSink(journal));
        sink->Tag = tag;
        ComPtr<IConnectionPoint> point;
        EXPECT_EQ(source->FindConnectionPoint(iid, point.Put()), S_OK);
        uint32_t cookie = 0;
        EXPECT_EQ(point->Advise(static_cast<IKorvoApplicationSink*>(sink.Get()), &cookie), S_OK);
        cookies.push_back(cookie);
        return sink;
    }

    ComPtr<TTestList> owner{new TTestList()};
    ComPtr<TKorvoEventSource> source;
    std::vector<std::string> journal;
    std::vector<uint32_t> cookies;
};

} // namespace korvo::test
