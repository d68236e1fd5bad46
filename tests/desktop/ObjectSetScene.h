// The scene of the object-set and theme window suites against the built
// KorvoServer, offscreen: a database with an area, a map of two layers
// ("Дороги" with the attribute table "Свойства" over SVOISTVA: NAME, KOD;
// "Реки" without a table) in a project opened by a project view, the map
// window over it with a selection asking the database for layers, an
// exchange, and scripted UI services and prompter that record what they
// show and answer from queues.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "baseui/Prompter.h"
#include "editing/ProjectMapWindows.h"
#include "model/Areas.h"
#include "model/DataTransactions.h"
#include "model/GisDatabases.h"
#include "model/Layers.h"
#include "model/MapObjectExchanges.h"
#include "model/MapObjectsClients.h"
#include "model/Maps.h"
#include "model/ProjectViews.h"
#include "model/Projects.h"
#include "model/SelectedObjects.h"
#include "model/SemTables.h"
#include "model/Shapes.h"
#include "model/Styles.h"
#include "platform/UIServices.h"
#include "support/KorvoServerSessions.h"
#include "support/ProgConfigFolder.h"
#include "support/TestMapObjects.h"
#include "support/TestSemTables.h"

namespace korvo::test {

// Records errors and boxes; answers boxes, file dialogs and input boxes from queues.
class TObjectSetScenePrompter final : public TUIServices, public TPrompter {
public:
    std::vector<std::string> Shown;
    std::deque<int> Answers;            // message boxes; IDOK when empty
    std::deque<std::string> FileNames;  // file dialogs; cancelled when empty
    std::deque<std::string> Inputs;     // input boxes; cancelled when empty
    std::vector<std::string> DialogTitles;

    void ShowError(const std::string& text) override { Shown.push_back(text); }
    using TUIServices::MessageBox;
    int MessageBox(const std::string& text, const std::string& caption, uint32_t) override {
        Shown.push_back(caption + ": " + text);
        if (Answers.empty()) return IDOK;
        const int answer = Answers.front();
        Answers.pop_front();
        return answer;
    }
    bool OpenFileDialog(TOpenFileRequest& request) override { return TakeFile(request); }
    bool SaveFileDialog(TOpenFileRequest& request) override { return TakeFile(request); }
    bool InputBox(HWND, const std::string& prompt, const std::string& caption, std::string& value) override {
        DialogTitles.push_back(caption + "|" + prompt + "|" + value);
        if (Inputs.empty()) return false;
        value = Inputs.front();
        Inputs.pop_front();
        return true;
    }

private:
    bool TakeFile(TOpenFileRequest& request) {
        DialogTitles.push_back(request.Caption + "|" + request.Filter + "|" + request.DefaultExt);
        if (FileNames.empty()) return false;
        request.FileName = FileNames.front();
        FileNames.pop_front();
        return true;
    }
};

class TObjectSetScene {
public:
    TObjectSetScene() {
        info_ = FixtureDbInfo(server_);
        previousServices_ = SetUIServices(prompter_);
        SetPrompter(prompter_);
        session_.Open(*info_);
        TArea* area = db_.CreateArea("Участок", {0, 0, 100, 100}, 0, 0);
        TVectMap* map = db_.CreateVectMap(area->ID(), "Карта", 0, 1e9);
        roads_ = db_.CreateLayer(map->ID(), "Дороги", 0, 1e9);
        rivers_ = db_.CreateLayer(map->ID(), "Реки", 0, 1e9);
        roadStyle_ = db_.CreateStyle(roads_->ID(), "Ось", zestDefineGeometry, {});
        roadStyle_->Save();
        riverStyle_ = db_.CreateStyle(rivers_->ID(), "Русло", zestDefineGeometry, {});
        riverStyle_->Save();
        MakeSemTablesTable(session_.Client(), "SVOISTVA",
                           {{"ID", "String", 12}, {"NAME", "String", 40}, {"KOD", "Integer"}});
        props_ = db_.CreateSemTable(roads_->ID(), "Свойства", "SVOISTVA", SemLinkOneToOne);
        project_ = db_.CreateProject(area->ID(), "Проект");
        project_->AddMap(map->ID());

        selection_.SetOnGetLayerID([this](const TID& id) { return db_.MapObjects().GetObjectLayerID(id); });
        view_.SetDatabase(&db_);
        view_.SetProjectID(project_->ID());
        db_.NameSpace().AddObject(ProjectViewName, &view_);
        window_ = std::make_unique<TProjectMapWindow>(nullptr, &queue_);
        window_->resize(200, 150);
        window_->SetProjectView(&view_);
        window_->SetSelectedObjects(&selection_);
    }
    virtual ~TObjectSetScene() {
        window_.reset();
        db_.NameSpace().ExtractObject(ProjectViewName);
        SetPrompter(nullptr);
        SetUIServices(previousServices_);
    }

    // New objects of layer, made by database db (the scene's by default).
    std::vector<std::string> MakeObjects(TLayer* layer, TStyle* style, int count, TGisDatabase* db = nullptr) {
        return MakeTestSquareObjects(db ? *db : db_, layer->ID(), style->ID(), count);
    }
    bool Until(const std::function<bool()>& done) {
        return PumpMessagesUntil(queue_, [&] {
            db_.DbClient().ProcessServerMessages();
            if (second_) second_->Db.DbClient().ProcessServerMessages();
            QApplication::processEvents();
            return done();
        });
    }
    // Serves the queue for what is posted now.
    void Settle() {
        for (int i = 0; i < 5; ++i) {
            queue_.ProcessMessages();
            QApplication::processEvents();
        }
    }
    TSemTablesSession& Second() {
        if (!second_) {
            MakeTestUser(db_.DbClient(), "Петров", {"000000000004"});
            second_ = std::make_unique<TSemTablesSession>();
            second_->Open(*info_, "Петров");
        }
        return *second_;
    }
    void Select(const std::vector<std::string>& ids) {
        selection_.BeginUpdate();
        selection_.Clear(0);
        for (const std::string& id : ids) selection_.Add(id, -1, 0);
        selection_.EndUpdate();
    }

protected:
    const std::shared_ptr<TObjectSetScenePrompter> prompter_ = std::make_shared<TObjectSetScenePrompter>();
    std::shared_ptr<TUIServices> previousServices_;
    TMessageQueue queue_;
    TProgConfigFolder config_;
    TKorvoServerFixture server_;
    ComPtr<TDbInfo> info_;
    TSemTablesSession session_;
    TGisDatabase& db_ = session_.Db;
    std::unique_ptr<TSemTablesSession> second_;
    TLayer* roads_ = nullptr;
    TLayer* rivers_ = nullptr;
    TStyle* roadStyle_ = nullptr;
    TStyle* riverStyle_ = nullptr;
    TSemTable* props_ = nullptr;
    TProject* project_ = nullptr;
    TProjectView view_;
    TSelectedObjectList selection_;
    std::unique_ptr<TProjectMapWindow> window_;
    ComPtr<TMapObjectExchange> exchange_{new TMapObjectExchange};
};

} // namespace korvo::test
