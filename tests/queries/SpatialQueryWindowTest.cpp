// The spatial query window against the built KorvoServer, offscreen: a
// selected square of "Дороги" and squares of "Реки" inside, across, touching
// and apart; the three simple queries, required and excluded relations
// mixed, exclusions alone, a stopped run, the layer list, selection on the
// map, the exchanger, the drag source and the advanced dialog.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>
#include <QToolButton>

#include <algorithm>
#include <string>
#include <vector>

#include "base/TaskExecutions.h"
#include "desktop/ObjectSetScene.h"
#include "queries/AdvancedSpatialQueries.h"
#include "queries/MapObjectExchangeForms.h"
#include "queries/ObjectSets.h"
#include "queries/QueryWindowObjects.h"
#include "queries/SpatialQueries.h"
#include "support/ModalForms.h"

namespace korvo::test {
namespace {

// Terminated once it stepped stopAfter times; records whether a watched window was enabled.
class TStoppingActivity final : public TTaskActivity {
public:
    // A negative stopAfter never ends the run, since Terminated tests the sign first; 0 would end
    // it before any step. The watched window is not owned and must outlive the run.
    explicit TStoppingActivity(int stopAfter, QWidget* watched = nullptr) : stopAfter_(stopAfter), watched_(watched) {}
    void BeginActivity(std::string_view caption, int32_t) override { Captions.emplace_back(caption); }
    void SetCaption(std::string_view) override {}
    void SetText(std::string_view) override {}
    // Each step overwrites WatchedEnabled, so the last step's state remains. Without any step it
    // stays true, so a test that expects false also proves that a step was made.
    void Step() override {
        ++Steps;
        if (watched_) WatchedEnabled = watched_->isEnabled();
    }
    void EndActivity() override {}
    bool Terminated() override { return stopAfter_ >= 0 && Steps >= stopAfter_; }
    std::vector<std::string> Captions;
    int Steps = 0;
    bool WatchedEnabled = true;

private:
    int stopAfter_;
    QWidget* watched_;
};

class SpatialQueryWindowTest : public ::testing::Test, public TObjectSetScene {
protected:
    // The painters are given before any square is made, because the squares are stored with these
    // styles and get their bounds through them.
    SpatialQueryWindowTest() {
        GiveDefaultPainter(roadStyle_);
        GiveDefaultPainter(riverStyle_);
        selected_ = MakeSquare(roads_, roadStyle_, {0, 0, 10, 10});
        // Against the selected square from 0 to 10: 2..4 lies wholly within it, 8..12 crosses its
        // corner at (10, 10), 10..12 shares only the edge x = 10, and 20..22 lies clear of it.
        inside_ = MakeSquare(rivers_, riverStyle_, {2, 2, 4, 4});
        across_ = MakeSquare(rivers_, riverStyle_, {8, 8, 12, 12});
        touching_ = MakeSquare(rivers_, riverStyle_, {10, 0, 12, 2});
        apart_ = MakeSquare(rivers_, riverStyle_, {20, 20, 22, 22});
        form_ = std::make_unique<TSpatialQueryForm>();
        form_->SetMapWindow(window_.get());
        // The form is built directly here, not through ShowSpatialQueryForm, so its exchanger has
        // to be registered by hand.
        exchange_->AddExchanger(form_->Exchanger());
        // The last pair lives outside the form; without this reset the pair accepted in one test
        // would appear in the dialog of the next.
        SetLastAdvancedSpatialQuery(0, 0);
    }
    ~SpatialQueryWindowTest() override {
        // The form goes first, while the scene's map window and exchange, which it refers to,
        // still exist.
        form_.reset();
        Settle();
    }

    std::string MakeSquare(TLayer* layer, TStyle* style, const Geomet::TDRect& rect) {
        return MakeRectObject(db_, layer, {style}, rect);
    }
    // AddActiveLayer takes no layer, so the wanted one is made active first. It stays active
    // afterwards, which later checks of the active layer depend on.
    void AddLayer(TLayer* layer) {
        view_.SetActiveLayerView(view_.FindLayerView(layer->ID()));
        form_->AddActiveLayer();
    }
    // Items are numbered from 0 in the order the layers were added, and the item must exist. The
    // ids are sorted because the order in which a query finds objects is not part of the check.
    std::vector<std::string> Found(int item = 0) {
        const TLayerQuery* query = form_->LayerQueryOf(form_->Layers->topLevelItem(item));
        std::vector<std::string> ids;
        for (int i = 0; i < query->Found.Count(); ++i) ids.push_back(query->Found.Strings(i));
        std::sort(ids.begin(), ids.end());
        return ids;
    }
    // Expected ids are written in the order the squares were made, which need not be their sorted
    // order, so they are sorted the same way as in Found.
    static std::vector<std::string> Sorted(std::vector<std::string> ids) {
        std::sort(ids.begin(), ids.end());
        return ids;
    }
    // Column 1 shows "-" while a layer has no results and a number after a run, so "0" and "-"
    // mean different things.
    std::string Count(int item = 0) { return form_->Layers->topLevelItem(item)->text(1).toStdString(); }

    std::unique_ptr<TSpatialQueryForm> form_;
    std::string selected_, inside_, across_, touching_, apart_;
};

// Mask names the relations that matter and Value those of them that must hold; a bit in Mask but
// not in Value excludes. For 1 | 8 with 1, intersecting gives inside, across and touching, and
// taking away the touching one leaves inside and across.
TEST_F(SpatialQueryWindowTest, TheQueriesAgainstKnownSquares) {
    AddLayer(rivers_);
    Select({selected_});
    struct Case {
        int32_t Mask, Value;
        std::vector<std::string> Expected;
    };
    const std::vector<Case> cases = {
        {1, 1, {inside_, across_, touching_}},
        {4, 4, {inside_}},
        {8, 8, {touching_}},
        {1 | 8, 1, {inside_, across_}},        // intersecting but not touching
        {4 | 8, 4, {inside_}},
        {1, 0, {apart_}},                      // exclusions alone: the layer minus what they find
        {8, 0, {inside_, across_, apart_}},
        {1 | 8, 0, {apart_}},
        {0, 0, {}},
    };
    // The same form runs every row, so each run must replace the results of the one before. The
    // last row, with nothing asked, finds nothing and counts "0", whereas pure exclusions start
    // from the whole layer.
    for (const Case& c : cases) {
        form_->RunSpatialQuery(c.Mask, c.Value);
        EXPECT_EQ(Found(), Sorted(c.Expected)) << c.Mask << ", " << c.Value;
        EXPECT_EQ(Count(), std::to_string(c.Expected.size()));
    }
}

TEST_F(SpatialQueryWindowTest, TheActionsRunTheirQueries) {
    AddLayer(rivers_);
    Select({selected_});
    form_->QueryIntersected->trigger();
    // Touching counts as intersecting, so only the square lying apart is left out.
    EXPECT_EQ(Count(), "3");
    form_->QueryContained->trigger();
    EXPECT_EQ(Found(), std::vector<std::string>{inside_});
    form_->QueryTouched->trigger();
    EXPECT_EQ(Found(), std::vector<std::string>{touching_});
    form_->ResultsClear->trigger();
    EXPECT_EQ(Count(), "-");
    EXPECT_TRUE(Found().empty());
    // Nothing selected: results cleared, counts stay "-".
    form_->QueryTouched->trigger();
    // The touching query has just filled the count again, so the "-" expected below cannot be left
    // over from ResultsClear.
    Select({});
    form_->QueryIntersected->trigger();
    EXPECT_EQ(Count(), "-");
}

TEST_F(SpatialQueryWindowTest, AStopKeepsTheLayersAlreadyProcessedAndOtherWindowsWaitForTheRun) {
    AddLayer(rivers_);
    AddLayer(roads_);
    Select({selected_});
    QWidget other;
    other.show();
    // The activity reports termination after its first step, which comes when the first of the two
    // layers has been handled.
    const ComPtr<TStoppingActivity> activity(new TStoppingActivity(1, &other));
    // Each call hands out another reference to the same activity, so the test can read what the
    // run recorded in it.
    form_->MakeActivity = [&activity] { return ComPtr<TTaskActivity>(activity.Get()); };
    form_->RunSpatialQuery(1, 1);
    EXPECT_NE(std::find(activity->Captions.begin(), activity->Captions.end(), "Пространственный запрос"),
              activity->Captions.end());
    // This value was recorded during the step, while the next check reads the window after the
    // run: it is disabled for the run and enabled again even though the run was stopped.
    EXPECT_FALSE(activity->WatchedEnabled);
    EXPECT_TRUE(other.isEnabled());
    EXPECT_EQ(Count(0), "3");
    // A full run of this query would find the selected square in its own layer, so 0 shows that
    // the second layer was not reached.
    EXPECT_EQ(Count(1), "0");
    EXPECT_EQ(prompter_->Shown.back(), std::string("Пространственный запрос: ") + SpatialQueryStoppedText);
}

TEST_F(SpatialQueryWindowTest, TheLayerListKeepsEachLayerOnce) {
    AddLayer(rivers_);
    AddLayer(rivers_);
    ASSERT_EQ(form_->Layers->topLevelItemCount(), 1);
    EXPECT_EQ(form_->Layers->topLevelItem(0)->text(0).toStdString(), "Реки");
    EXPECT_EQ(Count(), "-");
    AddLayer(roads_);
    EXPECT_EQ(form_->Layers->topLevelItemCount(), 2);
    // With no active layer view there is nothing to add, and the list must stay as it is.
    view_.SetActiveLayerView(nullptr);
    form_->AddActiveLayer();
    EXPECT_EQ(form_->Layers->topLevelItemCount(), 2);
    // LayerRemove works on the selected items, so only the first layer goes and the second moves
    // up to index 0.
    form_->Layers->topLevelItem(0)->setSelected(true);
    form_->LayerRemove->trigger();
    ASSERT_EQ(form_->Layers->topLevelItemCount(), 1);
    EXPECT_EQ(form_->Layers->topLevelItem(0)->text(0).toStdString(), "Дороги");
    form_->FileNew->trigger();
    EXPECT_EQ(form_->Layers->topLevelItemCount(), 0);
}

TEST_F(SpatialQueryWindowTest, ActionsAndToolbar) {
    EXPECT_EQ(form_->QueryIntersected->text().toStdString(), "Найти пересекающиеся");
    EXPECT_EQ(form_->QueryIntersected->toolTip().toStdString(), "Поиск объектов, пересекающихся с выделенным объектом");
    const auto* button = qobject_cast<QToolButton*>(form_->ToolBar->widgetForAction(form_->QueryContained));
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->toolTip().toStdString(),
              "Поиск объектов, лежащих внутри выделенного объекта(хотя бы одного из выделенных объектов)");
    for (QAction* theme : {form_->FileOpen, form_->FileSave, form_->FileSaveAs}) EXPECT_FALSE(theme->isVisible());
    EXPECT_EQ(form_->FileNew->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_N));
    std::vector<std::string> order;
    // A toolbar lists its actions whether visible or not, so FileOpen and FileSave appear in the
    // expected order although they were just checked to be hidden. Separators are skipped because
    // only the order of the commands matters.
    for (QAction* action : form_->ToolBar->actions())
        if (!action->isSeparator()) order.push_back(action->objectName().toStdString());
    EXPECT_EQ(order, (std::vector<std::string>{"FileNew", "FileOpen", "FileSave", "LayerAddActive", "LayerRemove",
                                               "QueryIntersected", "QueryContained", "QueryTouched", "QueryAdvanced",
                                               "ResultsSelectOnMap", "ResultsClear", "ResultsExchange"}));
}

TEST_F(SpatialQueryWindowTest, SelectOnMapActivatesTheLayerAndReplacesTheSelection) {
    AddLayer(rivers_);
    AddLayer(roads_);
    Select({selected_});
    form_->RunSpatialQuery(8, 8);
    EXPECT_EQ(Count(1), "0"); // an object does not touch itself
    form_->Layers->topLevelItem(0)->setSelected(true);
    form_->ResultsSelectOnMap->trigger();
    // The second layer was added last and so was active until now; the action itself must have
    // switched to the layer of the selected item.
    EXPECT_EQ(&view_.ActiveLayerView()->Layer(), rivers_);
    // The selected road square was the selection before, so a count of one holding the touching
    // square means replaced, not added to.
    ASSERT_EQ(selection_.GetCount(), 1);
    EXPECT_EQ(selection_.GetItem(0).ObjectID, touching_);
    EXPECT_EQ(selection_.GetItem(0).ShapeIndex, -1);
    // An item that found nothing empties the selection.
    form_->Layers->clearSelection();
    form_->Layers->topLevelItem(1)->setSelected(true);
    form_->ResultsSelectOnMap->trigger();
    EXPECT_EQ(&view_.ActiveLayerView()->Layer(), roads_);
    EXPECT_EQ(selection_.GetCount(), 0);
}

TEST_F(SpatialQueryWindowTest, ResultsLeaveThroughTheExchangerTheDialogAndTheDrag) {
    AddLayer(rivers_);
    AddLayer(roads_);
    Select({selected_});
    form_->RunSpatialQuery(1, 1);
    TSpatialQueryExchanger* exchanger = form_->Exchanger();
    EXPECT_EQ(exchanger->GetCaption(), "Результаты пространственного запроса");
    EXPECT_EQ(exchanger->Exchange(), exchange_.Get());
    TStringList layers;
    exchanger->GetLayerIDs(layers);
    ASSERT_EQ(layers.Count(), 2);
    EXPECT_EQ(layers.Strings(0), rivers_->ID());
    TStringList ids;
    exchanger->GetObjectIDs(rivers_->ID(), ids);
    EXPECT_EQ(ids.Count(), 3);
    // The list is emptied by the test, so the 0 for an unknown layer does not depend on whether
    // GetObjectIDs clears it.
    ids.Clear();
    exchanger->GetObjectIDs("nosuchlayer", ids);
    EXPECT_EQ(ids.Count(), 0);

    // The drag offers the selected items only.
    form_->Layers->topLevelItem(1)->setSelected(true);
    const std::unique_ptr<QMimeData> data = form_->LayersStartDrag();
    TObjectSetManager manager(window_.get(), exchange_.Get());
    TSemFieldNameArray columns;
    GetDefaultObjectSetColumns(rivers_, columns);
    TObjectSet* set = manager.CreateSet(roads_->ID(), columns);
    ExchangeDragDrop(set->Exchanger(), data.get());
    EXPECT_EQ(set->Count(), 1);
    EXPECT_TRUE(set->Contains(selected_));

    bool listed = false;
    // The handler is set before the action is triggered, because the trigger returns only when the
    // modal dialog closes. If no dialog opens, listed stays false.
    WhenFormModal<TMapObjectExchangeForm>([&listed](TMapObjectExchangeForm& dialog) {
        listed = dialog.isVisible();
        dialog.reject();
    });
    form_->ResultsExchange->trigger();
    EXPECT_TRUE(listed);
    manager.Clear();
}

TEST_F(SpatialQueryWindowTest, EachShownWindowRegistersItsExchanger) {
    QPointer<TSpatialQueryForm> first = ShowSpatialQueryForm(window_.get(), exchange_.Get());
    QPointer<TSpatialQueryForm> second = ShowSpatialQueryForm(window_.get(), exchange_.Get());
    ASSERT_TRUE(first && second);
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(first->MapWindow(), window_.get());
    EXPECT_EQ(first->Exchanger()->Exchange(), exchange_.Get());
    EXPECT_EQ(second->Exchanger()->Exchange(), exchange_.Get());
    // Counted with both windows open, and the fixture's own form is registered as well, so only
    // the drop by one is checked.
    const int count = exchange_->Exchangers().Count();
    first->close();
    // Closing only schedules the deletion; no event loop runs here, so the deferred delete is
    // delivered by hand before the pointer is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull());
    EXPECT_EQ(exchange_->Exchangers().Count(), count - 1);
    second->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(second.isNull());
}

TEST_F(SpatialQueryWindowTest, TheAdvancedDialogKeepsItsPair) {
    AddLayer(rivers_);
    Select({selected_});
    WhenFormModal<TAdvancedSpatialQueryForm>([](TAdvancedSpatialQueryForm& dialog) {
        // With no relation chosen there is no query to run, so OK is available only after a
        // choice.
        EXPECT_FALSE(dialog.OkBtn->isEnabled());
        // Index 0 leaves a relation out, 1 requires it and 2 excludes it. Intersected at 1 adds 1
        // to mask and value, touched at 2 adds 8 to the mask alone: mask 9, value 1.
        dialog.TestIntersected->setCurrentIndex(1);
        dialog.TestTouched->setCurrentIndex(2);
        EXPECT_TRUE(dialog.OkBtn->isEnabled());
        dialog.OkBtn->click();
    });
    form_->QueryAdvanced->trigger();
    EXPECT_EQ(Found(), Sorted({inside_, across_}));
    int32_t mask = 0, value = 0;
    LastAdvancedSpatialQuery(mask, value);
    EXPECT_EQ(mask, 9);
    EXPECT_EQ(value, 1);
    // The second opening starts from the accepted pair. The change made before Cancel must reach
    // neither the stored pair nor the results.
    WhenFormModal<TAdvancedSpatialQueryForm>([](TAdvancedSpatialQueryForm& dialog) {
        EXPECT_EQ(dialog.TestIntersected->currentIndex(), 1);
        EXPECT_EQ(dialog.TestContains->currentIndex(), 0);
        EXPECT_EQ(dialog.TestContained->currentIndex(), 0);
        EXPECT_EQ(dialog.TestTouched->currentIndex(), 2);
        dialog.TestIntersected->setCurrentIndex(0);
        dialog.CancelBtn->click();
    });
    form_->QueryAdvanced->trigger();
    LastAdvancedSpatialQuery(mask, value);
    EXPECT_EQ(mask, 9);
    EXPECT_EQ(Found(), Sorted({inside_, across_}));
}

} // namespace
} // namespace korvo::test
