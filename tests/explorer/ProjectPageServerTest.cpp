// The project's explorer page against the built KorvoServer: the map list in
// the viewing and editing modes (order, filter, empty areas, hierarchical
// checks), applying the list to the project (exclusions of entries whose map
// is gone, nothing sent without a change, a refused inclusion after the
// exclusions), the edit mode's rights, and a second client reading the
// applied list.
#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QLineEdit>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidgetItem>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "baseui/Prompter.h"
#include "baseui/xTreeView.h"
#include "explorer/BrowsedProjects.h"
#include "explorer/ControlMessageFilters.h"
#include "explorer/DbBrowsers.h"
#include "explorer/ExploreDb.h"
#include "model/Areas.h"
#include "model/GisAccessProviders.h"
#include "model/GisDatabases.h"
#include "model/Layers.h"
#include "model/Maps.h"
#include "model/ProjectViews.h"
#include "model/Projects.h"
#include "remote/AccessProvider.h"
#include "remote/DbClients.h"
#include "support/CutTexts.h"
#include "support/ExplorerServerRig.h"
#include "support/KorvoServerSessions.h"
#include "support/MessageOf.h"
#include "support/ProgConfigFolder.h"

namespace korvo::test {
namespace {

// Every item of the tree, depth first, as "area/map" paths.
std::vector<std::string> ListedItems(const QTreeWidget& tree) {
    std::vector<std::string> out;
    // A lambda cannot name itself, so the recursion goes through a std::function captured by
    // reference. The prefix carries the parent's path: "Лес" with the child "Поляна" gives "Лес"
    // and then "Лес/Поляна", while a flat list gives bare names.
    std::function<void(const QTreeWidgetItem*, const std::string&)> walk = [&](const QTreeWidgetItem* item,
                                                                              const std::string& prefix) {
        const std::string path = prefix + item->text(0).toStdString();
        out.push_back(path);
        for (int i = 0; i < item->childCount(); ++i) walk(item->child(i), path + "/");
    };
    for (int i = 0; i < tree.topLevelItemCount(); ++i) walk(tree.topLevelItem(i), "");
    return out;
}

// Finds an item by the same "area/map" path that ListedItems builds. The walk does not stop at a
// match, so of two items with equal paths the later one wins. The result is null when nothing
// matches, and a filter can take an item out of the tree, so look items up afresh after the list
// changes.
QTreeWidgetItem* ItemAt(const QTreeWidget& tree, const std::string& path) {
    QTreeWidgetItem* found = nullptr;
    std::function<void(QTreeWidgetItem*, const std::string&)> walk = [&](QTreeWidgetItem* item,
                                                                        const std::string& prefix) {
        const std::string own = prefix + item->text(0).toStdString();
        if (own == path) found = item;
        for (int i = 0; i < item->childCount(); ++i) walk(item->child(i), own + "/");
    };
    for (int i = 0; i < tree.topLevelItemCount(); ++i) walk(tree.topLevelItem(i), "");
    return found;
}

// Reads the project's entries rather than the page's list, so an entry whose map is gone still
// counts. Sorting makes the comparison independent of entry order, and duplicates are kept, so a
// map included twice would show up as a difference.
std::vector<std::string> ContentMaps(const TProject& project) {
    std::vector<std::string> ids;
    for (int i = 0; i < project.Contents().Count(); ++i) ids.push_back(project.GetContent(i)->MapID);
    std::sort(ids.begin(), ids.end());
    return ids;
}

// The expected side of a ContentMaps comparison, sorted the same way. Taking base pointers lets
// one braced list mix vector and raster maps.
std::vector<std::string> SortedIDs(std::vector<const TStoredObject*> objects) {
    std::vector<std::string> ids;
    for (const TStoredObject* object : objects) ids.push_back(object->ID());
    std::sort(ids.begin(), ids.end());
    return ids;
}

class ProjectPageServerTest : public TExplorerServerRig<TShownBoxesPrompter> {
protected:
    ProjectPageServerTest() {
        // The database is opened before the view is attached to it; ShowPageAsUser keeps the same
        // order.
        Open(db_);
        view_.SetDatabase(&db_);
    }
    // The program of a user who may use the explorer and has the given
    // rights on the project, showing the project's page.
    struct TUserSession {
        // The order of these members matters. View holds a pointer to Db, and members are
        // destroyed in reverse order, so View goes before the database it points to.
        std::string UserID;
        TGisDatabase Db;
        TProjectView View;
        // Not owned: the page belongs to the explorer form. It is null when the form's current
        // page is not a project page, so tests check it before use.
        TBrowsedProjectProperties* Page = nullptr;
        // The destructor's body runs before the members are destroyed, so the form goes while the
        // view and the database it shows still exist.
        ~TUserSession() { delete ExploreDbForm(); }
    };
    void ShowPageAsUser(TUserSession& session, uint32_t granted, uint32_t denied) {
        // The user and both rights are written through the fixture's own client before the
        // session's database is opened, so the session starts with them. The right to use the
        // explorer goes under "NOID", the project's rights under the project's ID.
        session.UserID = MakeTestUser(db_.DbClient(), "Петров");
        WriteRights(session.UserID, "NOID", DbRightUseExplorer, 0);
        WriteRights(session.UserID, project_->ID(), granted, denied);
        Open(session.Db, "Петров");
        session.View.SetDatabase(&session.Db);
        // ShowPage also stores the new form in form_, so from here on form_ is this user's form
        // and an apply through it runs with this user's rights.
        session.Page = ShowPage(session.View, project_->ID());
    }
    TRasterMap* Raster(TArea* area, const std::string& name) {
        return db_.CreateRasterMap(area->ID(), name, 0, 0, {0, 0}, {10, 10}, TPoint{1, 1}, TPoint{1, 1},
                                   TPoint{0, 0}, 2, 1, 0);
    }
    // "Лес" with the vector maps "Лес северный" and "Поляна" and the raster
    // map "Лес южный"; "Пусто" without maps; "Юг" with the vector map
    // "Поле". The project "Проект" of "Лес" holds "Поляна" and "Поле".
    void MakeAreas() {
        // The names are chosen for the order and filter checks. By name alone "Лес южный" would
        // come before "Поляна", so its place after it shows that vector maps go first. "лес"
        // matches the area and two of its maps but not "Поляна".
        forest_ = db_.CreateArea("Лес", {0, 0, 100, 100}, 0, 0);
        db_.CreateArea("Пусто", {0, 0, 100, 100}, 0, 0);
        south_ = db_.CreateArea("Юг", {0, 0, 100, 100}, 0, 0);
        north_ = db_.CreateVectMap(forest_->ID(), "Лес северный", 0, 0);
        glade_ = db_.CreateVectMap(forest_->ID(), "Поляна", 0, 0);
        southern_ = Raster(forest_, "Лес южный");
        field_ = db_.CreateVectMap(south_->ID(), "Поле", 0, 0);
        project_ = db_.CreateProject(forest_->ID(), "Проект");
        // "Поляна" is added before "Поле", yet the page lists "Поле" first, which shows that the
        // list goes by name and not by entry order. "Поле" also lies outside the project's own
        // area.
        project_->AddMap(glade_->ID());
        project_->AddMap(field_->ID());
    }
    TBrowsedProjectProperties* ShowPage(TProjectView& view, const std::string& projectID) {
        // Keeps the form for the tests that later apply or inspect the browser. The cast gives
        // null when another kind of page is current.
        form_ = ShowExploreDbForm(&view, projectID);
        return dynamic_cast<TBrowsedProjectProperties*>(form_->Browser().CurrentPage());
    }
    static std::vector<std::string> Listed(TBrowsedProjectProperties& page) {
        return ListedItems(*page.MapsFrame()->MapsTreeView);
    }
    static void ToggleEditMode(TBrowsedProjectProperties& page) {
        // Triggers the action as a click would, which flips its checked state. A second call
        // therefore leads back to viewing, and callers must know which mode the page is in.
        page.MapsFrame()->ActionEditProjectState->trigger();
    }

    // These are set by MakeAreas and stay null in a test that builds its own areas.
    TArea* forest_ = nullptr;
    TArea* south_ = nullptr;
    TVectMap* north_ = nullptr;
    TVectMap* glade_ = nullptr;
    TRasterMap* southern_ = nullptr;
    TVectMap* field_ = nullptr;
    TProject* project_ = nullptr;
};

TEST_F(ProjectPageServerTest, AnEntryOfAGoneMapIsNotListedAndTheNextApplyRemovesItWhileNoChangeSendsNothing) {
    TArea* const area = db_.CreateArea("Участок", {0, 0, 100, 100}, 0, 0);
    // "Б" is created and added before "А", and the raster map's name "Аа" falls between the two.
    // The expected "А", "Б", "Аа" therefore fails if the list follows creation order or ignores
    // the kind of map.
    TVectMap* const b = db_.CreateVectMap(area->ID(), "Б", 0, 0);
    TVectMap* const a = db_.CreateVectMap(area->ID(), "А", 0, 0);
    TRasterMap* const raster = Raster(area, "Аа");
    TVectMap* const gone = db_.CreateVectMap(area->ID(), "Удалённая", 0, 0);
    TProject* const project = db_.CreateProject(area->ID(), "Проект");
    // The vector's type is spelled out because a braced list of vector and raster map pointers has
    // no common type to deduce.
    for (const TStoredObject* map : std::vector<const TStoredObject*>{b, a, raster}) project->AddMap(map->ID());
    // The ID is copied out before the map is deleted, since the entry below is made from it.
    const std::string goneID = gone->ID();
    gone->Delete();
    // The entry is created directly in the database because there is no map left to add. The
    // project now has four entries, three of them with a map, and the page should list three.
    db_.CreateProjectContent(project->ID(), goneID);
    ASSERT_EQ(project->Contents().Count(), 4);

    TBrowsedProjectProperties* const page = ShowPage(view_, project->ID());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(form_->Browser().Current()->GetImageIndex(), ExplorerIconProject);
    EXPECT_EQ(page->ProjectName->text().toStdString(), "Проект");
    // Vector maps first, then raster maps, each kind by name.
    EXPECT_EQ(Listed(*page), (std::vector<std::string>{"А", "Б", "Аа"}));
    EXPECT_EQ(page->MapsFrame()->MapsTreeView->Checkboxes(), cbmNone);
    EXPECT_EQ(page->MapsFrame()->Model().IncludedMaps().size(), 3u);

    int contentNotes = 0;
    // The listener is added after the page is shown, so it counts only what the applies cause.
    TStoredObjectNotifyClient listen([&](TStoredObject*, int32_t, bool) { ++contentNotes; });
    db_.GetProvider(sokProjectContents).NotifyList().AddClient(&listen);
    // Nothing in the list is touched: starting an edit and applying it is enough to drop the entry
    // of the gone map, from four entries to three.
    page->BeginEdit();
    ASSERT_TRUE(form_->Browser().ApplyProperties());
    EXPECT_EQ(ContentMaps(*project), SortedIDs({a, b, raster}));
    EXPECT_GT(contentNotes, 0);

    contentNotes = 0;
    page->BeginEdit();
    // BeginEdit alone marks the page as modified. The apply then finds the entries equal to the
    // list, so the counter stays at zero although the apply succeeds and ends the edit.
    EXPECT_TRUE(page->Modified());
    ASSERT_TRUE(form_->Browser().ApplyProperties());
    EXPECT_EQ(contentNotes, 0);
    EXPECT_EQ(ContentMaps(*project), SortedIDs({a, b, raster}));
    EXPECT_FALSE(page->Modified());
    // The listener is a local variable, so it leaves the provider's list before it goes out of
    // scope.
    db_.GetProvider(sokProjectContents).NotifyList().RemoveClient(&listen);
}

TEST_F(ProjectPageServerTest, ModesListOrderAndFilter) {
    MakeAreas();
    TBrowsedProjectProperties* const page = ShowPage(view_, project_->ID());
    ASSERT_NE(page, nullptr);
    TBrowsedProjectFrame& maps = *page->MapsFrame();
    EXPECT_EQ(maps.FilterHint->Hint().toStdString(), ProjectFilterPrompt);
    EXPECT_EQ(maps.FilterHint->Edit(), maps.FilterEdit);
    // Ctrl+E goes to the filter box.
    ASSERT_TRUE(QTest::qWaitForWindowActive(form_));
    // Focus is put on the tree first, so that only the shortcut can have moved it to the filter
    // box. The window has to be active for a widget in it to have the focus.
    maps.MapsTreeView->setFocus();
    QTest::keyClick(maps.MapsTreeView, Qt::Key_E, Qt::ControlModifier);
    EXPECT_TRUE(maps.FilterEdit->hasFocus());
    EXPECT_EQ(Listed(*page), (std::vector<std::string>{"Поле", "Поляна"}));

    // Viewing: a filter hides what does not match; emptying it shows all.
    maps.FilterEdit->setText("поля");
    // The match ignores case: "поля" finds "Поляна". "Поле" shares only its first three letters
    // and is hidden.
    EXPECT_EQ(Listed(*page), std::vector<std::string>{"Поляна"});
    maps.FilterEdit->setText("");
    EXPECT_EQ(Listed(*page), (std::vector<std::string>{"Поле", "Поляна"}));

    // Editing: every area with maps, vector maps first; checks from the project.
    ToggleEditMode(*page);
    EXPECT_EQ(maps.Model().Mode(), ProjectPageEditing);
    EXPECT_FALSE(page->Modified());
    EXPECT_EQ(maps.MapsTreeView->Checkboxes(), cbmHierarchical);
    // "Пусто" has no maps and is left out. "Лес южный" comes last in its area because it is a
    // raster map.
    EXPECT_EQ(Listed(*page), (std::vector<std::string>{"Лес", "Лес/Лес северный", "Лес/Поляна", "Лес/Лес южный",
                                                       "Юг", "Юг/Поле"}));
    const QTreeWidget& tree = *maps.MapsTreeView;
    // One of the three maps of "Лес" is in the project, so its box is indeterminate. The only map
    // of "Юг" is in the project, so that box is fully checked.
    EXPECT_EQ(NodeStateIndex(ItemAt(tree, "Лес")), NODE_INDETERMINATE);
    EXPECT_EQ(NodeStateIndex(ItemAt(tree, "Лес/Поляна")), NODE_CHECKED);
    EXPECT_EQ(NodeStateIndex(ItemAt(tree, "Лес/Лес южный")), NODE_UNCHECKED);
    EXPECT_EQ(NodeStateIndex(ItemAt(tree, "Юг")), NODE_CHECKED);
    EXPECT_EQ(ItemAt(tree, "Лес")->data(0, TreeImageIndexRole).toInt(), ExplorerIconArea);
    EXPECT_EQ(ItemAt(tree, "Лес/Лес южный")->data(0, TreeImageIndexRole).toInt(), ExplorerIconRasterMap);
    EXPECT_EQ(ItemAt(tree, "Юг/Поле")->data(0, TreeImageIndexRole).toInt(), ExplorerIconVectMap);

    // An area matching by name shows only its matching maps.
    maps.FilterEdit->setText("лес");
    // "Поляна" is hidden although its area matches: a matching area does not bring in all of its
    // maps.
    EXPECT_EQ(Listed(*page), (std::vector<std::string>{"Лес", "Лес/Лес северный", "Лес/Лес южный"}));
    maps.FilterEdit->setText("");
    // Two areas and four maps make six items.
    EXPECT_EQ(Listed(*page).size(), 6u);

    // Back to viewing: the list is the checked maps, still nothing modified.
    ToggleEditMode(*page);
    EXPECT_EQ(maps.Model().Mode(), ProjectPageViewing);
    EXPECT_EQ(Listed(*page), (std::vector<std::string>{"Поле", "Поляна"}));
    EXPECT_FALSE(page->Modified());

    // Only areas and maps have nodes.
    TLayer* const layer = db_.CreateLayer(north_->ID(), "Слой", 0, 0);
    // A layer is accepted by AddObject's parameter type, so the refusal comes at run time, as an
    // exception naming the class.
    EXPECT_EQ(MessageOf<Exception>([&] { maps.Model().AddObject(layer); }),
              "Ошибка добавления объекта класса TLayer");
}

TEST_F(ProjectPageServerTest, HierarchicalChecksApplyAndTheSecondClientReadsTheList) {
    MakeAreas();
    TBrowsedProjectProperties* const page = ShowPage(view_, project_->ID());
    ASSERT_NE(page, nullptr);
    TXTreeView& tree = *page->MapsFrame()->MapsTreeView;
    ToggleEditMode(*page);
    // Checking an area checks all of its maps. Unchecking the only map of "Юг" clears the area's
    // box as well, rather than leaving it indeterminate.
    tree.SetCheckState(ItemAt(tree, "Лес"), NODE_CHECKED);
    EXPECT_EQ(NodeStateIndex(ItemAt(tree, "Лес/Лес южный")), NODE_CHECKED);
    tree.SetCheckState(ItemAt(tree, "Юг/Поле"), NODE_UNCHECKED);
    EXPECT_EQ(NodeStateIndex(ItemAt(tree, "Юг")), NODE_UNCHECKED);
    // The areas' boxes stay right when a filter shows the items again.
    page->MapsFrame()->FilterEdit->setText("поле");
    page->MapsFrame()->FilterEdit->setText("");
    // The filter "поле" matches no map of "Лес", so the boxes must come from the kept checks and
    // not from the items that were visible last.
    EXPECT_EQ(NodeStateIndex(ItemAt(tree, "Юг")), NODE_UNCHECKED);
    EXPECT_EQ(NodeStateIndex(ItemAt(tree, "Лес")), NODE_CHECKED);
    // The edit starts once the check event is over.
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(page->Modified());
    EXPECT_TRUE(page->LockHeld());
    // The new name and the changed map list go through one apply.
    page->ProjectName->setText("Лесной проект");
    ASSERT_TRUE(form_->Browser().ApplyProperties());
    EXPECT_EQ(project_->Name, "Лесной проект");
    // All three maps of "Лес" are in after its box was checked, and "Поле" is out.
    const std::vector<std::string> expected = SortedIDs({north_, glade_, southern_});
    EXPECT_EQ(ContentMaps(*project_), expected);

    MakeTestUser(db_.DbClient(), "Петров");
    // This client opens after the apply, so it reads the finished list from the server instead of
    // being notified of it.
    TGisDatabase other;
    Open(other, "Петров");
    auto* const seen = dynamic_cast<TProject*>(other.GetProvider(sokProjects).FindObject(project_->ID()));
    ASSERT_NE(seen, nullptr);
    EXPECT_EQ(seen->Name, "Лесной проект");
    EXPECT_EQ(ContentMaps(*seen), expected);

    // A later change reaches the open client.
    ASSERT_TRUE(Pump(db_, [&] { return page->MapsFrame()->Model().Mode() == ProjectPageViewing; }));
    // Toggling flips the mode, so the page must be back in viewing first, hence the wait above.
    // Toggling too early would leave the editing mode instead of entering it.
    ToggleEditMode(*page);
    tree.SetCheckState(ItemAt(tree, "Лес/Поляна"), NODE_UNCHECKED);
    // Lets the posted start of the edit run; until then the apply would have no edit to work on.
    QCoreApplication::sendPostedEvents();
    ASSERT_TRUE(form_->Browser().ApplyProperties());
    const std::vector<std::string> after = SortedIDs({north_, southern_});
    EXPECT_EQ(ContentMaps(*project_), after);
    // The same project object is checked again, without reopening the database: pumping the second
    // client has to bring its entries up to date.
    EXPECT_TRUE(Pump(other, [&] { return ContentMaps(*seen) == after; }));
}

TEST_F(ProjectPageServerTest, AProjectOfTheSecondClientIsAddedUnderItsArea) {
    MakeAreas();
    form_ = ShowExploreDbForm(&view_, project_->ID());
    TGisDbBrowser& browser = form_->Browser();
    // The rights on the area are written before the second client opens, as it needs them to
    // create a project there.
    WriteRights(MakeTestUser(db_.DbClient(), "Петров"), forest_->ID(), 0x0FFFFFFF, 0);
    TGisDatabase other;
    Open(other, "Петров");
    TProject* const made = other.CreateProject(forest_->ID(), "Второй проект");
    // The project was made by another client, so it reaches this browser only while messages for
    // db_ are being handled.
    ASSERT_TRUE(Pump(db_, [&] { return browser.FindObject(made->ID()) != nullptr; }));
    auto* const item = dynamic_cast<TBrowsedProject*>(browser.FindObject(made->ID()));
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->GetImageIndex(), ExplorerIconProject);
    EXPECT_FALSE(item->HasChildren());
    EXPECT_EQ(browser.GetParentObject(item)->GetID(), forest_->ID());
    browser.SelectObject(made->ID());
    auto* const page = dynamic_cast<TBrowsedProjectProperties*>(browser.CurrentPage());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->ProjectName->text().toStdString(), "Второй проект");
    // A new project has no entries, so its viewing list is empty.
    EXPECT_TRUE(Listed(*page).empty());
}

TEST_F(ProjectPageServerTest, EditModeWithoutRightsRaisesAndKeepsTheList) {
    MakeAreas();
    TUserSession petrov;
    // Viewing and changing the project are allowed, but including maps is denied, and that is
    // enough to refuse the editing mode.
    ShowPageAsUser(petrov, StoredObjectViewRight | StoredObjectChangeRight, zeaoProjectIncludeMaps);
    TBrowsedProjectProperties* const page = petrov.Page;
    ASSERT_NE(page, nullptr);
    TBrowsedProjectFrame& maps = *page->MapsFrame();
    ToggleEditMode(*page);
    EXPECT_EQ(prompter_->Shown, std::vector<std::string>{ProjectNoEditRightsText});
    // The trigger has already flipped the button, and the refusal does not flip it back: the
    // button is checked while the model is still viewing.
    EXPECT_TRUE(maps.ActionEditProjectState->isChecked());
    EXPECT_EQ(maps.Model().Mode(), ProjectPageViewing);
    EXPECT_EQ(Listed(*page), (std::vector<std::string>{"Поле", "Поляна"}));
    // Called directly, the refusal arrives as an exception. Through the action the same text ended
    // up in the prompter.
    EXPECT_EQ(MessageOf<Exception>([&] { page->EditModeChanged(); }), ProjectNoEditRightsText);
    EXPECT_FALSE(page->Modified());
}

TEST_F(ProjectPageServerTest, ACheckWithoutTheChangeRightIsRevertedAfterTheCheckEvent) {
    MakeAreas();
    TUserSession petrov;
    // The reverse case: both map rights are granted, so the editing mode opens, but the project
    // itself may not be changed, so the edit cannot begin.
    ShowPageAsUser(petrov, StoredObjectViewRight | zeaoProjectIncludeMaps | zeaoProjectExcludeMaps,
                   StoredObjectChangeRight);
    TBrowsedProjectProperties* const page = petrov.Page;
    ASSERT_NE(page, nullptr);
    TXTreeView& tree = *page->MapsFrame()->MapsTreeView;
    ToggleEditMode(*page);
    ASSERT_EQ(page->MapsFrame()->Model().Mode(), ProjectPageEditing);
    tree.SetCheckState(ItemAt(tree, "Лес"), NODE_CHECKED);
    // The check only posts the start of the edit, so the refusal cannot appear before the posted
    // events are sent.
    EXPECT_TRUE(prompter_->Shown.empty());
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(prompter_->Shown, std::vector<std::string>{StoredObjectNoChangeRightText});
    EXPECT_FALSE(page->Modified());
    // The refused edit takes the page back to viewing with the project's own two maps, and the
    // check on "Лес" is dropped.
    EXPECT_EQ(page->MapsFrame()->Model().Mode(), ProjectPageViewing);
    EXPECT_EQ(Listed(*page), (std::vector<std::string>{"Поле", "Поляна"}));
}

TEST_F(ProjectPageServerTest, ARefusedInclusionFailsTheApplyAfterTheExclusions) {
    MakeAreas();
    constexpr uint32_t all = StoredObjectViewRight | StoredObjectChangeRight | zeaoProjectIncludeMaps |
                             zeaoProjectExcludeMaps;
    TUserSession petrov;
    ShowPageAsUser(petrov, all, 0);
    TBrowsedProjectProperties* const page = petrov.Page;
    ASSERT_NE(page, nullptr);
    TXTreeView& tree = *page->MapsFrame()->MapsTreeView;
    ToggleEditMode(*page);
    ASSERT_EQ(page->MapsFrame()->Model().Mode(), ProjectPageEditing);
    // One exclusion and one inclusion are prepared, so the outcome shows which of the two was
    // carried out.
    tree.SetCheckState(ItemAt(tree, "Юг/Поле"), NODE_UNCHECKED);
    tree.SetCheckState(ItemAt(tree, "Лес/Лес северный"), NODE_CHECKED);
    QCoreApplication::sendPostedEvents();
    ASSERT_TRUE(page->Modified());

    // This is the session's own copy of the project, whose access control follows that user's
    // rights; project_ belongs to db_.
    TProject* const seen = page->MapsFrame()->Model().Project();
    // The right is withdrawn only after the edit has begun, since without it the editing mode
    // would not open. The wait makes sure the session knows of the change before it applies.
    WriteRights(petrov.UserID, project_->ID(), all & ~zeaoProjectIncludeMaps, zeaoProjectIncludeMaps);
    ASSERT_TRUE(Pump(petrov.Db, [&] { return !seen->GetAccessControl().HasRights(zeaoProjectIncludeMaps); }));
    EXPECT_FALSE(form_->Browser().ApplyProperties());
    EXPECT_EQ(prompter_->Shown.back(), "У Вас нет прав включать карты в проект");
    // The project had "Поляна" and "Поле". "Поле" is gone and "Лес северный" was not added, so the
    // exclusions ran first and were kept when the inclusion failed.
    EXPECT_EQ(ContentMaps(*seen), SortedIDs({glade_}));
    // A failed apply leaves the page modified.
    EXPECT_TRUE(page->Modified());
}

// The list shows only the included maps: the button that lists every map says so in words.
TEST(ProjectPageFrameTest, TheEditModeButtonIsCaptionedBesideItsIcon) {
    TBrowsedProjectFrame frame(nullptr);
    // The cast gives null if the toolbar has no widget for the action or shows it as something
    // other than a tool button.
    auto* const button = qobject_cast<QToolButton*>(frame.ToolBar->widgetForAction(frame.ActionEditProjectState));
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
    EXPECT_EQ(button->text().toStdString(), "Изменить состав карт");
    EXPECT_FALSE(button->icon().isNull());
    EXPECT_EQ(button->toolTip().toStdString(), "Включить/выключить режим редактирования проекта");
}

// However narrow the page, the filter's hint shows whole.
TEST(ProjectPageFrameTest, TheFilterHintShowsWholeOnANarrowPage) {
    TBrowsedProjectFrame frame(nullptr);
    frame.resize(120, 300);
    // The frame is shown and the pending events are handled so that the layout settles before
    // widths are measured.
    frame.show();
    QCoreApplication::processEvents();
    const QString hint = QString::fromUtf8(ProjectFilterPrompt);
    // The box must be at least as wide as the hint in its own font plus two pixels, even when the
    // frame is asked to be only 120 wide.
    EXPECT_GE(frame.FilterEdit->width(), frame.FilterEdit->fontMetrics().horizontalAdvance(hint) + 2);
    EXPECT_EQ(CutTexts(frame), std::vector<std::string>{});
}

} // namespace
} // namespace korvo::test
