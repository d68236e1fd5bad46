// The map control frame's commands: the action list with captions and hints,
// what each action does, and the condition rows that enable, show and check
// the actions over the frame's UI context.
#include <QCoreApplication>

#include <functional>
#include <utility>

#include "automation/KorvoApplicationImpl.h"
#include "baseui/Application.h"
#include "baseui/FormUtils.h"
#include "desktop/AddonManager.h"
#include "desktop/ClipPropertiesForms.h"
#include "desktop/ContourOperations.h"
#include "desktop/GisModulesForms.h"
#include "desktop/GisOptionsForms.h"
#include "desktop/GisUIContexts.h"
#include "desktop/IntegrityCheckingForms.h"
#include "desktop/MapWindowCommands.h"
#include "desktop/MainDialogs.h"
#include "desktop/MainFormActionImages.h"
#include "desktop/OpenDbForms.h"
#include "desktop/ZoomScales.h"
#include "editing/GeoAlg.h"
#include "editing/KorvoOptions.h"
#include "editing/LayerEditors.h"
#include "editing/MeasureEditors.h"
#include "editing/ProjectMapWindows.h"
#include "editing/RasterMapEditors.h"
#include "explorer/ExploreDb.h"
#include "explorer/MapObjectProperties.h"
#include "layouts/DirectionPropertiesForms.h"
#include "layouts/FormDesigners.h"
#include "layouts/GisFigures.h"
#include "layouts/PrintParams.h"
#include "mapcontrol/KorvoMapWindowFrames.h"
#include "model/GisAccessProviders.h"
#include "model/Layers.h"
#include "model/ProjectViews.h"
#include "model/Themes.h"
#include "model/UndoManagers.h"
#include "platform/Exceptions.h"
#include "queries/AutoTopoLinks.h"
#include "queries/ExportGisData.h"
#include "queries/ImportGisData.h"
#include "queries/MapTransformForms.h"
#include "queries/MassOperationsForms.h"
#include "queries/ObjectSets.h"
#include "queries/QueryByStyles.h"
#include "queries/SimpleQueryBuilders.h"
#include "remote/AccessProvider.h"
#include "remote/DbInfo.h"
#include "remote/forms/AddOnTrees.h"

namespace korvo {

namespace {

// One action of the list; an empty hint leaves the hint empty.
struct TFrameActionRow {
    // Ties the row to the rest of the frame: it becomes the action's object name, picks its icon,
    // and is the name by which the commands and conditions below ask for the action.
    const char* Name;
    const char* Caption;
    const char* Hint;
    bool Checkable = false;
};

// The rows marked checkable are the same thirteen that get a "Checked" condition in
// DefineActionConditions. Keep the two in step, since Qt ignores a check state set on an action
// that is not checkable. Captions may repeat, as for the XEF export and import, so only the name
// tells two rows apart. The texts are read as UTF-8, and an ampersand in a caption marks the key
// that follows it.
const TFrameActionRow kFrameActionRows[] = {
    {"ActionsFileExploreDb", "П&роводник базы данных", "Вызвать проводник базы данных"},
    {"ActionsFilePrint", "&Макет печати", "Вызвать макет печати"},
    {"ActionsFileAddons", "Модули рас&ширения...", "Настройка модулей расширения"},
    {"ActionsFileExit", "Вы&ход", "Завершение работы с системой"},
    {"ActionsViewScrollByHand", "Произвольная &прокрутка", "Включить режим произвольной прокрутки", true},
    {"ActionsViewZoomByRect", "Произвольный &масштаб", "Увеличить масштаб произвольно", true},
    {"ActionsViewZoomIn", "У&величить масштаб в два раза", "Увеличить масштаб в два раза"},
    {"ActionsViewZoomOut", "У&меньшить масштаб в два раза", "Уменьшить масштаб в два раза"},
    {"ActionsViewZoomAll", "Вписать всю &территорию", "Вписать всю территорию"},
    {"ActionsViewZoomPrev", "П&редыдущий масштаб", "Вернуться к предыдущему масштабу"},
    {"ActionsFileExploreLayer", "Параметры слоя", "Открыть проводник для активного слоя"},
    {"ActionsFileExploreMap", "Параметры карты", "Открыть проводник для активной карты"},
    {"ActionsViewEditZoomList", "&Список масштабов...", "Редактировать шкалу масштабов"},
    {"ActionsViewFitSelection", "Вписать выделенные &объекты", "Вписать выделенные объекты в видимую область"},
    {"ActionsViewFitShapeSelection", "Вписать выделенную &форму", "Вписать выделенную форму в видимую область"},
    {"ActionsViewPosSelection", "Спозиционировать выделенные о&бъекты", "Спозиционировать выделенные объекты в видимую область"},
    {"ActionsViewPosShapeSelection", "Спозиционировать выделенную форм&у", "Спозиционировать выделенную форму в видимую область"},
    {"ActionsViewRefresh", "Перерисовать", "Обновить содержимое окна карты"},
    {"ActionsToolsOptions", "Параметры...", "Настройка параметров отображения"},
    {"ActionsViewSetAxis", "Направления осей...", "Задать направления осей координат..."},
    {"ActionsEditUndo", "&Отменить действие", "Отменить выполение последней операции"},
    {"ActionsEditGeoAlgCapture", "Захватить объект", "Захватить выделенный объект для выполнения пространственных операций"},
    {"ActionsEditGeoAlgOr", "&Объединение", "Объединить захваченный объект с выделенным(и)"},
    {"ActionsEditGeoAlgSub", "&Вычитание", "Вычесть выделенный(ие) объект(ы) из захваченного"},
    {"ActionsEditGeoAlgAnd", "&Пересечение", "Пересечение захваченного объекта с выделенным(и)"},
    {"ActionsEditGeoAlgXor", "&Исключение", "Исключение выделенного(ных) объекта(ов) из захваченного"},
    {"ActionsEditGeoAlgOptions", "Удалять объекты после выполнения пространственных операций", "Удалять объекты после выполнения пространственных операций", true},
    {"ActionsEditMove", "&Переместить", "Переместить выделенный(ые) объект(ы)", true},
    {"ActionsEditRotate", "По&вернуть", "Повернуть выделенный(ые) объект(ы)", true},
    {"ActionsEditDelete", "&Удалить", "Удалить выделенный(ые) объект(ы)"},
    {"ActionsEditReshapeSelection", "&Редактировать контур", "Войти в режим редактирования контура выделенной формы", true},
    {"ActionsEditDeleteShape", "&Удалить", "Удалить выделенную форму"},
    {"ActionsEditExtractShape", "ActionsEditExtractShape", "Выделить отмеченнуб форму в отдельный объект"},
    {"ActionsEditCombineObjects", "ActionsEditCombineObjects", "Присоединить формы всех выделенных объектов к первому выделенному объекту"},
    {"ActionsEditStartSelection", "&Выбор объектов", "Вернуться в обычный режим", true},
    {"ActionsEditStartFinding", "По&иск объекта", "Поиск объекта при помощи мыши", true},
    {"ActionsEditSelectByRect", "&Прямоугольником", "Выделить объекты прямоугольником", true},
    {"ActionsEditSelectByCircle", "&Окружностью", "Выделить объекты окружностью", true},
    {"ActionsEditSelectByPolygon", "&Многоугольником", "Выделить объекты многоугольником", true},
    {"ActionsEditSelectIntersected", "&Выделять пересекающиеся", "Переключить режим выделения пересекающихся объектов", true},
    {"ActionsViewShowMapObjectProperties", "ActionsViewShowMapObjectProperties", "Показать окно свойств объекта"},
    {"ActionsEditRasterLink", "Привязать растр", "Установить / изменить привязку растрового файла для выделенной ячейки"},
    {"ActionsEditRasterUnlink", "Удалить привязку растра", "Удалить привязку растрового файла для выделенной ячейки"},
    {"ActionsEditRasterUnreper", "Сбросить выравнивание растра", "Сбросить выравнивание границ для выделенной ячейки"},
    {"ActionsEditRasterShowHide", "Переключить видимость растра", "Переключить видимость растра выделенной ячейки", true},
    {"ActionsAnalysisQueryBySemTables", "Запрос по семантическим &данным...", "Выполнение запросов по семантическим таблицам активного слоя"},
    {"ActionsAnalysisQueryByStyles", "Запрос по &стилям...", "Выполнение запросов по стилям активного слоя"},
    {"ActionsAnalysisNewObjectSet", "Создать &набор объектов...", "Создание нового пустого набора объектов"},
    {"ActionsToolsMeasures", "Измерение &расстояний", "Перейти в режим измерения расстояний"},
    {"ActionsToolsAutoTopoLinks", "Установка топологических &связей...", "Автоматическая установка топологических связей"},
    {"ActionsToolsTransformMaps", "&Трансформация карты...", "Трансформация карты"},
    {"ActionsToolsCheckIntegrity", "Проверка &целлостности БД...", "Проверка целлостности базы данных"},
    {"ActionsToolsMassOperation", "&Массовые операции...", "Выполнение массовых операций"},
    {"ActionsToolsExportXEF", "Обменный файл &Korvo...", "Экспорт данных в обменный файл Korvo"},
    {"ActionsToolsImportXEF", "Обменный файл &Korvo...", "Импорт данных из обменного файла Korvo"},
    {"ActionsHelpContents", "&Справка по ГИС", "Вызов справочной системы по ГИС"},
    {"ActionsHelpWhatsThis", "&Что это такое ?", "Включить режим: \"Что это ?\""},
    {"ActionsHelpAbout", "&О программе...", "Информация о программе"},
    {"ActionsFileScriptsKorvo", "&Korvo...", ""},
    {"ActionsFileScriptsDb", "&База данных...", ""},
    {"ActionsFileScriptsProject", "&Проект...", ""},
    {"ActionsFileScriptsSave", "Сохранить изменения", "Сохранить изменения, внесенные в программные модули"},
    {"ActionsViewClipOrShape", "Объединить", "Объединить область видимости с контуром выделенной формы"},
    {"ActionsViewClipSubShape", "Вычесть", "Вычесть контур выделенной формы из области видимости"},
    {"ActionsViewClipAndShape", "Пересечение", "Пересечение областьи видимости с контуром выделенной формы"},
    {"ActionsViewClipXorShape", "Исключение", "Исключение области видимости с контуром выделенной формы"},
    {"ActionsViewClipClear", "Очистить", "Очистить область видимости"},
    {"ActionsViewClipOff", "Выключена", ""},
    {"ActionsViewClipDesign", "Границы", ""},
    {"ActionsViewClipOn", "Включена", ""},
    {"ActionsViewClipOptions", "&Параметры...", ""},
    {"ActionsFileOpenDb", "&Открыть базу данных...", "Открыть базу данных..."},
    {"ActionsFileCloseDb", "&Закрыть базу данных", "Закрыть базу данных"},
    {"ActionsFileExploreStyle", "Стиль формы", "Открыть проводник для стиля выделенной формы"},
    {"ActionsEditGeoAlgShowCapture", "ActionsEditGeoAlgShowCapture", ""},
};

} // namespace

// Has to run before ConnectActions and DefineActionConditions, which both ask for actions by name.
// The list is made with the frame as its parent and each action with the list as its parent, so
// Qt's parent chain frees them and actions_ merely refers to them.
void TMapWindowFrame::CreateActions() {
    Actions = new TActionList(this);
    Actions->setObjectName("Actions");
    for (const TFrameActionRow& row : kFrameActionRows) {
        auto* action = new QAction(QString::fromUtf8(row.Caption), Actions);
        action->setObjectName(row.Name);
        const QString hint = QString::fromUtf8(row.Hint);
        // With an empty hint, as for ActionsViewClipOff, Qt falls back to the caption for the tool
        // tip, while the status tip stays empty.
        action->setToolTip(hint);
        action->setStatusTip(hint);
        action->setCheckable(row.Checkable);
        action->setIcon(ActionImageIcon(row.Name));
        actions_.push_back(action);
    }
}

// The operation code is passed on as it came. The map is redrawn only when the helper returns
// true; otherwise the window is left as it is.
void TMapWindowFrame::ClipByShape(int32_t operation) {
    if (ClipBySelectedShape(*database_, *selection_, *projectView_, operation)) ProjectMapWindow->InvalidateAll();
}

void TMapWindowFrame::ActionsFileOpenDbExecute() {
    TOpenDbChoice choice;
    // A refused dialog returns before OpenDatabase, so the current database is left alone. After a
    // true result DbInfo must be set, since the server and the id are read through it.
    if (!ExecuteLastLogonOpenDbForm(*database_, choice)) return;
    OpenDatabase(choice.Connection, choice.DbInfo->Server, choice.Password, choice.UserName, choice.DbInfo->ID);
}

void TMapWindowFrame::ActionsViewEditZoomListExecute() {
    // The dialog edits a copy, so cancelling leaves zoomList_ untouched. On acceptance the
    // preferences are written first and zoomList_ follows, so an exception while saving leaves the
    // frame with its old list.
    TStringList list;
    list.Assign(zoomList_);
    if (!EditZoomScaleList(list)) return;
    SaveZoomScaleList(projectView_->Prefs(), list);
    zoomList_.Assign(list);
}

void TMapWindowFrame::ConnectActions() {
    using TEffect = std::function<void()>;
    // The scroll and zoom commands keep this reference, so the map window must live as long as
    // they can be run.
    TMatrixProjectionNavigator& navigator = ProjectMapWindow->MapNavigator();
    // The parts are raw pointers taken once, here. The database, project view, selection and
    // managers must therefore exist before ConnectActions runs, and must not be replaced by new
    // objects afterwards without connecting again.
    TMapWindowCommandParts parts;
    parts.Database = database_.get();
    parts.ProjectView = projectView_.get();
    parts.MapWindow = ProjectMapWindow;
    parts.Selection = selection_.get();
    parts.GeoAlg = geoAlgManager_.get();
    parts.ObjectSets = objectSetManager_.get();
    parts.Parent = this;
    // Reads the context when it is called, not now, so the commands can be built before uiContext_
    // exists. Without a context the answer is false.
    parts.SelectCrossed = [this] { return uiContext_ && uiContext_->SelectCrossed->Value() != 0; };
    std::vector<TMapWindowCommand> effects = MapWindowCommands(parts);
    // The commands that need the frame itself or its navigator. ActionsFileExit posts its quit
    // event instead of handling it on the spot, so the command returns before the event loop sees
    // it.
    const TMapWindowCommand own[] = {
        {"ActionsFilePrint", [this] { ShowPrintLayout(*application_, *projectView_, *ProjectMapWindow); }},
        {"ActionsFileAddons", [this] { EditAddonModules(this, *database_, *projectView_, *addonManager_); }},
        // Ends the event loop of the host.
        {"ActionsFileExit", [] { QCoreApplication::postEvent(QCoreApplication::instance(), new QEvent(QEvent::Quit)); }},
        {"ActionsViewScrollByHand",
         [&navigator] {
             // One command serves as a toggle: in hand scroll mode it stops the scrolling, in
             // another mode it starts it.
             if (navigator.Mode() == nmHandScroll)
                 navigator.StopScrollByHand();
             else
                 navigator.StartScrollByHand(true);
         }},
        {"ActionsViewZoomIn", [&navigator] { navigator.ZoomIn(); }},
        {"ActionsViewZoomOut", [&navigator] { navigator.ZoomOut(); }},
        {"ActionsViewEditZoomList", [this] { ActionsViewEditZoomListExecute(); }},
        {"ActionsEditSelectIntersected",
         [this] {
             // Flips the context value between 0 and 1; a nonzero value becomes 0. The same value
             // answers parts.SelectCrossed above and drives the check mark of the action, so
             // nothing else has to be told of the change.
             if (uiContext_) uiContext_->SelectCrossed->SetValue(uiContext_->SelectCrossed->Value() ? 0 : 1);
         }},
        {"ActionsToolsMeasures",
         [this] { ProjectMapWindow->AddEditor(new TMeasureEditor(projectView_.get(), &ProjectMapWindow->Theme(), {})); }},
        {"ActionsHelpAbout", [] { ShowAboutBox(""); }},
        {"ActionsFileOpenDb", [this] { ActionsFileOpenDbExecute(); }},
        {"ActionsFileCloseDb", [this] { database_->SetActive(false); }},
    };
    // A name should occur once in the joined list. For a repeated name commands_ would keep the
    // later effect, but the action would be connected twice and run that effect twice for each
    // trigger.
    effects.insert(effects.end(), std::begin(own), std::end(own));
    // From menus and keys a failure goes to the application's exception handler.
    for (const auto& [name, effect] : effects) {
        QAction* const action = Action(name);
        // Keyed by the action's address, which is how ExecuteAction finds the effect again.
        commands_[action] = TEffect(effect);
        // The frame is the context object of the connection, so Qt drops it when the frame is
        // destroyed. The lambda holds the action and not the effect: the effect is looked up at
        // each trigger.
        connect(action, &QAction::triggered, this, [this, action] {
            // The exception is caught here because it must not travel through Qt's signal
            // delivery. Code that calls ExecuteAction directly gets the exception itself.
            try {
                ExecuteAction(*action);
            } catch (const std::exception& error) {
                // Without an application object there is no handler to call, and the error ends
                // here.
                if (ApplicationExists()) korvo::Application().HandleException(error);
            }
        });
    }
}

void TMapWindowFrame::ExecuteAction(QAction& action) {
    // Qt does not emit triggered for a disabled action, but ExecuteAction can also be called
    // directly, and this test holds such a call to the same conditions.
    if (!action.isEnabled()) return;
    const auto command = commands_.find(&action);
    // An action with no entry in commands_ does nothing and raises nothing.
    if (command != commands_.end()) command->second();
}

// ---- conditions

void TMapWindowFrame::DefineActionConditions() {
    // The context must exist by now, as it is dereferenced without a test. In each row the first
    // list gives a property and the objects that carry it, the second the condition, whose pieces
    // read in order as one expression: "ActiveSubject = " followed by 1 means ActiveSubject = 1.
    // Actions without an "Enabled" row, such as ActionsFileOpenDb, ActionsFileExit and
    // ActionsHelpAbout, get no enabling rule here, so they do not depend on an open database or
    // view.
    TUIContext& c = *uiContext_;
    const auto a = [this](const char* name) -> QObject* { return Action(name); };
    c.SetProps({"Enabled", a("ActionsFileCloseDb"), a("ActionsFileExploreDb"), a("ActionsToolsCheckIntegrity"),
                a("ActionsFileScriptsDb")},
               {"DatabaseActive"});
    // The one row that sets "Visible", and the one whose target is not an action: the pane is
    // shown only while a project view is active.
    c.SetProps({"Visible", PaneFrame}, {"ProjectViewActive"});
    c.SetProps({"Enabled", a("ActionsViewSetAxis"), a("ActionsToolsTransformMaps"), a("ActionsToolsMeasures"),
                a("ActionsViewRefresh"), a("ActionsToolsExportXEF"), a("ActionsToolsImportXEF"), a("ActionsFilePrint"),
                a("ActionsFileScriptsProject")},
               {"ProjectViewActive"});
    // The one condition that also asks for MainFormActive, so an active project view is not enough
    // for undo.
    c.SetProps({"Enabled", a("ActionsEditUndo")}, {"ProjectViewActive and MainFormActive"});
    // Depends on a selected shape and not on ActiveSubject, unlike the layer and map rows that
    // follow.
    c.SetProps({"Enabled", a("ActionsFileExploreStyle")}, {"ProjectViewActive and ShapeSelection"});
    // These need ActiveSubject to be exactly 1, where the map row below takes a value above 0.
    // With ActiveSubject = 3 ActionsFileExploreMap is enabled and ActionsFileExploreLayer is not;
    // with 0 both are disabled.
    c.SetProps({"Enabled", a("ActionsFileExploreLayer"), a("ActionsToolsAutoTopoLinks"),
                a("ActionsAnalysisQueryBySemTables"), a("ActionsAnalysisQueryByStyles"),
                a("ActionsAnalysisNewObjectSet")},
               {"ProjectViewActive and ActiveSubject = ", 1});
    c.SetProps({"Enabled", a("ActionsFileExploreMap")}, {"ProjectViewActive and ActiveSubject >", 0});
    c.SetProps({"Enabled", a("ActionsViewZoomByRect"), a("ActionsViewZoomIn"), a("ActionsViewZoomOut"),
                a("ActionsViewZoomAll"), a("ActionsViewEditZoomList"), a("ActionsViewScrollByHand")},
               {"ProjectViewActive"});
    // Kept apart from the other zoom commands because it also needs an earlier zoom to go back to.
    c.SetProps({"Enabled", a("ActionsViewZoomPrev")}, {"ProjectViewActive and CanUndoZoom"});
    // Two navigator states, 2 and 3, count as zooming by rectangle, and 4 in the next row as
    // scrolling by hand. The value can be only one of them at a time, so the two check marks
    // exclude each other.
    c.SetProps({"Checked", a("ActionsViewZoomByRect")}, {"NavigatorState =", 2, "or NavigatorState =", 3});
    c.SetProps({"Checked", a("ActionsViewScrollByHand")}, {"NavigatorState =", 4});
    // States 1 and 2 are those in which the action is shown checked. They are listed next to 0 so
    // that the action stays available while it is the current mode; in state 3, selecting by
    // rectangle, it is not.
    c.SetProps({"Enabled", a("ActionsEditStartFinding")},
               {"ProjectViewActive and LayerEditorState=", 0, "or LayerEditorState =", 1, "or LayerEditorState=", 2});
    c.SetProps({"Checked", a("ActionsEditStartFinding")}, {"LayerEditorState =", 1, "or LayerEditorState=", 2});
    c.SetProps({"Enabled", a("ActionsEditStartSelection"), a("ActionsEditSelectByRect"), a("ActionsEditSelectByCircle"),
                a("ActionsEditSelectByPolygon")},
               {"ProjectViewActive and ActiveSubject =", 1});
    // The check marks of the editing modes all come from LayerEditorState: 0 here, 1 and 2 for
    // finding, 3 to 5 for the three selection figures, 6 for reshaping, 7 for moving and 8 for
    // rotating. No value appears under two actions, so they behave as a radio group without a
    // QActionGroup. A new mode needs a value of its own to keep it so.
    c.SetProps({"Checked", a("ActionsEditStartSelection")}, {"LayerEditorState=", 0});
    c.SetProps({"Checked", a("ActionsEditSelectByRect")}, {"LayerEditorState=", 3});
    c.SetProps({"Checked", a("ActionsEditSelectByCircle")}, {"LayerEditorState=", 4});
    c.SetProps({"Checked", a("ActionsEditSelectByPolygon")}, {"LayerEditorState=", 5});
    c.SetProps({"Enabled", a("ActionsEditSelectIntersected")}, {"ProjectViewActive"});
    // The bare value serves as the condition: 1 checks the action and 0 clears it. The action's
    // own command sets it.
    c.SetProps({"Checked", a("ActionsEditSelectIntersected")}, {"SelectCrossed"});
    // State 6 is accepted beside ShapeSelection so that the action stays enabled while reshaping
    // is on, even if the shape selection is gone. The brackets keep both alternatives under the
    // test of ActiveSubject.
    c.SetProps({"Enabled", a("ActionsEditReshapeSelection")},
               {"ProjectViewActive and ActiveSubject=", 1, "and (ShapeSelection or LayerEditorState =", 6, ")"});
    c.SetProps({"Checked", a("ActionsEditReshapeSelection")}, {"LayerEditorState=", 6});
    // State 0 is required, so a shape cannot be deleted or extracted through these actions during
    // another mode, for example while its contour is being reshaped in state 6.
    c.SetProps({"Enabled", a("ActionsEditDeleteShape"), a("ActionsEditExtractShape")},
               {"ProjectViewActive and ActiveSubject=", 1, "and ShapeSelection and LayerEditorState =", 0});
    // No test of ActiveSubject here: fitting and positioning need just a selected object, while
    // ActionsEditDelete below also needs ActiveSubject = 1.
    c.SetProps({"Enabled", a("ActionsViewFitSelection"), a("ActionsViewPosSelection")},
               {"ProjectViewActive and SelectedObjectCount > 0"});
    // Combining joins objects to the first one, so it takes at least two: one selected object
    // leaves it disabled, two enable it.
    c.SetProps({"Enabled", a("ActionsEditCombineObjects")}, {"ProjectViewActive and SelectedObjectCount > 1"});
    c.SetProps({"Enabled", a("ActionsViewFitShapeSelection"), a("ActionsViewPosShapeSelection")},
               {"ProjectViewActive and ShapeSelection"});
    // Follows the reshaping row: a selection enables the move, and state 7 keeps it enabled once
    // it is running. With no object selected and LayerEditorState = 7 it is still enabled,
    // provided ActiveSubject is 1. Rotating does the same with state 8.
    c.SetProps({"Enabled", a("ActionsEditMove")},
               {"ProjectViewActive and ActiveSubject=", 1, "and (SelectedObjectCount > 0 or LayerEditorState =", 7, ")"});
    c.SetProps({"Checked", a("ActionsEditMove")}, {"LayerEditorState=", 7});
    c.SetProps({"Enabled", a("ActionsEditRotate")},
               {"ProjectViewActive and ActiveSubject=", 1, "and (SelectedObjectCount > 0 or LayerEditorState =", 8, ")"});
    c.SetProps({"Checked", a("ActionsEditRotate")}, {"LayerEditorState=", 8});
    c.SetProps({"Enabled", a("ActionsEditDelete")},
               {"ProjectViewActive and ActiveSubject=", 1, "and SelectedObjectCount > 0"});
    // Both query actions also stand in the row of ActionsFileExploreLayer, under the same
    // condition. Change the two rows together, or the actions will have two differing rules for
    // one property.
    c.SetProps({"Enabled", a("ActionsViewShowMapObjectProperties"), a("ActionsAnalysisQueryByStyles"),
                a("ActionsAnalysisQueryBySemTables")},
               {"ProjectViewActive and ActiveSubject=", 1});
    // The raster rows share ActiveSubject = 3 and differ in the last term. Linking needs only a
    // selected cell, while unlinking and switching the visibility need a raster already linked to
    // it, and resetting the alignment needs RasterRepered.
    c.SetProps({"Enabled", a("ActionsEditRasterLink")}, {"ProjectViewActive and ActiveSubject=", 3, "and RasterSelected"});
    c.SetProps({"Enabled", a("ActionsEditRasterUnlink")}, {"ProjectViewActive and ActiveSubject=", 3, "and RasterLinked"});
    c.SetProps({"Enabled", a("ActionsEditRasterUnreper")}, {"ProjectViewActive and ActiveSubject=", 3, "and RasterRepered"});
    c.SetProps({"Enabled", a("ActionsEditRasterShowHide")}, {"ProjectViewActive and ActiveSubject=", 3, "and RasterLinked"});
    // Repeats the tests of the view and subject, so the check mark goes off when another subject
    // becomes active, even if RasterVisible stays set.
    c.SetProps({"Checked", a("ActionsEditRasterShowHide")}, {"ProjectViewActive and ActiveSubject=", 3, "and RasterVisible"});
    // Takes exactly one selected object: with two selected the capture is disabled. It is also
    // disabled while GeoAlgShapeCapture is 4, whatever the selection.
    c.SetProps({"Enabled", a("ActionsEditGeoAlgCapture")},
               {"ProjectViewActive and (SelectedObjectCount = 1) and not GeoAlgShapeCapture=", 4});
    // Tests the capture value alone, without ProjectViewActive. When a view closes, these four go
    // off only once GeoAlgShapeCapture has left 2 and 3.
    c.SetProps({"Enabled", a("ActionsEditGeoAlgOr"), a("ActionsEditGeoAlgSub"), a("ActionsEditGeoAlgAnd"),
                a("ActionsEditGeoAlgXor")},
               {"GeoAlgShapeCapture=", 2, "or GeoAlgShapeCapture=", 3});
    // Wider than the row above: values 1 and 4 enable showing the capture although the four
    // operations stay disabled.
    c.SetProps({"Enabled", a("ActionsEditGeoAlgShowCapture")}, {"GeoAlgShapeCapture<>", 0});
    // Only the check mark follows the context; the action has no "Enabled" row, so the option can
    // be switched with no object captured.
    c.SetProps({"Checked", a("ActionsEditGeoAlgOptions")}, {"GeoAlgRemoveObjectsAfterOperations=", 1});
}

} // namespace korvo
