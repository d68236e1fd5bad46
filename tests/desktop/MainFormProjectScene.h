// The main window against the built KorvoServer over one project, offscreen:
// an area with a map of the layers "Дороги" and "Реки", the styles a test
// names in "Дороги" (each with the standard painter), rectangle objects of
// the first style, and the project opened through the "&Проект" menu with
// "Дороги" active. Boxes go to a scripted prompter. The server starts with
// the scene, so tests without one start none. The application's title is
// put back after each test.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>

#include <optional>
#include <string>
#include <vector>

#include "baseui/Application.h"
#include "baseui/ScriptedPrompter.h"
#include "desktop/GisUIContexts.h"
#include "desktop/KorvoCommandLines.h"
#include "desktop/KorvoPrograms.h"
#include "desktop/MainForms.h"
#include "model/Areas.h"
#include "model/DataTransactions.h"
#include "model/GisDatabases.h"
#include "model/Layers.h"
#include "model/Maps.h"
#include "model/ProjectViews.h"
#include "model/Projects.h"
#include "model/Shapes.h"
#include "model/StdPainters.h"
#include "model/Styles.h"
#include "remote/DbInfo.h"
#include "render/PaintSurfaces.h"
#include "support/ExplorerServerRig.h"
#include "support/KorvoServerSessions.h"
#include "support/ProgConfigFolder.h"

namespace korvo::test {

struct TSceneStyle {
    std::string Name;
    int32_t Flags = zestDefineGeometry;
};

class MainFormProjectScene : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        RegisterPaintSurfaceTypes();
        RegisterStdPainterTypes();
    }
    MainFormProjectScene() : title_(ApplicationExists() ? Application().Title() : std::string()) {}
    ~MainFormProjectScene() override {
        // The main window titles the application; later suites expect it as it was.
        if (ApplicationExists()) Application().SetTitle(title_);
        if (!server_) return;
        SetDataServerPort(3060);
        LogServerErrorsOnly = true;
    }

    // The area, map, layers, styles, objects (one per rectangle) and project,
    // made by the administrator.
    void MakeScene(const std::vector<TSceneStyle>& styles, const std::vector<Geomet::TDRect>& objects = {}) {
        server_.emplace();
        info_ = FixtureDbInfo(*server_);
        LogServerErrorsOnly = false;
        SetDataServerPort(server_->Port());
        TGisDatabase admin;
        OpenTestDatabase(admin, *info_);
        TArea* area = admin.CreateArea("Участок", {0, 0, 100, 100}, 0, 0);
        TVectMap* map = admin.CreateVectMap(area->ID(), "Карта", 0, 1e9);
        roadsID_ = admin.CreateLayer(map->ID(), "Дороги", 0, 1e9)->ID();
        riversID_ = admin.CreateLayer(map->ID(), "Реки", 0, 1e9)->ID();
        std::vector<TStyle*> made;
        for (const TSceneStyle& row : styles) {
            TStyle* style = admin.CreateStyle(roadsID_, row.Name, row.Flags, {});
            style->Painters().Add(CreateDefaultStdPainter().Get());
            style->Save();
            made.push_back(style);
        }
        if (!objects.empty()) {
            TStoredObject* const layer = admin.GetProvider(sokLayers).GetObject(roadsID_);
            const ComPtr<IDataTransaction> t = admin.StartTransaction(nullptr, "Создание", false);
            for (const Geomet::TDRect& rect : objects) {
                TShapeList shapes(&admin.GetProvider(sokStyles));
                auto shape = std::make_unique<TShape>(&admin.GetProvider(sokStyles));
                shape->Contour().AddRect(rect, true);
                shape->SetStyle(made.at(0));
                shapes.Add(std::move(shape));
                std::string id;
                t->CreateObject(layer, "", &shapes, nullptr, nullptr, id);
                objectIDs_.push_back(id);
            }
            t->Commit();
        }
        admin.CreateProject(area->ID(), "Проект")->AddMap(map->ID());
    }

    // The command-line open, the project from the menu and "Дороги" active.
    void OpenProject(TMainForm& form) {
        OpenDatabase(form);
        ASSERT_EQ(form.MenuProject->actions().size(), 1);
        form.MenuProject->actions()[0]->trigger();
        ASSERT_EQ(form.UIContext().ProjectViewActive->Value(), 1);
        TProjectView& view = form.ProjectView();
        view.ActivateLayerView(view.FindLayerView(roadsID_));
        ASSERT_EQ(form.UIContext().ActiveSubject->Value(), 1);
        ServeCommands();
    }
    void OpenDatabase(TMainForm& form) {
        const KorvoCommandLine line(
            {"/Server:127.0.0.1", "/DBID:" + info_->ID, "/User:" + std::string(kTestAdministratorName)});
        EXPECT_EQ(form.StartupOpen(), std::nullopt);
        ASSERT_TRUE(form.Database().Active());
        ServeCommands();
    }
    // Closes the open project and opens it again through the menu.
    static void ReopenProject(TMainForm& form) {
        const std::string id = form.ProjectView().ProjectID();
        form.ProjectView().SetProjectID("");
        form.ProjectView().SetProjectID(id);
        ServeCommands();
    }
    // Runs the posted commands and queued clicks.
    static void ServeCommands() {
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    }
    TStyle* Style(TMainForm& form, const std::string& name) {
        const TStyleList& styles =
            static_cast<TLayerProvider&>(form.Database().GetProvider(sokLayers)).FindLayer(roadsID_)->Styles();
        for (int i = 0; i < styles.Count(); ++i)
            if (styles.GetStyle(i)->Name == name) return styles.GetStyle(i);
        ADD_FAILURE() << "no style " << name;
        return nullptr;
    }

    const std::string title_;
    TMessageQueue queue_;
    TProgConfigFolder config_;
    std::optional<TKorvoServerFixture> server_;
    ComPtr<TDbInfo> info_;
    ScopedPrompter prompts_;
    std::string roadsID_;
    std::string riversID_;
    std::vector<std::string> objectIDs_;
};

} // namespace korvo::test
