// The layout designer window, offscreen with a scripted prompter and file
// dialogs: the texts of picture and layout windows, the save question, the
// zoom and grid-step boxes, design-mode visibility, the Delete key, a layout
// file opened, changed and saved under another name, the modal picture run
// and the toolbar places kept on closing.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QWidgetAction>

#include <filesystem>

#include "baseui/ScriptedPrompter.h"
#include "editing/Cursors.h"
#include "editing/ZeEditors.h"
#include "figures/ObjProps.h"
#include "figures/StdObjProps.h"
#include "layouts/FormDesigners.h"
#include "layouts/GisFigures.h"
#include "layouts/LayoutTestBytes.h"
#include "layouts/PrinterTestRig.h"
#include "layouts/PropListBoxes.h"
#include "platform/MessageQueue.h"
#include "platform/UIServices.h"
#include "scripting/ScriptingEngines.h"
#include "scripting/ScriptingModulesForms.h"
#include "scripting/ZeUIImpl.h"
#include "scripting/ZeWindowsImpl.h"
#include "support/ModalForms.h"
#include "support/TestSupport.h"

namespace korvo {
namespace {

using Geomet::TDRect;
using test::TFigureBytes;

// File dialogs answered from the test: a name, or a cancel for an empty one.
class DesignerFileServices : public TUIServices {
public:
    // Both dialogs answer with the same FileName and differ in the log they write to, so a test
    // can tell which one was opened.
    bool OpenFileDialog(TOpenFileRequest& request) override { return Answer(request, opened); }
    bool SaveFileDialog(TOpenFileRequest& request) override { return Answer(request, saved); }
    // A test that leaves this empty has each dialog cancelled.
    std::string FileName;
    std::vector<std::string> opened, saved;

private:
    // The caption is logged before the answer is chosen, so cancelled dialogs are counted as well.
    bool Answer(TOpenFileRequest& request, std::vector<std::string>& log) {
        log.push_back(request.Caption);
        if (FileName.empty()) return false;
        request.FileName = FileName;
        return true;
    }
};

class FormDesignerTest : public ::testing::Test {
protected:
    // Done once, before any test of the suite builds a designer window.
    static void SetUpTestSuite() { RegisterZeWindowTypes(); }

    // files is declared before previousServices and so exists when SetUIServices installs it; the
    // value returned is what the destructor restores.
    FormDesignerTest() : files(std::make_shared<DesignerFileServices>()), previousServices(SetUIServices(files)) {
        InitCursorsUnit();
        InitZeEditorsUnit();
        InitObjPropsUnit();
        InitStdObjPropsUnit();
    }
    // Some tests free the window themselves. The pointer is null by then and the delete does
    // nothing. Otherwise the window goes before the services and units it works with.
    ~FormDesignerTest() override {
        delete form.data();
        SetUIServices(previousServices);
        DoneObjPropsUnit();
    }

    // Opens a window of one of two kinds: a layout, with its own file format, or a picture, which
    // is imported and exported. An earlier window must be deleted first, because the source and
    // the single form pointer are replaced.
    void Open(bool layout, TDesignerInitParams params = {}) {
        source = test::LayoutTestSource(layout);
        source->IsOwnFormat = layout;
        source->Caption = layout ? "Макет печати" : "Рисунок";
        source->Filter = layout ? "Макеты печати (*.afr)|*.afr" : "Рисунки (*.alp)|*.alp";
        source->DefaultExtension = layout ? "afr" : "ali";
        source->PrefsKey = layout ? "LayoutEditor" : "SymbolEditor";
        OpenOn(*source, params);
    }
    void OpenOn(TPictureSource& on, TDesignerInitParams params = {}) {
        form = new TFormDesignerForm(nullptr, nullptr);
        // params is a copy, so filling in the test's preferences does not touch the caller's
        // structure, and preferences given by the caller are kept.
        if (!params.UserPrefs) params.UserPrefs = &prefs;
        form->InitDesigner(on, nullptr, params);
    }
    // Focus and key tests need an active window, not just a visible one. A failed assertion here
    // leaves this helper, not the calling test.
    void Show() {
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.data()));
    }
    // The picture owns the figure, so the returned pointer is good until the figure is deleted.
    // Adding it also marks the document as modified, which the save-question tests rely on.
    TRectFigure* AddRect() {
        auto figure = std::make_unique<TRectFigure>();
        figure->SetBounds({0.01, 0.01, 0.03, 0.02});
        figure->UpdateBounds();
        return static_cast<TRectFigure*>(form->Picture().Add(std::move(figure)));
    }
    // Blocks until the command is done, so answers and modal handlers must be prepared before the
    // call.
    void Run(const char* action) { form->Action(action)->trigger(); }
    std::string Text(const char* action) { return form->Action(action)->text().toStdString(); }

    TMessageQueue queue;
    test::TPdfPrinterRig printers;
    test::ScopedPrompter prompts;
    std::shared_ptr<DesignerFileServices> files;
    std::shared_ptr<TUIServices> previousServices;
    test::TMapPrefs prefs;
    test::TempDir dir;
    ComPtr<TPictureSource> source;
    // Becomes null when the window frees itself, which the closing tests check.
    QPointer<TFormDesignerForm> form;
};

TEST_F(FormDesignerTest, APictureWindowImportsAndExportsAndAlwaysAsksAName) {
    Open(false);
    EXPECT_EQ(Text("ActionsFileNew"), "&Очистить");
    EXPECT_EQ(form->Action("ActionsFileNew")->toolTip().toStdString(), "Очистить рисунок");
    EXPECT_EQ(Text("ActionsFileOpen"), "&Импорт...");
    EXPECT_EQ(Text("ActionsFileSave"), "&Экспорт...");
    EXPECT_FALSE(form->Action("ActionsFileSaveAs")->isVisible());
    EXPECT_EQ(form->windowTitle().toStdString(), "Рисунок");
    files->FileName = (dir.Path() / "a.alp").string();
    Run("ActionsFileSave");
    // The second run has a file name from the first, yet the dialog opens again: a picture window
    // does not remember its export file.
    Run("ActionsFileSave");
    EXPECT_EQ(files->saved, (std::vector<std::string>{"Экспортировать рисунок", "Экспортировать рисунок"}));
    EXPECT_TRUE(std::filesystem::exists(files->FileName));
    // Pictures get the margin command; layouts do not.
    form->SetDesignMode(true);
    EXPECT_TRUE(form->Action("ActionsEditAdjustMargins")->isVisible());
}

TEST_F(FormDesignerTest, ALayoutWindowOpensAndSaves) {
    Open(true);
    EXPECT_EQ(Text("ActionsFileNew"), "&Новый");
    EXPECT_EQ(form->Action("ActionsFileNew")->toolTip().toStdString(), "Создать новый макет печати");
    EXPECT_EQ(Text("ActionsFileOpen"), "&Открыть...");
    EXPECT_EQ(Text("ActionsFileSave"), "&Сохранить");
    EXPECT_TRUE(form->Action("ActionsFileSaveAs")->isVisible());
    EXPECT_EQ(form->windowTitle().toStdString(), "Новый - Макет печати");
    // No file name is set, so the dialog is cancelled; the caption in the log is all that this run
    // leaves.
    Run("ActionsFileOpen");
    EXPECT_EQ(files->opened, std::vector<std::string>{"Открыть макет печати"});
    form->SetDesignMode(true);
    EXPECT_FALSE(form->Action("ActionsEditAdjustMargins")->isVisible());
    EXPECT_EQ(form->Action("ActionsFileSave")->shortcut(), QKeySequence("Ctrl+S"));
    EXPECT_EQ(form->Action("ActionsFileDesignMode")->shortcut(), QKeySequence("F8"));
}

TEST_F(FormDesignerTest, CreationActionsStandOnTheInsertToolbarAndMenu) {
    Open(true);
    const auto& actions = form->CreationActions();
    // Each kind of figure in the source gets one creation action, in the same order.
    ASSERT_EQ(actions.size(), source->Sources().size());
    EXPECT_EQ(actions[0]->text().toStdString(), "Прямоугольник");
    EXPECT_EQ(actions[0]->toolTip().toStdString(), "Создать элемент: прямоугольник");
    EXPECT_EQ(form->InsertMenu()->actions().size(), qsizetype(actions.size()));
    for (size_t i = 0; i < actions.size(); ++i) {
        // The buttons are found by the action they carry, so the check does not depend on the
        // order of the toolbar's children.
        const QToolButton* button = nullptr;
        for (QToolButton* b : form->InsertToolbar()->findChildren<QToolButton*>())
            if (b->defaultAction() == actions[i]) button = b;
        ASSERT_NE(button, nullptr);
        // Buttons of 22 pixels stand in steps of 24 from 30: the third, with i = 2, starts at 78.
        EXPECT_EQ(button->geometry(), QRect(30 + 24 * int(i), 2, 22, 22));
    }
    form->SetDesignMode(true);
    // The creation actions and the normal mode exclude each other: choosing one unchecks the rest,
    // and choosing the normal mode ends the creation.
    actions[1]->trigger();
    EXPECT_TRUE(actions[1]->isChecked());
    EXPECT_FALSE(actions[0]->isChecked());
    EXPECT_FALSE(form->Action("ActionsInsertNormalMode")->isChecked());
    Run("ActionsInsertNormalMode");
    EXPECT_FALSE(actions[1]->isChecked());
    EXPECT_TRUE(form->Action("ActionsInsertNormalMode")->isChecked());
}

// Every command on the four toolbars shows an image, never its caption.
TEST_F(FormDesignerTest, EveryToolbarCommandHasAnImage) {
    Open(true);
    for (const char* name : {"InsertToolbar", "OperationsToolbar", "ViewToolbar", "FileToolbar"}) {
        const QToolBar* bar = form->findChild<QToolBar*>(name);
        ASSERT_NE(bar, nullptr) << name;
        for (QAction* action : bar->actions()) {
            // Separators and embedded widgets show no icon, so they are passed over.
            if (action->isSeparator() || qobject_cast<QWidgetAction*>(action)) continue;
            EXPECT_FALSE(action->icon().isNull()) << name << " " << action->objectName().toStdString();
            // An icon can be non-null and still have nothing to draw, so a pixmap of 16 x 16 is
            // asked for as well.
            EXPECT_FALSE(action->icon().pixmap(16, 16).isNull()) << action->objectName().toStdString();
        }
    }
}

// The answers of the save question, by window kind and button.
TEST_F(FormDesignerTest, QuerySaveAnswers) {
    // One row is a window kind, whether the question is forced, the button pressed, the expected
    // answer and the number of questions expected.
    struct Case {
        bool layout;
        bool force;
        int button;
        int answer;
        size_t questions;
    };
    const Case cases[] = {
        {false, true, IDYES, kQuerySaveGoOn, 1},      // the caller takes the picture back
        {false, false, IDYES, kQuerySaveGoOn, 0},     // pictures ask only when forced
        {true, false, IDNO, kQuerySaveDiscarded, 1},  //
        {true, true, IDCANCEL, kQuerySaveCancelled, 1},
        {true, false, IDYES, kQuerySaveCancelled, 1}, // the save dialog is cancelled
    };
    for (const Case& c : cases) {
        Open(c.layout);
        AddRect();
        // A document without changes would raise no question, and the rows would prove nothing.
        ASSERT_TRUE(form->Modified());
        prompts.prompter->asked.clear();
        // Assigning the list, not appending to it, drops the answer that the second case leaves
        // unused.
        prompts.prompter->answers = {c.button};
        EXPECT_EQ(form->QuerySave(c.force), c.answer);
        // The answer is also kept in the form, where the caller of a modal run reads it after the
        // window has closed.
        EXPECT_EQ(form->QueryAnswer(), c.answer);
        ASSERT_EQ(prompts.prompter->asked.size(), c.questions);
        if (c.questions) {
            EXPECT_EQ(prompts.prompter->asked[0].text, source->Caption + " не сохранен. Сохранить ?");
            EXPECT_EQ(prompts.prompter->asked[0].flags, MB_YESNOCANCEL | MB_ICONQUESTION);
        }
        // The save dialog opens just for a layout answered with Yes. For a picture, Yes means that
        // the caller fetches it, so no file is involved.
        EXPECT_EQ(files->saved.size(), c.layout && c.button == IDYES ? 1u : 0u);
        files->saved.clear();
        // The next round replaces form and source, so this window has to be gone before that.
        delete form.data();
    }
    // Nothing changed: no question.
    prompts.prompter->asked.clear();
    Open(true);
    // Even a forced query stays silent when there is nothing to save.
    EXPECT_EQ(form->QuerySave(true), kQuerySaveGoOn);
    EXPECT_TRUE(prompts.prompter->asked.empty());
}

TEST_F(FormDesignerTest, NewOnAModifiedLayoutAsksAndACancelledSaveCancelsIt) {
    Open(true);
    AddRect();
    // Yes leads to the save dialog, which is cancelled because no file name is set. That cancels
    // the whole command, so the figure is still there below.
    prompts.prompter->answers = {IDYES};
    Run("ActionsFileNew");
    EXPECT_EQ(files->saved, std::vector<std::string>{"Сохранить макет печати"});
    EXPECT_EQ(form->Picture().Count(), 1);
    // No discards the changes, so the picture is emptied without a dialog and counts as
    // unmodified.
    prompts.prompter->answers = {IDNO};
    Run("ActionsFileNew");
    EXPECT_EQ(form->Picture().Count(), 0);
    EXPECT_FALSE(form->Modified());
    // Yes with a file name saves there.
    AddRect();
    files->FileName = (dir.Path() / "n.afr").string();
    prompts.prompter->answers = {IDYES};
    Run("ActionsFileNew");
    EXPECT_TRUE(std::filesystem::exists(files->FileName));
    // The layout is cleared after it has been written, so Yes loses nothing and still gives a new
    // document.
    EXPECT_EQ(form->Picture().Count(), 0);
}

TEST_F(FormDesignerTest, CancelKeepsTheWindowAndNoClosesAndFreesIt) {
    Open(true);
    Show();
    AddRect();
    prompts.prompter->answers = {IDCANCEL};
    // Cancel in the save question vetoes the close, and the window stays usable for the second
    // attempt.
    form->close();
    EXPECT_TRUE(form->isVisible());
    prompts.prompter->answers = {IDNO};
    form->close();
    EXPECT_FALSE(form->isVisible());
    // The closed window is deleted through a posted event, and no event loop is running here to
    // deliver it, so the test sends it itself.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(form.isNull());
    // The toolbar places went to the preferences.
    EXPECT_EQ(prefs.values["LayoutEditor\\ToolbarsPositions\\ToolbarCount"], "4");
    // Toolbars are numbered from zero, so the last of the four is Toolbar3.
    EXPECT_EQ(prefs.values["LayoutEditor\\ToolbarsPositions\\Toolbar3\\DocName"], "TopDock");
}

TEST_F(FormDesignerTest, AModalPictureRunHandsThePictureBack) {
    Open(false);
    TVectImage picture;
    picture.SetFigureSource(source.Get());
    auto rect = std::make_unique<TRectFigure>();
    rect->SetBounds({0.001, 0.001, 0.004, 0.003});
    picture.Add(std::move(rect));
    picture.SetMargins({0, 0, 0.005, 0.005});
    // Loading replaces the window's picture without marking it as modified, so a run without edits
    // would have nothing to ask.
    form->LoadPicture(picture);
    EXPECT_EQ(form->Picture().Count(), 1);
    EXPECT_FALSE(form->Modified());
    prompts.prompter->answers = {IDYES};
    // ShowModal blocks until the window closes, so the edit and the close are arranged before it
    // is called.
    test::WhenFormModal<TFormDesignerForm>([this](TFormDesignerForm& f) {
        AddRect();
        f.close();
    });
    form->ShowModal();
    // Sending the deferred deletes shows that closing a modal window does not free it, unlike an
    // ordinary one: the caller still has to fetch the picture.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_FALSE(form.isNull());
    EXPECT_EQ(form->QueryAnswer(), kQuerySaveGoOn);
    // Yes does not clear the flag, because the picture has not been saved anywhere; it tells the
    // caller that there is something to take.
    EXPECT_TRUE(form->Modified());
    EXPECT_TRUE(files->saved.empty());
    TVectImage back;
    back.SetFigureSource(source.Get());
    form->SavePicture(back);
    // The figure loaded at the start and the one added during the run; the margins set before
    // loading come back unchanged.
    EXPECT_EQ(back.Count(), 2);
    EXPECT_EQ(back.Margins(), (TDRect{0, 0, 0.005, 0.005}));
}

TEST_F(FormDesignerTest, TheZoomBoxTakesIntegersOnly) {
    Open(true);
    Show();
    QLineEdit* edit = form->ZoomBox()->lineEdit();
    edit->setText("35");
    // Text typed into the box takes effect on Return; 35 becomes a scale of 0.35 and the percent
    // sign is added to the text.
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_NEAR(form->Navigator().GetZoomScale(), 0.35, 1e-9);
    EXPECT_EQ(form->ZoomBox()->currentText().toStdString(), "35%");
    edit->setText("35.5");
    QTest::keyClick(edit, Qt::Key_Return);
    // The fraction is refused as a whole, not rounded or cut: the scale stays at 0.35.
    EXPECT_NEAR(form->Navigator().GetZoomScale(), 0.35, 1e-9);
    edit->setText(" 200% ");
    // Calls the handler directly, without a key. Spaces around the number and the percent sign are
    // accepted.
    form->ZoomBoxChosen();
    EXPECT_NEAR(form->Navigator().GetZoomScale(), 2, 1e-9);
    // Every view change shows its scale.
    form->Navigator().ZoomOut();
    EXPECT_EQ(form->ZoomBox()->currentText().toStdString(),
              std::to_string(std::lround(form->Navigator().GetZoomScale() * 100)) + "%");
    // The whole page fits the window.
    edit->setText("Страница целиком");
    form->ZoomBoxChosen();
    const TDeviceInfo& info = form->EditWindow().DeviceInfo();
    // The window's paper rectangle is carried back through the projection to give the part of the
    // layout in view, which can be compared with the page.
    const TDRect view = info.Projection().InverseRect(info.PaperBounds());
    EXPECT_TRUE(view.ContainsRect({0, 0, form->PrintParams().PageSizeX, form->PrintParams().PageSizeY}));
    // The page's width fills the window, its top at the top.
    edit->setText("По ширине страницы");
    form->ZoomBoxChosen();
    const TDRect wide = info.Projection().InverseRect(info.PaperBounds());
    // The tolerance is two device pixels in layout units: dividing by the resolution gives metres
    // on paper, dividing by the zoom gives metres of layout.
    const double pixel = 2 / form->Navigator().GetZoomScale() / info.ScaleX();
    EXPECT_NEAR(wide.X1, -0.005, pixel);
    // A border of 5 mm is kept on both sides and above the page. The lower edge is not checked,
    // since it depends on the height of the window.
    EXPECT_NEAR(wide.X2, form->PrintParams().PageSizeX + 0.005, pixel);
    EXPECT_NEAR(wide.Y2, form->PrintParams().PageSizeY + 0.005, pixel);
}

TEST_F(FormDesignerTest, TheGridStepBoxTakesPositiveMillimetres) {
    Open(true);
    form->SetDesignMode(true);
    Show();
    QLineEdit* edit = form->GridStepBox()->lineEdit();
    // The step is held in metres and shown in millimetres: 0.005 reads as 5.
    EXPECT_EQ(edit->text().toStdString(), "5");
    for (const char* bad : {"abc", "0", "-1"}) {
        edit->setText(bad);
        QTest::keyClick(edit, Qt::Key_Return);
        // Rejected text changes nothing but stays in the box, so the user can correct it.
        EXPECT_EQ(form->Editor().Options.GridStep, 0.005) << bad;
        EXPECT_EQ(edit->text().toStdString(), bad);
    }
    // A comma is taken as the decimal sign. The step of 2.5 mm is stored at once as 0.0025, with a
    // point.
    edit->setText("2,5");
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_DOUBLE_EQ(form->Editor().Options.GridStep, 0.0025);
    EXPECT_EQ(prefs.values["LayoutEditor\\GridStep"], "0.0025");
    edit->setText("7");
    // Escape drops the typed 7 and shows the step in force, written with a point even though it
    // was typed with a comma.
    QTest::keyClick(edit, Qt::Key_Escape);
    EXPECT_EQ(edit->text().toStdString(), "2.5");
    // The grid commands switch and keep the options.
    form->Action("ActionsViewShowGrid")->trigger();
    // The grid is visible at first, so a single trigger switches it off; option, check mark and
    // preference have to change together.
    EXPECT_FALSE(form->Editor().Options.GridVisible);
    EXPECT_FALSE(form->Action("ActionsViewShowGrid")->isChecked());
    EXPECT_EQ(prefs.values["LayoutEditor\\GridVisible"], "0");
    form->Action("ActionsViewSnapToGrid")->trigger();
    EXPECT_FALSE(form->Editor().Options.SnapToGrid);
    EXPECT_EQ(prefs.values["LayoutEditor\\SnapToGrid"], "0");
    // The options come back in the next window.
    delete form.data();
    // The new window reads the same preference map that the deleted one wrote to, which stands for
    // a restart of the program.
    Open(true);
    EXPECT_DOUBLE_EQ(form->Editor().Options.GridStep, 0.0025);
    EXPECT_FALSE(form->Editor().Options.GridVisible);
    EXPECT_FALSE(form->Action("ActionsViewShowGrid")->isChecked());
}

TEST_F(FormDesignerTest, DesignModeShowsTheEditingCommands) {
    Open(true);
    Show();
    const char* const designOnly[] = {"ActionsEditUndo",       "ActionsEditCut",          "ActionsEditPaste",
                                      "ActionsEditDelete",     "ActionsEditSelectAll",    "ActionsEditBringToFront",
                                      "ActionsEditSendToBack", "ActionsEditFlipHor",      "ActionsEditFlipVer",
                                      "ActionsEditRotate90Forward", "ActionsEditRotate90Backward",
                                      "ActionsSetFocusToGridStepComboBox", "ActionsViewShowGrid",
                                      "ActionsViewSnapToGrid", "ActionsViewOptions"};
    // The last round returns to view mode, so a command that appears in design mode but fails to
    // disappear again is caught.
    for (bool design : {false, true, false}) {
        form->SetDesignMode(design);
        for (const char* name : designOnly) EXPECT_EQ(form->Action(name)->isVisible(), design) << name;
        // Copying and the page setup do not depend on the mode, as neither needs the figures to be
        // editable.
        EXPECT_TRUE(form->Action("ActionsEditCopy")->isVisible());
        EXPECT_TRUE(form->Action("ActionsFilePageSetup")->isVisible());
        EXPECT_EQ(form->InsertToolbar()->isVisible(), design);
        EXPECT_EQ(form->OperationsToolbar()->isVisible(), design);
        EXPECT_TRUE(form->ViewToolbar()->isVisible());
        EXPECT_EQ(form->InspectorPane()->isVisible(), design);
        EXPECT_EQ(form->InsertMenu()->menuAction()->isVisible(), design);
        // The caption names the mode that the command leads to, not the one in force.
        EXPECT_EQ(Text("ActionsFileDesignMode"), design ? "&Просмотр" : "&Конструктор");
        // The toolbar lists leave out the design-only toolbars in view mode.
        form->FillToolbarList(*form->ToolbarsMenu());
        QStringList listed;
        // The menu also holds entries that are not toolbars, such as the reset command at its end;
        // the cast keeps those out of the count.
        for (QAction* item : form->ToolbarsMenu()->actions())
            if (auto* popup = dynamic_cast<TToolbarPopupItem*>(item)) listed << popup->text();
        // View mode leaves the view and file toolbars; design mode adds the insert and operations
        // toolbars.
        EXPECT_EQ(listed.size(), design ? 4 : 2);
        EXPECT_EQ(listed.contains("Вставка"), design);
        EXPECT_EQ(form->ToolbarsMenu()->actions().last()->text().toStdString(), "&Сбросить");
    }
}

TEST_F(FormDesignerTest, DeleteDeletesFiguresOnlyFromTheEditWindow) {
    Open(true);
    form->SetDesignMode(true);
    Show();
    TRectFigure* figure = AddRect();
    form->Editor().Select(figure);
    form->PropListBox().setFocus();
    // The focus change has to be processed before the shortcut and the active pane can be read.
    QApplication::processEvents();
    // With the focus in the property list the shortcut is taken off the command, so that Delete
    // reaches the list instead of deleting the selected figure.
    EXPECT_TRUE(form->Action("ActionsEditDelete")->shortcut().isEmpty());
    EXPECT_EQ(form->ActivePane(), 1);
    QTest::keyClick(&form->PropListBox(), Qt::Key_Delete);
    EXPECT_EQ(form->Picture().Count(), 1);
    form->EditWindow().setFocus();
    QApplication::processEvents();
    // The shortcut comes back with the focus in the edit window, and the same key now deletes the
    // selection made above.
    EXPECT_EQ(form->Action("ActionsEditDelete")->shortcut(), QKeySequence(Qt::Key_Delete));
    EXPECT_EQ(form->ActivePane(), 2);
    QTest::keyClick(&form->EditWindow(), Qt::Key_Delete);
    EXPECT_EQ(form->Picture().Count(), 0);
}

TEST_F(FormDesignerTest, AdjustMarginsTakesTheFiguresBoundsAsOneUndoStep) {
    Open(false);
    form->SetDesignMode(true);
    const TDRect before = form->Picture().Margins();
    // An empty picture has no bounds to take, so the command leaves the margins as they were.
    Run("ActionsEditAdjustMargins");
    EXPECT_EQ(form->Picture().Margins(), before);
    AddRect();
    Run("ActionsEditAdjustMargins");
    EXPECT_EQ(form->Picture().Margins(), form->Picture().GetBounds());
    // The operation's name is stored with the undo step, and the menu text is put together from
    // it.
    EXPECT_EQ(form->Editor().UndoCaption(), "Изменение границ");
    EXPECT_EQ(Text("ActionsEditUndo"), "Отменить Изменение границ");
    Run("ActionsEditUndo");
    EXPECT_EQ(form->Picture().Margins(), before);
}

TEST_F(FormDesignerTest, ALayoutFileIsOpenedChangedAndSavedUnderAnotherName) {
    // Builds the expected file independently of the layout's writer. The same bytes serve as input
    // and as the measure of the saved file, with the figure's name as the one difference.
    const auto layoutBytes = [](std::string_view name) {
        TFigureBytes b;
        b.I16(284);
        test::LayoutPageSetupBytes(b, 1, 4, 2, 0.297, 0.21);
        b.Rect(0, 0, 0.297, 0.21).I16(1);
        // The name is patched in place at offset 3 and the length byte before it is not updated,
        // so name has to be a single character.
        TFigureBytes rect;
        test::LayoutRectBytes(rect, 284);
        // The name "R" of the rectangle (type, length byte, then the name).
        rect.Data.replace(3, 1, name);
        b.Bytes(rect.Data);
        return test::EmptyModuleBytes(b).Data;
    };
    const std::string first = (dir.Path() / "first.afr").string();
    const std::string second = (dir.Path() / "second.afr").string();
    test::WriteLayoutTestFile(first, layoutBytes("R"));
    Open(true);
    form->LoadFromFile(first);
    EXPECT_EQ(form->windowTitle().toStdString(), "first.afr - Макет печати");
    // The page setup is read from the file too: this is the 4 passed to LayoutPageSetupBytes.
    EXPECT_EQ(form->PrintParams().PageFormat, 4);
    ASSERT_EQ(form->Picture().Count(), 1);
    EXPECT_FALSE(form->Modified());
    // The change is made on the figure itself, not through the editor, and must still mark the
    // document as modified.
    form->Picture().GetFigure(0)->SetName("S");
    EXPECT_TRUE(form->Modified());
    files->FileName = second;
    Run("ActionsFileSaveAs");
    // Byte equality shows that whatever was read is written back unchanged, apart from the new
    // name, and the next line that the first file was not touched.
    EXPECT_EQ(test::ReadLayoutTestFile(second), layoutBytes("S"));
    EXPECT_EQ(test::ReadLayoutTestFile(first), layoutBytes("R"));
    EXPECT_EQ(form->windowTitle().toStdString(), "second.afr - Макет печати");
    EXPECT_FALSE(form->Modified());
    // Save goes to the file now without a dialog.
    Run("ActionsFileSave");
    // The one entry comes from the Save As command; this save added none.
    EXPECT_EQ(files->saved.size(), 1u);
    // A damaged file leaves the document as it was.
    test::WriteLayoutTestFile(first, layoutBytes("R").substr(0, 40));
    // The file is cut off after 40 bytes, so loading fails part way. The figure and the file name
    // checked next show that a failed load replaces neither.
    EXPECT_ANY_THROW(form->LoadFromFile(first));
    EXPECT_EQ(form->Picture().GetFigure(0)->Name(), "S");
    EXPECT_EQ(form->FileName(), second);
}

TEST_F(FormDesignerTest, TheStoredToolbarPlacesAreAppliedAndResetPutsThemBack) {
    prefs.values = {{"LayoutEditor\\ToolbarsPositions\\ToolbarCount", "2"},
                    {"LayoutEditor\\ToolbarsPositions\\Toolbar0\\Name", "ViewToolbar"},
                    {"LayoutEditor\\ToolbarsPositions\\Toolbar0\\Caption", "Вид"},
                    {"LayoutEditor\\ToolbarsPositions\\Toolbar0\\DocName", "LeftDock"},
                    {"LayoutEditor\\ToolbarsPositions\\Toolbar1\\Name", "FileToolbar"},
                    {"LayoutEditor\\ToolbarsPositions\\Toolbar1\\Caption", "Файл"},
                    {"LayoutEditor\\ToolbarsPositions\\Toolbar1\\Visible", "0"},
                    {"LayoutEditor\\ToolbarsPositions\\Toolbar1\\DocName", "TopDock"}};
    // The places have to be in the preferences before the window is opened. The two toolbars not
    // listed there are left for the reset below.
    Open(true);
    Show();
    EXPECT_EQ(form->Docks().toolBarArea(form->ViewToolbar()), Qt::LeftToolBarArea);
    EXPECT_FALSE(form->FileToolbar()->isVisible());
    // The docks' popup lists the toolbars of view mode and "Сбросить".
    std::unique_ptr<QMenu> popup(form->Docks().createPopupMenu());
    QStringList texts;
    for (QAction* item : popup->actions()) texts << item->text();
    EXPECT_EQ(texts, (QStringList{"Вид", "Файл", "", "Сбросить"}));
    // The entry at index 1 is the file toolbar, hidden by its stored flag; triggering it shows the
    // toolbar.
    popup->actions().at(1)->trigger();
    EXPECT_TRUE(form->FileToolbar()->isVisible());
    // Hidden again, so that the reset has a visibility to restore as well as a dock.
    form->FileToolbar()->hide();
    form->ResetToolbars();
    for (QToolBar* bar : {form->InsertToolbar(), form->OperationsToolbar(), form->ViewToolbar(), form->FileToolbar()})
        EXPECT_EQ(form->Docks().toolBarArea(bar), Qt::TopToolBarArea);
    EXPECT_TRUE(form->FileToolbar()->isVisible());
    // The reset still follows the mode: the insert toolbar returns to the top dock but stays
    // hidden, because the window is in view mode.
    EXPECT_FALSE(form->InsertToolbar()->isVisible());
}

TEST_F(FormDesignerTest, AReleasedContextCardTakesItsCommandsAlong) {
    const ComPtr<TContextCards> cards(new TContextCards());
    // A card number marks commands that belong together, so that freeing it can remove them from
    // the window in one go.
    const int32_t card = cards->AllocContextCardNumber();
    TDesignerInitParams params;
    params.ContextCards = cards.Get();
    Open(true, params);
    EXPECT_EQ(form->ContextCards(), cards.Get());
    QPointer<TUIAction> mine = new TUIAction(&form->Actions());
    mine->SetCardNumber(card);
    QPointer<TUIAction> other = new TUIAction(&form->Actions());
    other->SetCardNumber(card + 1);
    // The window is told of the freed number and deletes the actions carrying it; the action with
    // the next number must survive.
    cards->FreeNumber(card);
    EXPECT_TRUE(mine.isNull());
    EXPECT_FALSE(other.isNull());
    // A freed window leaves the cards.
    delete form.data();
    // The cards outlive the window here. If it had not withdrawn from them, this call would reach
    // a destroyed object.
    EXPECT_NO_THROW(cards->FreeNumber(card + 1));
}

TEST_F(FormDesignerTest, TheLayoutSourceGetsTheDesignerLinkAndTheMapEditorsScrollMode) {
    const ComPtr<TPictureSource> layouts(new TLayoutPictureSource(nullptr));
    TMapFigureEditor* maps = nullptr;
    // The map editor is one of several editors in the source and is found by its type, so its
    // position does not matter.
    for (const auto& editor : layouts->Editors())
        if (auto* found = dynamic_cast<TMapFigureEditor*>(editor.Get())) maps = found;
    ASSERT_NE(maps, nullptr);
    OpenOn(*layouts);
    EXPECT_EQ(maps->DesignerLink(), &form->Editor().Link());
    // The link is given to every kind of figure in the source, not just to the map editor.
    for (const auto& kind : layouts->Sources()) EXPECT_EQ(kind->DesignerLink(), &form->Editor().Link());
    EXPECT_EQ(form->CreationActions().back()->text().toStdString(), "Участок карты");
    EXPECT_EQ(form->windowTitle().toStdString(), "Новый - Макет печати");
    ASSERT_TRUE(maps->OnScrollModeChanged);
    // Switching the mode while the window is alive runs the handler that it installed.
    maps->SetScrollMode(true);
    delete form.data();
    // The source outlives the window, so the window has to withdraw its link and its handler on
    // destruction; otherwise both would lead to freed memory.
    EXPECT_EQ(maps->DesignerLink(), nullptr);
    EXPECT_FALSE(maps->OnScrollModeChanged);
}

TEST_F(FormDesignerTest, TheScriptsCommandOpensTheLayoutsModules) {
    Open(true);
    std::string caption;
    // The caption is copied out while the dialog exists, because it can be checked only after the
    // command has returned.
    test::WhenFormModal<TScriptingModulesForm>([this, &caption](TScriptingModulesForm& modules) {
        caption = modules.windowTitle().toStdString();
        // The dialog has to work on this document's own engine, so that its modules belong to the
        // layout.
        EXPECT_EQ(modules.Engine(), &form->Engine());
        modules.reject();
    });
    Run("ActionsFileScripts");
    EXPECT_EQ(caption, "Программные модули (макет печати)");
    EXPECT_EQ(form->Action("ActionsFileScripts")->shortcut(), QKeySequence("F7"));
}

TEST_F(FormDesignerTest, ScriptNamesAndNamedObjectsReachTheDocumentsEngine) {
    TScriptingNameSpace names;
    // The item carries a null object, so for "Extra" just the presence of the name is checked
    // below, while "LayoutWindow" must also bring an object.
    names.AddItem("Extra", ComPtr<IUnknown>(), snfVisible);
    QWidget host;
    const TNamedComponentList named{{"Host", &host}};
    TDesignerInitParams params;
    params.ScriptNameSpace = &names;
    params.NamedObjects = &named;
    Open(true, params);
    ComPtr<IUnknown> found;
    EXPECT_TRUE(form->Engine().NameSpace().Find("LayoutWindow", found));
    EXPECT_NE(found.Get(), nullptr);
    EXPECT_TRUE(form->Engine().NameSpace().Find("Extra", found));
    // The window puts itself first, as "LayoutWindow", and the objects handed in follow it.
    ASSERT_EQ(form->NamedObjects().size(), 2u);
    EXPECT_EQ(form->NamedObjects()[0], (std::pair<std::string, QWidget*>{"LayoutWindow", form.data()}));
    EXPECT_EQ(form->NamedObjects()[1].second, &host);
    TNamedComponentList fromSite;
    // The engine asks its site for named objects, and the site must answer with the same list in
    // the same order as the form.
    form->Engine().Site()->AddNamedComponents(fromSite);
    EXPECT_EQ(fromSite, form->NamedObjects());
}

} // namespace
} // namespace korvo
