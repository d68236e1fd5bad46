// The reference-book item, its structure page and its contents window against
// the built KorvoServer: the default table a new book gets, the apply
// question, the delete question, the contents window's keys, the changes of a
// second client, its bounds, and the primary-index box.
//
// With KORVO_TEST_KEEP_DB set the test NewRefBookGetsItsTableWhenShown leaves
// the book "Новый справочник" made by the explorer's command.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

#include <memory>
#include <string>
#include <vector>

#include "baseui/Prompter.h"
#include "db/SemDataServers.h"
#include "explorer/AddRefBook.h"
#include "explorer/BrowsedRefBooks.h"
#include "explorer/BrowsedSemTables.h"
#include "explorer/BrowsedStoredObjects.h"
#include "explorer/DbBrowsers.h"
#include "explorer/ExploreDb.h"
#include "explorer/RefBookEditors.h"
#include "explorer/RefBookTableViews.h"
#include "model/Areas.h"
#include "model/DbTableInfos.h"
#include "model/GisAccessProviders.h"
#include "model/GisDatabases.h"
#include "model/ProjectViews.h"
#include "model/Projects.h"
#include "model/RefBooks.h"
#include "remote/AccessProvider.h"
#include "remote/DbClients.h"
#include "support/ExplorerServerRig.h"
#include "support/KorvoServerSessions.h"
#include "support/ModalForms.h"
#include "support/ProgConfigFolder.h"
#include "support/TestSemTables.h"

namespace korvo::test {
namespace {

// Every box shown; the apply and drop questions get the answers set.
class TRefBookTestPrompter final : public TPrompter {
public:
    // Boxes are recorded before an answer is chosen, and the list is not cleared between steps of
    // a test, so counts add up.
    std::vector<std::string> Shown;
    // By default a structure change is applied and a table is kept; a test that wants otherwise
    // sets the answer before the action that asks.
    int ApplyAnswer = IDYES;
    int DropAnswer = IDNO;
    // The answer is chosen by the whole text, as the caption and flags are ignored. A text that is
    // neither question gets IDOK, so a new yes/no question needs its own branch here.
    int MessageBox(const std::string& text, const std::string&, uint32_t) override {
        Shown.push_back(text);
        if (text == RefBookApplyQuestion) return ApplyAnswer;
        if (text == RefBookDropTableQuestion) return DropAnswer;
        return IDOK;
    }
    size_t Count(const std::string& text) const {
        return static_cast<size_t>(std::count(Shown.begin(), Shown.end(), text));
    }
};

// Asks the client for the table's definition, so a test can compare what is stored with what the
// page shows.
std::vector<std::string> RefBookColumnNames(TSemDataClient& client, const std::string& table) {
    std::vector<std::string> names;
    for (const TSemFieldDef& field : client.GetTableDef(table).Fields) names.push_back(field.Name);
    return names;
}

// Reads top-level items in their shown order; column 0 holds the names, and the index list has its
// marks in columns 1 and 2.
std::vector<std::string> RefBookListTexts(const QTreeWidget& list, int column = 0) {
    std::vector<std::string> texts;
    for (int i = 0; i < list.topLevelItemCount(); ++i) texts.push_back(list.topLevelItem(i)->text(column).toStdString());
    return texts;
}

// The form is reached through form_, which is set by OpenPage, by NewBookByCommand or by the test
// itself. Browser and Item must not be called before that. A test that deletes the form also
// clears the pointer.
class RefBooksExplorerServerTest : public TExplorerServerRig<TRefBookTestPrompter> {
protected:
    RefBooksExplorerServerTest() {
        Open(db_);
        view_.SetDatabase(&db_);
        // Windows of the database find their preferences through it.
        db_.NameSpace().AddObject(ProjectViewName, &view_);
    }
    ~RefBooksExplorerServerTest() override {
        // The order matters: the form goes first, then the windows waiting for deletion, and the
        // view leaves the name space last, since those windows look up their preferences through
        // it.
        delete ExploreDbForm();
        // No event loop runs here, so objects released with deleteLater stay alive until their
        // deletion events are sent by hand.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        db_.NameSpace().ExtractObject(ProjectViewName);
    }
    TGisDbBrowser& Browser() { return form_->Browser(); }
    // Null when nothing is current or when the current item is not a reference book.
    TBrowsedRefBook* Item() { return dynamic_cast<TBrowsedRefBook*>(Browser().Current()); }
    // The explorer on the book, with its page.
    TBrowsedRefBookProperties& OpenPage(const std::string& id) {
        form_ = ShowExploreDbForm(&view_, id);
        auto* page = dynamic_cast<TBrowsedRefBookProperties*>(Browser().CurrentPage());
        // Throwing ends the test with a clear message, where returning a reference through a null
        // pointer could not be checked by the caller.
        if (!page) throw Exception("no reference-book page");
        return *page;
    }
    // A book made by the explorer's command with a new table, its page shown.
    TRefBook* NewBookByCommand() {
        // The handler must be in place before NewRefBook opens its modal form. It accepts the form
        // as it stands, so the book gets the default choices.
        WhenFormModal<TAddRefBookForm>([](TAddRefBookForm& form) { form.OK->click(); });
        form_ = ShowExploreDbForm(&view_, "");
        Browser().NewRefBook();
        TBrowsedRefBook* const item = Item();
        return item ? &item->Book() : nullptr;
    }
    // The window is taken from the item, not made here, so a second call while it is open gives
    // the same pointer. Null means that there is no current book or no such window.
    TRefBookForm* OpenContents() {
        TBrowsedRefBook* const item = Item();
        if (!item) return nullptr;
        item->OpenContents();
        return dynamic_cast<TRefBookForm*>(item->ContentsWindow());
    }

};

TEST_F(RefBooksExplorerServerTest, NewRefBookGetsItsTableWhenShown) {
    // The first name is taken by another table: the book's takes a number.
    MakeSemTablesTable(db_.SemDataClient(), "Справочник", {{"X", "Integer"}});
    TRefBook* const book = NewBookByCommand();
    ASSERT_NE(book, nullptr);
    EXPECT_EQ(Item()->GetImageIndex(), 10);
    EXPECT_EQ(book->Name, "Новый справочник");
    // The two checks together say that something follows the wanted name: it is not equal to it,
    // and rfind with position 0 finds it at the very start.
    EXPECT_NE(book->TableName, "Справочник");
    EXPECT_EQ(book->TableName.rfind("Справочник", 0), 0u) << book->TableName;
    EXPECT_EQ(RefBookColumnNames(db_.SemDataClient(), book->TableName),
              (std::vector<std::string>{"Код", "Название"}));
    auto* page = dynamic_cast<TBrowsedRefBookProperties*>(Browser().CurrentPage());
    ASSERT_NE(page, nullptr);
    TBrowsedRefBookFrame& frame = *page->RefBookFrame();
    // Making the missing table is not an edit by the user, so the page must not ask to be applied.
    EXPECT_FALSE(page->Modified());
    EXPECT_EQ(frame.TableName->text().toStdString(), book->TableName);
    EXPECT_EQ(RefBookListTexts(*frame.FieldList), (std::vector<std::string>{"Код", "Название"}));
    EXPECT_EQ(RefBookListTexts(*frame.IndexList), std::vector<std::string>{"Код"});
    EXPECT_EQ(RefBookListTexts(*frame.IndexList, 1), std::vector<std::string>{"Да"});
    EXPECT_EQ(RefBookListTexts(*frame.IndexList, 2), std::vector<std::string>{"Да"});

    // A second client sees the table and the saved book.
    // An administrator: the server enforces the rights of his changes.
    MakeTestUser(db_.DbClient(), "Сидоров", {"000000000004"});
    // The second session has its own database object, so what it finds came through the server and
    // not from the first client's memory.
    TSemTablesSession second;
    second.Open(*info_, "Сидоров");
    EXPECT_TRUE(second.Client().TableExists(book->TableName));
    const TSemTableDef def = second.Client().GetTableDef(book->TableName);
    ASSERT_EQ(def.Fields.size(), 2u);
    EXPECT_EQ(def.Fields[0].FieldType, TSemFieldType::FindByName("Integer"));
    EXPECT_TRUE(def.Fields[0].Required);
    EXPECT_EQ(def.Fields[1].FieldType, TSemFieldType::FindByName("String"));
    EXPECT_EQ(def.Fields[1].Size, 20);
    EXPECT_EQ(def.GetKeyFieldNames(), TStringDynArray{"Код"});
    TRefBook* const seen = second.Books().FindRefBook(book->ID());
    ASSERT_NE(seen, nullptr);
    EXPECT_EQ(seen->TableName, book->TableName);
}

TEST_F(RefBooksExplorerServerTest, MissingTableIsReportedAndMadeAgain) {
    // The book names a table that was not created. Showing its page is what reports the loss,
    // once, and makes the default two-field table under the same name.
    TRefBook* const book = db_.CreateRefBook("Виды", "NETU", true);
    OpenPage(book->ID());
    EXPECT_EQ(prompter_->Count("ВНИМАНИЕ! Не найдена таблица \"NETU\" для справочника"), 1u);
    EXPECT_EQ(RefBookColumnNames(db_.SemDataClient(), "NETU"), (std::vector<std::string>{"Код", "Название"}));
}

TEST_F(RefBooksExplorerServerTest, ApplyQuestionYesNoAndCancel) {
    TRefBook* const book = NewBookByCommand();
    ASSERT_NE(book, nullptr);
    // The three parts below run on one page and build on each other: the Yes part leaves three
    // columns, and the No and Cancel parts must both still find three.
    const std::string table = book->TableName;
    MakeTestUser(db_.DbClient(), "Сидоров");
    TSemTablesSession second;
    // The second client connects before the structure changes, so that it is there to hear the
    // notice.
    second.Open(*info_, "Сидоров");
    TRefBookForm* const window = OpenContents();
    ASSERT_NE(window, nullptr);
    ASSERT_EQ(window->View()->ColumnCount(), 2);
    auto* page = dynamic_cast<TBrowsedRefBookProperties*>(Browser().CurrentPage());
    ASSERT_NE(page, nullptr);
    TBrowsedRefBookFrame& frame = *page->RefBookFrame();

    // Yes: restructured, announced as kind 4; the open window reloads.
    frame.AddField->click();
    EXPECT_TRUE(page->Modified());
    prompter_->ApplyAnswer = IDYES;
    ASSERT_TRUE(Browser().ApplyProperties());
    EXPECT_EQ(prompter_->Count(RefBookApplyQuestion), 1u);
    EXPECT_EQ(RefBookColumnNames(db_.SemDataClient(), table), (std::vector<std::string>{"Код", "Название", "F2"}));
    // Each database hears its notices just while its own messages are pumped, so the second client
    // and the first are waited for separately.
    ASSERT_TRUE(Pump(second.Db, [&] { return second.Heard(SemTableChangeDefinition, table) > 0; }));
    ASSERT_TRUE(Pump(db_, [&] { return window->View()->ColumnCount() == 3; }));

    // No: the name is saved, the structure is not, the page shows what is stored.
    frame.AddField->click();
    frame.RefBookName->setText("Виды");
    prompter_->ApplyAnswer = IDNO;
    // No still counts as success: ApplyProperties returns true because the rest of the page was
    // saved and the new field was dropped.
    ASSERT_TRUE(Browser().ApplyProperties());
    EXPECT_EQ(book->Name, "Виды");
    EXPECT_FALSE(page->Modified());
    EXPECT_EQ(RefBookColumnNames(db_.SemDataClient(), table), (std::vector<std::string>{"Код", "Название", "F2"}));
    EXPECT_EQ(RefBookListTexts(*frame.FieldList), (std::vector<std::string>{"Код", "Название", "F2"}));
    // With no modifications left, the next added field is the single change that the Cancel part
    // starts from.
    EXPECT_EQ(frame.Structure().GetModifications(), 0);

    // Cancel: nothing saved, the page stays modified.
    frame.AddField->click();
    frame.RefBookName->setText("Другое");
    prompter_->ApplyAnswer = IDCANCEL;
    // False tells the caller that the page could not be left; both the typed name and the added
    // field are still on it.
    EXPECT_FALSE(Browser().ApplyProperties());
    EXPECT_TRUE(page->Modified());
    EXPECT_EQ(book->Name, "Виды");
    EXPECT_EQ(RefBookColumnNames(db_.SemDataClient(), table).size(), 3u);
    // Drops the edits that Cancel kept, so the fixture does not close a form with a modified page.
    Browser().CancelProperties();
}

TEST_F(RefBooksExplorerServerTest, StructureAndContentsNeedTheirRights) {
    MakeSemTablesTable(db_.SemDataClient(), "VIDY", {{"CODE", "Integer"}});
    TRefBook* const book = db_.CreateRefBook("Виды", "VIDY", true);
    const std::string userID = MakeTestUser(db_.DbClient(), "Петров");
    // The third argument is the mask of rights granted and the fourth the mask denied, both for
    // one object and the user made above.
    const auto grant = [&](const std::string& objectID, uint32_t granted, uint32_t denied) {
        WriteRights(userID, objectID, granted, denied);
    };
    grant("NOID", DbRightUseExplorer, 0); // the database itself
    // Viewing and changing the book stay allowed, so its page opens and can be edited. The
    // refusals below then come from the two denied rights alone.
    grant(book->ID(), StoredObjectViewRight | StoredObjectChangeRight, RefBookStructureRight | RefBookContentsRight);
    TSemTablesSession petrov;
    petrov.Open(*info_, "Петров");
    TProjectView petrovView;
    petrovView.SetDatabase(&petrov.Db);
    // The form works through the restricted user's view here, not through the fixture's view_.
    form_ = ShowExploreDbForm(&petrovView, book->ID());
    ASSERT_NE(Item(), nullptr);

    try {
        Item()->OpenContents();
        // Reached just when OpenContents did not throw. It records a failure, and the test goes on
        // to check that no window exists.
        ADD_FAILURE() << "the window opened";
    } catch (const std::exception& error) {
        EXPECT_STREQ(error.what(), RefBookNoContentsRightText);
    }
    EXPECT_EQ(Item()->ContentsWindow(), nullptr);

    auto* page = dynamic_cast<TBrowsedRefBookProperties*>(Browser().CurrentPage());
    ASSERT_NE(page, nullptr);
    page->RefBookFrame()->AddField->click();
    EXPECT_TRUE(page->Modified());
    // Adding the field on the page is allowed; the refusal comes when it is applied, and the edit
    // stays on the page.
    EXPECT_FALSE(Browser().ApplyProperties());
    ASSERT_FALSE(prompter_->Shown.empty());
    EXPECT_EQ(prompter_->Shown.back(), SemTableNoStructureRightText);
    // The right is checked before the question is asked, so the user is not asked about a change
    // that would be refused.
    EXPECT_EQ(prompter_->Count(RefBookApplyQuestion), 0u);
    EXPECT_TRUE(page->Modified());
    // Read through the fixture's own session, which does not depend on the restricted user's
    // rights.
    EXPECT_EQ(RefBookColumnNames(db_.SemDataClient(), "VIDY"), std::vector<std::string>{"CODE"});
    Browser().CancelProperties();
    // The session and view of this test are local and die before the fixture's destructor runs, so
    // the form using them has to be deleted here. Clearing form_ leaves no dangling pointer.
    delete form_;
    form_ = nullptr;
}

TEST_F(RefBooksExplorerServerTest, DeleteAsksToDropTheTable) {
    struct TCase {
        int Answer;
        bool TableKept;
    };
    // The order of the cases matters: the check on the question count below expects the kept table
    // first and the dropped one second.
    for (const TCase& test : {TCase{IDNO, true}, TCase{IDYES, false}}) {
        MakeSemTablesTable(db_.SemDataClient(), "VIDY", {{"CODE", "Integer"}});
        TRefBook* const book = db_.CreateRefBook("Виды", "VIDY", true);
        const std::string id = book->ID();
        OpenPage(id);
        ASSERT_NE(Item(), nullptr);
        prompter_->DropAnswer = test.Answer;
        Item()->Delete();
        // The prompter keeps its record over both passes, so the question has been shown once
        // after the first and twice after the second.
        EXPECT_EQ(prompter_->Count(RefBookDropTableQuestion), test.TableKept ? 1u : 2u);
        // The answer decides about the table alone; the book itself is gone in both cases.
        EXPECT_EQ(db_.GetProvider(sokRefBooks).FindObject(id), nullptr);
        EXPECT_EQ(db_.SemDataClient().TableExists("VIDY"), test.TableKept);
        // The kept table is removed by hand so that the next pass can make VIDY again.
        if (test.TableKept) db_.SemDataClient().DropTable("VIDY", 0);
        delete form_;
        form_ = nullptr;
    }
}

TEST_F(RefBooksExplorerServerTest, ContentsWindowKeysChangesCountAndBounds) {
    MakeSemTablesTable(db_.SemDataClient(), "VIDY", {{"CODE", "Integer"}, {"NAME", "String", 30}});
    // The rows' own notice is heard before the window opens: heard later, it
    // would add them to the rows the window read a second time.
    size_t rowNotices = 0;
    TDbTableNotifyClient listener([&](bool, int32_t kind, const TDbTableChangeArray&, int32_t,
                                      const std::string& table, const std::string&) {
        if (kind == SemTableChangeRows && table == "VIDY") ++rowNotices;
    });
    db_.DbClient().DbTableNotifyList.AddClient(&listener);
    InsertSemTablesRows(db_.SemDataClient(), "VIDY", {"CODE", "NAME"},
                        {{Variant(1), Variant("a")}, {Variant(2), Variant("b")}});
    // Both rows go out in one insert and are announced by one notice, hence the wait for exactly
    // one.
    ASSERT_TRUE(Pump(db_, [&] { return rowNotices == 1; }));
    TRefBook* const book = db_.CreateRefBook("Виды", "VIDY", true);
    // The bounds are kept with the open project.
    TArea* const area = db_.CreateArea("Участок", {0, 0, 100, 100}, 0, 0);
    view_.SetProjectID(db_.CreateProject(area->ID(), "Проект")->ID());
    // Without an active project the bounds would have nowhere to be kept, and the last part of the
    // test would fail for the wrong reason.
    ASSERT_TRUE(view_.Active());
    OpenPage(book->ID());
    TRefBookForm* const window = OpenContents();
    ASSERT_NE(window, nullptr);
    TRefBookTableView& view = *window->View();
    EXPECT_EQ(window->windowTitle().toStdString(), "Виды (справочник)");
    EXPECT_EQ(window->StatusText->text().toStdString(), "2 записей");
    // No primary index: every non-blob field is a key.
    ASSERT_EQ(view.KeyColumns().size(), 2u);

    // A cell edit is sent keyed by both fields.
    const int record = view.DataController().GetValue(0, 0).AsInteger() == 1 ? 0 : 1;
    // Writing through the model with EditRole takes the path of a cell editor, so the change is
    // sent and not just shown.
    view.DataController().setData(view.DataController().index(record, 1), QString("c"), Qt::EditRole);
    TVariantTable rows = db_.SemDataClient().SelectRows("VIDY", {"NAME"}, "CODE = ?", {Variant(1)}, false);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][0].AsString(), "c");

    // A second client deletes one row and inserts two: gone, and appended at the end.
    // An administrator: the server enforces the rights of his changes.
    MakeTestUser(db_.DbClient(), "Сидоров", {"000000000004"});
    TSemTablesSession second;
    second.Open(*info_, "Сидоров");
    TDbTableChange erase;
    // With no primary index a row is identified by both fields, so the delete gives CODE and NAME,
    // and the values in AddRow follow that order.
    erase.InitDelete("", "VIDY", 0, {"CODE", "NAME"});
    erase.AddRow({Variant(2), Variant("b")});
    second.Client().ApplyDataChange(erase, 0);
    InsertSemTablesRows(second.Client(), "VIDY", {"CODE", "NAME"},
                        {{Variant(3), Variant("d")}, {Variant(4), Variant("e")}});
    // Two records less one deleted plus two inserted make three. The wait also covers the moment
    // when the delete has arrived and the inserts have not.
    ASSERT_TRUE(Pump(db_, [&] { return view.DataController().RecordCount() == 3; }));
    EXPECT_EQ(view.DataController().GetValue(0, 0).AsInteger(), 1);
    // The records are now 1, 3, 4: the survivor keeps its place and the new rows follow in the
    // order they were sent.
    EXPECT_EQ(view.DataController().GetValue(2, 0).AsInteger(), 4);
    // The text is expected to stay at the count read on opening, though the grid now holds three
    // records.
    EXPECT_EQ(window->StatusText->text().toStdString(), "2 записей");

    // A second double click brings the same window forward.
    EXPECT_EQ(OpenContents(), window);

    // Closing frees the window; reopening restores its bounds.
    window->setGeometry(120, 140, 520, 310);
    // The bounds are read back from the window, so the later comparison uses what it really got
    // and not the numbers asked for.
    const QRect bounds = window->geometry();
    window->close();
    // Closing just schedules the deletion; the events must be sent before the item can be seen to
    // have let go of its window.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(Item()->ContentsWindow(), nullptr);
    TRefBookForm* const again = OpenContents();
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->geometry().size(), bounds.size());
    EXPECT_EQ(again->geometry().topLeft(), bounds.topLeft());
    again->close();
}

TEST_F(RefBooksExplorerServerTest, PrimaryBoxOnlyEverMakesTheIndexPrimaryAndUnique) {
    TRefBook* const book = NewBookByCommand();
    ASSERT_NE(book, nullptr);
    auto* page = dynamic_cast<TBrowsedRefBookProperties*>(Browser().CurrentPage());
    ASSERT_NE(page, nullptr);
    TBrowsedRefBookFrame& frame = *page->RefBookFrame();
    // The new index is built on the current field, so the second field is chosen before AddIndex
    // is clicked.
    frame.FieldList->setCurrentItem(frame.FieldList->topLevelItem(1));
    ASSERT_EQ(frame.IndexList->topLevelItemCount(), 1);
    frame.AddIndex->click();
    ASSERT_EQ(frame.IndexList->topLevelItemCount(), 2);
    // The added index becomes the current one, which lets the box below act on it without a
    // further selection.
    TDbIndexInfo* const index = frame.CurrentIndex();
    ASSERT_NE(index, nullptr);
    EXPECT_EQ(index->Fields(), "Название");
    EXPECT_FALSE(index->Primary());
    EXPECT_FALSE(frame.IndexPrimary->isChecked());
    // Making an index primary also makes it unique; the test did not set uniqueness itself.
    frame.IndexPrimary->click();
    EXPECT_TRUE(index->Primary());
    EXPECT_TRUE(index->Unique());
    EXPECT_EQ(frame.IndexList->topLevelItem(1)->text(1).toStdString(), "Да");
    // A check box unchecks itself on the second click, so the frame has to ignore the change and
    // check it again. The index stays primary and unique.
    frame.IndexPrimary->click();
    EXPECT_TRUE(index->Primary());
    EXPECT_TRUE(index->Unique());
    EXPECT_TRUE(frame.IndexPrimary->isChecked());
    // The added index was not applied; cancelling drops it before the form is closed.
    Browser().CancelProperties();
}

} // namespace
} // namespace korvo::test
