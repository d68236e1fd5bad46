// The attribute query builder and the function picker against the built
// KorvoServer, offscreen: the field tree, the value lists of a text, a
// decimal and a memo field, what double clicks insert, checking against
// sample values, OK without columns and with them, and the last query
// remembered for its layer.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include <string>
#include <vector>

#include "desktop/ObjectSetScene.h"
#include "queries/ObjectSetForms.h"
#include "queries/ObjectSets.h"
#include "queries/QueryFuncSelect.h"
#include "queries/QueryFunctions.h"
#include "queries/QueryTestSupport.h"
#include "queries/SimpleQueryBuilders.h"
#include "support/ModalForms.h"

namespace korvo::test {
namespace {

// Drives one query builder form at a time over a layer whose three objects carry known attribute
// rows. The constructor fills two tables and attaches the second to the layer; Builder() then puts
// a form into form_, which the helpers read directly, so it has to run before them. Tests pick a
// field, fire the form's handlers and compare the memo text, or run Verify and Execute and look at
// the prompter's messages and the manager's object sets.
class QueryBuilderTest : public ::testing::Test, public TObjectSetScene {
protected:
    QueryBuilderTest() : manager_(std::make_unique<TObjectSetManager>(window_.get(), exchange_.Get())) {
        // The last query outlives the form that ran it, so one left by an earlier test in the same
        // process would otherwise fill the memo here.
        TSimpleQueryBuilderForm::ForgetLastQuery();
        ids_ = MakeObjects(roads_, roadStyle_, 3);
        // The rows are chosen for the queries below: KOD = 2 matches the second and third object,
        // KOD = 5 none. The apostrophe tests literal escaping, and the null NAME must add no entry
        // of its own to the value list.
        InsertSemTablesRows(session_.Client(), "SVOISTVA", {"ID", "NAME", "KOD"},
                            {{Variant(ids_[0]), Variant("It's"), Variant(1)},
                             {Variant(ids_[1]), Variant("Б"), Variant(2)},
                             {Variant(ids_[2]), Variant::Null(), Variant(2)}});
        MakeSemTablesTable(session_.Client(), "PARAMS",
                           {{"ID", "String", 12}, {"VAL", "Float"}, {"NOTE", "Memo"}});
        // Only the first object gets a row here, so VAL has the single value 12.5 to list.
        InsertSemTablesRows(session_.Client(), "PARAMS", {"ID", "VAL", "NOTE"},
                            {{Variant(ids_[0]), Variant(12.5), Variant("a")}});
        params_ = db_.CreateSemTable(roads_->ID(), "Параметры", "PARAMS", SemLinkOneToOne);
    }
    // The form was given the manager as a raw pointer, so it goes first. Settle() runs last, while
    // the scene in the base class still exists.
    ~QueryBuilderTest() override {
        form_.reset();
        manager_.reset();
        Settle();
    }

    // A second call builds the new form before the assignment destroys the old one, so references
    // and tree nodes from an earlier call dangle afterwards.
    TSimpleQueryBuilderForm& Builder() {
        form_ = std::make_unique<TSimpleQueryBuilderForm>();
        form_->Init(&db_, roads_, manager_.get());
        return *form_;
    }
    // Matches the exact, case-sensitive texts of a top-level node and its child. A miss records a
    // failure but does not stop the test, and the caller gets null.
    QTreeWidgetItem* FieldNode(const std::string& table, const std::string& field) {
        for (int t = 0; t < form_->FieldsTV->topLevelItemCount(); ++t) {
            QTreeWidgetItem* node = form_->FieldsTV->topLevelItem(t);
            if (node->text(0).toStdString() != table) continue;
            for (int f = 0; f < node->childCount(); ++f)
                if (node->child(f)->text(0).toStdString() == field) return node->child(f);
        }
        ADD_FAILURE() << "no field node " << table << "." << field;
        return nullptr;
    }
    std::vector<std::string> Values() {
        std::vector<std::string> texts;
        for (int i = 0; i < form_->ValuesLbx->count(); ++i) texts.push_back(form_->ValuesLbx->item(i)->text().toStdString());
        return texts;
    }
    // Calls the form's handler directly instead of sending mouse events. The text must match
    // exactly one item; otherwise the assertion leaves this helper only, and the test goes on.
    void DoubleClickValue(const std::string& text) {
        const QList<QListWidgetItem*> items = form_->ValuesLbx->findItems(QString::fromStdString(text), Qt::MatchExactly);
        ASSERT_EQ(items.size(), 1) << text;
        form_->ValueDoubleClicked(items.front());
    }
    std::string Memo() const { return form_->QueryMemo->toPlainText().toStdString(); }
    // Returns the last message Verify() shows for text, or an empty string if it shows none.
    // Clearing Shown first keeps messages of earlier checks out of the answer.
    std::string Checked(const std::string& text) {
        form_->QueryMemo->setPlainText(QString::fromStdString(text));
        prompter_->Shown.clear();
        form_->Verify();
        return prompter_->Shown.empty() ? std::string() : prompter_->Shown.back();
    }

    std::unique_ptr<TObjectSetManager> manager_;
    std::unique_ptr<TSimpleQueryBuilderForm> form_;
    std::vector<std::string> ids_;
    TSemTable* params_ = nullptr;
    TQueryFormats formats_;
};

TEST_F(QueryBuilderTest, TheTreeHoldsEveryTableAndItsFieldsButTheKeys) {
    TSimpleQueryBuilderForm& form = Builder();
    ASSERT_EQ(form.FieldsTV->topLevelItemCount(), 2);
    // The tree's order is compared with the layer's own table list, so no fixed order is assumed.
    const TSemTableList& tables = roads_->SemTables();
    for (int t = 0; t < 2; ++t)
        EXPECT_EQ(form.FieldsTV->topLevelItem(t)->text(0).toStdString(), tables.GetItem(t)->Name);
    const QTreeWidgetItem* props = FieldNode("Свойства", "NAME")->parent();
    ASSERT_EQ(props->childCount(), 2);
    EXPECT_EQ(props->child(0)->text(0).toStdString(), "NAME");
    EXPECT_EQ(props->child(1)->text(0).toStdString(), "KOD");
    EXPECT_TRUE(props->isExpanded());
    // A table's box checks all its fields.
    form.FieldsTV->SetCheckState(FieldNode("Параметры", "NOTE")->parent(), NODE_CHECKED);
    EXPECT_EQ(GetNodeCheckState(FieldNode("Параметры", "NOTE")), NODE_CHECKED);
    EXPECT_EQ(GetNodeCheckState(FieldNode("Параметры", "VAL")), NODE_CHECKED);
    EXPECT_EQ(GetNodeCheckState(FieldNode("Свойства", "NAME")), NODE_UNCHECKED);
}

TEST_F(QueryBuilderTest, AStringFieldsValuesAreQuotedAndInsertedAsLiterals) {
    TSimpleQueryBuilderForm& form = Builder();
    form.FieldsTV->setCurrentItem(FieldNode("Свойства", "NAME"));
    EXPECT_EQ(Values(), (std::vector<std::string>{"< пусто >", "< не пусто >", "\"It's\"", "\"Б\""}));
    DoubleClickValue("\"It's\"");
    // The list's double quotes are dropped and the inner apostrophe is doubled: "It's" becomes
    // 'It''s'.
    EXPECT_EQ(Memo(), "{Свойства.NAME} = 'It''s'");
    form.QueryMemo->clear();
    DoubleClickValue("< не пусто >");
    EXPECT_EQ(Memo(), "{Свойства.NAME} <> Пусто()");
    // Without a field node only the value.
    form.QueryMemo->clear();
    // A table node is not a field, so selecting it must empty the value list.
    form.FieldsTV->setCurrentItem(FieldNode("Свойства", "NAME")->parent());
    EXPECT_EQ(Values(), std::vector<std::string>{});
    form.FieldsTV->setCurrentItem(nullptr);
    // With no current field the list is empty, so the entry is put in by hand to have something to
    // double click.
    form.ValuesLbx->addItem("\"x\"");
    DoubleClickValue("\"x\"");
    EXPECT_EQ(Memo(), "'x'");
}

TEST_F(QueryBuilderTest, ADecimalValueIsListedAsTheUserReadsItAndInsertedWithAPoint) {
    TSimpleQueryBuilderForm& form = Builder();
    form.FieldsTV->setCurrentItem(FieldNode("Параметры", "VAL"));
    EXPECT_EQ(Values(), (std::vector<std::string>{"< пусто >", "< не пусто >", "12,5"}));
    DoubleClickValue("12,5");
    EXPECT_EQ(Memo(), "{Параметры.VAL} = 12.5");
    // The memo field has a stored value, "a", yet only the two fixed entries are offered.
    form.FieldsTV->setCurrentItem(FieldNode("Параметры", "NOTE"));
    EXPECT_EQ(Values(), (std::vector<std::string>{"< пусто >", "< не пусто >"}));
}

TEST_F(QueryBuilderTest, ButtonsInsertAroundTheSelection) {
    TSimpleQueryBuilderForm& form = Builder();
    form.QueryMemo->setPlainText("  a  ");
    form.QueryMemo->selectAll();
    form.BracketsBtn->click();
    // The selected text is trimmed before it is wrapped, so "  a  " gives "(a)".
    EXPECT_EQ(Memo(), "(a)");
    form.AndBtn->click();
    EXPECT_EQ(Memo(), "(a) И ");
    form.FieldsTV->setCurrentItem(FieldNode("Свойства", "KOD"));
    form.IsNullBtn->click();
    EXPECT_EQ(Memo(), "(a) И Пустое({Свойства.KOD})");
    // setPlainText() clears the undo history, so what can be undone here comes from the buttons'
    // own insertions.
    EXPECT_TRUE(form.QueryMemo->document()->isUndoAvailable());
    form.FieldDoubleClicked(FieldNode("Параметры", "VAL"));
    // The field goes in at the caret, right behind the closing bracket, with no separator added.
    EXPECT_EQ(Memo(), "(a) И Пустое({Свойства.KOD}){Параметры.VAL}");
    form.FieldsTV->setCurrentItem(nullptr);
    form.QueryMemo->clear();
    form.IsNullBtn->click();
    // Without a current field a placeholder word stands where the field reference would be.
    EXPECT_EQ(Memo(), "Пустое(значение)");
}

TEST_F(QueryBuilderTest, CheckingBindsSampleValuesOfTheFieldTypes) {
    Builder();
    // Table names are matched regardless of case: "свойства" finds "Свойства". No row has KOD
    // 1000, which does not matter to the check.
    EXPECT_EQ(Checked("{свойства.KOD} = 1000 И {Параметры.VAL} > 1"), "Запрос: Выражение синтаксически правильное");
    // The sample integer against a text that is no number.
    EXPECT_NE(Checked("{Свойства.KOD} = 'abc'").find("'abc'"), std::string::npos);
    EXPECT_EQ(Checked("{Параметры.NOTE} = 'a'"), "Запрос: Поле \"NOTE\" не может участвовать в условии");
    EXPECT_EQ(Checked("{Дома.KOD} = 1"), "Запрос: Не найдена таблица \"Дома\"");
    // A reference without a table part is reported as a malformed field, not as a missing table.
    EXPECT_EQ(Checked("{KOD} = 1"), "Запрос: Некорректно задано поле \"KOD\"");
    EXPECT_EQ(Checked(""), "Запрос: Выражение синтаксически правильное");
}

TEST_F(QueryBuilderTest, OkNeedsACheckedFieldAndAResult) {
    TSimpleQueryBuilderForm& form = Builder();
    form.QueryMemo->setPlainText("{Свойства.KOD} = 2");
    // The condition would find two objects, but with no field checked Execute() refuses and adds
    // no set.
    EXPECT_FALSE(form.Execute());
    EXPECT_EQ(prompter_->Shown.back(), std::string("Запрос: ") + QueryNoColumnsText);
    EXPECT_EQ(manager_->Count(), 0);
    form.FieldsTV->SetCheckState(FieldNode("Свойства", "NAME"), NODE_CHECKED);
    // NAME stays checked from here on, so this refusal comes from the empty result alone.
    form.QueryMemo->setPlainText("{Свойства.KOD} = 5");
    EXPECT_FALSE(form.Execute());
    EXPECT_EQ(prompter_->Shown.back(), std::string("Запрос: ") + QueryNothingFoundText);
    EXPECT_EQ(manager_->Count(), 0);
    form.QueryMemo->setPlainText("{Свойства.KOD} = 2");
    ASSERT_TRUE(form.Execute());
    ASSERT_EQ(manager_->Count(), 1);
    TObjectSet* set = manager_->GetItem(0);
    EXPECT_EQ(set->Name(), "Запрос по семантике");
    EXPECT_EQ(set->Count(), 2);
    EXPECT_TRUE(set->Contains(ids_[1]) && set->Contains(ids_[2]));
    ASSERT_NE(set->Window(), nullptr);
    std::vector<std::string> columns;
    // Only visible columns are collected. KOD is used in the condition but was not checked, so it
    // must not appear among them.
    for (int i = 0; i < set->Window()->Columns().Count(); ++i)
        if (set->Window()->Columns().GetItem(i)->Visible) columns.push_back(set->Window()->Columns().GetItem(i)->FieldName);
    EXPECT_EQ(columns, std::vector<std::string>{"NAME"});

    // The same layer again shows that query, selected.
    TSimpleQueryBuilderForm& again = Builder();
    EXPECT_EQ(Memo(), "{Свойства.KOD} = 2");
    EXPECT_EQ(again.QueryMemo->textCursor().selectedText().toStdString(), "{Свойства.KOD} = 2");
    EXPECT_THROW(RunQueryBySemTables(&db_, rivers_, manager_.get()), Exception);
}

TEST_F(QueryBuilderTest, TheDialogRunsModalAndKeepsItsBounds) {
    // Registered before the call, because the modal run returns only once the form is closed.
    // Cancel is used to show that the bounds are kept even without a query.
    WhenFormModal<TSimpleQueryBuilderForm>([](TSimpleQueryBuilderForm& form) {
        QApplication::processEvents();
        form.setGeometry(30, 40, 900, 700);
        form.CancelBtn->click();
    });
    RunQueryBySemTables(&db_, roads_, manager_.get());
    TRect bounds{};
    view_.Prefs().ReadRect(psUserAndProject, "", QueryBuilderBoundsPref, {}, bounds);
    // The rectangle is stored by its edges, so the size is their difference; the position is not
    // compared.
    EXPECT_EQ(bounds.Right - bounds.Left, 900);
    EXPECT_EQ(bounds.Bottom - bounds.Top, 700);
}

TEST_F(QueryBuilderTest, TheFunctionPickerListsByCategory) {
    TSimpleQueryBuilderForm& form = Builder();
    TSelectFunctionForm& picker = form.FunctionPicker();
    ASSERT_EQ(picker.CategoryLbx->count(), 5);
    EXPECT_EQ(picker.CategoryLbx->item(0)->text().toStdString(), "[Все]");
    EXPECT_EQ(picker.FunctionLbx->count(), int(QueryFuncDescs().size()));
    EXPECT_TRUE(picker.OkBtn->isEnabled());
    picker.CategoryLbx->setCurrentRow(1);
    EXPECT_LT(picker.FunctionLbx->count(), int(QueryFuncDescs().size()));
    // Starts at 1 to compare each entry with the one before it; equal neighbours are allowed.
    for (int i = 1; i < picker.FunctionLbx->count(); ++i)
        EXPECT_LE(AnsiCompareText(picker.FunctionLbx->item(i - 1)->text().toStdString(),
                                  picker.FunctionLbx->item(i)->text().toStdString()), 0);
    EXPECT_FALSE(picker.FuncDescLabel->text().isEmpty());
    // Taken before the picker opens: the double click uses the current row, which must still be
    // the first one of this category.
    const std::string line = picker.FunctionLbx->item(0)->text().toStdString();
    WhenFormModal<TSelectFunctionForm>([](TSelectFunctionForm& f) {
        f.FunctionLbx->itemDoubleClicked(f.FunctionLbx->currentItem());
    });
    form.FuncBtn->click();
    EXPECT_EQ(Memo(), line);
    WhenFormModal<TSelectFunctionForm>([](TSelectFunctionForm& f) { f.CancelBtn->click(); });
    form.FuncBtn->click();
    // Cancelling must also drop the earlier choice, otherwise the same function could be inserted
    // a second time.
    EXPECT_EQ(picker.ChosenText(), "");
    EXPECT_EQ(Memo(), line);
}

} // namespace
} // namespace korvo::test
