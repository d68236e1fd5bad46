// The main window's style menus, scale box, zoom scales and selection
// highlight: the scale box texts read and written, the style menus by
// purpose and name with their submenus, the creation items while a
// creation runs, the refill after a style is added, the scale box and the
// zoom-scale menus moving the view, and the highlight kept as the user's
// preference and edited in its drop-down window.
#include <gtest/gtest.h>

#include <QSlider>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <string>
#include <vector>

#include "desktop/MainFormProjectScene.h"
#include "desktop/ZoomScales.h"
#include "editing/LayerEditors.h"
#include "editing/ProjectMapWindows.h"
#include "editing/SelectionPropertiesForms.h"
#include "model/MapObjects.h"
#include "model/MapObjectsClients.h"
#include "support/MessageOf.h"
#include "support/ModalForms.h"

namespace korvo::test {
namespace {

// Drives a TMainForm through its menus, scale box and actions, then checks what reached the layer
// editor, the navigator, the database and the user's preferences. Tests with a project call
// MakeStyleScene before opening it, since the style menus are filled from the styles of the active
// layer. Items are looked up by caption and triggered, and ServeCommands runs where the effect has
// to arrive through the command queue. Messages to the user collect in prompts_.prompter->asked,
// so an empty list there means that no step was refused.
class StyleMenusScaleTest : public MainFormProjectScene {
protected:
    // The styles of "Дороги": flag bit 1 forbids new objects, bit 2 new
    // shapes, bit 3 the change of style.
    void MakeStyleScene() {
        // The names are unsorted, mix upper and lower case and include Ё, so the order found in
        // the menus cannot simply be the order of creation. The last argument places one object,
        // which later tests reach as objectIDs_[0].
        MakeScene({{"Ось"},
                   {"аллея"},
                   {"Бульвар"},
                   {"Ёж"},
                   {"Ель"},
                   {"Дороги\\Главные"},
                   {"Только формы", zestDefineGeometry | zestDisableObjectCreation},
                   {"Без форм", zestDefineGeometry | zestDisableObjectCreation | zestDisableContourCreation},
                   {"Постоянный", zestDefineGeometry | zestDisableStyleChanging}},
                  {{10, 10, 20, 20}});
    }
    static std::vector<std::string> Captions(const QMenu* menu) {
        std::vector<std::string> captions;
        for (const QAction* item : menu->actions()) captions.push_back(item->text().toStdString());
        return captions;
    }
    // Looks only at the top level of the menu, so an item under "Дороги" must be sought in that
    // submenu. A miss adds a failure without ending the test and returns null, so the caption has
    // to exist before the result is used.
    static QAction* Item(const QMenu* menu, const std::string& caption) {
        for (QAction* item : menu->actions())
            if (item->text().toStdString() == caption) return item;
        ADD_FAILURE() << "no item " << caption;
        return nullptr;
    }
    // The scale is a ratio, not a denominator: 1:1000 reads as 0.001 and 2:1 as 2.
    static double Scale(TMainForm& form) { return form.MapWindow().MapNavigator().GetZoomScale(); }
    static std::string Box(TMainForm& form) { return form.ZoomScale->text().toStdString(); }
    static void Enter(TMainForm& form, const std::string& text) {
        form.ZoomScale->setText(QString::fromStdString(text));
        QTest::keyClick(form.ZoomScale, Qt::Key_Return);
    }
};

TEST_F(StyleMenusScaleTest, ScaleBoxTextsReadAndWritten) {
    struct TRow {
        const char* Text;
        bool Valid;
        double Scale;
    };
    // A bare number is a denominator, so "2,5" means 1:2.5, which is 0.4, and both comma and point
    // work as the decimal sign. With a colon both sides are needed and each must be above zero:
    // "-1:-5" is refused although its quotient would be positive.
    const TRow rows[] = {
        {"1000", true, 1.0 / 1000}, {"1:500", true, 1.0 / 500}, {"2:1", true, 2},  {"2,5", true, 1 / 2.5},
        {"1:2.5", true, 1 / 2.5},   {"0", false, 0},             {"-5", false, 0}, {"0:100", false, 0},
        {"1:0", false, 0},          {"abc", false, 0},           {"", false, 0},   {"1:", false, 0},
        {":5", false, 0},           {"-1:-5", false, 0},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.Text);
        // No valid text can give -1, so finding it afterwards proves that a refused text leaves
        // the output argument alone.
        double scale = -1;
        EXPECT_EQ(ParseZoomScaleBoxText(row.Text, scale), row.Valid);
        if (row.Valid)
            EXPECT_DOUBLE_EQ(scale, row.Scale);
        else
            EXPECT_EQ(scale, -1);
    }
    // Zero stands for no scale and shows as an empty box instead of a division by zero.
    EXPECT_EQ(ZoomScaleBoxText(0), "");
    EXPECT_EQ(ZoomScaleBoxText(0.001), "1:1000");
    EXPECT_EQ(ZoomScaleBoxText(1), "1:1");
    EXPECT_EQ(ZoomScaleBoxText(2), "2:1");
    // The denominator is rounded to a whole number, so the shown text may differ slightly from the
    // real scale: 2500.4 becomes 2500.
    EXPECT_EQ(ZoomScaleBoxText(1.0 / 2500.4), "1:2500");
}

TEST_F(StyleMenusScaleTest, StyleMenusFollowPurposeAndName) {
    MakeStyleScene();
    TMainForm form;
    OpenProject(form);
    // Sorted without case by the fixed collation: Е before Ё, Latin case folded.
    const std::vector<std::string> newObject = {"аллея", "Бульвар", "Дороги", "Ель", "Ёж", "Ось", "Постоянный"};
    // Seven captions come from nine styles: "Только формы" and "Без форм" carry
    // zestDisableObjectCreation and drop out. "Дороги\Главные" counts once, under its first part.
    EXPECT_EQ(Captions(form.NewObjectStylePopup), newObject);
    EXPECT_EQ(Captions(form.MenusEditStartObjectCreation), newObject);
    // Only zestDisableContourCreation matters for adding shapes, so "Только формы" returns and
    // "Без форм" is still left out.
    const std::vector<std::string> newShape = {"аллея", "Бульвар", "Дороги", "Ель", "Ёж", "Ось", "Постоянный",
                                               "Только формы"};
    EXPECT_EQ(Captions(form.AddShapeStylePopup), newShape);
    EXPECT_EQ(Captions(form.MenusEditStartShapeCreation), newShape);
    // Changing a style ignores both creation flags, so "Без форм" is offered here, while
    // zestDisableStyleChanging removes "Постоянный".
    EXPECT_EQ(Captions(form.ShapeStylePopup), (std::vector<std::string>{"аллея", "Без форм", "Бульвар", "Дороги",
                                                                        "Ель", "Ёж", "Ось", "Только формы"}));
    // A backslash names a submenu.
    QMenu* roads = Item(form.NewObjectStylePopup, "Дороги")->menu();
    ASSERT_NE(roads, nullptr);
    EXPECT_EQ(Captions(roads), (std::vector<std::string>{"Главные"}));

    // No active layer: empty menus.
    form.ProjectView().ActivateLayerView(nullptr);
    EXPECT_TRUE(form.NewObjectStylePopup->actions().empty());
    EXPECT_TRUE(form.ShapeStylePopup->actions().empty());
    form.ProjectView().ActivateLayerView(form.ProjectView().FindLayerView(roadsID_));
    EXPECT_EQ(Captions(form.NewObjectStylePopup), newObject);

    // A style added to the active layer comes in with command 3.
    TStyle* added = form.Database().CreateStyle(roadsID_, "Новый", zestDefineGeometry, {});
    added->Painters().Add(CreateDefaultStdPainter().Get());
    added->Save();
    ServeCommands();
    for (const QMenu* menu : {form.NewObjectStylePopup, form.MenusEditStartObjectCreation, form.ShapeStylePopup}) {
        const std::vector<std::string> withNew = Captions(menu);
        // A count of exactly one catches a missing style as well as a refill that appends to the
        // old items instead of replacing them.
        EXPECT_EQ(std::count(withNew.begin(), withNew.end(), "Новый"), 1) << menu->objectName().toStdString();
    }
    EXPECT_TRUE(prompts_.prompter->asked.empty());
}

TEST_F(StyleMenusScaleTest, CreationItemsStopTheCreationThatRuns) {
    MakeStyleScene();
    TMainForm form;
    OpenProject(form);
    TLayerEditor& editor = form.MapWindow().LayerEditor();
    // These are the actions that stand for the two submenus. The form changes their text and
    // attached menu during a creation but keeps the action objects, so the same pointers serve for
    // the whole test.
    QAction* create = form.MenusEditStartObjectCreation->menuAction();
    QAction* draw = form.MenusEditStartShapeCreation->menuAction();

    Item(form.NewObjectStylePopup, "Ось")->trigger();
    ServeCommands();
    ASSERT_EQ(editor.HandlerMode(), lhmCreateObject);
    EXPECT_EQ(form.UIContext().LayerEditorState->Value(), 9);
    EXPECT_EQ(create->text().toStdString(), "Прекратить создание");
    // An action with a submenu opens it when clicked. Taking the menu away turns the item into a
    // plain command, which is what lets a click on it stop the creation.
    EXPECT_EQ(create->menu(), nullptr);
    EXPECT_EQ(form.ButtonsEditStartObjectCreation->menu(), nullptr);
    EXPECT_TRUE(create->isChecked());
    EXPECT_TRUE(form.ButtonsEditStartObjectCreation->isDown());
    // The other item keeps its styles.
    EXPECT_EQ(draw->menu(), form.MenusEditStartShapeCreation);

    // Stopping takes effect inside the trigger itself, so the mode is checked without serving
    // commands first, unlike after a start.
    create->trigger();
    EXPECT_EQ(editor.HandlerMode(), lhmNone);
    EXPECT_EQ(create->text().toStdString(), "Создать");
    EXPECT_EQ(create->menu(), form.MenusEditStartObjectCreation);
    EXPECT_EQ(form.ButtonsEditStartObjectCreation->menu(), form.NewObjectStylePopup);
    // The menu was only detached while the creation ran, and it has to come back with all seven of
    // its styles.
    EXPECT_EQ(Captions(form.MenusEditStartObjectCreation).size(), 7u);

    // An add-shape style chosen while an object is created stops the creation.
    Item(form.MenusEditStartObjectCreation, "Ось")->trigger();
    ServeCommands();
    ASSERT_EQ(editor.HandlerMode(), lhmCreateObject);
    // The choice is used up by the stop: the mode ends at lhmNone and does not go on to
    // lhmCreateShape, even after the commands are served.
    Item(form.AddShapeStylePopup, "Только формы")->trigger();
    ServeCommands();
    EXPECT_EQ(editor.HandlerMode(), lhmNone);

    // Adding a shape needs a selected object; then the shape item stops it the same way.
    EXPECT_EQ(MessageOf<Exception>([&] { form.StyleAddShapeClick(*Style(form, "Ось")); }),
              "Для добавления формы необходимо выделить объект.");
    Item(form.AddShapeStylePopup, "Ось")->trigger();
    ServeCommands();
    ASSERT_EQ(prompts_.prompter->asked.size(), 1u);
    EXPECT_EQ(prompts_.prompter->asked[0].text, "Для добавления формы необходимо выделить объект.");
    EXPECT_EQ(editor.HandlerMode(), lhmNone);
    // The second argument is -1 here because the object itself is selected; the test of the shape
    // style passes 0 there to select its first shape.
    form.Selection().Add(objectIDs_[0], -1, 0);
    Item(form.AddShapeStylePopup, "Ось")->trigger();
    ServeCommands();
    ASSERT_EQ(editor.HandlerMode(), lhmCreateShape);
    EXPECT_EQ(draw->text().toStdString(), "Прекратить пририсовывание");
    EXPECT_EQ(form.ButtonsEditStartShapeCreation->menu(), nullptr);
    EXPECT_EQ(create->menu(), form.MenusEditStartObjectCreation);
    draw->trigger();
    EXPECT_EQ(editor.HandlerMode(), lhmNone);
    EXPECT_EQ(draw->text().toStdString(), "Пририсовать");
    EXPECT_EQ(form.ButtonsEditStartShapeCreation->menu(), form.AddShapeStylePopup);
}

TEST_F(StyleMenusScaleTest, ShapeStyleItemChangesTheSelectedShape) {
    MakeStyleScene();
    TMainForm form;
    OpenProject(form);
    // The shape is selected by index 0, the same index whose style is read back at the end.
    // Serving commands before the trigger lets the form take note of the selection.
    form.Selection().Add(objectIDs_[0], 0, 0);
    ServeCommands();
    Item(form.ShapeStylePopup, "Бульвар")->trigger();
    ServeCommands();
    // The object is fetched from the database only after the commands have run, so the style ID
    // compared below is the one the change left there.
    const ComPtr<TMapObject> object = form.Database().MapObjects().GetObject(objectIDs_[0]);
    ASSERT_NE(object.Get(), nullptr);
    EXPECT_EQ(object->Shapes().GetShape(0)->GetStyleID(), Style(form, "Бульвар")->ID());
    EXPECT_TRUE(prompts_.prompter->asked.empty());
}

TEST_F(StyleMenusScaleTest, ScaleBoxMovesTheViewAndPreviousScaleGoesBack) {
    MakeStyleScene();
    TMainForm form;
    form.resize(900, 700);
    OpenProject(form);
    struct TRow {
        const char* Text;
        double Scale;
        const char* Shown;
    };
    const TRow rows[] = {{"1000", 1.0 / 1000, "1:1000"}, {"1:500", 1.0 / 500, "1:500"}, {"2:1", 2, "2:1"}};
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.Text);
        Enter(form, row.Text);
        // The tolerance grows with the scale: 1e-12 for 1:1000 but 2e-9 for 2:1. A fixed one would
        // be too loose for small scales or too strict for large ones.
        EXPECT_NEAR(Scale(form), row.Scale, row.Scale * 1e-9);
        EXPECT_EQ(Box(form), row.Shown);
    }
    EXPECT_TRUE(prompts_.prompter->asked.empty());
    for (const char* bad : {"0", "-5", "0:100", "1:0", "abc"}) {
        SCOPED_TRACE(bad);
        // Clearing the list on each pass ties the single expected message to this text. The scale
        // must stay at 2, the last value accepted above.
        prompts_.prompter->asked.clear();
        Enter(form, bad);
        EXPECT_DOUBLE_EQ(Scale(form), 2);
        ASSERT_EQ(prompts_.prompter->asked.size(), 1u);
        EXPECT_EQ(prompts_.prompter->asked[0].text, "Ошибка изменения масштаба: масштаб должен быть больше нуля.");
    }
    // Each change put the view before it into the history.
    QAction* previous = form.Action("ActionsViewZoomPrev");
    ASSERT_TRUE(previous->isEnabled());
    // The accepted entries ran 1:1000, 1:500, 2:1, so one step back from 2:1 gives 1:500 and the
    // next 1:1000. Had a refused text added a history entry, the first step would still show 2:1.
    previous->trigger();
    EXPECT_NEAR(Scale(form), 1.0 / 500, 1e-12);
    EXPECT_EQ(Box(form), "1:500");
    previous->trigger();
    EXPECT_NEAR(Scale(form), 1.0 / 1000, 1e-12);
}

TEST_F(StyleMenusScaleTest, ZoomScalesComeWithTheProjectAndMoveTheView) {
    MakeStyleScene();
    TMainForm form;
    form.resize(900, 700);
    // The form's own scales until a project brings its list.
    const std::vector<std::string> design = {"1:100000", "1:50000", "1:25000", "1:10000",
                                             "1:5000",   "1:2000",  "1:1000",  "1:500"};
    EXPECT_EQ(Captions(form.ZoomPopup), design);
    OpenProject(form);
    // An empty list on the server empties both menus.
    EXPECT_TRUE(form.ZoomPopup->actions().empty());
    EXPECT_TRUE(form.MenusViewZoomList->actions().empty());

    TStringList list;
    // The list holds denominators as text. The "0" is stored and shown as "1:0" like the rest, so
    // it is the choice of the item that has to deal with it.
    for (const char* entry : {"2000", "0"}) list.Add(entry);
    SaveZoomScaleList(form.ProjectView().Prefs(), list);
    // Saving the list does not touch the menus of the open project; they are filled when a project
    // opens, hence the reopening.
    ReopenProject(form);
    EXPECT_EQ(Captions(form.ZoomPopup), (std::vector<std::string>{"1:2000", "1:0"}));
    EXPECT_EQ(Captions(form.MenusViewZoomList), (std::vector<std::string>{"1:2000", "1:0"}));

    TMatrixProjectionNavigator& navigator = form.MapWindow().MapNavigator();
    // Opening the project may already have left entries in the history, so the checks compare with
    // this starting count and not with a fixed number.
    const int history = navigator.History().Count();
    Item(form.MenusViewZoomList, "1:2000")->trigger();
    EXPECT_NEAR(Scale(form), 1.0 / 2000, 1e-12);
    EXPECT_EQ(navigator.History().Count(), history + 1);
    // A denominator of 0 only beeps.
    Item(form.ZoomPopup, "1:0")->trigger();
    EXPECT_NEAR(Scale(form), 1.0 / 2000, 1e-12);
    EXPECT_EQ(navigator.History().Count(), history + 1);

    // The list action edits, saves and refills.
    WhenFormModal<TZoomScaleListForm>([](TZoomScaleListForm& list) {
        list.Grid->SetDenominator(1, "750");
        list.OkButton->click();
    });
    // The action returns only after its modal window closes, so the callback that fills in and
    // confirms the window has to be set up before this trigger. It changes row 1, turning "0" into
    // "750".
    form.Action("ActionsViewEditZoomList")->trigger();
    EXPECT_EQ(Captions(form.ZoomPopup), (std::vector<std::string>{"1:2000", "1:750"}));
    EXPECT_EQ(Captions(form.MenusViewZoomList), (std::vector<std::string>{"1:2000", "1:750"}));
    TStringList saved;
    LoadZoomScaleList(form.ProjectView().Prefs(), saved);
    ASSERT_EQ(saved.Count(), 2);
    EXPECT_EQ(saved.Strings(1), "750");
    EXPECT_TRUE(prompts_.prompter->asked.empty());
}

TEST_F(StyleMenusScaleTest, SelectionHighlightIsTheUsersPreference) {
    MakeStyleScene();
    TMainForm form;
    OpenDatabase(form);
    // No project: applied, not written.
    form.SetSelectionHighlight({true, 3});
    EXPECT_EQ(form.MapWindow().LayerEditor().GetSelectionHighlight(), (TSelectionHighlight{true, 3}));
    EXPECT_EQ(form.UIContext().SelectionHighlight->Value(), 1);
    // The default "none" comes back only if no value is stored, which shows that the setting was
    // applied to the editor without being written.
    EXPECT_EQ(form.ProjectView().Prefs().ReadString(psUser, "", "LayerEditor.SelectionProperties", "none"), "none");

    form.MenuProject->actions()[0]->trigger();
    form.ProjectView().ActivateLayerView(form.ProjectView().FindLayerView(roadsID_));
    QAction* toggle = form.Action("ActionsViewSelectionHighlight");
    ASSERT_TRUE(toggle->isEnabled());
    // The highlight set before the project was opened is still on, since there was no stored
    // preference to replace it.
    EXPECT_TRUE(toggle->isChecked());
    toggle->trigger();
    EXPECT_FALSE(toggle->isChecked());
    EXPECT_EQ(form.UIContext().SelectionHighlight->Value(), 0);
    // The stored text is the on/off flag followed by the dimming. Switching off changes only the
    // flag, so the 3 survives for the next time it is switched on.
    EXPECT_EQ(form.ProjectView().Prefs().ReadString(psUser, "", "LayerEditor.SelectionProperties", ""), "0 3");

    // The drop-down window: a new dimming switches the highlight on and is kept.
    TSelectionPropertiesForm* window = form.SelectionHighlightPopupStubPopup(QPoint(10, 10));
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->Settings(), (TSelectionHighlight{false, 3}));
    // Moving the slider is the only input: from {false, 3} it gives {true, 5}, and the editor, the
    // toggle and the stored "1 5" all have to follow.
    window->DimMapPercentTrackBar->setValue(5);
    EXPECT_EQ(form.MapWindow().LayerEditor().GetSelectionHighlight(), (TSelectionHighlight{true, 5}));
    EXPECT_TRUE(toggle->isChecked());
    EXPECT_EQ(form.ProjectView().Prefs().ReadString(psUser, "", "LayerEditor.SelectionProperties", ""), "1 5");
    window->close();

    // The button's drop-down opens the same window in the menu's place.
    EXPECT_EQ(form.ButtonsViewSelectionHighlight->defaultAction(), toggle);
    EXPECT_EQ(form.ButtonsViewSelectionHighlight->menu(), form.SelectionHighlightPopupStub);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    // QToolButton::showMenu returns only when the menu has closed, so the stub menu must give way
    // to the window by itself or the test would hang here.
    form.ButtonsViewSelectionHighlight->showMenu();
    ServeCommands();
    TSelectionPropertiesForm* shown = nullptr;
    // showMenu hands back no window, so it is sought among the top-level widgets. The visibility
    // check passes over the window closed earlier, which may still exist.
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* found = qobject_cast<TSelectionPropertiesForm*>(widget); found && found->isVisible()) shown = found;
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->Settings(), (TSelectionHighlight{true, 5}));
    EXPECT_FALSE(form.SelectionHighlightPopupStub->isVisible());
    shown->close();

    // The activation reads it back.
    form.ActionsFileCloseDb->trigger();
    // Resetting the editor to the defaults makes sure that the {true, 5} seen after reopening can
    // only have come from the stored preference.
    form.MapWindow().LayerEditor().SetSelectionHighlight({});
    OpenDatabase(form);
    EXPECT_EQ(form.MapWindow().LayerEditor().GetSelectionHighlight(), (TSelectionHighlight{true, 5}));
    EXPECT_EQ(form.UIContext().SelectionHighlight->Value(), 1);
    EXPECT_TRUE(prompts_.prompter->asked.empty());
}

} // namespace
} // namespace korvo::test
