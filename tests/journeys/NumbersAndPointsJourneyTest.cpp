// Journeys of a Russian-speaking user's numbers and points: a value typed
// with a decimal comma in the attribute table reaches the server as a number,
// a text that is no number is refused in Russian and stays in the cell until
// corrected; the attribute query lists a number field's values as the grid
// shows them; a point of a style whose symbol is a circle drawn around the
// picture's origin is drawn where it was clicked.
#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>
#include <QToolButton>

#include <memory>

#include "journeys/JourneyFixture.h"
#include "explorer/MapObjectsTableViews.h"
#include "explorer/SemTableForms.h"
#include "figures/StdFigures.h"
#include "figures/VectImages.h"
#include "model/Shapes.h"
#include "model/StdPainters.h"
#include "model/Styles.h"
#include "queries/ObjectSets.h"
#include "queries/SimpleQueryBuilders.h"
#include "support/TestMapObjects.h"
#include "support/TestSemTables.h"

namespace korvo::test {
namespace {

using Geomet::TDPoint;

class NumbersAndPointsJourneyTest : public JourneyTest {
protected:
    // Double-clicks the cell and types text into its editor; the editor.
    QLineEdit* TypeIntoCell(TMapObjectsTableView& view, const QModelIndex& cell, const QString& text) {
        QAbstractItemView* const grid = view.GetGrid();
        grid->scrollTo(cell);
        const QRect rect = grid->visualRect(cell);
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, rect.center());
        QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, rect.center());
        WaitFor("the cell editor opens", [&] { return qobject_cast<QLineEdit*>(QApplication::focusWidget()) != nullptr; });
        auto* const edit = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        edit->selectAll();
        TypeText(edit, text);
        return edit;
    }
    double StoredArea(const std::string& objectID) {
        const Variant value = Server().SemDataClient().SelectValue("SVEDENIYA", "AREA", {Variant(objectID)}, {"ID"});
        return value.IsEmptyOrNull() ? -1 : value.AsDouble();
    }
};

// N1: "1234,5" typed into the number column «Площадь» is stored as 1234.5
// and shown as it was typed; "12,5 га" is refused with a Russian message and
// stays in the editor, also when the user clicks into another cell;
// corrected, it is stored.
TEST_F(NumbersAndPointsJourneyTest, ACommaTypedInTheAttributeTableIsStoredAsANumber) {
    MakeScene();
    StartKorvo();
    OpenProjectAndLayer();
    const std::string polygon = DrawObject(kJourneyPolygonStyle, {{100, 100}, {400, 100}, {400, 400}});
    QTest::mouseClick(Button("ButtonsEditStartObjectCreation"), Qt::LeftButton);

    TSemTableForm& table = OpenSemTable(kJourneyTable);
    TMapObjectsTableView& view = *table.View();
    TGridColumn* const area = view.FindColumn(scene_.SemTableID, "AREA");
    ASSERT_NE(area, nullptr);
    ASSERT_EQ(view.DataController().rowCount(), 1);
    ASSERT_EQ(view.GetRowObjectID(0), polygon);
    const QModelIndex cell = view.DataController().index(0, area->Index);

    QLineEdit* edit = TypeIntoCell(view, cell, QString::fromUtf8("1234,5"));
    QTest::keyClick(edit, Qt::Key_Return);
    WaitFor("the number reaches the server", [&] { return StoredArea(polygon) == 1234.5; });
    EXPECT_EQ(view.DataController().data(cell, Qt::DisplayRole).toString().toStdString(), "1234,5");

    edit = TypeIntoCell(view, cell, QString::fromUtf8("12,5 га"));
    QTest::keyClick(edit, Qt::Key_Return);
    ASSERT_EQ(errors_->Errors.size(), 1u);
    EXPECT_NE(errors_->Errors[0].find("«12,5 га» — не число"), std::string::npos) << errors_->Errors[0];
    EXPECT_EQ(edit->text().toStdString(), "12,5 га");
    EXPECT_EQ(StoredArea(polygon), 1234.5);
    // A click into the name cell: the text and the cell stay, the message is shown again.
    TGridColumn* const name = view.FindColumn(scene_.SemTableID, "NAME");
    ASSERT_NE(name, nullptr);
    QAbstractItemView* const grid = view.GetGrid();
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                      grid->visualRect(view.DataController().index(0, name->Index)).center());
    ASSERT_EQ(errors_->Errors.size(), 2u);
    EXPECT_NE(errors_->Errors[1].find("«12,5 га» — не число"), std::string::npos) << errors_->Errors[1];
    EXPECT_EQ(grid->currentIndex(), cell);
    EXPECT_EQ(grid->indexWidget(cell), edit);
    EXPECT_EQ(edit->text().toStdString(), "12,5 га");
    edit->setText(QString::fromUtf8("12,5"));
    QTest::keyClick(edit, Qt::Key_Return);
    WaitFor("the corrected number reaches the server", [&] { return StoredArea(polygon) == 12.5; });
    const QPointer<TSemTableForm> closing(&table);
    table.close();
    WaitFor("the attribute table window goes", [&] { return closing.isNull(); });
    errors_->Errors.clear();
}

// N3: three objects whose «Площадь» is 1234.5, 300 and 7.25; «Анализ ▸ Запрос по
// семантическим данным...», the field «Площадь» picked in the tree: its values
// are listed as the grid shows them, smallest first (7,25, 300 and 1234,5, not
// in the order of their texts); a double click on 7,25
// writes the condition with a decimal point, which the check accepts, and OK
// finds the one object.
TEST_F(NumbersAndPointsJourneyTest, TheQueryListsNumbersAsTheGridShowsThem) {
    MakeScene();
    const std::vector<std::string> ids = MakeTestSquareObjects(Server(), scene_.LayerID, scene_.PolygonStyleID, 3);
    InsertSemTablesRows(Server().SemDataClient(), "SVEDENIYA", {"ID", "NAME", "AREA"},
                        {{Variant(ids[0]), Variant("Север"), Variant(1234.5)},
                         {Variant(ids[1]), Variant("Юг"), Variant(7.25)},
                         {Variant(ids[2]), Variant("Запад"), Variant(300.0)}});
    StartKorvo();
    OpenProjectAndLayer();
    TSimpleQueryBuilderForm::ForgetLastQuery();
    std::vector<std::string> listed;
    std::string condition;
    int found = -1;
    const TModalStep step = WhenFormModal<TSimpleQueryBuilderForm>([&](TSimpleQueryBuilderForm& form) {
        // A step that fails leaves the dialog as Cancel would.
        const auto cancel = qScopeGuard([&form] {
            if (form.isVisible()) form.reject();
        });
        const QList<QTreeWidgetItem*> nodes =
            form.FieldsTV->findItems(QString::fromUtf8("Площадь"), Qt::MatchExactly | Qt::MatchRecursive);
        ASSERT_EQ(nodes.size(), 1) << "no field «Площадь» in the tree";
        QTreeWidgetItem* const field = nodes.front();
        const QPoint at = form.FieldsTV->visualItemRect(field).center();
        QTest::mouseClick(form.FieldsTV->viewport(), Qt::LeftButton, {}, at);
        for (int i = 0; i < form.ValuesLbx->count(); ++i)
            listed.push_back(form.ValuesLbx->item(i)->text().toStdString());
        const QList<QListWidgetItem*> values = form.ValuesLbx->findItems(QString::fromUtf8("7,25"), Qt::MatchExactly);
        ASSERT_EQ(values.size(), 1) << "7,25 is not listed";
        const QPoint value = form.ValuesLbx->visualItemRect(values.front()).center();
        QTest::mouseClick(form.ValuesLbx->viewport(), Qt::LeftButton, {}, value);
        QTest::mouseDClick(form.ValuesLbx->viewport(), Qt::LeftButton, {}, value);
        condition = form.QueryMemo->toPlainText().toStdString();
        QTest::mouseClick(form.VerifyBtn, Qt::LeftButton);
        // The field's box, ticked from the keyboard, makes it a column of the result.
        QTest::mouseClick(form.FieldsTV->viewport(), Qt::LeftButton, {}, at);
        QTest::keyClick(form.FieldsTV, Qt::Key_Space);
        QTest::mouseClick(form.OkBtn, Qt::LeftButton);
        found = form.ResultSet() ? form.ResultSet()->Count() : 0;
    });
    ChooseMenu(MainMenu("MenuAnalysis"), {"Запрос по семантическим данным..."});
    EXPECT_FALSE(step.Waiting());
    EXPECT_EQ(listed, (std::vector<std::string>{"< пусто >", "< не пусто >", "7,25", "300", "1234,5"}));
    EXPECT_EQ(condition, "{Сведения.AREA} = 7.25");
    EXPECT_EQ(errors_->Errors, std::vector<std::string>{"Выражение синтаксически правильное"});
    EXPECT_EQ(found, 1);
    errors_->Errors.clear();
}

// N2: a style made as the explorer makes one (default shape options, the
// default symbol painter) whose picture is a green circle centred on the
// picture's origin; «Правка ▸ Создать ▸ Точка», a click, «Создать»: the point
// reaches the server and is drawn where it was clicked.
TEST_F(NumbersAndPointsJourneyTest, APointOfASymbolStyleIsDrawnWhereItWasClicked) {
    MakeScene();
    constexpr uint32_t kCircleColor = 0x00A000;
    {
        TStyle* style = Server().CreateStyle(scene_.LayerID, "Точка", zestDefineGeometry, TShapeOptions{});
        const ComPtr<TSymbolPainter> symbol = CreateDefaultSymbolPainter();
        auto circle = std::make_unique<TEllipseFigure>();
        circle->SetBounds(Geomet::TDRect{-0.002, -0.002, 0.002, 0.002});
        TBrushInfo brush = circle->Brush();
        brush.Color = kCircleColor;
        circle->SetBrush(brush);
        TPenInfo pen = circle->Pen();
        pen.Color = kCircleColor;
        circle->SetPen(pen);
        circle->UpdateBounds();
        symbol->Picture().Add(std::move(circle));
        style->Painters().Add(symbol.Get());
        style->Save();
    }
    StartKorvo();
    OpenProjectAndLayer();
    const TDPoint point{300, 600};
    ChooseMenu(MainMenu("MenuEdit"), {"Создать", "Точка"});
    ClickMap(point);
    QPushButton* create = nullptr;
    for (QPushButton* button : Form().findChildren<QPushButton*>())
        if (button->isVisible() && button->text() == QString::fromUtf8("Создать")) create = button;
    if (create) QTest::mouseClick(create, Qt::LeftButton);
    WaitFor("the point reaches the server", [&] { return ServerObjectIDs().size() == 1; });
    const TServerObject object = ServerObject(ServerObjectIDs().front());
    ASSERT_EQ(object.Points.size(), 1u);
    const QPoint at = PixelOf(object.Points[0]);
    EXPECT_LE((at - PixelOf(point)).manhattanLength(), 2);
    WaitFor("the point is drawn where it was clicked",
            [&] { return MapImage().pixelColor(at) == ScreenColor(kCircleColor); });
    EXPECT_TRUE(errors_->Errors.empty()) << errors_->Errors.front();
}

} // namespace
} // namespace korvo::test
