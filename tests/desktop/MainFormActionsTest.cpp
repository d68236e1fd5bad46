// The main window's commands without a data server: the action list and
// menus, the condition rows in their order and what they enable with no
// database, the raster rows, the rights checks of export and print, the
// status panels, the saved "MainForm" state and the toolbar list and reset.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QMenuBar>
#include <QToolButton>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/ZeSysUtilsStreams.h"
#include "baseui/ScriptedPrompter.h"
#include "baseui/ThemeIcons.h"
#include "baseui/ZeControlUtils.h"
#include "desktop/GisModulesForms.h"
#include "desktop/GisUIContexts.h"
#include "desktop/MainFormActionImages.h"
#include "desktop/MainFormLayouts.h"
#include "desktop/MainForms.h"
#include "editing/KorvoOptions.h"
#include "editing/ProjectMapWindows.h"
#include "model/ProjectViews.h"
#include "platform/Exceptions.h"
#include "platform/Registry.h"
#include "platform/Streams.h"
#include "support/LetterGlyphs.h"
#include "support/MessageOf.h"
#include "support/ModalForms.h"
#include "support/ProgConfigFolder.h"
#include "support/TestSupport.h"

namespace korvo::test {
namespace {

// Each test builds its own TMainForm as a local, so the form is destroyed before the fixture's
// members. The configuration folder and the scripted prompter are therefore in place for the whole
// life of the window, its construction and destruction included. The form is usually not shown,
// which decides how visibility has to be checked below.
class MainFormActionsTest : public ::testing::Test {
protected:
    static std::string Name(const QObject* object) { return object->objectName().toStdString(); }
    // The first object each condition row binds, in binding order.
    static std::vector<std::string> FirstBound(TMainForm& form) {
        std::vector<std::string> names;
        for (int i = 0; i < form.UIContext().ConditionCount(); ++i) {
            // Not each client has to be a property changer. For another kind the cast gives null
            // and the row is listed as an empty name.
            const auto* changer =
                dynamic_cast<const TUIPropChanger*>(form.UIContext().Condition(i).Clients().at(0).get());
            QObject* object = changer ? changer->Component() : nullptr;
            // A menu is bound through its menu action.
            if (auto* action = qobject_cast<QAction*>(object); action && action->menu())
                object = action->menu();
            // The empty name keeps the list as long as the table, so entry i still belongs to
            // condition i when the lists are compared.
            names.push_back(object ? Name(object) : "");
        }
        return names;
    }

    TProgConfigFolder config_;
    ScopedPrompter prompts_;
};

TEST_F(MainFormActionsTest, ActionsCarryCategoryCaptionShortcutAndHint) {
    TMainForm form;
    struct TRow {
        const char* Name;
        const char* Category;
        const char* Caption;
        const char* Shortcut;
        const char* Hint;
    };
    // In these rows the hint is the caption without its ampersand: "П&роводник базы данных" gives
    // "Проводник базы данных". The exception is ActionsEditExtractShape, which has its object name
    // as caption and a hint of its own. The last row has an empty category and shows its object
    // name as both caption and hint.
    const TRow rows[] = {
        {"ActionsFileExploreDb", "Файл", "П&роводник базы данных", "Ctrl+3", "Проводник базы данных"},
        {"ActionsFileScriptsProject", "Файл", "&Проект...", "Alt+F7", "Проект..."},
        {"ActionsEditExtractShape", "Правка", "ActionsEditExtractShape", "",
         "Выделить отмеченную форму в отдельный объект"},
        {"ActionsViewPosShapeSelection", "Вид", "Спозиционировать выделенную форм&у", "Shift+F4",
         "Спозиционировать выделенную форму"},
        {"ActionsToolsAutoTopoLinks", "Сервис", "Установка топологических &связей...", "F8",
         "Установка топологических связей..."},
        {"ActionsWindowPrev", "Окно", "Предыдущее", "Ctrl+Shift+F6", "Предыдущее"},
        {"ActionsHelpInsertDebugLogSeparatorLine", "", "ActionsHelpInsertDebugLogSeparatorLine", "Ctrl+Shift+D",
         "ActionsHelpInsertDebugLogSeparatorLine"},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.Name);
        QAction* action = form.Action(row.Name);
        // The lines below dereference the action, so a missing name has to end the test here. The
        // trace above tells which row it was.
        ASSERT_NE(action, nullptr);
        EXPECT_EQ(action->property("Category").toString().toStdString(), row.Category);
        EXPECT_EQ(action->text().toStdString(), row.Caption);
        // The portable form spells the modifiers the same in any interface language, so the table
        // can hold plain "Ctrl+3".
        EXPECT_EQ(action->shortcut().toString(QKeySequence::PortableText).toStdString(), row.Shortcut);
        EXPECT_EQ(action->toolTip().toStdString(), row.Hint);
    }
    // The exact total means that adding or removing an action requires a change here and in the
    // picture test at the end of this group, which counts the same 87 through the form's children.
    EXPECT_EQ(form.Actions().size(), 87u);
    // The menu bar in order; the render-engine toggle is in no menu.
    std::vector<std::string> menus;
    for (QAction* item : form.menuBar()->actions()) menus.push_back(item->text().toStdString());
    EXPECT_EQ(menus, (std::vector<std::string>{"&Файл", "&Правка", "&Вид", "&Анализ", "&Сервис", "&Окна", "&?"}));
    // The search for children is recursive, so submenus owned further down the menu bar are
    // checked along with the top menus.
    for (QMenu* menu : form.menuBar()->findChildren<QMenu*>())
        EXPECT_FALSE(menu->actions().contains(form.Action("ActionsViewCycleRenderEngine"))) << Name(menu);
    // The drop-down buttons and their menus.
    EXPECT_EQ(form.ButtonsEditStartObjectCreation->menu(), form.NewObjectStylePopup);
    EXPECT_EQ(form.ButtonsEditStartShapeCreation->menu(), form.AddShapeStylePopup);
    EXPECT_EQ(form.ButtonsEditShapeStyle->menu(), form.ShapeStylePopup);
    EXPECT_EQ(form.ButtonsFileProject->menu(), form.ProjectPopup);
    EXPECT_EQ(form.ZoomPopup->actions().size(), 8);
    EXPECT_EQ(form.ExplorePopup->actions().size(), 3);
}

TEST_F(MainFormActionsTest, ConditionsAreBoundInTheTablesOrder) {
    TMainForm form;
    // A name repeats where several rows have the same first object. ActionsViewZoomByRect even
    // comes back after ActionsViewZoomPrev, so the list cannot be reduced to a set: a row moved in
    // the table shows up as a difference.
    const std::vector<std::string> expected = {
        "ActionsFileCloseDb", "Frame", "ActionsViewSetAxis", "ActionsEditUndo", "MenusHelpDebugRefObjects",
        "ExploreStyle", "ExploreLayer", "ExploreMap", "ActionsViewZoomByRect", "ActionsViewZoomPrev",
        "ActionsViewZoomByRect", "ActionsViewScrollByHand", "ActionsEditStartFinding", "ActionsEditStartFinding",
        "ActionsEditStartSelection", "ActionsEditStartSelection", "ActionsEditSelectByRect",
        "ActionsEditSelectByCircle", "ActionsEditSelectByPolygon", "ActionsEditSelectIntersected",
        "ActionsEditSelectIntersected", "ActionsViewSelectionHighlight", "ActionsViewSelectionHighlight",
        "ButtonsEditStartObjectCreation", "ButtonsEditStartObjectCreation", "MenusEditStartShapeCreation",
        "ButtonsEditStartShapeCreation", "ActionsEditReshapeSelection", "ActionsEditReshapeSelection",
        "ActionsEditDeleteShape", "ActionsViewFitSelection", "ActionsEditCombineObjects",
        "ActionsViewFitShapeSelection", "ActionsEditMove", "ActionsEditMove", "ActionsEditRotate",
        "ActionsEditRotate", "ActionsEditDelete", "ActionsViewShowMapObjectProperties", "ActionsEditRasterLink",
        "ActionsEditRasterUnlink", "ActionsEditRasterShowHide", "ActionsEditRasterUnreper",
        "ActionsEditRasterShowHide", "ActionsEditGeoAlgCapture", "ActionsEditGeoAlgOr", "ActionsEditGeoAlgSeparate",
        "ActionsEditGeoAlgShowCapture", "ActionsEditGeoAlgOptions"};
    // The list below holds 49 names, one for each row. Checking the count separately makes an
    // added or lost row readable at once, before the long comparison.
    EXPECT_EQ(form.UIContext().ConditionCount(), 49);
    EXPECT_EQ(FirstBound(form), expected);
}

TEST_F(MainFormActionsTest, WithoutADatabaseOnlyUnconditionedActionsAreEnabled) {
    TMainForm form;
    // The actions no row binds.
    const std::set<std::string> free = {
        "ActionsFileOpenDb", "ActionsFileAddons", "ActionsFileScriptsKorvo", "ActionsFileScriptsSave",
        "ActionsFileExit", "ActionsEditDeselectAll", "ActionsEditGeoAlgOptions", "ActionsViewsXYLocation", "ActionsViewTheme",
        "ActionsViewCycleRenderEngine", "ActionsViewShowHideContextPages",
        "ActionsViewSetSelectionModeToVisibleLayers", "ActionsViewClipOrShape", "ActionsViewClipSubShape",
        "ActionsViewClipAndShape", "ActionsViewClipXorShape", "ActionsViewClipClear", "ActionsViewClipOn",
        "ActionsViewClipDesign", "ActionsViewClipOff", "ActionsViewClipOptions", "ActionsAnalysisSpatialQuery",
        "ActionsToolsMassOperation", "ActionsToolsOptions", "ActionsWindowList", "ActionsWindowNext",
        "ActionsWindowPrev", "ActionsHelpContents", "ActionsHelpWhatsThis", "ActionsHelpAbout",
        "ActionsHelpInsertDebugLogSeparatorLine"};
    // The check works both ways: a listed action must be enabled, and one not listed must be
    // disabled. A new action that is usable without a database therefore has to be added to the
    // set. Being bound does not by itself mean disabled: ActionsEditGeoAlgOptions is the first
    // object of the last condition row and is still expected enabled.
    for (QAction* action : form.Actions())
        EXPECT_EQ(action->isEnabled(), free.count(Name(action)) == 1) << Name(action);
    // The form was not shown, so isVisible would be false for its child widgets whatever their
    // state. isHidden tells whether the frame itself was hidden.
    EXPECT_TRUE(form.Frame->isHidden());
    EXPECT_FALSE(form.MenuProject->menuAction()->isEnabled());
    EXPECT_FALSE(form.MenusHelpDebugTimeCounters->isVisible());

    // The database rows follow "DatabaseActive".
    form.UIContext().DatabaseActive->SetValue(1);
    for (const char* name : {"ActionsFileCloseDb", "ActionsFileExploreDb", "ActionsToolsCheckIntegrity",
                             "ActionsFileScriptsDb"})
        EXPECT_TRUE(form.Action(name)->isEnabled()) << name;
    EXPECT_TRUE(form.MenuProject->menuAction()->isEnabled());
    EXPECT_TRUE(form.ButtonsFileProject->isEnabled());
    // An active database alone is not enough for printing.
    EXPECT_FALSE(form.Action("ActionsFilePrint")->isEnabled());
}

TEST_F(MainFormActionsTest, RasterActionsOnlyWithARasterMapActive) {
    TMainForm form;
    TGisUIContext& context = form.UIContext();
    // With these five values set, the active subject is the only thing left that can hold the
    // raster actions back.
    context.ProjectViewActive->SetValue(1);
    context.RasterSelected->SetValue(1);
    context.RasterLinked->SetValue(1);
    context.RasterRepered->SetValue(1);
    context.RasterVisible->SetValue(1);
    const char* raster[] = {"ActionsEditRasterLink", "ActionsEditRasterUnlink", "ActionsEditRasterUnreper",
                            "ActionsEditRasterShowHide"};
    // Subject 3 must stay last in the list: the checks after the loop rely on it still being
    // active.
    for (const int32_t subject : {0, 1, 2, 3}) {
        context.ActiveSubject->SetValue(subject);
        for (const char* name : raster) EXPECT_EQ(form.Action(name)->isEnabled(), subject == 3) << name << subject;
    }
    EXPECT_TRUE(form.Action("ActionsEditRasterShowHide")->isChecked());
    // One value is dropped to show which actions need it: unlinking and show/hide go off, while
    // ActionsEditRasterUnreper stays enabled.
    context.RasterLinked->SetValue(0);
    EXPECT_FALSE(form.Action("ActionsEditRasterUnlink")->isEnabled());
    EXPECT_FALSE(form.Action("ActionsEditRasterShowHide")->isEnabled());
    EXPECT_TRUE(form.Action("ActionsEditRasterUnreper")->isEnabled());
    // The mode rows check their buttons and menus.
    context.LayerEditorState->SetValue(9);
    EXPECT_TRUE(form.ButtonsEditStartObjectCreation->isDown());
    EXPECT_TRUE(form.MenusEditStartObjectCreation->menuAction()->isChecked());
    // State 1 is what the find tool sets when it is started from its action, so going from 9 to 1
    // must release the creation button and check the find action.
    context.LayerEditorState->SetValue(1);
    EXPECT_FALSE(form.ButtonsEditStartObjectCreation->isDown());
    EXPECT_TRUE(form.Action("ActionsEditStartFinding")->isChecked());
}

TEST_F(MainFormActionsTest, ExportAndPrintWithoutRightsRaiseBeforeAnyWindow) {
    TMainForm form;
    // The list of top-level widgets includes hidden ones and the form itself. Equal counts before
    // and after therefore show that neither command left a window behind, even one that was not
    // shown.
    const int windows = QApplication::topLevelWidgets().size();
    // The handlers are called directly because both actions are disabled without a database, and
    // triggering a disabled action does nothing. The direct call also lets the exception reach
    // MessageOf without passing through Qt's signal code.
    EXPECT_EQ(MessageOf<Exception>([&] { form.ActionsToolsExportXEFExecute(); }), "У Вас нет прав на экспорт данных");
    EXPECT_EQ(MessageOf<Exception>([&] { form.ActionsFilePrintExecute(); }), "У Вас нет прав на печать карт");
    EXPECT_EQ(QApplication::topLevelWidgets().size(), windows);
}

TEST_F(MainFormActionsTest, AddonsWithoutADatabaseShowOnlyTheGeneralPage) {
    TMainForm form;
    // The value stays -1 if the callback does not run, which tells a form that did not appear from
    // one with the wrong number of pages.
    int pages = -1;
    // The callback must be set up before the action is triggered, since the modal form holds up
    // the trigger call until it closes. It refers to the local page count, which outlives that
    // call.
    WhenFormModal<TGisModulesForm>([&](TGisModulesForm& modules) {
        pages = modules.Pages->count();
        // The page count is copied out first, then the form is dismissed so that the trigger below
        // can return.
        modules.reject();
    });
    form.Action("ActionsFileAddons")->trigger();
    EXPECT_EQ(pages, 1);
}

TEST_F(MainFormActionsTest, StatusPanelsWidenAndNeverShrink) {
    TMainForm form;
    QLabel& panel = *form.StatusPanel(0);
    EXPECT_EQ(panel.width(), 200);
    form.SetStatusPanelText(0, "X: 1.00; Y: 2.00");
    EXPECT_EQ(panel.width(), 200);
    // The text has to need more than the starting 200 pixels. With the margin of 30 that means
    // over 170 pixels of text, or about 2.9 for each of the 60 letters, which the widest capital
    // passes in a readable font.
    const std::string text(60, 'W');
    form.SetStatusPanelText(0, text);
    // The expected width is measured with the panel's own font, so the test does not depend on the
    // fonts of the machine.
    const int wide = QFontMetrics(panel.font()).horizontalAdvance(QString::fromStdString(text)) + 30;
    EXPECT_EQ(panel.width(), wide);
    // An emptied panel keeps the width its longest text gave it, so the panels beside it do not
    // jump as texts change.
    form.SetStatusPanelText(0, "");
    EXPECT_EQ(panel.width(), wide);

    // The spy leaves panels 0 and 1 empty while "ShowMouseCoords" is off.
    const bool saved = KorvoOptions().ShowMouseCoords;
    ComPtr<TSpyMapWindow> spy(new TSpyMapWindow(&form.MapWindow(), &form));
    EXPECT_EQ(spy->Options(), eoPrePass);
    // Both panels get a text first; otherwise finding them empty after the mouse move would prove
    // nothing.
    form.SetStatusPanelText(0, "0");
    form.SetStatusPanelText(1, "1");
    KorvoOptions().ShowMouseCoords = false;
    spy->MouseMove({}, TPoint{5, 5});
    EXPECT_EQ(form.StatusPanel(0)->text().toStdString(), "");
    EXPECT_EQ(form.StatusPanel(1)->text().toStdString(), "");
    KorvoOptions().ShowMouseCoords = saved;
    // The measuring editor's texts go to panel 2.
    form.OnMeasureStatus("Длина: 10 м");
    EXPECT_EQ(form.StatusPanel(2)->text().toStdString(), "Длина: 10 м");
}

TEST_F(MainFormActionsTest, TheLastStatusPanelTakesTheRestOfTheBar) {
    TMainForm form;
    // The panel's width now comes from the layout of the bar, so the form needs a definite size
    // and has to be shown.
    form.resize(900, 600);
    form.show();
    QLabel& last = *form.StatusPanel(2);
    const QString selection = QString::fromUtf8("Выделено: 1 (последний выделенный контур: Колодец)");
    form.SetStatusPanelText(2, selection.toStdString());
    // The layout is recalculated through posted events; without this the width read below could be
    // the one from before the text was set.
    QApplication::processEvents();
    EXPECT_GE(last.width(), QFontMetrics(last.font()).horizontalAdvance(selection));

}

// The "MainForm" block as the window writes it.
std::string MainFormStateBytes(uint8_t state, const int32_t (&bounds)[4], const std::string& sizes) {
    // The block is one state byte, four bounds of four bytes each, a four-byte length and the
    // text. The placement thus takes 17 bytes and the text starts at offset 21; with "7,3" the
    // whole block is 24 bytes.
    TMemoryStream stream;
    StreamWriteByte(stream, state);
    for (const int32_t value : bounds) StreamWriteInteger(stream, value);
    StreamWriteInteger(stream, static_cast<int32_t>(sizes.size()));
    stream.WriteBuffer(sizes);
    // The view points into the local stream, so the bytes are copied before the stream is
    // destroyed.
    return std::string(stream.View());
}

TEST_F(MainFormActionsTest, MainFormStateRoundTripsAndStaysInsideTheWorkArea) {
    TMainForm form;
    const ComPtr<TMainFormUIContextState> state(new TMainFormUIContextState(&form));
    EXPECT_EQ(state->Name(), "MainForm");
    const TRect area = GetDesktopWorkArea();
    // These two limits ensure that the bounds below, reaching 290 to the right and 230 down, fit
    // in the work area, so the first load has no reason to move the window.
    ASSERT_GT(area.Right - area.Left, 300);
    ASSERT_GT(area.Bottom - area.Top, 250);
    // The order is left, top, right, bottom. The width is 290 - 10 = 280 and the height 230 - 20 =
    // 210, the figures QRect takes below.
    const int32_t bounds[4] = {area.Left + 10, area.Top + 20, area.Left + 290, area.Top + 230};
    const std::string sizes = "7,3";
    TMemoryStream in;
    in.WriteBuffer(MainFormStateBytes(0, bounds, sizes));
    // Writing leaves the position at the end, so the stream is rewound before it is read.
    in.SetPosition(0);
    state->LoadFromStream(in);
    EXPECT_EQ(form.geometry(), QRect(bounds[0], bounds[1], 280, 210));
    TMemoryStream out;
    state->SaveToStream(out);
    // Placement bytes as built by hand; the pane sizes follow as a counted text.
    const std::string written(out.View());
    // Only the placement is compared byte for byte. The pane sizes are the form's own and need not
    // come back as "7,3".
    EXPECT_EQ(written.substr(0, 17), MainFormStateBytes(0, bounds, sizes).substr(0, 17));
    out.SetPosition(17);
    const int32_t length = StreamReadInteger(out);
    // The stored length must cover exactly what follows it: the total less 17 placement bytes and
    // the 4 of the length itself.
    EXPECT_EQ(static_cast<size_t>(length), written.size() - 21);

    // Bounds from a larger desktop: the window moves inside the work area.
    const int32_t far[4] = {area.Right + 500, area.Bottom + 400, area.Right + 700, area.Bottom + 600};
    TMemoryStream farIn;
    farIn.WriteBuffer(MainFormStateBytes(0, far, ""));
    farIn.SetPosition(0);
    state->LoadFromStream(farIn);
    // QRect::right() is left + width - 1, so a window flush with the edge gives area.Right - 1.
    EXPECT_LE(form.geometry().right(), area.Right);
    EXPECT_LE(form.geometry().bottom(), area.Bottom);
    // The bounds span 700 - 500 by 600 - 400, that is 200 by 200. The window is moved and not
    // shrunk.
    EXPECT_EQ(form.geometry().size(), QSize(200, 200));

    // A block shorter than its fields loads nothing.
    const QRect before = form.geometry();
    TMemoryStream shortIn;
    // Twelve bytes hold the state byte, two whole bounds and three bytes of the third. The state 2
    // could be read, so the checks below also show that fields read before the break are not
    // applied.
    shortIn.WriteBuffer(MainFormStateBytes(2, bounds, "").substr(0, 12));
    shortIn.SetPosition(0);
    state->LoadFromStream(shortIn);
    EXPECT_EQ(form.geometry(), before);
    EXPECT_FALSE(form.isMaximized());
}

// The program opens the window where it was last left on the workstation,
// with or without a project; a window minimised at the end comes back
// restored, and without a kept place nothing moves.
TEST_F(MainFormActionsTest, TheLastPlaceOnTheWorkstationComesBack) {
    const TRect area = GetDesktopWorkArea();
    const QRect left(area.Left + 30, area.Top + 40, 520, 400);
    {
        TMainForm form;
        form.show();
        form.setGeometry(left);
        StoreMainFormPlacement(form);
        // The second store happens while the window is minimised. It must keep the normal place
        // saved before, or the next window would not get the rectangle expected below.
        form.showMinimized();
        StoreMainFormPlacement(form);
    }
    TMainForm next;
    // The place is restored before the window is shown, so it appears there at once.
    RestoreMainFormPlacement(next);
    next.show();
    EXPECT_EQ(next.geometry(), left);
    EXPECT_FALSE(next.isMinimized());

    // The kept place has to be gone for the rest to mean anything, hence the ASSERT: otherwise the
    // fresh form would simply take the old rectangle.
    ASSERT_TRUE(RegDeleteTree(MainFormPlacementRegValue));
    TMainForm fresh;
    const QRect centred = fresh.geometry();
    RestoreMainFormPlacement(fresh);
    EXPECT_EQ(fresh.geometry(), centred);
}

TEST_F(MainFormActionsTest, ResetDocksEveryToolbarOnTopAndTheListFollowsVisibility) {
    TMainForm form;
    ASSERT_EQ(form.Toolbars.size(), 6u);
    // One toolbar is moved and another hidden, so the reset has to undo both kinds of change.
    form.addToolBar(Qt::LeftToolBarArea, form.Toolbars[1]);
    form.Toolbars[2]->hide();
    // The check marks are taken when the list is filled, so the call comes after the changes.
    form.FillToolbarsMenu();
    // One item per toolbar above the separator and "&Сбросить".
    QList<QAction*> items = form.MenusViewToolbars->actions();
    // Six toolbars, the separator and the reset item make 8. Item i stands for Toolbars[i], which
    // the indexes below rely on.
    ASSERT_EQ(items.size(), 8);
    EXPECT_TRUE(items[6]->isSeparator());
    EXPECT_EQ(items[7]->text().toStdString(), "&Сбросить");
    EXPECT_EQ(items[0]->text().toStdString(), "Файл");
    EXPECT_FALSE(items[2]->isChecked());
    items[7]->trigger();
    for (QToolBar* toolbar : form.Toolbars) {
        EXPECT_EQ(form.toolBarArea(toolbar), Qt::TopToolBarArea) << Name(toolbar);
        EXPECT_FALSE(toolbar->isHidden()) << Name(toolbar);
    }

    // Hidden through the pop-up list, the toolbar's item comes back unchecked.
    form.FillToolbarsMenu();
    // The same call fills the pop-up list too. The item is fetched again after the refill, and it
    // is checked because the reset has shown the toolbar.
    QAction* edit = form.ToolbarsPopup->actions().at(2);
    EXPECT_TRUE(edit->isChecked());
    edit->trigger();
    EXPECT_TRUE(form.Toolbars[2]->isHidden());
    // The filter drops the file toolbar from the pop-up list: 5 toolbars, the separator and the
    // reset item make 7, and the edit toolbar moves from place 2 to place 1.
    form.FillToolbarsMenu([](QToolBar& toolbar) { return toolbar.objectName() != "FileToolbar"; });
    ASSERT_EQ(form.ToolbarsPopup->actions().size(), 7);
    EXPECT_EQ(form.ToolbarsPopup->actions().at(0)->text().toStdString(), "Масштабирование");
    EXPECT_EQ(form.ToolbarsPopup->actions().at(1)->text().toStdString(), "Правка");
    EXPECT_FALSE(form.ToolbarsPopup->actions().at(1)->isChecked());
    // The menu keeps its full list, so the hidden edit toolbar is still at place 2 there. Had the
    // filter reached the menu, this place would hold Toolbars[3], which is visible and checked.
    EXPECT_FALSE(form.MenusViewToolbars->actions().at(2)->isChecked());
}

TEST_F(MainFormActionsTest, EveryToolbarCommandShowsItsOwnImage) {
    TMainForm form;
    // Each command's picture by the name of its action or drop-down button.
    std::map<std::string, QImage> images;
    for (QToolBar* toolbar : form.Toolbars)
        for (QAction* action : toolbar->actions()) {
            // The scale box is the one toolbar item that is no command.
            if (action->isSeparator() || toolbar->widgetForAction(action) == form.ZoomScale) continue;
            auto* button = qobject_cast<QToolButton*>(toolbar->widgetForAction(action));
            ASSERT_NE(button, nullptr) << Name(toolbar);
            // A button made from an action goes by the action's name; a drop-down button without a
            // default action goes by its own. The cast gives both branches a common pointer type.
            const std::string name = Name(button->defaultAction() ? static_cast<QObject*>(button->defaultAction()) : button);
            EXPECT_TRUE(IsPicture(button->icon())) << name;
            EXPECT_FALSE(button->toolTip().isEmpty()) << name;
            const QImage image = button->icon().pixmap(QSize(16, 16)).toImage();
            // An icon's pixmap can be smaller than the size asked for, since QIcon does not
            // enlarge, so a picture that is too small is caught here.
            EXPECT_EQ(image.size(), QSize(16, 16)) << name;
            // One common pixel format makes the later comparison depend on the pixels and not on
            // how each icon was stored.
            images.emplace(name, image.convertToFormat(QImage::Format_ARGB32));
        }
    // The map ignores a second entry under the same name, so the total also shows that the 42
    // commands have distinct names.
    EXPECT_EQ(images.size(), 42u);
    // No two commands share a picture.
    for (auto first = images.begin(); first != images.end(); ++first)
        for (auto second = std::next(first); second != images.end(); ++second)
            EXPECT_TRUE(first->second != second->second) << first->first << " " << second->first;
    // Standard concepts come from the icon theme, the program's own are drawn.
    EXPECT_EQ(IconDigest(form.Action("ActionsViewZoomIn")->icon()), IconDigest(ThemeIcon("zoom-in")));
    EXPECT_EQ(IconDigest(form.Action("ActionsEditRasterLink")->icon()),
              IconDigest(QIcon(ActionImages().Image(ActionImageIndex("ActionsEditRasterLink")))));
    // The drawn glyphs keep their transparent background.
    for (int i = 0; i < ActionImages().Count(); ++i)
        EXPECT_EQ(ActionImages().Image(i).toImage().pixelColor(0, 15).alpha(), 0) << i;
}

TEST_F(MainFormActionsTest, EveryCommandHasAPicture) {
    TMainForm form;
    int commands = 0;
    for (const QAction* action : form.findChildren<QAction*>()) {
        // The search also finds menu actions and others the form owns; the name prefix picks out
        // the commands.
        if (!action->objectName().startsWith(QStringLiteral("Actions"))) continue;
        ++commands;
        EXPECT_TRUE(IsPicture(action->icon())) << action->objectName().toStdString();
    }
    // Without the count, the loop would pass if it found no commands at all.
    EXPECT_EQ(commands, 87);
}

} // namespace
} // namespace korvo::test
