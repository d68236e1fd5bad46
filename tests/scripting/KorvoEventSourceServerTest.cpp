// The program's event source bound to an open database of the built
// KorvoServer: an area appended by this program reaches a script handler
// and an outside subscriber with aMy true, an area appended in another
// session arrives with aMy false.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "jscript/ScriptTestObjects.h"
#include "model/Areas.h"
#include "model/KorvoDbTesting.h"
#include "scripting/JScriptRun.h"
#include "scripting/KorvoEvents.h"
#include "scripting/OutsideKorvoSink.h"

namespace korvo::test {
namespace {

// Runs one event source against a live database and compares what a JScript procedure and an
// outside sink hear about a new area. The constructor links the script and advises the sink; the
// script writes into log, the sink into journal. The test binds the source to the database that
// makes the append, then moves it to a second session of another user, so the same kind of append
// is heard once as local and once as foreign.
class KorvoEventSourceServerTest : public KorvoDbServerTest<> {
protected:
    static void SetUpTestSuite() {
        RegisterKorvoEventTypes();
        KorvoDbServerTest<>::SetUpTestSuite();
    }

    KorvoEventSourceServerTest() {
        script.AddItem("App", ComPtr<IDispatch>(log.Get()));
        script.Parse("function DbSysObjects_CreateComplete(aSysObjectType, aSysObject, aMy) {\n"
                     "  App.Add('create ' + aSysObjectType + ' ' + aMy);\n"
                     "}\n");
        source->ConnectScript(1, script.Dispatch());
        ComPtr<IConnectionPoint> point;
        EXPECT_EQ(source->FindConnectionPoint(IID_IKorvoDbSysObjectsSink, point.Put()), S_OK);
        uint32_t cookie = 0;
        EXPECT_EQ(point->Advise(static_cast<IKorvoDbSysObjectsSink*>(sink.Get()), &cookie), S_OK);
    }
    // db_ belongs to the base class and outlasts this class's members, so it is unbound before
    // they are destroyed, also when an ASSERT ends the test early.
    ~KorvoEventSourceServerTest() override { db_.SetEventSource(nullptr); }

    std::vector<std::string> ScriptLines() const {
        std::vector<std::string> lines;
        for (const Variant& item : log->Items) lines.push_back(item.AsString());
        return lines;
    }
    bool Heard(const std::string& line) const {
        return std::find(journal.begin(), journal.end(), line) != journal.end();
    }

    // Members are built in this order: source takes log and cards, sink takes journal, so each has
    // to stay below what it is given.
    ComPtr<TTestList> log{new TTestList()};
    ComPtr<TContextCards> cards{new TContextCards()};
    ComPtr<TKorvoEventSource> source{new TKorvoEventSource(static_cast<IDispatch*>(log.Get()), cards.Get())};
    std::vector<std::string> journal;
    ComPtr<TOutsideKorvoSink> sink{new TOutsideKorvoSink(journal)};
    TJScriptRun script;
};

TEST_F(KorvoEventSourceServerTest, AppendedAreasRaiseCreationWithTheLocalFlag) {
    db_.SetEventSource(source.Get());
    TArea* const area = db_.CreateArea("Участок", {0, 0, 10, 10}, 0, 0);
    ASSERT_NE(area, nullptr);
    ASSERT_EQ(journal.size(), 2u);
    EXPECT_EQ(journal[0].rfind("outside: WillCreate 0 ", 0), 0u) << journal[0];
    EXPECT_EQ(journal[1].rfind("outside: CreateComplete 0 ", 0), 0u) << journal[1];
    // The sink writes a true aMy as -1. The script defines no procedure for WillCreate, so its
    // list has one line against the journal's two.
    EXPECT_EQ(journal[1].substr(journal[1].size() - 3), " -1") << journal[1];
    EXPECT_EQ(ScriptLines(), std::vector<std::string>{"create 0 true"});

    // The same append made in another session: the database bound now hears it from the server.
    TGisDatabase other;
    MakeTestUser(db_.DbClient(), "Петров");
    Open(other, "Петров");
    // The append below still goes through db_, which is now unbound, so whatever the source hears
    // comes by way of the second session.
    db_.SetEventSource(nullptr);
    other.SetEventSource(source.Get());
    journal.clear();
    log->Items.clear();
    TArea* const second = db_.CreateArea("Второй участок", {0, 0, 20, 20}, 0, 0);
    ASSERT_NE(second, nullptr);
    // The notice comes from the server after some delay, so messages are pumped until a
    // CreateComplete line is there, wherever it stands in the journal.
    const bool heard = PumpMessagesUntil(queue_, [&] {
        other.DbClient().ProcessServerMessages();
        return std::any_of(journal.begin(), journal.end(),
                           [](const std::string& line) { return line.rfind("outside: CreateComplete 0 ", 0) == 0; });
    });
    ASSERT_TRUE(heard);
    const auto created = std::find_if(journal.begin(), journal.end(), [](const std::string& line) {
        return line.rfind("outside: CreateComplete 0 ", 0) == 0;
    });
    // The space is compared too, so a longer number ending in 0 would not pass for false.
    EXPECT_EQ(created->substr(created->size() - 2), " 0") << *created;
    EXPECT_EQ(ScriptLines(), std::vector<std::string>{"create 0 false"});
    other.SetEventSource(nullptr);
}

} // namespace
} // namespace korvo::test
