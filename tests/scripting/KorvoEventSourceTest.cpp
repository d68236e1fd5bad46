// The program's event source with real script engines: binding of script
// runs through a module, the failure handling of each kind of event, outside
// subscribers in advise order, and the arguments as scripts and outside
// sinks receive them.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "scripting/JScriptRun.h"
#include "scripting/KorvoEventSourceRig.h"

namespace korvo::test {
namespace {

// Fires the source's events and compares what two kinds of listeners record: scripts, whose
// App.Add calls land in owner, and outside sinks, which write tagged lines into journal.
// ConnectScript links a script's procedures to events by name under a card number;
// RemoveLinksOfCard, or stopping the module that made the links, takes them away. The source's
// dispatchers carry those links and subscribe to the connection points first, so scripts hear an
// event before outside sinks. Source, owner and journal are new for each test, while the shared
// ErrorManager is cleared before and after it.
class KorvoEventSourceTest : public KorvoEventSourceRigTest {
protected:
    // A module whose programs are bound to the event source too.
    void UseModuleOverSource() {
        TZeEventSource* const sources[] = {source.Get()};
        // Replaces the module held by the fixture, so it comes before AddProgram and Start. From
        // then on Start does the linking that other tests do by calling ConnectScript.
        module = ComPtr<TScriptingModule>(new TScriptingModule(site.Get(), "M", nullptr, sources));
    }
    // Link counts of every event of every dispatcher, dispatcher by dispatcher.
    std::vector<std::vector<int>> LinkCounts() const {
        // An event without links still gives a 0, so each row is as long as its dispatcher's event
        // list and the whole table can be compared in one step.
        std::vector<std::vector<int>> counts;
        for (const ComPtr<TZeSinkDisp>& sink : source->Sinks()) {
            counts.emplace_back();
            for (size_t i = 0; i < sink->EventCount(); ++i)
                counts.back().push_back(sink->Event(i).Count());
        }
        return counts;
    }
};

TEST_F(KorvoEventSourceTest, CatalogueAndPointsFollowTheInterfaceOrder) {
    TZeEventInfoList& root = source->Catalogue();
    EXPECT_EQ(root.Name(), "");
    // The count is asserted, not just expected, because the loop below indexes six children. The
    // sizes also match the dispatchers' name lists further down, 7, 8, 6, 5, 3 and 8, which makes
    // 37 events in both.
    ASSERT_EQ(root.ChildCount(), 6);
    const std::vector<std::pair<std::string, size_t>> groups = {
        {"Korvo", 7},      {"Рисование БД", 8},   {"Системные объекты", 6}, {"Пространственные объекты", 5},
        {"Окно карты", 3}, {"Редакторы карты", 8}};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(root.GetChild(i)->Name(), groups[size_t(i)].first);
        EXPECT_EQ(root.GetChild(i)->Entries().size(), groups[size_t(i)].second);
    }
    TZeEventInfo entry;
    // The search starts at the root, although the entries belong to its child groups, and takes
    // the full name that a script's procedure has.
    ASSERT_TRUE(root.FindEntry("MapEditors_AddGlues", entry));
    EXPECT_EQ(entry.Params, "aX, aY, aRadius, aGlues");
    EXPECT_EQ(entry.Caption, "Подравнивание");
    ASSERT_TRUE(root.FindEntry("DbSysObjects_UpdateComplete", entry));
    EXPECT_EQ(entry.Description, "Вызывается после обновлением системного объекта");

    // The dispatchers, in the interfaces' order, with their links in dispatch-id order.
    const std::vector<std::vector<std::string>> names = {
        {"Application_OpenDbComplete", "Application_DbWillClose", "Application_OpenProjectComplete",
         "Application_ProjectWillClose", "Application_LayerActivateComplete",
         "Application_SelectionChangeComplete", "Application_StateChangeComplete"},
        {"DbPaint_WillPaint", "DbPaint_PaintComplete", "DbPaint_ProjectWillPaint",
         "DbPaint_ProjectPaintComplete", "DbPaint_MapWillPaint", "DbPaint_MapPaintComplete",
         "DbPaint_LayerWillPaint", "DbPaint_LayerPaintComplete"},
        {"DbSysObjects_WillCreate", "DbSysObjects_CreateComplete", "DbSysObjects_WillUpdate",
         "DbSysObjects_UpdateComplete", "DbSysObjects_WillDelete", "DbSysObjects_DeleteComplete"},
        {"DbMapObjects_CreateComplete", "DbMapObjects_WillUpdate", "DbMapObjects_UpdateComplete",
         "DbMapObjects_WillDelete", "DbMapObjects_DeleteComplete"},
        {"MapWindow_WillPaint", "MapWindow_PaintComplete", "MapWindow_ViewChangeComplete"},
        {"MapEditors_Paint", "MapEditors_MouseMove", "MapEditors_MouseDown", "MapEditors_MouseUp",
         "MapEditors_KeyDown", "MapEditors_KeyUp", "MapEditors_AddGlues", "MapEditors_RepaintDragging"}};
    const IID iids[] = {IID_IKorvoApplicationSink,  IID_IKorvoDbPaintSink,   IID_IKorvoDbSysObjectsSink,
                        IID_IKorvoDbMapObjectsSink, IID_IKorvoMapWindowSink, IID_IKorvoMapEditorsSink};
    ASSERT_EQ(source->Sinks().size(), 6u);
    for (size_t s = 0; s < 6; ++s) {
        const TZeSinkDisp& sink = *source->Sinks()[s];
        EXPECT_EQ(sink.EventIid(), iids[s]);
        // The dispatcher is already advised when the constructor returns. Scripts hear events
        // through it, so this cookie is what puts them ahead of subscribers that come later.
        EXPECT_EQ(sink.Cookie(), 1u) << "the dispatcher is the point's first subscriber";
        ASSERT_EQ(sink.EventCount(), names[s].size());
        for (size_t e = 0; e < names[s].size(); ++e)
            EXPECT_EQ(sink.Event(e).Name(), names[s][e]);
    }

    // The library describes the map-objects sink without dispatch id 1.
    ComPtr<ITypeInfo> info;
    ASSERT_EQ(GetApplicationTypeLib()->GetTypeInfoOfGuid(IID_IKorvoDbMapObjectsSink, info.Put()), S_OK);
    const std::string names1[] = {"CreateComplete", "WillDelete"};
    DISPID ids[1] = {};
    EXPECT_EQ(info->GetIDsOfNames(&names1[0], 1, ids), S_OK);
    // Ids therefore run one higher than the place in the dispatcher's list: CreateComplete is
    // first and has 2, WillDelete is fourth and has 5.
    EXPECT_EQ(ids[0], 2);
    EXPECT_EQ(info->GetIDsOfNames(&names1[1], 1, ids), S_OK);
    EXPECT_EQ(ids[0], 5);
}

TEST_F(KorvoEventSourceTest, AModuleGetsOnlyTheEventsItDefinesOnceAndLosesThemWhenStopped) {
    UseModuleOverSource();
    TScript* const js = AddProgram("JS1", "JScript",
                                   "var log = [];\n"
                                   "function DbPaint_WillPaint(aSurface) { log.push('will'); }\n"
                                   "function Application_OpenDbComplete() {}\n"
                                   "function DbSysObjects_DeleteComplete(t, id, my) {}\n"
                                   "function DbMapObjects_WillDelete(id) {}\n"
                                   "function MapWindow_ViewChangeComplete() {}\n"
                                   "function MapEditors_KeyUp(k, s) {}\n");
    AddProgram("JS2", "JScript", "function Other() {}\n");
    module->Start();
    // JS1 defines one procedure in each group and JS2 none that names an event, so each row has a
    // single 1. MapEditors_KeyUp, for example, is sixth in its group, which gives the 1 in sixth
    // place of the last row.
    const std::vector<std::vector<int>> bound = {
        {1, 0, 0, 0, 0, 0, 0},   {1, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 1}, {0, 0, 0, 1, 0}, {0, 0, 1},
        {0, 0, 0, 0, 0, 1, 0, 0}};
    EXPECT_EQ(LinkCounts(), bound);

    // Binding the same run again adds nothing.
    const int32_t card = js->RunCardNumber();
    IDispatch* const script = source->Sinks()[1]->Event(0).Link(0)->Dispatch();
    // Card and dispatch are those of the link that Start made. If the repeated call added a second
    // link, WillPaint would be counted as 2 and the procedure would run twice for one event.
    source->ConnectScript(card, script);
    EXPECT_EQ(LinkCounts(), bound);

    // One event with a handler and two without: firing must leave the existing link on the same
    // dispatch object.
    source->FireDbWillPaint(nullptr);
    source->FireDbPaintComplete(nullptr);
    source->FireDbProjectWillPaint(nullptr, "P");
    EXPECT_EQ(source->Sinks()[1]->Event(0).Link(0)->Dispatch(), script);

    // The module takes its links off the source itself; the test makes no call to
    // RemoveLinksOfCard. A link left behind would keep calling into a stopped script.
    module->Stop();
    const std::vector<std::vector<int>> none = {
        {0, 0, 0, 0, 0, 0, 0},   {0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}, {0, 0, 0},
        {0, 0, 0, 0, 0, 0, 0, 0}};
    EXPECT_EQ(LinkCounts(), none);
    EXPECT_NE(std::find(releasedCards.begin(), releasedCards.end(), card), releasedCards.end());
}

TEST_F(KorvoEventSourceTest, ScriptProceduresHearOnlyTheirEvents) {
    TJScriptRun script;
    script.AddItem("App", ComPtr<IDispatch>(owner.Get()));
    // The strict comparison tells null from undefined, so "will true" also shows that a missing
    // surface arrives as a real null argument.
    script.Parse("function DbPaint_WillPaint(aSurface) { App.Add('will ' + (aSurface === null)); }\n");
    source->ConnectScript(5, script.Dispatch());
    source->FireDbWillPaint(nullptr);
    // The script has no procedure for this event, so nothing is added between the two WillPaint
    // lines.
    source->FireDbPaintComplete(nullptr);
    source->FireDbWillPaint(nullptr);
    EXPECT_EQ(ListLines(*owner), (std::vector<std::string>{"will true", "will true"}));
    // Links are removed by the card number given to ConnectScript. The WillPaint fired next finds
    // no procedure, and the list stays at two lines.
    source->RemoveLinksOfCard(5);
    source->FireDbWillPaint(nullptr);
    EXPECT_EQ(owner->Items.size(), 2u);
}

// One event of each failure policy, a VBScript handler that raises and an
// outside subscriber advised after the dispatcher.
TEST_F(KorvoEventSourceTest, FailingHandlersRaiseReportOrAreSwallowedByEvent) {
    struct Case {
        // Procedure is pasted after "Sub ", so it carries the parameter list where the event has
        // arguments. A null Iid means that no outside sink is advised, and a null Category that
        // ErrorManager must stay empty; Text is compared only when Category is set.
        const char* Procedure;
        std::function<void(TKorvoEventSource&)> Fire;
        const IID* Iid;
        bool Raises;
        const char* Category;
        const char* Text;
        std::vector<std::string> Actions;
    };
    // Two events for each outcome: the first pair passes the failure to the caller of the fire
    // method, the second pair turns it into an ErrorManager entry, and the last pair drops it
    // without a trace.
    const std::vector<Case> cases = {
        {"Application_DbWillClose",
         [](TKorvoEventSource& s) { s.FireAppDbWillClose(); },
         &IID_IKorvoApplicationSink,
         true,
         nullptr,
         nullptr,
         {}},
        {"DbSysObjects_DeleteComplete(t, id, my)",
         [](TKorvoEventSource& s) { s.FireSysObjectDeleteComplete(zesoLayer, "00010000000A", true); },
         &IID_IKorvoDbSysObjectsSink,
         true,
         nullptr,
         nullptr,
         {}},
        {"Application_LayerActivateComplete",
         [](TKorvoEventSource& s) { s.FireAppLayerActivateComplete(); },
         &IID_IKorvoApplicationSink,
         false,
         kKorvoNoticesCategory,
         kLayerActivateFailedText,
         {}},
        {"MapWindow_PaintComplete(aSurface)",
         [](TKorvoEventSource& s) { s.FireMapWindowPaintComplete(nullptr); },
         nullptr,
         false,
         kEventHandlersCategory,
         kPaintCompleteFailedText,
         {kFixHandlerAction}},
        {"DbPaint_WillPaint(aSurface)",
         [](TKorvoEventSource& s) { s.FireDbWillPaint(nullptr); },
         &IID_IKorvoDbPaintSink,
         false,
         nullptr,
         nullptr,
         {}},
        {"MapEditors_MouseMove(s, x, y)",
         [](TKorvoEventSource& s) { s.FireMapEditorsMouseMove(1, 2, 3); },
         &IID_IKorvoMapEditorsSink,
         false,
         nullptr,
         nullptr,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Procedure);
        // Each case gets its own source, so links and sinks of the case before don't hear this
        // event. The member is replaced as well because Advise subscribes on it.
        const ComPtr<TKorvoEventSource> fresh(
            new TKorvoEventSource(static_cast<IDispatch*>(owner.Get()), &cards()));
        source = fresh;
        journal.clear();
        ErrorManager().Clear();
        TJScriptRun script("VBScript");
        script.Parse(std::string("Sub ") + c.Procedure +
                     "\n  Err.Raise 5, \"Тест\", \"Сбой обработчика\"\nEnd Sub\n");
        source->ConnectScript(9, script.Dispatch());
        if (c.Iid) Advise(*c.Iid);

        bool raised = false;
        // EOleError is the only type expected here and must carry the description given to
        // Err.Raise. An exception of another type would not be caught and would fail the test.
        try {
            c.Fire(*source);
        } catch (const EOleError& e) {
            raised = true;
            EXPECT_NE(std::string(e.what()).find("Сбой обработчика"), std::string::npos) << e.what();
        }
        EXPECT_EQ(raised, c.Raises);
        if (c.Iid) {
            // A raised failure leaves the fire before the sink has its turn, which gives 0 lines.
            // A reported or dropped one ends with the dispatcher, and the sink still writes its
            // single line.
            EXPECT_EQ(journal.size(), c.Raises ? 0u : 1u) << "the later subscriber";
        }
        if (!c.Category) {
            // This covers raised and dropped failures alike: an exception that reaches the caller
            // is not reported a second time through ErrorManager.
            EXPECT_EQ(ErrorManager().GetCount(), 0);
            continue;
        }
        // Asserted because the next line reads entry 0. The script's own message is looked for in
        // Text, while the fixed sentence of the event is in Details.
        ASSERT_EQ(ErrorManager().GetCount(), 1);
        const TErrorResolver& entry = *ErrorManager().GetResolver(0);
        EXPECT_EQ(entry.Path(), c.Category);
        EXPECT_NE(entry.Text().find("Сбой обработчика"), std::string::npos) << entry.Text();
        EXPECT_EQ(entry.Details(), c.Text);
        std::vector<std::string> actions;
        for (const TResolveAction& action : entry.Actions())
            actions.push_back(action.Caption);
        // The two reported events differ here: MapWindow_PaintComplete offers the action to fix
        // the handler, Application_LayerActivateComplete offers none.
        EXPECT_EQ(actions, c.Actions);
    }
}

TEST_F(KorvoEventSourceTest, OutsideSubscribersFollowTheScriptsAndAFailureStopsTheRest) {
    TJScriptRun script;
    script.AddItem("App", ComPtr<IDispatch>(owner.Get()));
    script.Parse("function Application_OpenDbComplete() { App.Add('script'); }\n"
                 "function Application_DbWillClose() { App.Add('script close'); }\n");
    source->ConnectScript(3, script.Dispatch());
    const ComPtr<TOutsideKorvoSink> first = Advise(IID_IKorvoApplicationSink, "first");
    const ComPtr<TOutsideKorvoSink> second = Advise(IID_IKorvoApplicationSink, "second");
    // The failure is tied to one event name, so OpenDbComplete below still passes through both
    // sinks and shows the normal order before the broken one.
    first->FailOn = "DbWillClose";

    source->FireAppOpenDbComplete();
    EXPECT_EQ(ListLines(*owner), (std::vector<std::string>{"script"}));
    EXPECT_EQ(journal, (std::vector<std::string>{"first: OpenDbComplete", "second: OpenDbComplete"}));

    journal.clear();
    // The script comes first and finishes, the first sink writes its line and then fails, and the
    // exception ends the fire, so the second sink is not called.
    EXPECT_THROW(source->FireAppDbWillClose(), EOleError);
    EXPECT_EQ(ListLines(*owner), (std::vector<std::string>{"script", "script close"}));
    EXPECT_EQ(journal, (std::vector<std::string>{"first: DbWillClose"}));

    // An unadvised entry is skipped; a new subscriber takes it.
    ComPtr<IConnectionPoint> point;
    ASSERT_EQ(source->FindConnectionPoint(IID_IKorvoApplicationSink, point.Put()), S_OK);
    // cookies[0] belongs to the failing sink. Without it the same event runs to its end and no
    // longer throws.
    ASSERT_EQ(point->Unadvise(cookies[0]), S_OK);
    journal.clear();
    source->FireAppDbWillClose();
    EXPECT_EQ(journal, (std::vector<std::string>{"second: DbWillClose"}));
    Advise(IID_IKorvoApplicationSink, "third");
    // The new subscriber gets the freed cookie and with it the freed place. Calls follow these
    // places, not the time of advising, so "third" is heard before "second" below.
    EXPECT_EQ(cookies.back(), cookies[0]);
    journal.clear();
    source->FireAppStateChangeComplete();
    EXPECT_EQ(journal,
              (std::vector<std::string>{"third: StateChangeComplete", "second: StateChangeComplete"}));
}

TEST_F(KorvoEventSourceTest, ASubscriberWithoutTheInterfaceFailsTheFire) {
    const ComPtr<TOutsideKorvoSink> sink = Advise(IID_IKorvoMapEditorsSink);
    source->FireMapEditorsPaint(nullptr);
    EXPECT_EQ(journal, (std::vector<std::string>{"outside: Paint"}));
    // The sink stops answering for its interfaces only after one event has reached it. The failure
    // that follows shows that the interface is asked for when the event is fired, not just once in
    // Advise.
    sink->AnswersSinks = false;
    EXPECT_THROW(source->FireMapEditorsPaint(nullptr), EIntfCastError);
    // No subscriber at all: nothing happens.
    source->FireMapWindowViewChangeComplete();
    source->FireMapObjectWillDelete("X");
}

TEST_F(KorvoEventSourceTest, ArgumentsArriveConvertedInDeclaredOrder) {
    TJScriptRun script("VBScript");
    script.AddItem("App", ComPtr<IDispatch>(owner.Get()));
    // CInt turns VBScript's True into -1, the number the outside sink writes, so both lines can
    // show the flag alike. IsObject is True for Nothing as well, which is why a null object gives
    // "True" here and "nil" outside. AddGlues multiplies by ten to keep the fraction in a whole
    // number: 1.5 becomes 15 and -2.5 becomes -25, while the outside line has them cut to 1 and
    // -2.
    script.Parse(
        "Sub DbPaint_LayerWillPaint(aSurface, aLayerID, aVisible)\n"
        "  App.Add \"LayerWillPaint \" & aLayerID & \" \" & CInt(aVisible)\n"
        "End Sub\n"
        "Sub DbPaint_MapPaintComplete(aSurface, aMapID, aVisible)\n"
        "  App.Add \"MapPaintComplete \" & aMapID & \" \" & CInt(aVisible)\n"
        "End Sub\n"
        "Sub DbSysObjects_CreateComplete(aSysObjectType, aSysObject, aMy)\n"
        "  App.Add \"CreateComplete \" & aSysObjectType & \" \" & IsObject(aSysObject) & \" \" & CInt(aMy)\n"
        "End Sub\n"
        "Sub DbSysObjects_DeleteComplete(aSysObjectType, aSysObjectID, aMy)\n"
        "  App.Add \"DeleteComplete \" & aSysObjectType & \" \" & aSysObjectID & \" \" & CInt(aMy)\n"
        "End Sub\n"
        "Sub DbMapObjects_UpdateComplete(aMapObjectID, aMy)\n"
        "  App.Add \"MapUpdateComplete \" & aMapObjectID & \" \" & CInt(aMy)\n"
        "End Sub\n"
        "Sub MapEditors_MouseDown(aButton, aShift, aX, aY)\n"
        "  App.Add \"MouseDown \" & aButton & \" \" & aShift & \" \" & aX & \" \" & aY\n"
        "End Sub\n"
        "Sub MapEditors_KeyDown(aKey, aShift)\n"
        "  App.Add \"KeyDown \" & aKey & \" \" & aShift\n"
        "End Sub\n"
        "Sub MapEditors_AddGlues(aX, aY, aRadius, aGlues)\n"
        "  App.Add \"AddGlues \" & CLng(aX * 10) & \" \" & CLng(aY * 10) & \" \" & aRadius & \" \" & (aGlues "
        "Is Nothing)\n"
        "End Sub\n");
    source->ConnectScript(4, script.Dispatch());
    // Each case in the table expects an outside line, and its event belongs to one of these three
    // points. The default tag gives the "outside: " prefix.
    Advise(IID_IKorvoDbPaintSink);
    Advise(IID_IKorvoDbSysObjectsSink);
    Advise(IID_IKorvoMapEditorsSink);

    struct Case {
        std::function<void(TKorvoEventSource&)> Fire;
        std::string Script;
        std::string Outside;
    };
    // Oversized values show the narrowing before delivery. A shift state keeps its low seven bits:
    // 0xFF arrives as 127, and zessCtrl with 0x100 added arrives as 4. A key keeps its low sixteen
    // bits, so 0x1FFFF arrives as 65535. The differing numbers in MouseDown would reveal arguments
    // passed in the wrong order.
    const std::vector<Case> cases = {
        {[](TKorvoEventSource& s) { s.FireDbLayerWillPaint(nullptr, "L1", true); }, "LayerWillPaint L1 -1",
         "outside: LayerWillPaint L1 -1"},
        {[](TKorvoEventSource& s) { s.FireDbMapPaintComplete(nullptr, "M1", false); },
         "MapPaintComplete M1 0", "outside: MapPaintComplete M1 0"},
        {[](TKorvoEventSource& s) { s.FireSysObjectCreateComplete(zesoStyle, nullptr, true); },
         "CreateComplete 5 True -1", "outside: CreateComplete 5 nil -1"},
        {[](TKorvoEventSource& s) { s.FireSysObjectDeleteComplete(zesoArea, "0001000000A1", false); },
         "DeleteComplete 0 0001000000A1 0", "outside: DeleteComplete 0 0001000000A1 0"},
        {[](TKorvoEventSource& s) { s.FireMapEditorsMouseDown(zembRight, 0xFF, 10, -20); },
         "MouseDown 1 127 10 -20", "outside: MouseDown 1 127 10 -20"},
        {[](TKorvoEventSource& s) { s.FireMapEditorsKeyDown(0x1FFFF, zessCtrl | 0x100); }, "KeyDown 65535 4",
         "outside: KeyDown 65535 4"},
        {[](TKorvoEventSource& s) { s.FireMapEditorsAddGlues(nullptr, 1.5, -2.5, 3); },
         "AddGlues 15 -25 3 True", "outside: AddGlues 1 -2 3 nil"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Script);
        // Both records are emptied for each case, because the checks compare them whole: exactly
        // one line from the script and one from the sink.
        owner->Items.clear();
        journal.clear();
        c.Fire(*source);
        EXPECT_EQ(ListLines(*owner), std::vector<std::string>{c.Script});
        EXPECT_EQ(journal, std::vector<std::string>{c.Outside});
    }
    // A map-objects event has no outside subscriber here: only the script hears it.
    owner->Items.clear();
    source->FireMapObjectUpdateComplete("0001000000E1", true);
    EXPECT_EQ(ListLines(*owner), std::vector<std::string>{"MapUpdateComplete 0001000000E1 -1"});
}

TEST_F(KorvoEventSourceTest, LateBoundCallsOfADispatcherReachTheScripts) {
    TJScriptRun script;
    script.AddItem("App", ComPtr<IDispatch>(owner.Get()));
    script.Parse("function DbPaint_LayerPaintComplete(aSurface, aLayerID, aVisible) {\n"
                 "  App.Add(aLayerID + ' ' + aVisible + ' ' + (aSurface === null));\n"
                 "}\n"
                 "function MapEditors_MouseUp(aButton, aShift, aX, aY) { App.Add([aButton, aShift, aX, "
                 "aY].join(' ')); }\n");
    source->ConnectScript(2, script.Dispatch());
    IDispatch* const paint = source->Sinks()[1].Get();
    // The call goes to the dispatcher by id, without a fire method. Id 8 is the eighth DbPaint
    // event, LayerPaintComplete, and id 4 below is the fourth MapEditors event, MouseUp. The
    // arguments are listed in declared order and have to reach the procedure in that order.
    CallId(paint, 8, {Variant(static_cast<IDispatch*>(nullptr)), Variant("L2"), Variant(true)});
    IDispatch* const editors = source->Sinks()[5].Get();
    CallId(editors, 4, {Variant(zembMiddle), Variant(zessShift | zessDouble), Variant(5), Variant(6)});
    EXPECT_EQ(ListLines(*owner), (std::vector<std::string>{"L2 true true", "2 65 5 6"}));
}

TEST_F(KorvoEventSourceTest, StoredObjectsReachSubscribersThroughTheBoundCallback) {
    const ComPtr<TOutsideKorvoSink> sink = Advise(IID_IKorvoDbSysObjectsSink);
    const ComPtr<TTestList> automation(new TTestList());
    int userData = 0;
    void* seen = nullptr;
    source->SetUserData(&userData);
    // The callback supplies the automation object that subscribers receive for a stored object. It
    // is called here even though the stored object is null, and its first argument is the pointer
    // set by SetUserData.
    source->SetStoredObjectCallback([&](void* data, TStoredObject*) {
        seen = data;
        return ComPtr<IDispatch>(automation.Get());
    });
    source->FireSysObjectWillUpdate(zesoLayer, nullptr);
    EXPECT_EQ(seen, &userData);
    // Compared by address: the sink must get the very object that the callback returned.
    EXPECT_EQ(sink->LastObject, static_cast<IDispatch*>(automation.Get()));
    EXPECT_EQ(journal, std::vector<std::string>{"outside: WillUpdate 4 object"});

    // The source outlives this test body, while the callback refers to local variables and the
    // user data points to one, so both are taken back before the end. Without a callback the sink
    // receives no object and writes nil.
    source->SetStoredObjectCallback({});
    source->SetUserData(nullptr);
    journal.clear();
    source->FireSysObjectWillDelete(zesoLayer, nullptr);
    EXPECT_EQ(journal, std::vector<std::string>{"outside: WillDelete 4 nil"});
}

} // namespace
} // namespace korvo::test
