// The main window against the built KorvoServer: the toolbar layout saved
// when the database closes and put back when it opens again, an absent
// layout leaving the form's own places, the project view in the database's
// name space, the selection tools toggling, the selection highlight kept
// as a user preference, the raster tablet and pixel under the cursor in the
// status bar and the pane marked as the focus moves.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QTabBar>
#include <QTest>

#include <filesystem>
#include <optional>
#include <string>

#include "baseui/ScriptedPrompter.h"
#include "desktop/GisUIContexts.h"
#include "desktop/KorvoCommandLines.h"
#include "desktop/KorvoPrograms.h"
#include "desktop/MainForms.h"
#include "editing/LayerEditors.h"
#include "editing/ProjectMapWindows.h"
#include "editing/RasterMapEditors.h"
#include "editing/ZeEditors.h"
#include "explorer/ProjectTreeViews.h"
#include "layouts/FormDesigners.h"
#include "layouts/GisFigures.h"
#include "layouts/GisFiguresRes.h"
#include "layouts/PrintParams.h"
#include "layouts/ToolbarInfos.h"
#include "model/Areas.h"
#include "model/GisDatabases.h"
#include "model/Maps.h"
#include "model/ProjectViews.h"
#include "model/Projects.h"
#include "platform/DriveMap.h"
#include "remote/DbInfo.h"
#include "render/PaintSurfaces.h"
#include "render/RasterFileProviders.h"
#include "render/RasterTestFiles.h"
#include "scripting/ZeWindowsImpl.h"
#include "support/KorvoServerSessions.h"
#include "support/ProgConfigFolder.h"
#include "support/TestSupport.h"

namespace korvo::test {
namespace {

class MainFormLayoutServerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        RegisterPaintSurfaceTypes();
        RegisterZeWindowTypes();
    }
    MainFormLayoutServerTest() : info_(FixtureDbInfo(server_)) {
        LogServerErrorsOnly = false;
        SetDataServerPort(server_.Port());
    }
    ~MainFormLayoutServerTest() override {
        SetDataServerPort(3060);
        LogServerErrorsOnly = true;
    }

    std::string MakeProject(const std::string& name) {
        TGisDatabase admin;
        admin.SetDbInfo(info_.Get());
        admin.SetLogonName(kTestAdministratorName);
        admin.SetActive(true);
        TArea* area = admin.CreateArea("Участок", {0, 0, 1, 1}, 0, 0);
        return admin.CreateProject(area->ID(), name)->ID();
    }
    // A project over one raster map of 2 x 2 tablets of 10 x 10 units
    // (orientation 0) with a 200 x 100 image linked whole to tablet (0, 0).
    std::string MakeRasterProject() {
        TGisDatabase admin;
        admin.SetDbInfo(info_.Get());
        admin.SetLogonName(kTestAdministratorName);
        admin.SetActive(true);
        TArea* area = admin.CreateArea("Растры", {0, 0, 20, 20}, 0, 0);
        TRasterMap* map =
            admin.CreateRasterMap(area->ID(), "Растр", 0, 0, {0, 0}, {10, 10}, {1, 1}, {1, 1}, {0, 0}, 0, 0, 0);
        map->OriginalRasterSystem = false;
        map->Save();
        const ComPtr<TRaster> raster(new TRaster(&admin.GetProvider(sokRasters), admin.DbClient().GenerateID()));
        raster->MapID = map->ID();
        raster->FileName = "tile.bmp";
        raster->Reper = TRect{0, 100, 200, 0};
        raster->Append();
        admin.CreateProject(area->ID(), "Планшеты")->AddMap(map->ID());
        TTestPicture picture{200, 100, {}};
        picture.Pixels.assign(200 * 100, 0x00FF00);
        WriteFileBytes(folder_.Path() / "tile.bmp", BmpFile(picture, 24, {}));
        return map->ID();
    }
    void OpenProject(TMainForm& form) {
        Open(form);
        ServeCommands();
        ASSERT_EQ(form.MenuProject->actions().size(), 1);
        form.MenuProject->actions()[0]->trigger();
        ASSERT_EQ(form.UIContext().ProjectViewActive->Value(), 1);
    }
    // A move one pixel aside first: Qt drops a move to where the pointer already is.
    static void MoveOver(TMainForm& form, const Geomet::TDPoint& world) {
        TProjectMapWindow& window = form.MapWindow();
        const TPoint p = window.DeviceInfo().WorldToDevice(world);
        for (const QPoint at : {QPoint(p.X + 1, p.Y), QPoint(p.X, p.Y)}) {
            QMouseEvent event(QEvent::MouseMove, at, window.mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                              Qt::NoModifier);
            QCoreApplication::sendEvent(&window, &event);
        }
    }
    static std::string Panel(TMainForm& form, int index) { return form.StatusPanel(index)->text().toStdString(); }

    void Open(TMainForm& form) {
        const KorvoCommandLine line({"/Server:127.0.0.1", "/DBID:" + info_->ID, "/User:" + std::string(kTestAdministratorName)});
        EXPECT_EQ(form.StartupOpen(), std::nullopt);
        ASSERT_TRUE(form.Database().Active());
    }
    static void ServeCommands() {
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    }
    static QToolBar* Toolbar(TMainForm& form, const char* name) { return form.findChild<QToolBar*>(name); }

    TMessageQueue queue_;
    TempDir folder_;
    TProgConfigFolder config_;
    TKorvoServerFixture server_;
    ComPtr<TDbInfo> info_;
    ScopedPrompter prompts_;
};

TEST_F(MainFormLayoutServerTest, ToolbarLayoutSavedOnCloseComesBackOnOpen) {
    TMainForm form;
    // Nothing stored: the toolbars keep the form's own places.
    Open(form);
    for (QToolBar* toolbar : form.Toolbars) {
        EXPECT_EQ(form.toolBarArea(toolbar), Qt::TopToolBarArea);
        EXPECT_FALSE(toolbar->isHidden());
    }
    const std::string key = form.ToolbarLayoutKey();
    EXPECT_EQ(key, form.Database().DbClient().CurrentUserID + "\\NOID\\Zendrax\\Korvo\\ToolbarsPositions");
    EXPECT_EQ(form.Database().DbClient().CurrentUserID.size(), 12u);
    EXPECT_FALSE(form.Database().DbClient().AddonData.IsExists(key));

    form.addToolBar(Qt::LeftToolBarArea, Toolbar(form, "ZoomToolbar"));
    Toolbar(form, "GeoAlgToolbar")->hide();
    form.ActionsFileCloseDb->trigger();
    EXPECT_EQ(form.windowTitle().toStdString(), "KORVO");
    form.ResetToolbars();
    EXPECT_EQ(form.toolBarArea(Toolbar(form, "ZoomToolbar")), Qt::TopToolBarArea);

    Open(form);
    EXPECT_EQ(form.toolBarArea(Toolbar(form, "ZoomToolbar")), Qt::LeftToolBarArea);
    EXPECT_TRUE(Toolbar(form, "GeoAlgToolbar")->isHidden());
    EXPECT_FALSE(Toolbar(form, "EditToolbar")->isHidden());

    // A second save updates the stored key in place.
    form.ResetToolbars();
    Toolbar(form, "RastersToolbar")->hide();
    form.ActionsFileCloseDb->trigger();
    Open(form);
    EXPECT_EQ(form.toolBarArea(Toolbar(form, "ZoomToolbar")), Qt::TopToolBarArea);
    EXPECT_FALSE(Toolbar(form, "GeoAlgToolbar")->isHidden());
    EXPECT_TRUE(Toolbar(form, "RastersToolbar")->isHidden());
    EXPECT_TRUE(prompts_.prompter->asked.empty());
}

TEST_F(MainFormLayoutServerTest, ProjectViewIsNamedAndSelectionToolsToggle) {
    MakeProject("Город");
    TMainForm form;
    EXPECT_EQ(FindProjectView(form.Database().NameSpace()), &form.ProjectView());
    Open(form);
    ServeCommands();
    ASSERT_EQ(form.MenuProject->actions().size(), 1);
    form.MenuProject->actions()[0]->trigger();
    ASSERT_EQ(form.UIContext().ProjectViewActive->Value(), 1);
    EXPECT_FALSE(form.Frame->isHidden());
    EXPECT_EQ(form.ProjectTree->ProjectView(), &form.ProjectView());

    // "По&иск объекта" twice: the plain selection mode, then no mode.
    form.UIContext().ActiveSubject->SetValue(1);
    QAction* finding = form.Action("ActionsEditStartFinding");
    ASSERT_TRUE(finding->isEnabled());
    finding->trigger();
    EXPECT_EQ(form.MapWindow().LayerEditor().HandlerMode(), lhmFind);
    EXPECT_EQ(form.UIContext().LayerEditorState->Value(), 1);
    EXPECT_TRUE(finding->isChecked());
    finding->trigger();
    EXPECT_EQ(form.MapWindow().LayerEditor().HandlerMode(), lhmNone);
    EXPECT_FALSE(finding->isChecked());
    EXPECT_TRUE(form.Action("ActionsEditStartSelection")->isChecked());

    // The selection highlight toggles and is kept for the user.
    QAction* highlight = form.Action("ActionsViewSelectionHighlight");
    ASSERT_TRUE(highlight->isEnabled());
    const bool before = form.MapWindow().LayerEditor().GetSelectionHighlight().Enabled;
    highlight->trigger();
    EXPECT_EQ(form.MapWindow().LayerEditor().GetSelectionHighlight().Enabled, !before);
    EXPECT_EQ(highlight->isChecked(), !before);
    EXPECT_EQ(form.ProjectView().Prefs().ReadString(psUser, "", "LayerEditor.SelectionProperties", "").substr(0, 1),
              before ? "0" : "1");

    // The print layout: one map figure over the page less 0.01 on every side.
    form.ActionsFilePrintExecute();
    TFormDesignerForm* designer = nullptr;
    for (QWidget* window : QApplication::topLevelWidgets())
        if (auto* found = qobject_cast<TFormDesignerForm*>(window)) designer = found;
    ASSERT_NE(designer, nullptr);
    ASSERT_EQ(designer->Picture().Count(), 1);
    auto* figure = dynamic_cast<TMapFigure*>(designer->Picture().GetFigure(0));
    ASSERT_NE(figure, nullptr);
    const TLayoutPrintParams& page = designer->PrintParams();
    EXPECT_DOUBLE_EQ(figure->Rect().X1, 0.01);
    EXPECT_DOUBLE_EQ(figure->Rect().Y1, 0.01);
    EXPECT_DOUBLE_EQ(figure->Rect().X2, page.PageSizeX - 0.01);
    EXPECT_DOUBLE_EQ(figure->Rect().Y2, page.PageSizeY - 0.01);
    EXPECT_EQ(figure->MapWindow(), &form.MapWindow());
    EXPECT_FALSE(designer->Modified());
    delete designer;

    form.ActionsFileCloseDb->trigger();
    EXPECT_EQ(form.windowTitle().toStdString(), "KORVO");
    EXPECT_TRUE(form.Frame->isHidden());
    EXPECT_TRUE(prompts_.prompter->asked.empty());
}

// Opening a database forgets the views of the one before: «Предыдущий
// масштаб» has nothing to go back to.
TEST_F(MainFormLayoutServerTest, OpeningADatabaseClearsTheZoomHistory) {
    MakeProject("Город");
    TMainForm form;
    OpenProject(form);
    TMatrixProjectionNavigator& navigator = form.MapWindow().MapNavigator();
    navigator.ZoomIn();
    navigator.PushView();
    ASSERT_TRUE(navigator.CanZoomPrev());
    form.OpenDatabaseFromCommandLine("127.0.0.1", info_->ID, kTestAdministratorName, "");
    ASSERT_TRUE(form.Database().Active());
    EXPECT_FALSE(navigator.CanZoomPrev());
}

// A tool of the layer editor stops when a project opens or closes.
TEST_F(MainFormLayoutServerTest, OpeningOrClosingAProjectStopsTheLayerTool) {
    const std::string town = MakeProject("Город");
    const std::string village = MakeProject("Село");
    TMainForm form;
    Open(form);
    ServeCommands();
    ASSERT_EQ(form.MenuProject->actions().size(), 2);
    form.MenuProject->actions()[0]->trigger();
    ASSERT_EQ(form.UIContext().ProjectViewActive->Value(), 1);
    const std::string id = form.ProjectView().ProjectID();
    const std::string other = id == town ? village : town;
    TLayerEditor& editor = form.MapWindow().LayerEditor();
    const auto startFinding = [&] {
        form.UIContext().ActiveSubject->SetValue(1);
        form.Action("ActionsEditStartFinding")->trigger();
        return editor.HandlerMode() == lhmFind;
    };
    ASSERT_TRUE(startFinding());
    form.ProjectView().SetProjectID("");
    EXPECT_EQ(editor.HandlerMode(), lhmNone) << "closed";
    form.ProjectView().SetProjectID(id);
    ServeCommands();
    ASSERT_TRUE(startFinding());
    form.ProjectView().SetProjectID(other);
    ServeCommands();
    EXPECT_EQ(editor.HandlerMode(), lhmNone) << "another opened";
}

// Closing the program asks about a changed print layout as the layout
// window's own close does: «Отмена» keeps both open, «Нет» closes both.
TEST_F(MainFormLayoutServerTest, ClosingAsksToSaveAChangedPrintLayout) {
    MakeProject("Город");
    TMainForm form;
    OpenProject(form);
    form.ActionsFilePrintExecute();
    QPointer<TFormDesignerForm> designer;
    for (QWidget* window : QApplication::topLevelWidgets())
        if (auto* found = qobject_cast<TFormDesignerForm*>(window)) designer = found;
    ASSERT_NE(designer, nullptr);
    designer->SetModified(true);

    prompts_.prompter->answers = {IDCANCEL};
    EXPECT_FALSE(form.close()) << "cancelled";
    ASSERT_EQ(prompts_.prompter->asked.size(), 1u);
    EXPECT_EQ(prompts_.prompter->asked[0].text, std::string(kLayoutSourceCaption) + " не сохранен. Сохранить ?");
    EXPECT_EQ(prompts_.prompter->asked[0].flags & MB_TYPEMASK, static_cast<uint32_t>(MB_YESNOCANCEL));
    ASSERT_FALSE(designer.isNull()) << "cancelled";
    EXPECT_TRUE(designer->Modified());
    EXPECT_TRUE(form.Database().Active());

    prompts_.prompter->answers = {IDNO};
    EXPECT_TRUE(form.close()) << "discarded";
    EXPECT_EQ(prompts_.prompter->asked.size(), 2u);
    EXPECT_TRUE(designer.isNull()) << "discarded";
    EXPECT_FALSE(form.Database().Active());
}

TEST_F(MainFormLayoutServerTest, StatusBarShowsTheRasterTabletAndPixelUnderTheCursor) {
    const std::string mapID = MakeRasterProject();
    TMainForm form;
    form.resize(900, 700);
    form.show();
    OpenProject(form);
    TDriveMap drives;
    drives.SetDrive('D', folder_.Path().string());
    form.Database().RasterFileProvider().SetDriveMap(drives);
    form.Database().RasterFileProvider().SetFolders("D:\\", "");
    TProjectView& view = form.ProjectView();
    TMapView* mapView = view.FindMapView(mapID);
    ASSERT_NE(mapView, nullptr);
    mapView->SetVisible(true);
    view.ActivateMapView(mapView);
    auto* map = dynamic_cast<TRasterMap*>(&mapView->Map());
    ASSERT_NE(map, nullptr);
    form.MapWindow().MapNavigator().Navigate({10, 10}, false, 0.007);

    // The active raster map: the editor's tablet, and the image's column and
    // row (from the top) under the cursor: 0.05 units a column, 0.1 a row.
    form.MapWindow().RasterMapEditor().SetCurrentTablet({0, 0});
    MoveOver(form, {2.51, 7.47});
    EXPECT_EQ(Panel(form, 0).substr(0, 3), "X: ");
    // The coordinates with the decimal comma, as every number the user reads.
    EXPECT_NE(Panel(form, 0).find(','), std::string::npos) << Panel(form, 0);
    EXPECT_EQ(Panel(form, 0).find('.'), std::string::npos) << Panel(form, 0);
    EXPECT_EQ(Panel(form, 1), map->GetTabletName({0, 0}));
    EXPECT_EQ(Panel(form, 2), "X: 50; Y: 25");
    // The image is opened once per raster, not at every move: gone from the
    // folder, it still gives the pixel under the cursor.
    std::filesystem::remove(folder_.Path() / "tile.bmp");
    MoveOver(form, {1.525, 7.47});
    EXPECT_EQ(Panel(form, 2), "X: 30; Y: 25");
    // A tablet without a raster: its name, and panel 2 keeps its text.
    form.MapWindow().RasterMapEditor().SetCurrentTablet({1, 1});
    MoveOver(form, {12.51, 17.47});
    EXPECT_EQ(Panel(form, 1), map->GetTabletName({1, 1}));
    EXPECT_EQ(Panel(form, 2), "X: 30; Y: 25");

    // No active map: the last visible raster map showing its grid gives the tablet at the cursor.
    view.SetActiveMapView(nullptr);
    MoveOver(form, {15, 5});
    EXPECT_EQ(Panel(form, 1), map->GetTabletName({1, 0}));
    mapView->SetPaintFlags(0);
    MoveOver(form, {5, 5});
    EXPECT_EQ(Panel(form, 1), "") << "a map without its grid is passed over";
    mapView->SetPaintFlags(MapPaintGrid);
    mapView->SetVisible(false);
    MoveOver(form, {5, 5});
    EXPECT_EQ(Panel(form, 1), "") << "a hidden map is passed over";
    EXPECT_TRUE(prompts_.prompter->asked.empty());
}

TEST_F(MainFormLayoutServerTest, FocusInTheTreeMarksTheLayerPaneAndInTheMapWindowNone) {
    MakeProject("Город");
    TMainForm form;
    // Checked before the window shows: once it shows, the platform may
    // activate it at any moment, and activation moves the focus into a pane.
    EXPECT_EQ(form.ActivePane(), nullptr) << "no pane is marked before the focus enters one";
    form.show();
    OpenProject(form);
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    const QColor highlight = form.palette().color(QPalette::Highlight);
    form.ProjectTree->setFocus();
    EXPECT_EQ(form.ActivePane(), form.ContextPages);
    EXPECT_EQ(form.ContextPages->tabBar()->tabTextColor(0), highlight);
    form.MapWindow().setFocus();
    EXPECT_EQ(form.ActivePane(), nullptr);
    EXPECT_FALSE(form.ContextPages->tabBar()->tabTextColor(0).isValid());
    // Leaving the map window for another control marks the layer pane again.
    form.ContextPages->tabBar()->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), form.ContextPages->tabBar());
    EXPECT_EQ(form.ActivePane(), form.ContextPages);
    form.ActionsFileCloseDb->trigger();
}

} // namespace
} // namespace korvo::test
