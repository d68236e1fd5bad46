// The map-object properties window on the test KorvoServer, bound to the
// project map window's host (a project view, a selection, the map window)
// and watched by a second client: the attribute boxes and their order, the
// table order dialog, attribute edits applied in one transaction, locking
// against the second client, the notifications, the links walk and the pages.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QTabWidget>
#include <QTreeWidget>
#include <QtTest/QTest>

#include <functional>
#include <optional>
#include <memory>
#include <string>
#include <vector>

#include "baseui/Application.h"
#include "baseui/Prompter.h"
#include "baseui/ScriptedPrompter.h"
#include "editing/LayerEditors.h"
#include "editing/ProjectMapWindows.h"
#include "explorer/MapObjectProperties.h"
#include "explorer/SemTableOrders.h"
#include "model/Areas.h"
#include "model/GisAccessProviders.h"
#include "model/GisDatabases.h"
#include "model/Layers.h"
#include "model/MapObjectsClients.h"
#include "model/Maps.h"
#include "model/ProjectViews.h"
#include "model/Projects.h"
#include "model/SelectedObjects.h"
#include "model/SemTables.h"
#include "model/Shapes.h"
#include "model/Styles.h"
#include "model/TopoLinks.h"
#include "model/UndoManagers.h"
#include "platform/MessageQueue.h"
#include "platform/UIServices.h"
#include "remote/AccessProvider.h"
#include "render/AutomationCalls.h"
#include "support/ErrorBoxRecorders.h"
#include "support/KorvoServerSessions.h"
#include "support/ModalForms.h"
#include "support/ProgConfigFolder.h"
#include "support/TestSemTables.h"

namespace korvo::test {
namespace {

// Drives the properties form against a live test server through two connections: db_ feeds the
// window under test, while second_ acts as another user who reads, locks and changes the same
// data. MakeScene comes first in a test, because the layer, style and table pointers are null and
// the object ids empty until it has run. After that Select moves the selection the form follows,
// EditValue types into a grid, and Until serves messages from both connections until the expected
// effect appears. Errors raised by triggered actions collect in errors_, which the tests compare
// with the list they expect.
class MapObjectPropertiesServerTest : public ::testing::Test {
protected:
    // The library and the unit's initialization are set up once for the suite, before the first
    // fixture is constructed, so the tests share one library_ instance.
    static void SetUpTestSuite() {
        library_ = std::make_unique<TAutomationLibrary>();
        InitMapObjectPropertiesUnit();
    }
    static void TearDownTestSuite() { library_.reset(); }
    static inline std::unique_ptr<TAutomationLibrary> library_;

    MapObjectPropertiesServerTest() {
        info_ = FixtureDbInfo(server_);
        // The former services are kept so the destructor can put them back; otherwise later tests
        // would go on reporting into this fixture's recorder.
        previousServices_ = SetUIServices(errors_);
        // The handler captures this, so the destructor must clear it before the fixture goes away.
        // It is also how an exception from a triggered action becomes an entry in errors_ that a
        // test can compare.
        Application().OnException = [this](const std::exception& error) { errors_->Errors.emplace_back(error.what()); };
    }
    ~MapObjectPropertiesServerTest() override {
        // The form goes first, then the map window it is bound to. Both are removed in the
        // destructor's body because the view, selection and databases they work with are members,
        // destroyed only after the body ends.
        if (TMapObjectPropertiesForm* form = MapObjectPropertiesForm()) delete form;
        window_.reset();
        Application().OnException = nullptr;
        SetUIServices(previousServices_);
    }

    // Connection data and user name are set before SetActive, which opens the connection with
    // them. Without a name the test administrator logs on.
    void Open(TGisDatabase& db, const std::string& userName = kTestAdministratorName) {
        db.SetDbInfo(info_.Get());
        db.SetLogonName(userName);
        db.SetActive(true);
    }
    // Creates an object in layer_ with one rectangular shape per pair and commits it in its own
    // transaction. The order of the pairs becomes the shape order, so for A index 0 is the border
    // and index 1 the label. CreateObject fills in the id that is returned.
    std::string NewObject(const std::vector<std::pair<Geomet::TDRect, TStyle*>>& shapes) {
        const ComPtr<IDataTransaction> t = db_.StartTransaction(nullptr, "Создание", false);
        TShapeList list(&db_.GetProvider(sokStyles));
        for (const auto& [rect, style] : shapes) {
            auto shape = std::make_unique<TShape>(&db_.GetProvider(sokStyles));
            shape->Contour().AddRect(rect, true);
            shape->SetStyle(style);
            list.Add(std::move(shape));
        }
        std::string id;
        t->CreateObject(layer_, "", &list, nullptr, nullptr, id);
        t->Commit();
        return id;
    }
    // One map of one layer in the project, two attribute tables, objects A
    // (a 2 x 3 rectangle and a label shape), B and C, A linked to B and C;
    // the map window's host over it and a second client.
    void MakeScene() {
        Open(db_);
        TArea* area = db_.CreateArea("Участок", {0, 0, 100, 100}, 0, 0);
        TProject* project = db_.CreateProject(area->ID(), "Проект");
        TVectMap* map = db_.CreateVectMap(area->ID(), "Карта", 0, 1e9);
        project->AddMap(map->ID());
        layer_ = db_.CreateLayer(map->ID(), "Слой", 0, 1e9);
        // The two styles differ in zestDefineGeometry: shapes of the border style count towards
        // area and perimeter, shapes of the label style, created with 0, do not. The shapes page
        // test relies on this.
        border_ = db_.CreateStyle(layer_->ID(), "Граница", zestDefineGeometry, {});
        label_ = db_.CreateStyle(layer_->ID(), "Подпись", 0, {});
        TSemDataClient& client = db_.SemDataClient();
        // The database tables come first, since the attribute tables created below refer to them
        // by name. ID is not shown as a grid column, so in SVOISTVA column 0 is KOD and column 1
        // is NAME.
        MakeSemTablesTable(client, "SVOISTVA", {{"ID", "String", 12}, {"KOD", "Integer"}, {"NAME", "String", 60}});
        MakeSemTablesTable(client, "OBSLED",
                           {{"ID", "String", 12}, {"SIMID", "String", 12}, {"NOTE", "String", 80}},
                           SemLinkOneToMany);
        props_ = db_.CreateSemTable(layer_->ID(), "Свойства", "SVOISTVA", SemLinkOneToOne);
        inspections_ = db_.CreateSemTable(layer_->ID(), "Обследования", "OBSLED", SemLinkOneToMany);
        // The border of A spans 1..3 by 1..4, which gives area 2 * 3 = 6 and perimeter 2 * (2 + 3)
        // = 10. The label square is 1 by 1, so counting it by mistake would change both figures.
        a_ = NewObject({{{1, 1, 3, 4}, border_}, {{1, 1, 2, 2}, label_}});
        b_ = NewObject({{{10, 10, 11, 11}, border_}});
        c_ = NewObject({{{20, 20, 21, 21}, border_}});
        // The links grid is expected to list B before C, in the order the links are added here.
        db_.TopoLinks().AddLink(a_, b_);
        db_.TopoLinks().AddLink(a_, c_);

        // The selection holds object ids and asks this callback for the layer of an object, so it
        // has to be set before anything is selected.
        selection_.SetOnGetLayerID([this](const TID& id) { return db_.MapObjects().GetObjectLayerID(id); });
        view_.SetDatabase(&db_);
        window_ = std::make_unique<TProjectMapWindow>(nullptr, &queue_);
        window_->resize(200, 150);
        window_->SetProjectView(&view_);
        window_->SetSelectedObjects(&selection_);
        // The project is chosen last, when the map window already holds both the view and the
        // selection.
        view_.SetProjectID(project->ID());

        // An administrator: the server enforces the rights of his changes.
        MakeTestUser(db_.DbClient(), "Петров", {"000000000004"});
        // This user was created through db_ just above, so the second logon can only follow it.
        // His name is what the refusal messages are later checked for.
        Open(second_, "Петров");
    }
    TMapObjectPropertiesForm& Form() { return *ShowMapObjectPropertiesForm(*window_); }
    // The second argument is the shape index: passing 1 makes the form show shape 1, while -1
    // selects the object without naming a shape.
    void Select(const std::string& id) { selection_.SelectOnly(id, -1, 0); }
    // Serves both clients' notifications until done holds.
    bool Until(const std::function<bool()>& done) {
        // Both connections are served before done is evaluated, so the condition sees the effects
        // of messages that have just arrived. The result is false when the condition was not met,
        // so callers must check it.
        return PumpMessagesUntil(queue_, [&] {
            db_.DbClient().ProcessServerMessages();
            second_.DbClient().ProcessServerMessages();
            return done();
        });
    }
    // The box of a table, by caption.
    static TSemDataBox* BoxOf(TMapObjectPropertiesForm& form, const char* caption) {
        // A linear search that returns the first box with this caption, or null when there is
        // none. Tests use the null result to check whether a box is present.
        for (int i = 0; i < form.SemDataBox->BoxCount(); ++i)
            if (form.SemDataBox->SemBox(i)->Caption() == QString::fromUtf8(caption)) return form.SemDataBox->SemBox(i);
        return nullptr;
    }
    static std::vector<std::string> BoxCaptions(const TObjPropBoxSet& set) {
        std::vector<std::string> captions;
        for (int i = 0; i < set.BoxCount(); ++i) captions.push_back(set.GetBox(i)->Caption().toStdString());
        return captions;
    }
    // An edit as the grid makes it for the user: inside its edit bracket.
    static void EditValue(TSemDataBoxGrid& grid, int col, int row, const Variant& value) {
        // The bracket matters: the form takes the object's lock and enables its apply and revert
        // actions in response to an edit made this way. The column comes before the row, so (1, 0)
        // in the properties grid is NAME of the first record.
        grid.BeginEdit();
        grid.TableData().SetValue(col, row, value);
        grid.EndEdit();
    }
    // The one-to-one table's NAME as the second client reads it.
    std::string NameSeenBySecond(const std::string& id) {
        // Loads the values anew through the second connection, so the result shows what is stored
        // and not what the window displays. Two markers keep the empty cases apart: "<нет>" when
        // the object has no record in the table, "<null>" when the record exists but NAME is null.
        TObjectSemData data;
        second_.SemDataClient().LoadObjectSemData(id, data);
        const TObjectSemTableData* entry = data.FindTable(props_->ID());
        if (!entry || entry->Records.empty()) return "<нет>";
        const Variant value = entry->GetValue("NAME", 0);
        return value.IsNull() ? "<null>" : value.AsString();
    }
    // Finds the grid again at each call, because selecting another object or reloading the tables
    // may replace the boxes and leave an earlier reference behind.
    TSemDataBoxGrid& PropsGrid(TMapObjectPropertiesForm& form) {
        TSemDataBox* box = BoxOf(form, "Свойства");
        EXPECT_NE(box, nullptr);
        return *box->SemGrid();
    }

    const std::shared_ptr<TErrorBoxRecorder> errors_ = std::make_shared<TErrorBoxRecorder>();
    std::shared_ptr<TUIServices> previousServices_;
    TMessageQueue queue_;
    TProgConfigFolder config_;
    // Declared before the two databases, so it is destroyed after them: members go in reverse
    // order, and the clients disconnect while the server still exists.
    TKorvoServerFixture server_;
    ComPtr<TDbInfo> info_;
    TGisDatabase db_;
    TGisDatabase second_;
    TProjectView view_;
    TSelectedObjectList selection_;
    // Reset by hand in the destructor, after the form and before the view and selection it was
    // given.
    std::unique_ptr<TProjectMapWindow> window_;
    // These pointers come from db_ and are not deleted here. They belong to that connection, so
    // code working through another one must look up its own object by ID.
    TLayer* layer_ = nullptr;
    TStyle* border_ = nullptr;
    TStyle* label_ = nullptr;
    TSemTable* props_ = nullptr;
    TSemTable* inspections_ = nullptr;
    std::string a_, b_, c_;
};

// ---- order

TEST_F(MapObjectPropertiesServerTest, BoxOrderFollowsTheStoredListAndDropsRemovedTables) {
    MakeScene();
    MakeSemTablesTable(db_.SemDataClient(), "PROBY", {{"ID", "String", 12}, {"VES", "Float"}});
    TSemTable* third = db_.CreateSemTable(layer_->ID(), "Пробы", "PROBY", SemLinkOneToOne);
    // Only the third table is named in the stored list. The two unlisted tables must still get
    // boxes, placed after it.
    view_.Prefs().WriteStringList(layer_->ID(), MapObjDataOrderPref, {third->ID()}, psUser);
    Select(a_);
    TMapObjectPropertiesForm& form = Form();
    // The others follow in the layer's own order.
    const TSemTableList& tables = layer_->SemTables();
    ASSERT_EQ(tables.Count(), 3);
    std::vector<std::string> expected{"Пробы"};
    for (int i = 0; i < tables.Count(); ++i)
        if (tables.GetItem(i) != third) expected.push_back(tables.GetItem(i)->Name);
    EXPECT_EQ(BoxCaptions(*form.SemDataBox), expected);

    // An identifier of a table the layer no longer has is dropped.
    const std::string first = tables.GetItem(0)->ID(), last = tables.GetItem(2)->ID();
    // The list holds an unknown id and the last of three tables. The unknown one is skipped, the
    // last table comes first and the unlisted ones keep their order, so layer indexes 0, 1, 2 are
    // shown as 2, 0, 1.
    view_.Prefs().WriteStringList(layer_->ID(), MapObjDataOrderPref, {"000000000XYZ", last}, psUser);
    EXPECT_EQ(LoadSemTableBoxOrder(view_.Prefs(), *layer_, MapObjDataOrderPref),
              (std::vector<std::string>{last, first, tables.GetItem(1)->ID()}));
    // The boxes already exist, so they are told to read the changed list again; the captions must
    // match the order just returned by LoadSemTableBoxOrder.
    form.SemDataBox->LoadOrder(view_.Prefs());
    EXPECT_EQ(BoxCaptions(*form.SemDataBox),
              (std::vector<std::string>{tables.GetItem(2)->Name, tables.GetItem(0)->Name, tables.GetItem(1)->Name}));
    EXPECT_EQ(errors_->Errors, std::vector<std::string>{});
}

TEST_F(MapObjectPropertiesServerTest, OrderDialogWritesOnlyChanges) {
    MakeScene();
    TProjectPrefs& prefs = view_.Prefs();
    const std::string key = "Тест\\Порядок";
    // The layer's own order of its two tables.
    const std::string one = layer_->SemTables().GetItem(0)->ID(), many = layer_->SemTables().GetItem(1)->ID();
    // One dialog run: drive works the form and must close it, ok tells whether it should end with
    // mrOk, and user and all are the lists expected in the preferences afterwards.
    struct TCase {
        const char* name;
        bool isAdmin;
        std::function<void(TSemTableOrderForm&)> drive;
        bool ok;
        std::vector<std::string> user, all;  // scope 1 and scope 0 lists afterwards ("-" when none)
    };
    const std::vector<std::string> none{"-"};
    const auto list = [&](TPrefsScope scope) {
        // A stored list is recognized by its key with "Кол" appended. Testing this first tells a
        // scope with no list, shown as "-", from one that holds a list.
        if (!prefs.DoKeyExists(scope, layer_->ID(), key + "Кол")) return none;
        return prefs.ReadStringList(layer_->ID(), key, scope);
    };
    // The cases share one preferences object and run in this order, so each starts from what the
    // previous ones stored. Reordering them or inserting one changes the starting order and the
    // expected lists below.
    const std::vector<TCase> cases = {
        {"no change writes nothing", false, [](TSemTableOrderForm& f) { f.SaveChangesClick(); }, false, none, none},
        {"own order", false,
         [](TSemTableOrderForm& f) {
             // The dialog starts with {one, many}. Moving the second row by -1 gives {many, one},
             // stored for this user alone.
             f.XTreeView->setCurrentItem(f.XTreeView->topLevelItem(1));
             f.MoveSelected(-1);
             f.SaveChangesClick();
         },
         true, {many, one}, none},
        {"all users as administrator", true,
         [](TSemTableOrderForm& f) {
             // This run starts from the user's own {many, one}, so moving the first row down gives
             // {one, many}. Saving it for all users also removes the own list, which is why the
             // user scope is expected to be empty.
             f.XTreeView->setCurrentItem(f.XTreeView->topLevelItem(0));
             f.ActionDown->trigger();
             f.ForAllUsers->click();
             f.SaveChangesClick();
         },
         true, none, {one, many}},
        {"reset deletes the own list", false,
         [](TSemTableOrderForm& f) {
             // The save for all users has already left no own list here. The case checks that a
             // reset still closes with OK and leaves the all-users list as it was.
             f.ActionReset->trigger();
             f.SaveChangesClick();
         },
         true, none, {one, many}},
        {"a non-administrator's tick is refused", false,
         [](TSemTableOrderForm& f) {
             // The refusal is reported as an error and the tick is taken back, but the dialog
             // stays usable: the move that follows is saved to the user's own list and the
             // all-users list keeps {one, many}.
             f.ForAllUsers->click();
             EXPECT_FALSE(f.ForAllUsers->isChecked());
             f.XTreeView->setCurrentItem(f.XTreeView->topLevelItem(1));
             f.MoveSelected(-1);
             f.SaveChangesClick();
         },
         true, {many, one}, {one, many}},
    };
    for (const TCase& c : cases) {
        errors_->Errors.clear();
        TSemTableOrderForm form;
        form.Init(*layer_, prefs, key, c.isAdmin);
        // Stays empty until the dialog finishes, so a drive that fails to close the form stops the
        // test at the assertion below instead of passing with a default result.
        std::optional<int> result;
        QObject::connect(&form, &QDialog::finished, [&](int r) { result = r; });
        c.drive(form);
        ASSERT_TRUE(result) << c.name;
        EXPECT_EQ(*result == mrOk, c.ok) << c.name;
        EXPECT_EQ(list(psUser), c.user) << c.name;
        EXPECT_EQ(list(psGlobal), c.all) << c.name;
        // The one case that should record an error is recognized by the start of its name, so
        // renaming it or naming another case the same way changes what is expected.
        const bool refused = std::string(c.name).starts_with("a non");
        EXPECT_EQ(errors_->Errors, refused ? std::vector<std::string>{SemTableOrderAdminOnlyText}
                                           : std::vector<std::string>{})
            << c.name;
    }
    // The all-users order is what a user without his own sees; his OK
    // without a change writes nothing.
    prefs.WriteStringList(layer_->ID(), key, {many, one}, psGlobal);
    // The last case left an own list, which would hide the all-users order. With it deleted, the
    // dialog must open with {many, one} from the global scope.
    prefs.DeleteStringList(layer_->ID(), key, psUser);
    TSemTableOrderForm form;
    form.Init(*layer_, prefs, key, false);
    EXPECT_EQ(form.CurrentOrder(), (std::vector<std::string>{many, one}));
    form.SaveChangesClick();
    EXPECT_EQ(form.result(), mrCancel);
    EXPECT_EQ(list(psUser), none);
}

TEST_F(MapObjectPropertiesServerTest, TuningDialogReordersTheBoxes) {
    MakeScene();
    Select(a_);
    TMapObjectPropertiesForm& form = Form();
    form.Pages->setCurrentIndex(1);
    // Refreshes the actions directly instead of waiting for the application to become idle; the
    // enabled state is checked right after.
    form.UpdateIdleActions();
    ASSERT_TRUE(form.DataUserTuning->isEnabled());
    // The handler has to be registered before the action is triggered: the dialog is modal, so
    // trigger returns only after the handler has moved the second table up and saved.
    WhenFormModal<TSemTableOrderForm>([](TSemTableOrderForm& f) {
        EXPECT_EQ(f.windowTitle(), QString::fromUtf8("Настройка порядка таблиц"));
        f.XTreeView->setCurrentItem(f.XTreeView->topLevelItem(1));
        f.ActionUp->trigger();
        f.SaveChanges->click();
    });
    const std::vector<std::string> before = BoxCaptions(*form.SemDataBox);
    form.DataUserTuning->trigger();
    EXPECT_EQ(BoxCaptions(*form.SemDataBox), (std::vector<std::string>{before.at(1), before.at(0)}));
    EXPECT_EQ(errors_->Errors, std::vector<std::string>{});
}

TEST_F(MapObjectPropertiesServerTest, BoxesExpandOnlyWithTheViewRight) {
    MakeScene();
    const std::string userID = MakeTestUser(db_.DbClient(), "Сидоров");
    // Replaces the rights of one user on one attribute table; the masks are passed as granted,
    // then denied.
    const auto writeRights = [&](const std::string& objectID, uint32_t granted, uint32_t denied) {
        TAccessRightsList list;
        list.Add(new TAccessRights(kAccountKindUser, userID, granted, denied));
        db_.AccessProvider().SetAccessRights(objectID, "NOID", list);
    };
    // Rights are written before this user logs on, one table denied and the other granted, so his
    // connection starts with them.
    writeRights(props_->ID(), 0, SemTableViewContentRight);
    writeRights(inspections_->ID(), SemTableViewContentRight, 0);
    TGisDatabase sidorov;
    Open(sidorov, "Сидоров");
    // The layer is looked up through his own connection. Using layer_ would bring in the
    // administrator's object, and the rights check would not be his.
    TLayer* layer = static_cast<TLayerProvider&>(sidorov.GetProvider(sokLayers)).FindLayer(layer_->ID());
    ASSERT_NE(layer, nullptr);
    TSemDataBoxSet boxes;
    boxes.SetDatabase(&sidorov);
    boxes.SetLayer(layer);
    boxes.SetObjectID(a_);
    ASSERT_EQ(boxes.BoxCount(), 2);
    auto* closed = static_cast<TSemDataBox*>(boxes.FindBox(props_->ID()));
    auto* open = static_cast<TSemDataBox*>(boxes.FindBox(inspections_->ID()));
    ASSERT_TRUE(closed && open);
    closed->SetExpanded(true);
    // Expanding from code is ignored without the right and raises nothing, so both calls return
    // and the difference shows in Expanded. A click on the header, tried below, has to tell the
    // user why and throws.
    open->SetExpanded(true);
    EXPECT_FALSE(closed->Expanded());
    EXPECT_TRUE(open->Expanded());
    try {
        closed->HeaderClick();
        ADD_FAILURE() << "expanded without the right";
    } catch (const std::exception& error) {
        EXPECT_EQ(std::string(error.what()), ObjPropNoViewRightText);
    }
    EXPECT_FALSE(closed->Expanded());
}

// ---- editing

TEST_F(MapObjectPropertiesServerTest, EditAppliedInOneTransactionWhenAnotherObjectIsSelected) {
    MakeScene();
    Select(a_);
    TMapObjectPropertiesForm& form = Form();
    ASSERT_EQ(form.ObjectID(), a_);
    // Compared after the selection moves, to prove that applying the edit adds exactly one entry
    // to the undo list.
    const int undoBefore = db_.UndoManager().GetCount();
    TSemDataBoxGrid& grid = PropsGrid(form);
    EditValue(grid, 1, 0, Variant("Дом"));
    EXPECT_EQ(form.LockedID(), a_);
    EXPECT_TRUE(form.DataApply->isEnabled());
    EXPECT_TRUE(form.DataRevert->isEnabled());
    EXPECT_EQ(form.DataRevert->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Z));
    // The second client cannot take the lock meanwhile.
    EXPECT_ANY_THROW(second_.MapObjects().LockObject(a_));

    // Selecting another object applies the pending edit of A, releases its lock and then shows B.
    // No apply action is triggered here.
    Select(b_);
    EXPECT_EQ(form.ObjectID(), b_);
    EXPECT_EQ(form.LockedID(), "");
    EXPECT_EQ(db_.UndoManager().GetCount(), undoBefore + 1);
    EXPECT_EQ(db_.UndoManager().GetLastCaption(), MapObjApplyCaption);
    EXPECT_TRUE(Until([&] { return NameSeenBySecond(a_) == "Дом"; }));
    EXPECT_FALSE(form.DataApply->isEnabled());
    // The shortcut is set only while there is something to revert, and it must be cleared along
    // with the pending edit.
    EXPECT_EQ(form.DataRevert->shortcut(), QKeySequence());
    second_.MapObjects().LockObject(a_);  // released
    second_.MapObjects().UnlockObject(a_);

    // Closing applies the pending edit of B and unlocks.
    EditValue(PropsGrid(form), 1, 0, Variant("Сарай"));
    // Closing the form follows the same path as changing the selection: the edit is stored and the
    // lock given up. The second client proves the release by taking the lock itself.
    EXPECT_TRUE(form.close());
    EXPECT_TRUE(Until([&] { return NameSeenBySecond(b_) == "Сарай"; }));
    second_.MapObjects().LockObject(b_);
    second_.MapObjects().UnlockObject(b_);
    EXPECT_EQ(errors_->Errors, std::vector<std::string>{});
}

TEST_F(MapObjectPropertiesServerTest, RevertReloadsAndUnlocksAndALockOfTheSecondClientRefusesTheEdit) {
    MakeScene();
    Select(a_);
    TMapObjectPropertiesForm& form = Form();
    TSemDataBoxGrid& grid = PropsGrid(form);
    EditValue(grid, 1, 0, Variant("Дом"));
    // Reverting drops the typed value, reads the stored one again and unlocks the object. NAME was
    // never stored, so both the cell and the second client's reading come back null.
    form.DataRevert->trigger();
    EXPECT_EQ(form.LockedID(), "");
    EXPECT_TRUE(PropsGrid(form).TableData().GetValue(1, 0).IsNull());
    EXPECT_FALSE(form.DataApply->isEnabled());
    EXPECT_EQ(NameSeenBySecond(a_), "<null>");

    // Петров holds the object: the typing is told who holds it, once, and
    // goes on; «Применить» is refused naming him, keeping what was typed,
    // and stores it once he lets the object go.
    test::ScopedPrompter prompts;
    // The lock is taken before typing, so the window cannot get its own. The two edits that follow
    // must lead to a single message, and the later text must remain in the cell.
    second_.MapObjects().LockObject(a_);
    EditValue(PropsGrid(form), 1, 0, Variant("Чужое"));
    EditValue(PropsGrid(form), 1, 0, Variant("Чужое слово"));
    const std::string busy = "Объект " + a_ + " слоя «Слой» сейчас изменяет пользователь «Петров».";
    ASSERT_EQ(prompts.prompter->asked.size(), 1u);
    // rfind with position 0 tests for a prefix: the message must begin with the sentence naming
    // the holder and may go on after it.
    EXPECT_EQ(prompts.prompter->asked[0].text.rfind(busy, 0), 0u) << prompts.prompter->asked[0].text;
    EXPECT_NE(prompts.prompter->asked[0].text.find(MapObjTypedKeptText), std::string::npos);
    EXPECT_EQ(form.LockedID(), "");
    EXPECT_EQ(PropsGrid(form).TableData().GetValue(1, 0).AsString(), "Чужое слово");
    EXPECT_TRUE(form.DataApply->isEnabled());
    try {
        // Called directly so that the exception reaches this try block. Triggered through the
        // action, it would end up in errors_ instead.
        form.ApplyChanges();
        ADD_FAILURE() << "the apply was not refused";
    } catch (const std::exception& error) {
        EXPECT_EQ(std::string(error.what()).rfind(busy, 0), 0u) << error.what();
    }
    EXPECT_EQ(PropsGrid(form).TableData().GetValue(1, 0).AsString(), "Чужое слово");
    EXPECT_EQ(NameSeenBySecond(a_), "<null>");
    second_.MapObjects().UnlockObject(a_);
    // With the lock released, the same call succeeds with no retyping, which shows that the
    // refused apply left the edit pending.
    form.ApplyChanges();
    EXPECT_TRUE(Until([&] { return NameSeenBySecond(a_) == "Чужое слово"; }));
    EXPECT_EQ(form.LockedID(), "");
}

TEST_F(MapObjectPropertiesServerTest, RowsAddedAndDeletedInTheOneToManyTable) {
    MakeScene();
    Select(a_);
    TMapObjectPropertiesForm& form = Form();
    TSemDataBox* box = BoxOf(form, "Обследования");
    ASSERT_NE(box, nullptr);
    EXPECT_FALSE(box->SemGrid()->Transposed());
    EXPECT_TRUE(PropsGrid(form).Transposed());
    // The row actions work on the active grid, so it is chosen explicitly. Rows can be added to a
    // one-to-many table; making the one-to-one grid active at the end disables the action.
    form.SemDataBox->GridList().SetActiveGrid(box->SemGrid());
    EXPECT_TRUE(form.DataAddRow->isEnabled());
    form.DataAddRow->trigger();
    form.DataAddRow->trigger();
    EXPECT_EQ(box->SemGrid()->TableData().GetRowCount(), 2);
    EditValue(*box->SemGrid(), 0, 0, Variant("Первое"));
    EditValue(*box->SemGrid(), 0, 1, Variant("Второе"));
    form.DataApply->trigger();
    // Counts the stored rows rather than those in the grid: added and deleted rows reach the
    // database only when applied, so two rows must be there now and one after the next apply.
    EXPECT_EQ(db_.SemDataClient().SelectAllRows("OBSLED", {"SIMID"}, false).size(), 2u);
    ASSERT_TRUE(box->SemGrid()->FocusCell(1, 1));
    form.DataDeleteRow->trigger();
    form.DataApply->trigger();
    EXPECT_EQ(db_.SemDataClient().SelectAllRows("OBSLED", {"SIMID"}, false).size(), 1u);
    form.SemDataBox->GridList().SetActiveGrid(&PropsGrid(form));
    EXPECT_FALSE(form.DataAddRow->isEnabled());
    EXPECT_EQ(errors_->Errors, std::vector<std::string>{});
}

TEST_F(MapObjectPropertiesServerTest, FailedApplyKeepsTheEdits) {
    MakeScene();
    Select(a_);
    TMapObjectPropertiesForm& form = Form();
    EditValue(PropsGrid(form), 1, 0, Variant("Дом"));
    // The server goes away after the edit and before the apply, so the store must fail. The error
    // has to be reported while the value, the modified state and the enabled action all stay.
    server_.Kill();
    form.DataApply->trigger();
    EXPECT_FALSE(errors_->Errors.empty());
    EXPECT_TRUE(PropsGrid(form).Modified());
    EXPECT_TRUE(form.DataApply->isEnabled());
    EXPECT_EQ(PropsGrid(form).TableData().GetValue(1, 0).AsString(), "Дом");
    errors_->Errors.clear();
}

// Another user's value stored while this window's edit was open: Apply is
// refused naming him, the cell shows his value, the other changed cell stays
// changed and the next Apply stores it alone.
TEST_F(MapObjectPropertiesServerTest, AValueStoredByAnotherUserSinceItWasShownIsNotOverwritten) {
    MakeScene();
    Select(a_);
    TMapObjectPropertiesForm& form = Form();
    // Two cells are changed on purpose: NAME will meet another user's value and KOD will not, so
    // the test can tell a conflict in one cell from the fate of the other.
    EditValue(PropsGrid(form), 0, 0, Variant(int32_t{7}));
    EditValue(PropsGrid(form), 1, 0, Variant("Дом"));
    TDbTableChange change;
    change.InitUpdate(props_->ID(), "SVOISTVA", 0, {"NAME"}, {"ID"});
    // The row gives the key value first and the updated field after it: ID is A and NAME becomes
    // "Сарай". Only NAME is changed in the database.
    change.AddRow({Variant(a_), Variant("Сарай")});
    second_.SemDataClient().ApplyDataChange(change, NewSemSender());

    form.DataApply->trigger();
    // One conflict gives one error. Its text is checked in parts, because it also contains details
    // that vary from run to run.
    ASSERT_EQ(errors_->Errors.size(), 1u);
    const std::string& text = errors_->Errors[0];
    for (const char* part : {"Значение поля «NAME» не сохранено", "пользователь «Петров» в ",
                             "Сейчас в базе: «Сарай»", "Вы ввели: «Дом»"})
        EXPECT_NE(text.find(part), std::string::npos) << part << " not in: " << text;
    // The conflicting cell takes the stored value and stops being a pending change, while KOD
    // keeps the typed 7 and leaves apply enabled.
    EXPECT_EQ(PropsGrid(form).TableData().GetValue(1, 0).AsString(), "Сарай");
    EXPECT_EQ(PropsGrid(form).TableData().GetValue(0, 0).AsInteger(), 7);
    EXPECT_TRUE(form.DataApply->isEnabled());
    EXPECT_EQ(NameSeenBySecond(a_), "Сарай");
    errors_->Errors.clear();

    // The second apply has KOD alone to store. It must succeed and leave the other user's NAME
    // untouched.
    form.DataApply->trigger();
    EXPECT_EQ(errors_->Errors, std::vector<std::string>{});
    EXPECT_FALSE(form.DataApply->isEnabled());
    EXPECT_EQ(NameSeenBySecond(a_), "Сарай");
    EXPECT_EQ(second_.SemDataClient().SelectValue("SVOISTVA", "KOD", {Variant(a_)}, {"ID"}).AsInteger(), 7);
}

// ---- notifications

TEST_F(MapObjectPropertiesServerTest, SecondClientsTableAndDataChangesReachTheWindow) {
    MakeScene();
    Select(a_);
    TMapObjectPropertiesForm& form = Form();
    ASSERT_EQ(form.SemDataBox->BoxCount(), 2);
    MakeSemTablesTable(second_.SemDataClient(), "PROBY", {{"ID", "String", 12}, {"VES", "Float"}});
    // The new attribute table is made by the second client, so the window can learn of it only
    // through a notification, and the third box appears while messages are being served.
    second_.CreateSemTable(layer_->ID(), "Пробы", "PROBY", SemLinkOneToOne);
    ASSERT_TRUE(Until([&] { return form.SemDataBox->BoxCount() == 3; }));
    EXPECT_NE(BoxOf(form, "Пробы"), nullptr);

    // A data change of a shown table reloads the values.
    const auto writeName = [&](const std::string& id, const std::string& name) {
        // Stores a NAME through the second client: loads the object's values, binds them to that
        // client's own tables, changes column 1 of SVOISTVA and commits the difference from what
        // was loaded.
        TObjectSemData stored;
        second_.SemDataClient().LoadObjectSemData(id, stored);
        auto data = std::make_unique<TMapObjectSemData>();
        TLayer* layer = static_cast<TLayerProvider&>(second_.GetProvider(sokLayers)).FindLayer(layer_->ID());
        data->BindTables(layer->SemTables());
        data->LoadValues(stored);
        for (int i = 0; i < data->Count(); ++i)
            if (data->GetTable(i)->AttributeTable()->TableName == "SVOISTVA") data->GetTable(i)->SetValue(1, 0, Variant(name));
        const ComPtr<IDataTransaction> t = second_.StartTransaction(nullptr, "Правка", false);
        data->WriteChanges(*t, true, stored);
        t->Commit();
    };
    writeName(a_, "Извне");
    ASSERT_TRUE(Until([&] {
        const Variant name = PropsGrid(form).TableData().GetValue(1, 0);
        // The null test comes first because the condition is evaluated repeatedly, also before the
        // new value has arrived, when the cell is still empty.
        return !name.IsNull() && name.AsString() == "Извне";
    }));

    // Not while an object is locked for editing (the server refuses changes
    // of the locked object itself; this is one of another object of the
    // table): the pending edit stays.
    int dataChanges = 0;
    // Counts data-change notifications of kind 5 on the window's own connection. Without it the
    // checks below could pass simply because the notification had not arrived yet.
    TDbTableNotifyClient counter(
        [&](bool, int32_t kind, const TDbTableChangeArray&, int32_t, const std::string&, const std::string&) {
            dataChanges += kind == 5;
        });
    db_.DbClient().DbTableNotifyList.AddClient(&counter);
    EditValue(PropsGrid(form), 0, 0, Variant(int32_t{7}));
    ASSERT_EQ(form.LockedID(), a_);
    // Changes B while A is locked. The table is the same, so the window is notified, yet it must
    // not reload and lose the pending KOD of A.
    writeName(b_, "Пока заблокирован");
    ASSERT_TRUE(Until([&] { return dataChanges > 0; }));
    // The counter is a local object whose callback refers to a local variable, so it is detached
    // as soon as it has served its purpose.
    counter.DetachAll();
    EXPECT_EQ(PropsGrid(form).TableData().GetValue(1, 0).AsString(), "Извне");
    EXPECT_EQ(PropsGrid(form).TableData().GetValue(0, 0).AsInteger(), 7);
    EXPECT_TRUE(form.DataApply->isEnabled());
    // Reverting reloads the stored values: KOD was never stored and becomes null again.
    form.DataRevert->trigger();
    EXPECT_TRUE(PropsGrid(form).TableData().GetValue(0, 0).IsNull());
    EXPECT_EQ(form.LockedID(), "");
    EXPECT_EQ(errors_->Errors, std::vector<std::string>{});
}

TEST_F(MapObjectPropertiesServerTest, RestructuredTableReloadsItsBoxAndADeletedTableLosesIt) {
    MakeScene();
    Select(a_);
    TMapObjectPropertiesForm& form = Form();
    // SVOISTVA has three fields but two columns, since ID is not shown. The added field must
    // therefore appear as column 2.
    ASSERT_EQ(PropsGrid(form).TableData().GetColumnCount(), 2);
    TSemTableDefUpdate update;
    update.Init("SVOISTVA", "SVOISTVA", "", props_->ID(), SemLinkOneToOne, SemLinkOneToOne);
    // The first two values are the field's old and new names. Equal names keep a field, and the
    // empty old name in the last entry adds PRIM as a new one.
    update.FieldUpdates.push_back({"ID", "ID", SemTablesType("String"), 12, 0, true});
    update.FieldUpdates.push_back({"KOD", "KOD", SemTablesType("Integer"), 0, 0, false});
    update.FieldUpdates.push_back({"NAME", "NAME", SemTablesType("String"), 60, 0, false});
    update.FieldUpdates.push_back({"", "PRIM", SemTablesType("String"), 20, 0, false});
    second_.SemDataClient().UpdateTableDef(update, 0);
    ASSERT_TRUE(Until([&] { return PropsGrid(form).TableData().GetColumnCount() == 3; }));
    EXPECT_EQ(PropsGrid(form).TableData().GetSemColumn(2)->FieldName(), "PRIM");

    // The table is looked up through the second connection, so the deletion comes from that client
    // and the window hears of it by notification.
    TSemTable* gone =
        static_cast<TSemTableProvider&>(second_.GetProvider(sokSemTables)).FindSemTable(inspections_->ID());
    ASSERT_NE(gone, nullptr);
    gone->Delete();
    ASSERT_TRUE(Until([&] { return form.SemDataBox->BoxCount() == 1; }));
    EXPECT_EQ(form.SemDataBox->GetBox(0)->BoxID(), props_->ID());
    EXPECT_EQ(errors_->Errors, std::vector<std::string>{});
}

// ---- links

TEST_F(MapObjectPropertiesServerTest, LinksGoBackAndDeletedObjects) {
    MakeScene();
    Select(a_);
    TMapObjectPropertiesForm& form = Form();
    // Page 3 holds the links. The boxes are filled when it becomes the current page and freed when
    // it is left, so the page is selected again before the links are checked after a change of
    // object.
    form.Pages->setCurrentIndex(3);
    ASSERT_TRUE(form.LinksBack->Active());
    // B and C are in the same layer, so they share one box captioned with the layer's name.
    ASSERT_EQ(form.LinksBack->BoxCount(), 1);
    TLinksGrid* grid = form.LinksBack->LinksBox(0)->LinksGrid();
    EXPECT_EQ(form.LinksBack->LinksBox(0)->Caption(), QString::fromUtf8("Слой"));
    EXPECT_EQ(grid->IDs(), (std::vector<std::string>{b_, c_}));
    // Neither linked object has attribute values, so the cell shows the text for an empty value.
    EXPECT_EQ(grid->Table()->GetValue(0, 0).AsString(), LinksEmptyValueText);
    form.UpdateIdleActions();
    EXPECT_FALSE(form.LinksPrev->isEnabled());

    form.LinksBack->GridList().SetActiveGrid(grid);
    // Cell (1, 1) yields B, the first entry of IDs(), so focus coordinates are one ahead of the
    // table's row index 0.
    ASSERT_TRUE(grid->FocusCell(1, 1));
    EXPECT_EQ(form.SelectedLink(), b_);
    ASSERT_NE(view_.FindLayerView(layer_->ID()), nullptr);
    EXPECT_EQ(db_.MapObjects().GetObjectLayerID(b_), layer_->ID());
    form.UpdateIdleActions();
    ASSERT_TRUE(form.LinksGo->isEnabled());
    // Following a link puts the object being left on the back list and shows the target: from A to
    // B the list becomes {A}. Going back takes A off again, which leaves the list empty and the
    // action disabled.
    form.LinksGo->trigger();
    EXPECT_EQ(form.ObjectID(), b_);
    EXPECT_EQ(form.BackList(), (std::vector<std::string>{a_}));
    form.Pages->setCurrentIndex(3);
    form.UpdateIdleActions();
    EXPECT_TRUE(form.LinksPrev->isEnabled());
    form.LinksPrev->trigger();
    EXPECT_EQ(form.ObjectID(), a_);
    EXPECT_TRUE(form.BackList().empty());
    form.UpdateIdleActions();
    EXPECT_FALSE(form.LinksPrev->isEnabled());

    // C deleted: listed under the deleted objects, not highlighted.
    const ComPtr<IDataTransaction> t = db_.StartTransaction(nullptr, "Удаление", false);
    t->DeleteObject(c_);
    t->Commit();
    ASSERT_FALSE(db_.MapObjects().ObjectExists(c_));
    // The deletion took C's links along; a link left over from elsewhere names it still.
    db_.TopoLinks().AddLink(a_, c_);
    // The link was added without the window being told, so the selection moves away and back to
    // make the form read the links of A again.
    Select(b_);
    Select(a_);
    form.Pages->setCurrentIndex(3);
    // One box for the layer, holding B, and one for deleted objects, holding C. The second is
    // found by its fixed box id, as it stands for no layer.
    ASSERT_EQ(form.LinksBack->BoxCount(), 2);
    TLinksBox* gone = static_cast<TLinksBox*>(form.LinksBack->FindBox(LinksDeletedObjectsBoxID));
    ASSERT_NE(gone, nullptr);
    EXPECT_EQ(gone->Caption(), QString::fromUtf8(LinksDeletedObjectsCaption));
    EXPECT_EQ(gone->LinksGrid()->Table()->GetColumn(0)->Caption, LinksIdentifierCaption);
    EXPECT_EQ(gone->LinksGrid()->Table()->GetValue(0, 0).AsString(), c_);
    form.LinksBack->GridList().SetActiveGrid(gone->LinksGrid());
    ASSERT_TRUE(gone->LinksGrid()->FocusCell(1, 1));
    form.UpdateIdleActions();
    EXPECT_FALSE(form.LinksGo->isEnabled());
    ASSERT_TRUE(form.LinksHighlight->isEnabled());
    errors_->Errors.clear();
    // The two actions treat a deleted object differently: going to it is disabled, while
    // highlighting stays available and reports that the object is gone.
    form.LinksHighlight->trigger();
    EXPECT_EQ(errors_->Errors, (std::vector<std::string>{"Объект \"" + c_ + "\" удален"}));

    // Leaving the page frees the boxes.
    form.Pages->setCurrentIndex(0);
    EXPECT_EQ(form.LinksBack->BoxCount(), 0);
}

// ---- pages and shapes

TEST_F(MapObjectPropertiesServerTest, PagesFollowTheSelectionAndTheStoredState) {
    MakeScene();
    // No page has index 7. The stored value must not leave the form without a page: once an object
    // is shown, the current index is expected to be 3.
    view_.Prefs().WriteInteger(psUserAndProject, "", MapObjPageIndexPref, 7);
    // The update bracket makes the two additions one change of the selection. With two objects
    // selected there is no single one to describe, so the hint replaces the pages.
    selection_.BeginUpdate();
    selection_.Add(a_, -1, 0);
    selection_.Add(b_, -1, 0);
    selection_.EndUpdate();
    TMapObjectPropertiesForm& form = Form();
    // isVisibleTo asks whether the widget would be visible if the form were shown, so the check
    // does not depend on the form being on screen.
    EXPECT_FALSE(form.Pages->isVisibleTo(&form));
    EXPECT_TRUE(form.NoObjectHint->isVisibleTo(&form));
    EXPECT_EQ(form.NoObjectHint->Text(), QString::fromUtf8(MapObjNoObjectText));

    Select(a_);
    EXPECT_TRUE(form.Pages->isVisibleTo(&form));
    EXPECT_EQ(form.Pages->currentIndex(), 3);
    EXPECT_EQ(form.windowTitle(), QString::fromUtf8("[Карта] Слой"));
    EXPECT_EQ(form.ID->text().toStdString(), a_);
    for (int i = 0; i < form.SemDataBox->BoxCount(); ++i) EXPECT_TRUE(form.SemDataBox->GetBox(i)->Expanded());

    // A collapsed box stays collapsed for the next object.
    BoxOf(form, "Свойства")->SetExpanded(false);
    // The collapsed state is kept per table and not per object, so the same box must come up
    // closed for B while the other stays open.
    Select(b_);
    EXPECT_FALSE(BoxOf(form, "Свойства")->Expanded());
    EXPECT_TRUE(BoxOf(form, "Обследования")->Expanded());

    selection_.Clear(0);
    EXPECT_FALSE(form.Pages->isVisibleTo(&form));
    EXPECT_EQ(form.ObjectID(), "");
    EXPECT_EQ(errors_->Errors, std::vector<std::string>{});
}

TEST_F(MapObjectPropertiesServerTest, ShapesPageMeasuresGeometryShapesOnly) {
    MakeScene();
    Select(a_);
    TMapObjectPropertiesForm& form = Form();
    ASSERT_EQ(form.ShapeList->topLevelItemCount(), 2);
    const QTreeWidgetItem* first = form.ShapeList->topLevelItem(0);
    const QTreeWidgetItem* second = form.ShapeList->topLevelItem(1);
    EXPECT_EQ(first->text(0), QString::fromUtf8("Граница"));
    EXPECT_EQ(first->text(1), "6.0000");
    EXPECT_EQ(first->text(2), "10.0000");
    EXPECT_EQ(second->text(0), QString::fromUtf8("Подпись"));
    // The label's style does not define geometry, so its measures are dashes rather than zeros.
    EXPECT_EQ(second->text(1), "-");
    EXPECT_EQ(second->text(2), "-");
    // The totals leave the label out: counting its 1 by 1 square would give 7 and 14 instead of 6
    // and 10.
    EXPECT_EQ(form.Square->text(), "6.0000");
    EXPECT_EQ(form.Perimeter->text(), "10.0000");

    // The last shape made the first, in one undoable transaction.
    form.Pages->setCurrentIndex(2);
    // The shape editing commands need the map window in edit mode; otherwise the action triggered
    // below would be disabled.
    window_->SetMapWindowMode(mmEdit);
    form.ShapeList->setCurrentItem(form.ShapeList->topLevelItem(1));
    EXPECT_EQ(form.ShapeIndex(), 1);
    int32_t selectedShape = -1;
    // Choosing a row in the list is passed on to the shared selection, so the map and the form
    // agree on the current shape.
    EXPECT_TRUE(selection_.GetShapeIndex(a_, selectedShape));
    EXPECT_EQ(selectedShape, 1);
    form.UpdateShapeActions();
    ASSERT_TRUE(form.ShapesMakeFirst->isEnabled());
    EXPECT_FALSE(form.ShapesMakeLast->isEnabled());
    form.ShapesMakeFirst->trigger();
    EXPECT_EQ(db_.UndoManager().GetLastCaption(), MapObjShapeOrderCaption);
    EXPECT_EQ(form.ShapeList->topLevelItem(0)->text(0), QString::fromUtf8("Подпись"));
    // The moved shape stays the current one, so its index changes from 1 to 0 along with its place
    // in the list.
    EXPECT_EQ(form.ShapeIndex(), 0);
    // Read through the second client, which shows that the new order was committed and not just
    // rearranged in this window's list.
    const ComPtr<TMapObject> seen = second_.MapObjects().GetObject(a_);
    ASSERT_EQ(seen->Shapes().GetCount(), 2);
    EXPECT_EQ(seen->Shapes().GetShape(0)->GetStyleID(), label_->ID());
    EXPECT_EQ(errors_->Errors, std::vector<std::string>{});
}

// Answers yes to every question.
class TYesPrompter final : public TPrompter {
public:
    std::vector<std::string> Asked;
    // Each question is recorded before it is answered, so a test can check how many were asked.
    int MessageBox(const std::string& text, const std::string&, uint32_t) override {
        Asked.push_back(text);
        return IDYES;
    }
};

TEST_F(MapObjectPropertiesServerTest, ShapeCommandsAndThePropertiesItemGoThroughTheLayerEditor) {
    MakeScene();
    // The layer editor's "Свойства" opens the window on the selected object.
    selection_.SelectOnly(a_, 1, 0);
    // The window must not exist yet; otherwise finding it after the command would not prove that
    // the command opened it.
    ASSERT_EQ(MapObjectPropertiesForm(), nullptr);
    window_->LayerEditor().ContextCommand(7);
    TMapObjectPropertiesForm* form = MapObjectPropertiesForm();
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->ObjectID(), a_);
    // The selection was made with shape index 1, and the newly opened form must start on that
    // shape. The deletion below depends on it.
    EXPECT_EQ(form->ShapeIndex(), 1);

    form->Pages->setCurrentIndex(2);
    ASSERT_EQ(window_->MapWindowMode(), mmEdit);
    form->UpdateShapeActions();
    ASSERT_TRUE(form->ShapesDelete->isEnabled());
    EXPECT_EQ(form->ShapesDelete->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Delete));
    const auto prompter = std::make_shared<TYesPrompter>();
    // The prompter is swapped just around the deletion and then put back, so the automatic yes
    // does not reach questions asked by other tests.
    const std::shared_ptr<TPrompter> previous = SetPrompter(prompter);
    form->ShapesDelete->trigger();
    SetPrompter(previous);
    EXPECT_EQ(prompter->Asked.size(), 1u);
    EXPECT_EQ(db_.MapObjects().GetObject(a_)->Shapes().GetCount(), 1);
    EXPECT_EQ(form->ShapeList->topLevelItemCount(), 1);

    // Outside edit mode the editing commands are off.
    window_->SetMapWindowMode(mmView);
    // The mode change is followed by an explicit refresh, after which the commands must be
    // disabled and the delete shortcut withdrawn.
    form->UpdateShapeActions();
    EXPECT_FALSE(form->ShapesDelete->isEnabled());
    EXPECT_FALSE(form->ShapesEditContour->isEnabled());
    EXPECT_EQ(form->ShapesDelete->shortcut(), QKeySequence());
    EXPECT_EQ(errors_->Errors, std::vector<std::string>{});
}

TEST(MapObjectPropertiesTest, MeasuresHaveFourDecimals) {
    EXPECT_EQ(FormatShapeMeasure(0), "0.0000");
    // The fifth decimal is rounded, not cut off: 1.23456 becomes 1.2346. The next check shows that
    // missing decimals are filled with zeros and thousands are not separated.
    EXPECT_EQ(FormatShapeMeasure(1.23456), "1.2346");
    EXPECT_EQ(FormatShapeMeasure(12345.5), "12345.5000");
}

} // namespace
} // namespace korvo::test
