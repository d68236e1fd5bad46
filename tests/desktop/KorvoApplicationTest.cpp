// The application object of a main window offscreen, against the built
// KorvoServer, through late-bound calls as scripts make them: the objects
// CreateObject makes and its two messages, the three windows of OpenWindow
// and its messages, OpenDb on the same entry and user, another user and a
// wrong password, the closing members, the registration as the active
// object while the window lives, a workstation module started
// automatically that reads the application once the database is open, and
// the six application events a workstation module receives.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QTest>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "automation/KorvoApplicationImpl.h"
#include "automation/ZePrintersImpl.h"
#include "automation/KorvoMainWindowImpl.h"
#include "automation/KorvoProjectViewImpl.h"
#include "automation/KorvoStyles.h"
#include "automation/ZeImageImpl.h"
#include "base/LogFiles.h"
#include "base/Versions.h"
#include "baseui/Application.h"
#include "baseui/ScriptedPrompter.h"
#include "desktop/MainForms.h"
#include "editing/ProjectMapWindows.h"
#include "explorer/ExploreDb.h"
#include "explorer/MapObjectProperties.h"
#include "layouts/FormDesigners.h"
#include "model/Areas.h"
#include "model/Layers.h"
#include "model/Maps.h"
#include "model/SelectedObjects.h"
#include "model/Styles.h"
#include "model/GisDatabases.h"
#include "model/KorvoDbs.h"
#include "model/Projects.h"
#include "model/StdPainters.h"
#include "platform/CodePages.h"
#include "platform/RunningObjects.h"
#include "platform/UIServices.h"
#include "platform/activescript/ScriptEngines.h"
#include "remote/DbInfo.h"
#include "render/MasterContours.h"
#include "scripting/KorvoScriptingModules.h"
#include "scripting/ScriptPrograms.h"
#include "scripting/ZeUIImpl.h"
#include "scripting/ZeWindowsImpl.h"
#include "support/KorvoServerSessions.h"
#include "support/LateBoundCalls.h"
#include "support/ProgConfigFolder.h"
#include "support/TestMapObjects.h"
#include "support/TestSupport.h"

namespace korvo::test {
namespace {

// IKorvoApplication's dispatch identifiers.
enum : DISPID {
    // Drives the program's automation object the way an outside script does, by dispatch
    // identifiers, and checks the results against the real main window behind it. The fixture
    // starts a test server, makes the window on first use and then looks the application up among
    // the running objects. Tests call members through that interface and look at the window, the
    // database or the script messages for the effect. Script modules are read when the window is
    // made, so a test that needs one writes the file before asking for the application.
    kAppMainWindow = 1,
    kAppSelection = 2,
    kAppActiveDb = 3,
    kAppActiveProjectView = 4,
    kAppUserProfile = 5,
    kAppCreateObject = 6,
    kAppOpenWindow = 7,
    kAppWindows = 8,
    kAppPrinters = 10,
    kAppExePath = 13,
    kAppOpenDb = 15,
    kAppCloseActiveDb = 16,
    kAppVersion = 17,
    kAppOpenProject = 18,
    kAppCloseActiveProject = 19,
};

// The reference that QueryInterface adds is released at once; the caller learns just whether the
// interface is there.
bool Answers(IDispatch* object, const IID& iid) {
    void* out = nullptr;
    if (!object || object->QueryInterface(iid, &out) != S_OK) return false;
    static_cast<IUnknown*>(out)->Release();
    return true;
}

// Looks the identifier up by name first, as a script would. A failed lookup is recorded and the
// read still goes ahead with the unknown identifier.
Variant GetNamed(IDispatch* object, const std::string& name) {
    DISPID id = DISPID_UNKNOWN;
    EXPECT_EQ(object->GetIDsOfNames(GUID_NULL, &name, 1, LOCALE_SYSTEM_DEFAULT, &id), S_OK) << name;
    return GetId(object, id);
}

// A workstation module file: one module started automatically, with one program.
void WriteLocalModules(const std::string& fileName, const std::string& source,
                       const std::string& language = "JScript") {
    // An engine without an application is enough here, since the program is stored and not run.
    const ComPtr<TScriptingEngine> engine(new TApplicationScriptingEngine(nullptr, nullptr));
    const ComPtr<TScriptingEngineModule> module(
        new TScriptingEngineModule(*engine, engine->Storage()->NewModuleID(), "Старт"));
    const ComPtr<TScript> program(new TScript(module->ScriptingModule()));
    // The program is initialised before its name, language and source are set, and is complete
    // before it goes into the module.
    program->InitNew();
    program->SetName("P");
    program->SetLanguage(language);
    program->SetSource(source);
    module->ScriptingModule().AddItem(program.Get(), nullptr, simInto);
    engine->AddItem(module.Get(), nullptr);
    // Set after the module has been added to the engine, and before saving, so that the flag is in
    // the file the main window reads.
    engine->SetAutostart(*module, Variant(true));
    SaveLocalScriptModules(*engine, fileName);
}

// The message boxes of scripts, answered OK.
class TMessageLog final : public TUIServices {
public:
    int32_t MessageBox(HWND, const std::string& text, const std::string&, uint32_t) override {
        Messages.push_back(text);
        return 1;
    }
    std::vector<std::string> Messages;
};

class KorvoApplicationTest : public ::testing::Test {
protected:
    // Once for the whole suite: the object types and script parts that the window, the scripts and
    // CreateObject rely on have to be registered before any test makes a window.
    static void SetUpTestSuite() {
        RegisterKorvoMainWindowTypes();
        RegisterZeUITypes();
        RegisterContourTypes();
        RegisterZeImageTypes();
        RegisterStdPainterTypes();
        RegisterKorvoStyleTypes();
        RegisterKorvoProjectViewTypes();
        RegisterKorvoDbTypes();
        RegisterZeWindowTypes();
        RegisterScriptPrograms();
        RegisterScriptingModules();
    }
    KorvoApplicationTest() : info_(FixtureDbInfo(server_)) {
        // This flag and the port below are global, so the destructor sets both to fixed values
        // again for the tests that follow.
        LogServerErrorsOnly = false;
        SetDataServerPort(server_.Port());
        // The configuration folder brings its own registry: the languages again.
        RegisterScriptEngines();
    }
    ~KorvoApplicationTest() override {
        // The window goes first, while the server, the port setting and the configuration folder
        // it may use are still in place.
        form_.reset();
        // The window titled the program; later tests expect the title as it was.
        Application().SetTitle(title_);
        SetDataServerPort(3060);
        LogServerErrorsOnly = true;
    }

    std::string ModulesFile() const { return (folder_.Path() / "Korvo.kvm").string(); }
    // Made on first call. A module file written after that is not seen by the window.
    TMainForm& Form() {
        if (!form_) form_ = std::make_unique<TMainForm>(nullptr, ModulesFile());
        return *form_;
    }
    // The running application as an outside client finds it.
    ComPtr<IDispatch> App() {
        // Without a window there is no registered application to find.
        Form();
        ComPtr<IUnknown> active;
        EXPECT_EQ(GetActiveObject(CLSID_KorvoApplication, active.Put()), S_OK);
        return QueryInterfaceAs<IDispatch>(active);
    }
    std::string Server() const { return "127.0.0.1:" + std::to_string(server_.Port()); }
    // By default logs on as the test administrator with an empty password; the arguments go in the
    // order server, database entry, user, password.
    void OpenDb(IDispatch* app, const std::string& user = kTestAdministratorName, const std::string& password = "") {
        CallId(app, kAppOpenDb, {Variant(Server()), Variant(info_->ID), Variant(user), Variant(password)});
    }
    static void ServeEvents() {
        // Several passes, so that something posted while one pass is served gets its turn in the
        // next.
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    }
    // Null if the object is no window or its form is of another kind. The pointer does not own the
    // form, and goes stale once the form is deleted.
    static TFormDesignerForm* Designer(IDispatch* window) {
        const ComPtr<IZeWindow> intf = QueryInterfaceAs<IZeWindow>(window);
        return intf ? dynamic_cast<TFormDesignerForm*>(static_cast<TZeWindow*>(intf.Get())->Form()) : nullptr;
    }

    TProgConfigFolder config_;
    TKorvoServerFixture server_;
    ComPtr<TDbInfo> info_;
    ScopedPrompter prompts_;
    TempDir folder_;
    // Read while the fixture is being built, before any window can change the title.
    const std::string title_ = Application().Title();
    // Last in the list, and also reset by hand in the destructor so that the title can be put back
    // after the window is gone.
    std::unique_ptr<TMainForm> form_;
};

TEST_F(KorvoApplicationTest, CreateObjectMakesEachClassAndRefusesOthers) {
    const ComPtr<IDispatch> app = App();
    const Variant contour = CallId(app.Get(), kAppCreateObject, {Variant(zeocContour), Variant()});
    EXPECT_TRUE(Answers(Disp(contour), IID_IKorvoContour));
    const Variant first = CallId(app.Get(), kAppCreateObject, {Variant(zeocContextCard), Variant()});
    const Variant second = CallId(app.Get(), kAppCreateObject, {Variant(zeocContextCard), Variant()});
    // Cards are numbered from 1 in the order they are made, and the first is still held when the
    // second is created.
    EXPECT_EQ(CardNumberOf(Disp(first)), 1);
    EXPECT_EQ(CardNumberOf(Disp(second)), 2);
    const Variant image = CallId(app.Get(), kAppCreateObject, {Variant(zeocImage), Variant()});
    EXPECT_TRUE(Answers(Disp(image), IID_IZeImage));

    const struct {
        int32_t Type;
        const IID* Iid;
    } painters[] = {{zeptStd, &IID_IKorvoStdPainter},
                    {zeptText, &IID_IKorvoTextPainter},
                    {zeptSymbol, &IID_IKorvoSymbolPainter}};
    for (const auto& row : painters) {
        // A named variable, because the call receives its address and it has to live until the
        // call returns.
        Variant type(row.Type);
        // The parameter may come by reference.
        const Variant painter = CallId(app.Get(), kAppCreateObject, {Variant(zeocPainter), Variant::ByRef(&type)});
        EXPECT_TRUE(Answers(Disp(painter), *row.Iid)) << row.Type;
    }
    EXPECT_EQ(FailureOf(app.Get(), kAppCreateObject, DISPATCH_METHOD, {Variant(zeocPainter), Variant(5)}),
              "Ошибка создания объекта метода отображения: некорректный тип");
    // The refused class number is quoted in the message, so a script's author can see which value
    // was passed.
    EXPECT_EQ(FailureOf(app.Get(), kAppCreateObject, DISPATCH_METHOD, {Variant(7), Variant()}),
              "Ошибка создания объекта (Application.CreateObject): некорректный класс объекта [7]");
    EXPECT_EQ(FailureOf(app.Get(), kAppWindows, DISPATCH_PROPERTYGET), "не реализовано");
    // The printers unit makes the printers object, one while it is held.
    RegisterZePrinterTypes();
    const Variant printers = GetId(app.Get(), kAppPrinters);
    EXPECT_TRUE(Answers(Disp(printers), IID_IZePrinters));
    // The same pointer comes back because the variant above still holds the first object.
    EXPECT_EQ(Disp(GetId(app.Get(), kAppPrinters)), Disp(printers));

    const std::string exePath = GetId(app.Get(), kAppExePath).AsString();
    ASSERT_FALSE(exePath.empty());
    // Ends with a separator, so a file name can be appended to it directly.
    EXPECT_EQ(exePath.back(), '/');
    EXPECT_TRUE(std::filesystem::is_directory(exePath));
    EXPECT_EQ(GetId(app.Get(), kAppVersion).AsString(), ProgramVersionInfo().GetFileVersion());
}

TEST_F(KorvoApplicationTest, ChildrenAreCachedWhileHeld) {
    const ComPtr<IDispatch> app = App();
    OpenDb(app.Get());
    for (const DISPID id : {kAppMainWindow, kAppSelection, kAppUserProfile}) {
        // Holding this variant keeps the child alive, and the second read inside the comparison
        // must then return the very same object.
        const Variant first = GetId(app.Get(), id);
        ASSERT_NE(Disp(first), nullptr) << id;
        EXPECT_EQ(Disp(GetId(app.Get(), id)), Disp(first)) << id;
    }
    // Let go, a child is made anew and works.
    EXPECT_NE(Disp(GetId(app.Get(), kAppMainWindow)), nullptr);
    const Variant db = GetId(app.Get(), kAppActiveDb);
    EXPECT_EQ(GetNamed(Disp(db), "ID").AsString(), info_->ID);
    EXPECT_TRUE(prompts_.prompter->asked.empty());
}

TEST_F(KorvoApplicationTest, OpenWindowOpensTheThreeWindowsByNameWithoutCase) {
    const std::string project = MakeFixtureProject(*info_, "Город");
    const ComPtr<IDispatch> app = App();
    // Without the database there is no print right.
    EXPECT_EQ(FailureOf(app.Get(), kAppOpenWindow, DISPATCH_METHOD, {Variant("LayoutWindow"), Variant()}),
              "У Вас нет прав на печать карт");
    EXPECT_EQ(FailureOf(app.Get(), kAppOpenWindow, DISPATCH_METHOD, {Variant("Карта"), Variant()}),
              "Ошибка открытия окна: некорректное название окна \"Карта\"");

    OpenDb(app.Get());
    CallId(app.Get(), kAppOpenProject, {Variant(project)});
    ASSERT_EQ(Form().ProjectView().ProjectID(), project);

    // A layout saved by the main window's print command, for the load below.
    const std::string layoutFile = (folder_.Path() / "Макет.afr").string();
    // The print command puts the map into a new designer window but returns nothing, so the window
    // is picked out from the program's top-level widgets.
    Form().ActionsFilePrintExecute();
    TFormDesignerForm* printed = nullptr;
    for (QWidget* window : QApplication::topLevelWidgets())
        if (auto* designer = qobject_cast<TFormDesignerForm*>(window)) printed = designer;
    ASSERT_NE(printed, nullptr);
    // One item here against none in the blank window below is how a loaded layout is told from a
    // new one.
    ASSERT_EQ(printed->Picture().Count(), 1);
    printed->SaveToFile(layoutFile);
    // The saved file is all that is needed from now on, and the window would otherwise stay open
    // through the rest of the test.
    delete printed;

    // Trimmed, any case; shown on the next pass of the event loop.
    const Variant empty = CallId(app.Get(), kAppOpenWindow, {Variant(" layoutwindow "), Variant()});
    TFormDesignerForm* const blank = Designer(Disp(empty));
    ASSERT_NE(blank, nullptr);
    EXPECT_EQ(blank->Picture().Count(), 0);
    // Creation and showing are separate steps: the caller gets the window hidden and the event
    // loop shows it.
    EXPECT_FALSE(blank->isVisible());
    ServeEvents();
    EXPECT_TRUE(blank->isVisible());
    // The designer names a new document itself.
    EXPECT_EQ(GetNamed(Disp(empty), "Caption").AsString(), "Новый - Макет печати");

    // The second argument is taken by window kind: for the layout window a file to load, for the
    // explorer below a project's ID.
    const Variant loaded = CallId(app.Get(), kAppOpenWindow, {Variant("LayoutWindow"), Variant(layoutFile)});
    TFormDesignerForm* const opened = Designer(Disp(loaded));
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(opened->Picture().Count(), 1);
    EXPECT_EQ(opened->FileName(), layoutFile);
    // The variants hold the automation objects, not the forms, so the test deletes the forms
    // itself.
    delete blank;
    delete opened;

    const Variant explorer = CallId(app.Get(), kAppOpenWindow, {Variant("EXPLORERWINDOW"), Variant(project)});
    const ComPtr<IZeWindow> explorerIntf = QueryInterfaceAs<IZeWindow>(Disp(explorer));
    ASSERT_TRUE(explorerIntf);
    EXPECT_NE(dynamic_cast<TExploreDbForm*>(static_cast<TZeWindow*>(explorerIntf.Get())->Form()), nullptr);
    const Variant properties = CallId(app.Get(), kAppOpenWindow, {Variant("MapObjectWindow"), Variant()});
    const ComPtr<IZeWindow> propertiesIntf = QueryInterfaceAs<IZeWindow>(Disp(properties));
    ASSERT_TRUE(propertiesIntf);
    EXPECT_NE(dynamic_cast<TMapObjectPropertiesForm*>(static_cast<TZeWindow*>(propertiesIntf.Get())->Form()),
              nullptr);
    // The form is reached through the interface pointer, which stays valid here because the
    // variant and the interface both hold the window object.
    delete static_cast<TZeWindow*>(explorerIntf.Get())->Form();
    delete static_cast<TZeWindow*>(propertiesIntf.Get())->Form();
    EXPECT_TRUE(prompts_.prompter->asked.empty());
}

TEST_F(KorvoApplicationTest, OpenDbKeepsTheSameLogonAndReconnectsAnother) {
    const std::string project = MakeFixtureProject(*info_, "Город");
    {
        // A separate session creates the second user; the block ends it before the application
        // connects.
        TKorvoServerSession admin;
        admin.Attach(server_);
        MakeTestUser(admin.Db, "Петров");
    }
    const ComPtr<IDispatch> app = App();
    TGisDatabase& database = Form().Database();
    // Counts the notices sent when the database closes, which tells a kept connection from one
    // that was closed and opened again.
    int deactivations = 0;
    TGisDatabaseNotifyClient events([&](TGisDatabase&, int32_t code) { deactivations += code == gdeDeactivating; });
    database.NotifyList().AddClient(&events);

    EXPECT_EQ(Disp(GetId(app.Get(), kAppActiveDb)), nullptr);
    OpenDb(app.Get());
    ASSERT_TRUE(database.Active());
    EXPECT_NE(Disp(GetId(app.Get(), kAppActiveDb)), nullptr);
    // Compared by address below: a new logon would be expected to bring another client object, and
    // the count of notices backs this up.
    IKorvoClient* const connection = database.DbClient().Client.Get();
    // The same entry and the user name in another case: nothing changes.
    OpenDb(app.Get(), "АДМИНИСТРАТОР");
    EXPECT_EQ(deactivations, 0);
    EXPECT_EQ(database.DbClient().Client.Get(), connection);
    // The name keeps the spelling of the first logon and does not take the capitals of the second
    // call.
    EXPECT_EQ(database.LogonName(), kTestAdministratorName);

    // The project opens and closes through the application.
    EXPECT_EQ(Disp(GetId(app.Get(), kAppActiveProjectView)), nullptr);
    CallId(app.Get(), kAppOpenProject, {Variant(project)});
    EXPECT_NE(Disp(GetId(app.Get(), kAppActiveProjectView)), nullptr);
    CallId(app.Get(), kAppCloseActiveProject);
    EXPECT_TRUE(Form().ProjectView().ProjectID().empty());
    EXPECT_EQ(Disp(GetId(app.Get(), kAppActiveProjectView)), nullptr);

    // Another user logs on anew.
    OpenDb(app.Get(), "Петров");
    // One notice for the switch: the first user's connection was closed before the second logged
    // on.
    EXPECT_EQ(deactivations, 1);
    ASSERT_TRUE(database.Active());
    EXPECT_EQ(database.LogonName(), "Петров");

    // A wrong password: the server's text, and the previous database closed.
    // The password is written to no log.
    const std::string errorLog = ErrorLog().FileName(), workLog = WorkLog().FileName();
    // Both logs go to the test's own folder for this one call, so their contents come from the
    // failed logon and the closing before it.
    ErrorLog().SetFileName((folder_.Path() / "Korvo.Err").string());
    WorkLog().SetFileName((folder_.Path() / "Korvo.Wrk").string());
    EXPECT_EQ(FailureOf(app.Get(), kAppOpenDb, DISPATCH_METHOD,
                        {Variant(Server()), Variant(info_->ID), Variant(kTestAdministratorName), Variant("Тайна-17")}),
              "Ошибка сервера:\r\nОшибка присоединения пользователя: неверно указано имя пользователя или пароль.");
    // Put back before any further check, so a failure below can't leave the logs pointing into the
    // temporary folder.
    ErrorLog().SetFileName(errorLog);
    WorkLog().SetFileName(workLog);
    // The second notice shows that the old connection is given up before the new logon is tried,
    // and a refused password does not bring it back.
    EXPECT_EQ(deactivations, 2);
    EXPECT_FALSE(database.Active());
    EXPECT_EQ(Disp(GetId(app.Get(), kAppActiveDb)), nullptr);
    for (const char* log : {"Korvo.Err", "Korvo.Wrk"}) {
        // A log that was not written can't contain the password.
        if (!std::filesystem::exists(folder_.Path() / log)) continue;
        // The logs are searched in code page 1251, because a UTF-8 search text would not match
        // Cyrillic bytes and the check would pass for nothing.
        EXPECT_EQ(ReadFileBytes(folder_.Path() / log).find(Utf8ToCp1251("Тайна-17")), std::string::npos) << log;
    }
    // The counterpart of the search above: the disconnect is found in the work log, so the log was
    // written to this folder and the encoding of the search text is right.
    EXPECT_NE(ReadFileBytes(folder_.Path() / "Korvo.Wrk").find(Utf8ToCp1251("Отсоединение")), std::string::npos);

    // Opened again because the failed logon left nothing for CloseActiveDb to close.
    OpenDb(app.Get());
    ASSERT_TRUE(database.Active());
    CallId(app.Get(), kAppCloseActiveDb);
    EXPECT_FALSE(database.Active());
    EXPECT_EQ(Disp(GetId(app.Get(), kAppActiveDb)), nullptr);
}

TEST_F(KorvoApplicationTest, TheWindowRegistersItsApplicationWhileItLives) {
    ComPtr<IUnknown> active;
    // The fixture makes no window by itself, so nothing is registered yet.
    EXPECT_EQ(GetActiveObject(CLSID_KorvoApplication, active.Put()), MK_E_UNAVAILABLE);
    Form();
    EXPECT_NE(Form().ActiveObjectCookie(), 0u);
    ASSERT_EQ(GetActiveObject(CLSID_KorvoApplication, active.Put()), S_OK);
    // Both sides are brought to the same interface type before comparing, as one object may have
    // different addresses for different interfaces.
    EXPECT_EQ(QueryInterfaceAs<IKorvoApplication>(active).Get(),
              static_cast<IKorvoApplication*>(&Form().ApplicationObject()));
    // The reference is dropped before the window is destroyed, so the check below doesn't run with
    // an outside client still holding the application.
    active.Reset();
    form_.reset();
    EXPECT_EQ(GetActiveObject(CLSID_KorvoApplication, active.Put()), MK_E_UNAVAILABLE);
}

TEST_F(KorvoApplicationTest, TheDatabaseRegistryPointsBackWhileTheObjectLives) {
    // Declared before the application object, so it outlives it and can still be asked about the
    // back pointer at the end.
    TGisDatabase database;
    TKorvoApplicationParts parts;
    // The other parts stay at their defaults; the link between database and application needs no
    // window.
    parts.Database = &database;
    ComPtr<TKorvoApplication> app(new TKorvoApplication(parts));
    EXPECT_EQ(database.DbIntfs().ApplicationIntf(), static_cast<IKorvoApplication*>(app.Get()));
    // The name space holds the application; clearing it lets the object go.
    ComPtr<IUnknown> item;
    ASSERT_TRUE(app->NameSpace().Find("APPLICATION", item));
    EXPECT_EQ(QueryInterfaceAs<IKorvoApplication>(item).Get(), static_cast<IKorvoApplication*>(app.Get()));
    // This reference would otherwise be counted below, giving 2 instead of 1.
    item.Reset();
    // The application owns the name space and the name space holds the application, a ring that
    // reference counts alone would not release.
    app->ClearNameSpace();
    EXPECT_EQ(app->ScriptingSite(), nullptr);
    EXPECT_EQ(app->RefCount(), 1);
    // Drops the last reference. The registry in the database must be emptied as the object goes,
    // or it would point at freed memory.
    app.Reset();
    EXPECT_EQ(database.DbIntfs().ApplicationIntf(), nullptr);
}

TEST_F(KorvoApplicationTest, AutostartModuleReadsTheApplicationWhenTheDatabaseOpens) {
    WriteLocalModules(ModulesFile(),
                      "function Application_OpenDbComplete() {\n"
                      "  MainWindow.SetStatusText(Application.Version + '|' + Application.ActiveDb.ID);\n"
                      "}\n");
    const ComPtr<IDispatch> app = App();
    ASSERT_EQ(Form().ApplicationEngine().Modules().Count(), 1);
    // The module runs from the moment the window exists, well before a database is opened.
    EXPECT_TRUE(Form().ApplicationEngine().Modules().GetModule(0)->ScriptingModule().Started());
    // Still empty: starting the module alone writes nothing, and the handler waits for the
    // database event.
    EXPECT_EQ(Form().StatusPanel(2)->text().toStdString(), "");
    OpenDb(app.Get());
    // Having the ID in the text proves that ActiveDb was already available to the script when the
    // event arrived.
    EXPECT_EQ(Form().StatusPanel(2)->text().toStdString(),
              ProgramVersionInfo().GetFileVersion() + "|" + info_->ID);
    EXPECT_TRUE(prompts_.prompter->asked.empty());
}

TEST_F(KorvoApplicationTest, TheWindowFiresTheSixApplicationEvents) {
    // One handler is generated per event, and each shows a message box with the event's own name.
    // The order of the recorded messages is then the order of the events.
    std::string source;
    for (const char* event : {"OpenDbComplete", "DbWillClose", "OpenProjectComplete", "ProjectWillClose",
                              "LayerActivateComplete", "SelectionChangeComplete"})
        source += std::string("Sub Application_") + event + "\r\n  MsgBox \"" + event + "\"\r\nEnd Sub\r\n";
    WriteLocalModules(ModulesFile(), source, "VBScript");
    // A project of one vector map whose layer holds one square.
    std::string projectID, objectID;
    {
        // A private connection prepares the data. It is closed at the end of the block, and only
        // the two IDs are carried on to the application.
        TGisDatabase admin;
        OpenFixtureDatabase(admin, *info_);
        TArea* const area = admin.CreateArea("Участок", {0, 0, 10, 10}, 0, 0);
        TVectMap* const map = admin.CreateVectMap(area->ID(), "Город", 0, 1e9);
        TLayer* const layer = admin.CreateLayer(map->ID(), "Дома", 0, 1e9);
        TStyle* const style = admin.CreateStyle(layer->ID(), "Контур", zestDefineGeometry, {});
        TProject* const project = admin.CreateProject(area->ID(), "Город");
        project->AddMap(map->ID());
        projectID = project->ID();
        objectID = MakeTestSquareObjects(admin, layer->ID(), style->ID(), 1).at(0);
    }
    const auto log = std::make_shared<TMessageLog>();
    // Puts the earlier message service back when the test body ends, also when an assertion leaves
    // it early. SetUIServices returns the service it replaced, which is what is kept here.
    const struct TRestore {
        std::shared_ptr<TUIServices> Previous;
        ~TRestore() { SetUIServices(Previous); }
    } restore{SetUIServices(log)};
    // Made after the module file is written and the message log is in place, so no handler can run
    // before its message box is recorded.
    const ComPtr<IDispatch> app = App();
    // Clears the log, acts, serves the event loop and returns a copy, so each list holds the
    // events of one step, including those that arrive late.
    const auto step = [&](const std::function<void()>& action) {
        log->Messages.clear();
        action();
        ServeEvents();
        return log->Messages;
    };
    using Texts = std::vector<std::string>;
    EXPECT_EQ(step([&] { OpenDb(app.Get()); }), Texts{"OpenDbComplete"});
    // The project's layer becomes active once the project is open.
    EXPECT_EQ(step([&] { CallId(app.Get(), kAppOpenProject, {Variant(projectID)}); }),
              (Texts{"OpenProjectComplete", "LayerActivateComplete"}));
    // Selects through the map window and not through the application, since the event must also
    // fire for a change made in the window itself.
    EXPECT_EQ(step([&] { Form().MapWindow().SelectedObjects()->SelectOnly(objectID, 0, 0); }),
              Texts{"SelectionChangeComplete"});
    // Closing the database closes its project first, which clears the selection with its notice.
    EXPECT_EQ(step([&] { CallId(app.Get(), kAppCloseActiveDb); }),
              (Texts{"ProjectWillClose", "SelectionChangeComplete", "DbWillClose"}));
}

TEST_F(KorvoApplicationTest, AnUnreadableModuleFileIsReportedAndTheWindowStarts) {
    // The length is given because the bytes contain zeros; without it the string would end at the
    // first of them and the file would hold 3 bytes instead of 6.
    WriteFileBytes(ModulesFile(), std::string("\x1C\x01\x05\x00\x00\x00", 6));
    const ComPtr<IDispatch> app = App();
    // Nothing is taken over from the bad file, not even a partly read module.
    EXPECT_EQ(Form().ApplicationEngine().Modules().Count(), 0);
    // The window has to be usable as well as present, so a database is opened in it.
    OpenDb(app.Get());
    EXPECT_TRUE(Form().Database().Active());
}

} // namespace
} // namespace korvo::test
