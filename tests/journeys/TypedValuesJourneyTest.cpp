// Journeys of a value being typed while another user or the server acts,
// each user at his own Korvo window: what the other user does is told
// without taking the keyboard, and the value goes to the server whole, on
// the typing user's Enter and not before; a connection closed under the
// typing tells the field and the text, and keeps it; the object's «Данные»
// page names who holds the object and keeps what was typed; a refused note
// opens its window again on the typed text.
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QPointer>
#include <QStatusBar>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include <algorithm>
#include <string>

#include "editing/LayerEditors.h"
#include "editing/ProjectMapWindows.h"
#include "model/MapObjectsClients.h"
#include "model/StoredObjects.h"
#include "explorer/MapObjectProperties.h"
#include "explorer/MapObjectPropertiesBoxes.h"
#include "explorer/MapObjectsTableViews.h"
#include "explorer/SemTableForms.h"
#include "explorer/SemValueEditors.h"
#include "journeys/JourneyFixture.h"
#include "model/SemDataClients.h"
#include "model/SemTables.h"
#include "remote/KorvoClient.h"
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
    MakeScene();
    TSemDataClient& client = Server().SemDataClient();
    MakeSemTablesTable(client, "ZAMETKI", {{"ID", "String", 12}, {"NOTE", "Memo"}});
    TSemTable* notes = Server().CreateSemTable(scene_.LayerID, "Заметки", "ZAMETKI", SemLinkOneToOne);
    notes->GetFieldInfo("NOTE").Caption = "Заметка";
    notes->Save();
    const std::string notesID = notes->ID();
    MakeTestUser(Server().DbClient(), kHolder, {kAdministratorsGroupID});
    StartKorvo();
    StartSecondKorvo(kHolder);
    OpenProjectAndLayer();
    polygon_ = DrawObject(kJourneyPolygonStyle, {{100, 100}, {400, 100}, {400, 400}});
    QTest::mouseClick(Button("ButtonsEditStartObjectCreation"), Qt::LeftButton);
    InsertSemTablesRows(client, "ZAMETKI", {"ID", "NOTE"}, {{Variant(polygon_), Variant("старая")}});
    const auto storedNote = [&] {
        const Variant value = client.SelectValue("ZAMETKI", "NOTE", {Variant(polygon_)}, {"ID"});
        return value.IsEmptyOrNull() ? std::string() : value.AsString();
    };

    SwitchWorkstation();
    OpenProjectAndLayer();
    TSemTableForm& table = OpenSemTable("Заметки");
    TMapObjectsTableView& view = *table.View();
    TGridColumn* const column = view.FindColumn(notesID, "NOTE");
    ASSERT_NE(column, nullptr);
    QModelIndex cell;
    for (int row = 0; row < view.DataController().rowCount() && !cell.isValid(); ++row)
        if (view.GetRowObjectID(row) == polygon_ && !view.IsCellBlank(row, column->Index))
            cell = view.DataController().index(row, column->Index);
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
    const TModalStep second = WhenWindow<TTextForm>(
        "the «Текст» window opens again",
        [&]() -> TTextForm* {
            TTextForm* const form = typedIn ? ActiveModal<TTextForm>() : nullptr;
            return form && form->isVisible() && form->isActiveWindow() ? form : nullptr;
        },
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

} // namespace
} // namespace korvo::test
