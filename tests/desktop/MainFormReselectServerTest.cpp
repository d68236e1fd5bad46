// The main window's reselection: the layer editor asks it to select an object
// it has made, and the window does so once its posted command runs.
#include <gtest/gtest.h>

#include <string>

#include "desktop/MainFormProjectScene.h"
#include "editing/LayerEditors.h"
#include "editing/ProjectMapWindows.h"
#include "model/SelectedObjects.h"

namespace korvo::test {
namespace {

class MainFormReselectTest : public MainFormProjectScene {};

TEST_F(MainFormReselectTest, TheRequestSelectsTheObjectOnceTheCommandRuns) {
    MakeScene({{"Ось"}}, {{10, 10, 20, 20}});
    TMainForm form;
    OpenProject(form);
    TSelectedObjectList& selection = form.Selection();
    const std::string id = objectIDs_.at(0);
    struct TRow {
        const char* Name;
        void (*Request)(TMainForm& form, const std::string& id);
    };
    const TRow rows[] = {
        {"the window's own", [](TMainForm& f, const std::string& o) { f.RequestReselect(o, 0); }},
        {"the layer editor's",
         [](TMainForm& f, const std::string& o) { f.MapWindow().LayerEditor().OnReselectRequest(o, 0); }},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.Name);
        selection.Clear(0);
        row.Request(form, id);
        EXPECT_EQ(selection.GetCount(), 0) << "posted, not run";
        ServeCommands();
        ASSERT_EQ(selection.GetCount(), 1);
        EXPECT_EQ(selection.GetItem(0).ObjectID, id);
        EXPECT_EQ(selection.GetItem(0).ShapeIndex, 0);
    }
    // An object that is gone is not selected.
    selection.Clear(0);
    form.RequestReselect("NOSUCHOBJECT", 0);
    ServeCommands();
    EXPECT_EQ(selection.GetCount(), 0);
}

} // namespace
} // namespace korvo::test
