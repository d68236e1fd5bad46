// The query by styles against the built KorvoServer, offscreen: the three
// criteria over objects with one, two and no shapes, all styles checked,
// the dialog's refusal without a checked style, and the set it makes (named
// after the one style, shown also when empty).
#include <gtest/gtest.h>

#include <QApplication>

#include <algorithm>
#include <string>
#include <vector>

#include "desktop/ObjectSetScene.h"
#include "model/MapObjects.h"
#include "queries/ObjectSets.h"
#include "queries/QueryByStyles.h"
#include "queries/QueryWindowObjects.h"
#include "support/ModalForms.h"

namespace korvo::test {
namespace {

// Checks the style query against a real layer that holds three saved objects and one object kept
// in memory. The constructor builds the styles, the objects and the active layer on top of the
// scene's database. From there a test either feeds objects straight to TTestMapObject through
// Found(), or runs the whole path of dialog, criterion and resulting set through
// RunQueryByStyles(). For the second path the handler has to be given to WhenFormModal first,
// because the form is worked from inside the call.
class QueryByStylesServerTest : public ::testing::Test, public TObjectSetScene {
protected:
    QueryByStylesServerTest() : manager_(std::make_unique<TObjectSetManager>(window_.get(), exchange_.Get())) {
        edge_ = db_.CreateStyle(roads_->ID(), "Край", zestDefineGeometry, {});
        edge_->Save();
        // Saved like the others but given to no object, so a query for this style with criterion 0
        // has an empty result.
        unused_ = db_.CreateStyle(roads_->ID(), "Пустой", zestDefineGeometry, {});
        unused_->Save();
        for (TStyle* style : {roadStyle_, edge_, unused_}) GiveDefaultPainter(style);
        // The three objects cover the ways shapes can relate to a checked roadStyle_: all shapes
        // in it, some in it, none in it. The expected lists below depend on exactly this mix.
        axis_ = MakeObject({roadStyle_});
        both_ = MakeObject({roadStyle_, edge_});
        edgeOnly_ = MakeObject({edge_});
        // The dialog takes its list from the active layer view; with none set it lists nothing, as
        // the dialog test shows at its end.
        view_.SetActiveLayerView(view_.FindLayerView(roads_->ID()));
    }
    ~QueryByStylesServerTest() override {
        // The manager was built on the scene's window and exchange, so it goes first, while the
        // base class still holds them. Left to the member destructors, it would go only after
        // Settle() had run.
        manager_.reset();
        Settle();
    }

    std::string MakeObject(const std::vector<TStyle*>& styles) { return MakeRectObject(db_, roads_, styles); }
    // Applies the criterion without the dialog and returns the matching IDs sorted, so that the
    // order in which the layer is walked plays no part in the comparison.
    std::vector<std::string> Found(const std::vector<TStyle*>& styles, int criterion) {
        std::vector<std::string> ids;
        for (const TStyle* style : styles) ids.push_back(style->ID());
        TStringList found;
        TTestMapObject test(ids, criterion, found);
        db_.MapObjects().ForEachObjectOfLayer(roads_->ID(), [&test](TMapObject& object, bool&) { test.Test(object); });
        // The server keeps no object without shapes: one in memory.
        const ComPtr<TMapObject> bare(new TMapObject(&db_.GetProvider(sokStyles)));
        // The ID is set by hand so that this object can be recognised in the expected lists, where
        // it stands beside the IDs of the stored ones.
        bare->ID = bare_;
        test.Test(*bare);
        // The counter and the list are kept separately by the tester; both must grow by one for
        // each match.
        EXPECT_EQ(test.Count(), found.Count());
        std::vector<std::string> list;
        for (int i = 0; i < found.Count(); ++i) list.push_back(found.Strings(i));
        std::sort(list.begin(), list.end());
        return list;
    }
    static std::vector<std::string> Sorted(std::vector<std::string> ids) {
        std::sort(ids.begin(), ids.end());
        return ids;
    }
    // Compares the text of column 0 of the top-level items. A name that is not listed changes
    // nothing, and if two items shared a name both would be checked.
    static void Check(TQueryByStylesForm& form, const std::string& name) {
        for (int i = 0; i < form.StyleNames->topLevelItemCount(); ++i)
            if (form.StyleNames->topLevelItem(i)->text(0).toStdString() == name)
                form.StyleNames->SetChecked(form.StyleNames->topLevelItem(i), true);
    }

    std::unique_ptr<TObjectSetManager> manager_;
    TStyle* edge_ = nullptr;
    TStyle* unused_ = nullptr;
    std::string axis_, both_, edgeOnly_;
    const std::string bare_ = "BARE00000001";
};

// With roadStyle_ checked, criterion 0 takes objects that have a shape in it, criterion 1 those
// with no shape outside the checked styles, and criterion 2 those with no shape inside them. So
// both_ passes 0 but fails 1 because of its edge_ shape, while the object without shapes passes 1
// and 2, having nothing that could break either rule.
TEST_F(QueryByStylesServerTest, TheThreeCriteria) {
    struct Case {
        std::vector<TStyle*> Styles;
        int Criterion;
        std::vector<std::string> Expected;
    };
    const std::vector<Case> cases = {
        {{roadStyle_}, 0, {axis_, both_}},
        {{roadStyle_}, 1, {axis_, bare_}},
        {{roadStyle_}, 2, {bare_, edgeOnly_}},
        {{roadStyle_, edge_, unused_}, 2, {bare_}},
        {{roadStyle_, edge_, unused_}, 1, {axis_, both_, bare_, edgeOnly_}},
        {{unused_}, 0, {}},
    };
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(Found(cases[i].Styles, cases[i].Criterion), Sorted(cases[i].Expected)) << "case " << i;
}

TEST_F(QueryByStylesServerTest, TheDialogListsTheActiveLayersStylesByName) {
    TQueryByStylesForm form;
    form.Init(&view_);
    ASSERT_EQ(form.StyleNames->topLevelItemCount(), 3);
    EXPECT_EQ(form.StyleNames->topLevelItem(0)->text(0).toStdString(), "Край");
    EXPECT_EQ(form.StyleNames->topLevelItem(1)->text(0).toStdString(), "Ось");
    EXPECT_EQ(form.StyleNames->topLevelItem(2)->text(0).toStdString(), "Пустой");
    EXPECT_TRUE(form.SelectIf[0]->isChecked());
    form.SelectAllBtn->click();
    // The IDs come in the order of the list, by name, and not in the order of creation: edge_
    // stands before the scene's own roadStyle_.
    EXPECT_EQ(form.CheckedStyleIDs(), (std::vector<std::string>{edge_->ID(), roadStyle_->ID(), unused_->ID()}));
    form.ClearAllBtn->click();
    EXPECT_TRUE(form.CheckedStyleIDs().empty());
    // A second form, because Init() reads the active layer when it is called; the first one was
    // filled while the layer was still set.
    TQueryByStylesForm none;
    view_.SetActiveLayerView(nullptr);
    none.Init(&view_);
    EXPECT_EQ(none.StyleNames->topLevelItemCount(), 0);
}

TEST_F(QueryByStylesServerTest, OkNeedsAStyleAndAllStylesWithTheThirdCriterionFindOnlyObjectsWithoutShapes) {
    // Both attempts happen in one showing of the form: the first OK is refused with a message and
    // leaves it open, so the user can correct the choice and press OK again.
    WhenFormModal<TQueryByStylesForm>([this](TQueryByStylesForm& form) {
        form.OkBtn->click();
        EXPECT_TRUE(form.isVisible());
        EXPECT_EQ(prompter_->Shown.back(), std::string("Запрос по стилям...: ") + QueryByStylesNoStyleText);
        form.SelectAllBtn->click();
        form.SelectIf[2]->setChecked(true);
        form.OkBtn->click();
    });
    TObjectSet* set = RunQueryByStyles(&view_, manager_.get());
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->Name(), "Результат запроса по стилям");
    // Each of the three stored objects has a shape in one of the checked styles, so criterion 2
    // leaves none of them.
    EXPECT_EQ(set->Count(), 0);
}

TEST_F(QueryByStylesServerTest, NothingFoundOpensAnEmptySetNamedAfterTheStyle) {
    WhenFormModal<TQueryByStylesForm>([](TQueryByStylesForm& form) {
        Check(form, "Пустой");
        form.OkBtn->click();
    });
    TObjectSet* set = RunQueryByStyles(&view_, manager_.get());
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->Name(), "Результат запроса по стилю \"Пустой\"");
    EXPECT_EQ(set->Count(), 0);
    ASSERT_NE(set->Window(), nullptr);
    EXPECT_EQ(manager_->Count(), 1);
    // Cancel must give no set at all, unlike a query that finds nothing; the manager's count stays
    // at the one set made above.
    WhenFormModal<TQueryByStylesForm>([](TQueryByStylesForm& form) { form.CancelBtn->click(); });
    EXPECT_EQ(RunQueryByStyles(&view_, manager_.get()), nullptr);
    EXPECT_EQ(manager_->Count(), 1);
}

} // namespace
} // namespace korvo::test
