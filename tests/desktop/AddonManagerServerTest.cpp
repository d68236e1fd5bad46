// The add-on manager in the main window against the built KorvoServer: the
// add-ons of the test add-on library, found through the registry stand-in,
// come with the project (their macros as menu items and buttons), hear the
// project, selection and map-object changes they take, have their failures
// shown and go with the project; the project service of the add-on interface.
#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QMenuBar>

#include <dlfcn.h>

#include <string>
#include <utility>
#include <vector>

#include "automation/KorvoApplicationImpl.h"
#include "baseui/VirtualKeys.h"
#include "desktop/AddonManager.h"
#include "desktop/GisModulesForms.h"
#include "desktop/MainFormProjectScene.h"
#include "desktop/Q7AddonLists.h"
#include "desktop/Q7AddonMapView.h"
#include "desktop/Q7AddonOuter.h"
#include "desktop/Q7AddonProject.h"
#include "platform/CodePages.h"
#include "platform/Registry.h"
#include "support/ModalForms.h"
#include "support/TestQ7AddOns.h"

namespace korvo::test {
namespace {

// The class IDs differ in their last byte alone. GUIDToString turns each into both the registry
// key and the module list entry, so it is what ties a profile to its add-on. The names are not
// binding: some tests list kDatabaseAddOn among the program's modules, not the database's.
constexpr TGUID kGlobalAddOn{0x5C1E0A71, 0x2B3D, 0x4F60, {0x91, 0x2A, 0x0B, 0x7C, 0x3D, 0x4E, 0x5F, 0x01}};
constexpr TGUID kDatabaseAddOn{0x5C1E0A71, 0x2B3D, 0x4F60, {0x91, 0x2A, 0x0B, 0x7C, 0x3D, 0x4E, 0x5F, 0x02}};
constexpr TGUID kInactiveAddOn{0x5C1E0A71, 0x2B3D, 0x4F60, {0x91, 0x2A, 0x0B, 0x7C, 0x3D, 0x4E, 0x5F, 0x03}};
constexpr TGUID kLocalServerAddOn{0x5C1E0A71, 0x2B3D, 0x4F60, {0x91, 0x2A, 0x0B, 0x7C, 0x3D, 0x4E, 0x5F, 0x04}};
constexpr TGUID kFailingInfoAddOn{0x5C1E0A71, 0x2B3D, 0x4F60, {0x91, 0x2A, 0x0B, 0x7C, 0x3D, 0x4E, 0x5F, 0x05}};

using TParams = std::vector<std::pair<int32_t, std::string>>;
constexpr int32_t kObjectEvents = aeObjectCreated | aeObjectDeleted | aeObjectChanged;

// The control of the test library, loaded once for the program's life.
TTestAddOnControl* LibraryControl() {
    // The static initialiser runs once, and a null result is kept as well, so a failed load is not
    // retried. The library is not closed, which keeps the pointer valid for all tests. Add-ons
    // created from the same path record into this same control, and that is how the tests see
    // their calls and events.
    static TTestAddOnControl* const control = [] {
        void* library = dlopen(KORVO_TEST_Q7ADDON, RTLD_NOW | RTLD_LOCAL);
        if (!library) return static_cast<TTestAddOnControl*>(nullptr);
        // A library without the entry point gives null just as a library that will not load does.
        // SetUp turns both into a failed assertion that prints the path.
        const auto entry = reinterpret_cast<TTestQ7AddOnControlEntry>(dlsym(library, "TestQ7AddOnControl"));
        return entry ? entry() : nullptr;
    }();
    return control;
}

// Builds the attributes of one macro. The path separates menu levels with a backslash. Tests leave
// the path empty for a macro that is to have just a button, and the toolbar empty for one with
// just a menu item.
TQ7MacroAttrs Macro(int32_t id, const std::string& path, const std::string& toolbar, const std::string& group,
                    int32_t shortCut = 0) {
    // Fields not set below stay zero, BitmapID among them. The glyph test fills that one in
    // afterwards.
    TQ7MacroAttrs attrs{};
    attrs.MacroID = id;
    // The hint carries the ID, so a menu item's status tip tells which macro it is bound to: macro
    // 11 gives "Макрос 11".
    TextToShortString("Макрос " + std::to_string(id), attrs.Hint);
    TextToShortString(path, attrs.MenuPath);
    attrs.ShortCut = shortCut;
    TextToShortString(toolbar, attrs.ToolbarName);
    TextToShortString(group, attrs.ButtonGroup);
    return attrs;
}

// Describes one add-on that succeeds in its calls. Tests of failures change the result fields of
// the returned profile before they pass it to AddAddOn.
TTestAddOnProfile Profile(const TGUID& id, const std::string& name, int32_t mask, std::vector<TQ7MacroAttrs> macros = {}) {
    TTestAddOnProfile profile;
    profile.ClassID = id;
    profile.Name = name;
    profile.EventMask = mask;
    profile.Macros = std::move(macros);
    return profile;
}

// Fixture for the tests below. The usual order is MakeScene, AddAddOn for each add-on, a
// TMainForm, then OpenWithAddOns; the add-ons are read when the project opens, so they must be
// listed by then. The control outlives each test, so what one test leaves in it would be seen by
// the next.
class AddonManagerServerTest : public MainFormProjectScene {
protected:
    AddonManagerServerTest() : control_(LibraryControl()) {}
    // Clearing here and not in the test body lets the form, a local of the body, go first:
    // whatever its add-ons record while they are unloaded is dropped too. The null check matters
    // because the destructor also runs after SetUp has failed.
    ~AddonManagerServerTest() override {
        if (!control_) return;
        control_->Profiles.clear();
        control_->Calls.clear();
        control_->Events.clear();
    }

    void SetUp() override {
        ASSERT_NE(control_, nullptr) << KORVO_TEST_Q7ADDON;
        control_->Calls.clear();
        control_->Events.clear();
    }

    // The add-on's class under "InprocServer32" (or only "LocalServer32") of
    // the library, listed in the program's modules (dbID empty) or the database's.
    void AddAddOn(TTestAddOnProfile profile, const std::string& dbID = {}, bool active = true,
                  const char* server = "\\InprocServer32") {
        // One string serves the registry key and the module entry, so the two cannot disagree.
        const std::string clsid = GUIDToString(profile.ClassID);
        // A failed ASSERT returns from this helper only; the calling test goes on with the failure
        // recorded.
        ASSERT_TRUE(RegWriteString("CLSID\\" + clsid + server, KORVO_TEST_Q7ADDON));
        TModuleList modules;
        // The saved list is loaded before the new entry is added, so add-ons from earlier calls
        // stay. The order of the AddAddOn calls thereby becomes the configuration order that the
        // start follows.
        modules.LoadFromConfig(dbID);
        modules.Add(new TModuleInfo(profile.Name, active, clsid));
        modules.SaveToConfig(dbID);
        // The move comes last because the module entry above still reads the profile's name.
        control_->Profiles.push_back(std::move(profile));
    }
    // Errors shown by the application go to Shown from now on.
    void CaptureErrors() {
        Application().OnException = [this](const std::exception& error) { Shown.push_back(error.what()); };
    }
    // The database open, errors captured, the project opened from the menu.
    void OpenWithAddOns(TMainForm& form, const std::function<void()>& databaseAddOns = {}) {
        // The database opens before the error handler is replaced, so Shown holds just what
        // happens from then on.
        OpenDatabase(form);
        CaptureErrors();
        // This point is the only one that suits the database's own add-ons: their list is kept
        // under the database ID, known once the database is open, and it must be saved before the
        // project is opened.
        if (databaseAddOns) databaseAddOns();
        ASSERT_EQ(form.MenuProject->actions().size(), 1);
        form.MenuProject->actions()[0]->trigger();
        // The queued commands are served before the view is checked, so the tests start with a
        // project that is fully open.
        ServeCommands();
        ASSERT_TRUE(form.ProjectView().Active());
    }
    // The events of the add-on named, those of mask only when given.
    std::vector<TTestAddOnEvent> EventsOf(const std::string& name, int32_t mask = -1) const {
        std::vector<TTestAddOnEvent> events;
        for (const TTestAddOnEvent& event : control_->Events)
            if (event.AddOn == name && (event.Event & mask) != 0) events.push_back(event);
        return events;
    }
    static std::vector<std::pair<int32_t, TParams>> Summary(const std::vector<TTestAddOnEvent>& events) {
        // The add-on's name is left out, so the events of two add-ons can be compared with one
        // expected list.
        std::vector<std::pair<int32_t, TParams>> summary;
        for (const TTestAddOnEvent& event : events) summary.emplace_back(event.Event, event.Params);
        return summary;
    }
    template <class I>
    static ComPtr<I> Service(TMainForm& form) {
        ComPtr<I> service;
        // EXPECT is used because ASSERT cannot stand in a function that returns a value. After a
        // failure the pointer comes back null, and the caller has to check it. On success the
        // ComPtr owns the reference that QueryInterface added.
        EXPECT_EQ(form.AddonManager().Outer().QueryInterface(InterfaceId<I>::value,
                                                              reinterpret_cast<void**>(service.Put())),
                  S_OK);
        return service;
    }
    // A rectangle object of style made in db; its ID.
    static std::string CreateObject(TGisDatabase& db, TStyle& style, const std::string& layerID) {
        TStoredObject* const layer = db.GetProvider(sokLayers).GetObject(layerID);
        // The commit below is what settles the object. Add-ons therefore hear of it first as
        // pending and then as settled, both inside this one call.
        const ComPtr<IDataTransaction> t = db.StartTransaction(nullptr, "Создание", false);
        TShapeList shapes(&db.GetProvider(sokStyles));
        auto shape = std::make_unique<TShape>(&db.GetProvider(sokStyles));
        shape->Contour().AddRect({10, 10, 20, 20}, true);
        shape->SetStyle(&style);
        shapes.Add(std::move(shape));
        std::string id;
        t->CreateObject(layer, "", &shapes, nullptr, nullptr, id);
        t->Commit();
        return id;
    }
    // The items of toolbar as (kind, tag): 'b' a button, '|' a separator.
    static std::vector<std::pair<char, int32_t>> Controls(QToolBar& toolbar) {
        std::vector<std::pair<char, int32_t>> controls;
        for (QAction* action : toolbar.actions()) {
            // A separator is recognised by the action itself, a button by the widget the toolbar
            // made for its action. Anything else is left out. Separators get -1 because 0 is
            // already the tag of the first macro.
            if (dynamic_cast<TAddonToolbarSep*>(action))
                controls.emplace_back('|', -1);
            else if (auto* button = qobject_cast<TAddonToolbarBtn*>(toolbar.widgetForAction(action)))
                controls.emplace_back('b', button->Tag);
        }
        return controls;
    }
    static QAction* Child(const QList<QAction*>& items, const std::string& caption) {
        for (QAction* item : items)
            if (item->text().toStdString() == caption) return item;
        return nullptr;
    }

    // Belongs to the library, not to the fixture.
    TTestAddOnControl* const control_;
    // Grows until a test clears it, so a test that expects several errors in turn empties it
    // between the steps.
    std::vector<std::string> Shown;
};

TEST_F(AddonManagerServerTest, NamesCaptionsAndDelivery) {
    // The name is "Addon" and the caption's bytes in hexadecimal: "A" is 41 and "b" is 62.
    EXPECT_EQ(MakeAddonToolbarName("Ab"), "Addon4162");
    // The ten letters give ten bytes, one each as in Windows-1251, from D0 for "Р" to FF for "я".
    // UTF-8 would give two bytes a letter and another name.
    EXPECT_EQ(MakeAddonToolbarName("Расширения"), "AddonD0E0F1F8E8F0E5EDE8FF");
    const struct {
        const char* A;
        const char* B;
        // Ampersands, letter case and outer spaces do not count, and even a doubled "&&" is
        // dropped. A "-" does not equal itself, so two separators are not merged into one item.
        bool Same;
    } captions[] = {{"&Сервис", "сервис ", true}, {"&&Отчёт", " отчёт", true}, {"-", "-", false},
                    {"&?", "?", true},            {"Отчёт", "Отчёты", false}};
    for (const auto& c : captions) EXPECT_EQ(SameMenuCaption(c.A, c.B), c.Same) << c.A << " / " << c.B;
    const struct {
        int32_t Mask;
        int32_t Event;
        // An event is taken when it shares a bit with the mask: 6 is 2 + 4, so it takes 2 and not
        // 8. The exception is 2048, which also takes 64, 128 and 256, but neither 16 nor 512.
        bool Takes;
    } delivery[] = {{1, 1, true},       {6, 2, true},        {6, 8, false},     {2048, 64, true},
                    {2048, 128, true},  {2048, 256, true},   {2048, 16, false}, {2048, 512, false},
                    {64, 64, true},     {64, 128, false},    {1024, 1024, true}};
    for (const auto& d : delivery)
        EXPECT_EQ(AddonTakesEvent(d.Mask, d.Event), d.Takes) << d.Mask << " / " << d.Event;
}

TEST_F(AddonManagerServerTest, AddonsComeWithTheProject) {
    MakeScene({{"Граница"}});
    // The four macros meet different cases: 10 and 11 name one menu item and one toolbar in
    // different spellings, 12 shares the button group of 10 except for case, and 13 points at an
    // item of the program's own menu.
    AddAddOn(Profile(kGlobalAddOn, "Общее", aeProjectOpened | aeMacrosCollected,
                  {Macro(10, "&Модули\\&Отчёт", "Расширения", "A", scCtrl | 'R'),
                   Macro(11, "модули \\отчёт ", "расширения", "B"), Macro(12, "Новое", "Расширения", "a"),
                   Macro(13, "&Файл\\Вы&ход", "", "")}));
    // This add-on and the next are listed but must not start, one for being inactive and the other
    // for having no in-process server. Neither appears in the expected calls.
    AddAddOn(Profile(kInactiveAddOn, "Выключенное", aeProjectOpened), {}, false);
    AddAddOn(Profile(kLocalServerAddOn, "Внешнее", aeProjectOpened), {}, true, "\\LocalServer32");
    TMainForm form;
    OpenWithAddOns(form, [&] {
        AddAddOn(Profile(kDatabaseAddOn, "Базы", aeProjectOpened, {Macro(20, "", "Другая", "")}),
                 form.Database().DbInfo()->ID);
    });
    EXPECT_TRUE(Shown.empty());

    // Created in configuration order, connected before their macros are asked for.
    EXPECT_EQ(control_->Calls, (std::vector<std::string>{"Общее GetInfo", "Базы GetInfo", "Общее Connect",
                                                         "Общее GetMacros", "Базы Connect", "Базы GetMacros"}));
    const std::string project = form.ProjectView().ProjectID();
    // The collected event comes before the project event. The second add-on's mask lacks the
    // former, so it hears the latter alone.
    EXPECT_EQ(Summary(EventsOf("Общее")), (std::vector<std::pair<int32_t, TParams>>{
                                              {aeMacrosCollected, {}}, {aeProjectOpened, {{1, project}}}}));
    EXPECT_EQ(Summary(EventsOf("Базы")),
              (std::vector<std::pair<int32_t, TParams>>{{aeProjectOpened, {{1, project}}}}));
    // Four macros of the first add-on and one of the second. The list holds a macro even if its
    // menu item was taken over, as for 10, or never bound, as for 13.
    ASSERT_EQ(form.AddonManager().Macros().size(), 5u);

    // New top items go before "&?"; both spellings reach one item, now the second macro's.
    const QList<QAction*> top = form.menuBar()->actions();
    ASSERT_GE(top.size(), 3);
    // The first spelling stays as the caption, although the second macro wrote "модули ".
    EXPECT_EQ(top[top.size() - 3]->text().toStdString(), "&Модули");
    EXPECT_EQ(top[top.size() - 2]->text().toStdString(), "Новое");
    EXPECT_EQ(top.back()->text().toStdString(), "&?");
    ASSERT_NE(top[top.size() - 3]->menu(), nullptr);
    const QList<QAction*> reports = top[top.size() - 3]->menu()->actions();
    ASSERT_EQ(reports.size(), 1);
    auto* report = dynamic_cast<TAddonMenuItem*>(reports[0]);
    ASSERT_NE(report, nullptr);
    // Tag is the macro's index in Macros(), not its MacroID: index 1 is macro 11.
    EXPECT_EQ(report->Tag, 1);
    EXPECT_EQ(report->statusTip().toStdString(), "Макрос 11");
    // Macro 10 had brought Ctrl+R. Macro 11 has no shortcut, and taking the item over removes the
    // old one.
    EXPECT_TRUE(report->shortcut().isEmpty());
    // A path ending on a program item binds nothing.
    for (QAction* item : form.MenuFile->actions()) EXPECT_EQ(dynamic_cast<TAddonMenuItem*>(item), nullptr);

    // Buttons of one group stand together; a new group gets a separator; a
    // new toolbar is named after its caption and its first button has none.
    auto* extensions = form.findChild<TAddonToolbar*>("AddonD0E0F1F8E8F0E5EDE8FF");
    ASSERT_NE(extensions, nullptr);
    EXPECT_EQ(extensions->windowTitle().toStdString(), "Расширения");
    // Macro 0 opens group "A" and macro 1 starts "B" behind a separator. Macro 2, whose "a"
    // matches "A", is then put next to macro 0, ahead of the separator, hence 0, 2, separator, 1.
    EXPECT_EQ(Controls(*extensions), (std::vector<std::pair<char, int32_t>>{{'b', 0}, {'b', 2}, {'|', -1}, {'b', 1}}));
    auto* other = form.findChild<TAddonToolbar*>(QString::fromStdString(MakeAddonToolbarName("Другая")));
    ASSERT_NE(other, nullptr);
    // Indices run on across add-ons: the first has 0 to 3, so the macro of the second is 4.
    EXPECT_EQ(Controls(*other), (std::vector<std::pair<char, int32_t>>{{'b', 4}}));

    // Clicks run the macros with an empty context.
    report->trigger();
    qobject_cast<TAddonToolbarBtn*>(extensions->widgetForAction(extensions->actions()[0]))->click();
    qobject_cast<TAddonToolbarBtn*>(other->widgetForAction(other->actions()[0]))->click();
    // Six calls were recorded at the start, so the last three are those of the clicks. The
    // brackets hold the context text, empty here.
    const std::vector<std::string> runs(control_->Calls.end() - 3, control_->Calls.end());
    EXPECT_EQ(runs, (std::vector<std::string>{"Общее RunMacro 11 []", "Общее RunMacro 10 []", "Базы RunMacro 20 []"}));
    EXPECT_TRUE(Shown.empty());
}

TEST_F(AddonManagerServerTest, EventsReachTheAddonsThatTakeThem) {
    // The rectangle gives the scene one stored object, which the selection steps use.
    MakeScene({{"Граница"}}, {{1, 1, 5, 5}});
    AddAddOn(Profile(kGlobalAddOn, "Полное", aeFullObjectEvents));
    AddAddOn(Profile(kDatabaseAddOn, "Краткое",
                  aeObjectCreated | aeObjectDeleted | aeObjectChanged | aeSelected | aeDeselected | aeActivated));
    TMainForm form;
    OpenWithAddOns(form);
    // The events raised while the project opened are dropped, so each step below sees its own
    // alone.
    control_->Events.clear();

    // Project view operations: 4 for an activated layer, with the project.
    TProjectView& view = form.ProjectView();
    view.ActivateLayerView(view.FindLayerView(riversID_));
    // The map's and the layer's activation each raise it.
    ASSERT_FALSE(EventsOf("Краткое", aeActivated).empty());
    for (const TTestAddOnEvent& event : EventsOf("Краткое", aeActivated))
        EXPECT_EQ(event.Params, (TParams{{1, view.ProjectID()}}));
    EXPECT_TRUE(EventsOf("Полное").empty());
    // The roads layer is made active before the selection steps, and the events this raises are
    // dropped.
    view.ActivateLayerView(view.FindLayerView(roadsID_));
    control_->Events.clear();

    // Selection: keys 4, 5 and 3 to the add-on that takes them.
    const std::string selected = objectIDs_.at(0);
    form.Selection().Add(selected, 0, 0);
    form.Selection().Remove(selected, 0);
    // The same parameters serve both events: key 3 is the layer and key 4 the object.
    const TParams selection{{3, roadsID_}, {4, selected}, {5, "0"}};
    EXPECT_EQ(Summary(EventsOf("Краткое", aeSelected | aeDeselected)),
              (std::vector<std::pair<int32_t, TParams>>{{aeSelected, selection}, {aeDeselected, selection}}));
    EXPECT_TRUE(EventsOf("Полное").empty());
    control_->Events.clear();

    // An object made here: the full form pending and settled, and the short
    // form. The full form goes to every add-on that takes the event, and the
    // one with 2048 hears the short form too.
    const std::string mine = CreateObject(form.Database(), *Style(form, "Граница"), roadsID_);
    // In the full form key 6 tells whether the change was made here and key 7 whether it is still
    // pending. The short form has neither key and comes once, after the object has settled.
    const std::vector<std::pair<int32_t, TParams>> local{
        {aeObjectCreated, {{3, roadsID_}, {4, mine}, {6, "true"}, {7, "true"}}},
        {aeObjectCreated, {{3, roadsID_}, {4, mine}, {6, "true"}, {7, "false"}}},
        {aeObjectCreated, {{3, roadsID_}, {4, mine}}}};
    EXPECT_EQ(Summary(EventsOf("Полное")), local);
    // The mask leaves out the selection and activation events this add-on also takes, so the two
    // lists can be equal.
    EXPECT_EQ(Summary(EventsOf("Краткое", kObjectEvents)), local);
    control_->Events.clear();

    // A deletion here: its short form comes while it is pending.
    form.Database().DbClient().MapObjectsNotifyList.Notify(2, mine, true, 1, 8, roadsID_);
    // The first argument chooses the event: 1 changed, 2 deleted. The third and fourth arrive as
    // keys 6 and 7, so true and 1 give "true" and "true".
    EXPECT_EQ(Summary(EventsOf("Полное")),
              (std::vector<std::pair<int32_t, TParams>>{
                  {aeObjectDeleted, {{3, roadsID_}, {4, mine}, {6, "true"}, {7, "true"}}},
                  {aeObjectDeleted, {{3, roadsID_}, {4, mine}}}}));
    EXPECT_TRUE(Shown.empty());
}

TEST_F(AddonManagerServerTest, OtherWorkstationsReachOnlyTheFullForm) {
    MakeScene({{"Граница"}});
    AddAddOn(Profile(kGlobalAddOn, "Полное", aeFullObjectEvents));
    AddAddOn(Profile(kDatabaseAddOn, "Краткое", aeObjectChanged));
    TMainForm form;
    OpenWithAddOns(form);
    control_->Events.clear();
    TMapObjectsNotifyList& notifications = form.Database().DbClient().MapObjectsNotifyList;
    // Changed elsewhere, then a transaction's begin that raises nothing.
    notifications.Notify(1, "000100000999", false, 0, 7, roadsID_);
    notifications.Notify(3, "", false, 0, 7, "");
    const std::vector<std::pair<int32_t, TParams>> remote{
        {aeObjectChanged, {{3, roadsID_}, {4, "000100000999"}, {6, "false"}, {7, "false"}}}};
    EXPECT_EQ(Summary(EventsOf("Полное")), remote);
    // This add-on did not ask for the full form. It gets it because the other add-on takes 2048,
    // so what one add-on hears depends on which others are loaded.
    EXPECT_EQ(Summary(EventsOf("Краткое")), remote);
    // Without an add-on of 2048 the short subscriber hears only local settled changes.
    form.AddonManager().UnloadAddons();
    control_->Profiles.clear();
    control_->Events.clear();
    control_->Profiles.push_back(Profile(kDatabaseAddOn, "Краткое", aeObjectChanged));
    form.AddonManager().StartAddons();
    // The three calls are a remote change, a local pending one and a local settled one. Only the
    // last may arrive, which is why the remote one has another object ID.
    notifications.Notify(1, "000100000999", false, 0, 7, roadsID_);
    notifications.Notify(1, "000100000998", true, 1, 7, roadsID_);
    notifications.Notify(1, "000100000998", true, 0, 7, roadsID_);
    EXPECT_EQ(Summary(EventsOf("Краткое")),
              (std::vector<std::pair<int32_t, TParams>>{{aeObjectChanged, {{3, roadsID_}, {4, "000100000998"}}}}));
    EXPECT_TRUE(Shown.empty());
}

TEST_F(AddonManagerServerTest, FailuresAreShownAndTheAddonsReleased) {
    MakeScene({{"Граница"}});
    // The menu path of each macro starts with the same top item, so the two share one submenu. The
    // 70000 is above 65535, the largest value 16 bits can hold.
    TTestAddOnProfile failing = Profile(kGlobalAddOn, "Ошибочное", aeProjectClosing | aeMacrosReleasing,
                                  {Macro(1, "Ошибки\\Запуск", "Ошибки", ""), Macro(2, "Ошибки\\Клавиша", "", "", 70000)});
    // Both failures share the one error text and source set below, so the same message is expected
    // for the macro and later for Disconnect.
    failing.RunMacroResult = E_FAIL;
    failing.DisconnectResult = E_FAIL;
    failing.ErrorSource = MakeShortString<255>("Тест");
    failing.ErrorMessage = MakeShortString<255>("Макрос не выполнен");
    AddAddOn(std::move(failing));
    TMainForm form;
    OpenWithAddOns(form);

    // A shortcut outside 16 bits is shown once; the item stays without one.
    EXPECT_EQ(Shown, std::vector<std::string>{"Range check error"});
    // Looks an item up by its exact caption. It returns null when there is none, so a test asserts
    // before it uses the result.
    const auto item = [&form](const std::string& caption) {
        TAddonMenuItem* found = nullptr;
        for (TAddonMenuItem* each : form.findChildren<TAddonMenuItem*>())
            if (each->text().toStdString() == caption) found = each;
        return found;
    };
    // Three items for two macros, because the submenu's top item "Ошибки" is an add-on item as
    // well and must also go on closing.
    EXPECT_EQ(form.findChildren<TAddonMenuItem*>().size(), 3);
    ASSERT_NE(item("Клавиша"), nullptr);
    EXPECT_TRUE(item("Клавиша")->shortcut().isEmpty());
    Shown.clear();

    // A failing macro shows the add-on's text and source.
    ASSERT_NE(item("Запуск"), nullptr);
    item("Запуск")->trigger();
    EXPECT_EQ(Shown, std::vector<std::string>{"Макрос не выполнен. [Тест]"});
    Shown.clear();

    // Closing: event 2, the items and buttons go, 1024, a failing Disconnect
    // is shown and the add-on released all the same.
    const std::string project = form.ProjectView().ProjectID();
    control_->Events.clear();
    form.ProjectView().SetProjectID("");
    ServeCommands();
    EXPECT_EQ(Summary(EventsOf("Ошибочное")), (std::vector<std::pair<int32_t, TParams>>{
                                                  {aeProjectClosing, {{1, project}}}, {aeMacrosReleasing, {}}}));
    // Disconnect is the last call the add-on gets, and its failure must not keep the object alive:
    // Live counts down to 0.
    EXPECT_EQ(control_->Calls.back(), "Ошибочное Disconnect");
    EXPECT_EQ(Shown, std::vector<std::string>{"Макрос не выполнен. [Тест]"});
    EXPECT_EQ(control_->Live, 0);
    EXPECT_TRUE(form.AddonManager().Addons().empty());
    EXPECT_TRUE(form.AddonManager().Macros().empty());
    EXPECT_TRUE(form.findChildren<TAddonMenuItem*>().isEmpty());
    EXPECT_TRUE(form.findChildren<TAddonToolbarBtn*>().isEmpty());
    // A toolbar made for an add-on goes too, not just the buttons on it.
    EXPECT_TRUE(form.findChildren<TAddonToolbar*>().isEmpty());
}

// A map editor that does nothing, as an add-on installs it.
class TIdleEditor final : public TInterfacedObject, public IQ7Editor {
public:
    // IQ7Editor needs the IUnknown methods, and TInterfacedObject supplies them with its reference
    // count, so a ComPtr can hold the editor.
    KORVO_FORWARD_IUNKNOWN(TInterfacedObject)
    HRESULT GetOptions(int32_t* options) override {
        *options = 0;
        return S_OK;
    }
    HRESULT DrawOverlay() override { return S_OK; }
    HRESULT Reserved() override { return E_NOTIMPL; }
    HRESULT MouseDown(int32_t, int32_t, int32_t, int32_t) override { return S_OK; }
    HRESULT MouseMove(int32_t, int32_t, int32_t) override { return S_OK; }
    HRESULT MouseUp(int32_t, int32_t, int32_t, int32_t) override { return S_OK; }
    HRESULT KeyDown(int32_t, int32_t) override { return S_OK; }
    HRESULT KeyUp(int32_t, int32_t) override { return S_OK; }
    HRESULT TimerTick() override { return S_OK; }
    HRESULT WindowNotify(int32_t) override { return S_OK; }
    // Success with a null list means that there are no context macros; the out parameter has to be
    // written all the same.
    HRESULT GetContextMacros(IQ7ContextMacroAttrsList** list, int32_t, int32_t) override {
        *list = nullptr;
        return S_OK;
    }
    HRESULT RunContextMacro(int32_t, const TQ7Text&) override { return S_OK; }
    HRESULT Cancel() override { return S_OK; }
    HRESULT Paint() override { return S_OK; }

protected:
    bool GetInterface(const IID& iid, void** object) override {
        // The editor interface is tried first, and any other request falls to the base class.
        return AnswerInterfaces<IQ7Editor>(this, iid, object) || TInterfacedObject::GetInterface(iid, object);
    }
};

TEST_F(AddonManagerServerTest, ClosingTheProjectTakesTheAddonsEditorsOut) {
    MakeScene({{"Граница"}});
    // Mask 0 and no macros: the add-on takes no events and adds nothing to the menus, so the
    // editor is the only thing to be cleared away.
    AddAddOn(Profile(kGlobalAddOn, "Редактор", 0));
    TMainForm form;
    OpenWithAddOns(form);
    // The test holds its own reference, so the pointer stays valid after the view has let the
    // editor go and can still be searched for.
    const ComPtr<TIdleEditor> editor(new TIdleEditor);
    TQ7MapView& view = form.AddonManager().Outer().MapView();
    view.AddEditor(editor.Get());
    // FindEditor throws for an editor the view does not have, so not throwing proves that
    // AddEditor worked.
    EXPECT_NO_THROW(view.FindEditor(editor.Get()));
    form.ProjectView().SetProjectID("");
    ServeCommands();
    EXPECT_THROW(view.FindEditor(editor.Get()), Exception);
}

TEST_F(AddonManagerServerTest, FailingInfoEndsTheStart) {
    MakeScene({{"Граница"}});
    AddAddOn(Profile(kGlobalAddOn, "Первое", aeProjectOpened, {Macro(1, "Первое", "", "")}));
    // Added second on purpose: the first add-on has been created by the time this one fails, and
    // the test shows what becomes of it.
    TTestAddOnProfile failing = Profile(kFailingInfoAddOn, "Без сведений", aeProjectOpened);
    failing.InfoResult = E_FAIL;
    AddAddOn(std::move(failing));
    TMainForm form;
    OpenWithAddOns(form);
    // The error is shown, nothing is collected, the first add-on stays (it
    // hears event 1) until the project closes.
    ASSERT_EQ(Shown.size(), 1u);
    EXPECT_EQ(form.AddonManager().Addons().size(), 1u);
    EXPECT_TRUE(form.AddonManager().Macros().empty());
    EXPECT_TRUE(form.findChildren<TAddonMenuItem*>().isEmpty());
    // No Connect and no GetMacros even for the first add-on, because the connecting round starts
    // only after all infos have been read.
    EXPECT_EQ(control_->Calls, (std::vector<std::string>{"Первое GetInfo", "Без сведений GetInfo"}));
    EXPECT_EQ(EventsOf("Первое").size(), 1u);
    // The add-on whose info failed is released at once; the one left is the first.
    EXPECT_EQ(control_->Live, 1);
    // No commands are served here, so the add-on must be released within SetProjectID itself.
    form.ProjectView().SetProjectID("");
    EXPECT_EQ(control_->Live, 0);
}

TEST_F(AddonManagerServerTest, ModulesDialogRestartsTheAddons) {
    MakeScene({{"Граница"}});
    // The mask includes the project events although none is expected, so their absence below
    // proves that a restart does not raise them.
    AddAddOn(Profile(kGlobalAddOn, "Общее", aeProjectOpened | aeProjectClosing | aeMacrosCollected | aeMacrosReleasing,
                  {Macro(1, "Модули\\Отчёт", "Модули", "")}));
    TMainForm form;
    OpenWithAddOns(form);
    control_->Calls.clear();
    control_->Events.clear();
    bool confirmed = false;
    // Set up before the action is triggered, because the trigger does not return until the modal
    // dialog closes. The flag proves that the dialog was really shown.
    WhenFormModal<TGisModulesForm>([&confirmed](TGisModulesForm& dialog) {
        dialog.OkButton->click();
        confirmed = true;
    });
    form.Action("ActionsFileAddons")->trigger();
    ServeCommands();
    ASSERT_TRUE(confirmed);
    // Unloaded and started again, without events 1 and 2.
    EXPECT_EQ(control_->Calls,
              (std::vector<std::string>{"Общее Disconnect", "Общее GetInfo", "Общее Connect", "Общее GetMacros"}));
    EXPECT_EQ(Summary(EventsOf("Общее")),
              (std::vector<std::pair<int32_t, TParams>>{{aeMacrosReleasing, {}}, {aeMacrosCollected, {}}}));
    // One button and two items, the top "Модули" and "Отчёт" under it, are the same as after one
    // start. Leftovers of the first start would double them.
    EXPECT_EQ(form.findChildren<TAddonToolbarBtn*>().size(), 1);
    EXPECT_EQ(form.findChildren<TAddonMenuItem*>().size(), 2);
    EXPECT_TRUE(Shown.empty());
}

TEST_F(AddonManagerServerTest, MacroGlyphsComeThroughTheStream) {
    MakeScene({{"Граница"}});
    // Width and height differ, so a glyph with the two swapped would fail the size check below.
    QImage image(8, 6, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bmp;
    QBuffer buffer(&bmp);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(image.save(&buffer, "BMP"));
    // Builds a stream as the reader expects it: a four-byte count in the machine's byte order,
    // then the bytes.
    const auto counted = [](uint32_t count, const std::string& bytes) {
        std::string stream(reinterpret_cast<const char*>(&count), sizeof count);
        return stream + bytes;
    };
    // The size is passed explicitly because image data contains zero bytes, at which a plain C
    // string would end.
    const std::string image1(bmp.constData(), size_t(bmp.size()));
    TTestAddOnProfile profile = Profile(kGlobalAddOn, "Картинки", 0);
    // 1 an image, 2 a count beyond the bytes written, 3 no image, 4 none given.
    for (int32_t id = 1; id <= 4; ++id) {
        profile.Macros.push_back(Macro(id, "", "Картинки", ""));
        profile.Macros.back().BitmapID = id;
    }
    // The second count is one more than the bytes that follow, so reading falls short. The third
    // count is right, but "abcd" is no image. There is no entry for 4.
    profile.Bitmaps = {{1, counted(uint32_t(image1.size()), image1)},
                    {2, counted(uint32_t(image1.size()) + 1, image1)},
                    {3, counted(4, "abcd")}};
    AddAddOn(std::move(profile));
    TMainForm form;
    OpenWithAddOns(form);
    // One error for four macros: only the short stream is reported, while bytes that are no image
    // and a missing bitmap just leave the glyph empty.
    EXPECT_EQ(Shown, std::vector<std::string>{AddonStreamReadErrorText});
    const auto& macros = form.AddonManager().Macros();
    ASSERT_EQ(macros.size(), 4u);
    EXPECT_EQ(macros[0]->Glyph.size(), QSize(8, 6));
    for (size_t i = 1; i < 4; ++i) EXPECT_TRUE(macros[i]->Glyph.isNull()) << i;
    // A macro without a glyph still gets its button, the one with the failed stream included.
    EXPECT_EQ(form.findChildren<TAddonToolbarBtn*>().size(), 4);
}

TEST_F(AddonManagerServerTest, ProjectInterface) {
    MakeScene({{"Граница"}});
    // A vector map with a layer and a raster map, both outside the project.
    std::string outsideMap, outsideLayer, rasterMap;
    {
        // A separate connection makes the maps, and its scope ends before the form opens the
        // database, so the form finds them already stored.
        TGisDatabase admin;
        OpenTestDatabase(admin, *info_);
        const std::string areaID =
            static_cast<TStoredObject*>(admin.GetProvider(sokAreas).Objects().Get(0))->ID();
        outsideMap = admin.CreateVectMap(areaID, "Вне проекта", 0, 1e9)->ID();
        outsideLayer = admin.CreateLayer(outsideMap, "Слой вне проекта", 0, 1e9)->ID();
        rasterMap =
            admin.CreateRasterMap(areaID, "Снимок", 0, 1e9, {0, 0}, {1, 1}, {1, 1}, {1, 1}, {0, 0}, 0, 0, 0)->ID();
    }
    TMainForm form;
    OpenWithAddOns(form);
    TProjectView& view = form.ProjectView();
    const std::string mapID = view.GetMapView(0)->Map().ID();

    const ComPtr<IQ7MapProject> project = Service<IQ7MapProject>(form);
    ASSERT_NE(project, nullptr);
    TQ7ID id{};
    ASSERT_EQ(project->GetProjectID(&id), S_OK);
    EXPECT_EQ(ShortStringToText(id), view.ProjectID());

    // A layer of a map outside the project: the map is not found.
    EXPECT_EQ(project->ActivateLayer(MakeShortString<255>(outsideLayer)), E_FAIL);
    EXPECT_EQ(GetAddonErrorText(), AddonMapNotFoundText + outsideMap + ". [Korvo - Проект]");
    EXPECT_EQ(project->ActivateMap(MakeShortString<255>(outsideMap)), E_FAIL);
    EXPECT_EQ(project->ActivateLayer(MakeShortString<255>("НЕТТАКОГО")), E_FAIL);
    // The text is that of the latest failure and replaces the earlier one. Here the ID is unknown
    // altogether, so the layer lookup itself fails.
    EXPECT_EQ(GetAddonErrorText(), "Не найден объект Слои[НЕТТАКОГО]. [Korvo - Проект]");

    // Activating a layer makes its map active too, which the map ID read below confirms.
    ASSERT_EQ(project->ActivateLayer(MakeShortString<255>(riversID_)), S_OK);
    ASSERT_EQ(project->GetActiveLayerID(&id), S_OK);
    EXPECT_EQ(ShortStringToText(id), riversID_);
    ASSERT_EQ(project->GetActiveMapID(&id), S_OK);
    EXPECT_EQ(ShortStringToText(id), mapID);

    // A map included: the view has it at once; a raster map's view has no layers.
    ASSERT_EQ(project->AddMapToProject(MakeShortString<255>(rasterMap)), S_OK) << GetAddonErrorText();
    ComPtr<IQ7IDsList> maps;
    ASSERT_EQ(project->GetProjectMapIDs(maps.Put()), S_OK);
    // The cast reaches the program's own list class, which gives the IDs directly. Both sides are
    // sorted because the order of the maps is not part of what is checked.
    std::vector<std::string> mapIDs = static_cast<IQ7IDsListImp*>(maps.Get())->Items();
    std::sort(mapIDs.begin(), mapIDs.end());
    std::vector<std::string> expected{mapID, rasterMap};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(mapIDs, expected);
    ComPtr<IQ7IDsList> layers;
    ASSERT_EQ(project->GetMapViewLayerIDs(MakeShortString<255>(rasterMap), layers.Put()), S_OK);
    // Starts at -1, so a 0 below proves that the call wrote the count.
    int32_t count = -1;
    ASSERT_EQ(layers->GetCount(&count), S_OK);
    EXPECT_EQ(count, 0);
    ASSERT_EQ(project->GetMapViewLayerIDs(MakeShortString<255>(mapID), layers.Put()), S_OK);
    ASSERT_EQ(layers->GetCount(&count), S_OK);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(project->GetMapViewLayerIDs(MakeShortString<255>(outsideMap), layers.Put()), E_FAIL);
    // The pointer held the list of the previous call, so null shows that a failure leaves no old
    // result behind.
    EXPECT_EQ(layers, nullptr);
    TQ7ProjectInfo info{};
    ASSERT_EQ(project->GetProjectInfo(&info), S_OK);
    EXPECT_EQ(ShortStringToText(info.Name), "Проект");

    // Every service answers the main window's application object.
    void* application = nullptr;
    ASSERT_EQ(project->QueryInterface(IID_IKorvoApplication, &application), S_OK);
    ASSERT_NE(application, nullptr);
    // QueryInterface added a reference to the raw pointer, and no ComPtr holds it, so it has to be
    // given back by hand.
    static_cast<IUnknown*>(application)->Release();
}

} // namespace
} // namespace korvo::test
