// Script work and how a session ends for the user of the desktop program: a
// program's language is chosen in the module editor; script work left there
// is asked about when the editor or the program closes and is kept in a file
// when the connection is gone; the administration closes Korvo's connection
// and the user leaves with «Выход»; a second Korvo of the same user says why
// it ends.
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "automation/KorvoApplicationImpl.h"
#include "baseui/Application.h"
#include "baseui/ScriptedPrompter.h"
#include "desktop/KorvoCommandLines.h"
#include "desktop/KorvoPrograms.h"
#include "explorer/SemTableForms.h"
#include "journeys/JourneyFixture.h"
#include "model/ProjectViews.h"
#include "platform/activescript/ScriptEngines.h"
#include "remote/KorvoClient.h"
#include "scripting/BrowsedScripts.h"
#include "scripting/ImportExportScriptingModules.h"
#include "scripting/KorvoScriptingModules.h"
#include "scripting/ScriptingIDE.h"
#include "scripting/ScriptingModulesForms.h"
#include "support/KorvoServerSessions.h"

namespace korvo::test {
namespace {

constexpr const char* kProgramText = "function Greet() { return 42; }";
constexpr const char* kEditorQuestion =
    "Изменения программного модуля «Черновик» не сохранены на сервере данных. Сохранить их сейчас?";

// A module's name and its content bytes.
using TModuleText = std::pair<std::string, std::string>;

std::vector<TModuleText> ModuleTexts(TScriptingEngine& engine) {
    std::vector<TModuleText> texts;
    for (int i = 0; i < engine.Modules().Count(); ++i) {
        TScriptingEngineModule& module = *engine.Modules().GetModule(i);
        TMemoryStream stream;
        module.ScriptingModule().SaveToStream(stream);
        texts.emplace_back(module.Name(), std::string(reinterpret_cast<const char*>(stream.Memory()),
                                                      static_cast<size_t>(stream.Size())));
    }
    return texts;
}

// The module named name holds text.
bool Holds(const std::vector<TModuleText>& texts, const std::string& name, const std::string& text) {
    for (const TModuleText& module : texts)
        if (module.first == name) return module.second.find(text) != std::string::npos;
    return false;
}

bool HoldsProgram(const std::vector<TModuleText>& texts, const std::string& name) {
    return Holds(texts, name, kProgramText);
}

// The file a message names («…» after "в файл"), "" when none.
std::string FileNamedIn(const std::string& message) {
    const std::string open = "в файл «", close = "»";
    const size_t start = message.find(open);
    const size_t end = message.find(close, start);
    if (start == std::string::npos || end == std::string::npos) return {};
    return message.substr(start + open.size(), end - start - open.size());
}

// The modules of a module file the program kept.
std::vector<TModuleText> KeptModules(const std::string& file) {
    const ComPtr<TScriptingEngine> kept(new TScriptingEngine(nullptr, nullptr));
    LoadScriptingModuleFile(*kept, file);
    return ModuleTexts(*kept);
}

class SessionEndJourneyTest : public JourneyTest {
protected:
    // The configuration folder brings its own registry: the languages again.
    SessionEndJourneyTest() { RegisterScriptEngines(); }

    // The administration closes the connection of the main window's database.
    void CloseKorvoConnectionOnServer() {
        const int32_t connection = Form().Database().DbClient().GetConnectionID();
        const ComPtr<IKorvoClient> admin = server_->Connect();
        admin->CreateKorvoServer()->GetAdmin("")->CloseConnection(connection);
        WaitFor("Korvo notices the closed connection", [this] { return !Form().Database().Active(); });
    }

    TBrowsedScriptProperties* page_ = nullptr; // the program page TypeProgramInNewModule left

    // Файл ▸ Программные модули ▸ База данных…: a new module «Черновик» in
    // the modules window, then «Редактор»; in the editor that opens,
    // «Создать программу...» and the program typed in. The editor, not saved.
    TScriptingIDEForm* TypeProgramInNewModule() {
        WhenFormModal<TScriptingModulesForm>([](TScriptingModulesForm& window) {
            window.Action("NewModuleAction")->trigger();
            auto* const label = window.ModulesTreeView()->findChild<QLineEdit*>();
            ASSERT_NE(label, nullptr) << "the new module's name is not being edited";
            label->setText(QString::fromUtf8("Черновик"));
            // The first «Редактор» ends the label edit, the second opens the editor.
            window.Action("EditModuleAction")->trigger();
            window.Action("EditModuleAction")->trigger();
        });
        ChooseMenu(Form().MenuFile, {"Программные модули", "База данных..."});
        TScriptingIDEForm* editor = nullptr;
        WaitFor("the module editor opens", [&editor] {
            for (QWidget* widget : QApplication::topLevelWidgets())
                if (auto* const ide = qobject_cast<TScriptingIDEForm*>(widget); ide && ide->isVisible()) editor = ide;
            return editor != nullptr;
        });
        if (!editor) return nullptr;
        editor->Action("ActionsInsertScript")->trigger();
        if (auto* const label = editor->ModuleItems()->findChild<QLineEdit*>(); label && label->isVisible())
            QTest::keyClick(label, Qt::Key_Return);
        auto* const page = dynamic_cast<TBrowsedScriptProperties*>(editor->Browser().CurrentPage());
        EXPECT_NE(page, nullptr) << "no program page in the editor";
        if (!page) return nullptr;
        TypeText(page->ScriptFrame()->CodeEditor(), QString::fromUtf8(kProgramText));
        page_ = page;
        return editor;
    }

    void CloseEditor(TScriptingIDEForm* editor) {
        const QPointer<TScriptingIDEForm> watched(editor);
        editor->close();
        WaitForEditorClosed(watched);
    }
    void WaitForEditorClosed(const QPointer<TScriptingIDEForm>& editor) {
        WaitFor("the module editor closes", [&editor] { return !editor || !editor->isVisible(); });
    }
    // Korvo started on the scene, a program typed in a new module's editor.
    QPointer<TScriptingIDEForm> StartWithTypedProgram() {
        MakeScene();
        StartKorvo();
        return QPointer<TScriptingIDEForm>(TypeProgramInNewModule());
    }

    // The database's modules as the server holds them (the second workstation's view).
    std::vector<TModuleText> ServerModules() {
        TProjectView view;
        view.SetDatabase(&Server());
        const ComPtr<TDbScriptingEngine> engine(
            new TDbScriptingEngine(Form().ApplicationObject().ScriptingSite(), view.Prefs(), Server()));
        SetScriptingEngineOwner(*engine, kDbModulesOwner, nullptr);
        LoadScriptingEngine(*engine);
        std::vector<TModuleText> texts = ModuleTexts(*engine);
        ClearScriptingEngine(*engine);
        return texts;
    }
};

TEST_F(SessionEndJourneyTest, AJScriptProgramIsWrittenWithTheLanguageListInSight) {
    MakeScene();
    StartKorvo();
    TScriptingIDEForm* const editor = TypeProgramInNewModule();
    ASSERT_NE(editor, nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QComboBox* const language = page_->ScriptFrame()->LanguageCombo();
    ASSERT_TRUE(language->isVisible()) << "the language list is folded out of sight";
    language->setCurrentIndex(language->findText("JavaScript"));
    editor->Action("ActionsScriptsSave")->trigger();
    EXPECT_TRUE(errors_->Errors.empty()) << errors_->Errors.front();
    EXPECT_TRUE(errors_->Questions.empty());

    // The program reaches the server in JScript.
    const std::vector<TModuleText> modules = ServerModules();
    ASSERT_TRUE(HoldsProgram(modules, "Черновик"));
    EXPECT_NE(modules.at(0).second.find("JavaScript"), std::string::npos);
    CloseEditor(editor);
    EXPECT_TRUE(errors_->Questions.empty()) << "saved: nothing to ask";
}

TEST_F(SessionEndJourneyTest, ClosingTheEditorAsksAboutTheUnsavedModuleAndSavesIt) {
    MakeScene();
    StartKorvo();
    TScriptingIDEForm* const editor = TypeProgramInNewModule();
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(ServerModules().empty());
    CloseEditor(editor);
    EXPECT_EQ(errors_->Questions, std::vector<std::string>{kEditorQuestion});
    EXPECT_TRUE(HoldsProgram(ServerModules(), "Черновик"));
    EXPECT_TRUE(errors_->Errors.empty()) << errors_->Errors.front();

    // Nothing is left unsaved: «Выход» asks nothing more.
    ChooseMenu(Form().MenuFile, {"Выход"});
    WaitFor("the main window closes", [this] { return !Form().isVisible(); });
    EXPECT_EQ(errors_->Questions.size(), 1u);
}

TEST_F(SessionEndJourneyTest, ExitAsksAboutModulesLeftUnsavedAndSavesThem) {
    MakeScene();
    StartKorvo();
    TScriptingIDEForm* const editor = TypeProgramInNewModule();
    ASSERT_NE(editor, nullptr);
    ScopedPrompter answers;
    answers.prompter->answers = {IDNO, IDYES};
    CloseEditor(editor);
    ASSERT_TRUE(ServerModules().empty());

    ChooseMenu(Form().MenuFile, {"Выход"});
    WaitFor("the main window closes", [this] { return !Form().isVisible(); });
    ASSERT_EQ(answers.prompter->asked.size(), 2u);
    EXPECT_EQ(answers.prompter->asked[0].text, kEditorQuestion);
    EXPECT_EQ(answers.prompter->asked[1].text, MainFormUnsavedModulesQuestion);
    EXPECT_TRUE(HoldsProgram(ServerModules(), "Черновик"));
}

TEST_F(SessionEndJourneyTest, ExitCancelledKeepsTheProgramOpenWithTheEditor) {
    MakeScene();
    StartKorvo();
    TScriptingIDEForm* const editor = TypeProgramInNewModule();
    ASSERT_NE(editor, nullptr);
    const QPointer<TScriptingIDEForm> watched(editor);
    ScopedPrompter answers;
    answers.prompter->answers = {IDCANCEL};
    ChooseMenu(Form().MenuFile, {"Выход"});
    ASSERT_EQ(answers.prompter->asked.size(), 1u);
    EXPECT_EQ(answers.prompter->asked[0].text, kEditorQuestion);
    EXPECT_TRUE(Form().isVisible());
    ASSERT_TRUE(watched && watched->isVisible());
    EXPECT_TRUE(ServerModules().empty());
    // Closed again, the editor's question answered «Да».
    CloseEditor(watched);
    EXPECT_TRUE(HoldsProgram(ServerModules(), "Черновик"));
}

// «Выход» with the editor open on the unsaved module: its one question is
// all; «Нет» there leaves without another question or a word.
TEST_F(SessionEndJourneyTest, ExitAsksOnceAboutTheModuleOpenInTheEditor) {
    ASSERT_TRUE(StartWithTypedProgram());
    ScopedPrompter answers;
    answers.prompter->answers = {IDNO};
    ChooseMenu(Form().MenuFile, {"Выход"});
    WaitFor("the main window closes", [this] { return !Form().isVisible(); });
    ASSERT_EQ(answers.prompter->asked.size(), 1u) << answers.prompter->asked.back().text;
    EXPECT_EQ(answers.prompter->asked[0].text, kEditorQuestion);
    EXPECT_TRUE(ServerModules().empty());
}

TEST_F(SessionEndJourneyTest, TextLeftUnsavedIsKeptInAFileWhenTheConnectionIsClosed) {
    MakeScene();
    StartKorvo();
    OpenProjectAndLayer();
    TScriptingIDEForm* const editor = TypeProgramInNewModule();
    ASSERT_NE(editor, nullptr);
    ScopedPrompter answers;
    answers.prompter->answers = {IDNO};
    CloseEditor(editor);

    CloseKorvoConnectionOnServer();
    ASSERT_EQ(answers.prompter->asked.size(), 2u);
    const std::string message = answers.prompter->asked[1].text;
    EXPECT_EQ(message.rfind("Модули не сохранены: нет соединения с сервером данных.", 0), 0u) << message;
    const std::string file = FileNamedIn(message);
    ASSERT_FALSE(file.empty()) << message;
    EXPECT_TRUE(HoldsProgram(KeptModules(file), "Черновик"));

    // Nothing is left to ask about; «Выход» ends the session.
    ChooseMenu(Form().MenuFile, {"Выход"});
    WaitFor("the main window closes", [this] { return !Form().isVisible(); });
    EXPECT_EQ(answers.prompter->asked.size(), 2u);
}

TEST_F(SessionEndJourneyTest, EscapeAsksAboutTheUnsavedModuleAsClosingDoes) {
    const QPointer<TScriptingIDEForm> watched = StartWithTypedProgram();
    ASSERT_TRUE(watched);
    QWidget* const code = page_->ScriptFrame()->CodeEditor();
    ScopedPrompter answers;
    answers.prompter->answers = {IDCANCEL};
    QTest::keyClick(code, Qt::Key_Escape);
    ASSERT_EQ(answers.prompter->asked.size(), 1u) << "Escape closed the editor without a word";
    EXPECT_EQ(answers.prompter->asked[0].text, kEditorQuestion);
    ASSERT_TRUE(watched && watched->isVisible()) << "«Отмена» keeps the editor open";
    EXPECT_TRUE(ServerModules().empty());

    // Escape again, answered «Да»: the module reaches the server and the editor closes.
    QTest::keyClick(code, Qt::Key_Escape);
    WaitForEditorClosed(watched);
    EXPECT_EQ(answers.prompter->asked.size(), 2u);
    EXPECT_TRUE(HoldsProgram(ServerModules(), "Черновик"));
}

// B saved a module, typed more and lost the connection: the typed text is kept
// in a file at once and B is told where; what B types afterwards is asked
// about at «Выход» and kept in a second file.
TEST_F(SessionEndJourneyTest, TextTypedInTheEditorIsKeptAtOnceWhenTheConnectionIsClosedAndAskedAboutAtExit) {
    const QPointer<TScriptingIDEForm> watched = StartWithTypedProgram();
    ASSERT_TRUE(watched);
    QWidget* const code = page_->ScriptFrame()->CodeEditor();
    watched->Action("ActionsScriptsSave")->trigger();
    ASSERT_TRUE(HoldsProgram(ServerModules(), "Черновик"));
    TypeText(code, QString::fromUtf8(" function Later() { return 7; }"));

    ScopedPrompter answers;
    CloseKorvoConnectionOnServer();
    ASSERT_EQ(answers.prompter->asked.size(), 1u) << "the database closed without a word";
    const std::string lost = FileNamedIn(answers.prompter->asked[0].text);
    ASSERT_FALSE(lost.empty()) << answers.prompter->asked[0].text;
    EXPECT_TRUE(Holds(KeptModules(lost), "Черновик", "function Later()"));
    ASSERT_TRUE(watched && watched->isVisible()) << "the editor keeps the text in sight";

    TypeText(code, QString::fromUtf8(" function Last() { return 8; }"));
    ChooseMenu(Form().MenuFile, {"Выход"});
    WaitFor("the main window closes", [this] { return !Form().isVisible(); });
    ASSERT_EQ(answers.prompter->asked.size(), 3u);
    EXPECT_EQ(answers.prompter->asked[1].text, kEditorQuestion);
    const std::string atExit = FileNamedIn(answers.prompter->asked[2].text);
    ASSERT_FALSE(atExit.empty()) << answers.prompter->asked[2].text;
    EXPECT_NE(atExit, lost);
    EXPECT_TRUE(Holds(KeptModules(atExit), "Черновик", "function Last()"));
    EXPECT_FALSE(watched && watched->isVisible());
}

// «Выход» at once after the server closed the connection: whether Korvo
// notices before the editor closes (the text is kept as the database closes)
// or after (the editor asks, and its save meets the lost connection), the
// typed text ends in the file the last message names.
TEST_F(SessionEndJourneyTest, ExitRightAfterTheServerClosedTheConnectionKeepsTheTypedText) {
    ASSERT_TRUE(StartWithTypedProgram());
    ScopedPrompter answers;
    const int32_t connection = Form().Database().DbClient().GetConnectionID();
    server_->Connect()->CreateKorvoServer()->GetAdmin("")->CloseConnection(connection);
    ChooseMenu(Form().MenuFile, {"Выход"});
    WaitFor("the main window closes", [this] { return !Form().isVisible(); });
    ASSERT_FALSE(answers.prompter->asked.empty());
    const std::string file = FileNamedIn(answers.prompter->asked.back().text);
    ASSERT_FALSE(file.empty()) << answers.prompter->asked.back().text;
    EXPECT_TRUE(HoldsProgram(KeptModules(file), "Черновик"));
}

TEST_F(SessionEndJourneyTest, ExitAfterTheServerClosedTheConnection) {
    MakeScene();
    StartKorvo();
    OpenProjectAndLayer();
    CloseKorvoConnectionOnServer();
    errors_->Errors.clear();
    ChooseMenu(Form().MenuFile, {"Выход"});
    WaitFor("the main window closes", [this] { return !Form().isVisible(); });
    EXPECT_TRUE(errors_->Errors.empty()) << errors_->Errors.front();
}

// As the program runs: the main window is the application's, the attribute
// table and a module editor are open; after the lost connection «Выход» ends
// the event loop with code 0 and leaves no window on screen.
TEST_F(SessionEndJourneyTest, ExitEndsTheRunWithCodeZeroWhateverWindowsAreOpen) {
    MakeScene();
    StartKorvo();
    Application().SetMainForm(&Form());
    struct TMainFormReset {
        ~TMainFormReset() { Application().SetMainForm(nullptr); }
    } reset;
    OpenProjectAndLayer();
    ChooseFromButton(Button("ButtonsViewShowSemTable"), kJourneyTable);
    WaitFor("the attribute table opens", [] {
        for (QWidget* window : QApplication::topLevelWidgets())
            if (qobject_cast<TSemTableForm*>(window) && window->isVisible()) return true;
        return false;
    });
    ASSERT_NE(TypeProgramInNewModule(), nullptr);
    CloseKorvoConnectionOnServer();

    QTimer::singleShot(0, &Form(), [this] { ChooseMenu(Form().MenuFile, {"Выход"}); });
    // A run that does not end is stopped with another code.
    QTimer hang;
    hang.setSingleShot(true);
    QObject::connect(&hang, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    hang.start(30000);
    EXPECT_EQ(QApplication::exec(), 0);
    for (QWidget* window : QApplication::topLevelWidgets())
        EXPECT_FALSE(window->isVisible()) << "still shown: " << window->metaObject()->className();
}

// «Выход» before Korvo has noticed: the close path meets the closed connection.
TEST_F(SessionEndJourneyTest, ExitRightAfterTheServerClosedTheConnection) {
    MakeScene();
    StartKorvo();
    OpenProjectAndLayer();
    const int32_t connection = Form().Database().DbClient().GetConnectionID();
    server_->Connect()->CreateKorvoServer()->GetAdmin("")->CloseConnection(connection);
    errors_->Errors.clear();
    ChooseMenu(Form().MenuFile, {"Выход"});
    WaitFor("the main window closes", [this] { return !Form().isVisible(); });
    EXPECT_FALSE(Form().Database().Active());
    EXPECT_TRUE(errors_->Errors.empty()) << errors_->Errors.front();
    for (QWidget* window : QApplication::topLevelWidgets())
        EXPECT_FALSE(window->isVisible()) << "still shown: " << window->metaObject()->className();
}

TEST_F(SessionEndJourneyTest, ASecondKorvoOfTheSameUserSaysWhyItEnds) {
    // An ordinary user: one logon at a time.
    MakeTestUser(Server().DbClient(), "Петров", {});
    MakeScene();
    StartKorvo({}, "Петров");
    TMainForm second;
    second.resize(800, 600);
    second.show();
    const KorvoCommandLine line({"/Server:127.0.0.1", "/DBID:" + info_->ID, "/User:Петров"});
    EXPECT_EQ(second.StartupOpen(), std::optional<int>(1));
    EXPECT_EQ(errors_->Errors, std::vector<std::string>{Format(KorvoUserAttachedMessage, {"Петров"})});
    EXPECT_TRUE(Form().Database().Active()) << "the first Korvo keeps its session";
}

} // namespace
} // namespace korvo::test
