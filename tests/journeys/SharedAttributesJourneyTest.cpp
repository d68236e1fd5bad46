// Journey of two users typing into the same cell of one attribute table, each
// at his own Korvo window: the second user starts typing into the empty cell;
// meanwhile the first types a value and it is stored; the second's value,
// typed over the empty cell he saw, keeps its editor and on Enter is refused
// with a message naming the first user, the value stored and what he typed,
// and his cell shows the stored value; typed again over it, his value is
// stored and reaches the first user's table. Nothing is lost without a word.
#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <QToolButton>

#include <algorithm>
#include <string>

#include "explorer/MapObjectsTableViews.h"
#include "explorer/SemTableForms.h"
#include "journeys/JourneyFixture.h"

namespace korvo::test {
namespace {

constexpr const char* kAttributeUser = "Петров";

class SharedAttributesJourneyTest : public JourneyTest {
protected:
    // The cell of the field in the object's row.
    QModelIndex Cell(TMapObjectsTableView& view, const std::string& objectID, const std::string& field) {
        TGridColumn* const column = view.FindColumn(scene_.SemTableID, field);
        for (int row = 0; column && row < view.DataController().rowCount(); ++row)
            if (view.GetRowObjectID(row) == objectID) return view.DataController().index(row, column->Index);
        return {};
    }
    // Double-clicks the cell as the user does; the editor that opens on it.
    QLineEdit* OpenEditor(TMapObjectsTableView& view, const QModelIndex& cell) {
        QAbstractItemView* const grid = view.GetGrid();
        grid->scrollTo(cell);
        const QRect rect = grid->visualRect(cell);
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, rect.center());
        QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, rect.center());
        WaitFor("the cell editor opens",
                [&] { return qobject_cast<QLineEdit*>(grid->indexWidget(cell)) != nullptr; });
        return qobject_cast<QLineEdit*>(grid->indexWidget(cell));
    }
    // Types into the open editor and presses Enter.
    void TypeAndEnter(QLineEdit* edit, const char* text) {
        edit->selectAll();
        TypeText(edit, QString::fromUtf8(text));
        QTest::keyClick(edit, Qt::Key_Return);
    }
    static std::string Shown(TMapObjectsTableView& view, const QModelIndex& cell) {
        return view.DataController().data(cell, Qt::DisplayRole).toString().toStdString();
    }
    std::string StoredName(const std::string& objectID) {
        const Variant value =
            Server().SemDataClient().SelectValue("SVEDENIYA", "NAME", {Variant(objectID)}, {"ID"});
        return value.IsEmptyOrNull() ? std::string() : value.AsString();
    }
};

TEST_F(SharedAttributesJourneyTest, TwoUsersTypingIntoOneCellLoseNothing) {
    MakeScene();
    MakeTestUser(Server().DbClient(), kAttributeUser, {kAdministratorsGroupID});
    StartKorvo();
    StartSecondKorvo(kAttributeUser);
    OpenProjectAndLayer();
    const std::string polygon = DrawObject(kJourneyPolygonStyle, {{100, 100}, {400, 100}, {400, 400}});
    QTest::mouseClick(Button("ButtonsEditStartObjectCreation"), Qt::LeftButton);
    TMapObjectsTableView& first = *OpenSemTable(kJourneyTable).View();
    SwitchWorkstation();
    OpenProjectAndLayer();
    TMapObjectsTableView& second = *OpenSemTable(kJourneyTable).View();
    const QModelIndex firstCell = Cell(first, polygon, "NAME");
    const QModelIndex secondCell = Cell(second, polygon, "NAME");
    ASSERT_TRUE(firstCell.isValid() && secondCell.isValid()) << "no row of the polygon";

    // Петров starts typing «Луг» into the empty cell; meanwhile Иванов types «Пашня», which is stored.
    const QPointer<QLineEdit> late = OpenEditor(second, secondCell);
    ASSERT_TRUE(late);
    EXPECT_EQ(late->text().toStdString(), "");
    TypeText(late, QString::fromUtf8("Луг"));
    TypeAndEnter(OpenEditor(first, firstCell), "Пашня");
    WaitFor("the first value reaches the server", [&] { return StoredName(polygon) == "Пашня"; });
    WaitFor("the second table hears of it", [&] {
        return second.GetCellValue(secondCell.row(), second.Column(secondCell.column())).IsString();
    });
    ASSERT_TRUE(late) << "the open editor was closed";
    EXPECT_EQ(late->text().toStdString(), "Луг") << "what Петров typed was replaced";

    // His Enter: refused with a word, nothing overwritten.
    QTest::keyClick(late, Qt::Key_Return);
    WaitFor("the refusal is shown", [&] { return !errors_->Errors.empty(); });
    ASSERT_EQ(errors_->Errors.size(), 1u);
    const std::string& refusal = errors_->Errors[0];
    for (const std::string& part : {std::string("Значение поля «Название» не сохранено"),
                                    std::string("пользователь «") + kJourneyUser + "»",
                                    std::string("Сейчас в базе: «Пашня»"), std::string("Вы ввели: «Луг»")})
        EXPECT_NE(refusal.find(part), std::string::npos) << part << " not in: " << refusal;
    EXPECT_EQ(StoredName(polygon), "Пашня");
    EXPECT_EQ(Shown(second, secondCell), "Пашня");
    EXPECT_EQ(Shown(first, firstCell), "Пашня");

    // Seeing «Пашня», he types «Луг» again: stored, and the first table follows.
    TypeAndEnter(OpenEditor(second, secondCell), "Луг");
    WaitFor("the second value reaches the server", [&] { return StoredName(polygon) == "Луг"; });
    WaitFor("the first table shows it", [&] { return Shown(first, firstCell) == "Луг"; });
    EXPECT_EQ(Shown(second, secondCell), "Луг");
    EXPECT_EQ(errors_->Errors.size(), 1u) << "unexpected messages: " << errors_->Errors.back();
    errors_->Errors.clear();
}

} // namespace
} // namespace korvo::test
