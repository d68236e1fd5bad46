// A user writes the database's script modules in the desktop program, as a
// person does, through the main window's menus, the modules window and the
// module editor, offscreen, against the built KorvoServer:
//   Файл ▸ Программные модули ▸ База данных… opens the modules window; a new
//   VBScript module with a macro that shows "Привет" and a JScript module
//   that sets a map object's attribute are written in the editor, saved and
//   run from it; a third module, started automatically, is saved with
//   Файл ▸ Программные модули ▸ Сохранить изменения; when the database is
//   opened again it runs and sees Application.ActiveDb.
// The message box reaches the UI services; the attribute and the modules are
// checked on the server through a second connection.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QMenuBar>
#include <QTest>
#include <QToolBar>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "automation/KorvoApplicationImpl.h"
#include "baseui/Application.h"
#include "baseui/ScriptedPrompter.h"
#include "desktop/KorvoCommandLines.h"
#include "desktop/MainForms.h"
#include "journeys/JourneyFixture.h"
#include "model/Areas.h"
#include "model/GisDatabases.h"
#include "model/Layers.h"
#include "model/Maps.h"
#include "model/Projects.h"
#include "model/SemTables.h"
#include "model/Styles.h"
#include "platform/UIServices.h"
#include "platform/activescript/ScriptEngines.h"
#include "remote/DbInfo.h"
#include "scripting/BrowsedScripts.h"
#include "scripting/KorvoScriptingModules.h"
#include "scripting/ScriptingIDE.h"
#include "scripting/ScriptingModulesForms.h"
#include "support/KorvoServerSessions.h"
#include "support/ModalForms.h"
#include "support/ProgConfigFolder.h"
#include "support/TestMapObjects.h"
#include "support/TestSemTables.h"
#include "support/TestSupport.h"

namespace korvo::test {
namespace {

constexpr const char* kJourneyObserver = "Наблюдатель";
constexpr const char* kJourneyHelloSource = "Sub Hello\r\n  MsgBox \"Привет\"\r\nEnd Sub\r\n";
constexpr const char* kJourneyAutostartSource =
    "Sub Module_StartComplete\r\n  MsgBox \"База: \" & Application.ActiveDb.ID\r\nEnd Sub\r\n";

// The message boxes and error boxes of scripts, answered OK.
class TJourneyUIServices final : public TUIServices {
public:
    int32_t MessageBox(HWND, const std::string& text, const std::string&, uint32_t) override {
        Messages.push_back(text);
        return 1;
    }
    void ShowError(const std::string& text) override { Errors.push_back(text); }

    std::vector<std::string> Messages;
    std::vector<std::string> Errors;
};

// The menu item reached from the menu bar through the captions of path; nil
// when one is missing.
QAction* JourneyMenuItem(QMainWindow& window, std::initializer_list<const char*> path) {
    QList<QAction*> items = window.menuBar()->actions();
    QAction* found = nullptr;
    for (const char* caption : path) {
        found = nullptr;
        for (QAction* item : items)
            if (item->text() == QString::fromUtf8(caption)) found = item;
        if (!found) return nullptr;
        items = found->menu() ? found->menu()->actions() : QList<QAction*>();
    }
    return found;
}

class ScriptModulesJourneyTest : public ::testing::Test {
protected:
    ScriptModulesJourneyTest() : info_(FixtureDbInfo(server_)) {
        LogServerErrorsOnly = false;
        SetDataServerPort(server_.Port());
        StartProgramUnitsOnce();
        // The configuration folder brings its own registry: the languages again.
        RegisterScriptEngines();
        previousServices_ = SetUIServices(services_);
        MakeCity();
    }
    ~ScriptModulesJourneyTest() override {
        SetUIServices(previousServices_);
        Application().SetTitle(title_);
        SetDataServerPort(3060);
        LogServerErrorsOnly = true;
    }

    // The project "Город": a vector map whose layer "Дома" holds one house
    // with the attribute row NAME "Старый дом".
    void MakeCity() {
        TGisDatabase admin;
        OpenFixtureDatabase(admin, *info_);
        TArea* const area = admin.CreateArea("Участок", {0, 0, 100, 100}, 0, 0);
        TVectMap* const map = admin.CreateVectMap(area->ID(), "Город", 0, 1e9);
        TLayer* const layer = admin.CreateLayer(map->ID(), "Дома", 0, 1e9);
        TStyle* const style = admin.CreateStyle(layer->ID(), "Контур", zestDefineGeometry, {});
        TProject* const project = admin.CreateProject(area->ID(), "Город");
        project->AddMap(map->ID());
        MakeSemTablesTable(admin.SemDataClient(), "SVOISTVA", {{"ID", "String", 12}, {"NAME", "String", 40}});
        admin.CreateSemTable(layer->ID(), "Свойства", "SVOISTVA", SemLinkOneToOne);
        house_ = MakeTestSquareObjects(admin, layer->ID(), style->ID(), 1).at(0);
        InsertSemTablesRows(admin.SemDataClient(), "SVOISTVA", {"ID", "NAME"}, {{Variant(house_), Variant("Старый дом")}});
        GrantTableViewRight(admin.DbClient(), MakeTestUser(admin.DbClient(), kJourneyObserver));
    }
    // The house's name as the server has it, read through a second connection
    // (a user attaches once: the second connection is another user's).
    std::string HouseNameOnServer() {
        TGisDatabase second;
        OpenFixtureDatabase(second, *info_, kJourneyObserver);
        return second.SemDataClient().GetObjectFieldValue("SVOISTVA", "NAME", "", house_).AsString();
    }
    // Starting the program with the fixture's database on the command line.
    static void StartWithDatabase(TMainForm& form, const std::string& dbId) {
        const KorvoCommandLine line({"/Server:127.0.0.1", "/DBID:" + dbId, "/User:" + std::string(kTestAdministratorName)});
        EXPECT_EQ(form.StartupOpen(), std::nullopt);
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    }
    static void Choose(TMainForm& form, std::initializer_list<const char*> path) {
        QAction* const item = JourneyMenuItem(form, path);
        ASSERT_NE(item, nullptr) << *std::prev(path.end());
        ASSERT_TRUE(item->isEnabled()) << *std::prev(path.end());
        item->trigger();
    }

    // Файл ▸ Программные модули ▸ База данных…: a new module named name in
    // the modules window, optionally started automatically, then "Редактор".
    // The module's editor window opens.
    TScriptingIDEForm* NewDatabaseModule(TMainForm& form, const char* name, bool autostart) {
        WhenFormModal<TScriptingModulesForm>([name, autostart](TScriptingModulesForm& window) {
            EXPECT_EQ(window.windowTitle().toStdString(), "Программные модули (база данных)");
            window.Action("NewModuleAction")->trigger();
            auto* const label = window.ModulesTreeView()->findChild<QLineEdit*>();
            ASSERT_NE(label, nullptr);
            label->setText(QString::fromUtf8(name));
            // "Редактор" first ends the label edit.
            window.Action("EditModuleAction")->trigger();
            ASSERT_NE(window.GetSelectedModule(), nullptr);
            EXPECT_EQ(window.GetSelectedModule()->Name(), name);
            if (autostart) window.Action("EnableStartupAction")->trigger();
            window.Action("EditModuleAction")->trigger();
        });
        Choose(form, {"&Файл", "Программные модули", "&База данных..."});
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* const ide = qobject_cast<TScriptingIDEForm*>(widget); ide && ide->isVisible()) return ide;
        return nullptr;
    }
    // In the editor: "Создать программу...", the name accepted with Enter,
    // the language and the text typed, "Сохранить изменения". The page of the program.
    static TBrowsedScriptFrame* WriteProgram(TScriptingIDEForm& ide, const char* language, const std::string& text) {
        ide.Action("ActionsInsertScript")->trigger();
        if (auto* const label = ide.ModuleItems()->findChild<QLineEdit*>(); label && label->isVisible())
            QTest::keyClick(label, Qt::Key_Return);
        auto* const page = dynamic_cast<TBrowsedScriptProperties*>(ide.Browser().CurrentPage());
        if (!page) return nullptr;
        TBrowsedScriptFrame* const frame = page->ScriptFrame();
        frame->LanguageCombo()->setEditText(QString::fromUtf8(language));
        frame->CodeEditor()->SetText(text);
        ide.Action("ActionsScriptsSave")->trigger();
        return frame;
    }
    // The caret into the procedure on line, then "Выполнить".
    static void RunProcedureAt(TBrowsedScriptFrame& frame, int line) {
        frame.CodeEditor()->SetCaretPos(line, 2);
        frame.ExecuteFunctionAction()->trigger();
    }

    TProgConfigFolder config_;
    TKorvoServerFixture server_;
    ComPtr<TDbInfo> info_;
    ScopedPrompter prompts_;
    TempDir folder_;
    const std::string title_ = Application().Title();
    std::shared_ptr<TJourneyUIServices> services_ = std::make_shared<TJourneyUIServices>();
    std::shared_ptr<TUIServices> previousServices_;
    std::string house_;
};

TEST_F(ScriptModulesJourneyTest, DatabaseModulesAreWrittenRunSavedAndStartedWithTheDatabase) {
    TMainForm form(nullptr, (folder_.Path() / "Korvo.kvm").string());
    form.resize(900, 700);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    // Without a database the database's modules are out of reach.
    ASSERT_NE(JourneyMenuItem(form, {"&Файл", "Программные модули", "&База данных..."}), nullptr);
    EXPECT_FALSE(JourneyMenuItem(form, {"&Файл", "Программные модули", "&База данных..."})->isEnabled());

    StartWithDatabase(form, info_->ID);
    ASSERT_TRUE(form.Database().Active());
    Choose(form, {"&Файл", "&Проект", "Город"});
    ASSERT_NE(form.ProjectView().Project(), nullptr);

    // A macro in VBScript: its message reaches the UI services.
    TScriptingIDEForm* const hello = NewDatabaseModule(form, "Приветствие", false);
    ASSERT_NE(hello, nullptr);
    EXPECT_EQ(hello->windowTitle().toStdString(), "Программный модуль - Приветствие");
    TBrowsedScriptFrame* const helloPage = WriteProgram(*hello, "VBScript", kJourneyHelloSource);
    ASSERT_NE(helloPage, nullptr);
    RunProcedureAt(*helloPage, 2);
    EXPECT_EQ(services_->Messages, std::vector<std::string>{"Привет"});
    hello->close();

    // A JScript module sets the house's name; the server has it at once.
    TScriptingIDEForm* const naming = NewDatabaseModule(form, "Атрибут", false);
    ASSERT_NE(naming, nullptr);
    TBrowsedScriptFrame* const namingPage =
        WriteProgram(*naming, "JScript",
                     "function Rename() {\r\n"
                     "  var objects = Application.ActiveDb.MapObjects;\r\n"
                     "  objects.GetObject(\"" + house_ + "\").SemData.SetValue(\"Свойства\", \"NAME\", \"Дом культуры\");\r\n"
                     "  objects.UpdateChanges();\r\n"
                     "}\r\n");
    ASSERT_NE(namingPage, nullptr);
    RunProcedureAt(*namingPage, 2);
    EXPECT_EQ(HouseNameOnServer(), "Дом культуры");
    naming->close();

    // A module started automatically, kept on the server by "Сохранить изменения".
    TScriptingIDEForm* const greeting = NewDatabaseModule(form, "Автозапуск", true);
    ASSERT_NE(greeting, nullptr);
    ASSERT_NE(WriteProgram(*greeting, "VBScript", kJourneyAutostartSource), nullptr);
    greeting->close();
    Choose(form, {"&Файл", "Программные модули", "Сохранить изменения"});
    {
        TGisDatabase second;
        OpenFixtureDatabase(second, *info_, kJourneyObserver);
        TProjectView view;
        view.SetDatabase(&second);
        const ComPtr<TDbScriptingEngine> engine(
            new TDbScriptingEngine(form.ApplicationObject().ScriptingSite(), view.Prefs(), second));
        SetScriptingEngineOwner(*engine, kDbModulesOwner, nullptr);
        LoadScriptingEngine(*engine);
        std::vector<std::string> names;
        for (int i = 0; i < engine->Root().Items().Count(); ++i) names.push_back(engine->Root().Items().Item(i)->Name());
        EXPECT_EQ(names, (std::vector<std::string>{"Приветствие", "Атрибут", "Автозапуск"}));
        ClearScriptingEngine(*engine);
    }
    EXPECT_EQ(services_->Messages.size(), 1u);

    // Closed and opened again: the module starts and sees the open database.
    Choose(form, {"&Файл", "&Закрыть базу данных"});
    ASSERT_FALSE(form.Database().Active());
    EXPECT_EQ(form.DatabaseEngine().Modules().Count(), 0);
    StartWithDatabase(form, info_->ID);
    ASSERT_TRUE(form.Database().Active());
    EXPECT_EQ(form.DatabaseEngine().Modules().Count(), 3);
    EXPECT_EQ(services_->Messages, (std::vector<std::string>{"Привет", "База: " + info_->ID}));
    EXPECT_TRUE(services_->Errors.empty()) << services_->Errors.front();
    EXPECT_TRUE(prompts_.prompter->asked.empty()) << prompts_.prompter->asked.front().text;
}

// A procedure run from the module editor's button ends and its program shows
// stopped again: «Запустить программу» enabled, «Остановить программу» and
// its button greyed; in VBScript and JScript, after a clean end and after an
// error.
TEST_F(ScriptModulesJourneyTest, AProgramShowsStoppedRightAfterItsProcedureEnds) {
    TMainForm form(nullptr, (folder_.Path() / "Korvo.kvm").string());
    form.resize(900, 700);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    StartWithDatabase(form, info_->ID);
    ASSERT_TRUE(form.Database().Active());
    TScriptingIDEForm* const ide = NewDatabaseModule(form, "Процедуры", false);
    ASSERT_NE(ide, nullptr);

    struct TCase {
        const char* language;
        const char* source;
        bool fails;
    };
    const TCase cases[] = {
        {"VBScript", "Sub Run\r\n  x = 1\r\nEnd Sub\r\n", false},
        {"VBScript", "Sub Run\r\n  Err.Raise 5\r\nEnd Sub\r\n", true},
        {"JScript", "function Run() {\r\n  var x = 1;\r\n}\r\n", false},
        {"JScript", "function Run() {\r\n  throw new Error(\"сбой\");\r\n}\r\n", true},
    };
    for (const TCase& c : cases) {
        const std::string name = std::string(c.language) + (c.fails ? ", error" : "");
        TBrowsedScriptFrame* const frame = WriteProgram(*ide, c.language, c.source);
        ASSERT_NE(frame, nullptr) << name;
        auto* const bar = frame->findChild<QToolBar*>("MainBar");
        ASSERT_NE(bar, nullptr);
        QWidget* const stopButton = bar->widgetForAction(frame->StopAction());
        QWidget* const runButton = bar->widgetForAction(frame->ExecuteFunctionAction());
        ASSERT_TRUE(stopButton && runButton) << name;
        frame->CodeEditor()->SetCaretPos(2, 2);
        ASSERT_TRUE(runButton->isEnabled()) << name;
        const size_t errors = prompts_.prompter->asked.size() + services_->Errors.size();
        QTest::mouseClick(runButton, Qt::LeftButton);
        EXPECT_EQ(prompts_.prompter->asked.size() + services_->Errors.size(), errors + (c.fails ? 1 : 0)) << name;
        EXPECT_TRUE(frame->StartAction()->isEnabled()) << name;
        EXPECT_FALSE(frame->StopAction()->isEnabled()) << name;
        EXPECT_FALSE(stopButton->isEnabled()) << name;
    }

    // A program the user started runs on after its procedure.
    TBrowsedScriptFrame* const frame = WriteProgram(*ide, "VBScript", cases[0].source);
    ASSERT_NE(frame, nullptr);
    auto* const bar = frame->findChild<QToolBar*>("MainBar");
    QTest::mouseClick(bar->widgetForAction(frame->StartAction()), Qt::LeftButton);
    ASSERT_TRUE(frame->StopAction()->isEnabled());
    frame->CodeEditor()->SetCaretPos(2, 2);
    QTest::mouseClick(bar->widgetForAction(frame->ExecuteFunctionAction()), Qt::LeftButton);
    EXPECT_TRUE(frame->StopAction()->isEnabled());
    EXPECT_FALSE(frame->StartAction()->isEnabled());
    ide->close();
}

} // namespace
} // namespace korvo::test
