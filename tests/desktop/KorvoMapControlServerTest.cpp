// The map control's window against the built KorvoServer, offscreen: the
// setters and the loading state, opening the database and the project
// through DbActive and ProjectActive, the error text of a failed logon, the
// frame's actions by name, the database list of a server and the events
// that reach the window's event properties.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "automation/KorvoApplicationImpl.h"
#include "baseui/ScriptedPrompter.h"
#include "editing/ProjectMapWindows.h"
#include "mapcontrol/KorvoDbInfoLists.h"
#include "mapcontrol/KorvoMapComps.h"
#include "mapcontrol/KorvoMapWindowFrames.h"
#include "model/Areas.h"
#include "model/GisDatabases.h"
#include "model/Maps.h"
#include "model/Projects.h"
#include "remote/DbInfo.h"
#include "scripting/KorvoEvents.h"
#include "support/ExplorerServerRig.h"
#include "support/KorvoServerSessions.h"
#include "support/LateBoundCalls.h"
#include "support/ProgConfigFolder.h"

namespace korvo::test {
namespace {

using Texts = std::vector<std::string>;

// Drives one TKorvoMapControl from its public properties down to a KorvoServer's data. A test
// starts with just the control; MakeScene starts the server and stores a project, SetLink gives
// the control the link, and OpenDatabase and OpenProject open through the control, each running
// the step before it. MakeScene is not part of that chain: it has to run first, as SetLink reads
// info_. What the control reports about itself is then compared with the real state of its frame,
// reached through Database(), ProjectView() and Events().
class KorvoMapControlServerTest : public ::testing::Test {
protected:
    KorvoMapControlServerTest() {
        control_ = std::make_unique<TKorvoMapControl>();
        // The size gives the layout real room: the fit test needs a map window wider than 200.
        control_->resize(600, 400);
    }
    ~KorvoMapControlServerTest() override {
        // The body of a destructor runs before any member is destroyed, so the control goes first,
        // while the server, the prompter and the configuration folder still exist.
        control_.reset();
    }

    // The server with one project of one vector map.
    void MakeScene() {
        // The server has to exist before the two lines that take it by reference. served_ is
        // declared after server_, so it is also destroyed before it.
        server_.emplace();
        info_ = FixtureDbInfo(*server_);
        served_.emplace(*server_);
        TGisDatabase admin;
        OpenTestDatabase(admin, *info_);
        // The fit test projects this same rectangle, 0 to 100 on both axes, so a change here has
        // to be made there too.
        TArea* const area = admin.CreateArea("Участок", {0, 0, 100, 100}, 0, 0);
        TVectMap* const map = admin.CreateVectMap(area->ID(), "Карта", 0, 1e9);
        TProject* const project = admin.CreateProject(area->ID(), "Проект");
        project->AddMap(map->ID());
        // Copied into the fixture because admin, through which the project was reached, is
        // destroyed when this method returns.
        projectID_ = project->ID();
    }
    // The link of the fixture's database, as its administrator.
    void SetLink() {
        // Sets three of the nine properties in LinkRows. The others keep their values, so a test
        // that changes the password, for instance, must put it back before opening again.
        control_->SetSpatialServer(info_->Server);
        control_->SetSpatialDbID(info_->ID);
        control_->SetSpatialLogonName(kTestAdministratorName);
    }
    void OpenDatabase() {
        SetLink();
        control_->SetDbActive(true);
        // A failed ASSERT_ leaves this helper only, and the calling test goes on. The macro also
        // requires the helper to return void.
        ASSERT_TRUE(Database().Active());
    }
    void OpenProject() {
        OpenDatabase();
        // The identifier is given before the activation, because ProjectActive opens whichever
        // project ProjectID names at that moment.
        control_->SetProjectID(projectID_);
        control_->SetProjectActive(true);
        ASSERT_TRUE(control_->Frame().ProjectView().Active());
    }
    TGisDatabase& Database() { return control_->Frame().Database(); }
    TKorvoEventSource& Events() { return *control_->Frame().Application()->EventSource(); }

    // Members are built in this order and destroyed in reverse, so the queue and the configuration
    // folder are there before the control and outlast it.
    TMessageQueue queue_;
    TProgConfigFolder config_;
    // Empty until MakeScene, which lets a test check the control before there is a server.
    std::optional<TKorvoServerFixture> server_;
    std::optional<TServedPortScope> served_;
    ComPtr<TDbInfo> info_;
    ScopedPrompter prompts_;
    std::unique_ptr<TKorvoMapControl> control_;
    std::string projectID_;
};

// A connection property: its setter and getter.
struct TLinkRow {
    // Goes into the failure trace, so that a failure inside the loop over the rows tells which
    // property it belongs to.
    const char* Name;
    std::function<void(TKorvoMapControl&, const std::string&)> Set;
    std::function<std::string(const TKorvoMapControl&)> Get;
};

// The lambdas take the control as an argument and hold nothing, so one table, built on the first
// call, serves every test's control.
const std::vector<TLinkRow>& LinkRows() {
    using C = TKorvoMapControl;
    using S = const std::string&;
    // All values travel as text so that one loop can handle every row. The logon mode is converted
    // with std::stoi, which throws on text that is not a number; values written through this table
    // must therefore be numeric for that row.
    static const std::vector<TLinkRow> rows = {
        {"SpatialServer", [](C& c, S v) { c.SetSpatialServer(v); },
         [](const C& c) { return c.SpatialServer(); }},
        {"SpatialDbID", [](C& c, S v) { c.SetSpatialDbID(v); }, [](const C& c) { return c.SpatialDbID(); }},
        {"SpatialLogonName", [](C& c, S v) { c.SetSpatialLogonName(v); },
         [](const C& c) { return c.SpatialLogonName(); }},
        {"SpatialLogonPassword", [](C& c, S v) { c.SetSpatialLogonPassword(v); },
         [](const C& c) { return c.SpatialLogonPassword(); }},
        {"SemDataLocation", [](C& c, S v) { c.SetSemDataLocation(v); },
         [](const C& c) { return c.SemDataLocation(); }},
        {"SemDataLogonName", [](C& c, S v) { c.SetSemDataLogonName(v); },
         [](const C& c) { return c.SemDataLogonName(); }},
        {"SemDataLogonPassword", [](C& c, S v) { c.SetSemDataLogonPassword(v); },
         [](const C& c) { return c.SemDataLogonPassword(); }},
        {"RastersLocation", [](C& c, S v) { c.SetRastersLocation(v); },
         [](const C& c) { return c.RastersLocation(); }},
        {"SemDataLogonMode", [](C& c, S v) { c.SetSemDataLogonMode(TSemDataLogonMode(std::stoi(v))); },
         [](const C& c) { return std::to_string(c.SemDataLogonMode()); }},
    };
    return rows;
}

TEST_F(KorvoMapControlServerTest, SettersCloseOnlyOnAChangeAndOnlyStoreWhileLoading) {
    EXPECT_EQ(control_->windowTitle().toStdString(), kMapControlCaption);
    EXPECT_EQ(control_->MapWindowMode(), mmEdit);
    EXPECT_FALSE(control_->DbActive());
    MakeScene();
    OpenProject();
    EXPECT_FALSE(control_->Frame().isHidden());
    // Each property set to its own value closes nothing.
    for (const TLinkRow& row : LinkRows())
        row.Set(*control_, row.Get(*control_));
    // ProjectID is not in LinkRows, so it gets the same check by itself.
    control_->SetProjectID(control_->ProjectID());
    EXPECT_TRUE(control_->DbActive());
    EXPECT_TRUE(control_->ProjectActive());
    EXPECT_TRUE(control_->Frame().ProjectView().Active());

    // The link's three fields go to and come from a description without closing.
    ComPtr<TDbInfo> saved(new TDbInfo("X"));
    // This is a real change of a connection property and closes the database, hence the reopening
    // on the next line before the save is checked.
    control_->SetRastersLocation("/rasters");
    control_->SetDbActive(true);
    control_->SaveToDbInfo(*saved);
    EXPECT_EQ(saved->Server, info_->Server);
    EXPECT_EQ(saved->ID, info_->ID);
    EXPECT_EQ(saved->RastersLocation, "/rasters");
    saved->RastersLocation = "/other";
    // Loading brings in a new rasters location, yet the database stays open; the same change
    // through SetRastersLocation would close it.
    control_->LoadFromDbInfo(*saved);
    EXPECT_EQ(control_->RastersLocation(), "/other");
    EXPECT_TRUE(Database().Active());
    control_->SetMapWindowMode(mmView);
    EXPECT_EQ(control_->Frame().ProjectMapWindow->MapWindowMode(), mmView);

    // Only the setter's effect is wanted here: the address is stored and the open database closed,
    // with the frame hidden along with it.
    control_->SetSpatialServer("127.0.0.1:1");
    EXPECT_FALSE(control_->DbActive());
    EXPECT_FALSE(control_->ProjectActive());
    EXPECT_FALSE(Database().Active());
    EXPECT_TRUE(control_->Frame().isHidden());

    // Every other connection property closes the database too.
    for (const TLinkRow& row : LinkRows()) {
        SCOPED_TRACE(row.Name);
        // Every pass closes the database, so every pass opens it again. SetLink inside also
        // replaces the server address left by the lines above.
        OpenDatabase();
        const std::string before = row.Get(*control_);
        // The new value must differ from the old one or nothing would close: "1" becomes "2", and
        // anything else becomes "1". Both are numbers, as the logon mode row needs.
        row.Set(*control_, before == "1" ? "2" : "1");
        EXPECT_FALSE(control_->DbActive());
        EXPECT_FALSE(Database().Active());
        // Without this the next pass would try to open with the changed value, for example with
        // "1" as the password, since SetLink does not reset it.
        row.Set(*control_, before);
    }

    // While loading the setters store and open nothing; the pane is dropped.
    control_->SetLoading(true);
    SetLink();
    control_->SetDbActive(true);
    control_->SetProjectID(projectID_);
    control_->SetProjectActive(true);
    control_->SetContextPaneVisible(true);
    control_->SetLoading(false);
    // DbActive and ProjectActive now give back the stored wishes, while Database().Active() below
    // tells the real state. Leaving the loading state does not act on the wishes.
    EXPECT_TRUE(control_->DbActive());
    EXPECT_TRUE(control_->ProjectActive());
    EXPECT_EQ(control_->ProjectID(), projectID_);
    EXPECT_FALSE(Database().Active());
    EXPECT_FALSE(control_->ContextPaneVisible());
    control_->SetContextPaneVisible(false);
    EXPECT_TRUE(control_->Frame().ContextPagesPane->isHidden());

    // A project identifier keeps its first 12 characters.
    control_->SetProjectID("0123456789ABCDEF");
    EXPECT_EQ(control_->ProjectID(), "0123456789AB");
}

TEST_F(KorvoMapControlServerTest, AFailedLogonGivesTheServersTextAndTheVersionText) {
    const std::string version = TKorvoMapControl::GetVersionText();
    // With position 0 rfind can match only at the very start, so this tests the beginning of the
    // text.
    EXPECT_EQ(version.rfind("Версия MapCtl: ", 0), 0u) << version;
    EXPECT_NE(version.find("\r\nРазмещение: "), std::string::npos) << version;
    MakeScene();
    SetLink();
    const std::string password = "не-тот-пароль";
    control_->SetSpatialLogonPassword(password);
    std::string message;
    try {
        control_->SetDbActive(true);
        ADD_FAILURE() << "the logon succeeded";
    } catch (const std::exception& error) {
        message = error.what();
    }
    const std::string tail = "\r\n" + version;
    // The tail is cut off by subtracting unsigned sizes below. With a shorter message the
    // subtraction would wrap round and substr would throw, so the test stops here instead.
    ASSERT_GT(message.size(), tail.size());
    EXPECT_EQ(message.substr(message.size() - tail.size()), tail);
    const std::string serverText = message.substr(0, message.size() - tail.size());
    EXPECT_FALSE(serverText.empty());
    // The label shows the same text as the exception, with the prefix in front, so the caller and
    // the user read one message.
    EXPECT_EQ(control_->ErrorLabel->text().toStdString(), kMapControlErrorPrefix + message);
    EXPECT_FALSE(control_->ErrorLabel->isHidden());
    // The message is shown in the window, so the password that was tried must not appear in it.
    EXPECT_EQ(message.find(password), std::string::npos);
    EXPECT_FALSE(control_->DbActive());
    EXPECT_FALSE(Database().Active());

    // The right password: the label is cleared and hidden; the window hears the opening.
    int opened = 0;
    // Set after the failed attempt, so the count of 1 below belongs to the successful opening
    // alone.
    control_->SetOnOpenDbComplete([&](TKorvoMapControl&) { ++opened; });
    control_->SetSpatialLogonPassword("");
    control_->SetDbActive(true);
    EXPECT_TRUE(Database().Active());
    EXPECT_EQ(opened, 1);
    EXPECT_TRUE(control_->ErrorLabel->text().isEmpty());
    EXPECT_TRUE(control_->ErrorLabel->isHidden());
}

TEST_F(KorvoMapControlServerTest, ProjectActiveOpensTheDatabaseThenTheProject) {
    MakeScene();
    SetLink();
    control_->SetProjectID(projectID_);
    // DbActive was not set in this test: the link and the identifier are enough for this one call
    // to open both.
    control_->SetProjectActive(true);
    EXPECT_TRUE(control_->DbActive());
    EXPECT_TRUE(Database().Active());
    EXPECT_TRUE(control_->ProjectActive());
    EXPECT_EQ(control_->Frame().ProjectView().ProjectID(), projectID_);

    // Closing the project keeps the database open.
    control_->SetProjectActive(false);
    EXPECT_FALSE(control_->Frame().ProjectView().Active());
    EXPECT_TRUE(control_->DbActive());
    EXPECT_TRUE(Database().Active());

    // Without an identifier the last opened project opens.
    control_->SetProjectID("");
    // With the database closed as well, the next call has to open it before it can look up the
    // project.
    control_->SetDbActive(false);
    control_->SetProjectActive(true);
    EXPECT_TRUE(control_->ProjectActive());
    EXPECT_EQ(control_->ProjectID(), projectID_);

    // With that preference empty too nothing opens.
    Database().DbClient().UserManager.WriteProfileString(1, "", kLastOpenedProjectPref, "");
    // Changing the identifier from projectID_ to an empty one closes the open project, so the
    // activation below starts from a closed state.
    control_->SetProjectID("");
    EXPECT_FALSE(control_->ProjectActive());
    control_->SetProjectActive(true);
    EXPECT_FALSE(control_->ProjectActive());
    EXPECT_FALSE(control_->Frame().ProjectView().Active());
    // Finding no project to open is not an error: no exception comes, and the database remains
    // usable.
    EXPECT_TRUE(Database().Active());
}

// The frame stays hidden while the project opens; once shown, the area fits
// the map window's real size, touching it on one axis.
TEST_F(KorvoMapControlServerTest, AnOpenedProjectFitsItsAreaToTheShownMapWindow) {
    MakeScene();
    control_->show();
    OpenProject();
    TProjectMapWindow& window = *control_->Frame().ProjectMapWindow;
    // Guards the comparison below: a window that had not been laid out would make the fit
    // meaningless.
    ASSERT_GT(window.width(), 200);
    TDeviceInfo& info = window.DeviceInfo();
    const Geomet::TDRect paper = info.PaperBounds();
    const Geomet::TDRect area = info.Projection().ForwardRect({0, 0, 100, 100});
    // The factor 1.001 leaves room for rounding. For example, an area of 100 by 100 on paper of
    // 200 by 100 gives the ratios 0.5 and 1.0: neither is too large, and the larger passes the
    // 0.95 below. At 40 by 40 the larger would be 0.4, and the test would fail.
    EXPECT_LE(area.Width(), paper.Width() * 1.001);
    EXPECT_LE(area.Height(), paper.Height() * 1.001);
    EXPECT_GT(std::max(area.Width() / paper.Width(), area.Height() / paper.Height()), 0.95);
}

TEST_F(KorvoMapControlServerTest, ActionsRunByNameWithoutRegardToCase) {
    MakeScene();
    OpenProject();
    TMatrixProjectionNavigator& navigator = control_->Frame().ProjectMapWindow->MapNavigator();
    const double before = navigator.GetZoomScale();
    control_->ExecuteKorvoAction("actionsviewzoomin");
    // One step multiplies the scale: from 2 with a multiplier of 1.5 it would become 3. The action
    // was named in lower case, which also proves the lookup ignores case.
    EXPECT_DOUBLE_EQ(navigator.GetZoomScale(), before * navigator.ZoomMultiplier());
    try {
        control_->ExecuteKorvoAction("ActionsNoSuchThing");
        ADD_FAILURE() << "an unknown action ran";
    } catch (const std::exception& error) {
        // The message quotes the name exactly as the caller wrote it, with its capitals.
        EXPECT_STREQ(error.what(), "Ошибка выполнения команды: неверное название \"ActionsNoSuchThing\"");
    }
}

// The control's library with the database list's interfaces.
ComPtr<ITypeLib> DbListTypeLib() {
    const TApplicationTypes types = KorvoDbInfoTypes();
    // {B866D875-16D9-41C7-A411-F02D5D4E3097}
    const TGUID libid{0xB866D875, 0x16D9, 0x41C7, {0xA4, 0x11, 0xF0, 0x2D, 0x5D, 0x4E, 0x30, 0x97}};
    return CreateTypeLib(TTypeLibDesc{libid, "KorvoMapCtl", 1, 0, types.Interfaces, types.Enums});
}

Variant DbRow(int32_t openState, const std::string& lastError) {
    // Only the columns 0, 4 and 7 are filled; the rest stay empty variants. The size must remain
    // at least 8 for index 7 to exist.
    std::vector<Variant> items(8);
    items[0] = Variant("ID");
    items[4] = Variant(openState);
    items[7] = Variant(lastError);
    return Variant::CreateVariantArray(items);
}

TEST_F(KorvoMapControlServerTest, QueryDbListListsTheServersDatabases) {
    // States 1 and 2 count as open whatever the error text says. State 0 is an error only when the
    // text has more than blanks, so two spaces still mean closed. The other values tried, 3 and
    // 0x100, count as closed.
    const struct {
        int32_t OpenState;
        const char* LastError;
        TKorvoDbState State;
    } rows[] = {{0, "", zedsClosed},    {0, "  ", zedsClosed},     {0, "нет файла", zedsError},
                {1, "", zedsOpened},    {2, "ошибка", zedsOpened}, {3, "", zedsClosed},
                {0x100, "", zedsClosed}};
    for (const auto& row : rows)
        EXPECT_EQ(DbStateFromRow(DbRow(row.OpenState, row.LastError)), row.State)
            << row.OpenState << " " << row.LastError;
    EXPECT_EQ(ExtractServerHost("host:77"), "host");
    EXPECT_EQ(ExtractServerHost("host"), "host");
    EXPECT_EQ(ExtractServerPort("host:77"), 77);

    const ComPtr<ITypeLib> lib = DbListTypeLib();
    // One port is not a number and the other is not this test's server. Both must give an empty
    // list rather than an exception.
    for (const char* name : {"127.0.0.1:abc", "127.0.0.1:1"}) {
        const ComPtr<IKorvoDbInfoList> list = control_->QueryDbList(lib.Get(), name);
        // Member numbers are separate for the list and its items: 201 is the count on the list but
        // the identifier on an item, and the list's member 0 takes an index counted from zero.
        EXPECT_EQ(GetId(list.Get(), 201).AsInteger(), 0) << name;
    }
    MakeScene();
    const ComPtr<IKorvoDbInfoList> list = control_->QueryDbList(lib.Get(), info_->Server);
    // Fatal on a wrong count, because the next line fetches item 0.
    ASSERT_EQ(GetId(list.Get(), 201).AsInteger(), 1);
    const Variant item = GetId(list.Get(), 0, {Variant(0)});
    EXPECT_EQ(GetId(Disp(item), 201).AsString(), info_->ID);
    EXPECT_FALSE(GetId(Disp(item), 202).AsString().empty());
    EXPECT_EQ(GetId(Disp(item), 203).AsInteger(), zedsOpened);
    EXPECT_EQ(GetId(Disp(item), 204).AsString(), "");
    // Index 1 is just past the end of a list of one. InvokeById is used here because the test
    // needs the result code itself.
    EXPECT_EQ(InvokeById(list.Get(), 0, DISPATCH_PROPERTYGET, {Variant(1)}).Result, DISP_E_EXCEPTION);
    // Without a port the process's data-server port.
    SetDataServerPort(server_->Port());
    EXPECT_EQ(GetId(control_->QueryDbList(lib.Get(), "127.0.0.1").Get(), 201).AsInteger(), 1);
}

TEST_F(KorvoMapControlServerTest, EventsReachTheEventPropertiesWithTheirArguments) {
    Texts journal;
    TKorvoMapControl* const self = control_.get();
    // Every handler goes through here, so each event is checked for its sender and recorded in
    // order of arrival.
    const auto note = [&](TKorvoMapControl& sender, const std::string& line) {
        EXPECT_EQ(&sender, self);
        journal.push_back(line);
    };
    control_->SetOnOpenDbComplete([&](TKorvoMapControl& s) { note(s, "OpenDbComplete"); });
    control_->SetOnDbPaintProjectWillPaint(
        [&](TKorvoMapControl& s, IDispatch* surface, const std::string& id) {
            // A pointer has no stable text, so only its presence is recorded: a null surface with
            // P1 gives "nil P1".
            note(s, "DbPaintProjectWillPaint " + std::string(surface ? "surface " : "nil ") + id);
        });
    control_->SetOnDbSysObjectsDeleteComplete([&](TKorvoMapControl& s, int32_t type, const std::string& id,
                                                  TMapControlBool my) {
        note(s, "DbSysObjectsDeleteComplete " + std::to_string(type) + " " + id + " " + std::to_string(my));
    });
    control_->SetOnDbMapObjectsUpdateComplete(
        [&](TKorvoMapControl& s, const std::string& id, TMapControlBool my) {
            note(s, "DbMapObjectsUpdateComplete " + id + " " + std::to_string(my));
        });
    control_->SetOnMapWindowViewChangeComplete(
        [&](TKorvoMapControl& s) { note(s, "MapWindowViewChangeComplete"); });
    control_->SetOnMapEditorsRepaintDragging(
        [&](TKorvoMapControl& s, IDispatch*) { note(s, "RepaintDragging"); });
    control_->SetOnMapEditorsMouseDown(
        [&](TKorvoMapControl& s, int32_t button, int32_t shift, int32_t x, int32_t y) {
            note(s, "MapEditorsMouseDown " + std::to_string(button) + " " + std::to_string(shift) + " " +
                        std::to_string(x) + " " + std::to_string(y));
        });

    // The events are fired straight at the application's source, so this test needs neither a
    // server nor an open project.
    TKorvoEventSource& events = Events();
    events.FireAppOpenDbComplete();
    events.FireDbProjectWillPaint(nullptr, "P1");
    // The handler receives true as -1 and false as 0, which is why the journal below ends this
    // line with -1 and the next with 0.
    events.FireSysObjectDeleteComplete(static_cast<TKorvoSysObjectType>(3), "L0000000001", true);
    events.FireMapObjectUpdateComplete("M7", false);
    events.FireMapWindowViewChangeComplete();
    events.FireMapEditorsPaint(nullptr); // no handler: nothing
    events.FireMapEditorsRepaintDragging(nullptr);
    events.FireMapEditorsMouseDown(zembRight, zessShift, 10, 20);
    // Comparing the whole list checks order and number too: eight events were fired and seven
    // lines are expected, as the paint event has no handler. A handler called twice would fail
    // here.
    EXPECT_EQ(journal,
              (Texts{"OpenDbComplete", "DbPaintProjectWillPaint nil P1",
                     "DbSysObjectsDeleteComplete 3 L0000000001 -1", "DbMapObjectsUpdateComplete M7 0",
                     "MapWindowViewChangeComplete", "RepaintDragging", "MapEditorsMouseDown 1 1 10 20"}));

    // A failing handler: the source raises its message to the firing code.
    control_->SetOnStateChangeComplete([](TKorvoMapControl&) { throw Exception("обработчик отказал"); });
    try {
        events.FireAppStateChangeComplete();
        ADD_FAILURE() << "the failure was lost";
    } catch (const std::exception& error) {
        // Searches for the handler's text instead of comparing the whole message, so other text
        // around it is allowed.
        EXPECT_NE(std::string(error.what()).find("обработчик отказал"), std::string::npos) << error.what();
    }
    // A COM connection that was made has a cookie other than zero, so a zero would mean a sink
    // that was not connected.
    for (const uint32_t cookie : control_->SinkCookies())
        EXPECT_NE(cookie, 0u);
}

// A focused window that consumes the arrow keys the form hands to it.
class TArrowKeysWidget final : public QWidget {
public:
    using QWidget::QWidget;
    // Holds the keys in order of arrival, including those the widget refuses.
    std::vector<int> Keys;

protected:
    bool event(QEvent* event) override {
        // Other events go on to QWidget, which still needs them for showing and focus. The check
        // also makes the cast below valid.
        if (event->type() != TKeyPressNotifyEvent::Kind) return QWidget::event(event);
        const int key = static_cast<TKeyPressNotifyEvent*>(event)->Key;
        Keys.push_back(key);
        // The accepted flag is the answer to the form: Up is consumed, any other key is refused.
        // The return value true says only that the event was handled here, for both outcomes.
        event->setAccepted(key == Qt::Key_Up);
        return true;
    }
};

TEST_F(KorvoMapControlServerTest, KeysGoToTheFocusedWindowWhichMayConsumeThem) {
    // The control is the parent and deletes the widget, so the test does not.
    auto* const focused = new TArrowKeysWidget(control_.get());
    focused->setFocusPolicy(Qt::StrongFocus);
    control_->show();
    // A widget receives the focus only in an active window, so showing and activating come before
    // setFocus.
    QApplication::setActiveWindow(control_.get());
    focused->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), focused);
    for (const auto& [key, consumed] : {std::pair{Qt::Key_Up, true}, std::pair{Qt::Key_A, false}}) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        // The key is sent to the control, not to the focused widget, so the forwarding is what
        // gets tested. sendEvent returns after the handling, and the flag can be read at once.
        QCoreApplication::sendEvent(control_.get(), &press);
        EXPECT_EQ(press.isAccepted(), consumed) << key;
    }
    // Both keys arrived, each once: a refused key was still offered to the focused window first.
    EXPECT_EQ(focused->Keys, (std::vector<int>{Qt::Key_Up, Qt::Key_A}));
}

} // namespace
} // namespace korvo::test
