// The scene of the suites of a map object's parts (shapes, attribute data,
// topological links) against the built KorvoServer: the map-objects scene
// with the parts' own makers installed, a transaction that keeps copies of
// what the batch save sends, and scripts that get the batch as "MapObjects".
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "automation/KorvoMapObjectParts.h"
#include "automation/KorvoStoredObjects.h"
#include "automation/KorvoStyles.h"
#include "model/SemDataChangeRequests.h"
#include "model/StdPainters.h"
#include "scripting/JScriptRun.h"
#include "scripting/MapObjectsScene.h"

namespace korvo::test {

// Copies of the parts each create and update carries.
class TPartsRecordingTransaction final : public TNullDataTransaction {
public:
    struct TCall {
        std::string Kind;
        std::string ID;
        std::shared_ptr<TShapeList> Shapes;
        std::shared_ptr<TSemDataChangeRequestList> SemChanges;
        std::shared_ptr<std::vector<std::string>> Links;
    };
    std::vector<TCall> Calls;
    int Commits = 0;

    void CreateObject(TStoredObject*, const std::string& id, const TShapeList* shapes,
                      const TSemDataChangeRequestList* sem, const TStringList* links, std::string& newID) override {
        Calls.push_back(Record("create", id, shapes, sem, links));
        newID = id;
    }
    void UpdateObject(const std::string& id, const TShapeList* shapes, const TSemDataChangeRequestList* sem,
                      const TStringList* links, uint8_t) override {
        Calls.push_back(Record("update", id, shapes, sem, links));
    }
    void Commit() override { ++Commits; }

private:
    static TCall Record(const char* kind, const std::string& id, const TShapeList* shapes,
                        const TSemDataChangeRequestList* sem, const TStringList* links) {
        TCall call{kind, id, nullptr, nullptr, nullptr};
        if (shapes) call.Shapes = std::make_shared<TShapeList>(*shapes);
        if (sem) call.SemChanges = std::make_shared<TSemDataChangeRequestList>(*sem);
        if (links) {
            call.Links = std::make_shared<std::vector<std::string>>();
            for (int i = 0; i < links->Count(); ++i) call.Links->push_back(links->Get(i));
        }
        return call;
    }
};

class MapObjectPartsScene : public MapObjectsScene {
protected:
    static void SetUpTestSuite() {
        RegisterStdPainterTypes();
        RegisterKorvoStyleTypes();
        RegisterKorvoStoredObjectTypes();
        RegisterKorvoMapObjectPartTypes();
        MapObjectsScene::SetUpTestSuite();
    }

    MapObjectPartsScene() { InstallKorvoMapObjectPartMakers(); }

    // Runs procedure of a script of language that sees batch as "MapObjects".
    static Variant RunScript(const char* language, const Variant& batch, const std::string& code,
                             const std::string& procedure = "Run", std::vector<Variant> args = {}) {
        TJScriptRun run(language);
        run.AddItem("MapObjects", ComPtr<IDispatch>(Disp(batch)));
        run.Parse(code);
        return run.Call(procedure, std::move(args));
    }

    // What one save of batch sends.
    static ComPtr<TPartsRecordingTransaction> Save(const Variant& batch) {
        const ComPtr<TPartsRecordingTransaction> recorder(new TPartsRecordingTransaction);
        BatchOf(batch).SaveTo(*recorder);
        return recorder;
    }
};

} // namespace korvo::test
