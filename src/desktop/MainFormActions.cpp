// The main window's commands: the action list with captions, shortcuts and
// hints, the menus, pop-ups, toolbars and drop-down buttons that show the
// actions, what each action does, and the condition rows that enable,
// show, check and press them over the window's UI context.
#include <QActionGroup>
#include <QMenuBar>

#include <memory>
#include <string_view>

#include "automation/KorvoApplicationImpl.h"
#include "base/LogFiles.h"
#include "base/Prefs.h"
#include "baseui/FormUtils.h"
#include "baseui/Prompter.h"
#include "baseui/TimeCountersForm.h"
#include "desktop/ContourOperations.h"
#include "desktop/AddonManager.h"
#include "desktop/GisModulesForms.h"
#include "desktop/GisOptionsForms.h"
#include "desktop/GisUIContexts.h"
#include "desktop/IntegrityCheckingForms.h"
#include "desktop/MainDialogs.h"
#include "desktop/MainFormActionImages.h"
#include "desktop/MapWindowCommands.h"
#include "desktop/MainForms.h"
#include "desktop/ThemeForms.h"
#include "desktop/WindowLists.h"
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
#include "model/GisAccessProviders.h"
#include "model/MapObjectExchanges.h"
#include "model/MapObjects.h"
#include "model/Maps.h"
#include "model/ProjectViews.h"
#include "model/SelectedObjects.h"
#include "model/Shapes.h"
#include "model/UndoManagers.h"
#include "platform/DebugOutput.h"
#include "platform/Exceptions.h"
#include "queries/AutoTopoLinks.h"
#include "queries/ExportGisData.h"
#include "queries/ImportGisData.h"
#include "queries/MapTransformForms.h"
#include "queries/ObjectSets.h"
#include "queries/QueryByStyles.h"
#include "queries/SimpleQueryBuilders.h"
#include "queries/SpatialQueries.h"
#include "remote/DbInfo.h"
#include "remote/forms/AddOnTrees.h"
#include "render/ViewNavigation.h"
#include "scripting/ScriptingModulesForms.h"

namespace korvo {

namespace {

// One action of the list; captions and hints as the window shows them.
struct TMainFormActionRow {
    // The key that joins all the tables: it becomes the object name, and the menus, toolbars,
    // effects, conditions and the image table find the action by it. They are all plain strings
    // that the compiler does not compare, so a rename has to be made in each of them.
    const char* Name;
    // Kept on the action as the dynamic property "Category"; nothing in the menus or toolbars
    // below depends on it.
    const char* Category;
    // UTF-8 text; the ampersand marks the letter that Qt underlines as the mnemonic.
    const char* Caption;
    const char* Shortcut; // portable text, empty for none
    const char* Hint;     // empty: the caption without its ampersand
    bool Checkable = false;
};

constexpr const char* kCatFile = "Файл";
constexpr const char* kCatEdit = "Правка";
constexpr const char* kCatView = "Вид";
constexpr const char* kCatAnalysis = "Анализ";
constexpr const char* kCatTools = "Сервис";
constexpr const char* kCatWindows = "Окно";
constexpr const char* kCatHelp = "Помощь";

// The row order is the order of creation and of actions_, not the order in the menus, which
// CreateMenus lists itself. Shortcuts must stay unique: when two enabled actions of one window
// share one, Qt reports it as ambiguous and triggers neither. Some rows, such as
// ActionsViewCycleRenderEngine, stand in no menu or toolbar below and are reached by their
// shortcut.
const TMainFormActionRow kMainFormActionRows[] = {
    {"ActionsFileOpenDb", kCatFile, "&Открыть базу данных...", "Ctrl+O", ""},
    {"ActionsFileCloseDb", kCatFile, "&Закрыть базу данных", "", ""},
    {"ActionsFileExploreDb", kCatFile, "П&роводник базы данных", "Ctrl+3", ""},
    {"ActionsFilePrint", kCatFile, "&Макет печати", "Ctrl+2", ""},
    {"ActionsFileAddons", kCatFile, "Модули рас&ширения...", "", ""},
    {"ActionsFileScriptsKorvo", kCatFile, "&Korvo...", "F7", ""},
    {"ActionsFileScriptsDb", kCatFile, "&База данных...", "Ctrl+F7", ""},
    {"ActionsFileScriptsProject", kCatFile, "&Проект...", "Alt+F7", ""},
    {"ActionsFileScriptsSave", kCatFile, "Сохранить изменения", "Shift+F7", ""},
    {"ActionsFileExit", kCatFile, "Вы&ход", "", ""},
    {"ActionsEditUndo", kCatEdit, "&Отменить действие", "Ctrl+Z", ""},
    {"ActionsEditStartSelection", kCatEdit, "&Выбор объектов", "", "", true},
    {"ActionsEditStartFinding", kCatEdit, "По&иск объекта", "", "", true},
    {"ActionsEditSelectByRect", kCatEdit, "&Прямоугольником", "", "", true},
    {"ActionsEditSelectByCircle", kCatEdit, "&Окружностью", "", "", true},
    {"ActionsEditSelectByPolygon", kCatEdit, "&Многоугольником", "", "", true},
    {"ActionsEditSelectIntersected", kCatEdit, "&Выделять пересекающиеся", "", "", true},
    {"ActionsEditDeselectAll", kCatEdit, "Отменить выделение", "Ctrl+D", ""},
    {"ActionsEditReshapeSelection", kCatEdit, "&Редактировать контур", "", "", true},
    {"ActionsEditMove", kCatEdit, "&Переместить", "Ctrl+M", "", true},
    {"ActionsEditRotate", kCatEdit, "По&вернуть", "Ctrl+R", "", true},
    {"ActionsEditDelete", kCatEdit, "&Удалить", "", ""},
    {"ActionsEditDeleteShape", kCatEdit, "&Удалить", "", ""},
    {"ActionsEditExtractShape", kCatEdit, "ActionsEditExtractShape", "",
     "Выделить отмеченную форму в отдельный объект"},
    {"ActionsEditCombineObjects", kCatEdit, "ActionsEditCombineObjects", "",
     "Присоединить формы всех выделенных объектов к первому выделенному объекту"},
    {"ActionsEditRasterLink", kCatEdit, "Привязать растр", "", ""},
    {"ActionsEditRasterUnlink", kCatEdit, "Удалить привязку растра", "", ""},
    {"ActionsEditRasterUnreper", kCatEdit, "Сбросить выравнивание растра", "", ""},
    {"ActionsEditRasterShowHide", kCatEdit, "Переключить видимость растра", "", "", true},
    {"ActionsEditGeoAlgCapture", kCatEdit, "Захватить объект", "", ""},
    {"ActionsEditGeoAlgShowCapture", kCatEdit, "ActionsEditGeoAlgShowCapture", "",
     "Спозиционироваться на захваченной форме"},
    {"ActionsEditGeoAlgOr", kCatEdit, "&Объединение", "", ""},
    {"ActionsEditGeoAlgSub", kCatEdit, "&Вычитание", "", ""},
    {"ActionsEditGeoAlgAnd", kCatEdit, "&Пересечение", "", ""},
    {"ActionsEditGeoAlgXor", kCatEdit, "&Исключение", "", ""},
    {"ActionsEditGeoAlgSeparate", kCatEdit, "Разделение контура", "", ""},
    {"ActionsEditGeoAlgBufferZone", kCatEdit, "&Буфферная зона", "", ""},
    {"ActionsEditGeoAlgOptions", kCatEdit, "Удаления после выполнения", "", "", true},
    {"ActionsViewScrollByHand", kCatView, "Произвольная &прокрутка", "", "", true},
    {"ActionsViewZoomByRect", kCatView, "Произвольный &масштаб", "", "", true},
    {"ActionsViewZoomIn", kCatView, "У&величить масштаб в два раза", "", ""},
    {"ActionsViewZoomOut", kCatView, "У&меньшить масштаб в два раза", "", ""},
    {"ActionsViewZoomAll", kCatView, "Вписать всю &территорию", "", ""},
    {"ActionsViewZoomPrev", kCatView, "П&редыдущий масштаб", "", ""},
    {"ActionsViewsXYLocation", kCatView, "Спозиционироваться по координатам", "", ""},
    {"ActionsViewEditZoomList", kCatView, "&Список масштабов...", "", ""},
    {"ActionsViewTheme", kCatView, "Параметры &отображения", "", ""},
    {"ActionsViewFitSelection", kCatView, "Вписать выделенные &объекты", "F3", ""},
    {"ActionsViewFitShapeSelection", kCatView, "Вписать выделенную &форму", "Shift+F3", ""},
    {"ActionsViewPosSelection", kCatView, "Спозиционировать выделенные о&бъекты", "F4", ""},
    {"ActionsViewPosShapeSelection", kCatView, "Спозиционировать выделенную форм&у", "Shift+F4", ""},
    {"ActionsViewToggleVertexVisible", kCatView, "Включить видимость вершин", "Ctrl+E", "", true},
    {"ActionsViewCycleRenderEngine", kCatView, "ActionsViewCycleRenderEngine", "Ctrl+G", ""},
    {"ActionsViewRefresh", kCatView, "Перерисовать", "F5", ""},
    {"ActionsViewSetAxis", kCatView, "Направления осей...", "", ""},
    {"ActionsViewShowMapObjectProperties", kCatView, "Свойства объекта", "Ctrl+1", ""},
    {"ActionsViewShowHideContextPages", kCatView, "Список слоев", "F12", "", true},
    {"ActionsViewSetSelectionModeToVisibleLayers", kCatView, "Выделение в видимых слоях", "", "", true},
    {"ActionsViewSelectionHighlight", kCatView, "Визуализация выделенных объектов", "", "", true},
    {"ActionsViewClipOrShape", kCatView, "Объединить", "", ""},
    {"ActionsViewClipSubShape", kCatView, "Вычесть", "", ""},
    {"ActionsViewClipAndShape", kCatView, "Пересечение", "", ""},
    {"ActionsViewClipXorShape", kCatView, "Исключение", "", ""},
    {"ActionsViewClipClear", kCatView, "Очистить", "", ""},
    {"ActionsViewClipOn", kCatView, "Включена", "", ""},
    {"ActionsViewClipDesign", kCatView, "Границы", "", ""},
    {"ActionsViewClipOff", kCatView, "Выключена", "", ""},
    {"ActionsViewClipOptions", kCatView, "&Параметры...", "", ""},
    {"ActionsAnalysisQueryBySemTables", kCatAnalysis, "Запрос по семантическим &данным...", "", ""},
    {"ActionsAnalysisQueryByStyles", kCatAnalysis, "Запрос по &стилям...", "", ""},
    {"ActionsAnalysisSpatialQuery", kCatAnalysis, "Пространственный запрос", "", ""},
    {"ActionsAnalysisNewObjectSet", kCatAnalysis, "Создать &набор объектов", "", ""},
    {"ActionsToolsMeasures", kCatTools, "Измерение &расстояний", "", ""},
    {"ActionsToolsAutoTopoLinks", kCatTools, "Установка топологических &связей...", "F8", ""},
    {"ActionsToolsTransformMaps", kCatTools, "&Трансформация карты...", "", ""},
    {"ActionsToolsCheckIntegrity", kCatTools, "Проверка &целостности базы...", "", ""},
    {"ActionsToolsMassOperation", kCatTools, "&Массовые операции...", "F9", ""},
    {"ActionsToolsExportXEF", kCatTools, "Обменный файл &Korvo...", "", ""},
    {"ActionsToolsImportXEF", kCatTools, "Обменный файл &Korvo...", "", ""},
    {"ActionsToolsOptions", kCatTools, "Параметры...", "", ""},
    {"ActionsWindowList", kCatWindows, "Список окон...", "Alt+0", ""},
    {"ActionsWindowNext", kCatWindows, "Следующее", "Ctrl+F6", ""},
    {"ActionsWindowPrev", kCatWindows, "Предыдущее", "Ctrl+Shift+F6", ""},
    {"ActionsHelpContents", kCatHelp, "&Справка по ГИС", "F1", ""},
    {"ActionsHelpWhatsThis", kCatHelp, "&Что это такое ?", "Shift+F1", ""},
    {"ActionsHelpAbout", kCatHelp, "&О программе...", "", ""},
    {"ActionsHelpInsertDebugLogSeparatorLine", "", "ActionsHelpInsertDebugLogSeparatorLine", "Ctrl+Shift+D", ""},
};

// A menu entry: an action name, a sub-menu's caption (with its own entries
// in the following rows up to the matching end mark), or a separator.
constexpr const char* kSep = "-";

// The literals hold UTF-8, so they are decoded explicitly; used for every caption and hint with
// Cyrillic text.
QString MainFormText(const char* text) { return QString::fromUtf8(text); }

} // namespace

QAction* TMainForm::Action(std::string_view name) const {
    // The length is passed because a string_view need not end with a zero.
    const QString text = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
    for (QAction* action : actions_)
        if (action->objectName() == text) return action;
    // The callers in this file pass the result on without testing it, so each name they use must
    // have a row in kMainFormActionRows.
    return nullptr;
}

void TMainForm::CreateActions() {
    // The actions have to exist before CreateMenus and CreateToolbars, which look them up by name.
    // The menus in turn come before the toolbars, whose buttons take the pop-ups made there, and
    // ConnectActions and BindUIContext come after both because they use the menus and buttons.
    actionList_ = new TActionList(this);
    actionList_->setObjectName("Actions");
    for (const TMainFormActionRow& row : kMainFormActionRows) {
        // The list is the parent and so owns the action; the window, the menus and the bars only
        // refer to it.
        auto* action = new QAction(MainFormText(row.Caption), actionList_);
        action->setObjectName(row.Name);
        action->setProperty("Category", MainFormText(row.Category));
        // An empty text leaves the action without a shortcut. Portable text is parsed the same way
        // whatever the language of the system, so "Ctrl+Shift+F6" does not depend on translated
        // key names.
        if (*row.Shortcut) action->setShortcut(QKeySequence::fromString(row.Shortcut, QKeySequence::PortableText));
        // With no hint of its own a row shows its caption: "&Открыть базу данных..." becomes
        // "Открыть базу данных...". The ampersand is removed because tips and the status bar would
        // print it as a character.
        QString hint = *row.Hint ? MainFormText(row.Hint) : MainFormText(row.Caption).remove('&');
        action->setToolTip(hint);
        action->setStatusTip(hint);
        action->setCheckable(row.Checkable);
        // The icon is null for a name the image table does not hold; the action then shows its
        // text alone.
        action->setIcon(ActionImageIcon(row.Name));
        // Shortcuts work while any child of the window has the focus.
        action->setShortcutContext(Qt::WindowShortcut);
        // Adding the action to the window itself is what makes its shortcut work even when no menu
        // or toolbar holds it.
        addAction(action);
        actions_.push_back(action);
    }
    // Members for the actions that other code reaches directly. They are filled from the list, so
    // they can only be set after the loop.
    ActionsFileOpenDb = Action("ActionsFileOpenDb");
    ActionsFileCloseDb = Action("ActionsFileCloseDb");
    ActionsFileExit = Action("ActionsFileExit");
    ActionsToolsMassOperation = Action("ActionsToolsMassOperation");
    ActionsViewsXYLocation = Action("ActionsViewsXYLocation");
    ActionsViewToggleVertexVisible = Action("ActionsViewToggleVertexVisible");
    ActionsViewShowHideContextPages = Action("ActionsViewShowHideContextPages");
    // The layers page starts visible, so its action starts checked. Setting the check emits
    // toggled and not triggered, so the effect that ConnectActions ties to triggered does not run
    // from here.
    ActionsViewShowHideContextPages->setChecked(true);
}

void TMainForm::CreateMenus() {
    // The object name and the caption are separate: the name is for finding the menu in code, the
    // caption is what the user sees.
    const auto newMenu = [](QWidget* parent, const char* name, const char* caption) {
        auto* menu = new QMenu(MainFormText(caption), parent);
        menu->setObjectName(name);
        return menu;
    };
    // Adds the entries to menu: action names and separators.
    const auto fill = [this](QMenu* menu, std::initializer_list<const char*> entries) {
        // Entries are appended, so a menu with sub-menus is filled in several calls, and the order
        // of those calls is the order on the screen.
        for (const char* entry : entries) {
            // The comparison is by text. Comparing the pointers would depend on whether equal
            // literals share one address.
            if (std::string_view(entry) == kSep)
                menu->addSeparator();
            else
                menu->addAction(Action(entry));
        }
    };
    const auto subMenu = [&](QMenu* parent, const char* name, const char* caption,
                             std::initializer_list<const char*> entries) {
        // The sub-menu takes its place in the parent at this moment, before it has entries of its
        // own. It is returned so that a caller can set it up further, as the export and import
        // menus do.
        QMenu* menu = newMenu(parent, name, caption);
        parent->addMenu(menu);
        fill(menu, entries);
        return menu;
    };

    // The pop-ups belong to the window and not to the menu bar; buttons and context menus open
    // them. Their captions just repeat their names.
    ProjectPopup = newMenu(this, "ProjectPopup", "ProjectPopup");
    ZoomPopup = newMenu(this, "ZoomPopup", "ZoomPopup");
    // The form's own scales until a project brings its list.
    for (const char* scale : {"100000", "50000", "25000", "10000", "5000", "2000", "1000", "500"})
        zoomScales_.Add(scale);
    NewObjectStylePopup = newMenu(this, "NewObjectStylePopup", "NewObjectStylePopup");
    AddShapeStylePopup = newMenu(this, "AddShapeStylePopup", "AddShapeStylePopup");
    ShapeStylePopup = newMenu(this, "ShapeStylePopup", "ShapeStylePopup");
    SemTablesPopup = newMenu(this, "SemTablesPopup", "SemTablesPopup");
    ExplorePopup = newMenu(this, "ExplorePopup", "ExplorePopup");
    // These three entries are made on the spot and are not in actions_, so Action does not find
    // them. The members are the way ConnectActions and BindUIContext reach them.
    ExploreStyle = ExplorePopup->addAction(MainFormText("Стиль выделенной формы"));
    ExploreStyle->setObjectName("ExploreStyle");
    ExploreLayer = ExplorePopup->addAction(MainFormText("Активный слой"));
    ExploreLayer->setObjectName("ExploreLayer");
    ExploreMap = ExplorePopup->addAction(MainFormText("Активная карта"));
    ExploreMap->setObjectName("ExploreMap");
    SelectionHighlightPopupStub = newMenu(this, "SelectionHighlightPopupStub", "SelectionHighlightPopupStub");
    ToolbarsPopup = newMenu(this, "ToolbarsPopup", "ToolbarsPopup");
    // The separator and the reset entry are the fixed part of this menu; FillToolbarsMenu runs
    // before each opening to bring the toolbar entries up to date.
    ToolbarsPopup->addSeparator();
    QAction* reset = ToolbarsPopup->addAction(MainFormText("&Сбросить"));
    reset->setObjectName("ResetToolbarsPopupItem");
    connect(reset, &QAction::triggered, this, [this] { ResetToolbars(); });
    connect(ToolbarsPopup, &QMenu::aboutToShow, this, [this] { FillToolbarsMenu(); });

    QMenuBar* bar = menuBar();
    bar->setObjectName("MainMenu");
    MenuFile = newMenu(bar, "MenuFile", "&Файл");
    bar->addMenu(MenuFile);
    // MenuFile is filled piece by piece around its two sub-menus, so that the project menu comes
    // right after the database commands.
    fill(MenuFile, {"ActionsFileOpenDb", "ActionsFileCloseDb"});
    MenuProject = newMenu(MenuFile, "MenusFileProject", "&Проект");
    MenuFile->addMenu(MenuProject);
    fill(MenuFile, {kSep, "ActionsFileExploreDb", "ActionsFilePrint", kSep, "ActionsFileAddons"});
    subMenu(MenuFile, "MenusFileScripts", "Программные модули",
            {"ActionsFileScriptsKorvo", "ActionsFileScriptsDb", "ActionsFileScriptsProject", kSep,
             "ActionsFileScriptsSave"});
    fill(MenuFile, {kSep, "ActionsFileExit"});

    QMenu* edit = newMenu(bar, "MenuEdit", "&Правка");
    bar->addMenu(edit);
    fill(edit, {"ActionsEditUndo", kSep});
    // These two menus are created empty here and kept as members; BindUIContext enables and checks
    // them with the matching toolbar buttons.
    MenusEditStartObjectCreation = newMenu(edit, "MenusEditStartObjectCreation", "&Создать");
    edit->addMenu(MenusEditStartObjectCreation);
    MenusEditStartShapeCreation = newMenu(edit, "MenusEditStartShapeCreation", "&Пририсовать");
    edit->addMenu(MenusEditStartShapeCreation);
    for (QMenu* menu : {MenusEditStartObjectCreation, MenusEditStartShapeCreation})
        menu->menuAction()->setCheckable(true);
    subMenu(edit, "MenusEditGeoAlg", "П&ространственные операции",
            {"ActionsEditGeoAlgCapture", kSep, "ActionsEditGeoAlgOr", "ActionsEditGeoAlgSub", "ActionsEditGeoAlgAnd",
             "ActionsEditGeoAlgXor", kSep, "ActionsEditGeoAlgOptions"});
    subMenu(edit, "MenusEditObject", "О&бъект", {"ActionsEditMove", "ActionsEditRotate", kSep, "ActionsEditDelete"});
    subMenu(edit, "MenusEditShape", "&Форма", {"ActionsEditReshapeSelection", kSep, "ActionsEditDeleteShape"});
    fill(edit, {kSep, "ActionsEditStartSelection", "ActionsEditStartFinding"});
    subMenu(edit, "MenusEditSelect", "В&ыделить",
            {"ActionsEditSelectByRect", "ActionsEditSelectByCircle", "ActionsEditSelectByPolygon", kSep,
             "ActionsEditSelectIntersected"});
    fill(edit, {kSep, "ActionsEditDeselectAll"});
    // Radio group 1: the layer editor's modes; group 2: crossing selection.
    auto* modes = new QActionGroup(this);
    // The group does no exclusion of its own. The check marks follow LayerEditorState through the
    // conditions in BindUIContext, and an exclusive group would change them on a click as well,
    // beside the editor's real mode.
    modes->setObjectName("RadioGroup1");
    modes->setExclusionPolicy(QActionGroup::ExclusionPolicy::None);
    for (const char* name : {"ActionsEditStartSelection", "ActionsEditStartFinding", "ActionsEditSelectByRect",
                             "ActionsEditSelectByCircle", "ActionsEditSelectByPolygon", "ActionsEditReshapeSelection",
                             "ActionsEditMove", "ActionsEditRotate"})
        modes->addAction(Action(name));
    auto* crossed = new QActionGroup(this);
    // Crossing selection is a separate switch that combines with any of the modes above, hence a
    // group of its own.
    crossed->setObjectName("RadioGroup2");
    crossed->setExclusionPolicy(QActionGroup::ExclusionPolicy::None);
    crossed->addAction(Action("ActionsEditSelectIntersected"));

    QMenu* view = newMenu(bar, "MenuView", "&Вид");
    bar->addMenu(view);
    fill(view, {"ActionsViewScrollByHand", "ActionsViewZoomByRect", "ActionsViewZoomIn", "ActionsViewZoomOut",
                "ActionsViewZoomAll", "ActionsViewZoomPrev", "ActionsViewsXYLocation", kSep,
                "ActionsViewEditZoomList"});
    // Kept as a member because its entries are the scales, which change with the scale list, and
    // because a condition enables the menu as a whole.
    MenusViewZoomList = newMenu(view, "MenusViewZoomList", "В&ыбрать масштаб");
    view->addMenu(MenusViewZoomList);
    // Has to wait until both zoom menus exist and zoomScales_ holds its starting values, which
    // were added above.
    FillZoomScaleMenus();
    subMenu(view, "MenusViewClip", "Область видимости",
            {"ActionsViewClipOrShape", "ActionsViewClipSubShape", "ActionsViewClipAndShape", "ActionsViewClipXorShape",
             "ActionsViewClipClear", kSep, "ActionsViewClipOn", "ActionsViewClipDesign", "ActionsViewClipOff", kSep,
             "ActionsViewClipOptions"});
    fill(view, {kSep, "ActionsViewTheme", kSep, "ActionsViewFitSelection", "ActionsViewFitShapeSelection",
                "ActionsViewPosSelection", "ActionsViewPosShapeSelection", kSep, "ActionsViewToggleVertexVisible",
                "ActionsViewRefresh", kSep});
    MenusViewToolbars = newMenu(view, "MenusViewToolbars", "Пане&ли инструментов");
    view->addMenu(MenusViewToolbars);
    // Built like ToolbarsPopup: the same fixed tail, the same refill before opening and the same
    // reset. A change to one of the two menus belongs in the other as well.
    MenusViewToolbars->addSeparator();
    QAction* resetItem = MenusViewToolbars->addAction(MainFormText("&Сбросить"));
    resetItem->setObjectName("ResetToolbarsMenuItem");
    connect(resetItem, &QAction::triggered, this, [this] { ResetToolbars(); });
    connect(MenusViewToolbars, &QMenu::aboutToShow, this, [this] { FillToolbarsMenu(); });

    QMenu* analysis = newMenu(bar, "MenuAnalysis", "&Анализ");
    bar->addMenu(analysis);
    fill(analysis, {"ActionsAnalysisQueryBySemTables", "ActionsAnalysisQueryByStyles", "ActionsAnalysisSpatialQuery",
                    kSep, "ActionsAnalysisNewObjectSet"});

    MenuTools = newMenu(bar, "MenuTools", "&Сервис");
    bar->addMenu(MenuTools);
    fill(MenuTools, {"ActionsToolsMeasures", "ActionsToolsAutoTopoLinks", "ActionsToolsTransformMaps",
                     "ActionsToolsCheckIntegrity", "ActionsToolsMassOperation", kSep});
    // Their entries' tips say why an entry is disabled.
    subMenu(MenuTools, "MenusToolsExport", "&Экспорт", {"ActionsToolsExportXEF"})->setToolTipsVisible(true);
    subMenu(MenuTools, "MenusToolsImport", "&Импорт", {"ActionsToolsImportXEF"})->setToolTipsVisible(true);
    fill(MenuTools, {kSep, "ActionsToolsOptions"});

    QMenu* windows = newMenu(bar, "MenuWindows", "&Окна");
    bar->addMenu(windows);
    // These are the same action objects that stand in the other menus and on the bars, so a
    // condition that disables or checks one shows in all places at once.
    fill(windows, {"ActionsViewShowMapObjectProperties", "ActionsFilePrint", "ActionsFileExploreDb",
                   "ActionsViewShowHideContextPages", kSep, "ActionsWindowNext", "ActionsWindowPrev",
                   "ActionsWindowList"});

    QMenu* help = newMenu(bar, "MenuHelp", "&?");
    bar->addMenu(help);
    fill(help, {"ActionsHelpContents", "ActionsHelpWhatsThis", kSep});
    // The debugging entries are always created; the "DebugMode" condition in BindUIContext decides
    // whether they are visible. They are members and not rows of the action list, so they have no
    // shortcut or image.
    MenusHelpDebugSyncTables = help->addAction(MainFormText("DEBUG (SyncTables)"));
    MenusHelpDebugSyncTables->setObjectName("MenusHelpDebugSyncTables");
    MenusHelpDebugRefObjects = help->addAction(MainFormText("DEBUG (RefObjects)"));
    MenusHelpDebugRefObjects->setObjectName("MenusHelpDebugRefObjects");
    MenusHelpDebugTimeCounters = help->addAction(MainFormText("DEBUG (TimeCounters)"));
    MenusHelpDebugTimeCounters->setObjectName("MenusHelpDebugTimeCounters");
    fill(help, {kSep, "ActionsHelpAbout"});
}

void TMainForm::CreateToolbars() {
    // Makes a button with a drop-down of its own, for buttons that no action of the list stands
    // behind. Callers then change the pop-up mode where the face should not act separately from
    // the arrow.
    const auto newButton = [](QToolBar* bar, const char* name, const char* hint, QMenu* menu) {
        auto* button = new QToolButton(bar);
        button->setObjectName(name);
        button->setToolTip(MainFormText(hint));
        // The text is set beside the tip so that a button without an icon, such as
        // ButtonsAutoRefreshMapWindow, still has something to show.
        button->setText(MainFormText(hint));
        button->setIcon(ActionImageIcon(name));
        button->setMenu(menu);
        // In this mode the face and the arrow are two targets: the face emits clicked, the arrow
        // opens the menu.
        button->setPopupMode(QToolButton::MenuButtonPopup);
        bar->addWidget(button);
        return button;
    };
    const auto newBar = [this](const char* name, const char* caption) {
        auto* bar = new QToolBar(MainFormText(caption), this);
        bar->setObjectName(name);
        addToolBar(Qt::TopToolBarArea, bar);
        // The list is walked at the end of this function to attach the context menu, so a bar made
        // without this helper, like the one on the layers page, does not get it.
        Toolbars.push_back(bar);
        return bar;
    };
    const auto add = [this](QToolBar* bar, std::initializer_list<const char*> names) {
        for (const char* name : names) {
            if (std::string_view(name) == kSep)
                bar->addSeparator();
            else
                bar->addAction(Action(name));
        }
    };

    QToolBar* file = newBar("FileToolbar", "Файл");
    add(file, {"ActionsFileOpenDb"});
    ButtonsFileProject = newButton(file, "ButtonsFileProject", "Выбрать проект из списка", ProjectPopup);
    // Choosing a project is all this button does, so a click anywhere on it opens the list.
    ButtonsFileProject->setPopupMode(QToolButton::InstantPopup);
    auto* explore = new QToolButton(file);
    explore->setObjectName("ButtonsFileExploreDb");
    // The default action gives the button its icon, text, tip and enabled state and runs on a
    // click on the face, so the button follows the condition of ActionsFileExploreDb without one
    // of its own. The arrow opens ExplorePopup.
    explore->setDefaultAction(Action("ActionsFileExploreDb"));
    explore->setMenu(ExplorePopup);
    explore->setPopupMode(QToolButton::MenuButtonPopup);
    file->addWidget(explore);
    add(file, {"ActionsFilePrint"});

    QToolBar* zoom = newBar("ZoomToolbar", "Масштабирование");
    add(zoom, {"ActionsViewScrollByHand", "ActionsViewZoomByRect", "ActionsViewZoomIn", "ActionsViewZoomOut",
               "ActionsViewZoomAll", "ActionsViewZoomPrev"});
    // The text is only a starting value. Enter in the field is connected to ZoomScaleKeyPress in
    // ConnectActions.
    ZoomScale = new QLineEdit(MainFormText("1000000"), zoom);
    ZoomScale->setObjectName("ZoomScale");
    ZoomScale->setToolTip(MainFormText("Масштаб"));
    // The width is measured on the longest expected text in the field's own font, with 16 pixels
    // added for the frame and margins, so the field does not stretch over the toolbar.
    ZoomScale->setMaximumWidth(ZoomScale->fontMetrics().horizontalAdvance(QStringLiteral("1:10000000")) + 16);
    zoom->addWidget(ZoomScale);
    ButtonsViewZoomList = newButton(zoom, "ButtonsViewZoomList", "Выбрать масштаб", ZoomPopup);
    ButtonsViewZoomList->setPopupMode(QToolButton::InstantPopup);

    QToolBar* edit = newBar("EditToolbar", "Правка");
    add(edit, {"ActionsEditUndo", kSep});
    // The three style buttons keep the split mode from newButton: the arrow offers the styles, and
    // the face is connected further down to stop the current handler.
    ButtonsEditStartObjectCreation =
        newButton(edit, "ButtonsEditStartObjectCreation", "Начать создание объекта", NewObjectStylePopup);
    ButtonsEditStartShapeCreation = newButton(edit, "ButtonsEditStartShapeCreation",
                                              "Пририсовать новую форму к выделенному объекту", AddShapeStylePopup);
    ButtonsEditShapeStyle = newButton(edit, "ButtonsEditShapeStyle", "Сменить стиль выделенной формы", ShapeStylePopup);
    add(edit, {"ActionsEditReshapeSelection", "ActionsEditMove", "ActionsEditRotate", "ActionsEditDelete", kSep,
               "ActionsViewShowMapObjectProperties"});
    // It gets no menu here; the member lets other code supply one.
    ButtonsViewShowSemTable =
        newButton(edit, "ButtonsViewShowSemTable", "Показать табличные данные активного слоя", nullptr);
    // The button is its menu: the face opens the tables as the arrow does.
    ButtonsViewShowSemTable->setPopupMode(QToolButton::InstantPopup);
    // The bar of the layers page: repaint on data changes, select in visible layers.
    LayersPageBar = new QToolBar(MainFormText("Слои"), LayersPage);
    LayersPageBar->setObjectName("LayersPageBar");
    LayersPageBar->setIconSize(QSize(16, 16));
    // Puts the bar above everything else on the page. LayersPage must therefore already have its
    // layout, and that layout must be a box layout, since the cast is not checked.
    static_cast<QBoxLayout*>(LayersPage->layout())->insertWidget(0, LayersPageBar);
    ButtonsAutoRefreshMapWindow = newButton(LayersPageBar, "ButtonsAutoRefreshMapWindow", "Автообновление окна карты", nullptr);
    // With no menu attached, this mode makes it a plain button that can be toggled on its face.
    ButtonsAutoRefreshMapWindow->setPopupMode(QToolButton::DelayedPopup);
    ButtonsAutoRefreshMapWindow->setCheckable(true);
    // The check is set before the connection below, so this starting state does not call
    // SetTrackDataChanges; only later changes do.
    ButtonsAutoRefreshMapWindow->setChecked(true);
    // Down passes 2 to the map window and up passes 0.
    connect(ButtonsAutoRefreshMapWindow, &QToolButton::toggled, this,
            [this](bool down) { mapWindow_->SetTrackDataChanges(down ? 2 : 0); });
    SetSelectionModeToVisibleLayersBarButton = new QToolButton(LayersPageBar);
    SetSelectionModeToVisibleLayersBarButton->setObjectName("SetSelectionModeToVisibleLayersBarButton");
    // Taking the action as default keeps the check mark here the same as everywhere else the
    // action is shown.
    SetSelectionModeToVisibleLayersBarButton->setDefaultAction(Action("ActionsViewSetSelectionModeToVisibleLayers"));
    LayersPageBar->addWidget(SetSelectionModeToVisibleLayersBarButton);
    // A click on the face of the style buttons stops the current handler.
    for (QToolButton* button : {ButtonsEditStartObjectCreation, ButtonsEditStartShapeCreation, ButtonsEditShapeStyle})
        connect(button, &QToolButton::clicked, this, [this] { mapWindow_->LayerEditor().StopHandler(); });

    QToolBar* selection = newBar("SelectionToolbar", "Выделение объектов");
    add(selection, {"ActionsEditStartSelection", "ActionsEditStartFinding", "ActionsEditSelectByRect",
                    "ActionsEditSelectByCircle", "ActionsEditSelectByPolygon", "ActionsEditSelectIntersected",
                    "ActionsEditDeselectAll", kSep});
    // The highlight toggles on the face; its drop-down shows the highlight window.
    ButtonsViewSelectionHighlight = new QToolButton(selection);
    ButtonsViewSelectionHighlight->setObjectName("ButtonsViewSelectionHighlight");
    ButtonsViewSelectionHighlight->setDefaultAction(Action("ActionsViewSelectionHighlight"));
    // The stub menu has no entries and exists to give the button an arrow. ConnectActions catches
    // the moment it is about to open and shows the highlight window instead.
    ButtonsViewSelectionHighlight->setMenu(SelectionHighlightPopupStub);
    ButtonsViewSelectionHighlight->setPopupMode(QToolButton::MenuButtonPopup);
    selection->addWidget(ButtonsViewSelectionHighlight);

    QToolBar* rasters = newBar("RastersToolbar", "Растры");
    add(rasters, {"ActionsEditRasterLink", "ActionsEditRasterUnlink", "ActionsEditRasterUnreper",
                  "ActionsEditRasterShowHide"});

    QToolBar* geoAlg = newBar("GeoAlgToolbar", "Пространственные операции");
    add(geoAlg, {"ActionsEditGeoAlgCapture", "ActionsEditGeoAlgShowCapture", kSep, "ActionsEditGeoAlgOr",
                 "ActionsEditGeoAlgSub", "ActionsEditGeoAlgAnd", "ActionsEditGeoAlgXor", "ActionsEditGeoAlgSeparate",
                 "ActionsEditGeoAlgBufferZone", kSep, "ActionsEditGeoAlgOptions"});
    for (QToolBar* bar : Toolbars) {
        // The custom policy makes the bar report a right click as a signal, and the handler opens
        // ToolbarsPopup there. The point arrives in the bar's own coordinates and a menu is placed
        // in screen coordinates, so it has to be converted.
        bar->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(bar, &QWidget::customContextMenuRequested, this,
                [this, bar](const QPoint& point) { ToolbarsPopup->popup(bar->mapToGlobal(point)); });
    }
}

// ---- effects

void TMainForm::ActionsFilePrintExecute() { ShowPrintLayout(*application_, *projectView_, *mapWindow_); }

void TMainForm::ActionsToolsExportXEFExecute() { ShowMapWindowExport(*database_, *projectView_, *mapWindow_, this); }

void TMainForm::ActionsViewThemeExecute() {
    // One window per map window, kept as a child of the main window.
    auto* form = findChild<TThemeForm*>("MainFormThemeForm");
    // The window is looked up by its object name, so that name must match the one set below. On
    // the first call it is created and bound; later calls only bring the existing window back,
    // with its earlier binding.
    if (!form) {
        form = new TThemeForm(this, this);
        form->setObjectName("MainFormThemeForm");
        form->Bind(&mapWindow_->Theme(), database_.get(), selection_.get());
    }
    form->show();
    // show alone does not lift a window that is already open but covered by others, so it is
    // raised too.
    form->raise();
}

void TMainForm::ActionsFileAddonsExecute() { EditAddonModules(this, *database_, *projectView_, *addonManager_); }

void TMainForm::ExploreSelectedStyle() {
    // A style can be shown for one object only; with none or several selected there is no single
    // answer and nothing happens.
    if (selection_->GetCount() != 1) return;
    const TSelectedObjectItem item = selection_->GetItem(0);
    const ComPtr<TMapObject> object = database_->MapObjects().GetObject(item.ObjectID);
    if (!object) return;
    // The first shape when none is marked.
    const int32_t shape = item.ShapeIndex >= 0 ? item.ShapeIndex : 0;
    // The check covers an object without shapes, where 0 < 0 is false, as well as a marked index
    // past the end of the object's present shapes.
    if (shape < object->Shapes().GetCount())
        ShowExploreDbForm(projectView_.get(), object->Shapes().GetShape(shape)->GetStyleID());
}

void TMainForm::ConnectActions() {
    using TEffect = std::function<void()>;
    // The effects below keep these two references after this function has returned, so the editor
    // and the navigator must live at least as long as the connections.
    TLayerEditor& editor = mapWindow_->LayerEditor();
    TMatrixProjectionNavigator& navigator = mapWindow_->MapNavigator();
    // Reads the switch each time it is called, so a command sees the value at the moment it runs
    // and not the one at connection time.
    const auto crossed = [this] { return uiContext_->SelectCrossed->Value() != 0; };
    TMapWindowCommandParts parts;
    // The parts are borrowed pointers to objects of this window. All of them must be set up before
    // ConnectActions runs, because they are taken here once and are not refreshed.
    parts.Database = database_.get();
    parts.ProjectView = projectView_.get();
    parts.MapWindow = mapWindow_;
    parts.Selection = selection_.get();
    parts.GeoAlg = geoAlgManager_.get();
    parts.ObjectSets = objectSetManager_.get();
    parts.Parent = this;
    parts.SelectCrossed = crossed;
    // The commands that work on the map window come from this call as pairs of action name and
    // effect; the list below adds those that need the main window itself.
    std::vector<TMapWindowCommand> effects = MapWindowCommands(parts);
    const TMapWindowCommand own[] = {
        {"ActionsFileOpenDb", [this] { ActionsFileOpenDbExecute(); }},
        {"ActionsFileCloseDb", [this] { ActionsFileCloseDbExecute(); }},
        {"ActionsFilePrint", [this] { ActionsFilePrintExecute(); }},
        {"ActionsFileAddons", [this] { ActionsFileAddonsExecute(); }},
        {"ActionsFileScriptsKorvo", [this] { ShowScriptingModules(*appEngine_, kModulesCaptionApplication); }},
        {"ActionsFileScriptsDb", [this] { ShowScriptingModules(*dbEngine_, kModulesCaptionDatabase); }},
        {"ActionsFileScriptsProject", [this] { ShowScriptingModules(*projectEngine_, kModulesCaptionProject); }},
        {"ActionsFileScriptsSave", [this] { ActionsFileScriptsSaveExecute(); }},
        {"ActionsFileExit", [this] { close(); }},
        {"ActionsEditSelectIntersected", [this] { uiContext_->SelectCrossed->SetValue(uiContext_->SelectCrossed->Value() ? 0 : 1); }},
        {"ActionsEditDeselectAll", [this] { selection_->Clear(0); }},
        {"ActionsEditGeoAlgShowCapture",
         [this, &navigator] {
             // Nothing happens when no object is captured or when the captured one has since gone
             // from the database; only after both checks is the object fetched for its bounds.
             const std::string& id = geoAlgManager_->CapturedID();
             if (id.empty() || !database_->MapObjects().ObjectExists(id)) return;
             navigator.FitWorldBounds(database_->MapObjects().GetObject(id)->Bounds, kFitAlwaysScale);
         }},
        {"ActionsEditGeoAlgSeparate", [this] { geoAlgManager_->SplitObjects(); }},
        {"ActionsEditGeoAlgBufferZone", [this] { geoAlgManager_->BuildBufferZone(*projectView_); }},
        {"ActionsViewScrollByHand",
         [&navigator] {
             // The command is a switch: a second use while hand scrolling is on ends it.
             if (navigator.Mode() == nmHandScroll)
                 navigator.StopScrollByHand();
             else
                 navigator.StartScrollByHand(false);
         }},
        {"ActionsViewZoomIn", [&navigator] { navigator.ZoomByFactor(2); }},
        {"ActionsViewZoomOut", [&navigator] { navigator.UnzoomByFactor(2); }},
        {"ActionsViewEditZoomList", [this] { ActionsViewEditZoomListExecute(); }},
        {"ActionsViewsXYLocation",
         [this, &navigator] {
             // The centre means nothing without a project, so the window is not even opened.
             if (!projectView_->Project()) return;
             // The current centre fills the two fields. LocateXY writes the new values into the
             // same variable and leaves it alone on Cancel, in which case the map does not move.
             Geomet::TDPoint centre = navigator.GetCenter();
             if (!LocateXY(centre.X, centre.Y)) return;
             // Passing the present scale back makes this a pure shift of the view.
             navigator.Navigate(centre, true, navigator.GetZoomScale());
         }},
        {"ActionsViewTheme", [this] { ActionsViewThemeExecute(); }},
        {"ActionsViewToggleVertexVisible",
         [this] {
             // The change is made between BeginUpdate, which is given the project view's
             // preferences, and EndUpdate; the map is invalidated after that so that it is
             // repainted with the new setting.
             TKorvoOptions& options = KorvoOptions();
             options.BeginUpdate(&projectView_->Prefs());
             // Qt flips a checkable action before it emits triggered, so isChecked already gives
             // the new state here and must not be inverted.
             options.ShowVertexes = ActionsViewToggleVertexVisible->isChecked();
             options.EndUpdate();
             mapWindow_->InvalidateAll();
         }},
        {"ActionsViewCycleRenderEngine",
         [this] {
             TKorvoOptions& options = KorvoOptions();
             options.BeginUpdate(&projectView_->Prefs());
             // This action is not checkable and has no state to read, so the option itself is
             // inverted on each use.
             options.UseGdiPlusRenderEngine = !options.UseGdiPlusRenderEngine;
             options.EndUpdate();
             mapWindow_->InvalidateAll();
         }},
        {"ActionsViewShowHideContextPages",
         [this] { ContextPages->setVisible(ActionsViewShowHideContextPages->isChecked()); }},
        {"ActionsViewSelectionHighlight", [this] { ToggleSelectionHighlight(); }},
        {"ActionsViewSetSelectionModeToVisibleLayers",
         [this] {
             // The flag in the project view is the truth: it is inverted first and the check mark
             // is then set from it. Qt has already flipped the mark on the click, and this line
             // makes the two agree even if they had drifted apart.
             projectView_->SelectInVisibleLayers = !projectView_->SelectInVisibleLayers;
             Action("ActionsViewSetSelectionModeToVisibleLayers")->setChecked(projectView_->SelectInVisibleLayers);
         }},
        {"ActionsAnalysisSpatialQuery", [this] { ShowSpatialQueryForm(mapWindow_, exchange_.Get()); }},
        {"ActionsToolsMeasures",
         [this] {
             // The measured text comes back through the callback to OnMeasureStatus, so the editor
             // itself does not need to know the main window.
             mapWindow_->AddEditor(new TMeasureEditor(projectView_.get(), &mapWindow_->Theme(),
                                                      [this](TObject*, const std::string& text) { OnMeasureStatus(text); }));
         }},
        {"ActionsWindowList", [] { ShowWindowListDialog(); }},
        {"ActionsWindowNext", [] { CycleWindows(true); }},
        {"ActionsWindowPrev", [] { CycleWindows(false); }},
        {"ActionsHelpAbout",
         [this] {
             // The server is asked for its version only while the database is active. Otherwise
             // the text is empty, and AboutBoxText then leaves out the comma after the version.
             ShowAboutBox(database_->Active() ? "Сервер данных: " + database_->DbClient().GetServerFileVersion()
                                              : std::string());
         }},
        {"ActionsHelpInsertDebugLogSeparatorLine", [] { OutputDebugString(std::string(64, '-')); }},

    };
    // The two lists are joined and not merged: an action named in both would get two connections
    // and run both effects on one click.
    effects.insert(effects.end(), std::begin(own), std::end(own));
    // Wraps an effect so that a std::exception thrown in it ends in ApplicationException. Without
    // this it would pass through Qt's signal delivery, which is not made to carry exceptions. The
    // wrapper holds its own copy of the effect, so the local lists may go when the function ends.
    const auto guarded = [this](TEffect effect) {
        return [this, effect = std::move(effect)] {
            try {
                effect();
            } catch (const std::exception& error) {
                ApplicationException(error);
            }
        };
    };
    // This is where names become connections, so an effect whose name has no row in the action
    // list would have nothing to connect to.
    for (const auto& [name, effect] : effects) connect(Action(name), &QAction::triggered, this, guarded(TEffect(effect)));
    // The debugging entries are outside the action list and are connected one by one, with the
    // same guard.
    connect(MenusHelpDebugSyncTables, &QAction::triggered, this, guarded([] { ShowSyncTableStructure(); }));
    connect(MenusHelpDebugTimeCounters, &QAction::triggered, this, guarded([this] {
                TTimeCountersForm form(this);
                form.ShowModal();
            }));
    // The two creation items are commands only while their creation runs: then they stop it.
    for (const std::pair<QMenu*, TLayerHandlerMode>& item :
         {std::pair{MenusEditStartObjectCreation, lhmCreateObject}, std::pair{MenusEditStartShapeCreation, lhmCreateShape}})
        connect(item.first->menuAction(), &QAction::triggered, this, guarded([&editor, state = item.second] {
                    // The entry's action fires for a mode that may not be running, so the handler
                    // is stopped only if it is this entry's own: the object entry does not
                    // interrupt the creation of a shape, nor the other way round.
                    if (editor.HandlerMode() == state) editor.StopHandler();
                }));
    // Enter applies the typed scale; leaving the field without it does not call the handler.
    connect(ZoomScale, &QLineEdit::returnPressed, this, guarded([this] { ZoomScaleKeyPress(); }));
    // The stub has no items: the highlight window opens in its place once the menu is gone.
    connect(SelectionHighlightPopupStub, &QMenu::aboutToShow, this, [this] {
        // The lower left corner of the button in screen coordinates, so the highlight window opens
        // where the drop-down would have been. It is taken now and carried by value into the
        // delayed call.
        const QPoint point = ButtonsViewSelectionHighlight->mapToGlobal(
            QPoint(0, ButtonsViewSelectionHighlight->height()));
        // The signal comes before the menu is on the screen, so closing it right here would be too
        // early. The queued call runs once control is back in the event loop, when the menu is
        // open and can be closed before the highlight window appears.
        QMetaObject::invokeMethod(this, [this, point] {
            SelectionHighlightPopupStub->close();
            SelectionHighlightPopupStubPopup(point);
        }, Qt::QueuedConnection);
    });
    // The three entries of ExplorePopup differ only in whose identifier they pass to the explorer:
    // the style of the selected shape, the active layer or the active map.
    connect(ExploreStyle, &QAction::triggered, this, guarded([this] { ExploreSelectedStyle(); }));
    connect(ExploreLayer, &QAction::triggered, this, guarded([this] {
                // There may be no active layer at this moment even though the entry was enabled
                // when the menu opened; then nothing is shown.
                if (TLayerView* layer = projectView_->ActiveLayerView())
                    ShowExploreDbForm(projectView_.get(), layer->Layer().ID());
            }));
    connect(ExploreMap, &QAction::triggered, this, guarded([this] {
                if (TMapView* map = projectView_->ActiveMapView()) ShowExploreDbForm(projectView_.get(), map->Map().ID());
            }));
}

// ---- conditions

void TMainForm::BindUIContext() {
    // Each SetProps call below is one rule. The first list names a property and the objects it is
    // set on, and may go on with a second property and its objects. The second list is the
    // condition in pieces: "NavigatorState =", 2, "or NavigatorState =", 3 reads as NavigatorState
    // = 2 or NavigatorState = 3.
    TUIContext& c = *uiContext_;
    // The rules mix actions, menus and widgets, so an action is returned as the QObject they have
    // in common.
    const auto a = [this](const char* name) -> QObject* { return Action(name); };
    // A named value built from other values, so that a later rule can use it like a basic one; the
    // capture command does. It has to be added before the rules that mention it.
    c.AddExpressionValue("OneObjectSelected", {"ProjectViewActive and (SelectedObjectCount = 1)"});
    // These need an open database but no project: without them a user could not get as far as
    // choosing a project.
    c.SetProps({"Enabled", a("ActionsFileCloseDb"), MenuProject, ButtonsFileProject, a("ActionsFileExploreDb"),
                a("ActionsToolsCheckIntegrity"), a("ActionsFileScriptsDb")},
               {"DatabaseActive"});
    // The whole frame is hidden, and not just disabled, while no project is open.
    c.SetProps({"Visible", Frame}, {"ProjectViewActive"});
    // The returned condition is kept because two more clients are attached to it below. They then
    // follow the same expression as the enabled state and cannot disagree with it.
    TUICondition& projectOpen =
        c.SetProps({"Enabled", a("ActionsViewSetAxis"), a("ActionsToolsTransformMaps"), a("ActionsToolsMeasures"),
                    a("ActionsViewRefresh"), a("ActionsToolsExportXEF"), a("ActionsToolsImportXEF"),
                    a("ActionsFilePrint"), a("ActionsFileScriptsProject"), a("ActionsViewToggleVertexVisible")},
                   {"ProjectViewActive"});
    // A new user's first stop: the exchange file entries say what they wait for.
    projectOpen.AddClient(
        std::make_unique<TUIReasonChanger>(Action("ActionsToolsImportXEF"), MainFormImportNeedsProjectText));
    projectOpen.AddClient(
        std::make_unique<TUIReasonChanger>(Action("ActionsToolsExportXEF"), MainFormExportNeedsProjectText));
    c.SetProps({"Enabled", a("ActionsEditUndo")}, {"ProjectViewActive"});
    c.SetProps({"Visible", MenusHelpDebugRefObjects, MenusHelpDebugSyncTables, MenusHelpDebugTimeCounters},
               {"DebugMode"});
    c.SetProps({"Enabled", ExploreStyle}, {"ProjectViewActive and ShapeSelection"});
    // The two query actions appear again in a later rule with the same condition. Both places have
    // to be changed together, or two rules would set one property differently.
    c.SetProps({"Enabled", ExploreLayer, a("ActionsToolsAutoTopoLinks"), a("ActionsAnalysisQueryBySemTables"),
                a("ActionsAnalysisQueryByStyles"), a("ActionsAnalysisNewObjectSet")},
               {"ProjectViewActive and ActiveSubject = ", 1});
    c.SetProps({"Enabled", ExploreMap}, {"ProjectViewActive and ActiveSubject >", 0});
    c.SetProps({"Enabled", a("ActionsViewZoomByRect"), a("ActionsViewZoomIn"), a("ActionsViewZoomOut"),
                a("ActionsViewZoomAll"), MenusViewZoomList, ButtonsViewZoomList, a("ActionsViewEditZoomList"),
                a("ActionsViewScrollByHand")},
               {"ProjectViewActive"});
    // Going back needs an earlier view to return to, so this one is kept apart from the other zoom
    // commands.
    c.SetProps({"Enabled", a("ActionsViewZoomPrev")}, {"ProjectViewActive and CanUndoZoom"});
    // Two navigator states belong to zooming by rectangle, and the mark has to stay on through
    // both.
    c.SetProps({"Checked", a("ActionsViewZoomByRect")}, {"NavigatorState =", 2, "or NavigatorState =", 3});
    c.SetProps({"Checked", a("ActionsViewScrollByHand")}, {"NavigatorState =", 4});
    c.SetProps({"Enabled", a("ActionsEditStartFinding")},
               {"ProjectViewActive and LayerEditorState=", 0, "or LayerEditorState =", 1, "or LayerEditorState=", 2});
    // Finding, too, covers two editor states, 1 and 2, with one mark.
    c.SetProps({"Checked", a("ActionsEditStartFinding")}, {"LayerEditorState =", 1, "or LayerEditorState=", 2});
    c.SetProps({"Enabled", a("ActionsEditStartSelection"), a("ActionsEditSelectByRect"), a("ActionsEditSelectByCircle"),
                a("ActionsEditSelectByPolygon")},
               {"ProjectViewActive and ActiveSubject =", 1});
    // From here each mode's mark is tied to its own value of LayerEditorState: selection 0,
    // rectangle 3, circle 4, polygon 5, and further down reshaping 6, moving 7, rotating 8,
    // creating an object 9 and a shape 10. As the values differ, at most one of these marks is on
    // at a time.
    c.SetProps({"Checked", a("ActionsEditStartSelection")}, {"LayerEditorState=", 0});
    c.SetProps({"Checked", a("ActionsEditSelectByRect")}, {"LayerEditorState=", 3});
    c.SetProps({"Checked", a("ActionsEditSelectByCircle")}, {"LayerEditorState=", 4});
    c.SetProps({"Checked", a("ActionsEditSelectByPolygon")}, {"LayerEditorState=", 5});
    c.SetProps({"Enabled", a("ActionsEditSelectIntersected")}, {"ProjectViewActive"});
    // The effect changes SelectCrossed and nothing else; the mark returns from that value through
    // this rule, so code that sets the value directly moves the mark too.
    c.SetProps({"Checked", a("ActionsEditSelectIntersected")}, {"SelectCrossed"});
    c.SetProps({"Enabled", a("ActionsViewSelectionHighlight")}, {"ProjectViewActive and ActiveSubject=", 1});
    c.SetProps({"Checked", a("ActionsViewSelectionHighlight")}, {"SelectionHighlight"});
    c.SetProps({"Enabled", ButtonsEditStartObjectCreation, MenusEditStartObjectCreation},
               {"ProjectViewActive and ActiveSubject=", 1});
    // One condition sets two properties: a tool button is shown as pressed through "Down", a menu
    // entry through "Checked".
    c.SetProps({"Down", ButtonsEditStartObjectCreation, "Checked", MenusEditStartObjectCreation}, {"LayerEditorState=", 9});
    // A new shape needs one object to be added to. The second half of the bracket keeps the
    // command enabled while its own creation, state 10, is running, even if the selection changes
    // meanwhile; otherwise it could not be used to stop it. The brackets keep the project and
    // subject tests valid for both halves.
    c.SetProps({"Enabled", MenusEditStartShapeCreation, ButtonsEditStartShapeCreation},
               {"ProjectViewActive and ActiveSubject=", 1, "and (SelectedObjectCount = 1 or LayerEditorState =", 10,
                ")"});
    c.SetProps({"Down", ButtonsEditStartShapeCreation, "Checked", MenusEditStartShapeCreation},
               {"LayerEditorState=", 10});
    // The same pattern as above: a marked shape is needed to begin, and state 6 alone is enough to
    // keep the command available until the reshaping ends.
    c.SetProps({"Enabled", a("ActionsEditReshapeSelection")},
               {"ProjectViewActive and ActiveSubject=", 1, "and (ShapeSelection or LayerEditorState =", 6, ")"});
    c.SetProps({"Checked", a("ActionsEditReshapeSelection")}, {"LayerEditorState=", 6});
    // Stricter than the rules around it: with state 0 required, a shape cannot be deleted,
    // extracted or restyled while another mode is working on it.
    c.SetProps({"Enabled", a("ActionsEditDeleteShape"), a("ActionsEditExtractShape"), ButtonsEditShapeStyle},
               {"ProjectViewActive and ActiveSubject=", 1, "and ShapeSelection and LayerEditorState =", 0});
    // One selected object is enough to fit or position the view.
    c.SetProps({"Enabled", a("ActionsViewFitSelection"), a("ActionsViewPosSelection")},
               {"ProjectViewActive and SelectedObjectCount > 0"});
    // Joining needs a first object and at least one more, hence more than 1 where the view
    // commands ask for more than 0.
    c.SetProps({"Enabled", a("ActionsEditCombineObjects")}, {"ProjectViewActive and SelectedObjectCount > 1"});
    c.SetProps({"Enabled", a("ActionsViewFitShapeSelection"), a("ActionsViewPosShapeSelection")},
               {"ProjectViewActive and ShapeSelection"});
    // With two objects selected and state 0 the first half holds; in the middle of a move, state
    // 7, the second half holds whatever the selection count is.
    c.SetProps({"Enabled", a("ActionsEditMove")},
               {"ProjectViewActive and ActiveSubject=", 1, "and (SelectedObjectCount > 0 or LayerEditorState =", 7, ")"});
    c.SetProps({"Checked", a("ActionsEditMove")}, {"LayerEditorState=", 7});
    c.SetProps({"Enabled", a("ActionsEditRotate")},
               {"ProjectViewActive and ActiveSubject=", 1, "and (SelectedObjectCount > 0 or LayerEditorState =", 8, ")"});
    c.SetProps({"Checked", a("ActionsEditRotate")}, {"LayerEditorState=", 8});
    // Deleting has no running state, so a non-empty selection is the only thing asked for beside
    // the project and the subject.
    c.SetProps({"Enabled", a("ActionsEditDelete")},
               {"ProjectViewActive and ActiveSubject=", 1, " and SelectedObjectCount > 0"});
    // The semantic table button stands with the layer commands because it shows the active layer's
    // data and does not need a selected object.
    c.SetProps({"Enabled", a("ActionsViewShowMapObjectProperties"), ButtonsViewShowSemTable,
                a("ActionsAnalysisQueryByStyles"), a("ActionsAnalysisQueryBySemTables")},
               {"ProjectViewActive and ActiveSubject=", 1});
    // The raster commands share subject 3 and differ in the last term: linking needs a selected
    // raster, unlinking and the visibility switch need a linked one.
    c.SetProps({"Enabled", a("ActionsEditRasterLink")}, {"ProjectViewActive and ActiveSubject=", 3, "and RasterSelected"});
    for (const char* name : {"ActionsEditRasterUnlink", "ActionsEditRasterShowHide"})
        c.SetProps({"Enabled", a(name)}, {"ProjectViewActive and ActiveSubject=", 3, "and RasterLinked"});
    c.SetProps({"Enabled", a("ActionsEditRasterUnreper")}, {"ProjectViewActive and ActiveSubject=", 3, "and RasterRepered"});
    // The mark depends on the subject too, so it goes off when another kind of subject becomes
    // active, even if the raster stays visible.
    c.SetProps({"Checked", a("ActionsEditRasterShowHide")}, {"ProjectViewActive and ActiveSubject=", 3, "and RasterVisible"});
    // Uses the named value defined at the top, which already contains the test for an open
    // project.
    c.SetProps({"Enabled", a("ActionsEditGeoAlgCapture")}, {"OneObjectSelected and not GeoAlgShapeCapture=", 4});
    // The four set operations accept two capture states, 2 and 3, while splitting below accepts 2
    // alone. Showing the captured shape and the buffer zone need only a state other than 0.
    c.SetProps({"Enabled", a("ActionsEditGeoAlgOr"), a("ActionsEditGeoAlgSub"), a("ActionsEditGeoAlgAnd"),
                a("ActionsEditGeoAlgXor")},
               {"GeoAlgShapeCapture=", 2, "or GeoAlgShapeCapture=", 3});
    c.SetProps({"Enabled", a("ActionsEditGeoAlgSeparate")}, {"GeoAlgShapeCapture=", 2});
    c.SetProps({"Enabled", a("ActionsEditGeoAlgShowCapture"), a("ActionsEditGeoAlgBufferZone")},
               {"GeoAlgShapeCapture<>", 0});
    // The mark mirrors the setting whether objects are removed after an operation; it is on for
    // the value 1 exactly.
    c.SetProps({"Checked", a("ActionsEditGeoAlgOptions")}, {"GeoAlgRemoveObjectsAfterOperations=", 1});
}

} // namespace korvo
