// The main window against the built KorvoServer: the toolbar layout saved
// when the database closes and put back when it opens again, an absent
// layout leaving the form's own places, the project view in the database's
// name space, the selection tools toggling and the selection highlight kept
// as a user preference.
#include <gtest/gtest.h>

#include <QApplication>

#include <optional>
#include <string>

#include "baseui/ScriptedPrompter.h"
#include "desktop/GisUIContexts.h"
#include "desktop/KorvoCommandLines.h"
#include "desktop/KorvoPrograms.h"
#include "desktop/MainForms.h"
#include "desktop/ProjectMapWindows.h"
#include "editing/LayerEditors.h"
#include "explorer/ProjectTreeViews.h"
#include "layouts/FormDesigners.h"
#include "layouts/PrintParams.h"
#include "layouts/ToolbarInfos.h"
#include "model/Areas.h"
#include "model/GisDatabases.h"
#include "model/Projects.h"
#include "model/ProjectViews.h"
#include "remote/DbInfo.h"
#include "render/PaintSurfaces.h"
#include "scripting/GisFigures.h"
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

} // namespace
} // namespace korvo::test
