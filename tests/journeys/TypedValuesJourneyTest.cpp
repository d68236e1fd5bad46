// Journeys of a value being typed while another user or the server acts,
// each user at his own Korvo window: what the other user does is told
// without taking the keyboard, and the value goes to the server whole, on
// the typing user's Enter and not before; a connection closed under the
// typing tells the field and the text, and keeps it; the object's «Данные»
// page names who holds the object and keeps what was typed; a refused note
// opens its window again on the typed text; a field deleted in the explorer
// under the typing asks first and tells the typing user, with his text.
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStatusBar>
#include <QScrollBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

#include <algorithm>
#include <string>
#include <vector>

#include "editing/LayerEditors.h"
#include "editing/ProjectMapWindows.h"
#include "model/MapObjectsClients.h"
#include "model/StoredObjects.h"
#include "db/SemDataTypes.h"
#include "explorer/BrowsedDbPages.h"
#include "explorer/BrowsedSemTables.h"
#include "explorer/ExploreDb.h"
#include "explorer/MapObjectProperties.h"
#include "explorer/MapObjectPropertiesBoxes.h"
#include "explorer/MapObjectsTableViews.h"
#include "explorer/SemDataTableViews.h"
#include "explorer/SemTableForms.h"
#include "explorer/SemValueEditors.h"
#include "journeys/JourneyFixture.h"
#include "model/SemDataClients.h"
#include "model/SemTables.h"
#include "remote/KorvoClient.h"
#include "scripting/ObjectBrowsers.h"
#include "support/ModalForms.h"
#include "support/TestSemTables.h"

namespace korvo::test {
namespace {

using Geomet::TDPoint;

constexpr const char* kHolder = "Петров";

class TypedValuesJourneyTest : public JourneyTest {
protected:
    // Both users at their windows on the project, a polygon drawn by the first; the first current.
    void StartBoth() {
        MakeScene();
        StartBothOnScene();
    }
    void StartBothOnScene() {
        MakeTestUser(Server().DbClient(), kHolder, {kAdministratorsGroupID});
        StartKorvo();
        StartSecondKorvo(kHolder);
        OpenProjectAndLayer();
        polygon_ = DrawObject(kJourneyPolygonStyle, {{100, 100}, {400, 100}, {400, 400}});
        QTest::mouseClick(Button("ButtonsEditStartObjectCreation"), Qt::LeftButton);
        SwitchWorkstation();
        OpenProjectAndLayer();
        SwitchWorkstation();
    }
    void Select(const TDPoint& inside) {
        ClickToolButton("ActionsEditStartSelection");
        ClickMap(inside);
        WaitFor("the polygon is selected", [&] {
            return Form().Selection().GetCount() == 1 && Form().Selection().GetItem(0).ObjectID == polygon_;
        });
    }
    void OpenContourEditor() {
        ClickToolButton("ActionsEditReshapeSelection");
        WaitFor("the contour editor opens", [&] { return LayerEditor().HandlerMode() == lhmEditShape; });
    }
    TLayerEditor& LayerEditor() { return Form().MapWindow().LayerEditor(); }
    // The editor of the polygon's «Название» cell, opened by a double click, with the keyboard.
    QLineEdit* OpenNameEditor(TMapObjectsTableView& view) {
        TGridColumn* const column = view.FindColumn(scene_.SemTableID, "NAME");
        QModelIndex cell;
        for (int row = 0; column && row < view.DataController().rowCount(); ++row)
            if (view.GetRowObjectID(row) == polygon_) cell = view.DataController().index(row, column->Index);
        EXPECT_TRUE(cell.isValid()) << "no row of the polygon";
        QAbstractItemView* const grid = view.GetGrid();
        grid->window()->activateWindow();
        WaitFor("the table window becomes active", [&] { return QApplication::activeWindow() == grid->window(); });
        grid->scrollTo(cell);
        const QRect rect = grid->visualRect(cell);
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, rect.center());
        QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, rect.center());
        QLineEdit* edit = nullptr;
        WaitFor("the cell editor opens with the keyboard", [&] {
            edit = qobject_cast<QLineEdit*>(grid->indexWidget(cell));
            return edit && QApplication::focusWidget() == edit;
        });
        return edit;
    }
    std::string StoredName() {
        const Variant value =
            Server().SemDataClient().SelectValue("SVEDENIYA", "NAME", {Variant(polygon_)}, {"ID"});
        return value.IsEmptyOrNull() ? std::string() : value.AsString();
    }
    bool ToldOverOwnWindow(const std::string& text) {
        return std::ranges::any_of(errors_->OwnedBoxes, [&](const TJourneyPrompter::TOwnedBox& box) {
            return box.Owner == &Form() && box.Text.find(text) != std::string::npos;
        });
    }
    // "Свойства объекта" of the selected polygon, on its «Данные» page.
    TMapObjectPropertiesForm& OpenDataPage() {
        Form().Action("ActionsViewShowMapObjectProperties")->trigger();
        TMapObjectPropertiesForm* form = nullptr;
        WaitFor("the object's window shows its data", [&] {
            for (QWidget* window : QApplication::topLevelWidgets())
                if (auto* candidate = qobject_cast<TMapObjectPropertiesForm*>(window); candidate && candidate->isVisible())
                    form = candidate;
            return form && form->SemDataBox->BoxCount() > 0 && form->SemDataBox->SemBox(0)->SemGrid();
        });
        for (int i = 0; i < form->Pages->count(); ++i)
            if (form->Pages->tabText(i) == QString::fromUtf8("Данные")) form->Pages->setCurrentIndex(i);
        QCoreApplication::processEvents();
        return *form;
    }
    // The grid cell of the field's value in the page's first table.
    static std::pair<int, int> DataCell(TMapObjectPropertiesForm& form, const std::string& field) {
        TSemDataBoxGrid& grid = *form.SemDataBox->SemBox(0)->SemGrid();
        for (int c = 0; c < grid.TableData().GetColumnCount(); ++c)
            if (grid.TableData().GetSemColumn(c)->FieldName() == field)
                return grid.Transposed() ? std::pair{grid.FixedCols(), grid.FixedRows() + c}
                                         : std::pair{grid.FixedCols() + c, grid.FixedRows()};
        ADD_FAILURE() << "no field " << field;
        return {-1, -1};
    }
    // Types text into the field's cell as the user does: the cell focused, the keys.
    void TypeIntoDataPage(TMapObjectPropertiesForm& form, const std::string& field, const char* text) {
        TSemDataBoxGrid& grid = *form.SemDataBox->SemBox(0)->SemGrid();
        const auto [col, row] = DataCell(form, field);
        form.activateWindow();
        grid.setFocus();
        ASSERT_TRUE(grid.FocusCell(col, row));
        // The keys go where the keyboard is: the cell's editor, shown on the focused cell.
        QWidget* const editor = grid.InplaceEditor();
        ASSERT_TRUE(editor && editor->isVisible()) << "no editor on the cell";
        TypeText(editor, QString::fromUtf8(text));
        QCoreApplication::processEvents();
    }
    static std::string DataPageText(TMapObjectPropertiesForm& form, const std::string& field) {
        TSemDataBoxGrid& grid = *form.SemDataBox->SemBox(0)->SemGrid();
        const auto [col, row] = DataCell(form, field);
        if (grid.Col() == col && grid.Row() == row && grid.InplaceEditor() && grid.InplaceEditor()->isVisible())
            return grid.InplaceEditor()->text().toStdString();
        const TPoint cell = grid.TableCell(col, row);
        const Variant value = grid.TableData().GetValue(cell.X, cell.Y);
        return value.IsEmptyOrNull() ? std::string() : value.AsString();
    }
    // StartBoth with a table of the layer made beforehand (one record an
    // object), its field captioned so. The table's ID.
    std::string StartBothOnTable(const char* caption, const char* name, const std::vector<TSemTablesColumn>& fields,
                                 const char* field, const char* fieldCaption) {
        MakeScene();
        MakeSemTablesTable(Server().SemDataClient(), name, fields);
        TSemTable* const table = Server().CreateSemTable(scene_.LayerID, caption, name, SemLinkOneToOne);
        table->GetFieldInfo(field).Caption = fieldCaption;
        table->Save();
        const std::string id = table->ID();
        StartBothOnScene();
        return id;
    }
    // The polygon's cell of the field holding a value; invalid when there is none.
    QModelIndex FilledPolygonCell(TMapObjectsTableView& view, const std::string& tableID, const std::string& field) {
        TGridColumn* const column = view.FindColumn(tableID, field);
        EXPECT_NE(column, nullptr) << "no column of " << field;
        for (int row = 0; column && row < view.DataController().rowCount(); ++row)
            if (view.GetRowObjectID(row) == polygon_ && !view.IsCellBlank(row, column->Index))
                return view.DataController().index(row, column->Index);
        return {};
    }
    std::string polygon_;
};

// Петров types a long note into the polygon's cell while his contour editor
// is open on it; Иванов opens his contour editor on it in mid-word. Петров
// is told, his keys stay in the cell, and the whole note is stored on his Enter.
TEST_F(TypedValuesJourneyTest, AnotherUsersEditorLeavesTheTypedValueWhole) {
    StartBoth();
    const TDPoint inside{300, 200};
    Select(inside);
    SwitchWorkstation();
    Select(inside);
    OpenContourEditor();
    TMapObjectsTableView& view = *OpenSemTable(kJourneyTable).View();
    errors_->ModalBoxesTakeKeyboard = true;
    const QPointer<QLineEdit> edit = OpenNameEditor(view);
    ASSERT_TRUE(edit);
    const QString head = QString::fromUtf8("Участок продан в 2024 году поку");
    const QString tail = QString::fromUtf8("пателю Орлову");
    TypeText(edit, head);

    // Иванов opens his editor of the polygon.
    SwitchWorkstation();
    OpenContourEditor();
    SwitchWorkstation();
    WaitFor("Петров is told of Иванов's editor", [&] {
        return ToldOverOwnWindow(std::string("открыл в редакторе контура пользователь «") + kJourneyUser + "»");
    });
    QCoreApplication::processEvents();
    ASSERT_TRUE(edit) << "the cell editor was closed";
    EXPECT_EQ(QApplication::focusWidget(), edit.data()) << "the notice took the keyboard";
    EXPECT_EQ(edit->text(), head);
    EXPECT_EQ(StoredName(), "") << "a part of the note was stored before Enter";
    EXPECT_EQ(LayerEditor().HandlerMode(), lhmEditShape) << "Петров's contour editor closed";

    // He goes on typing; Enter stores the whole note.
    TypeText(edit, tail);
    QTest::keyClick(edit, Qt::Key_Return);
    WaitFor("the whole note reaches the server", [&] { return StoredName() == (head + tail).toStdString(); });
    errors_->Errors.clear();
}

// The administration closes Иванов's connection while he types into a cell:
// he is told the field and his text, which stays in the open editor and is
// on the clipboard.
TEST_F(TypedValuesJourneyTest, AClosedConnectionTellsTheTypedTextAndKeepsIt) {
    MakeScene();
    StartKorvo();
    OpenProjectAndLayer();
    polygon_ = DrawObject(kJourneyPolygonStyle, {{100, 100}, {400, 100}, {400, 400}});
    QTest::mouseClick(Button("ButtonsEditStartObjectCreation"), Qt::LeftButton);
    TSemTableForm& table = OpenSemTable(kJourneyTable);
    const QPointer<QLineEdit> edit = OpenNameEditor(*table.View());
    ASSERT_TRUE(edit);
    const QString typed = QString::fromUtf8("Пашня у реки, граница по старой меже");
    TypeText(edit, typed);

    const int32_t connection = Form().Database().DbClient().GetConnectionID();
    server_->Connect()->CreateKorvoServer()->GetAdmin("")->CloseConnection(connection);
    WaitFor("Korvo notices the closed connection", [this] { return !Form().Database().Active(); });
    WaitFor("Иванов is told the field and his text over the table", [&] {
        return std::ranges::any_of(errors_->OwnedBoxes, [&](const TJourneyPrompter::TOwnedBox& box) {
            return box.Owner == &table &&
                   box.Text.find("значение поля «Название» не сохранено. Вы ввели: «" + typed.toStdString() + "»") !=
                       std::string::npos;
        });
    });
    ASSERT_TRUE(edit) << "the cell editor was closed";
    EXPECT_EQ(edit->text(), typed);
    EXPECT_FALSE(edit->isReadOnly());
    EXPECT_EQ(QApplication::clipboard()->text(), typed);
    // The table says its rows have no database behind them any more.
    EXPECT_EQ(table.StatusBar->currentMessage().toStdString(), SemTableFormClosedText);
    // He takes the text with him and leaves the editor and the table.
    QTest::keyClick(edit, Qt::Key_Escape);
    WaitFor("the cell editor closes", [&] { return !edit || !edit->isVisible(); });
    table.close();
    errors_->Errors.clear();
}

// Петров drags a vertex of the polygon, so the object is his until he lets
// the button go; Иванов types into its «Данные» page meanwhile: he is told,
// naming the layer, the object and Петров, and his text stays; «Применить»
// is refused the same way, and goes through once Петров's drag ends.
TEST_F(TypedValuesJourneyTest, TheDataPageNamesWhoHoldsTheObjectAndKeepsTheTypedText) {
    StartBoth();
    const TDPoint inside{300, 200};
    const TDPoint dragged{450, 450};
    Select(inside);
    SwitchWorkstation();
    Select(inside);
    OpenContourEditor();
    Form().activateWindow();
    DragOnMap({400, 400}, dragged, false);
    WaitFor("Петров's drag holds the polygon", [&] {
        return Server().MapObjects().GetObjectLockInfo(polygon_) == StoredObjectLockedByOther;
    });
    SwitchWorkstation();
    TMapObjectPropertiesForm& form = OpenDataPage();
    // Every field in sight at once, no scroll bar.
    const TSemDataBoxGrid& grid = *form.SemDataBox->SemBox(0)->SemGrid();
    EXPECT_GE(grid.viewport()->height(), grid.TotalRowHeight()) << "the page shows a part of its fields";
    EXPECT_FALSE(grid.horizontalScrollBar()->isVisible());
    errors_->Errors.clear();
    TypeIntoDataPage(form, "NAME", "Пашня");
    const std::string held = "Объект " + polygon_ + " слоя «" + kJourneyLayer + "» сейчас изменяет пользователь «" +
                             kHolder + "».";
    WaitFor("Иванов is told who holds the polygon", [&] {
        return std::ranges::any_of(errors_->OwnedBoxes, [&](const TJourneyPrompter::TOwnedBox& box) {
            return box.Owner == &form && box.Text.rfind(held, 0) == 0;
        });
    });
    EXPECT_EQ(DataPageText(form, "NAME"), "Пашня") << "the typed text was dropped";
    form.DataApply->trigger();
    WaitFor("his «Применить» is refused naming Петров", [&] {
        return std::ranges::any_of(errors_->Errors, [&](const std::string& e) { return e.rfind(held, 0) == 0; });
    });
    EXPECT_EQ(DataPageText(form, "NAME"), "Пашня");
    EXPECT_EQ(StoredName(), "");

    SwitchWorkstation();
    QTest::mouseRelease(&Form().MapWindow(), Qt::LeftButton, {}, PixelOf(dragged));
    WaitFor("Петров's drag lets the polygon go", [&] {
        return Server().MapObjects().GetObjectLockInfo(polygon_) != StoredObjectLockedByOther;
    });
    SwitchWorkstation();
    form.DataApply->trigger();
    WaitFor("Иванов's text reaches the server", [&] { return StoredName() == "Пашня"; });
    errors_->Errors.clear();
}

// Петров writes a long note in the «Текст» window of the polygon's note
// while another session stores a note there: his OK is refused over his
// table, naming who stored what, the window opens again on his text, and
// his OK there stores it.
TEST_F(TypedValuesJourneyTest, ARefusedNoteOpensItsWindowAgainOnTheTypedText) {
    const std::string notesID =
        StartBothOnTable("Заметки", "ZAMETKI", {{"ID", "String", 12}, {"NOTE", "Memo"}}, "NOTE", "Заметка");
    TSemDataClient& client = Server().SemDataClient();
    InsertSemTablesRows(client, "ZAMETKI", {"ID", "NOTE"}, {{Variant(polygon_), Variant("старая")}});
    const auto storedNote = [&] {
        const Variant value = client.SelectValue("ZAMETKI", "NOTE", {Variant(polygon_)}, {"ID"});
        return value.IsEmptyOrNull() ? std::string() : value.AsString();
    };

    SwitchWorkstation();
    TSemTableForm& table = OpenSemTable("Заметки");
    TMapObjectsTableView& view = *table.View();
    const QModelIndex cell = FilledPolygonCell(view, notesID, "NOTE");
    ASSERT_TRUE(cell.isValid());

    const QString typed = QString::fromUtf8("Участок продан в 2024 году покупателю Орлову; граница по старой меже, "
                                            "колодец засыпан, дорога общая с соседним участком.");
    QString reopened;
    bool typedIn = false;
    const TModalStep first = WhenFormModal<TTextForm>([&](TTextForm& form) {
        TypeText(form.Memo, typed);
        // Meanwhile the other session stores its note.
        TDbTableChange change;
        change.InitUpdate(notesID, "ZAMETKI", 0, {"NOTE"}, {"ID"});
        change.AddRow({Variant(polygon_), Variant("заметка администратора")});
        client.ApplyDataChange(change, 0);
        typedIn = true;
        QTest::mouseClick(form.OkButton, Qt::LeftButton);
    });
    const TModalStep second = WhenFormModalAgain<TTextForm>(
        "the «Текст» window opens again", typedIn,
        [&](TTextForm& again) {
            reopened = again.Memo->toPlainText();
            QTest::mouseClick(again.OkButton, Qt::LeftButton);
        });
    QAbstractItemView* const grid = view.GetGrid();
    grid->scrollTo(cell);
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(cell).center());
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(cell).center());
    WaitFor("the typed note reaches the server", [&] { return storedNote() == typed.toStdString(); });
    EXPECT_EQ(reopened, typed) << "the typed note was lost";
    EXPECT_TRUE(std::ranges::any_of(errors_->OwnedBoxes, [&](const TJourneyPrompter::TOwnedBox& box) {
        return box.Owner == &table && box.Text.find("Значение поля «Заметка» не сохранено") != std::string::npos &&
               box.Text.find("Сейчас в базе: «заметка администратора»") != std::string::npos;
    })) << "the refusal was not shown over the table";
    table.close();
    errors_->Errors.clear();
}

// Петров types a new owner into the polygon's «Владелец» cell; meanwhile
// Иванов deletes that field, which holds values, on the table's page of the
// database explorer and presses «Применить». He is asked first, naming the
// table and how many values go; on his «Да» the field leaves the database,
// and Петров is told that the field, not the record, is gone, with his text.
TEST_F(TypedValuesJourneyTest, ADeletedFieldIsAskedForAndToldToWhoTypesInIt) {
    const std::string plotsID =
        StartBothOnTable("Участки", "UCHASTKI", {{"ID", "String", 12}, {"OWNER", "String", 40}, {"NOTE", "String", 40}},
                         "OWNER", "Владелец");
    TSemDataClient& client = Server().SemDataClient();
    InsertSemTablesRows(client, "UCHASTKI", {"ID", "OWNER"},
                        {{Variant(polygon_), Variant("Сидоров")},
                         {Variant("000000000901"), Variant("Козлов")},
                         {Variant("000000000902"), Variant("Орлов")}});

    // Иванов opens the table's page in the database explorer.
    ChooseMenu(MainMenu("MenuFile"), {"Проводник базы данных"});
    WaitFor("the explorer opens", [] { return ExploreDbForm() && ExploreDbForm()->isVisible(); });
    TGisDbBrowser& browser = ExploreDbForm()->Browser();
    TBrowsingTreeView& tree = *ExploreDbForm()->Tree;
    PVirtualNode node = nullptr;
    WaitFor("the explorer's tree shows the table", [&] {
        TBrowsedObject* const item = browser.FindObject(plotsID);
        node = item ? browser.FindObjectNode(item) : nullptr;
        return node != nullptr;
    });
    tree.ScrollIntoView(node);
    const QRect rect = tree.NodeRect(node);
    QTest::mouseClick(tree.viewport(), Qt::LeftButton, {},
                      {std::max(tree.NodeImageRect(node).right() + 8, rect.left() + 8), rect.center().y()});
    TBrowsedSemTableProperties* page = nullptr;
    WaitFor("the table's page is shown", [&] {
        page = dynamic_cast<TBrowsedSemTableProperties*>(browser.CurrentPage());
        return page && browser.Current() && browser.Current()->GetID() == plotsID;
    });

    // Петров opens the table and types into the polygon's «Владелец» cell, no Enter.
    SwitchWorkstation();
    TSemTableForm& table = OpenSemTable("Участки");
    table.activateWindow();
    WaitFor("Петров's table becomes active", [&] { return QApplication::activeWindow() == &table; });
    TMapObjectsTableView& view = *table.View();
    const QModelIndex cell = FilledPolygonCell(view, plotsID, "OWNER");
    ASSERT_TRUE(cell.isValid()) << "no value of the polygon's owner";
    QAbstractItemView* const grid = view.GetGrid();
    grid->scrollTo(cell);
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(cell).center());
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(cell).center());
    QLineEdit* edit = nullptr;
    WaitFor("Петров's cell editor opens", [&] {
        edit = qobject_cast<QLineEdit*>(grid->indexWidget(cell));
        return edit != nullptr;
    });
    WaitFor("the editor has the keyboard", [&] {
        return QApplication::activeWindow() == &table && QApplication::focusWidget() == edit;
    });
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    TypeText(edit, QString::fromUtf8("Лебедев Андрей"));
    const std::string typed = edit->text().toStdString();
    ASSERT_EQ(typed, "Лебедев Андрей");

    // Иванов deletes the field on the table's page and applies it.
    SwitchWorkstation();
    TBrowsedSemTableFrame& frame = *page->SemFrame();
    QTabBar* const tabs = frame.Pages->tabBar();
    for (int i = 0; i < tabs->count(); ++i)
        if (tabs->tabText(i).remove('&') == QString::fromUtf8("Поля"))
            QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(i).center());
    const QList<QTreeWidgetItem*> owner = frame.FieldList->findItems(QString::fromUtf8("Владелец"), Qt::MatchExactly);
    ASSERT_EQ(owner.size(), 1) << "the page does not list «Владелец» once";
    QTest::mouseClick(frame.FieldList->viewport(), Qt::LeftButton, {},
                      frame.FieldList->visualItemRect(owner.front()).center());
    ASSERT_TRUE(frame.DeleteField->isEnabled());
    QTest::mouseClick(frame.DeleteField, Qt::LeftButton);
    WaitFor("the page lists «Владелец» no more", [&] {
        return frame.FieldList->findItems(QString::fromUtf8("Владелец"), Qt::MatchExactly).isEmpty();
    });
    QPushButton* const apply = page->DbFrame()->ApplyChangesButton;
    ASSERT_EQ(apply->text().remove('&'), QString::fromUtf8("Применить"));
    errors_->Questions.clear();
    QTest::mouseClick(apply, Qt::LeftButton);
    WaitFor("the page is applied", [&] { return !browser.IsPropertiesModified(); });
    EXPECT_EQ(errors_->Questions,
              std::vector<std::string>{Format(SemTableDeleteFieldsFormat, {"Участки", "«Владелец» — значений: 3"})});
    WaitFor("the field leaves the database", [&] {
        const TSemTableDef def = client.GetTableDef("UCHASTKI");
        return !def.FindField("OWNER") && def.FindField("NOTE");
    });

    // Петров is told over his table: the field went, the records stay, his text.
    WaitFor("Петров is told the field is gone, with his text", [&] {
        return std::ranges::any_of(errors_->OwnedBoxes, [&](const TJourneyPrompter::TOwnedBox& box) {
            return box.Owner == &table &&
                   box.Text == Format(SemFieldGoneFormat, {"Владелец", "Участки", "«" + typed + "»"});
        });
    });
    EXPECT_EQ(view.FindColumn(plotsID, "OWNER"), nullptr) << "Петров's table still shows the field";
    // The table loads its rows again in batches.
    WaitFor("Петров's table shows its records again", [&] { return view.DataController().rowCount() > 0; });
    table.close();
    errors_->Errors.clear();
}

} // namespace
} // namespace korvo::test
