// The map control's frame against the built KorvoServer, offscreen: a
// project of one vector map (layer "Дороги" with one square object) and one
// raster map. The conditions over UI-context values, the application events
// a recording sink sees, ActiveSubject, the pending object selected after a
// paint, the clip and zoom actions, the print right and DoneFrame.
#include <gtest/gtest.h>

#include <QApplication>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "automation/KorvoApplicationImpl.h"
#include "baseui/Application.h"
#include "baseui/ScriptedPrompter.h"
#include "desktop/GisUIContexts.h"
#include "desktop/MapWindowCommands.h"
#include "editing/KorvoOptions.h"
#include "editing/LayerEditors.h"
#include "editing/ProjectMapWindows.h"
#include "mapcontrol/KorvoMapWindowFrames.h"
#include "model/Areas.h"
#include "model/GisDatabases.h"
#include "model/Layers.h"
#include "model/MapImagePainters.h"
#include "model/MapObjects.h"
#include "model/MapObjectsClients.h"
#include "model/Maps.h"
#include "model/ProjectViews.h"
#include "model/Projects.h"
#include "model/StdPainters.h"
#include "model/Styles.h"
#include "platform/RunningObjects.h"
#include "remote/DbInfo.h"
#include "render/PaintSurfaces.h"
#include "scripting/OutsideKorvoSink.h"
#include "support/ExplorerServerRig.h"
#include "support/KorvoServerSessions.h"
#include "support/ProgConfigFolder.h"
#include "support/TestMapObjects.h"

namespace korvo::test {
namespace {

using Texts = std::vector<std::string>;

// Construction gives an initialised frame without a server. Tests that need data call MakeScene,
// then OpenDatabase, then OpenProject, in that order, as each uses what the one before it made.
class MapWindowFrameTest : public ::testing::Test {
protected:
    // The type registrations are shared by all tests of the suite, so they are made once, before
    // the first fixture.
    static void SetUpTestSuite() {
        RegisterPaintSurfaceTypes();
        RegisterStdPainterTypes();
    }
    // The application title is global and the frame may change it, so it is read before the frame
    // is made. Without an application there is no title to keep.
    MapWindowFrameTest() : title_(ApplicationExists() ? Application().Title() : std::string()) {
        frame_ = std::make_unique<TMapWindowFrame>();
        frame_->resize(600, 400);
        frame_->InitFrame();
    }
    // The frame goes first, so whatever title it sets on its way out is overwritten by the saved
    // one.
    ~MapWindowFrameTest() override {
        frame_.reset();
        if (ApplicationExists()) Application().SetTitle(title_);
    }

    // The server and its scene: the area, the vector map with "Дороги" and
    // one square, the raster map and the project of both.
    void MakeScene() {
        // The server must run before its connection record is built and its port served. served_
        // is declared after server_, so it is also destroyed before it.
        server_.emplace();
        info_ = FixtureDbInfo(*server_);
        served_.emplace(*server_);
        // The scene is built over a separate administrator connection that ends with this
        // function. Only IDs are kept, because the objects returned here belong to that
        // connection.
        TGisDatabase admin;
        OpenTestDatabase(admin, *info_);
        TArea* const area = admin.CreateArea("Участок", {0, 0, 100, 100}, 0, 0);
        TVectMap* const map = admin.CreateVectMap(area->ID(), "Карта", 0, 1e9);
        vectorID_ = map->ID();
        TLayer* const layer = admin.CreateLayer(map->ID(), "Дороги", 0, 1e9);
        layerID_ = layer->ID();
        TStyle* const style = admin.CreateStyle(layer->ID(), "Контур", zestDefineGeometry, {});
        // The painter is added before the style is saved, so that the saved style has something to
        // draw the square with.
        style->Painters().Add(CreateDefaultStdPainter().Get());
        style->Save();
        // at() throws when no object was made, which stops the test here instead of leaving an
        // empty ID for later.
        objectID_ = MakeTestSquareObjects(admin, layer->ID(), style->ID(), 1).at(0);
        rasterID_ = admin.CreateRasterMap(area->ID(), "Растр", 0, 1e9, {0, 0}, {10, 10}, TPoint{1, 1}, TPoint{1, 1},
                                          TPoint{0, 0}, 0, 0, 0)
                        ->ID();
        TProject* const project = admin.CreateProject(area->ID(), "Проект");
        project->AddMap(map->ID());
        project->AddMap(rasterID_);
        projectID_ = project->ID();
        // This user is given no rights here; the print and export test signs in under this name to
        // be refused.
        MakeTestUser(admin.DbClient(), "Петров");
    }
    // A fatal assertion inside a helper leaves the helper alone, so the calling test goes on after
    // a failed open and reports its own failures too.
    void OpenDatabase(const std::string& user = kTestAdministratorName) {
        frame_->OpenDatabase({}, "127.0.0.1", "", user, info_->ID);
        ASSERT_TRUE(frame_->Database().Active());
    }
    // The context value is checked before the posted events are served, so the project has to
    // become active within SetProjectID itself.
    void OpenProject() {
        frame_->ProjectView().SetProjectID(projectID_);
        ASSERT_EQ(Context().ProjectViewActive->Value(), 1);
        Serve();
    }
    // A sink of the application's events writing into journal_.
    void Advise() {
        sink_ = new TOutsideKorvoSink(journal_);
        ComPtr<IConnectionPoint> point;
        ASSERT_EQ(frame_->Application()->EventSource()->FindConnectionPoint(IID_IKorvoApplicationSink, point.Put()),
                  S_OK);
        // Only what happens after this call is recorded, so tests that expect the opening events
        // advise before they open the database.
        uint32_t cookie = 0;
        ASSERT_EQ(point->Advise(static_cast<IKorvoApplicationSink*>(sink_.Get()), &cookie), S_OK);
    }
    // Returns the lines recorded since the last call. A moved-from vector has no promised content,
    // so it is cleared explicitly before the sink writes to it again.
    Texts Journal() {
        Texts lines = std::move(journal_);
        journal_.clear();
        return lines;
    }
    static void Serve() {
        // Handling one posted event can post another; three passes let such follow-ups run while
        // keeping the wait bounded.
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    }
    // The whole map painted again, then the posted commands served.
    void Paint() {
        TProjectMapWindow& window = *frame_->ProjectMapWindow;
        window.InvalidateAll();
        window.Update();
        TMapImageIncrementalPainter& painter = window.MapImagePainter();
        // Painting is done in steps. The cap of 10000 ends the loop even if the painter does not
        // become idle, so a fault shows as a failed check and not as a hang.
        for (int n = 0; n < 10000 && !painter.IsIdle(); ++n) painter.Step();
        Serve();
    }
    TGisUIContext& Context() { return frame_->UIContext(); }
    QAction& Action(const char* name) {
        QAction* const action = frame_->Action(name);
        EXPECT_NE(action, nullptr) << name;
        return *action;
    }
    // The view is looked up by ID at each use instead of being held, since tests open and close
    // the project it belongs to.
    TLayerView* Layer() { return frame_->ProjectView().FindLayerView(layerID_); }

    const std::string title_;
    // The queue is declared ahead of the frame, so it exists before the frame is made and is
    // destroyed after it.
    TMessageQueue queue_;
    TProgConfigFolder config_;
    // Optional so that tests working on context values alone do not start a server; MakeScene
    // fills it.
    std::optional<TKorvoServerFixture> server_;
    std::optional<TServedPortScope> served_;
    ComPtr<TDbInfo> info_;
    ScopedPrompter prompts_;
    std::unique_ptr<TMapWindowFrame> frame_;
    // Empty until MakeScene has run; they are the link between the scene on the server and the
    // frame's own connection.
    std::string vectorID_, layerID_, rasterID_, objectID_, projectID_;
    // The sink writes into this vector, which is declared first so that it outlives the fixture's
    // reference to the sink.
    std::vector<std::string> journal_;
    ComPtr<TOutsideKorvoSink> sink_;
};

// The actions bound to "ProjectViewActive" alone.
constexpr const char* kProjectActions[] = {
    "ActionsViewSetAxis", "ActionsToolsTransformMaps", "ActionsToolsMeasures", "ActionsViewRefresh",
    "ActionsToolsExportXEF", "ActionsToolsImportXEF", "ActionsFilePrint", "ActionsFileScriptsProject",
    "ActionsViewZoomByRect", "ActionsViewZoomIn", "ActionsViewZoomOut", "ActionsViewZoomAll",
    "ActionsViewEditZoomList", "ActionsViewScrollByHand", "ActionsEditSelectIntersected"};

TEST_F(MapWindowFrameTest, TheActionsFollowTheConditionsOverTheContextValues) {
    EXPECT_EQ(frame_->ActionItems().size(), 75u);
    EXPECT_EQ(Action("ActionsFilePrint").text().toStdString(), "&Макет печати");
    EXPECT_EQ(Action("ActionsHelpWhatsThis").toolTip().toStdString(), "Включить режим: \"Что это ?\"");
    EXPECT_EQ(Action("ActionsEditGeoAlgOptions").toolTip(), Action("ActionsEditGeoAlgOptions").text());
    // No project: the project's actions are off and the panes hidden.
    for (const char* name : kProjectActions) EXPECT_FALSE(Action(name).isEnabled()) << name;
    EXPECT_TRUE(frame_->PaneFrame->isHidden());
    // Setting the value by hand, with no project open, shows that the actions and the pane follow
    // the context value and not the project view itself.
    Context().ProjectViewActive->SetValue(1);
    for (const char* name : kProjectActions) EXPECT_TRUE(Action(name).isEnabled()) << name;
    EXPECT_FALSE(frame_->PaneFrame->isHidden());

    // The first three fields are put into the context and the other four are what the move and
    // find actions must then show.
    struct TRow {
        int32_t ActiveSubject, LayerEditorState, SelectedObjectCount;
        bool MoveEnabled, MoveChecked, FindingChecked, FindingEnabled;
    };
    // Move is checked while the editor state is 7, whatever the subject, but is enabled only with
    // subject 1 and either that state or a selection. So {1, 0, 2} is enabled and unchecked, and
    // {2, 7, 1} the reverse. Find is checked in states 1 and 2 and disabled in state 7.
    const TRow rows[] = {
        {1, 7, 0, true, true, false, false},  // moving goes on with an empty selection
        {1, 0, 0, false, false, false, true},
        {1, 0, 2, true, false, false, true},
        {2, 7, 1, false, true, false, false}, // no active layer
        {1, 1, 0, false, false, true, true},
        {1, 2, 0, false, false, true, true},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(::testing::Message() << row.ActiveSubject << " " << row.LayerEditorState << " "
                                          << row.SelectedObjectCount);
        // The values are set one after another, passing through mixed states, so the actions are
        // examined once all three are in place.
        Context().ActiveSubject->SetValue(row.ActiveSubject);
        Context().LayerEditorState->SetValue(row.LayerEditorState);
        Context().SelectedObjectCount->SetValue(row.SelectedObjectCount);
        EXPECT_EQ(Action("ActionsEditMove").isEnabled(), row.MoveEnabled);
        EXPECT_EQ(Action("ActionsEditMove").isChecked(), row.MoveChecked);
        EXPECT_EQ(Action("ActionsEditStartFinding").isChecked(), row.FindingChecked);
        EXPECT_EQ(Action("ActionsEditStartFinding").isEnabled(), row.FindingEnabled);
    }
    // Actions without a command run and do nothing.
    Action("ActionsFileScriptsSave").trigger();
    // The trigger must not even ask the user anything, so the prompter's record is still empty.
    EXPECT_TRUE(prompts_.prompter->asked.empty());
}

// Every action of the list in order, with its caption and hint (status tip,
// and tool tip where there is a hint).
TEST_F(MapWindowFrameTest, TheActionsCarryTheirCaptionsAndHints) {
    struct TRow {
        const char* Name;
        const char* Caption;
        const char* Hint;
    };
    // The rows stand in the order of the frame's action list and are compared by position, so a
    // new action needs its row at the same place. The ampersands belong to the caption, marking
    // its access key, and an empty hint means that no status tip is expected.
    const TRow rows[] = {
        {"ActionsFileExploreDb", "П&роводник базы данных", "Вызвать проводник базы данных"},
        {"ActionsFilePrint", "&Макет печати", "Вызвать макет печати"},
        {"ActionsFileAddons", "Модули рас&ширения...", "Настройка модулей расширения"},
        {"ActionsFileExit", "Вы&ход", "Завершение работы с системой"},
        {"ActionsViewScrollByHand", "Произвольная &прокрутка", "Включить режим произвольной прокрутки"},
        {"ActionsViewZoomByRect", "Произвольный &масштаб", "Увеличить масштаб произвольно"},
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
        {"ActionsEditGeoAlgOptions", "Удалять объекты после выполнения пространственных операций", "Удалять объекты после выполнения пространственных операций"},
        {"ActionsEditMove", "&Переместить", "Переместить выделенный(ые) объект(ы)"},
        {"ActionsEditRotate", "По&вернуть", "Повернуть выделенный(ые) объект(ы)"},
        {"ActionsEditDelete", "&Удалить", "Удалить выделенный(ые) объект(ы)"},
        {"ActionsEditReshapeSelection", "&Редактировать контур", "Войти в режим редактирования контура выделенной формы"},
        {"ActionsEditDeleteShape", "&Удалить", "Удалить выделенную форму"},
        {"ActionsEditExtractShape", "ActionsEditExtractShape", "Выделить отмеченнуб форму в отдельный объект"},
        {"ActionsEditCombineObjects", "ActionsEditCombineObjects", "Присоединить формы всех выделенных объектов к первому выделенному объекту"},
        {"ActionsEditStartSelection", "&Выбор объектов", "Вернуться в обычный режим"},
        {"ActionsEditStartFinding", "По&иск объекта", "Поиск объекта при помощи мыши"},
        {"ActionsEditSelectByRect", "&Прямоугольником", "Выделить объекты прямоугольником"},
        {"ActionsEditSelectByCircle", "&Окружностью", "Выделить объекты окружностью"},
        {"ActionsEditSelectByPolygon", "&Многоугольником", "Выделить объекты многоугольником"},
        {"ActionsEditSelectIntersected", "&Выделять пересекающиеся", "Переключить режим выделения пересекающихся объектов"},
        {"ActionsViewShowMapObjectProperties", "ActionsViewShowMapObjectProperties", "Показать окно свойств объекта"},
        {"ActionsEditRasterLink", "Привязать растр", "Установить / изменить привязку растрового файла для выделенной ячейки"},
        {"ActionsEditRasterUnlink", "Удалить привязку растра", "Удалить привязку растрового файла для выделенной ячейки"},
        {"ActionsEditRasterUnreper", "Сбросить выравнивание растра", "Сбросить выравнивание границ для выделенной ячейки"},
        {"ActionsEditRasterShowHide", "Переключить видимость растра", "Переключить видимость растра выделенной ячейки"},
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
    const std::vector<QAction*>& actions = frame_->ActionItems();
    // A fatal check, because the loop takes its bound from the actions and indexes the rows with
    // it; a longer action list would read past the table.
    ASSERT_EQ(actions.size(), std::size(rows));
    for (size_t i = 0; i < actions.size(); ++i) {
        SCOPED_TRACE(rows[i].Name);
        EXPECT_EQ(actions[i]->objectName().toStdString(), rows[i].Name);
        // The undo caption follows the last undo block.
        if (actions[i]->objectName() != "ActionsEditUndo") {
            EXPECT_EQ(actions[i]->text().toStdString(), rows[i].Caption);
        }
        // Checked for rows with an empty hint too, where the status tip has to be empty, unlike
        // the tool tip.
        EXPECT_EQ(actions[i]->statusTip().toStdString(), rows[i].Hint);
        // Without a hint Qt's tool tip is the caption.
        if (*rows[i].Hint) {
            EXPECT_EQ(actions[i]->toolTip().toStdString(), rows[i].Hint);
        }
    }
}

TEST_F(MapWindowFrameTest, AnEditorsPageIsATabUntilItIsReleased) {
    // A requested page is added behind the layers page and brought to the front, so the count
    // becomes 2 and the current index 1.
    TContextPage* const page = frame_->ProjectMapWindow->RequestContextPage("Инструмент");
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(frame_->ContextPages->count(), 2);
    EXPECT_EQ(frame_->ContextPages->currentIndex(), 1);
    EXPECT_EQ(frame_->ContextPages->tabText(1).toStdString(), "Инструмент");
    // The pane's title follows the current tab, so it changes with the request and returns to
    // "Слои" after the release.
    EXPECT_EQ(frame_->ContextPagesPane->windowTitle().toStdString(), "Инструмент");
    frame_->ProjectMapWindow->ReleaseContextPage(page);
    // Posted events are served before the tab count is checked, which leaves room for a page that
    // is removed by a posted event.
    Serve();
    EXPECT_EQ(frame_->ContextPages->count(), 1);
    EXPECT_EQ(frame_->ContextPages->currentWidget(), frame_->LayersPage);
    EXPECT_EQ(frame_->ContextPagesPane->windowTitle().toStdString(), "Слои");
}

TEST_F(MapWindowFrameTest, ChangedOptionsSetTheZoomFactorAndTheWheelMode) {
    TKorvoOptions& options = KorvoOptions();
    const double multiplier = options.ZoomMultiplier;
    const bool wheel = options.MouseWheelAsZoomScale;
    // Restoring in a destructor covers an early exit from the test as well. The object is local,
    // so it runs while the frame still exists and can hear the notification.
    const struct TRestore {
        TKorvoOptions& Options;
        double Multiplier;
        bool Wheel;
        ~TRestore() {
            // The program-wide settings follow the options back.
            Options.ZoomMultiplier = Multiplier;
            Options.MouseWheelAsZoomScale = Wheel;
            // Kind 0 is one of the kinds the frame applies, so this notification carries the
            // restored values into the navigator and the wheel mode.
            NotifyOptionsClients(Options.NotifyList(), Options, 0);
        }
    } restore{options, multiplier, wheel};
    struct TRow {
        uint8_t Kind;
        bool Applied;
    };
    // Kinds 0 and 2 must take effect and kind 1 must not. It stands between them, so the values it
    // leaves untouched are ones this loop has set.
    for (const TRow row : {TRow{0, true}, TRow{1, false}, TRow{2, true}}) {
        SCOPED_TRACE(int(row.Kind));
        // Each pass uses another factor: 3, then 4, then 5. On the pass with kind 1 the option
        // says 4 while the navigator must still have 3.
        options.ZoomMultiplier = 3.0 + row.Kind;
        // The option is set to the opposite of the mode in force, so an applied notification has a
        // visible effect in each pass.
        options.MouseWheelAsZoomScale = !MouseWheelAsZoomScale();
        // Read after the option is changed but before anyone is notified, so this is the factor
        // that an ignored notification must leave in place.
        const double factorBefore = frame_->ProjectMapWindow->MapNavigator().ZoomMultiplier();
        NotifyOptionsClients(options.NotifyList(), options, row.Kind);
        EXPECT_EQ(frame_->ProjectMapWindow->MapNavigator().ZoomMultiplier(),
                  row.Applied ? options.ZoomMultiplier : factorBefore);
        if (row.Applied) {
            EXPECT_EQ(MouseWheelAsZoomScale(), options.MouseWheelAsZoomScale);
        }
    }
}

TEST_F(MapWindowFrameTest, DatabaseAndProjectEventsReachTheSinkInOrder) {
    MakeScene();
    // The sink is connected before the database is opened; otherwise the first expected line,
    // OpenDbComplete, would be missed.
    Advise();
    OpenDatabase();
    EXPECT_EQ(Journal(), Texts{"outside: OpenDbComplete"});
    EXPECT_EQ(Context().DatabaseActive->Value(), 1);
    OpenProject();
    Texts opened = Journal();
    ASSERT_FALSE(opened.empty());
    // Only the first line is fixed: opening a project may be followed by other events, and their
    // number is left open.
    EXPECT_EQ(opened.front(), "outside: OpenProjectComplete");

    frame_->ProjectView().ActivateLayerView(Layer());
    EXPECT_EQ(Journal(), Texts{"outside: LayerActivateComplete"});
    frame_->SelectedObjects().Add(objectID_, 0, 0);
    // Drops the lines caused by the selection, so that the next check sees nothing but the effect
    // of leaving the layer.
    Journal();
    // Leaving the layer clears the selection and fires nothing else.
    frame_->ProjectView().ActivateLayerView(nullptr);
    EXPECT_EQ(frame_->SelectedObjects().GetCount(), 0);
    EXPECT_EQ(Journal(), Texts{"outside: SelectionChangeComplete"});

    frame_->ProjectView().ActivateLayerView(Layer());
    Journal();
    // Closing the database with a project open closes the project first, and the sink must hear
    // the two in that order. The layer is made active again beforehand to show that it adds no
    // line of its own.
    frame_->Database().SetActive(false);
    EXPECT_EQ(Journal(), (Texts{"outside: ProjectWillClose", "outside: DbWillClose"}));
    EXPECT_EQ(Context().ProjectViewActive->Value(), 0);
    EXPECT_EQ(Context().DatabaseActive->Value(), 0);
}

TEST_F(MapWindowFrameTest, ActiveSubjectFollowsTheProjectView) {
    MakeScene();
    OpenDatabase();
    OpenProject();
    TProjectView& view = frame_->ProjectView();
    view.ActivateLayerView(Layer());
    // The value is 1 with the vector layer active and 2 once that layer is left. An active raster
    // map gives 3, and 0 comes only when the map view is deactivated too.
    EXPECT_EQ(Context().ActiveSubject->Value(), 1);
    view.ActivateLayerView(nullptr);
    EXPECT_EQ(Context().ActiveSubject->Value(), 2);
    view.ActivateMapView(view.FindMapView(rasterID_));
    EXPECT_EQ(Context().ActiveSubject->Value(), 3);
    view.ActivateMapView(nullptr);
    EXPECT_EQ(Context().ActiveSubject->Value(), 0);
}

TEST_F(MapWindowFrameTest, AMadeObjectIsSelectedAfterTheNextPaintOnly) {
    MakeScene();
    OpenDatabase();
    OpenProject();
    // Opening the project also stores its ID in the user's profile, read back here through the
    // database client.
    EXPECT_EQ(frame_->Database().DbClient().UserManager.ReadProfileString(1, "", "LastOpenedProject", ""),
              projectID_);
    frame_->ProjectView().ActivateLayerView(Layer());
    frame_->show();
    // This first paint uses up whatever opening and showing the frame left to do, so the next one
    // is the first after the request.
    Paint();
    TProjectMapWindow& window = *frame_->ProjectMapWindow;
    // Stands in for an editor that has just made an object. The request merely stores the ID: the
    // pending ID is set while the selection is still empty.
    window.LayerEditor().OnReselectRequest(objectID_, 0);
    EXPECT_EQ(frame_->PendingObjectID(), objectID_);
    EXPECT_EQ(frame_->SelectedObjects().GetCount(), 0);
    Paint();
    ASSERT_EQ(frame_->SelectedObjects().GetCount(), 1);
    EXPECT_EQ(frame_->SelectedObjects().GetItem(0).ObjectID, objectID_);
    // The pending ID is used up by the selection. If it stayed, the paint at the end of the test
    // would select the object again after the selection was cleared.
    EXPECT_TRUE(frame_->PendingObjectID().empty());
    EXPECT_EQ(Context().ShapeSelection->Value(), 1);
    // Later paints select nothing.
    frame_->SelectedObjects().Clear(0);
    Paint();
    EXPECT_EQ(frame_->SelectedObjects().GetCount(), 0);
}

TEST_F(MapWindowFrameTest, ClipZoomAndPrintActions) {
    MakeScene();
    OpenDatabase();
    OpenProject();
    frame_->ProjectView().ActivateLayerView(Layer());
    // Without exactly one selected shape the clip stays as it is.
    Action("ActionsViewClipOrShape").trigger();
    EXPECT_EQ(frame_->ProjectView().ClipContour().GetVertexCount(), 0);
    frame_->SelectedObjects().Add(objectID_, 0, 0);
    // The clip was empty, so joining the selected square to it must give a contour with the bounds
    // of the square itself.
    Action("ActionsViewClipOrShape").trigger();
    Geomet::TDRect clip{}, shape{};
    ASSERT_TRUE(frame_->ProjectView().ClipContour().GetBounds(clip));
    // The expected bounds come from the stored object, not from numbers in the test, so the
    // scene's square can change without touching this check.
    shape = frame_->Database().MapObjects().GetObject(objectID_)->Bounds;
    EXPECT_DOUBLE_EQ(clip.X1, shape.X1);
    EXPECT_DOUBLE_EQ(clip.Y2, shape.Y2);

    TMatrixProjectionNavigator& navigator = frame_->ProjectMapWindow->MapNavigator();
    const double before = navigator.GetZoomScale();
    Action("ActionsViewZoomIn").trigger();
    // The expected scale uses the navigator's own factor instead of a fixed 2, because that factor
    // is a program option that can be changed.
    EXPECT_DOUBLE_EQ(navigator.GetZoomScale(), before * navigator.ZoomMultiplier());
    // Zooming leaves a step to go back to, and the action for the previous zoom is enabled through
    // this context value.
    EXPECT_EQ(Context().CanUndoZoom->Value(), 1);
    EXPECT_TRUE(Action("ActionsViewZoomPrev").isEnabled());

    // A user without the print and export rights gets their messages.
    frame_->Database().SetActive(false);
    OpenDatabase("Петров");
    // This user has no project open, and the print and export actions are bound to this value, so
    // it is set by hand. A disabled action would ignore the trigger and its message would not
    // appear.
    Context().ProjectViewActive->SetValue(1);
    // Clearing the record here means that the two questions counted below come from the two
    // triggers alone, in the order they were triggered.
    prompts_.prompter->asked.clear();
    Action("ActionsFilePrint").trigger();
    Action("ActionsToolsExportXEF").trigger();
    ASSERT_EQ(prompts_.prompter->asked.size(), 2u);
    EXPECT_EQ(prompts_.prompter->asked[0].text, kAppNoPrintRights);
    EXPECT_EQ(prompts_.prompter->asked[1].text, MapWindowNoExportRights);
}

TEST_F(MapWindowFrameTest, DoneFrameRevokesTheApplicationAndClosesTheDatabase) {
    MakeScene();
    OpenDatabase();
    ComPtr<IUnknown> active;
    // While the frame is open its application is registered as the running object, and the
    // comparison below checks that it is the very same object and not another instance.
    ASSERT_EQ(GetActiveObject(CLSID_KorvoApplication, active.Put()), S_OK);
    EXPECT_EQ(QueryInterfaceAs<IKorvoApplication>(active).Get(),
              static_cast<IKorvoApplication*>(frame_->Application()));
    // The test gives its reference back before the teardown, so the application is not kept alive
    // from here and the pointer is free for the second lookup.
    active.Reset();
    frame_->DoneFrame();
    EXPECT_FALSE(frame_->Database().Active());
    // The lookup must now fail, as the registration goes with the frame. The frame has let go of
    // the application object as well.
    EXPECT_TRUE(Failed(GetActiveObject(CLSID_KorvoApplication, active.Put())));
    EXPECT_EQ(frame_->Application(), nullptr);
    frame_->DoneFrame(); // a second call does nothing
}

TEST_F(MapWindowFrameTest, AFailingRevocationIsLoggedAndTheTeardownGoesOn) {
    MakeScene();
    OpenDatabase();
    // Revoked behind the frame's back: its own revocation fails.
    ASSERT_EQ(RevokeActiveObject(frame_->ActiveObjectCookie()), S_OK);
    // The failed revocation must not stop the steps that remain: the call returns without an
    // exception, the database is closed and the application object is dropped.
    EXPECT_NO_THROW(frame_->DoneFrame());
    EXPECT_FALSE(frame_->Database().Active());
    EXPECT_EQ(frame_->Application(), nullptr);
}

} // namespace
} // namespace korvo::test
