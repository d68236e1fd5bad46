// Form bases and the what's-this mode: the keys of the help map, clicks,
// menu commands and keys while the mode is on, design mode writing the map,
// the options, the help cursor, the wheel, non-modal owners and named actions.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>
#include <QWhatsThis>
#include <QWheelEvent>

#include <functional>

#include "baseui/Application.h"
#include "baseui/FormUtils.h"
#include "baseui/HelpRecording.h"
#include "baseui/ScriptedPrompter.h"
#include "baseui/WhatsThisOptions.h"
#include "baseui/XListView.h"
#include "platform/DebugOutput.h"
#include "support/ModalForms.h"
#include "support/TestSupport.h"

namespace korvo::formutils_test {

using test::WhenFormModal;

class TButton final : public QPushButton {
public:
    using QPushButton::QPushButton;
};

TXListView* MakeFilledList(QWidget* parent, const char* name, int items) {
    auto* list = new TXListView(parent);
    list->setObjectName(name);
    list->AddColumn("Имя", 120);
    for (int i = 0; i < items; ++i)
        list->AddItem({"Строка " + std::to_string(i)});
    return list;
}

// A form with a named edit, a panel "Tools" holding two labels and an unnamed
// button, and a list "Grid" long enough for a vertical scroll bar.
class TKeysTestForm final : public TExForm {
public:
    TKeysTestForm() {
        NameEdit = new QLineEdit(this);
        NameEdit->setObjectName("NameEdit");
        Tools = new QWidget(this);
        Tools->setObjectName("Tools");
        auto* tools = new QHBoxLayout(Tools);
        tools->addWidget(new QLabel("А", Tools));
        tools->addWidget(new QLabel("Б", Tools));
        Button = new TButton("Печать", Tools);
        tools->addWidget(Button);
        Grid = MakeFilledList(this, "Grid", 100);
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(NameEdit);
        layout->addWidget(Tools);
        layout->addWidget(Grid);
        resize(300, 300);
    }
    QLineEdit* NameEdit;
    QWidget* Tools;
    TButton* Button;
    TXListView* Grid;
};

class TMenuTestForm final : public TExForm {
public:
    TMenuTestForm() {
        auto* bar = new QMenuBar(this);
        FileMenu = bar->addMenu("Файл");
        Print = FileMenu->addAction("Печать");
        Print->setObjectName("PrintAction");
        auto* layout = new QVBoxLayout(this);
        layout->setMenuBar(bar);
        layout->addWidget(new QLabel("Текст", this));
        resize(200, 150);
    }
    QMenu* FileMenu;
    QAction* Print;
};

const std::string kHelpMap = "; help map\r\n[TKeysTestForm]\r\nTools.Button2=pages/print.htm\r\nGrid(7)=pages/grid.htm\r\n"
                             "\r\n[TMenuTestForm]\r\nPrintAction=pages/menu.htm\r\n";

void ShowAt(QWidget& form, int x, int y) {
    form.move(x, y);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
}

class WhatsThisTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::WriteFileBytes(dir.Path() / "prog.INI", kHelpMap);
        oldIniFile_ = WhatsThis().IniFile();
        WhatsThis().SetIniFile(dir / "prog.INI");
    }
    void TearDown() override {
        WhatsThis().SetActive(false);
        WhatsThis().SetDesignMode(false);
        WhatsThis().SetIniFile(oldIniFile_);
    }
    std::vector<test::HelpCall>& calls() { return scopedViewer.viewer->calls; }

    test::TempDir dir;
    test::ScopedHelpViewer scopedViewer;
    test::ScopedPrompter scopedPrompter;

private:
    std::string oldIniFile_;
};

TEST_F(WhatsThisTest, KeysNameControlsByPathInTheirFormsSection) {
    TKeysTestForm form;
    const struct {
        QObject* component;
        int hitCode;
        const char* section;
        const char* key;
    } cases[] = {
        {form.NameEdit, HTCLIENT, "TKeysTestForm", "NameEdit"},
        {form.Button, HTCLIENT, "TKeysTestForm", "Tools.Button2"},
        {&form, HTCLIENT, "TKeysTestForm", "Form"},
        {form.Grid, HTVSCROLL, "TKeysTestForm", "Grid(7)"},
        {form.Grid, HTHSCROLL, "TKeysTestForm", "Grid(6)"},
        {&form, HTCAPTION, "Forms", "Form(2)"},
    };
    for (const auto& c : cases) {
        std::string section, key;
        WhatsThis().GetKeys(c.component, c.hitCode, section, key);
        EXPECT_EQ(section, c.section) << c.key;
        EXPECT_EQ(key, c.key);
    }
    EXPECT_EQ(ComponentClassName(form.Grid), "TXListView");
    EXPECT_EQ(ComponentTypeName(form.Grid, -1), "XListView");
    EXPECT_EQ(WhatsThis().GetTopic(form.Button, HTCLIENT), "pages/print.htm");
    EXPECT_EQ(WhatsThis().GetTopic(form.NameEdit, HTCLIENT), "");
}

TEST_F(WhatsThisTest, AClickShowsTheControlsTopicInsteadOfClicking) {
    TKeysTestForm form;
    ShowAt(form, 40, 40);
    int clicks = 0;
    QObject::connect(form.Button, &QPushButton::clicked, [&] { ++clicks; });

    WhatsThis().SetActive(true);
    QTest::mouseClick(form.Button, Qt::LeftButton);
    ASSERT_EQ(calls().size(), 1u);
    EXPECT_EQ(calls()[0].command, HH_DISPLAY_TOPIC);
    EXPECT_EQ(calls()[0].fileName, HelpFileName() + "::/pages/print.htm");
    EXPECT_EQ(clicks, 0);
    EXPECT_FALSE(WhatsThis().Active());

    // The mode is off: the next click clicks.
    QTest::mouseClick(form.Button, Qt::LeftButton);
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(calls().size(), 1u);

    // An unmapped control: the default page.
    WhatsThis().SetActive(true);
    QTest::mouseClick(form.NameEdit, Qt::LeftButton);
    ASSERT_EQ(calls().size(), 2u);
    EXPECT_EQ(calls()[1].fileName, HelpFileName());
}

TEST_F(WhatsThisTest, AClickWhereNoFormLiesOnlyEndsTheMode) {
    WhatsThis().SetActive(true);
    WhatsThis().HelpAtPoint(QPoint(-20000, -20000), HTCLIENT);
    EXPECT_FALSE(WhatsThis().Active());
    EXPECT_TRUE(calls().empty());
    // Design mode stays on, and asks nothing.
    WhatsThis().SetDesignMode(true);
    WhatsThis().SetActive(true);
    WhatsThis().HelpAtPoint(QPoint(-20000, -20000), HTCLIENT);
    EXPECT_TRUE(WhatsThis().Active());
    EXPECT_EQ(test::ReadFileBytes(dir.Path() / "prog.INI"), kHelpMap);
}

TEST_F(WhatsThisTest, AClickOnAListsScrollBarAsksTheListsScrollBarKey) {
    TKeysTestForm form;
    ShowAt(form, 40, 40);
    QScrollBar* bar = form.Grid->verticalScrollBar();
    ASSERT_TRUE(bar->isVisible());
    WhatsThis().SetActive(true);
    QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(bar->width() / 2, bar->height() - 30));
    ASSERT_EQ(calls().size(), 1u);
    EXPECT_EQ(calls()[0].fileName, HelpFileName() + "::/pages/grid.htm");
    EXPECT_EQ(bar->value(), 0);
}

TEST_F(WhatsThisTest, DesignModeEditsTheMapAndStaysOn) {
    TKeysTestForm form;
    ShowAt(form, 40, 40);
    WhatsThis().SetDesignMode(true);
    WhatsThis().SetActive(true);
    std::vector<std::string> focusWalk;
    WhenFormModal<THelpCtxForm>([&](THelpCtxForm& editor) {
        EXPECT_EQ(editor.windowTitle().toStdString(), "Изменение ContextID");
        EXPECT_EQ(editor.FormName->text().toStdString(), "TKeysTestForm");
        EXPECT_EQ(editor.ItemName->text().toStdString(), "Tools.Button2");
        EXPECT_EQ(editor.HelpCtx->text().toStdString(), "pages/print.htm");
        for (int i = 0; i < 3; ++i) {
            QWidget* focused = editor.focusWidget();
            focusWalk.push_back(focused ? focused->objectName().toStdString() : "");
            if (focused) QTest::keyClick(focused, Qt::Key_Tab);
        }
        editor.HelpCtx->setFocus();
        editor.HelpCtx->clear();
        QTest::keyClicks(editor.HelpCtx, "#12 popups.txt");
        QTest::keyClick(editor.HelpCtx, Qt::Key_Return);
        if (editor.isVisible()) editor.reject();
    });
    QTest::mouseClick(form.Button, Qt::LeftButton);
    EXPECT_EQ(focusWalk, (std::vector<std::string>{"HelpCtx", "Ok", "Cancel"}));
    EXPECT_TRUE(calls().empty());
    std::string expected = kHelpMap;
    expected.replace(expected.find("pages/print.htm"), 15, "#12 popups.txt");
    EXPECT_EQ(test::ReadFileBytes(dir.Path() / "prog.INI"), expected);
    EXPECT_TRUE(WhatsThis().Active());

    // Cancel writes nothing; an unmapped control starts with an empty code.
    WhenFormModal<THelpCtxForm>([](THelpCtxForm& editor) {
        EXPECT_EQ(editor.HelpCtx->text().toStdString(), "");
        editor.HelpCtx->setText("x.htm");
        editor.Cancel->click();
    });
    QTest::mouseClick(form.NameEdit, Qt::LeftButton);
    EXPECT_EQ(test::ReadFileBytes(dir.Path() / "prog.INI"), expected);

    // Keys are swallowed; Escape ends the mode.
    QTest::keyClicks(form.NameEdit, "abc");
    EXPECT_EQ(form.NameEdit->text().toStdString(), "");
    QTest::keyClick(form.NameEdit, Qt::Key_Escape);
    EXPECT_FALSE(WhatsThis().Active());
    EXPECT_TRUE(form.isVisible());
}

TEST_F(WhatsThisTest, F1OpensTheOptionsAndTheModeStaysOnForAllForms) {
    TKeysTestForm form;
    ShowAt(form, 40, 40);
    form.ContextHelpRequest();
    EXPECT_EQ(WhatsThis().Form(), &form);
    const std::string other = dir / "other.INI";
    WhenFormModal<TWhatsThisOptionsForm>([&](TWhatsThisOptionsForm& options) {
        EXPECT_EQ(options.windowTitle().toStdString(), "WhatsThisOptionsForm");
        EXPECT_EQ(options.Profile->text().toStdString(), dir / "prog.INI");
        EXPECT_FALSE(options.DesignMode->isChecked());
        options.DesignMode->setChecked(true);
        options.Profile->setText(QString::fromStdString(other));
        options.Ok->click();
    });
    QTest::keyClick(form.NameEdit, Qt::Key_F1);
    EXPECT_TRUE(WhatsThis().Active());
    EXPECT_EQ(WhatsThis().Form(), nullptr);
    EXPECT_TRUE(WhatsThis().DesignMode());
    EXPECT_EQ(WhatsThis().IniFile(), other);
}

TEST_F(WhatsThisTest, AMenuCommandShowsItsActionsHelpInsteadOfRunning) {
    TMenuTestForm form;
    ShowAt(form, 40, 40);
    int runs = 0;
    QObject::connect(form.Print, &QAction::triggered, [&] { ++runs; });
    WhatsThis().SetActive(true);
    form.FileMenu->popup(form.mapToGlobal(QPoint(10, 30)));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.FileMenu));
    QTest::mouseClick(form.FileMenu, Qt::LeftButton, {}, form.FileMenu->actionGeometry(form.Print).center());
    ASSERT_EQ(calls().size(), 1u);
    EXPECT_EQ(calls()[0].fileName, HelpFileName() + "::/pages/menu.htm");
    EXPECT_EQ(runs, 0);
    EXPECT_FALSE(form.FileMenu->isVisible());
    EXPECT_FALSE(WhatsThis().Active());
}

TEST_F(WhatsThisTest, TheCaptionRequestLimitsTheModeAndTheHelpCursorToItsForm) {
    TKeysTestForm first;
    TKeysTestForm second;
    ShowAt(first, 40, 40);
    ShowAt(second, 400, 40);
    int clicks = 0;
    QObject::connect(second.Button, &QPushButton::clicked, [&] { ++clicks; });

    QEvent request(QEvent::EnterWhatsThisMode);
    QCoreApplication::sendEvent(&first, &request);
    EXPECT_TRUE(WhatsThis().Active());
    EXPECT_EQ(WhatsThis().Form(), &first);
    EXPECT_EQ(first.cursor().shape(), Qt::WhatsThisCursor);
    EXPECT_EQ(first.NameEdit->cursor().shape(), Qt::WhatsThisCursor);
    EXPECT_NE(second.cursor().shape(), Qt::WhatsThisCursor);
    EXPECT_EQ(second.NameEdit->cursor().shape(), Qt::IBeamCursor);

    // A click on another form shows nothing and ends the mode.
    QTest::mouseClick(second.Button, Qt::LeftButton);
    EXPECT_TRUE(calls().empty());
    EXPECT_EQ(clicks, 0);
    EXPECT_FALSE(WhatsThis().Active());
    EXPECT_EQ(first.NameEdit->cursor().shape(), Qt::IBeamCursor);
    EXPECT_EQ(first.cursor().shape(), Qt::ArrowCursor);

    // Qt's own what's-this request (the caption's "?") reaches every window:
    // the active form takes it and Qt's mode ends.
    second.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&second));
    QWhatsThis::enterWhatsThisMode();
    QCoreApplication::processEvents();
    EXPECT_FALSE(QWhatsThis::inWhatsThisMode());
    EXPECT_TRUE(WhatsThis().Active());
    EXPECT_EQ(WhatsThis().Form(), &second);
    EXPECT_EQ(second.cursor().shape(), Qt::WhatsThisCursor);
    EXPECT_NE(first.cursor().shape(), Qt::WhatsThisCursor);
}

TEST(ExFormTest, TheWheelScrollsTheListUnderThePointerOnly) {
    TExForm form;
    TXListView* under = MakeFilledList(&form, "Under", 150);
    TXListView* focused = MakeFilledList(&form, "Focused", 150);
    auto* layout = new QVBoxLayout(&form);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->addWidget(under);
    layout->addWidget(focused);
    form.resize(300, 400);
    ShowAt(form, 40, 40);
    focused->setFocus();
    const auto wheelAt = [&](QPoint inForm) {
        QWheelEvent wheel(inForm, form.mapToGlobal(inForm), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(form.windowHandle(), &wheel);
    };
    wheelAt(under->mapTo(&form, under->rect().center()));
    EXPECT_GT(under->verticalScrollBar()->value(), 0);
    EXPECT_EQ(focused->verticalScrollBar()->value(), 0);

    under->verticalScrollBar()->setValue(0);
    wheelAt(QPoint(5, 5));
    EXPECT_EQ(under->verticalScrollBar()->value(), 0);
    EXPECT_EQ(focused->verticalScrollBar()->value(), 0);
}

TEST(ExFormTest, ShowModalGivesTheModalResultAndF1DoesNothing) {
    TExForm form;
    auto* edit = new QLineEdit(&form);
    WhenFormModal<TExForm>([](TExForm& shown) { shown.reject(); });
    EXPECT_EQ(form.ShowModal(), mrCancel);
    WhenFormModal<TExForm>([](TExForm& shown) { shown.SetModalResult(mrOk); });
    EXPECT_EQ(form.ShowModal(), mrOk);
    form.Show();
    QTest::keyClick(edit, Qt::Key_F1);
    EXPECT_FALSE(WhatsThis().Active());
    EXPECT_TRUE(form.isVisible());
}

TEST(NonModalFormTest, OwnersAndOwnerWindows) {
    QWidget main;
    QWidget host;
    QWidget other;
    Application().SetMainForm(&main);
    QPointer<TNonModalForm> form = TNonModalForm::Create(nullptr);
    EXPECT_EQ(form->Owner(), QCoreApplication::instance());
    EXPECT_EQ(form->ParentWnd(), &main);
    EXPECT_EQ(form->parentWidget(), &main);
    EXPECT_TRUE(form->isWindow());
    delete form;

    SetNonModalParentWnd(&host);
    form = TNonModalForm::Create(nullptr);
    EXPECT_EQ(form->ParentWnd(), &host);
    delete form;
    SetNonModalParentWnd(nullptr);

    form = TNonModalForm::CreateForWnd(&other);
    EXPECT_EQ(form->ParentWnd(), &other);
    EXPECT_EQ(form->Owner(), QCoreApplication::instance());
    delete form;
    form = TNonModalForm::CreateForWnd(nullptr);
    EXPECT_EQ(form->ParentWnd(), &main);
    delete form;

    Application().SetMainForm(nullptr);
    form = TNonModalForm::Create(nullptr);
    EXPECT_EQ(form->ParentWnd(), nullptr);
    EXPECT_EQ(form->parentWidget(), nullptr);
    delete form;

    // Owned by another object: freed with it.
    auto* owner = new QObject;
    form = TNonModalForm::CreateWithParentWnd(owner, &other);
    EXPECT_EQ(form->Owner(), owner);
    EXPECT_EQ(form->ParentWnd(), &other);
    form->showMinimized();
    form->ShowRestored();
    EXPECT_TRUE(form->isVisible());
    EXPECT_FALSE(form->windowState() & Qt::WindowMinimized);
    delete owner;
    EXPECT_TRUE(form.isNull());
}

TEST(FormHelpersTest, WindowControlFindsTheWidgetOfAWindowHandle) {
    QWidget form;
    auto* child = new QLabel("x", &form);
    form.resize(100, 50);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    EXPECT_EQ(WindowControl(form.winId()), &form);
    EXPECT_EQ(WindowControl(0), nullptr);
    // A plain child paints into its form's window; one with a window of its own is found by it.
    EXPECT_EQ(WindowControl(child->effectiveWinId()), &form);
    const WId childWindow = child->winId();
    EXPECT_EQ(WindowControl(childWindow), child);
    // The form under a point inside the child is the form.
    EXPECT_EQ(FormAtPoint(child->mapToGlobal(QPoint(2, 2))), &form);
    delete child;
    EXPECT_EQ(WindowControl(childWindow), nullptr);
}

TEST(FormHelpersTest, ExecuteNamedActionRunsTheFirstEnabledActionOfThatName) {
    TExForm form;
    auto* panel = new QWidget(&form);
    auto* button = new QPushButton(panel);
    auto* actions = new TActionList(&form);
    actions->setObjectName("Actions");
    auto* disabled = new QAction(actions);
    disabled->setObjectName("NewStdPainterAction");
    disabled->setEnabled(false);
    int disabledRuns = 0;
    QObject::connect(disabled, &QAction::triggered, [&] { ++disabledRuns; });
    EXPECT_FALSE(ExecuteNamedAction(button, "Actions", "NewStdPainterAction"));

    auto* enabled = new QAction(actions);
    enabled->setObjectName("NewStdPainterAction");
    int enabledRuns = 0;
    QObject::connect(enabled, &QAction::triggered, [&] { ++enabledRuns; });
    EXPECT_TRUE(ExecuteNamedAction(button, "actions", "newstdpainteraction"));
    EXPECT_EQ(enabledRuns, 1);
    EXPECT_EQ(disabledRuns, 0);
    EXPECT_FALSE(ExecuteNamedAction(button, "Missing", "NewStdPainterAction"));
    EXPECT_FALSE(ExecuteNamedAction(button, "Actions", "Other"));
    EXPECT_EQ(enabledRuns, 1);
}

TEST(FormHelpersTest, DebugOutputGoesToTheDebugSink) {
    std::vector<std::string> lines;
    const TDebugOutputSink old = SetDebugOutputSink([&](std::string_view line) { lines.emplace_back(line); });
    DebugOutput(std::string(64, '-'));
    DebugOutputFmt("Слой %d: %s", {3, "дороги"});
    SetDebugOutputSink(old);
    EXPECT_EQ(lines, (std::vector<std::string>{std::string(64, '-'), "Слой 3: дороги"}));
}

} // namespace korvo::formutils_test
