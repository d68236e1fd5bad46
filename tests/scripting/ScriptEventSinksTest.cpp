// Event sources, internal sinks and the script handlers they call: a test
// source with one event interface of three events, scripts in the JScript
// engine, and an outside sink advised on the same connection point.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scripting/JScriptRun.h"
#include "scripting/UIRig.h"
#include "scripting/ZeEvents.h"

namespace korvo {
namespace {

// {6E2A9D14-3B57-4C80-A9F2-71D3E5B0C468}
constexpr IID IID_ITestDbEvents{0x6E2A9D14, 0x3B57, 0x4C80, {0xA9, 0xF2, 0x71, 0xD3, 0xE5, 0xB0, 0xC4, 0x68}};

// Deriving from IDispatch means that an implementer supplies the dispatch methods as well as the
// three typed events, so one object can be called either way.
struct ITestDbEvents : IDispatch {
    virtual HRESULT OpenDbComplete(IDispatch* aDb, const std::string& aName, bool aReadOnly) = 0;
    virtual HRESULT CloseDb() = 0;
    virtual HRESULT WillPaint(int32_t aStage) = 0;

protected:
    // Not virtual and not public: nobody can delete a sink through this interface, and its
    // lifetime goes by Release.
    ~ITestDbEvents() = default;
};

} // namespace
// Stands in namespace korvo itself, between the two unnamed blocks. It ties the type to its IID,
// for templates that are given the type alone, such as Raise<ITestDbEvents>.
KORVO_INTERFACE_ID(ITestDbEvents, IID_ITestDbEvents);
namespace {

// The table is built on the first call and then shared by all the sinks. The static lives until
// the program ends, so the returned reference stays valid.
const ComPtr<ITypeInfo>& TestDbEventsTypeInfo() {
    static const ComPtr<ITypeInfo> info = [] {
        // Maps the dispatch ids 1, 2 and 3 to the typed methods. Each lambda unpacks the
        // late-bound arguments by position, in the declared order, and hands the method's HRESULT
        // to OleCheck. A change in a method's parameters has to be repeated in its InParam list
        // and in its lambda.
        TInterfaceTable<ITestDbEvents, ITestDbEvents> table("ITestDbEvents", IID_ITestDbEvents);
        table
            .Method("OpenDbComplete", 1,
                    {InParam("aDb", varDispatch), InParam("aName", varOleStr), InParam("aReadOnly", varBoolean)},
                    varEmpty,
                    [](ITestDbEvents& self, TDispatchCall& call) {
                        // The temporary returned by AsDispatch lives to the end of the full
                        // expression, so the plain pointer taken from it is good for the whole
                        // call.
                        OleCheck(self.OpenDbComplete(call.Arg(0).AsDispatch().Get(), call.Arg(1).AsString(),
                                                     call.Arg(2).AsBoolean()));
                    })
            .Method("CloseDb", 2, {}, varEmpty, [](ITestDbEvents& self, TDispatchCall&) { OleCheck(self.CloseDb()); })
            .Method("WillPaint", 3, {InParam("aStage", varInteger)}, varEmpty,
                    [](ITestDbEvents& self, TDispatchCall& call) {
                        OleCheck(self.WillPaint(call.Arg(0).AsInteger()));
                    });
        return CreateTypeInfo(table.Desc());
    }();
    return info;
}

// The internal sink: each event goes to the scripts' handlers.
class TTestDbSink final : public TZeSinkDisp, public ITestDbEvents {
public:
    // The order of the AddEventLinks calls gives the indexes the tests use: Event(0) is open,
    // Event(1) is close and Event(2) is paint. The names are those a script must give its
    // procedures to be linked.
    TTestDbSink()
        : TZeSinkDisp(TestDbEventsTypeInfo(), IID_ITestDbEvents), open_(AddEventLinks("Db_OpenDbComplete")),
          close_(AddEventLinks("Db_CloseDb")), paint_(AddEventLinks("Db_WillPaint")) {}

    // IDispatch comes in through both bases. Forwarding to TZeSinkDisp gives the two the same
    // reference count and the same dispatch through the type info.
    KORVO_FORWARD_IDISPATCH(TZeSinkDisp)

    HRESULT OpenDbComplete(IDispatch* aDb, const std::string& aName, bool aReadOnly) override {
        // The arguments are built by a lambda so that the work is done only when a script is
        // linked to the event. The lambda captures by reference and must run before this method
        // returns.
        return Fire(open_, [&] {
            ++argumentsBuilt;
            return std::vector<Variant>{Variant(aDb), Variant(aName), Variant(aReadOnly)};
        });
    }
    // There are no arguments to put off building, so the links are invoked directly.
    HRESULT CloseDb() override { return close_.Invoke(); }
    HRESULT WillPaint(int32_t aStage) override {
        return Fire(paint_, [&] { return std::vector<Variant>{Variant(aStage)}; });
    }

    // Counts the argument lists built for OpenDbComplete only; WillPaint builds its list without
    // counting.
    int argumentsBuilt = 0;

protected:
    bool GetInterface(const IID& iid, void** object) override {
        // The event interface is tried first; the other requests go to the base, which does not
        // know ITestDbEvents.
        return AnswerInterfaces<ITestDbEvents>(this, iid, object) || TZeSinkDisp::GetInterface(iid, object);
    }

private:
    // References to link lists obtained from the base in the constructor. Members are initialised
    // in the order they are declared, not in the order of the initialiser list, so moving one of
    // these lines would also renumber the events.
    TZeEventLinks& open_;
    TZeEventLinks& close_;
    TZeEventLinks& paint_;
};

// An outside client's sink: records what it hears.
class TOutsideSink final : public TInterfacedObject, public ITestDbEvents {
public:
    // ITestDbEvents brings its own pure IUnknown methods; this sends them to the one reference
    // count in TInterfacedObject.
    KORVO_FORWARD_IUNKNOWN(TInterfacedObject)
    HRESULT GetTypeInfoCount(uint32_t* count) override {
        *count = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(uint32_t, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(const IID&, const std::string*, uint32_t, LCID, DISPID*) override {
        return DISP_E_UNKNOWNNAME;
    }
    HRESULT Invoke(DISPID, const IID&, LCID, uint16_t, DISPPARAMS*, Variant*, EXCEPINFO*, uint32_t*) override {
        return DISP_E_MEMBERNOTFOUND;
    }
    // Keeps the name alone, so a test can tell one opening from another; the database and the
    // read-only flag go unrecorded.
    HRESULT OpenDbComplete(IDispatch*, const std::string& aName, bool) override {
        Heard.push_back("open " + aName);
        return S_OK;
    }
    HRESULT CloseDb() override {
        Heard.push_back("close");
        return S_OK;
    }
    HRESULT WillPaint(int32_t) override {
        Heard.push_back("paint");
        return S_OK;
    }
    std::vector<std::string> Heard;

protected:
    bool GetInterface(const IID& iid, void** object) override {
        return AnswerInterfaces<IDispatch, ITestDbEvents>(this, iid, object) ||
               TInterfacedObject::GetInterface(iid, object);
    }
};

// The handler names must match those passed to AddEventLinks in TTestDbSink: the sink links
// scripts by its own names, while this table feeds the catalogue.
const TZeEventInfo kDbEvents[] = {
    {"Db_OpenDbComplete", "aDb, aName, aReadOnly", "База открыта", "Вызывается после открытия базы"},
    {"Db_CloseDb", "", "База закрыта", "Вызывается после закрытия базы"},
    {"Db_WillPaint", "aStage", "Перед отрисовкой", "Вызывается перед отрисовкой"},
};

// The concrete source: one point, its internal sink, one catalogue child.
class TTestDbSource final : public TZeEventSource {
public:
    // The order matters: the connection point and the sink have to be in place before ConnectSinks
    // joins them. As this happens during construction, the internal sink takes the first cookie,
    // and a client advised later gets 2.
    TTestDbSource(IUnknown* controller, TContextCards* cards)
        : TZeEventSource(controller, cards), sink(new TTestDbSink()) {
        Points().CreateConnectionPoint(IID_ITestDbEvents);
        AddSink(sink.Get());
        const ComPtr<TZeEventInfoList> child(new TZeEventInfoList("База данных", kDbEvents));
        TZeEventInfoList* const children[] = {child.Get()};
        Catalogue().AddChildren(children);
        ConnectSinks();
    }
    ComPtr<TTestDbSink> sink;

protected:
    // Protected, so the source cannot be deleted directly or put on the stack; it goes when its
    // last reference is released.
    ~TTestDbSource() override = default;
};

// The automation object owning the source: it answers the source's
// IConnectionPointContainer.
class TTestDbOwner final : public TInterfacedObject {
public:
    // The owner passes itself as the controller while it is still being constructed. The cast
    // picks the base through which it is converted to IUnknown.
    explicit TTestDbOwner(TContextCards* cards)
        : source(new TTestDbSource(static_cast<TInterfacedObject*>(this), cards)) {}
    HRESULT QueryInterface(const IID& iid, void** object) override {
        // Only this interface is handed on to the source. A client thus reaches the connection
        // points through the owner, as the tests do.
        if (iid == IID_IConnectionPointContainer) return source->QueryInterface(iid, object);
        return TInterfacedObject::QueryInterface(iid, object);
    }
    const ComPtr<TTestDbSource> source;

protected:
    ~TTestDbOwner() override = default;
};

// Release returns the count left after it, which is the count from before the AddRef: an object
// with 3 references goes to 4 and back, and 3 is returned. The object must be alive with at least
// one reference, or this Release would be its last.
uint32_t RefCountOf(IUnknown* object) {
    object->AddRef();
    return object->Release();
}

class ScriptEventSinksTest : public test::ScriptingUITest {
protected:
    // Each test gets a new owner, so links, event counts and cookies start afresh.
    void SetUp() override { owner = ComPtr<TTestDbOwner>(new TTestDbOwner(cards.Get())); }

    TTestDbSource& Source() const { return *owner->source; }
    TTestDbSink& Sink() const { return *Source().sink; }
    // The lambda drops the HRESULT of OpenDbComplete. Tests that check a result call the sink
    // directly.
    void RaiseOpen(IDispatch* db, const std::string& name, bool readOnly) {
        Source().Raise<ITestDbEvents>([&](ITestDbEvents& s) { s.OpenDbComplete(db, name, readOnly); });
    }

    // Declared before owner and so destroyed after it: the source is let go while the card list
    // still exists.
    ComPtr<TContextCards> cards{new TContextCards()};
    ComPtr<TTestDbOwner> owner;
};

constexpr char kTwoHandlers[] =
    "var log = '';\n"
    "function Db_OpenDbComplete(aDb, aName, aReadOnly) {\n"
    "  log += tag + ':' + aName + ':' + typeof aName + ':' + aReadOnly + ':' + typeof aReadOnly + ':' + aDb.Count + ';';\n"
    "  aDb.Add(tag);\n"
    "}\n"
    "function Db_CloseDb() { log += tag + ':close;'; }\n"
    "function Log() { return log; }\n";

// Checks that links are keyed by card number and event: connecting the same script again adds the
// links that are missing and repeats none.
TEST_F(ScriptEventSinksTest, ProceduresOfEventNamesBecomeHandlersOncePerCard) {
    test::TJScriptRun script;
    script.Parse(std::string("var tag = 'A';\n") + kTwoHandlers);
    const ComPtr<IZeContextCard> card = CreateContextCard(cards.Get());
    const int32_t key = CardNumberOf(card.Get());

    Source().ConnectScript(key, script.Dispatch());
    // Counts the events the sink declares, not those with a handler; the script has only two of
    // the three.
    ASSERT_EQ(Sink().EventCount(), 3u);
    EXPECT_EQ(Sink().Event(0).Name(), "Db_OpenDbComplete");
    EXPECT_EQ(Sink().Event(0).Count(), 1);
    EXPECT_EQ(Sink().Event(1).Count(), 1);
    EXPECT_EQ(Sink().Event(2).Count(), 0); // no Db_WillPaint in the script
    EXPECT_EQ(Sink().Event(0).Link(0)->Key(), key);
    EXPECT_EQ(Sink().Event(0).Link(0)->Dispatch(), script.Dispatch());

    // Connecting again under the same card adds nothing.
    Source().ConnectScript(key, script.Dispatch());
    EXPECT_EQ(Sink().Event(0).Count(), 1);
    EXPECT_EQ(Sink().Event(1).Count(), 1);

    // A procedure added later is a handler only after the next connection.
    script.Parse("function Db_WillPaint(aStage) { log += 'paint' + aStage + ';'; }");
    // The procedure exists in the script by now, but the event has no link yet, so the 3 is lost
    // and the log stays empty.
    Source().Raise<ITestDbEvents>([](ITestDbEvents& s) { s.WillPaint(3); });
    EXPECT_EQ(script.Call("Log"), Variant(""));
    Source().ConnectScript(key, script.Dispatch());
    EXPECT_EQ(Sink().Event(2).Count(), 1);
    // The second connection linked Db_WillPaint and left the existing open link single.
    EXPECT_EQ(Sink().Event(0).Count(), 1);
    Source().Raise<ITestDbEvents>([](ITestDbEvents& s) { s.WillPaint(4); });
    EXPECT_EQ(script.Call("Log"), Variant("paint4;"));
}

// Follows one event along both ways, to an outside client through the connection point and to
// scripts through the internal sink, then removes one card to see that only its own links go.
TEST_F(ScriptEventSinksTest, EventsReachOutsideSinksAndScriptsUntilTheirCardGoes) {
    const ComPtr<TOutsideSink> outside(new TOutsideSink());
    const ComPtr<IConnectionPointContainer> container = QueryInterfaceAs<IConnectionPointContainer>(owner.Get());
    ASSERT_TRUE(container);
    const ComPtr<IZeEventSourceInternal> internal = QueryInterfaceAs<IZeEventSourceInternal>(container);
    ASSERT_TRUE(internal);
    EXPECT_EQ(internal->GetEventSource(), &Source());
    ComPtr<IConnectionPoint> point;
    ASSERT_EQ(container->FindConnectionPoint(IID_ITestDbEvents, point.Put()), S_OK);
    uint32_t cookie = 0;
    // The cast picks the event interface of the sink as the pointer to advise; the cookie is what
    // Unadvise needs at the end.
    ASSERT_EQ(point->Advise(static_cast<ITestDbEvents*>(outside.Get()), &cookie), S_OK);
    EXPECT_EQ(cookie, 2u); // the internal sink came first

    // Without links the internal sink builds no arguments.
    RaiseOpen(nullptr, "пусто", false);
    // The outside sink hears the event with no script connected, since it does not depend on the
    // links.
    EXPECT_EQ(outside->Heard, std::vector<std::string>{"open пусто"});

    test::TJScriptRun first;
    first.Parse(std::string("var tag = 'A';\n") + kTwoHandlers);
    test::TJScriptRun second;
    second.Parse(std::string("var tag = 'B';\n") + kTwoHandlers);
    ComPtr<IZeContextCard> firstCard = CreateContextCard(cards.Get());
    const ComPtr<IZeContextCard> secondCard = CreateContextCard(cards.Get());
    Source().ConnectScript(CardNumberOf(firstCard.Get()), first.Dispatch());
    Source().ConnectScript(CardNumberOf(secondCard.Get()), second.Dispatch());

    const ComPtr<test::TTestList> db(new test::TTestList());
    RaiseOpen(db.Get(), "Карта", true);
    // One list was built for two handlers, and the earlier opening without links added none, so
    // the count is 1 after two events.
    EXPECT_EQ(Sink().argumentsBuilt, 1);
    // Both logs show aName as a string and aReadOnly as a boolean. Script A saw Count 0 and added
    // its tag, so script B saw 1.
    EXPECT_EQ(first.Call("Log"), Variant("A:Карта:string:true:boolean:0;"));
    EXPECT_EQ(second.Call("Log"), Variant("B:Карта:string:true:boolean:1;"));
    // The handlers ran in the order the scripts were connected.
    ASSERT_EQ(db->Items.size(), 2u);
    EXPECT_EQ(db->Items[0], Variant("A"));
    EXPECT_EQ(db->Items[1], Variant("B"));
    EXPECT_EQ(outside->Heard, (std::vector<std::string>{"open пусто", "open Карта"}));

    // The first card goes: its links and its IDispatch with it.
    const uint32_t held = RefCountOf(first.Dispatch());
    // firstCard is the reference the test holds on this card. Dropping it ends the card, and the
    // source then removes the links with its number.
    firstCard.Reset();
    EXPECT_EQ(RefCountOf(first.Dispatch()), held - 2); // the open and close links
    EXPECT_EQ(Sink().Event(0).Count(), 1);
    Source().Raise<ITestDbEvents>([](ITestDbEvents& s) { s.CloseDb(); });
    // The first script's log has not grown: its close link went with the card, though the script
    // itself is still alive.
    EXPECT_EQ(first.Call("Log"), Variant("A:Карта:string:true:boolean:0;"));
    EXPECT_EQ(second.Call("Log"), Variant("B:Карта:string:true:boolean:1;B:close;"));
    EXPECT_EQ(outside->Heard.back(), "close");

    // Events also come late-bound through the internal sink's IDispatch.
    EXPECT_EQ(test::CallId(static_cast<ITestDbEvents*>(&Sink()), 2), Variant());
    // Id 2 is CloseDb in the dispatch table. The call goes straight to the internal sink, not
    // through Raise, so the remaining script logs a second close.
    EXPECT_EQ(second.Call("Log"), Variant("B:Карта:string:true:boolean:1;B:close;B:close;"));
    EXPECT_EQ(point->Unadvise(cookie), S_OK);
}

// The first handler drops the second script's card while CloseDb is still going through its links.
// The loop must cope with a link that vanishes under it and must not call the stopped script.
TEST_F(ScriptEventSinksTest, AHandlerThatStopsAnotherScriptDuringTheEventIsSafe) {
    test::TJScriptRun first;
    test::TJScriptRun second;
    ComPtr<IZeContextCard> secondCard = CreateContextCard(cards.Get());
    const ComPtr<test::TTestList> stopper(new test::TTestList());
    // Captures the card variable by reference, so that Pump, called from the script, resets the
    // very reference the test holds.
    stopper->OnPump = [&] { secondCard.Reset(); };
    first.AddItem("Stopper", ComPtr<IDispatch>(stopper.Get()));
    first.Parse("function Db_CloseDb() { Stopper.Pump(); }");
    second.Parse("var closed = 0; function Db_CloseDb() { closed++; } function Closed() { return closed; }");
    const ComPtr<IZeContextCard> firstCard = CreateContextCard(cards.Get());
    // The stopping script has to be connected first. Handlers run in the order of connection, so
    // the card that was created first still has its script called second.
    Source().ConnectScript(CardNumberOf(firstCard.Get()), first.Dispatch());
    Source().ConnectScript(CardNumberOf(secondCard.Get()), second.Dispatch());

    EXPECT_EQ(Sink().CloseDb(), S_OK);
    EXPECT_EQ(second.Call("Closed"), Variant(0)); // stopped before its turn
    // Only the link of the stopping script is left.
    EXPECT_EQ(Sink().Event(1).Count(), 1);
}

// The failing script is connected first, so if its exception ended the event the other script
// would record nothing.
TEST_F(ScriptEventSinksTest, AFailingHandlerDoesNotKeepTheOthersFromTheEvent) {
    test::TJScriptRun failing;
    failing.Parse("function Db_WillPaint(aStage) { throw new Error('сбой ' + aStage); }");
    test::TJScriptRun other;
    other.Parse("var stages = ''; function Db_WillPaint(aStage) { stages += aStage; }\n"
                "function Stages() { return stages; }");
    const ComPtr<IZeContextCard> first = CreateContextCard(cards.Get());
    const ComPtr<IZeContextCard> second = CreateContextCard(cards.Get());
    Source().ConnectScript(CardNumberOf(first.Get()), failing.Dispatch());
    Source().ConnectScript(CardNumberOf(second.Get()), other.Dispatch());

    // Called on the sink itself to see the result: the failure is reported although the second
    // handler also ran.
    EXPECT_TRUE(Failed(Sink().WillPaint(7)));
    EXPECT_EQ(other.Call("Stages"), Variant("7"));
    EXPECT_TRUE(Failed(Sink().WillPaint(8)));
    // stages is a string, so 7 and then 8 give "78" and not 15. The second round also shows that a
    // failure leaves both links in place.
    EXPECT_EQ(other.Call("Stages"), Variant("78"));
}

// Moves the source to another card list, then ends a card in each list to see which one takes the
// link away.
TEST_F(ScriptEventSinksTest, ContextCardsOfAnotherListAreFollowedAfterTheMove) {
    const ComPtr<TContextCards> other(new TContextCards());
    test::TJScriptRun script;
    script.Parse("function Db_CloseDb() {}");
    ComPtr<IZeContextCard> oldCard = CreateContextCard(cards.Get());
    Source().SetContextCards(other.Get());
    EXPECT_EQ(Source().ContextCards(), other.Get());
    ComPtr<IZeContextCard> newCard = CreateContextCard(other.Get());
    // Without equal numbers the test would prove little: the old card has the very number the link
    // is keyed by, so only the change of list keeps the link when that card goes.
    ASSERT_EQ(CardNumberOf(oldCard.Get()), CardNumberOf(newCard.Get()));
    Source().ConnectScript(CardNumberOf(newCard.Get()), script.Dispatch());
    oldCard.Reset(); // the old list is not followed any more
    EXPECT_EQ(Sink().Event(1).Count(), 1);
    newCard.Reset();
    EXPECT_EQ(Sink().Event(1).Count(), 0);
}

// The search goes depth first, children before a list's own entries. App_Start stands in three
// lists with different captions, so the caption returned tells which list answered.
TEST(ScriptEventCatalogue, FindEntrySearchesChildrenFirstWithExactCase) {
    const TZeEventInfo rootEntries[] = {{"App_Start", "", "Корень", "корень"}, {"App_Only", "", "Только", ""}};
    const TZeEventInfo firstEntries[] = {{"Db_Open", "aDb", "Открыта", ""}};
    const TZeEventInfo deepEntries[] = {{"App_Start", "aMode", "Вложенный", "вложенный"}};
    const TZeEventInfo lastEntries[] = {{"App_Start", "x", "Последний", ""}};
    const ComPtr<TZeEventInfoList> root(new TZeEventInfoList("", rootEntries));
    const ComPtr<TZeEventInfoList> first(new TZeEventInfoList("Первая", firstEntries));
    const ComPtr<TZeEventInfoList> deep(new TZeEventInfoList("Вложенная", deepEntries));
    const ComPtr<TZeEventInfoList> last(new TZeEventInfoList("Последняя", lastEntries));
    TZeEventInfoList* const firstChildren[] = {deep.Get()};
    first->AddChildren(firstChildren);
    // The null pointer in the middle is skipped, so two children remain and "Последняя" has index
    // 1, not 2.
    TZeEventInfoList* const rootChildren[] = {first.Get(), nullptr, last.Get()};
    root->AddChildren(rootChildren);
    ASSERT_EQ(root->ChildCount(), 2);
    EXPECT_EQ(root->GetChild(1)->Name(), "Последняя");

    const struct {
        const char* name;
        bool found;
        const char* caption;
    } cases[] = {
        {"App_Start", true, "Вложенный"}, // a child's child wins over a later child and the root
        {"Db_Open", true, "Открыта"},
        {"App_Only", true, "Только"}, // the root's own entry
        {"app_start", false, ""},     // letter case counts
        {"DB_OPEN", false, ""},
        {"Missing", false, ""},
    };
    for (const auto& c : cases) {
        // Made anew for each case with a marker in HandlerName. A miss must leave the entry as it
        // was, so the marker stays and the caption is still the empty one set here.
        TZeEventInfo entry{"unchanged", "", "", ""};
        EXPECT_EQ(root->FindEntry(c.name, entry), c.found) << c.name;
        EXPECT_EQ(entry.Caption, c.found ? c.caption : "") << c.name;
        if (!c.found) {
            EXPECT_EQ(entry.HandlerName, "unchanged");
        }
    }
    TZeEventInfo entry;
    // Asked directly, the nested list finds its own entry and fills in the other fields too.
    ASSERT_TRUE(deep->FindEntry("App_Start", entry));
    EXPECT_EQ(entry.Params, "aMode");
    EXPECT_EQ(entry.Description, "вложенный");
}

} // namespace
} // namespace korvo
